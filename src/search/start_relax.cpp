/*
 * Gives far starts a cheap first descent. neutralPairEnergy supplies energy and gradient to the
 * L-BFGS minimizer in relaxOnNeutralPairs, while relaxFarStart only marks a job with the surface
 * to use and leaves its geometry untouched. Packed coordinates hold all x, then all y, then all z.
 */
#include "search/start_relax.h"

#include <cmath>
#include <cstddef>

#include "elements/diatomic_curve.h"
#include "minimize/lbfgs.h"

namespace clusmin {

double neutralPairEnergy(const ModelSettings& model, std::span<const double> packed, std::span<double> gradient) {
    const int n = model.atomCount;
    const double* x = packed.data();
    const double* y = x + n;
    const double* z = y + n;
    // The pair loop only accumulates, so values left from an earlier call must be cleared.
    for (double& g : gradient) g = 0.0;
    double energy = 0.0;
    for (int i = 0; i < n - 1; ++i) {
        for (int j = i + 1; j < n; ++j) {
            const double dx = x[j] - x[i], dy = y[j] - y[i], dz = z[j] - z[i];
            const double R = std::sqrt(dx * dx + dy * dy + dz * dz);
            const CurveValueAndSlope v = curveValueAndSlope(model.curves.neutral, R);
            energy = energy + v.value;
            // Chain rule: dividing by R turns the coordinate differences into a unit vector. For a
            // pair 5 bohr apart along x with slope 0.01, atom j receives +0.01 and atom i -0.01,
            // so the gradient sums to zero over the atoms. R must not be zero.
            const double f = v.slope / R;
            const double gx = f * dx, gy = f * dy, gz = f * dz;
            gradient[std::size_t(j)] += gx;
            gradient[std::size_t(i)] -= gx;
            gradient[std::size_t(n + j)] += gy;
            gradient[std::size_t(n + i)] -= gy;
            gradient[std::size_t(2 * n + j)] += gz;
            gradient[std::size_t(2 * n + i)] -= gz;
        }
    }
    return energy;
}

void relaxOnNeutralPairs(const ModelSettings& model, std::vector<double>& packed) {
    // The iteration limit bounds the cost. The energy and the minimizer's outcome are dropped,
    // since the geometry is only a starting point for the quench.
    const LbfgsSettings settings{.forceTolerance = neutralRelaxTolerance, .maxIterations = 1000, .memory = 32};
    double energy = 0.0;
    minimizeLbfgs(
        settings, packed, energy,
        [&model](std::span<const double> x, std::span<double> g) { return neutralPairEnergy(model, x, g); }, nullptr);
}

void relaxFarStart(const RunSettings& s, ProbeJob& job) {
    switch (s.hopping.preRelax) {
    case PreRelax::none: break;
    case PreRelax::neutral: job.relaxFirst = FirstRelax::neutralPairs; break;
    case PreRelax::spinFree:
        // Without spin-orbit coupling the spin-free surface is the full model, so the job keeps
        // its default and goes without a first stage.
        if (s.model.switches.spinOrbitSwitch) job.relaxFirst = FirstRelax::spinFree;
        break;
    case PreRelax::automatic:
        // The cheaper surface that keeps the charged clusters' funnels where there is one: with
        // spin-orbit coupling the neutral pairs lose them (Xe26+), without it the spin-free
        // model is the model itself.
        job.relaxFirst = s.model.switches.spinOrbitSwitch ? FirstRelax::spinFree : FirstRelax::neutralPairs;
        break;
    }
}

}  // namespace clusmin
