#include "analysis/fast_analysis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "analysis/end_point.h"
#include "analysis/identity.h"
#include "analysis/orientation.h"
#include "analysis/stationary_point.h"
#include "linalg/lapack_eigen.h"
#include "model/cluster_state.h"
#include "model/spin_orbit_field.h"
#include "surface/analytic_hessian.h"
#include "surface/fast_surface.h"

namespace clusmin {
namespace {

RealMatrix squareMatrix(int n) { return RealMatrix{n, std::vector<double>(std::size_t(n) * std::size_t(n), 0.0)}; }

// The rotation of the packed geometry v about the unit axis u through centre: atom i moves
// by u x (r_i - centre).
std::vector<double> rotationAbout(std::span<const double> v, int n, const std::array<double, 3>& centre,
                                  const double u[3]) {
    std::vector<double> r(std::size_t(3 * n), 0.0);
    for (int i = 0; i < n; ++i) {
        double d[3];
        for (int a = 0; a < 3; ++a) d[a] = v[std::size_t(a * n + i)] - centre[a];
        for (int a = 0; a < 3; ++a) {
            const int b = (a + 1) % 3, c = (a + 2) % 3;
            r[std::size_t(a * n + i)] = u[b] * d[c] - u[c] * d[b];
        }
    }
    return r;
}

// Principal moments (unit masses, about centre) ascending into moment, and the axes as the
// columns of axes; also the moment about the x axis.
void principalAxes(std::span<const double> v, int n, const std::array<double, 3>& centre, double moment[3],
                   RealMatrix& axes, double& momentAboutX) {
    RealMatrix inertia = squareMatrix(3);
    for (int i = 0; i < n; ++i) {
        double d[3];
        for (int a = 0; a < 3; ++a) d[a] = v[std::size_t(a * n + i)] - centre[a];
        const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) inertia(a + 1, b + 1) += (a == b ? r2 : 0.0) - d[a] * d[b];
    }
    momentAboutX = inertia(1, 1);
    LapackScratch scratch = makeLapackScratch(3, false);
    if (!lapackSymmetricEigenvalues(3, inertia, std::span<double>(moment, 3), scratch, &axes))
        moment[0] = moment[1] = moment[2] = 0.0;
}

// Orthonormal rigid-body displacements of the packed geometry v as columns of R; returns
// their number. The translations always; without a field the rotations, with a field only
// the one about the field axis (x), since the field energy is taken from the centroid.
// Whether the geometry is linear is decided on its moments, as the exact engine decides it
// (smallest below linearityFactor times the middle one): then the rotation about its axis
// is no mode and is left out, with a field when that axis lies along x. Left to the norm of
// that rotation, a geometry a few 1e-5 bohr off its axis would lose one bend to it.
int rigidModes(const ModelSettings& model, std::span<const double> v, RealMatrix& R) {
    const int n = model.atomCount, dim = 3 * n;
    const std::array<double, 3> centre = packedCentroid(v, n);
    std::vector<std::vector<double>> candidates;
    for (int a = 0; a < 3; ++a) {
        std::vector<double> t(std::size_t(dim), 0.0);
        for (int i = 0; i < n; ++i) t[std::size_t(a * n + i)] = 1.0;
        candidates.push_back(std::move(t));
    }
    double moment[3];
    double momentAboutX = 0.0;
    RealMatrix axes = squareMatrix(3);
    principalAxes(v, n, centre, moment, axes, momentAboutX);
    const bool linear = moment[0] < linearityFactor * moment[1];
    if (fieldActs(model.switches)) {
        if (!(momentAboutX < linearityFactor * moment[1])) {
            const double x[3] = {1.0, 0.0, 0.0};
            candidates.push_back(rotationAbout(v, n, centre, x));
        }
    } else if (linear) {
        // About the two principal axes across the line.
        for (int k = 2; k <= 3; ++k) {
            const double u[3] = {axes(1, k), axes(2, k), axes(3, k)};
            candidates.push_back(rotationAbout(v, n, centre, u));
        }
    } else {
        // Rotation about axis a moves atom i by a x (r_i - centre).
        for (int a = 0; a < 3; ++a) {
            const int b = (a + 1) % 3, c = (a + 2) % 3;
            std::vector<double> r(std::size_t(dim), 0.0);
            for (int i = 0; i < n; ++i) {
                r[std::size_t(b * n + i)] = -(v[std::size_t(c * n + i)] - centre[c]);
                r[std::size_t(c * n + i)] = v[std::size_t(b * n + i)] - centre[b];
            }
            candidates.push_back(std::move(r));
        }
    }
    int count = 0;
    for (std::vector<double>& u : candidates) {
        double norm0 = 0.0;
        for (double x : u) norm0 += x * x;
        norm0 = std::sqrt(norm0);
        if (norm0 == 0.0) continue;
        for (int pass = 0; pass < 2; ++pass)   // twice: Gram-Schmidt loses orthogonality once
            for (int k = 1; k <= count; ++k) {
                double dot = 0.0;
                for (int r = 1; r <= dim; ++r) dot += R(r, k) * u[std::size_t(r - 1)];
                for (int r = 1; r <= dim; ++r) u[std::size_t(r - 1)] -= dot * R(r, k);
            }
        double norm = 0.0;
        for (double x : u) norm += x * x;
        norm = std::sqrt(norm);
        if (norm <= 1.0e-10 * norm0) continue;
        ++count;
        for (int r = 1; r <= dim; ++r) R(r, count) = u[std::size_t(r - 1)] / norm;
    }
    return count;
}

}  // namespace

