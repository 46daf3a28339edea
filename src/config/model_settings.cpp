#include "config/model_settings.h"

#include <string>

#include "io/run_stop.h"

namespace clusmin {

ModelSettings makeModelSettings(const ElementProfile& profile, int atomCount, const ModelSwitches& switches,
                                int stateIndex, bool frozenEigenvectorHessian) {
    if (atomCount < 1) stopRun("the number of atoms must be at least 1, found " + std::to_string(atomCount));
    if (stateIndex < 1 || stateIndex > 6LL * atomCount) {
        stopRun("state number " + std::to_string(stateIndex) + " is outside 1.." + std::to_string(6LL * atomCount));
    }
    if (switches.threeBodySwitch &&
        (switches.threeBodyOrder < 1 || switches.threeBodyOrder > profile.maxThreeBodyOrder)) {
        stopRun("three-body order " + std::to_string(switches.threeBodyOrder) + " is not supported for " +
                std::string(profile.symbol) + " (allowed 1.." + std::to_string(profile.maxThreeBodyOrder) + ")");
    }
    ModelSettings m;
    m.profile = &profile;
    m.atomCount = atomCount;
    m.switches = switches;
    m.curves = profile.makeTables();
    m.stateIndex = stateIndex;
    m.frozenEigenvectorHessian = frozenEigenvectorHessian;
    return m;
}

}  // namespace clusmin
