/*
 * Checks how walkers get starting geometries from a catalog of a cluster one atom smaller, equal
 * in size or one atom larger. The first two tests take the building blocks alone: growing by one
 * atom at a numbered site, and ranking and removing outer atoms. The later tests write a
 * SEEDS.TXT, read it back with readNeighbourCatalog for a number of walkers and compare each
 * neighbourStart with the geometry those building blocks give. Geometries are packed, all x first,
 * then all y, then all z, so the stride between coordinates is the atom count and changes whenever
 * an atom is added or removed.
 */
#include "search/neighbour_starts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "catalog/minimum_type.h"
#include "catalog/result_files.h"
#include "config/model_settings.h"
#include "elements/element_profile.h"
#include "io/run_stop.h"
#include "surface/workspace.h"
#include "support/settings_dir.h"
#include "surface/fast_surface.h"

namespace clusmin {
namespace {

using testing::SettingsDir;

// The atom count comes from the length of v, so the same helper serves a cluster before and after
// growth; i and j must lie below v.size() / 3.
double distance(const std::vector<double>& v, int i, int j) {
    const std::size_t m = v.size() / 3;
    const double dx = v[std::size_t(i)] - v[std::size_t(j)];
    const double dy = v[m + std::size_t(i)] - v[m + std::size_t(j)];
    const double dz = v[2 * m + std::size_t(i)] - v[2 * m + std::size_t(j)];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Distance from the unweighted mean of the positions, the measure by which outer atoms are ranked.
// In the seven-atom cluster below the mean is near (1.79, 0, 0.97), which puts atom 5 at about
// 9.34 bohr.
double fromCentroid(const std::vector<double>& v, int i) {
    const std::size_t m = v.size() / 3;
    double r2 = 0.0;
    for (std::size_t k = 0; k < 3; ++k) {
        double c = 0.0;
        for (std::size_t a = 0; a < m; ++a) c += v[k * m + a];
        const double d = v[k * m + std::size_t(i)] - c / double(m);
        r2 += d * d;
    }
    return std::sqrt(r2);
}

// Packed geometry from atom rows.
std::vector<double> packed(const std::vector<std::array<double, 3>>& atoms) {
    const std::size_t m = atoms.size();
    std::vector<double> v(3 * m);
    // Rows turn into columns: the dimer rows {0, 0, 3.5} and {0, 0, -3.5} become 0 0 0 0 3.5 -3.5.
    for (std::size_t a = 0; a < m; ++a)
        for (std::size_t k = 0; k < 3; ++k) v[k * m + a] = atoms[a][k];
    return v;
}

// An Ar2+ core (4.6 bohr) at one side of five neutral atoms: two of the three outermost atoms hold the hole.
std::vector<double> coreAtTheEdge() {
    return packed({{9.0, 0.0, 2.3}, {9.0, 0.0, -2.3}, {0.0, 0.0, 0.0}, {0.0, 7.0, 0.0}, {0.0, -7.0, 0.0},
                   {-7.5, 0.0, 0.0}, {2.0, 0.0, 6.8}});
}

TEST(NeighbourStarts, AnAddedAtomTouchesTheClusterAtTheContactDistance) {
    const std::vector<std::vector<double>> clusters = {
        packed({{1.0, -2.0, 0.5}}),                                     // a single atom
        packed({{0.0, 0.0, 3.5}, {0.0, 0.0, -3.5}}),                    // a dimer
        coreAtTheEdge(),
        packed({{8.0, 0.0, 0.0}, {-8.0, 0.0, 0.0}, {0.0, 8.0, 0.0}, {0.0, -8.0, 0.0}}),   // a ring of radius 8
    };
    // The index c is kept beside the geometry because the ring, cluster 3, has its own expectation
    // below.
    for (std::size_t c = 0; c < clusters.size(); ++c) {
        const std::vector<double>& v = clusters[c];
        const int m = int(v.size() / 3);
        for (int site = 0; site < growthSiteCount; ++site) {
            SCOPED_TRACE("cluster " + std::to_string(c) + ", site " + std::to_string(site));
            const std::array<double, 3> d = growthDirection(site);
            EXPECT_NEAR(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], 1.0, 1e-15);
            const std::vector<double> grown = grownGeometry(v, site);
            ASSERT_EQ(grown.size(), std::size_t(3 * (m + 1)));
            // The old atoms keep their order and their exact values, and the new atom comes last,
            // at index m. Only the stride grows: y of atom 0 moves from place m to place m + 1.
            for (int i = 0; i < m; ++i)
                for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(grown[k * std::size_t(m + 1) + std::size_t(i)], v[k * std::size_t(m) + std::size_t(i)]);
            double nearest = 1e300;
            for (int i = 0; i < m; ++i) nearest = std::min(nearest, distance(grown, m, i));
            // The ring's centre sees the rays along z pass through its hole: they stop where
            // they pass closest, farther out than the contact.
            if (c == 3 && std::abs(d[2]) > 0.8) {
                EXPECT_GT(nearest, growthContactDistance);
            } else {
                EXPECT_NEAR(nearest, growthContactDistance, 1e-9);
            }
        }
    }
    // Sixteen distinct sites.
    for (int a = 0; a < growthSiteCount; ++a)
        for (int b = 0; b < a; ++b) {
            // Both directions have unit length, so the product is the cosine of the angle between
            // them; below 0.99 they are more than about 8 degrees apart.
            const std::array<double, 3> p = growthDirection(a), q = growthDirection(b);
            EXPECT_LT(p[0] * q[0] + p[1] * q[1] + p[2] * q[2], 0.99);
        }
}

TEST(NeighbourStarts, OuterNeutralAtomsSkipTheChargedOnesFarthestFirst) {
    const std::vector<double> v = coreAtTheEdge();
    struct Case {
        const char* what;
        std::vector<double> charges;
        std::vector<int> expected;
    };
    // From the centroid the atoms rank 5, 1, 0, 3, 4, 6, 2, at about 9.34, 7.92, 7.34, 7.29, 7.29,
    // 5.83 and 2.03 bohr. Each expected list is this ranking with the charged atoms struck out.
    // Atoms 3 and 4 are equally far, and the lower index goes first. In the second case atom 2 has
    // exactly 0.05 and drops out, so the limit itself counts as charged.
    const Case cases[] = {
        {"the core among the outer atoms", {0.48, 0.48, 0.01, 0.01, 0.01, 0.005, 0.005}, {5, 3, 4, 6, 2}},
        {"at 5 % an atom is charged", {0.45, 0.45, 0.05, 0.01, 0.01, 0.03, 0.0}, {5, 3, 4, 6}},
        {"no neutral atom: all of them", {0.15, 0.15, 0.15, 0.15, 0.15, 0.15, 0.1}, {5, 1, 0, 3, 4, 6, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(outerNeutralAtoms(v, c.charges), c.expected);
    }
    // At most twelve, and the rest keeps its order.
    std::vector<std::array<double, 3>> shell;
    // A helix of twenty atoms with a charge of 0.0025 each: all are neutral, so only the cap on
    // the count can shorten the list.
    for (int k = 0; k < 20; ++k) shell.push_back({7.0 * std::cos(k * 0.3), 7.0 * std::sin(k * 0.3), 0.5 * k});
    EXPECT_EQ(outerNeutralAtoms(packed(shell), std::vector<double>(20, 0.05 / 20)).size(), std::size_t(etchingAtomCount));
    // Removing atom 2 of seven shortens the stride from 7 to 6 and moves later atoms down one
    // index. The three checks take one coordinate each: x of old atom 3, y of old atom 4 and z of
    // old atom 6.
    const std::vector<double> rest = withoutAtom(v, 2);
    ASSERT_EQ(rest.size(), std::size_t(18));
    EXPECT_EQ(rest[2], v[3]);
    EXPECT_EQ(rest[6 + 3], v[7 + 4]);
    EXPECT_EQ(rest[12 + 5], v[14 + 6]);
}

// A MINIMA.TXT of `entries` copies of v (M atoms), each shifted a little, for gas `symbol`.
void writeSeedCatalog(const SettingsDir& dir, std::string_view symbol, const std::vector<double>& v, int entries) {
    const int m = int(v.size() / 3);
    MinimumCatalog catalog = makeCatalog(entries);
    for (int e = 0; e < entries; ++e) {
        MINIMUM_TYPE r;
        // Energies rise with e, so entry 0 is the lowest and the order written is also the order
        // by energy. The shift along x tells the entries apart after reading.
        r.E0 = -0.1 + 0.01 * e;
        for (int i = 0; i < m; ++i) {
            r.X[std::size_t(i)] = v[std::size_t(i)] + 0.125 * e;
            r.Y[std::size_t(i)] = v[std::size_t(m + i)];
            r.Z[std::size_t(i)] = v[std::size_t(2 * m + i)];
        }
        // Records and find counts run in parallel, one count per record. With entries = 0 both
        // stay empty, which gives the catalog without minima used in the last test.
        catalog.records.push_back(r);
        catalog.findCounts.push_back(1);
    }
    catalog.count = entries;
    const std::string model = "DIM" + std::string(97, ' ');
    const ResultFileContext ctx{dir.path(), symbol, m, model, {}};
    std::ofstream out(dir.path() / "SEEDS.TXT");
    writeCatalogSummary(out, ctx, catalog);
}

TEST(NeighbourStarts, WalkersTakeTheLowestEntriesFirstThenTheirNextSites) {
    const ModelSettings ar6 = makeModelSettings(argonProfile(), 6, ModelSwitches{});
    // The higher index goes first, so that 5 still names the same atom in the second removal.
    const std::vector<double> ar5 = withoutAtom(withoutAtom(coreAtTheEdge(), 6), 5);
    SettingsDir dir;
    writeSeedCatalog(dir, "Ar", ar5, 3);
    const NeighbourCatalog seeds = readNeighbourCatalog(dir.path() / "SEEDS.TXT", "SEEDS.TXT", ar6, 8);
    ASSERT_EQ(seeds.atomCount, 5);
    ASSERT_EQ(seeds.entries.size(), std::size_t(3));
    EXPECT_TRUE(seeds.removable.empty());
    // Eight walkers on three entries go round more than twice: walkers 0 to 2 use site 0, walkers
    // 3 to 5 site 1, and walker 7 takes entry 1 at site 2.
    for (int w = 0; w < 8; ++w) {
        SCOPED_TRACE(w);
        const std::vector<double> start = neighbourStart(seeds, w);
        ASSERT_EQ(start.size(), std::size_t(18));
        // Entry w mod 3 (shifted by 0.125 e along x) at its site w / 3.
        std::vector<double> entry = ar5;
        for (int i = 0; i < 5; ++i) entry[std::size_t(i)] += 0.125 * (w % 3);
        // The comparison is exact, so the coordinates must come through the written text
        // unchanged.
        EXPECT_EQ(start, grownGeometry(entry, w / 3));
    }
    // Fewer walkers than entries read only the lowest.
    EXPECT_EQ(readNeighbourCatalog(dir.path() / "SEEDS.TXT", "SEEDS.TXT", ar6, 2).entries.size(), std::size_t(2));
}

TEST(NeighbourStarts, ACatalogOfTheRunsOwnSizeGivesItsEntriesAsFiled) {
    const ModelSettings ar6 = makeModelSettings(argonProfile(), 6, ModelSwitches{});
    const std::vector<double> v = withoutAtom(coreAtTheEdge(), 6);
    SettingsDir dir;
    writeSeedCatalog(dir, "Ar", v, 2);
    const NeighbourCatalog seeds = readNeighbourCatalog(dir.path() / "SEEDS.TXT", "SEEDS.TXT", ar6, 3);
    ASSERT_EQ(seeds.entries.size(), std::size_t(2));
    // Three walkers share two entries, so walker 2 gets entry 0 again, with the same geometry as
    // walker 0: at equal size there is no site to vary.
    for (int w = 0; w < 3; ++w) {
        SCOPED_TRACE(w);
        // Entry w mod 2, shifted by 0.125 e along x as written.
        std::vector<double> entry = v;
        for (int i = 0; i < 6; ++i) entry[std::size_t(i)] += 0.125 * (w % 2);
        EXPECT_EQ(neighbourStart(seeds, w), entry);
    }
}

TEST(NeighbourStarts, EtchingRemovesAnOuterNeutralAtomOfTheLargerCluster) {
    const ModelSettings ar6 = makeModelSettings(argonProfile(), 6, ModelSwitches{});
    const std::vector<double> ar7 = coreAtTheEdge();
    SettingsDir dir;
    writeSeedCatalog(dir, "Ar", ar7, 1);
    const NeighbourCatalog seeds = readNeighbourCatalog(dir.path() / "SEEDS.TXT", "SEEDS.TXT", ar6, 6);
    ASSERT_EQ(seeds.atomCount, 7);
    ASSERT_EQ(seeds.removable.size(), std::size_t(1));
    // The charges of the Ar7+ geometry on the argon surface.
    const ModelSettings seven = makeModelSettings(argonProfile(), 7, ModelSwitches{});
    Workspace ws = makeWorkspace(seven);
    // fastAtomCharges gets no geometry of its own; it works from what this energy call leaves in
    // the workspace, so the energy must come first and must succeed.
    ASSERT_TRUE(fastEnergy(seven, ws, ar7).ok);
    std::vector<double> q(7);
    fastAtomCharges(seven, ws, q);
    ASSERT_GT(q[0] + q[1], 0.8);   // the core holds the hole
    for (int w = 0; w < 6; ++w) {
        SCOPED_TRACE(w);
        const std::vector<double> start = neighbourStart(seeds, w);
        ASSERT_EQ(start.size(), std::size_t(18));
        const std::vector<int>& atoms = seeds.removable.front();
        // With a single entry each walker moves one place down its removal list, and the remainder
        // starts the list again when there are more walkers than removable atoms.
        const int gone = atoms[std::size_t(w) % atoms.size()];
        EXPECT_EQ(start, withoutAtom(ar7, gone));
        EXPECT_LT(q[std::size_t(gone)], etchingNeutralCharge);
    }
    // The first walker takes the outermost neutral atom.
    const int first = seeds.removable.front().front();
    // Charged atoms are left out of the comparison because they may lie farther out than a neutral
    // one: core atom 1 is farther from the centroid than atoms 3 and 4.
    for (int i = 0; i < 7; ++i) {
        if (q[std::size_t(i)] < etchingNeutralCharge) {
            EXPECT_GE(fromCentroid(ar7, first), fromCentroid(ar7, i));
        }
    }
}

TEST(NeighbourStarts, ACatalogOfAnotherGasOrSizeStopsTheRunNamingIt) {
    const ModelSettings ar6 = makeModelSettings(argonProfile(), 6, ModelSwitches{});
    const std::vector<double> ar6Geometry = withoutAtom(coreAtTheEdge(), 6);
    const std::vector<double> ar5 = withoutAtom(ar6Geometry, 5);
    const std::vector<double> ar4 = withoutAtom(ar5, 4);
    struct Case {
        const char* what;
        std::string text;   // SEEDS.TXT; empty: no file
        std::string message;
    };
    // Uses the same writer as the other tests and hands back the text, so each case can put it
    // into a fresh directory.
    const auto catalogText = [](std::string_view symbol, const std::vector<double>& v, int entries) {
        SettingsDir scratch;
        writeSeedCatalog(scratch, symbol, v, entries);
        return scratch.read("SEEDS.TXT");
    };
    // The accepted sizes for a run of six atoms are five to seven, and the cases with four and
    // eight atoms sit just outside on either side. The Kr case has an accepted size, so only the
    // gas can stop it.
    const Case cases[] = {
        {"another gas", catalogText("Kr", ar5, 1),
         "SEEDS.TXT: the seed catalog holds minima of Kr5+, but the walkers of Ar6+ start from Ar5+, Ar6+ or Ar7+ (hopping.ini, seedCatalog)"},
        {"two atoms fewer", catalogText("Ar", ar4, 1),
         "SEEDS.TXT: the seed catalog holds minima of Ar4+, but the walkers of Ar6+ start from Ar5+, Ar6+ or Ar7+ (hopping.ini, seedCatalog)"},
        {"two atoms more", catalogText("Ar", grownGeometry(coreAtTheEdge(), 0), 1),
         "SEEDS.TXT: the seed catalog holds minima of Ar8+, but the walkers of Ar6+ start from Ar5+, Ar6+ or Ar7+ (hopping.ini, seedCatalog)"},
        {"no minima", catalogText("Ar", ar5, 0), "SEEDS.TXT: the seed catalog holds no minima (hopping.ini, seedCatalog)"},
        {"no title", "NOT A CATALOG\n", "SEEDS.TXT, line 1: expected a catalog title \"... ENERGY FOR Xe 4+ ...\" (hopping.ini, seedCatalog)"},
        {"no file", "", "SEEDS.TXT: cannot open the seed catalog (hopping.ini, seedCatalog)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SettingsDir dir;
        if (!c.text.empty()) dir.write("SEEDS.TXT", c.text);
        try {
            // The second argument is the name shown in messages, which is why the expected texts
            // begin with SEEDS.TXT and not with the directory's path.
            readNeighbourCatalog(dir.path() / "SEEDS.TXT", "SEEDS.TXT", ar6, 4);
            // Reached only when the read returns normally. It records a failure without leaving
            // the loop, so the remaining cases still run.
            ADD_FAILURE() << "the run did not stop";
        } catch (const RunStopped& stop) {
            EXPECT_EQ(std::string(stop.what()), c.message);
        }
    }
}

}  // namespace
}  // namespace clusmin