int vibrationalEigenvalues(const ModelSettings& model, std::span<const double> v, const RealMatrix& H,
                           std::span<double> values) {
    const int dim = coordinateCount(model);
    RealMatrix R = squareMatrix(dim);
    const int rigid = rigidModes(model, v, R);
    const int nv = dim - rigid;
    if (nv <= 0) return 0;
    // An orthonormal basis Q of the vibrational space: the eigenvectors of I - R R^T with
    // eigenvalue 1, the last nv in ascending order.
    RealMatrix P = squareMatrix(dim);
    for (int c = 1; c <= dim; ++c)
        for (int r = 1; r <= dim; ++r) {
            double sum = (r == c) ? 1.0 : 0.0;
            for (int k = 1; k <= rigid; ++k) sum -= R(r, k) * R(c, k);
            P(r, c) = sum;
        }
    LapackScratch scratch = makeLapackScratch(dim, false);
    std::vector<double> w(static_cast<std::size_t>(dim));
    RealMatrix Z = squareMatrix(dim);
    if (!lapackSymmetricEigenvalues(dim, P, w, scratch, &Z)) return -1;
    // Q^T H Q, with Q the columns rigid+1..dim of Z.
    RealMatrix HQ = squareMatrix(dim);
    for (int c = 1; c <= nv; ++c)
        for (int r = 1; r <= dim; ++r) {
            double sum = 0.0;
            for (int k = 1; k <= dim; ++k) sum += H(r, k) * Z(k, rigid + c);
            HQ(r, c) = sum;
        }
    RealMatrix V = squareMatrix(nv);
    for (int c = 1; c <= nv; ++c)
        for (int r = 1; r <= nv; ++r) {
            double sum = 0.0;
            for (int k = 1; k <= dim; ++k) sum += Z(k, rigid + r) * HQ(k, c);
            V(r, c) = sum;
        }
    if (!lapackSymmetricEigenvalues(nv, V, values, scratch)) return -1;
    return nv;
}

bool describeEndPointFast(const ModelSettings& model, Workspace& ws, MINIMUM_TYPE& record) {
    const int n = model.atomCount;
    std::vector<double> v(static_cast<std::size_t>(3 * n));
    packCoordinates(ws.cluster, v);
    copyCoordinates(ws.cluster, record, n);
    const FastLevel level = fastEnergy(model, ws, v);
    record.E0 = level.energy;
    fastAtomCharges(model, ws, std::span<double>(record.Q.data(), std::size_t(n)));
    orientForFiling(model, ws, record);
    return level.ok;
}

