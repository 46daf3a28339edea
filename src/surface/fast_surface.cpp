#include "surface/fast_surface.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <complex>
#include <cstring>
#include <limits>

#include "model/cluster_state.h"
#include "model/hamiltonian.h"
#include "model/hamiltonian_gradient.h"
#include "model/spin_orbit_field.h"
#include "linalg/block_products.h"

namespace clusmin {
namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

FastLevel failed() {
    FastLevel level;
    level.energy = notANumber;
    return level;
}

// The selected level among the solved ones (0-based) and its gap to the nearest solved level
// outside its pair. With spin-orbit coupling every level is a Kramers pair 2p-1, 2p; without
// it the 3N block holds one level of each spin pair and state s is level ceil(s/2).
struct Selected {
    int index = 0;
    double gap = 0.0;
};

Selected selectedLevel(const ModelSettings& model, std::span<const double> levels, int solved) {
    Selected out;
    out.gap = infinity;
    int low = 0, high = 0;
    if (model.switches.spinOrbitSwitch) {
        const int pair = (model.stateIndex + 1) / 2;
        out.index = model.stateIndex - 1;
        low = 2 * pair - 2;
        high = 2 * pair - 1;
    } else {
        out.index = low = high = (model.stateIndex + 1) / 2 - 1;
    }
    if (low > 0) out.gap = std::min(out.gap, levels[std::size_t(low)] - levels[std::size_t(low - 1)]);
    if (high + 1 < solved) out.gap = std::min(out.gap, levels[std::size_t(high + 1)] - levels[std::size_t(high)]);
    return out;
}

// Keeps the solved block as the start of the next warm solve.
template <class T, class Column>
void keepVectors(FastStorage& f, std::vector<T>& kept, int order, Column column) {
    if (f.warmBlock == 0) return;
    for (int c = 0; c < f.warmBlock; ++c)
        for (int r = 0; r < order; ++r) kept[std::size_t(r) + std::size_t(c) * std::size_t(order)] = column(r + 1, c + 1);
    f.keptValid = true;
}

FastLevel solveRealBlockDense(const ModelSettings& model, Workspace& ws) {
    FastStorage& f = ws.fast;
    const int half = halfBasisSize(model);
    for (int c = 1; c <= half; ++c)
        for (int r = c; r <= half; ++r) f.block(r, c) = ws.hamiltonian(r, c).re;
    const int solved = int(f.levels.size());
    if (!lapackSymmetricEigenpairs(half, f.block, 1, solved, f.levels, f.blockVectors, f.lapack)) return failed();
    const Selected s = selectedLevel(model, f.levels, solved);
    FastLevel out;
    out.ok = true;
    out.energy = f.levels[std::size_t(s.index)];
    out.gap = s.gap;
    std::fill(f.psi.begin(), f.psi.end(), Complex{});
    for (int r = 1; r <= half; ++r) f.psi[std::size_t(r - 1)] = Complex{f.blockVectors(r, s.index + 1), 0.0};
    keepVectors(f, f.keptReal, half, [&](int r, int c) { return f.blockVectors(r, c); });
    return out;
}

FastLevel solveComplexDense(const ModelSettings& model, Workspace& ws) {
    FastStorage& f = ws.fast;
    const int n = basisSize(model);
    const int solved = int(f.levels.size());
    if (!lapackHermitianEigenpairs(n, ws.hamiltonian, 1, solved, f.levels, f.vectors, f.lapack)) return failed();
    const Selected s = selectedLevel(model, f.levels, solved);
    FastLevel out;
    out.ok = true;
    out.energy = f.levels[std::size_t(s.index)];
    out.gap = s.gap;
    for (int r = 1; r <= n; ++r) f.psi[std::size_t(r - 1)] = f.vectors(r, s.index + 1);
    keepVectors(f, f.kept, n, [&](int r, int c) { return std::complex<double>(f.vectors(r, c).re, f.vectors(r, c).im); });
    return out;
}

// The whole matrix, completed first where the build made only its spin-free lower part.
FastLevel solveDense(const ModelSettings& model, Workspace& ws) {
    completeHamiltonian(model, ws);
    return model.switches.spinOrbitSwitch ? solveComplexDense(model, ws) : solveRealBlockDense(model, ws);
}

// H = A (x) 1 + L: the spin-free real part A, the same for both spins and the whole of H
// between different atoms, and the rest L, spin-orbit coupling, inside each atom's 6 x 6
// block. A product with H then costs one real 3N x 3N product.
struct SplitHamiltonian {
    FastStorage* f;
    int atoms;
    bool spinOrbit;
};

// Splits H into A and L; false when either holds a NaN or an infinity. LOBPCG reads the
// matrix only through products, where a NaN would surface only as a failed convergence.
// Reads only the real parts of the lower triangle of the first spin block, which
// buildSpinFreeLower makes as buildHamiltonian does: L's elements are those of the whole
// matrix, made here as completeHamiltonian makes them (the spin-free values copied to the
// second spin, spin-orbit coupling added, the upper triangle conjugated), so the bits are
// the same after either build.
bool splitHamiltonian(const ModelSettings& model, Workspace& ws) {
    FastStorage& f = ws.fast;
    const ComplexMatrix& H = ws.hamiltonian;
    const int n = model.atomCount, half = 3 * n;
    bool finite = true;
    for (int c = 1; c <= half; ++c)
        for (int r = c; r <= half; ++r) {
            const double v = H(r, c).re;
            f.spatial(r, c) = v;
            f.spatial(c, r) = v;
            finite = finite && std::isfinite(v);
        }
    if (!model.switches.spinOrbitSwitch) return finite;
    const double lambda = model.profile->spinOrbitLambda;
    // Spin-orbit elements inside the first spin block add their real part, 0, to A's element.
    for (int k = 0; k < n; ++k)
        for (const SpinOrbitElement& e : spinOrbitElements)
            if (e.row < 3 && e.column < 3) {
                const int r = 3 * k + e.row + 1, c = 3 * k + e.column + 1;
                f.spatial(r, c) = f.spatial(c, r) = H(r, c).re + spinOrbitPart(e.re, lambda);
            }
    for (int k = 0; k < n; ++k) {
        // The atom's 6 x 6 block of the whole matrix, lower triangle: the spin-free values in
        // both spins (real: their imaginary part is zero in the spin-free build, spin-orbit
        // coupling's alone in a whole one), zero between the spins, then the spin-orbit elements.
        Complex lower[6][6] = {};
        for (int b = 0; b < 6; ++b)
            for (int a = b; a < 6; ++a)
                if (a / 3 == b / 3) lower[a][b] = Complex{H(3 * k + a % 3 + 1, 3 * k + b % 3 + 1).re, 0.0};
        for (const SpinOrbitElement& e : spinOrbitElements) {
            Complex& h = lower[e.row][e.column];
            h.re = h.re + spinOrbitPart(e.re, lambda);
            h.im = h.im + spinOrbitPart(e.im, lambda);
        }
        std::complex<double>* block = f.onSite.data() + 36 * std::size_t(k);
        for (int b = 0; b < 6; ++b)
            for (int a = 0; a < 6; ++a) {
                const Complex h = a >= b ? lower[a][b] : Complex{lower[b][a].re, -lower[b][a].im};
                const double spinFree = (a / 3 == b / 3) ? f.spatial(3 * k + a % 3 + 1, 3 * k + b % 3 + 1) : 0.0;
                block[a + 6 * b] = std::complex<double>(h.re - spinFree, h.im);
                finite = finite && std::isfinite(h.im);
            }
    }
    return finite;
}

void applySplitHamiltonian(void* context, int columns, const std::complex<double>* X, std::complex<double>* Y) {
    const SplitHamiltonian& h = *static_cast<const SplitHamiltonian*>(context);
    FastStorage& f = *h.f;
    const int half = 3 * h.atoms, spins = h.spinOrbit ? 2 : 1, order = spins * half;
    // Real and imaginary parts of each spin half of each column, as real columns of A's order.
    const int realColumns = 2 * spins * columns;
    for (int j = 0; j < columns; ++j)
        for (int s = 0; s < spins; ++s) {
            double* re = f.gathered.data() + std::size_t(half) * std::size_t(2 * (spins * j + s));
            double* im = re + half;
            const std::complex<double>* x = X + std::size_t(j) * std::size_t(order) + std::size_t(s) * std::size_t(half);
            for (int r = 0; r < half; ++r) {
                re[r] = x[r].real();
                im[r] = x[r].imag();
            }
        }
    realProduct(half, realColumns, f.spatial.a.data(), f.gathered.data(), f.product.data());
    for (int j = 0; j < columns; ++j)
        for (int s = 0; s < spins; ++s) {
            const double* re = f.product.data() + std::size_t(half) * std::size_t(2 * (spins * j + s));
            const double* im = re + half;
            std::complex<double>* y = Y + std::size_t(j) * std::size_t(order) + std::size_t(s) * std::size_t(half);
            for (int r = 0; r < half; ++r) y[r] = std::complex<double>(re[r], im[r]);
        }
    if (!h.spinOrbit) return;
    for (int j = 0; j < columns; ++j) {
        const std::complex<double>* x = X + std::size_t(j) * std::size_t(order);
        std::complex<double>* y = Y + std::size_t(j) * std::size_t(order);
        for (int k = 0; k < h.atoms; ++k) {
            const std::complex<double>* block = f.onSite.data() + 36 * std::size_t(k);
            std::complex<double> local[6];
            for (int b = 0; b < 6; ++b) local[b] = x[(b / 3) * half + 3 * k + b % 3];
            for (int a = 0; a < 6; ++a) {
                std::complex<double> sum = 0.0;
                for (int b = 0; b < 6; ++b) sum += block[a + 6 * b] * local[b];
                y[(a / 3) * half + 3 * k + a % 3] += sum;
            }
        }
    }
}

// Without spin-orbit coupling H is A in both spins: the solve runs on A alone, in real arithmetic.
void applySpatial(void* context, int columns, const double* X, double* Y) {
    const FastStorage& f = *static_cast<const FastStorage*>(context);
    realProduct(f.spatial.ld, columns, f.spatial.a.data(), X, Y);
}

// The kept block holds both vectors of each pair, as every solve leaves it: one of each (the
// even columns) starts the Kramers solve, and its partners go back into the odd columns.
LobpcgOutcome solveKramersPairs(FastStorage& f, int order, int pairs, SplitHamiltonian& h,
                                const LobpcgTolerance& tolerance) {
    const auto column = [&](int c) { return f.kept.data() + std::size_t(c) * std::size_t(order); };
    for (int p = 1; p < pairs; ++p) std::copy_n(column(2 * p), order, column(p));
    const LobpcgOutcome solve = lobpcgKramersLowest(order, pairs, applySplitHamiltonian, &h, tolerance, warmProducts,
                                                    f.kept, f.levels, f.lobpcg);
    if (!solve.converged) return solve;
    for (int p = pairs - 1; p >= 0; --p) {
        if (p > 0) std::copy_n(column(p), order, column(2 * p));
        timeReversed(order, 1, column(2 * p), column(2 * p + 1));
    }
    return solve;
}

FastLevel solveWarm(const ModelSettings& model, Workspace& ws, Solve asked) {
    const double residual = asked.residual;
    FastStorage& f = ws.fast;
    if (f.warmBlock == 0 || !f.keptValid) return solveDense(model, ws);
    const bool spinOrbit = model.switches.spinOrbitSwitch;
    const int order = spinOrbit ? basisSize(model) : halfBasisSize(model);
    if (!splitHamiltonian(model, ws)) return failed();
    SplitHamiltonian h{&f, model.atomCount, spinOrbit};
    // The selected pair and the levels below it to the residual asked for; the guard levels
    // above only well enough to bound the gap.
    const int leading = spinOrbit ? 2 * ((model.stateIndex + 1) / 2) : (model.stateIndex + 1) / 2;
    const LobpcgTolerance tolerance{residual, leading, std::max(residual, warmGuardResidual)};
    // The workspace's block carries two guard vectors; the first columns of the kept block
    // start a smaller one.
    assert(asked.guards == 1 || asked.guards == 2);
    assert(!asked.kramers || asked.guards == 2);
    const int block = f.warmBlock - 2 + asked.guards;
    const LobpcgOutcome solve =
        spinOrbit && asked.kramers ? solveKramersPairs(f, order, block / 2, h, tolerance)
        : spinOrbit ? lobpcgLowest(order, block, applySplitHamiltonian, &h, tolerance, warmProducts, f.kept, f.levels,
                                   f.lobpcg)
                    : lobpcgLowest(order, block, applySpatial, &f, tolerance, warmProducts, f.keptReal, f.levels,
                                   f.realLobpcg);
    const Selected s = selectedLevel(model, f.levels, block);
    if (!solve.converged || !(s.gap >= warmGapFloor)) {
        f.keptValid = false;
        FastLevel dense = solveDense(model, ws);
        dense.products = solve.iterations;
        return dense;
    }
    FastLevel out;
    out.ok = true;
    out.energy = f.levels[std::size_t(s.index)];
    out.gap = s.gap;
    out.products = solve.iterations;
    std::fill(f.psi.begin(), f.psi.end(), Complex{});
    const std::size_t first = std::size_t(s.index) * std::size_t(order);
    for (int r = 0; r < order; ++r)
        f.psi[std::size_t(r)] = spinOrbit ? Complex{f.kept[first + r].real(), f.kept[first + r].imag()}
                                          : Complex{f.keptReal[first + r], 0.0};
    return out;
}

}  // namespace

