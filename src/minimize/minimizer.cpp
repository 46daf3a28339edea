/*
 * Runs one energy minimization: sets up the working state, hands it to steepest descent or
 * conjugate gradient, and passes the result to the caller only when that method finishes.
 */
#include "minimize/minimizer.h"

#include <algorithm>

#include "minimize/methods.h"

namespace clusmin {

Minimizer makeMinimizer(const GradientMethodSettings& settings, const EnergyFunction& f,
                        const DisplacedEnergies& displaced, MinimizerIo io, std::size_t n) {
    const std::vector<double> zeros(n, 0.0);
    // The state refers to settings, f and displaced instead of copying them, so all three must
    // outlive it.
    return Minimizer{.settings = settings, .f = f, .displaced = displaced, .io = io, .g = zeros,
                     .d = zeros, .gp = zeros, .gMinusGp = zeros, .vs = zeros, .displacedEnergies = zeros};
}

bool minimizeEnergy(const GradientMethodSettings& settings, std::span<double> v, double& e,
                    const EnergyFunction& f, MinimizerIo io, const DisplacedEnergies& displaced) {
    if (settings.method != 0 && settings.method != 1) return false;
    Minimizer m = makeMinimizer(settings, f, displaced, io, v.size());
    // A stopped minimization hands back its start, so a failure never leaves v at a
    // half-evaluated point.
    const std::vector<double> start(v.begin(), v.end());
    // The methods write their energy as they go, so they get a copy and e stays untouched on
    // failure.
    double E = e;
    const bool finished = settings.method == 0 ? steepestDescent(m, v, E) : conjugateGradient(m, v, E);
    if (!finished) {
        std::copy(start.begin(), start.end(), v.begin());
        return false;
    }
    e = E;
    return true;
}

}  // namespace clusmin
