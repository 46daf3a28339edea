#pragma once

namespace clusmin {

// hopping.ini; without it, or with the switch off, every probe is a single minimization.
struct HoppingSettings {
    bool hoppingSwitch = false;     // every probe is a basin-hopping walker
    int stepsPerWalker = 0;         // Monte Carlo steps after the walker's first quench
    double temperature = 0.0;       // K, Metropolis on quenched energies
    double stepSize = 0.0;          // bohr, starting maximum displacement of a coordinate
    double acceptanceTarget = 0.0;  // the step size adapts toward it; 0 keeps it fixed
};

}  // namespace clusmin
