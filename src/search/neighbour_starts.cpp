/*
 * Builds start geometries for walkers from the minima of a catalog whose clusters have one atom
 * fewer, one more or the same number. readNeighbourCatalog checks the title, packs the first
 * records and, for the larger size, lists which atoms may go. neighbourStart then turns a
 * candidate number into an entry plus a growth site or an atom, and builds the geometry from them.
 * No random number is drawn here, so the same catalog and candidate give the same start.
 */
#include "search/neighbour_starts.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <string_view>

#include "catalog/minimum_type.h"
#include "catalog/read_catalog.h"
#include "io/free_form_reader.h"
#include "io/run_stop.h"
#include "io/token_parser.h"
#include "model/cluster_state.h"
#include "surface/workspace.h"
#include "surface/fast_surface.h"

namespace clusmin {
namespace {

int atomsOf(std::span<const double> v) { return int(v.size() / 3); }

// The packed layout puts the three components M apart: with M = 4, atom 1 is v[1], v[5] and v[9].
std::array<double, 3> atomAt(std::span<const double> v, int i) {
    const auto m = std::size_t(atomsOf(v));
    const auto a = std::size_t(i);
    return {v[a], v[m + a], v[2 * m + a]};
}

std::array<double, 3> centroid(std::span<const double> v) { return packedCentroid(v, atomsOf(v)); }

double dot(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

std::string clusterText(std::string_view symbol, int atoms) {
    return std::string(withoutTrailingBlanks(symbol)) + std::to_string(atoms) + "+";
}

// The gas and size a catalog's first line names.
void checkSeedCluster(const std::filesystem::path& file, const std::string& name, const ModelSettings& model,
                      int& atoms) {
    FreeFormReader in;
    if (!openFreeForm(in, file, name)) stopRun(name + ": cannot open the seed catalog (hopping.ini, seedCatalog)");
    CatalogTitle title;
    // peek catches an empty file first, so that it gets the same message as a title that cannot be
    // parsed.
    if (in.in->peek() == std::istream::traits_type::eof() || !parseCatalogTitle(readLine(in, 200), title)) {
        stopRun(name + ", line 1: expected a catalog title \"... ENERGY FOR Xe 4+ ...\" (hopping.ini, seedCatalog)");
    }
    const std::string& symbol = title.symbol;
    atoms = title.atomCount;
    const std::string_view ours = model.profile->symbol;
    const int n = model.atomCount;
    // A run of 13 atoms accepts 12, 13 and 14. The NN test matters for a run of NN atoms, whose
    // larger neighbour would pass the other two.
    if (std::string_view(withoutTrailingBlanks(symbol)) != ours || std::abs(atoms - n) > 1 || atoms > NN) {
        stopRun(name + ": the seed catalog holds minima of " + clusterText(symbol, atoms) + ", but the walkers of " +
                clusterText(ours, n) + " start from " + (n > 1 ? clusterText(ours, n - 1) + ", " : std::string()) +
                clusterText(ours, n) + " or " + clusterText(ours, n + 1) + " (hopping.ini, seedCatalog)");
    }
}

}  // namespace

std::array<double, 3> growthDirection(int site) {
    assert(site >= 0 && site < growthSiteCount);
    // Equal steps in z give bands of equal area. The half step keeps sites off the poles: z runs
    // from 0.9375 at site 0 to -0.9375 at site 15, so s stays above zero.
    const double z = 1.0 - (2.0 * site + 1.0) / double(growthSiteCount);
    const double phi = site * std::numbers::pi * (3.0 - std::sqrt(5.0));
    const double s = std::sqrt(1.0 - z * z);
    return {s * std::cos(phi), s * std::sin(phi), z};
}

std::vector<double> grownGeometry(std::span<const double> v, int site) {
    const int m = atomsOf(v);
    const std::array<double, 3> c = centroid(v);
    const std::array<double, 3> d = growthDirection(site);
    constexpr double reach = growthContactDistance * growthContactDistance;
    // Along c + t d, atom i is within the contact distance on an interval ending at t_i; the
    // added atom stops at the largest t_i, where every other atom is at least that far. A ray
    // that misses every atom by more stops where it passes closest to one.
    double t = -std::numeric_limits<double>::infinity();
    double closest = std::numeric_limits<double>::infinity();
    double tClosest = 0.0;
    for (int i = 0; i < m; ++i) {
        const std::array<double, 3> r = atomAt(v, i);
        const std::array<double, 3> u{r[0] - c[0], r[1] - c[1], r[2] - c[2]};
        const double along = dot(u, d);
        // Squared distance of the atom from the line, by Pythagoras. Rounding can make it slightly
        // negative for an atom on the line, hence the floor at zero.
        const double off = std::max(0.0, dot(u, u) - along * along);
        // An atom 3 along the ray and on it gives 3 + 7 = 10; one 3 along with off = 24 gives 3 +
        // sqrt(49 - 24) = 8. The larger, 10, wins.
        if (off <= reach) t = std::max(t, along + std::sqrt(reach - off));
        if (off < closest) {
            closest = off;
            tClosest = along;
        }
    }
    if (!std::isfinite(t)) t = tClosest;
    const auto size = std::size_t(m);
    std::vector<double> grown(3 * (size + 1));
    for (std::size_t k = 0; k < 3; ++k) {
        // Each block gets one place longer, so y and z shift: for M = 3, y moves from 3 to 4 and z
        // from 6 to 8, and the new atom fills 3, 7 and 11.
        std::copy_n(v.begin() + std::ptrdiff_t(k * size), size, grown.begin() + std::ptrdiff_t(k * (size + 1)));
        grown[k * (size + 1) + size] = c[k] + t * d[k];
    }
    return grown;
}

std::vector<int> outerNeutralAtoms(std::span<const double> v, std::span<const double> charges) {
    const int m = atomsOf(v);
    assert(int(charges.size()) >= m);
    const std::array<double, 3> c = centroid(v);
    std::vector<double> distance(static_cast<std::size_t>(m));
    std::vector<int> order(static_cast<std::size_t>(m));
    for (int i = 0; i < m; ++i) {
        const std::array<double, 3> r = atomAt(v, i);
        const std::array<double, 3> u{r[0] - c[0], r[1] - c[1], r[2] - c[2]};
        distance[std::size_t(i)] = dot(u, u);
        order[std::size_t(i)] = i;
    }
    // Squared distances order the atoms as distances would. The stable sort keeps the lower index
    // first on a tie, which makes the list reproducible.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return distance[std::size_t(a)] > distance[std::size_t(b)]; });
    std::vector<int> atoms;
    for (int i : order)
        if (charges[std::size_t(i)] < etchingNeutralCharge && int(atoms.size()) < etchingAtomCount) atoms.push_back(i);
    // Keeps the list from being empty for a cluster with atoms, since neighbourStart takes a
    // remainder by its length.
    if (atoms.empty()) atoms.assign(order.begin(), order.begin() + std::min(m, etchingAtomCount));
    return atoms;
}

std::vector<double> withoutAtom(std::span<const double> v, int atom) {
    const auto m = std::size_t(atomsOf(v));
    assert(atom >= 0 && std::size_t(atom) < m);
    std::vector<double> rest;
    rest.reserve(3 * (m - 1));
    for (std::size_t k = 0; k < 3; ++k)
        for (std::size_t i = 0; i < m; ++i)
            if (i != std::size_t(atom)) rest.push_back(v[k * m + i]);
    return rest;
}

NeighbourCatalog readNeighbourCatalog(const std::filesystem::path& file, const std::string& name,
                                      const ModelSettings& model, int walkers) {
    NeighbourCatalog catalog;
    checkSeedCluster(file, name, model, catalog.atomCount);
    catalog.runAtomCount = model.atomCount;
    const int m = catalog.atomCount;
    FreeFormReader in;
    if (!openFreeForm(in, file, name)) stopRun(name + ": cannot open the seed catalog (hopping.ini, seedCatalog)");
    std::vector<MINIMUM_TYPE> records;
    std::vector<int> finds;
    const int count = readCatalog(in, m, std::numeric_limits<int>::max(), records, finds);
    if (count < 1) stopRun(name + ": the seed catalog holds no minima (hopping.ini, seedCatalog)");
    // At least one entry is kept even for zero walkers, because neighbourStart divides by the
    // number of entries.
    const int used = std::min(count, std::max(1, walkers));
    for (int e = 0; e < used; ++e) {
        catalog.entries.push_back(packedCoordinates(records[std::size_t(e)], m));
    }
    if (m == model.atomCount + 1) {
        // The catalog reader keeps no charges; they come from this run's surface at the filed geometry.
        const ModelSettings larger = makeModelSettings(*model.profile, m, model.switches, model.stateIndex,
                                                       model.frozenEigenvectorHessian);
        Workspace ws = makeWorkspace(larger);
        std::vector<double> charges(static_cast<std::size_t>(m));
        for (const std::vector<double>& v : catalog.entries) {
            // The solve has to come first: fastAtomCharges is given no geometry and works from
            // what this call leaves in ws. One list is added per entry, so removable and entries
            // share their index.
            if (!fastEnergy(larger, ws, v).ok) stopRun(name + ": the hole of an entry cannot be solved (hopping.ini, seedCatalog)");
            fastAtomCharges(larger, ws, charges);
            catalog.removable.push_back(outerNeutralAtoms(v, charges));
        }
    }
    return catalog;
}

std::vector<double> neighbourStart(const NeighbourCatalog& catalog, int candidate) {
    assert(candidate >= 0 && !catalog.entries.empty());
    const int entries = int(catalog.entries.size());
    // With 5 entries, candidate 7 is entry 2 in round 1: the third entry with its second site or
    // atom.
    const int e = candidate % entries;
    const int round = candidate / entries;
    const std::vector<double>& v = catalog.entries[std::size_t(e)];
    if (catalog.atomCount == catalog.runAtomCount) return v;
    // An empty removable list marks the smaller catalog here, as equal sizes have already
    // returned. After 16 rounds the directions repeat.
    if (catalog.removable.empty()) return grownGeometry(v, round % growthSiteCount);
    const std::vector<int>& atoms = catalog.removable[std::size_t(e)];
    return withoutAtom(v, atoms[std::size_t(round) % atoms.size()]);
}

}  // namespace clusmin
