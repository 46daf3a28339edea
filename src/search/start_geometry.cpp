/*
 * Makes the start geometries of a search: atoms drawn in a box, atoms on icosahedral shells, or a
 * stored minimum with random displacements. drawStartGeometry picks the route from the settings,
 * lets it fill the cluster and packs the coordinates into a job. The routes share one random
 * generator, so the order of the draws is part of the result: a draw added, dropped or moved
 * changes the later starts of the same seed. Lengths are in bohr.
 */
#include "search/start_geometry.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>

#include "catalog/read_catalog.h"
#include "elements/diatomic_curve.h"
#include "io/free_form_reader.h"
#include "io/run_stop.h"

namespace clusmin {

namespace {

// Ends the run instead of returning, so placeAtomRandomly never leaves an atom at a rejected
// position.
[[noreturn]] void stopNoPlacement(const ClusterState& cluster, int i, double boxLength) {
    std::ostringstream message;
    message << "global.ini: no admissible position for atom " << i << " of " << atomCount(cluster)
            << " after " << maxPlacementAttempts << " draws in a box of " << boxLength
            << " bohr (every atom needs at least " << minDistance << " bohr to each earlier atom and one within "
            << maxNeighbourDistance << " bohr); enlarge the box length or reduce the number of atoms";
    stopRun(message.str());
}

}  // namespace

void randomStartGeometry(ClusterState& cluster, RandomGenerator& rng, double boxLength) {
    for (int i = 1; i <= atomCount(cluster); ++i) placeAtomRandomly(cluster, rng, i, boxLength);
}

// Rejection sampling for one atom. Atoms 1..i-1 must already be placed, since they are the ones it
// is tested against; atoms after i are not looked at. A rejected attempt still uses up three
// random numbers, so the count of draws per atom varies.
void placeAtomRandomly(ClusterState& cluster, RandomGenerator& rng, int i, double boxLength) {
    assert(i >= 1 && i <= atomCount(cluster));
    double* x = cluster.x.data();
    double* y = cluster.y.data();
    double* z = cluster.z.data();
    const std::size_t a = std::size_t(i - 1);

    for (long rejected = 0; rejected < maxPlacementAttempts; ++rejected) {
        // Shifting the uniform number by one half centres the cube on the origin: in a box of 20,
        // a draw of 0.75 gives 5.
        x[a] = (nextUniform(rng) - 0.5) * boxLength;
        y[a] = (nextUniform(rng) - 0.5) * boxLength;
        z[a] = (nextUniform(rng) - 0.5) * boxLength;

        bool tooClose = false;
        // The smallest distance to an earlier atom found so far, capped at boxLength.
        double d = boxLength;
        for (std::size_t b = 0; b < a; ++b) {
            const double dx = x[a] - x[b];
            const double dy = y[a] - y[b];
            const double dz = z[a] - z[b];
            const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
            if (r < minDistance) {
                tooClose = true;
                break;
            }
            if (r < d) d = r;
        }
        if (tooClose) continue;
        // The first atom has no earlier neighbour and is accepted wherever it falls. For the
        // others this keeps the cluster connected: with the nearest atom at 9 bohr the draw is
        // rejected, at 7 it is kept.
        if (d > maxNeighbourDistance && i > 1) continue;
        return;
    }
    stopNoPlacement(cluster, i, boxLength);
}

void perturbedStartGeometry(ClusterState& cluster, RandomGenerator& rng, const double* rx, const double* ry,
                            const double* rz, double amplitude) {
    // The three draws of an atom come together, x then y then z, before the next atom's. An
    // amplitude of 0.5 moves a coordinate by at most 0.25 either way.
    for (std::size_t a = 0; a < std::size_t(atomCount(cluster)); ++a) {
        cluster.x[a] = rx[a] + (nextUniform(rng) - 0.5) * amplitude;
        cluster.y[a] = ry[a] + (nextUniform(rng) - 0.5) * amplitude;
        cluster.z[a] = rz[a] + (nextUniform(rng) - 0.5) * amplitude;
    }
}

// Builds each shell from the same twelve directions: shell k is the icosahedron scaled by k, with
// its edges and faces subdivided. Sites are appended shell by shell from the centre outwards, and
// latticeStartGeometry depends on that order to separate full shells from the outermost one.
std::vector<std::array<double, 3>> mackaySites(int shells, double spacing) {
    using Site = std::array<double, 3>;
    // The twelve vertices (0, +-1, +-phi) and their cyclic permutations, on the unit sphere,
    // where neighbouring vertices are 2 / norm apart.
    const double phi = (1.0 + std::sqrt(5.0)) / 2.0;
    const double norm = std::sqrt(1.0 + phi * phi);
    std::vector<Site> v;
    for (double a : {-1.0, 1.0})
        for (double b : {-phi, phi}) {
            v.push_back({0.0, a / norm, b / norm});
            v.push_back({a / norm, b / norm, 0.0});
            v.push_back({b / norm, 0.0, a / norm});
        }
    // Vertices are neighbours when they are one edge apart, about 1.05 on the unit sphere. The
    // next larger vertex distance is about 1.70, so the tolerance only has to absorb rounding.
    const auto adjacent = [&](int i, int j) {
        const double dx = v[i][0] - v[j][0], dy = v[i][1] - v[j][1], dz = v[i][2] - v[j][2];
        return std::abs(std::sqrt(dx * dx + dy * dy + dz * dz) - 2.0 / norm) < 1e-9;
    };
    // The vertices lie on a unit sphere with edges 2 / norm, so this factor stretches the edges to
    // spacing. The centre is then about 0.951 spacing from the first shell, slightly nearer than
    // neighbours along an edge.
    const double radius = spacing * norm / 2.0;   // of the first shell, whose edges are `spacing`
    std::vector<Site> sites{{0.0, 0.0, 0.0}};
    // a v_i + b v_j + c v_l with a + b + c = k: a vertex, an edge or a face site of shell k.
    const auto add = [&](int a, int i, int b, int j, int c, int l) {
        Site p{};
        for (int q = 0; q < 3; ++q) p[q] = radius * (a * v[i][q] + b * v[j][q] + c * v[l][q]);
        sites.push_back(p);
    };
    // Shell k has 12 vertices, k - 1 inner sites on each of 30 edges and (k - 1)(k - 2) / 2 on
    // each of 20 faces. For k = 3 that is 12 + 60 + 20 = 92.
    for (int k = 1; k <= shells; ++k) {
        for (int i = 0; i < 12; ++i) add(k, i, 0, i, 0, i);
        for (int i = 0; i < 12; ++i)
            for (int j = i + 1; j < 12; ++j) {
                if (!adjacent(i, j)) continue;
                // t stops short of 0 and k because those ends are vertices, which are already in
                // the list.
                for (int t = 1; t < k; ++t) add(k - t, i, t, j, 0, j);
            }
        for (int i = 0; i < 12; ++i)
            for (int j = i + 1; j < 12; ++j)
                for (int l = j + 1; l < 12; ++l) {
                    if (!adjacent(i, j) || !adjacent(j, l) || !adjacent(i, l)) continue;
                    // All three weights stay at least 1, which keeps edge sites from being added
                    // twice. The first face site appears at k = 3, with weights 1, 1, 1.
                    for (int a = 1; a < k; ++a)
                        for (int b = 1; a + b < k; ++b) add(a, i, b, j, k - a - b, l);
                }
    }
    return sites;
}

void latticeStartGeometry(ClusterState& cluster, RandomGenerator& rng, double spacing) {
    const int n = atomCount(cluster);
    // Shells 0..k hold 1 + sum_j (10 j^2 + 2) sites: the last shell is the first that fills N.
    int shells = 0, inner = 0, total = 1;
    // For 20 atoms this ends with shells = 2, inner = 13 and total = 55: thirteen atoms fill the
    // inner shells and seven go to the 42 sites of shell 2. With exactly 13 atoms it stops at
    // shell 1, which is then filled completely.
    while (total < n) {
        ++shells;
        inner = total;
        total += 10 * shells * shells + 2;
    }
    const std::vector<std::array<double, 3>> sites = mackaySites(shells, spacing);
    // Starts as the identity, so the entries below inner keep naming the inner sites in order. Its
    // length must equal total, because the picks below reach up to total - 1.
    std::vector<int> order(sites.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = int(k);
    // The inner shells whole; the atoms beyond them on sites of the last drawn without repetition.
    for (int a = inner; a < n; ++a) {
        const int left = total - a;
        // The cap keeps the pick inside the list should the product reach left.
        const int pick = a + std::min(left - 1, int(nextUniform(rng) * left));
        // A partial shuffle: the chosen site moves to position a, and later picks start beyond it,
        // so no site is taken twice.
        std::swap(order[std::size_t(a)], order[std::size_t(pick)]);
    }
    const std::size_t count = std::size_t(n);
    std::vector<double> rx(count), ry(count), rz(count);
    for (std::size_t a = 0; a < count; ++a) {
        const std::array<double, 3>& p = sites[std::size_t(order[a])];
        rx[a] = p[0];
        ry[a] = p[1];
        rz[a] = p[2];
    }
    perturbedStartGeometry(cluster, rng, rx.data(), ry.data(), rz.data(), latticeJitter);
}

double neutralBondLength(const ModelSettings& model) {
    double attractive = 4.0, repulsive = 20.0;   // bohr: the slope is negative at 4, positive at 20
    // Bisection on the sign of the slope. `attractive` holds the lower end, where the slope is
    // negative, and `repulsive` the upper end. Sixty halvings shrink the 16 bohr interval below
    // the resolution of a double, so no convergence test is needed. The curve must change sign
    // once between 4 and 20.
    for (int k = 0; k < 60; ++k) {
        const double middle = 0.5 * (attractive + repulsive);
        if (curveValueAndSlope(model.curves.neutral, middle).slope < 0.0) {
            attractive = middle;
        } else {
            repulsive = middle;
        }
    }
    return 0.5 * (attractive + repulsive);
}

void randomStart(const RunSettings& s, ClusterState& cluster, RandomGenerator& rng) {
    if (s.hopping.startLattice == StartLattice::icosahedral) {
        latticeStartGeometry(cluster, rng, neutralBondLength(s.model));
    } else {
        randomStartGeometry(cluster, rng, s.boxLength);
    }
}

ProbeJob drawStartGeometry(const RunSettings& s, ClusterState& cluster, RandomGenerator& rng) {
    // The reference is read again for each probe, so a file rewritten between two probes changes
    // the next start. sourceIsResultFile tells when the run itself can do that.
    if (s.search.startMode == 2) {
        const std::string name = trimTrailingBlanks(s.search.sourceFile);
        FreeFormReader in;
        if (!openFreeForm(in, s.workDir / name, name)) stopRun(name + ": cannot open the reference minimum (darudiv.ini)");
        MINIMUM_TYPE reference;
        readMinimumBody(in, reference, true, s.model.atomCount);
        perturbedStartGeometry(cluster, rng, reference.X.data(), reference.Y.data(), reference.Z.data(),
                               s.search.perturbationAmplitude);
    } else {
        randomStart(s, cluster, rng);
    }
    ProbeJob job;
    job.start.assign(std::size_t(3 * s.model.atomCount), 0.0);
    packCoordinates(cluster, job.start);
    return job;
}

bool sourceIsResultFile(const RunSettings& s) {
    namespace fs = std::filesystem;
    std::error_code error;
    // Resolving both paths makes spellings such as a detour through `..` or a symbolic link
    // compare equal. The error overload returns an empty path instead of throwing, and an empty
    // source ends as false.
    const fs::path source = fs::weakly_canonical(s.workDir / trimTrailingBlanks(s.search.sourceFile), error);
    const fs::path dir = fs::weakly_canonical(s.workDir, error);
    if (source.parent_path() != dir) return false;
    const std::string name = source.filename().string();
    // The length test comes first: eight characters hold both MIN_ and .TXT without overlap, and
    // it keeps size() - 4 from wrapping around on a short name.
    return name == "MINIMA.TXT" || name == "MINIMA.XYZ" || name == "path.xyz" ||
           (name.size() >= 8 && name.rfind("MIN_", 0) == 0 && name.substr(name.size() - 4) == ".TXT");
}

}  // namespace clusmin
