#include "model/spin_orbit_field.h"

#include "model/hamiltonian.h"
#include "units/units.h"

namespace clusmin {

namespace {

constexpr double holeCharge = 1.0;   // e

// Complex addition: the zero part is added as well, as complex arithmetic does
// (it turns a -0.0 into +0.0).
void addComplex(Complex& h, double re, double im) {
    h.re = h.re + re;
    h.im = h.im + im;
}

}  // namespace

double fieldCentroidX(const ClusterState& c) { return meanOf(c.x); }

double fieldForcePerCharge(const ModelSwitches& m) {
    // V/m -> V/bohr -> hartree/bohr for a unit charge.
    return -(m.fieldStrength * metresPerAngstrom * bohrInAngstrom / hartreeInEv) * holeCharge;
}

double fieldShift(const ModelSwitches& m, const ClusterState& c, int k) {
    if (!fieldActs(m)) return 0.0;
    return fieldForcePerCharge(m) * (c.x[k - 1] - fieldCentroidX(c));
}

void addSpinOrbit(double lambda, int atomCount, ComplexMatrix& H) {
    const int N = atomCount;
    for (int k = 1; k <= N; ++k) {
        const int x = basisIndex(k, 1, 1, N), y = basisIndex(k, 2, 1, N), z = basisIndex(k, 3, 1, N);
        const int xb = basisIndex(k, 1, 2, N), yb = basisIndex(k, 2, 2, N), zb = basisIndex(k, 3, 2, N);
        addComplex(H(y, x), 0.0, -lambda);
        addComplex(H(yb, xb), 0.0, lambda);
        addComplex(H(xb, z), lambda, 0.0);
        addComplex(H(yb, z), 0.0, lambda);
        addComplex(H(zb, x), -lambda, 0.0);
        addComplex(H(zb, y), 0.0, -lambda);
    }
}

}  // namespace clusmin
