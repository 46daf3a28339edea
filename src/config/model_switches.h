#pragma once

namespace clusmin {

// hamilton.ini, extfield.ini and triatom.ini, and the basis sizes.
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
    int basisSize = 0;                  // 6N
    int halfBasisSize = 0;              // 3N
};

}  // namespace clusmin
