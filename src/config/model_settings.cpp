/*
 * Builds the model that an energy evaluation works from, refusing a bad atom count, state number
 * or switch combination before any table is made. The state check returns text instead of
 * stopping, so a caller can put its own file and line in front.
 */
#include "config/model_settings.h"

#include <string>

#include "config/model_switch_list.h"
#include "io/run_stop.h"

namespace clusmin {

std::string stateNumberProblem(long long stateIndex, int atomCount) {
    if (stateNumberInRange(stateIndex, atomCount)) return {};
    // 6LL keeps the product in 64 bits: 400000000 atoms give 2400000000, too large for a 32-bit
    // int.
    return "state number " + std::to_string(stateIndex) + " is outside 1.." + std::to_string(6LL * atomCount);
}

ModelSettings makeModelSettings(const ElementProfile& profile, int atomCount, const ModelSwitches& switches,
                                int stateIndex, bool frozenEigenvectorHessian) {
    if (atomCount < 1) stopRun("the number of atoms must be at least 1, found " + std::to_string(atomCount));
    if (const std::string problem = stateNumberProblem(stateIndex, atomCount); !problem.empty()) stopRun(problem);
    if (const std::string problem = switchProblem(switches, profile, nullptr); !problem.empty()) stopRun(problem);
    ModelSettings m;
    // Only the address is kept, so the profile must outlive the returned settings.
    m.profile = &profile;
    m.atomCount = atomCount;
    m.switches = switches;
    m.curves = profile.makeTables();
    m.stateIndex = stateIndex;
    m.frozenEigenvectorHessian = frozenEigenvectorHessian;
    return m;
}

}  // namespace clusmin
