#pragma once

#include <array>
#include <limits>
#include <vector>

#include "config/run_context.h"
#include "elements/element_profile.h"
#include "linalg/matrix.h"
#include "model/pair_geometry.h"

namespace clusmin::testing {

using Point = std::array<double, 3>;

// A cluster of the given atoms with its distance table filled.
inline ClusterState makeCluster(const std::vector<Point>& atoms) {
    ClusterState c;
    c.atomCount = int(atoms.size());
    c.coordinateCount = 3 * c.atomCount;
    for (const Point& a : atoms) {
        c.x.push_back(a[0]);
        c.y.push_back(a[1]);
        c.z.push_back(a[2]);
    }
    c.distanceTable = makeRealMatrix(c.atomCount);
    updateDistances(c);
    return c;
}

// Settings with every optional term off, and a workspace whose matrix holds NaNs,
// so that a build that misses an element shows.
struct ModelSetup {
    RunSettings settings;
    Workspace ws;
};

inline ModelSetup makeSetup(const ElementProfile& profile, const std::vector<Point>& atoms) {
    ModelSetup m;
    m.settings.profile = &profile;
    m.settings.curves = profile.makeTables();
    m.settings.atomCount = int(atoms.size());
    m.settings.modelSwitches.basisSize = 6 * int(atoms.size());
    m.settings.modelSwitches.halfBasisSize = 3 * int(atoms.size());
    m.ws.cluster = makeCluster(atoms);
    m.ws.hamiltonian = makeComplexMatrix(6 * int(atoms.size()));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (Complex& h : m.ws.hamiltonian.a) h = Complex{nan, nan};
    return m;
}

inline void switchEverythingOn(ModelSwitches& m) {
    m.inducedDipoleSwitch = true;
    m.threeBodySwitch = true;
    m.spinOrbitSwitch = true;
    m.externalFieldSwitch = true;
    m.fieldCode = 1;
    m.fieldStrength = 3.0e10;
    m.dampingSwitch = true;
    m.threeBodyOrder = 5;
}

// A compact, irregular xenon-like cluster (bohr).
inline std::vector<Point> irregularCluster() {
    return {{0.0, 0.0, 0.0}, {5.9, 0.4, -0.3}, {2.8, 5.1, 0.6}, {1.1, 1.9, 5.4}, {-3.7, 3.3, 2.2}};
}

}  // namespace clusmin::testing
