#pragma once

#include <array>
#include <limits>
#include <string_view>
#include <vector>

#include "config/model_settings.h"
#include "config/model_switch_list.h"
#include "elements/element_profile.h"
#include "linalg/matrix.h"
#include "model/cluster_state.h"
#include "model/pair_geometry.h"
#include "model/workspace.h"

namespace clusmin::testing {

using Point = std::array<double, 3>;

// A cluster of the given atoms with its distance table filled.
inline ClusterState makeCluster(const std::vector<Point>& atoms) {
    ClusterState c = makeClusterState(int(atoms.size()));
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        c.x[i] = atoms[i][0];
        c.y[i] = atoms[i][1];
        c.z[i] = atoms[i][2];
    }
    updateDistances(c);
    return c;
}

// Settings with every optional term off, and a workspace whose matrix holds NaNs,
// so that a build that misses an element shows.
struct ModelSetup {
    ModelSettings settings;
    ModelWorkspace ws;
};

inline ModelSetup makeSetup(const ElementProfile& profile, const std::vector<Point>& atoms) {
    ModelSetup m;
    m.settings = makeModelSettings(profile, int(atoms.size()), ModelSwitches{});
    m.ws.cluster = makeCluster(atoms);
    m.ws.hamiltonian = makeComplexMatrix(6 * int(atoms.size()));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (Complex& h : m.ws.hamiltonian.a) h = Complex{nan, nan};
    return m;
}

// Every setting of the list at its "on" value, except the overlap switch, which only
// names the model.
inline void switchEverythingOn(ModelSwitches& m) {
    for (const ModelSwitchEntry& e : modelSwitchList()) {
        if (std::string_view(e.name) != "overlapSwitch") setSwitchValue(m, e, e.onValue);
    }
}

// A compact, irregular xenon-like cluster (bohr).
inline std::vector<Point> irregularCluster() {
    return {{0.0, 0.0, 0.0}, {5.9, 0.4, -0.3}, {2.8, 5.1, 0.6}, {1.1, 1.9, 5.4}, {-3.7, 3.3, 2.2}};
}

}  // namespace clusmin::testing