FastLevel solveSelectedLevel(const ModelSettings& model, Workspace& ws, Solve solve) {
    return solve.warm ? solveWarm(model, ws, solve) : solveDense(model, ws);
}

FastLevel fastEnergy(const ModelSettings& model, Workspace& ws, std::span<const double> v, Solve solve) {
    FastStorage& f = ws.fast;
    const bool dense = !solve.warm || f.warmBlock == 0 || !f.keptValid;
    unpackCoordinates(ws.cluster, v);
    if (dense && f.denseBuild != 0 && f.denseBuild == ws.builds && f.denseAt.size() == v.size() &&
        std::memcmp(f.denseAt.data(), v.data(), v.size() * sizeof(double)) == 0) {
        // psi, the levels and the kept block are still the solve's; only forgetKeptVectors
        // may have run since, and a solve that succeeds keeps its block again.
        if (f.warmBlock > 0 && f.denseOk) f.keptValid = true;
        FastLevel level;
        level.ok = f.denseOk;
        level.energy = f.denseEnergy;
        level.gap = f.denseGap;
        return level;
    }
    // A warm solve reads only the spin-free lower part; a dense one completes the matrix first
    // (solveDense), as does a warm one that hands over to LAPACK.
    buildSpinFreeLower(model, ws, IdIdForm::dipoles);
    const FastLevel level = solveSelectedLevel(model, ws, solve);
    if (dense) {
        f.denseBuild = ws.builds;
        f.denseAt.assign(v.begin(), v.end());   // sized by makeWorkspace: no allocation
        f.denseOk = level.ok;
        f.denseEnergy = level.energy;
        f.denseGap = level.gap;
    }
    return level;
}

