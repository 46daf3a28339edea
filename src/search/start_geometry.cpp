#include "search/start_geometry.h"

#include <cassert>
#include <cmath>
#include <cstddef>
#include <sstream>
#include <string>

#include "io/run_stop.h"

namespace clusmin {

namespace {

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

void placeAtomRandomly(ClusterState& cluster, RandomGenerator& rng, int i, double boxLength) {
    assert(i >= 1 && i <= atomCount(cluster));
    double* x = cluster.x.data();
    double* y = cluster.y.data();
    double* z = cluster.z.data();
    const std::size_t a = std::size_t(i - 1);

    for (long rejected = 0; rejected < maxPlacementAttempts; ++rejected) {
        x[a] = (nextUniform(rng) - 0.5) * boxLength;
        y[a] = (nextUniform(rng) - 0.5) * boxLength;
        z[a] = (nextUniform(rng) - 0.5) * boxLength;

        bool tooClose = false;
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
        if (d > maxNeighbourDistance && i > 1) continue;
        return;
    }
    stopNoPlacement(cluster, i, boxLength);
}

void perturbedStartGeometry(ClusterState& cluster, RandomGenerator& rng, const double* rx, const double* ry,
                            const double* rz, double amplitude) {
    for (std::size_t a = 0; a < std::size_t(atomCount(cluster)); ++a) {
        cluster.x[a] = rx[a] + (nextUniform(rng) - 0.5) * amplitude;
        cluster.y[a] = ry[a] + (nextUniform(rng) - 0.5) * amplitude;
        cluster.z[a] = rz[a] + (nextUniform(rng) - 0.5) * amplitude;
    }
}

}  // namespace clusmin