namespace {

// H by differences of analytic gradients, the columns spread over parallelFor; false when a
// gradient could not be taken.
bool differenceHessian(const ModelSettings& model, Workspace& ws, double h, const std::vector<double>& v,
                       RealMatrix& H, const ParallelFor& parallelFor, std::atomic<int>& crossings, bool forward) {
    const int dim = coordinateCount(model);
    // The dense solve at v is history-free: every caller starts the columns from the same vectors.
    if (!fastEnergy(model, ws, v).ok) return false;

    // Column i from the gradients at v +- h e_i, each solve warm-started from the vectors at
    // v, so the bits do not depend on which thread computed it.
    const std::vector<std::complex<double>> reference = ws.fast.kept;
    const std::vector<double> referenceReal = ws.fast.keptReal;
    const bool referenceKept = ws.fast.keptValid;
    const auto gradientAt = [&](std::span<const double> x, std::span<double> g, Workspace& tws) {
        std::copy(reference.begin(), reference.end(), tws.fast.kept.begin());
        std::copy(referenceReal.begin(), referenceReal.end(), tws.fast.keptReal.begin());
        tws.fast.keptValid = referenceKept;
        forgetDenseSolve(tws);   // the kept block is no longer its dense solve's
        return fastEnergyGradient(model, tws, x, g, hessianSolve);
    };
    std::atomic<bool> finite{true};
    // Forward differences: one gradient per column from the gradient at v itself.
    std::vector<double> atV(static_cast<std::size_t>(forward ? dim : 0));
    if (forward) {
        const FastLevel c = gradientAt(v, atV, ws);
        if (c.crossing) ++crossings;
        if (!c.ok) return false;
    }
    const IndexTask column = [&](int i, Workspace& tws) {
        std::vector<double> x(v), up(static_cast<std::size_t>(dim)), down(static_cast<std::size_t>(dim));
        x[std::size_t(i)] = v[std::size_t(i)] + h;
        const FastLevel a = gradientAt(x, up, tws);
        if (a.crossing) ++crossings;
        if (forward) {
            if (!a.ok) finite = false;
            for (int r = 0; r < dim; ++r) H(r + 1, i + 1) = (up[std::size_t(r)] - atV[std::size_t(r)]) / h;
            return;
        }
        x[std::size_t(i)] = v[std::size_t(i)] - h;
        const FastLevel b = gradientAt(x, down, tws);
        if (b.crossing) ++crossings;
        if (!a.ok || !b.ok) finite = false;
        for (int r = 0; r < dim; ++r) H(r + 1, i + 1) = (up[std::size_t(r)] - down[std::size_t(r)]) / (2.0 * h);
    };
    if (parallelFor) {
        parallelFor(dim, column);
    } else {
        for (int i = 0; i < dim; ++i) column(i, ws);
    }
    unpackCoordinates(ws.cluster, v);
    if (!finite.load()) return false;
    symmetrizeByMean(H, dim);
    return true;
}

}  // namespace

bool stationaryTestFast(const ModelSettings& model, Workspace& ws, double h, std::span<const double> endPoint,
                        MINIMUM_TYPE& record, const ParallelFor& parallelFor, std::atomic<int>& crossings,
                        StationaryHessian method) {
    const int dim = coordinateCount(model);
    const std::vector<double> v(endPoint.begin(), endPoint.end());
    RealMatrix H = squareMatrix(dim);
    bool haveHessian = false;
    if (method == StationaryHessian::analytic) {
        const AnalyticHessianOutcome analytic = analyticHessian(model, ws, v, H);
        if (!analytic.ok && !analytic.crossing) return false;
        haveHessian = analytic.ok;
    }
    if (!haveHessian && !differenceHessian(model, ws, h, v, H, parallelFor, crossings,
                                           method == StationaryHessian::forward))
        return false;
    std::vector<double> values(std::size_t(dim), 0.0);
    const int nv = vibrationalEigenvalues(model, v, H, values);
    if (nv < 0) return false;
    std::copy(values.begin(), values.end(), record.HESS.begin());
    orderByMagnitude(record.HESS.data(), dim);
    const double floor = fieldActs(model.switches) ? fieldMinimumCurvature : minimumCurvature;
    return std::all_of(values.begin(), values.begin() + nv, [floor](double e) { return e > floor; });
}

bool analyzeEndPointFast(const ModelSettings& model, Workspace& ws, double h, MINIMUM_TYPE& record,
                         const ParallelFor& parallelFor, std::atomic<int>& crossings) {
    std::vector<double> v(static_cast<std::size_t>(coordinateCount(model)));
    packCoordinates(ws.cluster, v);
    if (!describeEndPointFast(model, ws, record)) return false;
    const bool minimum = stationaryTestFast(model, ws, h, v, record, parallelFor, crossings);
    if (minimum) sortAtomsByCharge(record, model.atomCount);
    return minimum;
}

}  // namespace clusmin