FastLevel fastEnergyGradient(const ModelSettings& model, Workspace& ws, std::span<const double> v,
                             std::span<double> gradient, Solve solve) {
    FastLevel level = fastEnergy(model, ws, v, solve);
    if (!level.ok) {
        std::fill(gradient.begin(), gradient.end(), notANumber);
        return level;
    }
    if (level.gap >= crossingGap) {
        // The last build was at v: fastEnergy either built there or kept a solve made there.
        // fastEnergy builds the ID-ID term as dipoles.
        const BuiltTerms built{ws.pairCurves, model.switches.inducedDipoleSwitch ? &ws.idIdDipoles : nullptr};
        hamiltonianGradient(model, ws.cluster, ws.fast.psi.data(), gradient, ws.fast.gradient, built);
        return level;
    }
    // At a crossing the eigenvector is any mixture of the two levels: differentiate the level.
    std::vector<double>& x = ws.fast.displaced;
    std::copy(v.begin(), v.end(), x.begin());
    for (std::size_t i = 0; i < v.size(); ++i) {
        x[i] = v[i] + crossingStep;
        const FastLevel up = fastEnergy(model, ws, x);
        x[i] = v[i] - crossingStep;
        const FastLevel down = fastEnergy(model, ws, x);
        x[i] = v[i];
        gradient[i] = (up.ok && down.ok) ? (up.energy - down.energy) / (2.0 * crossingStep) : notANumber;
    }
    // Leave the workspace as at v.
    const FastLevel again = fastEnergy(model, ws, v);
    level.ok = again.ok && std::all_of(gradient.begin(), gradient.end(), [](double g) { return std::isfinite(g); });
    level.crossing = true;
    return level;
}

void fastAtomCharges(const ModelSettings& model, const Workspace& ws, std::span<double> charges) {
    holePopulations(ws.fast.psi.data(), model.atomCount, charges);
}

}  // namespace clusmin
