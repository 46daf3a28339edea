// Eigenvalues of DIM-sized Hermitian matrices: the reference transcription against the
// production path, for real matrices with two equal spin blocks (spin-orbit coupling off)
// and for general complex ones (spin-orbit coupling on).
#include <benchmark/benchmark.h>

#include <random>
#include <sstream>
#include <vector>

#include "linalg/block_products.h"
#include "linalg/hermitian_eigenvalues.h"
#include "linalg/matrix.h"

namespace {

using clusmin::Complex;
using clusmin::ComplexMatrix;

// Order n = 6N, both triangles filled as the Hamiltonian build leaves them.
ComplexMatrix sampleMatrix(int n, bool spinOrbit) {
    std::mt19937_64 random(1234 + n);
    std::uniform_real_distribution<double> u(-0.01, 0.01);
    ComplexMatrix A = clusmin::makeComplexMatrix(n);
    const int h = n / 2;
    if (spinOrbit) {
        for (int c = 1; c <= n; ++c) {
            A(c, c) = Complex{u(random), 0.0};
            for (int r = c + 1; r <= n; ++r) A(r, c) = Complex{u(random), 0.1 * u(random)};
        }
    } else {
        for (int c = 1; c <= h; ++c)
            for (int r = c; r <= h; ++r) {
                A(r, c) = Complex{u(random), 0.0};
                A(h + r, h + c) = A(r, c);
            }
    }
    for (int c = 1; c <= n; ++c)
        for (int r = c + 1; r <= n; ++r) A(c, r) = Complex{A(r, c).re, -A(r, c).im};
    return A;
}

template <auto Solver>
void runSolver(benchmark::State& state) {
    const int n = int(state.range(0));
    const bool spinOrbit = state.range(1) != 0;
    const ComplexMatrix A = sampleMatrix(n, spinOrbit);
    clusmin::EigenScratch scratch = clusmin::makeEigenScratch(n);
    std::vector<double> w(static_cast<std::size_t>(n));
    const clusmin::DiagnosticSink console;   // lines dropped
    for (auto _ : state) {
        Solver(n, A, w, scratch, console);
        benchmark::DoNotOptimize(w.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(spinOrbit ? "complex" : "spin blocks");
}

void BM_hermitianEigenvaluesLiteral(benchmark::State& state) { runSolver<clusmin::hermitianEigenvaluesLiteral>(state); }
void BM_hermitianEigenvalues(benchmark::State& state) { runSolver<clusmin::hermitianEigenvalues>(state); }

// n = 78 and 300: 13 and 50 atoms; second argument 1 = spin-orbit coupling on.
BENCHMARK(BM_hermitianEigenvaluesLiteral)->ArgsProduct({{78, 300}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_hermitianEigenvalues)->ArgsProduct({{78, 300}, {0, 1}})->Unit(benchmark::kMicrosecond);

// The warm solve's small dense products at 50 atoms (n = 300): C = A^H B of q x q, as the
// Rayleigh-Ritz and the orthonormalizations make them, and C = A Z of n x m.
void BM_adjointTimes(benchmark::State& state) {
    const int n = 300, q = int(state.range(0));
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<std::complex<double>> a(std::size_t(n) * q), b(a.size()), c(std::size_t(q) * q);
    for (auto& z : a) z = {u(random), u(random)};
    for (auto& z : b) z = {u(random), u(random)};
    for (auto _ : state) {
        clusmin::adjointTimes(n, q, q, a.data(), b.data(), c.data(), q);
        benchmark::DoNotOptimize(c.data());
    }
}
BENCHMARK(BM_adjointTimes)->Arg(2)->Arg(4)->Arg(6)->Arg(12)->ArgName("q")->Unit(benchmark::kMicrosecond);

void BM_blockTimes(benchmark::State& state) {
    const int n = 300, k = int(state.range(0)), m = int(state.range(1));
    std::mt19937_64 random(8);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<std::complex<double>> a(std::size_t(n) * k), z(std::size_t(k) * m), c(std::size_t(n) * m);
    for (auto& x : a) x = {u(random), u(random)};
    for (auto& x : z) x = {u(random), u(random)};
    for (auto _ : state) {
        clusmin::blockTimes(n, k, m, a.data(), z.data(), k, c.data(), false);
        benchmark::DoNotOptimize(c.data());
    }
}
BENCHMARK(BM_blockTimes)->ArgsProduct({{4, 6, 12}, {2, 4}})->ArgNames({"k", "m"})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
