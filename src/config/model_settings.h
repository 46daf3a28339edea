#pragma once

#include <string>

#include "elements/element_profile.h"

namespace clusmin {

// hamilton.ini, extfield.ini and triatom.ini. A new setting also gets its line in
// modelSwitchList (config/model_switch_list.cpp), which reads, prints and pickles it.
struct ModelSwitches {
    bool inducedDipoleSwitch = false;   // hamilton.ini 1
    bool threeBodySwitch = false;       // hamilton.ini 2
    bool spinOrbitSwitch = false;       // hamilton.ini 3
    bool overlapSwitch = false;         // hamilton.ini 4: only shows in the model text
    bool externalFieldSwitch = false;   // hamilton.ini 5
    int fieldCode = 0;                  // extfield.ini 1: 1 = uniform field along x
    double fieldStrength = 0.0;         // extfield.ini 2, V/m
    bool dampingSwitch = false;         // triatom.ini 1
    int threeBodyOrder = 1;             // triatom.ini 2
};

// Everything the energy of one geometry depends on. N is held here and nowhere else; the
// basis sizes are derived from it.
struct ModelSettings {
    const ElementProfile* profile = nullptr;
    int atomCount = 0;                        // N
    ModelSwitches switches;
    ElementTables curves;
    int stateIndex = 1;                       // eigenvalue number of the surface, 1 = lowest
    bool frozenEigenvectorHessian = false;    // Hessian from the reference state's expectation values
};

inline int basisSize(const ModelSettings& m) { return 6 * m.atomCount; }
inline int halfBasisSize(const ModelSettings& m) { return 3 * m.atomCount; }
inline int coordinateCount(const ModelSettings& m) { return 3 * m.atomCount; }

// The checks of the state number and the three-body order, for every reader of them.
inline bool threeBodyOrderAvailable(const ElementProfile& profile, int order) {
    return order >= 1 && order <= profile.maxThreeBodyOrder;
}
inline bool stateNumberInRange(long long stateIndex, long long atomCount) {
    return stateIndex >= 1 && stateIndex <= 6 * atomCount;
}
// "state number S is outside 1..6N"; empty when S is one of the 6N levels.
std::string stateNumberProblem(long long stateIndex, int atomCount);

// The model of N atoms of one gas with its curve tables built. Stops the run (naming no
// file) when N is below 1, the state is outside 1..6N or a three-body order the gas has no
// coefficients for is switched on.
ModelSettings makeModelSettings(const ElementProfile& profile, int atomCount, const ModelSwitches& switches,
                                int stateIndex = 1, bool frozenEigenvectorHessian = false);

}  // namespace clusmin
