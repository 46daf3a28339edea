#pragma once

#include <complex>
#include <span>
#include <vector>

namespace clusmin {

// Y = H X for `columns` columns of length n (column-major, leading dimension n), H Hermitian
// (complex) or real symmetric (real).
template <class T>
using BlockProductOf = void (*)(void* context, int columns, const T* X, T* Y);
using BlockProduct = BlockProductOf<std::complex<double>>;
using RealBlockProduct = BlockProductOf<double>;

// Working storage of lobpcgLowest for operators of order n and blocks of up to maxBlock
// columns, sized once so that no solve allocates.
template <class T>
struct LobpcgScratchOf {
    int order = 0;
    int maxBlock = 0;
    std::vector<T> x, hx;                        // n x b: Ritz vectors and H times them
    std::vector<T> s, hs;                        // n x 2b: search directions [W, P] and H times them
    std::vector<T> xNew, hxNew;
    std::vector<T> small, gram, coef;            // (3b)^2 each
    std::vector<double> theta, norms;            // b: Ritz values and residual norms of X
    std::vector<double> ritz, scale;             // 3b: of the Rayleigh-Ritz and the orthonormalization
    std::vector<double> rwork;                   // complex only
    std::vector<T> work;
    std::vector<T> turned, pairCoef;             // Kramers pairs only: n x 3b and (3b)^2
};
using LobpcgScratch = LobpcgScratchOf<std::complex<double>>;
using RealLobpcgScratch = LobpcgScratchOf<double>;

LobpcgScratch makeLobpcgScratch(int n, int maxBlock);
RealLobpcgScratch makeRealLobpcgScratch(int n, int maxBlock);

// Residual norms |H x - theta x| at which a column counts as converged: the leading columns,
// those wanted, and the rest, which only speed the leading ones up and bound the gap above.
struct LobpcgTolerance {
    double leading = 0.0;
    int leadingColumns = 0;
    double rest = 0.0;
};

struct LobpcgOutcome {
    int iterations = 0;      // block products, start and final check included
    bool converged = false;  // every residual norm at or below the tolerance
};

// The `block` lowest eigenpairs of H by locally optimal block conjugate gradients (LOBPCG
// without a preconditioner: the diagonal of a cluster Hamiltonian is too even to help),
// started from the n x block columns of `vectors` (any basis of a nearby invariant subspace;
// orthonormalized here). Converged when every column's residual norm meets its tolerance,
// checked against a fresh product H X.
// Eigenvalues ascending into values[0..block-1], orthonormal eigenvectors into `vectors`.
// Deterministic: the same input gives the same bits. Not converged within maxIterations, or
// a start block without full rank, returns converged false, the vectors then unspecified.
LobpcgOutcome lobpcgLowest(int n, int block, BlockProduct product, void* context,
                           const LobpcgTolerance& tolerance, int maxIterations,
                           std::span<std::complex<double>> vectors, std::span<double> values,
                           LobpcgScratch& scratch);
// The `pairs` lowest Kramers pairs of a Hermitian H of even order n that commutes with time
// reversal T (a; b) = (-conj b; conj a), halves a and b of n / 2 (spin-orbit coupling without a
// magnetic field). The search spaces are closed under T: one vector of each pair is kept and
// multiplied, its partner being T of it (H T x = T H x), so a block of `pairs` columns does
// the work of one of 2 pairs columns. The tolerance counts levels, as lobpcgLowest's (a pair's
// two levels share one residual). Converged: `pairs` orthonormal vectors x_p into `vectors`,
// whose partners T x_p complete an orthonormal basis of the invariant subspace, and the levels
// ascending into values[0..2 pairs - 1], each pair's twice. The scratch is one of
// makeLobpcgScratch(n, 2 pairs) or larger.
LobpcgOutcome lobpcgKramersLowest(int n, int pairs, BlockProduct product, void* context,
                                  const LobpcgTolerance& tolerance, int maxIterations,
                                  std::span<std::complex<double>> vectors, std::span<double> values,
                                  LobpcgScratch& scratch);

// T applied to `columns` columns of order n (column-major, ld n), out of place.
void timeReversed(int n, int columns, const std::complex<double>* X, std::complex<double>* Y);

// The same in real arithmetic for a real symmetric H: a quarter of the multiplications.
LobpcgOutcome lobpcgLowest(int n, int block, RealBlockProduct product, void* context,
                           const LobpcgTolerance& tolerance, int maxIterations, std::span<double> vectors,
                           std::span<double> values, RealLobpcgScratch& scratch);

}  // namespace clusmin
