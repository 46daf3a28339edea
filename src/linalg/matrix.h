#pragma once

#include <cassert>
#include <cstddef>
#include <vector>

namespace clusmin {

// A complex number as (real, imaginary) doubles; products are written out by hand
// wherever the order of operations matters.
struct Complex {
    double re = 0.0;
    double im = 0.0;
};

// Column-major, 1-based (row, column), leading dimension ld.
struct RealMatrix {
    int ld = 0;
    std::vector<double> a;

    double& operator()(int i, int j) {
        assert(i >= 1 && i <= ld && j >= 1);
        return a[std::size_t(i - 1) + std::size_t(j - 1) * std::size_t(ld)];
    }
    double operator()(int i, int j) const {
        assert(i >= 1 && i <= ld && j >= 1);
        return a[std::size_t(i - 1) + std::size_t(j - 1) * std::size_t(ld)];
    }
};

struct ComplexMatrix {
    int ld = 0;
    std::vector<Complex> a;

    Complex& operator()(int i, int j) {
        assert(i >= 1 && i <= ld && j >= 1);
        return a[std::size_t(i - 1) + std::size_t(j - 1) * std::size_t(ld)];
    }
    const Complex& operator()(int i, int j) const {
        assert(i >= 1 && i <= ld && j >= 1);
        return a[std::size_t(i - 1) + std::size_t(j - 1) * std::size_t(ld)];
    }
};

// Square matrices of order n, zero-filled.
inline RealMatrix makeRealMatrix(int n) { return RealMatrix{n, std::vector<double>(std::size_t(n) * std::size_t(n), 0.0)}; }
inline ComplexMatrix makeComplexMatrix(int n) { return ComplexMatrix{n, std::vector<Complex>(std::size_t(n) * std::size_t(n))}; }

// A Hessian from columns computed one by one is symmetric only to rounding: each pair of
// mirrored elements of the leading n x n block becomes their mean.
inline void symmetrizeByMean(RealMatrix& H, int n) {
    for (int c = 1; c <= n; ++c)
        for (int r = c + 1; r <= n; ++r) {
            const double mean = 0.5 * (H(r, c) + H(c, r));
            H(r, c) = mean;
            H(c, r) = mean;
        }
}

}  // namespace clusmin
