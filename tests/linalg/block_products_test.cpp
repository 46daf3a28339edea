/*
 * Holds the dense kernels realProduct, realTimes, transposeTimes, blockTimes and adjointTimes to
 * simple reference loops, with no tolerance. Column-major matrices are filled from a seeded
 * generator, a kernel runs, and each result element is summed again over the inner index in
 * ascending order. Floating-point addition is not associative, so a kernel changed to sum in
 * another order can differ in the last digits and fail here.
 */
#include "linalg/block_products.h"

#include <gtest/gtest.h>

#include <complex>
#include <random>
#include <vector>

namespace clusmin {
namespace {

using Cplx = std::complex<double>;

// The kernels against plain loops that sum in the same order: equal to the last bit, for
// column counts that use the four-wide, two-wide and single passes.
TEST(BlockProducts, EqualPlainLoopsBitForBit) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    constexpr int n = 37;
    // The counts split as 1, 2 + 1, 4 and 4 + 2 + 1, so 7 goes through each pass width in one
    // call.
    for (const int m : {1, 3, 4, 7}) {
        SCOPED_TRACE(m);
        std::vector<double> A(n * n), X(n * m), Y(n * m);
        for (double& a : A) a = u(rng);
        for (double& x : X) x = u(rng);
        realProduct(n, m, A.data(), X.data(), Y.data());
        for (int c = 0; c < m; ++c)
            for (int i = 0; i < n; ++i) {
                double sum = 0.0;
                // Element (i, j) lies at i + j * n with both indices from 0: row 2 of column 3 is
                // at 2 + 3 * 37 = 113.
                for (int j = 0; j < n; ++j) sum = sum + A[std::size_t(i + j * n)] * X[std::size_t(j + c * n)];
                EXPECT_EQ(Y[std::size_t(i + c * n)], sum);
            }

        const int k = 5;
        // Q and T have k rows, not n, which is why k is passed as their leading dimension and used
        // as the stride in their indices below.
        std::vector<double> R(n * k), Q(k * m), P(n * m), startP(n * m), T(k * m);
        for (double& r : R) r = u(rng);
        for (double& q : Q) q = u(rng);
        for (double& s : startP) s = u(rng);
        for (const bool accumulate : {false, true}) {
            // P starts from random values in both rounds, so a kernel that kept old contents with
            // accumulate false would be caught.
            P = startP;
            realTimes(n, k, m, R.data(), Q.data(), k, P.data(), accumulate);
            for (int c = 0; c < m; ++c)
                for (int i = 0; i < n; ++i) {
                    // The old value is the first term of the sum. Adding it at the end would round
                    // differently, since (s + a) + b need not equal s + (a + b).
                    double sum = accumulate ? startP[std::size_t(i + c * n)] : 0.0;
                    for (int l = 0; l < k; ++l) sum = sum + R[std::size_t(i + l * n)] * Q[std::size_t(l + c * k)];
                    EXPECT_EQ(P[std::size_t(i + c * n)], sum);
                }
        }
        transposeTimes(n, k, m, R.data(), X.data(), T.data(), k);
        for (int c = 0; c < m; ++c)
            for (int r = 0; r < k; ++r) {
                double sum = 0.0;
                for (int l = 0; l < n; ++l) sum = sum + R[std::size_t(l + r * n)] * X[std::size_t(l + c * n)];
                EXPECT_EQ(T[std::size_t(r + c * k)], sum);
            }

        std::vector<Cplx> B(n * k), Z(k * m), C(n * m), start(n * m);
        for (Cplx& b : B) b = Cplx(u(rng), u(rng));
        for (Cplx& z : Z) z = Cplx(u(rng), u(rng));
        for (Cplx& s : start) s = Cplx(u(rng), u(rng));
        for (const bool accumulate : {false, true}) {
            C = start;
            blockTimes(n, k, m, B.data(), Z.data(), k, C.data(), accumulate);
            for (int c = 0; c < m; ++c)
                for (int i = 0; i < n; ++i) {
                    double re = accumulate ? start[std::size_t(i + c * n)].real() : 0.0;
                    double im = accumulate ? start[std::size_t(i + c * n)].imag() : 0.0;
                    for (int l = 0; l < k; ++l) {
                        const Cplx a = B[std::size_t(i + l * n)], z = Z[std::size_t(l + c * k)];
                        // The two products are combined before they join the running sum; this
                        // bracketing is part of the order the kernel has to match.
                        re = re + (a.real() * z.real() - a.imag() * z.imag());
                        im = im + (a.real() * z.imag() + a.imag() * z.real());
                    }
                    EXPECT_EQ(C[std::size_t(i + c * n)], Cplx(re, im));
                }
        }

        std::vector<Cplx> G(k * m);
        std::vector<Cplx> W(n * m);
        for (Cplx& w : W) w = Cplx(u(rng), u(rng));
        adjointTimes(n, k, m, B.data(), W.data(), G.data(), k);
        for (int c = 0; c < m; ++c)
            for (int r = 0; r < k; ++r) {
                double re = 0.0, im = 0.0;
                for (int l = 0; l < n; ++l) {
                    const Cplx a = B[std::size_t(l + r * n)], w = W[std::size_t(l + c * n)];
                    // The left factor is conjugated, so each term is conj(a) * w: for a = w = i it
                    // gives 1 + 0i, where the plain product would give -1.
                    re = re + (a.real() * w.real() + a.imag() * w.imag());
                    im = im + (a.real() * w.imag() - a.imag() * w.real());
                }
                EXPECT_EQ(G[std::size_t(r + c * k)], Cplx(re, im));
            }
    }
}

}  // namespace
}  // namespace clusmin
