#pragma once

namespace clusmin {

// pes.ini.
struct SurfaceSettings {
    int stateIndex = 1;                  // eigenvalue number of the surface, 1 = lowest
    bool reservedSwitch = false;         // read, unused
    bool frozenEigenvectorHessian = false;
    static constexpr double hessianStep = 1.0e-5;   // bohr
};

}  // namespace clusmin
