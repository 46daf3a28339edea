#include "linalg/hermitian_eigenvalues.h"


#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

namespace clusmin {

namespace {

// A column-major square view with 1-based (row, column) access; lets scratch storage sized
// for the largest order serve a smaller problem with leading dimension equal to its order.
struct RealView {
    double* p;
    int ld;
    double& operator()(int i, int j) const { return p[std::size_t(i - 1) + std::size_t(j - 1) * std::size_t(ld)]; }
};

RealView viewOf(RealMatrix& a, int ld) {
    assert(std::size_t(ld) * std::size_t(ld) <= a.a.size());
    return RealView{a.a.data(), ld};
}

constexpr int tqliIterationLimit = 30;
constexpr std::string_view tqliMessage = "too many iterations in TQLI";

// Set when the QL iteration of the first eigenvalue meets a step whose result would not simply
// change sign if the sign of the first off-diagonal element were flipped.
struct SignFlipWatch {
    bool enabled = false;
    bool triggered = false;
};

// Householder reduction exactly as the algorithm is written, reading the lower triangle.
void householderLiteral(RealView a, int m, double* d, double* e) {
    auto D = [d](int i) -> double& { return d[i - 1]; };
    auto E = [e](int i) -> double& { return e[i - 1]; };
    for (int i = m; i >= 2; --i) {
        const int l = i - 1;
        double h = 0.0;
        if (l > 1) {
            double scale = 0.0;
            for (int k = 1; k <= l; ++k) scale += std::abs(a(i, k));
            if (scale == 0.0) {
                E(i) = a(i, l);
            } else {
                for (int k = 1; k <= l; ++k) {
                    a(i, k) /= scale;
                    h += a(i, k) * a(i, k);
                }
                double f = a(i, l);
                double g = f >= 0.0 ? -std::sqrt(h) : std::sqrt(h);
                E(i) = scale * g;
                h -= f * g;
                a(i, l) = f - g;
                f = 0.0;
                for (int j = 1; j <= l; ++j) {
                    g = 0.0;
                    for (int k = 1; k <= j; ++k) g += a(j, k) * a(i, k);
                    for (int k = j + 1; k <= l; ++k) g += a(k, j) * a(i, k);
                    E(j) = g / h;
                    f += E(j) * a(i, j);
                }
                const double hh = f / (h + h);
                for (int j = 1; j <= l; ++j) {
                    f = a(i, j);
                    g = E(j) - hh * f;
                    E(j) = g;
                    for (int k = 1; k <= j; ++k) a(j, k) = a(j, k) - f * E(k) - g * a(i, k);
                }
            }
        } else {
            E(i) = a(i, l);
        }
        D(i) = h;
    }
    if (m >= 1) E(1) = 0.0;
    for (int i = 1; i <= m; ++i) D(i) = a(i, i);
}

// Element-wise kernels over contiguous columns. Each lane performs the scalar operations in the
// scalar order, so the results are those of the plain loops; the vector type only makes the
// compiler issue packed instructions at -O2.
using Lanes = double __attribute__((vector_size(16)));
constexpr int laneCount = int(sizeof(Lanes) / sizeof(double));

inline Lanes loadLanes(const double* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void storeLanes(double* p, Lanes v) { std::memcpy(p, &v, sizeof v); }

// y(j) = y(j) + x(j) * s
void addScaled(double* y, const double* x, double s, int count) {
    int j = 0;
    for (; j + 2 * laneCount <= count; j += 2 * laneCount) {
        storeLanes(y + j, loadLanes(y + j) + loadLanes(x + j) * s);
        storeLanes(y + j + laneCount, loadLanes(y + j + laneCount) + loadLanes(x + j + laneCount) * s);
    }
    for (; j < count; ++j) y[j] = y[j] + x[j] * s;
}

// y(j) = (y(j) - x1(j) * s1) - x2(j) * s2
void subtractTwoScaled(double* y, const double* x1, double s1, const double* x2, double s2, int count) {
    int j = 0;
    for (; j + 2 * laneCount <= count; j += 2 * laneCount) {
        storeLanes(y + j, (loadLanes(y + j) - loadLanes(x1 + j) * s1) - loadLanes(x2 + j) * s2);
        const int o = j + laneCount;
        storeLanes(y + o, (loadLanes(y + o) - loadLanes(x1 + o) * s1) - loadLanes(x2 + o) * s2);
    }
    for (; j < count; ++j) y[j] = (y[j] - x1[j] * s1) - x2[j] * s2;
}

// y(j) = (y(j) - x1(j) * s1) - x2(j) * s2, then sum(j) = sum(j) + y(j) * w
void subtractTwoScaledAndGather(double* y, const double* x1, double s1, const double* x2, double s2, int count,
                                double* sum, double w) {
    int j = 0;
    for (; j + 2 * laneCount <= count; j += 2 * laneCount) {
        const Lanes y0 = (loadLanes(y + j) - loadLanes(x1 + j) * s1) - loadLanes(x2 + j) * s2;
        const int o = j + laneCount;
        const Lanes y1 = (loadLanes(y + o) - loadLanes(x1 + o) * s1) - loadLanes(x2 + o) * s2;
        storeLanes(y + j, y0);
        storeLanes(y + o, y1);
        storeLanes(sum + j, loadLanes(sum + j) + y0 * w);
        storeLanes(sum + o, loadLanes(sum + o) + y1 * w);
    }
    for (; j < count; ++j) {
        y[j] = (y[j] - x1[j] * s1) - x2[j] * s2;
        sum[j] = sum[j] + y[j] * w;
    }
}

// Columns k0..k0+3 of the update with gathering, done together so that u, e and the sums are
// loaded once per row. Rows [r0, r1) lie above all four diagonals (upper form) or below them
// (lower form); each sum still receives its four terms in column order.
constexpr int blockColumns = 4;

template <bool Lower>
inline Lanes updatedLanes(const double* y, Lanes uj, Lanes ej, double g, double v) {
    return Lower ? (loadLanes(y) - uj * g) - ej * v : (loadLanes(y) - ej * v) - uj * g;
}
template <bool Lower>
inline double updatedValue(double y, double uj, double ej, double g, double v) {
    return Lower ? (y - uj * g) - ej * v : (y - ej * v) - uj * g;
}

template <bool Lower>
void updateAndGatherBlock(double* const* column, const double* gk, const double* uk, const double* wk,
                          const double* u, const double* e, int r0, int r1, double* sum) {
    double* const c0 = column[0];
    double* const c1 = column[1];
    double* const c2 = column[2];
    double* const c3 = column[3];
    const double g0 = gk[0], g1 = gk[1], g2 = gk[2], g3 = gk[3];
    const double v0 = uk[0], v1 = uk[1], v2 = uk[2], v3 = uk[3];
    const double w0 = wk[0], w1 = wk[1], w2 = wk[2], w3 = wk[3];
    int j = r0;
    for (; j + laneCount <= r1; j += laneCount) {
        const Lanes uj = loadLanes(u + j);
        const Lanes ej = loadLanes(e + j);
        const Lanes y0 = updatedLanes<Lower>(c0 + j, uj, ej, g0, v0);
        const Lanes y1 = updatedLanes<Lower>(c1 + j, uj, ej, g1, v1);
        const Lanes y2 = updatedLanes<Lower>(c2 + j, uj, ej, g2, v2);
        const Lanes y3 = updatedLanes<Lower>(c3 + j, uj, ej, g3, v3);
        storeLanes(c0 + j, y0);
        storeLanes(c1 + j, y1);
        storeLanes(c2 + j, y2);
        storeLanes(c3 + j, y3);
        storeLanes(sum + j, (((loadLanes(sum + j) + y0 * w0) + y1 * w1) + y2 * w2) + y3 * w3);
    }
    for (; j < r1; ++j) {
        const double y0 = updatedValue<Lower>(c0[j], u[j], e[j], g0, v0);
        const double y1 = updatedValue<Lower>(c1[j], u[j], e[j], g1, v1);
        const double y2 = updatedValue<Lower>(c2[j], u[j], e[j], g2, v2);
        const double y3 = updatedValue<Lower>(c3[j], u[j], e[j], g3, v3);
        c0[j] = y0;
        c1[j] = y1;
        c2[j] = y2;
        c3[j] = y3;
        sum[j] = (((sum[j] + y0 * w0) + y1 * w1) + y2 * w2) + y3 * w3;
    }
}

// Scales row i, held in column i, for its reflection. Returns true when the scaled branch runs,
// with h; otherwise eOut is the sub-diagonal element the other branches take.
bool prepareRow(RealView a, int i, double& h, double& eOut) {
    const int l = i - 1;
    double* u = &a(1, i);
    if (l == 1) {
        eOut = u[0];
        return false;
    }
    double scale = 0.0;
    for (int k = 0; k < l; ++k) scale += std::abs(u[k]);
    if (scale == 0.0) {
        eOut = u[l - 1];
        return false;
    }
    h = 0.0;
    for (int k = 0; k < l; ++k) {
        u[k] /= scale;
        h += u[k] * u[k];
    }
    const double f = u[l - 1];
    const double g = f >= 0.0 ? -std::sqrt(h) : std::sqrt(h);
    eOut = scale * g;
    h -= f * g;
    u[l - 1] = f - g;
    return true;
}

// sum(j) = sum over k = 1..l of a(j, k) u(k), in k order from zero, for j = 1..l.
void gatherSums(RealView a, int l, const double* u, double* sum) {
    for (int j = 0; j < l; ++j) sum[j] = 0.0;
    for (int k = 1; k <= l; ++k) addScaled(sum, &a(1, k), u[k - 1], l);
}

// Columns 1..l-1 of a step's update (rows 1..l) while sums(j), j = 1..l-1, gathers the next
// reflection's sums from the new values; next is that reflection's scaled row.
void updateAndGather(RealView a, int l, const double* u, const double* e, const double* next, double* sums) {
    for (int j = 0; j < l - 1; ++j) sums[j] = 0.0;
    int k = 1;
    for (; k + blockColumns - 1 <= l - 1; k += blockColumns) {
        double* column[blockColumns];
        double gk[blockColumns], uk[blockColumns], wk[blockColumns];
        for (int c = 0; c < blockColumns; ++c) {
            column[c] = &a(1, k + c);
            gk[c] = e[k + c - 1];
            uk[c] = u[k + c - 1];
            wk[c] = next[k + c - 1];
        }
        // 0-based rows: [0, k-1) above all four diagonals, [k-1, k+3) the triangle,
        // [k+3, l-1) below, row l-1 not gathered.
        updateAndGatherBlock<false>(column, gk, uk, wk, u, e, 0, k - 1, sums);
        for (int j = k - 1; j < k + blockColumns - 1; ++j) {
            double acc = sums[j];
            for (int c = 0; c < blockColumns; ++c) {
                double& y = column[c][j];
                y = j >= k + c - 1 ? (y - u[j] * gk[c]) - e[j] * uk[c] : (y - e[j] * uk[c]) - u[j] * gk[c];
                acc = acc + y * wk[c];
            }
            sums[j] = acc;
        }
        updateAndGatherBlock<true>(column, gk, uk, wk, u, e, k + blockColumns - 1, l - 1, sums);
        for (int c = 0; c < blockColumns; ++c)
            column[c][l - 1] = (column[c][l - 1] - u[l - 1] * gk[c]) - e[l - 1] * uk[c];
    }
    for (; k <= l - 1; ++k) {
        double* column = &a(1, k);
        const double gk = e[k - 1];
        const double uk = u[k - 1];
        const double wk = next[k - 1];
        subtractTwoScaledAndGather(column, e, uk, u, gk, k - 1, sums, wk);
        subtractTwoScaledAndGather(column + (k - 1), u + (k - 1), gk, e + (k - 1), uk, l - k, sums + (k - 1), wk);
        column[l - 1] = (column[l - 1] - u[l - 1] * gk) - e[l - 1] * uk;
    }
}

// Columns 1..l-1 of a step's update when the next row takes no reflection.
void updateColumns(RealView a, int l, const double* u, const double* e) {
    for (int k = 1; k <= l - 1; ++k) {
        double* column = &a(1, k);
        const double gk = e[k - 1];
        const double uk = u[k - 1];
        subtractTwoScaled(column, e, uk, u, gk, k - 1);
        subtractTwoScaled(column + (k - 1), u + (k - 1), gk, e + (k - 1), uk, l - k + 1);
    }
}

// The same reduction on a matrix whose two triangles are kept as bitwise mirrors: row i is read
// as column i, the running sums for all j advance together one column at a time, and element
// (j, k), j >= k, and its mirror both become (a - u(j) g(k)) - g(j) u(k). So every value gets
// the operations of the transcription above in the same order. Column l is updated first so
// that the next row's reflection can be built from it; the sums of that reflection are then
// gathered while each remaining column is updated.
void householderMirrored(RealView a, int m, double* d, double* e) {
    double* sums = d;  // free until the diagonal is read out at the end
    double h = 0.0;
    double eNext = 0.0;
    bool scaled = m >= 2 && prepareRow(a, m, h, eNext);
    if (m >= 2) e[m - 1] = eNext;
    if (scaled) gatherSums(a, m - 1, &a(1, m), sums);
    for (int i = m; i >= 2; --i) {
        const int l = i - 1;
        double hNext = 0.0;
        if (!scaled) {
            scaled = l >= 2 && prepareRow(a, l, hNext, eNext);
            if (l >= 2) e[l - 1] = eNext;
            if (scaled) gatherSums(a, l - 1, &a(1, l), sums);
            h = hNext;
            continue;
        }
        const double* u = &a(1, i);  // rows 1..l of column i mirror row i
        double f = 0.0;
        for (int j = 0; j < l; ++j) {
            e[j] = sums[j] / h;
            f += e[j] * u[j];
        }
        const double hh = f / (h + h);
        for (int j = 0; j < l; ++j) e[j] = e[j] - hh * u[j];

        double* last = &a(1, l);
        subtractTwoScaled(last, e, u[l - 1], u, e[l - 1], l - 1);
        last[l - 1] = (last[l - 1] - u[l - 1] * e[l - 1]) - e[l - 1] * u[l - 1];
        const bool nextScaled = l >= 2 && prepareRow(a, l, hNext, eNext);
        if (nextScaled)
            updateAndGather(a, l, u, e, last, sums);
        else
            updateColumns(a, l, u, e);
        // e(l) held g(l) for the update; now it takes the next row's sub-diagonal element.
        if (l >= 2) e[l - 1] = eNext;
        scaled = nextScaled;
        h = hNext;
    }
    if (m >= 1) e[0] = 0.0;
    for (int i = 1; i <= m; ++i) d[i - 1] = a(i, i);
}

// QL with implicit shifts. Returns the number of "too many iterations" events; writes each to
// the sink when one is given.
int tqliCore(double* d, double* e, int m, const DiagnosticSink* sink, SignFlipWatch& watch) {
    auto D = [d](int i) -> double& { return d[i - 1]; };
    auto E = [e](int i) -> double& { return e[i - 1]; };
    // QL never converges on a NaN or an infinity; such input has no eigenvalues to find.
    for (int i = 1; i <= m; ++i) {
        if (!std::isfinite(D(i)) || !std::isfinite(E(i))) {
            for (int k = 1; k <= m; ++k) D(k) = std::numeric_limits<double>::quiet_NaN();
            return 0;
        }
    }
    for (int i = 2; i <= m; ++i) E(i - 1) = E(i);
    if (m >= 1) E(m) = 0.0;
    int messages = 0;
    for (int l = 1; l <= m; ++l) {
        int iter = 0;
        for (;;) {
            int mm = l;
            for (; mm < m; ++mm) {
                const double dd = std::abs(D(mm)) + std::abs(D(mm + 1));
                if (std::abs(E(mm)) + dd == dd) break;
            }
            if (mm == l) break;
            if (iter == tqliIterationLimit) {
                ++messages;
                if (sink != nullptr) reportLine(*sink, tqliMessage);
            }
            ++iter;
            double g = (D(l + 1) - D(l)) / (2.0 * E(l));
            // With g = 0 the shift takes +|r| whatever the sign of e(l).
            if (watch.enabled && l == 1 && !(g != 0.0)) watch.triggered = true;
            double r = safeHypot(g, 1.0);
            g = D(mm) - D(l) + E(l) / (g + (g >= 0.0 ? std::abs(r) : -std::abs(r)));
            double s = 1.0;
            double c = 1.0;
            double p = 0.0;
            bool restart = false;
            for (int i = mm - 1; i >= l; --i) {
                const double f = s * E(i);
                const double b = c * E(i);
                r = safeHypot(f, g);
                E(i + 1) = r;
                if (r == 0.0) {
                    D(i + 1) -= p;
                    E(mm) = 0.0;
                    restart = true;
                    break;
                }
                s = f / r;
                c = g / r;
                g = D(i + 1) - p;
                r = (D(i) - g) * s + 2.0 * c * b;
                // A sum that cancels to zero loses the sign that the flip would give it.
                if (watch.enabled && l == 1 && i == 1 && !(r != 0.0)) watch.triggered = true;
                p = s * r;
                D(i + 1) = g + p;
                g = c * r - b;
            }
            if (restart) continue;
            D(l) -= p;
            E(l) = g;
            E(mm) = 0.0;
        }
    }
    return messages;
}

void writeTqliMessages(const DiagnosticSink& sink, int count) {
    for (int k = 0; k < count; ++k) reportLine(sink, tqliMessage);
}

std::uint64_t bitsOf(double x) { return std::bit_cast<std::uint64_t>(x); }

// The embedding of order 2n with both triangles filled from the lower triangle the reference
// reads: top-left and bottom-right Re A(j, k) for j >= k, bottom-left Im A(j, k) for all j, k.
void buildMirroredEmbedding(int n, const ComplexMatrix& A, RealView M) {
    for (int k = 1; k <= n; ++k) {
        for (int j = k; j <= n; ++j) {
            const double re = A(j, k).re;
            M(j, k) = re;
            M(k, j) = re;
            M(n + j, n + k) = re;
            M(n + k, n + j) = re;
        }
        for (int j = 1; j <= n; ++j) {
            const double im = A(j, k).im;
            M(n + j, k) = im;
            M(k, n + j) = im;
        }
    }
}

// Real with zero imaginary parts, a zero spin-coupling block and two bitwise-equal spin blocks:
// then the embedding is block diagonal with four copies of the spin block B. B itself must be
// free of -0 (the reduction of the lower blocks may turn a -0 of a copy above into +0) and of
// magnitudes large enough for any intermediate to overflow.
bool hasEqualSpinBlocks(int n, const ComplexMatrix& A) {
    if (n < 2 || n % 2 != 0) return false;
    constexpr double largestSafe = 0x1p300;
    const int h = n / 2;
    for (int k = 1; k <= n; ++k)
        for (int j = 1; j <= n; ++j)
            if (A(j, k).im != 0.0) return false;
    for (int c = 1; c <= h; ++c) {
        for (int r = h + 1; r <= n; ++r)
            if (A(r, c).re != 0.0) return false;
        for (int r = c; r <= h; ++r) {
            const double v = A(r, c).re;
            if (bitsOf(A(h + r, h + c).re) != bitsOf(v)) return false;
            if (!(std::abs(v) <= largestSafe) || bitsOf(v) == bitsOf(-0.0)) return false;
        }
    }
    return true;
}

// The reduction step of a block's second row when the block does not start at row 1: l > 1
// there, so the scaled branch runs on the single nonzero a(2, 1) and updates a(1, 1).
// Gives the resulting first diagonal element and second sub-diagonal element.
void offsetSecondRow(double a11, double a21, double& d1, double& e2) {
    const double scale = 0.0 + std::abs(a21);
    d1 = a11;
    e2 = a21;
    if (scale == 0.0) return;
    double u = a21 / scale;
    double h = 0.0 + u * u;
    double f = u;
    double g = f >= 0.0 ? -std::sqrt(h) : std::sqrt(h);
    e2 = scale * g;
    h -= f * g;
    u = f - g;
    f = 0.0;
    g = 0.0 + a11 * u;
    double e1 = g / h;
    f += e1 * u;
    const double hh = f / (h + h);
    f = u;
    g = e1 - hh * f;
    e1 = g;
    d1 = a11 - f * e1 - g * u;
}

// Spin-block shortcut. The reduction of the embedding treats each of its four blocks as if it
// stood alone, except that blocks 2-4 take the scaled branch at their second row; this gives
// the block tridiagonal y, which differs from the standalone x at most in d(1) and e(2). When
// y is x with e(2) negated, QL yields the same eigenvalues unless the first eigenvalue's
// iteration meets an exact zero (watched). Returns false when the general path must run.
bool spinBlockEigenvalues(int n, const ComplexMatrix& A, std::span<double> w, EigenScratch& scratch,
                          const DiagnosticSink& sink) {
    if (!hasEqualSpinBlocks(n, A)) return false;
    const int h = n / 2;
    const RealView B = viewOf(scratch.work, h);
    for (int c = 1; c <= h; ++c)
        for (int r = c; r <= h; ++r) {
            const double v = A(r, c).re;
            B(r, c) = v;
            B(c, r) = v;
        }
    double* xd = scratch.d.data();
    double* xe = scratch.e.data();
    double* yd = xd + h;
    double* ye = xe + h;
    householderMirrored(B, h, xd, xe);

    double yd1 = xd[0];
    double ye2 = h >= 2 ? xe[1] : 0.0;
    if (h >= 2) offsetSecondRow(B(1, 1), B(2, 1), yd1, ye2);
    const bool identical = bitsOf(yd1) == bitsOf(xd[0]) && (h < 2 || bitsOf(ye2) == bitsOf(xe[1]));
    const bool flipped = !identical && bitsOf(yd1) == bitsOf(xd[0]) && bitsOf(ye2) == bitsOf(-xe[1]);
    if (!identical) {
        std::memcpy(yd, xd, sizeof(double) * std::size_t(h));
        std::memcpy(ye, xe, sizeof(double) * std::size_t(h));
        yd[0] = yd1;
        ye[1] = ye2;
    }

    SignFlipWatch watch{flipped, false};
    const int xMessages = tqliCore(xd, xe, h, nullptr, watch);
    bool needY = !identical && (!flipped || watch.triggered);
    // Zeros of either sign compare equal and NaNs not at all, so the sort of the four copies
    // could then interleave them differently from a sort of x alone.
    for (int k = 0; k < h; ++k) {
        if (!std::isfinite(xd[k])) return false;
        if (xd[k] == 0.0) needY = true;
    }

    double* w2 = scratch.w2.data();
    if (!needY) {
        writeTqliMessages(sink, 4 * xMessages);
        shellSortAscending(h, std::span<double>(xd, std::size_t(h)));
        for (int k = 0; k < h; ++k) {
            w[std::size_t(2 * k)] = xd[k];
            w[std::size_t(2 * k + 1)] = xd[k];
        }
        return true;
    }

    int yMessages = xMessages;
    if (!identical) {
        SignFlipWatch none;
        yMessages = tqliCore(yd, ye, h, nullptr, none);
        for (int k = 0; k < h; ++k)
            if (!std::isfinite(yd[k])) return false;
    } else {
        yd = xd;
    }
    writeTqliMessages(sink, xMessages + 3 * yMessages);
    std::memcpy(w2, xd, sizeof(double) * std::size_t(h));
    for (int copy = 1; copy <= 3; ++copy) std::memcpy(w2 + copy * h, yd, sizeof(double) * std::size_t(h));
    shellSortAscending(2 * n, std::span<double>(w2, std::size_t(2 * n)));
    for (int k = 0; k < n; ++k) w[std::size_t(k)] = w2[std::size_t(2 * k)];
    return true;
}

// Copies a into the work matrix (leading dimension m), reduces and iterates; a is only read.
void symmetricEigenvaluesOf(int m, const double* a, int lda, double* d, EigenScratch& scratch,
                            const DiagnosticSink& sink) {
    const RealView work = viewOf(scratch.work, m);
    for (int k = 1; k <= m; ++k)
        for (int j = 1; j <= m; ++j) work(j, k) = a[std::size_t(j - 1) + std::size_t(k - 1) * std::size_t(lda)];
    householderLiteral(work, m, d, scratch.e.data());
    SignFlipWatch none;
    tqliCore(d, scratch.e.data(), m, &sink, none);
}

}  // namespace

EigenScratch makeEigenScratch(int n) {
    EigenScratch s;
    s.capacity = n;
    s.embedding = makeRealMatrix(2 * n);
    s.work = makeRealMatrix(2 * n);
    s.d.assign(std::size_t(2 * n), 0.0);
    s.e.assign(std::size_t(2 * n), 0.0);
    s.w2.assign(std::size_t(2 * n), 0.0);
    s.jacobiU = makeComplexMatrix(n);
    s.rowMaximum.assign(std::size_t(n), 0.0);
    s.rowMaximumColumn.assign(std::size_t(n), 0);
    return s;
}

void hermitianEigenvalues(int n, const ComplexMatrix& A, std::span<double> w, EigenScratch& scratch,
                          const DiagnosticSink& sink) {
    assert(n <= scratch.capacity && w.size() >= std::size_t(n));
    if (spinBlockEigenvalues(n, A, w, scratch, sink)) return;
    const int m = 2 * n;
    const RealView M = viewOf(scratch.work, m);
    buildMirroredEmbedding(n, A, M);
    double* w2 = scratch.w2.data();
    householderMirrored(M, m, w2, scratch.e.data());
    SignFlipWatch none;
    tqliCore(w2, scratch.e.data(), m, &sink, none);
    shellSortAscending(m, std::span<double>(w2, std::size_t(m)));
    for (int k = 1; k <= n; ++k) w[std::size_t(k - 1)] = w2[std::size_t(2 * k - 2)];
}

void hermitianEigenvaluesLiteral(int n, const ComplexMatrix& A, std::span<double> w,
                                 EigenScratch& scratch, const DiagnosticSink& sink) {
    assert(n <= scratch.capacity && w.size() >= std::size_t(n));
    const int m = 2 * n;
    const RealView M = viewOf(scratch.embedding, m);
    for (int k = 1; k <= n; ++k)
        for (int j = 1; j <= n; ++j) {
            const Complex& z = A(j, k);
            M(j, k) = z.re;
            M(j, n + k) = -z.im;
            M(n + j, k) = z.im;
            M(n + j, n + k) = z.re;
        }
    std::span<double> w2(scratch.w2.data(), std::size_t(m));
    symmetricEigenvaluesOf(m, M.p, m, w2.data(), scratch, sink);
    shellSortAscending(m, w2);
    for (int k = 1; k <= n; ++k) w[std::size_t(k - 1)] = w2[std::size_t(2 * k - 2)];
}

void symmetricEigenvalues(int m, const RealMatrix& a, std::span<double> d, EigenScratch& scratch,
                          const DiagnosticSink& sink) {
    assert(2 * scratch.capacity >= m && d.size() >= std::size_t(m));
    symmetricEigenvaluesOf(m, a.a.data(), a.ld, d.data(), scratch, sink);
}

void householderTridiagonalize(RealMatrix& a, int m, std::span<double> d, std::span<double> e) {
    assert(a.ld >= m && d.size() >= std::size_t(m) && e.size() >= std::size_t(m));
    householderLiteral(RealView{a.a.data(), a.ld}, m, d.data(), e.data());
}

void TQLI(std::span<double> d, std::span<double> e, int m, const DiagnosticSink& sink) {
    assert(d.size() >= std::size_t(m) && e.size() >= std::size_t(m));
    SignFlipWatch none;
    tqliCore(d.data(), e.data(), m, &sink, none);
}

double safeHypot(double a, double b) {
    const double absA = std::abs(a);
    const double absB = std::abs(b);
    if (absA > absB) {
        const double q = absB / absA;
        return absA * std::sqrt(1.0 + q * q);
    }
    if (absB == 0.0) return 0.0;
    const double q = absA / absB;
    return absB * std::sqrt(1.0 + q * q);
}

void shellSortAscending(int m, std::span<double> v) {
    assert(v.size() >= std::size_t(std::max(m, 0)));
    auto V = [&v](int i) -> double& { return v[std::size_t(i - 1)]; };
    int inc = 1;
    do {
        inc = 3 * inc + 1;
    } while (inc <= m);
    do {
        inc /= 3;
        for (int i = inc + 1; i <= m; ++i) {
            const double x = V(i);
            int j = i;
            while (V(j - inc) > x) {
                V(j) = V(j - inc);
                j -= inc;
                if (j <= inc) break;
            }
            V(j) = x;
        }
    } while (inc > 1);
}

}  // namespace clusmin
