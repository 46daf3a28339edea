#pragma once

#include <vector>

namespace clusmin {

// hc in eV nm, for wavelengths of transition energies.
inline constexpr double electronVoltNanometres = 1239.84198;

// One vertical transition from the selected level to the pair of levels 2p-1, 2p (a
// Kramers pair with spin-orbit coupling, a spin pair without).
struct Transition {
    int pair = 0;                  // p
    double energy = 0.0;           // hartree, E(pair) - E(selected); negative: emission
    double dipoleSquared = 0.0;    // sum over the pair of |<0|mu|n>|^2, (e bohr)^2
    double strength = 0.0;         // f = (2/3) dE |<0|mu|n>|^2 summed over the pair
};

// The spectrum of one minimum from its selected level (stateIndex) to every other pair.
struct Spectrum {
    int level = 0;                 // stateIndex
    double energy = 0.0;           // hartree, the selected level
    double dipoleVariance = 0.0;   // <mu^2> - <mu>^2 of the selected state, (e bohr)^2
    std::vector<Transition> transitions;   // by increasing pair
};

}  // namespace clusmin
