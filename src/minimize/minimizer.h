#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <istream>
#include <ostream>
#include <span>
#include <vector>

#include "minimize/gradient_method_settings.h"
#include "minimize/point_check.h"

namespace clusmin {

// The surface as the minimizer sees it: a read-only coordinate vector in, hartree out.
using EnergyFunction = std::function<double(std::span<const double>)>;

// Optional batch of the n forward-displaced energies of a gradient: fills energies[i-1] with
// f(v with v(i) replaced by v(i) + h), i = 1..n, bit-identical to calling f one by one. Lets the
// caller evaluate them in parallel.
using DisplacedEnergies =
    std::function<void(std::span<const double> v, double h, std::span<double> energies)>;

struct MinimizerIo {
    std::ostream* console = nullptr;          // progress lines; nullptr writes nothing
    std::istream* operatorInput = nullptr;    // operator pause; nullptr behaves as end of input
    const std::atomic<bool>* interrupt = nullptr;
    PointCheck giveUp{};                      // tested at the point of every gradient; empty: never
};

// State of one minimizeEnergy call, shared by the gradient and the method that runs.
struct Minimizer {
    const GradientMethodSettings& settings;
    const EnergyFunction& f;
    const DisplacedEnergies& displaced;       // empty: the gradient calls f one by one
    MinimizerIo io;
    std::vector<double> g;                    // gradient, components 1..n at [0..n-1]
    double gradientNorm = 0;
    // Conjugate-gradient working vectors, and the batch results of a gradient.
    std::vector<double> d, gp, gMinusGp, vs, displacedEnergies;
    // Set when f gave NaN or the interrupt was raised; the method then returns false.
    bool stopped = false;
};

// A Minimizer with every working vector sized for n variables.
Minimizer makeMinimizer(const GradientMethodSettings& settings, const EnergyFunction& f,
                        const DisplacedEnergies& displaced, MinimizerIo io, std::size_t n);

// Relaxes v with the method of settings.method (0 steepest descent, 1 conjugate gradient);
// e receives the energy of the end point. Returns true when the method ran to its end.
// Returns false, with v and e as they were on entry, for any other method (nothing is
// evaluated), when f returns NaN, when *io.interrupt becomes true, or when io.giveUp holds
// at the point of a gradient (once per iteration).
bool minimizeEnergy(const GradientMethodSettings& settings, std::span<double> v, double& e,
                    const EnergyFunction& f, MinimizerIo io, const DisplacedEnergies& displaced = {});

}  // namespace clusmin
