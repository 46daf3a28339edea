/*
 * Classifies a stationary point by counting Hessian eigenvalues that stand out from the rigid-body
 * noise. HESS must already be in the order orderByMagnitude gives, because the rigid-body modes
 * are found by position, at the end.
 */
#include "analysis/stationary_point.h"

#include <array>
#include <cmath>
#include <span>
#include <utility>

#include "linalg/hermitian_eigenvalues.h"

namespace clusmin {

void orderByMagnitude(double* hess, int count) {
    bool exchanged = true;
    while (exchanged) {
        exchanged = false;
        for (int k = 0; k + 1 < count; ++k) {
            if (std::fabs(hess[k]) > std::fabs(hess[k + 1])) {
                std::swap(hess[k], hess[k + 1]);
                exchanged = true;
            }
        }
    }
    // The exchanges above leave ascending magnitudes with ties in their old order, so this
    // reversal also reverses the ties.
    for (int k = 0; k < count / 2; ++k) std::swap(hess[k], hess[count - 1 - k]);
}

int stationaryPointType(const MINIMUM_TYPE& record, int atomCount) {
    std::array<double, 3> J{record.Jxx, record.Jyy, record.Jzz};
    shellSortAscending(3, J);
    // Below the factor the shape counts as linear, with one rotation fewer. For three atoms off a
    // line, total = 9 and nv = 3, so entries 4 to 9 set d.
    const int m = (J[0] < linearityFactor * J[1]) ? 5 : 6;
    const int total = 3 * atomCount;
    const int nv = total - m;
    // A single atom has no vibration, so nothing can lower its energy: a minimum.
    if (nv <= 0) return 1;
    double d = 0.0;
    for (int k = (nv + 1 > 1 ? nv + 1 : 1); k <= total; ++k) {
        const double magnitude = std::fabs(record.HESS[std::size_t(k - 1)]);
        if (magnitude > d) d = magnitude;
    }
    int neg = 0;
    int pos = 0;
    for (int k = 1; k <= nv; ++k) {
        const double value = record.HESS[std::size_t(k - 1)];
        // A value within -d to d counts on neither side, so a single such mode already rules out
        // type 1.
        if (value < -d) {
            ++neg;
        } else if (value > d) {
            ++pos;
        }
    }
    if (pos == nv) return 1;
    if (neg == nv) return 3;
    if (pos == nv - 1) return 2;
    return 0;
}

bool isMinimum(const MINIMUM_TYPE& record, int atomCount) { return stationaryPointType(record, atomCount) == 1; }

}  // namespace clusmin
