#include "search/start_geometry.h"

#include <cassert>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <sstream>
#include <string>

#include "catalog/read_catalog.h"
#include "io/free_form_reader.h"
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

ProbeJob drawStartGeometry(const RunSettings& s, ClusterState& cluster, RandomGenerator& rng) {
    if (s.search.startMode == 2) {
        const std::string name = trimTrailingBlanks(s.search.sourceFile);
        FreeFormReader in;
        if (!openFreeForm(in, s.workDir / name, name)) stopRun(name + ": cannot open the reference minimum (darudiv.ini)");
        MINIMUM_TYPE reference;
        readMinimumBody(in, reference, true, s.model.atomCount);
        perturbedStartGeometry(cluster, rng, reference.X.data(), reference.Y.data(), reference.Z.data(),
                               s.search.perturbationAmplitude);
    } else {
        randomStartGeometry(cluster, rng, s.boxLength);
    }
    ProbeJob job;
    job.start.assign(std::size_t(3 * s.model.atomCount), 0.0);
    packCoordinates(cluster, job.start);
    return job;
}

bool sourceIsResultFile(const RunSettings& s) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path source = fs::weakly_canonical(s.workDir / trimTrailingBlanks(s.search.sourceFile), error);
    const fs::path dir = fs::weakly_canonical(s.workDir, error);
    if (source.parent_path() != dir) return false;
    const std::string name = source.filename().string();
    return name == "MINIMA.TXT" || name == "MINIMA.XYZ" || name == "path.xyz" ||
           (name.size() >= 8 && name.rfind("MIN_", 0) == 0 && name.substr(name.size() - 4) == ".TXT");
}

}  // namespace clusmin
