#pragma once

#include <span>

#include "minimize/minimizer.h"

namespace clusmin {

// Forward-difference gradient at v: e = f(v), m.g and m.gradientNorm; n + 1 evaluations.
// v is left exactly as it was. Returns false when the minimization has to stop (m.stopped),
// m.io.giveUp holding at v among the reasons.
bool forwardGradient(Minimizer& m, std::span<double> v, double& e);

// Descent along the normalized gradient with a step that starts at initialStep and only halves.
bool steepestDescent(Minimizer& m, std::span<double> v, double& e);

// Polak-Ribiere conjugate gradient with a three-point parabola along each search direction.
bool conjugateGradient(Minimizer& m, std::span<double> v, double& e);

}  // namespace clusmin
