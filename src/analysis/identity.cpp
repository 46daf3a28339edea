/*
 * Puts a record's atoms in charge order and decides whether two records are the same minimum.
 * sameMinimumReorderingStored first pairs atoms by position through matchAtoms, which is enough by
 * itself. Only when that fails must energy and all three moments agree.
 */
#include "analysis/identity.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace clusmin {

namespace {

// Atom i (1-based) is the tuple X, Y, Z, Q; HESS belongs to the geometry, not to an atom.
void exchangeAtoms(MINIMUM_TYPE& r, int i, int j) {
    std::swap(r.X[i - 1], r.X[j - 1]);
    std::swap(r.Y[i - 1], r.Y[j - 1]);
    std::swap(r.Z[i - 1], r.Z[j - 1]);
    std::swap(r.Q[i - 1], r.Q[j - 1]);
}

// Either bound is enough. With 0.01 absolute and 0.001 relative, 100 and 100.05 agree: the
// difference 0.05 exceeds 0.01 but not about 0.1.
bool withinTolerance(double a, double b, double absolute, double relative) {
    const double d = std::abs(a - b);
    return d <= absolute || d <= relative * std::max(std::abs(a), std::abs(b));
}

}  // namespace

// Bubble sort into descending charge: 1, 3, 2 becomes 3, 2, 1 in one pass, and a second pass
// without exchanges ends the loop. The strict comparison leaves equal charges alone; exchanging
// them would never end.
void sortAtomsByCharge(MINIMUM_TYPE& record, int atomCount) {
    bool exchanged = true;
    while (exchanged) {
        exchanged = false;
        for (int i = 2; i <= atomCount; ++i) {
            if (record.Q[i - 2] < record.Q[i - 1]) {
                exchangeAtoms(record, i - 1, i);
                exchanged = true;
            }
        }
    }
}

bool matchAtoms(const MINIMUM_TYPE& A, MINIMUM_TYPE& B, double tolerance, int atomCount) {
    for (int i = 1; i <= atomCount; ++i) {
        int partner = 0;
        for (int j = i; j <= atomCount; ++j) {
            if (std::abs(A.X[i - 1] - B.X[j - 1]) <= tolerance && std::abs(A.Y[i - 1] - B.Y[j - 1]) <= tolerance &&
                std::abs(A.Z[i - 1] - B.Z[j - 1]) <= tolerance) {
                partner = j;
                break;
            }
        }
        if (partner == 0) return false;
        // Moving the partner into slot i leaves only unpaired atoms of B for the next search. If a
        // later atom finds none, B keeps the exchanges made so far.
        exchangeAtoms(B, i, partner);
    }
    return true;
}

bool sameMinimumReorderingStored(const MINIMUM_TYPE& A, MINIMUM_TYPE& B, double minimumStep, int atomCount) {
    const double tolerance = positionToleranceFactor * minimumStep;
    if (matchAtoms(A, B, tolerance, atomCount)) return true;
    if (!withinTolerance(A.E0, B.E0, energyTolerance, energyTolerance)) return false;
    return withinTolerance(A.Jxx, B.Jxx, momentToleranceAbsolute, momentToleranceRelative) &&
           withinTolerance(A.Jyy, B.Jyy, momentToleranceAbsolute, momentToleranceRelative) &&
           withinTolerance(A.Jzz, B.Jzz, momentToleranceAbsolute, momentToleranceRelative);
}

}  // namespace clusmin
