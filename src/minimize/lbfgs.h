#pragma once

#include <atomic>
#include <functional>
#include <span>

#include "minimize/point_check.h"

namespace clusmin {

// Energy (hartree) at x (bohr); fills gradient (hartree/bohr), same length as x.
using EnergyGradientFunction = std::function<double(std::span<const double> x, std::span<double> gradient)>;

struct LbfgsSettings {
    double forceTolerance = 1e-6;  // hartree/bohr: converged once max |g_i| is below it
    int maxIterations = 2000;      // accepted steps; 0 evaluates the start point only
    int memory = 8;                // correction pairs kept for the inverse Hessian
    int maxLineSearch = 40;        // evaluations per line search
};

struct LbfgsOutcome {
    bool converged = false;
    bool interrupted = false;      // the interrupt flag stopped it
    bool nonFinite = false;        // an energy or gradient was NaN or infinite
    bool gaveUp = false;           // the point check ended it
    int iterations = 0;            // accepted steps
    int evaluations = 0;           // calls of the energy-gradient function
    int status = 0;                // what lbfgs() returned (LBFGS_* / LBFGSERR_*); 0 if it never ran
    double maxForce = 0.0;         // max |g_i| at the returned point, hartree/bohr
};

// Relaxes x with liblbfgs (More-Thuente line search). x and e receive the point where the
// force criterion held, or else the lowest-energy point evaluated; x and e stay as they were
// when nothing finite was evaluated. A line search that fails counts as converged when that
// point meets the force criterion; the iteration cap, a non-finite value, the interrupt
// (tested before each evaluation) and giveUp (tested at every accepted point) end it
// unconverged.
LbfgsOutcome minimizeLbfgs(const LbfgsSettings& settings, std::span<double> x, double& e,
                           const EnergyGradientFunction& fg, const std::atomic<bool>* interrupt,
                           const PointCheck& giveUp = {});

// Whether the library's line search gave up short of the force criterion (a rounding error,
// a step at its bounds, too many trials, no descent): the run ended on a sound point from
// which a fresh start, with an empty memory, may still get to the criterion.
bool lineSearchStalled(const LbfgsOutcome& outcome);

}  // namespace clusmin
