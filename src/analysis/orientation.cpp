/*
 * Brings a record into a standard pose in place: centre at the origin, principal axes in ascending
 * order of moment, one sign rule per axis. The atoms are centred first because the inertia tensor
 * is taken about the origin; its eigenvectors then give the rotation and its eigenvalues the
 * stored moments. Signs are fixed last, once each axis has its final place.
 */
#include "analysis/orientation.h"

#include <array>
#include <cmath>
#include <span>

#include "io/run_stop.h"
#include "linalg/matrix.h"
#include "linalg/symmetric_eigensystem.h"

namespace clusmin {

namespace {

using AtomArray = std::array<double, NN>;

double centreOf(const AtomArray& c, int atomCount) {
    double sum = 0.0;
    for (int i = 1; i <= atomCount; ++i) sum += c[i - 1];
    return (1.0 / atomCount) * sum;
}

// The first atom with the largest |coordinate| decides the sign of the whole axis.
void fixSign(AtomArray& c, int atomCount) {
    int largest = 1;
    for (int i = 2; i <= atomCount; ++i) {
        // The strict comparison keeps the earliest of equal magnitudes: for 1, -3, 3 the second
        // atom decides and the axis becomes -1, 3, -3.
        if (std::abs(c[i - 1]) > std::abs(c[largest - 1])) largest = i;
    }
    if (c[largest - 1] < 0.0) {
        for (int i = 1; i <= atomCount; ++i) c[i - 1] = -c[i - 1];
    }
}

}  // namespace

void centreAtoms(MINIMUM_TYPE& record, int atomCount) {
    AtomArray& x = record.X;
    AtomArray& y = record.Y;
    AtomArray& z = record.Z;
    const double cx = centreOf(x, atomCount);
    const double cy = centreOf(y, atomCount);
    const double cz = centreOf(z, atomCount);
    for (int i = 1; i <= atomCount; ++i) {
        x[i - 1] = x[i - 1] - cx;
        y[i - 1] = y[i - 1] - cy;
        z[i - 1] = z[i - 1] - cz;
    }
}

void orientStandard(MINIMUM_TYPE& record, int atomCount, const DiagnosticSink& sink) {
    AtomArray& x = record.X;
    AtomArray& y = record.Y;
    AtomArray& z = record.Z;
    centreAtoms(record, atomCount);

    double s11 = 0.0, s22 = 0.0, s33 = 0.0, sxy = 0.0, sxz = 0.0, syz = 0.0;
    for (int i = 1; i <= atomCount; ++i) {
        const double xi = x[i - 1], yi = y[i - 1], zi = z[i - 1];
        s11 += yi * yi + zi * zi;
        s22 += xi * xi + zi * zi;
        s33 += xi * xi + yi * yi;
        sxy += xi * yi;
        sxz += xi * zi;
        syz += yi * zi;
    }
    RealMatrix inertia = makeRealMatrix(3);
    inertia(1, 1) = s11;
    inertia(2, 2) = s22;
    inertia(3, 3) = s33;
    // Both halves are filled, since the tensor is symmetric; its off-diagonal elements are the
    // negated sums of products.
    inertia(1, 2) = inertia(2, 1) = -sxy;
    inertia(1, 3) = inertia(3, 1) = -sxz;
    inertia(2, 3) = inertia(3, 2) = -syz;

    std::array<double, 3> d{};
    RealMatrix V = makeRealMatrix(3);
    if (!symmetricEigensystem(3, inertia, std::span<double>(d), V, sink)) stopRun(jacobiDimensionMessage);

    // New coordinate k is the projection onto eigenvector k.
    for (int i = 1; i <= atomCount; ++i) {
        // Copied first, because x[i - 1] is overwritten before the y and z projections need it.
        const double xi = x[i - 1], yi = y[i - 1], zi = z[i - 1];
        x[i - 1] = V(1, 1) * xi + V(2, 1) * yi + V(3, 1) * zi;
        y[i - 1] = V(1, 2) * xi + V(2, 2) * yi + V(3, 2) * zi;
        z[i - 1] = V(1, 3) * xi + V(2, 3) * yi + V(3, 3) * zi;
    }

    // Straight insertion: an element moves only past strictly greater ones, so ties keep order.
    std::array<double, 3> J = d;
    // p[k] is the number of the eigenvector whose moment stands in J[k]: moments 5, 2, 9 give J =
    // 2, 5, 9 and p = 2, 1, 3, so the old y becomes the new x.
    std::array<int, 3> p{1, 2, 3};
    for (int j = 2; j <= 3; ++j) {
        const double moment = J[j - 1];
        const int axis = p[j - 1];
        int i = j - 1;
        while (i >= 1 && J[i - 1] > moment) {
            J[i] = J[i - 1];
            p[i] = p[i - 1];
            --i;
        }
        J[i] = moment;
        p[i] = axis;
    }
    record.Jxx = J[0];
    record.Jyy = J[1];
    record.Jzz = J[2];

    // The permutation reads from copies, as assigning x would otherwise destroy values that y or z
    // may still need.
    const std::array<AtomArray, 3> old{x, y, z};
    x = old[p[0] - 1];
    y = old[p[1] - 1];
    z = old[p[2] - 1];

    fixSign(x, atomCount);
    fixSign(y, atomCount);
    fixSign(z, atomCount);
}

}  // namespace clusmin
