// The lowest eigenpairs through LAPACK's MRRR drivers: the Hamiltonian of Xe13+ and Xe50+
// (complex Hermitian, order 6N) and a real symmetric matrix of order 3N, the Hessian's size.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "linalg/lapack_eigen.h"
#include "linalg/matrix.h"

namespace {

using clusmin::Complex;

clusmin::ComplexMatrix sampleHermitian(int n) {
    std::mt19937_64 random(4321 + n);
    std::uniform_real_distribution<double> u(-0.01, 0.01);
    clusmin::ComplexMatrix A = clusmin::makeComplexMatrix(n);
    for (int c = 1; c <= n; ++c) {
        A(c, c) = Complex{u(random), 0.0};
        for (int r = c + 1; r <= n; ++r) {
            A(r, c) = Complex{u(random), 0.1 * u(random)};
            A(c, r) = Complex{A(r, c).re, -A(r, c).im};
        }
    }
    return A;
}

clusmin::RealMatrix sampleSymmetric(int n) {
    std::mt19937_64 random(8765 + n);
    std::uniform_real_distribution<double> u(-0.01, 0.01);
    clusmin::RealMatrix A = clusmin::makeRealMatrix(n);
    for (int c = 1; c <= n; ++c)
        for (int r = c; r <= n; ++r) A(r, c) = A(c, r) = u(random);
    return A;
}

// Second argument: how many of the lowest pairs, 1 (il = iu = 1) or 2 (il = 1, iu = 2).
void BM_lapackLowestPair(benchmark::State& state) {
    const int n = int(state.range(0)), count = int(state.range(1));
    const clusmin::ComplexMatrix A = sampleHermitian(n);
    clusmin::LapackScratch scratch = clusmin::makeLapackScratch(n, true);
    std::vector<double> w(2);
    clusmin::ComplexMatrix V = clusmin::makeComplexMatrix(n);
    for (auto _ : state) {
        if (!clusmin::lapackHermitianEigenpairs(n, A, 1, count, w, V, scratch)) state.SkipWithError("zheevr failed");
        benchmark::DoNotOptimize(w.data());
        benchmark::DoNotOptimize(V.a.data());
        benchmark::ClobberMemory();
    }
}

void BM_lapackSymmetricLowestPair(benchmark::State& state) {
    const int n = int(state.range(0)), count = int(state.range(1));
    const clusmin::RealMatrix A = sampleSymmetric(n);
    clusmin::LapackScratch scratch = clusmin::makeLapackScratch(n, false);
    std::vector<double> w(2);
    clusmin::RealMatrix Z = clusmin::makeRealMatrix(n);
    for (auto _ : state) {
        if (!clusmin::lapackSymmetricEigenpairs(n, A, 1, count, w, Z, scratch)) state.SkipWithError("dsyevr failed");
        benchmark::DoNotOptimize(w.data());
        benchmark::DoNotOptimize(Z.a.data());
        benchmark::ClobberMemory();
    }
}

// n = 78 and 300: 13 and 50 atoms; the real orders 39 and 150 are 3N for the same clusters.
BENCHMARK(BM_lapackLowestPair)->ArgsProduct({{78, 300}, {1, 2}})->ArgNames({"n", "pairs"})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_lapackSymmetricLowestPair)
    ->ArgsProduct({{39, 150}, {1, 2}})
    ->ArgNames({"n", "pairs"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
