/*
 * Solves the full matrix at one geometry and turns its eigenvectors into transition strengths out
 * of the selected level. The coordinates go into the workspace before the build, and the build
 * must precede the solve. Since the position operator is diagonal in this basis, each matrix
 * element is one sum over basis functions, weighted by the position of the atom that carries them.
 */
#include "surface/transitions.h"

#include <array>
#include <vector>

#include "linalg/lapack_eigen.h"
#include "model/cluster_state.h"
#include "model/hamiltonian.h"

namespace clusmin {

Spectrum computeSpectrum(const ModelSettings& model, Workspace& ws, std::span<const double> v) {
    const int n = model.atomCount, order = basisSize(model);
    Spectrum spectrum;
    spectrum.level = model.stateIndex;
    unpackCoordinates(ws.cluster, v);
    buildHamiltonian(model, ws);
    LapackScratch scratch = makeLapackScratch(order, true);
    std::vector<double> levels(static_cast<std::size_t>(order));
    ComplexMatrix vectors = makeComplexMatrix(order);
    // On failure only the level number has been set, and the transition list stays empty.
    if (!lapackHermitianEigenvalues(order, ws.hamiltonian, levels, scratch, &vectors)) return spectrum;

    // The position of every basis function's atom, by Cartesian component.
    std::vector<std::array<double, 3>> position(static_cast<std::size_t>(order));
    for (int k = 1; k <= n; ++k)
        for (int spin = 1; spin <= 2; ++spin)
            for (int q = 1; q <= 3; ++q) {
                const std::size_t b = std::size_t(basisIndex(k, q, spin, n) - 1);
                // v holds all x, then all y, then all z: atom 2 of 5 reads v[1], v[6] and v[11].
                position[b] = {v[std::size_t(k - 1)], v[std::size_t(n + k - 1)], v[std::size_t(2 * n + k - 1)]};
            }
    const int s = model.stateIndex;
    spectrum.energy = levels[std::size_t(s - 1)];
    // <0|mu_a|m> for every level m and component a.
    const auto dipole = [&](int m) {
        std::array<Complex, 3> d{};
        for (int b = 1; b <= order; ++b) {
            const Complex& x = vectors(b, s);
            const Complex& y = vectors(b, m);
            const double re = x.re * y.re + x.im * y.im, im = x.re * y.im - x.im * y.re;   // conj(x) y
            for (int a = 0; a < 3; ++a) {
                d[std::size_t(a)].re += position[std::size_t(b - 1)][std::size_t(a)] * re;
                d[std::size_t(a)].im += position[std::size_t(b - 1)][std::size_t(a)] * im;
            }
        }
        return d;
    };
    const auto squared = [](const std::array<Complex, 3>& d) {
        double sum = 0.0;
        for (const Complex& c : d) sum += c.re * c.re + c.im * c.im;
        return sum;
    };
    double meanSquare = 0.0;   // <0|mu^2|0>, mu being diagonal
    for (int b = 1; b <= order; ++b) {
        const Complex& x = vectors(b, s);
        const auto& r = position[std::size_t(b - 1)];
        meanSquare += (x.re * x.re + x.im * x.im) * (r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    }
    // Taking off the squared mean makes the result independent of where the origin lies.
    spectrum.dipoleVariance = meanSquare - squared(dipole(s));

    // Levels 2p-1 and 2p form pair p, so states 3 and 4 both give pair 2.
    const int selectedPair = (s + 1) / 2;
    for (int p = 1; p <= order / 2; ++p) {
        if (p == selectedPair) continue;
        Transition t;
        t.pair = p;
        for (int m = 2 * p - 1; m <= 2 * p; ++m) {
            const double mu2 = squared(dipole(m));
            const double dE = levels[std::size_t(m - 1)] - spectrum.energy;
            t.dipoleSquared += mu2;
            // A pair below the selected one has negative dE and contributes negative strength; the
            // energy is the mean over the pair's two levels.
            t.strength += 2.0 / 3.0 * dE * mu2;
            t.energy += 0.5 * dE;
        }
        spectrum.transitions.push_back(t);
    }
    return spectrum;
}

}  // namespace clusmin
