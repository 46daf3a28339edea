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
    for (int k = 1; k <= N; ++k)
        for (const SpinOrbitElement& e : spinOrbitElements) {
            const int r = basisIndex(k, e.row % 3 + 1, e.row / 3 + 1, N);
            const int c = basisIndex(k, e.column % 3 + 1, e.column / 3 + 1, N);
            addComplex(H(r, c), spinOrbitPart(e.re, lambda), spinOrbitPart(e.im, lambda));
        }
}

}  // namespace clusmin
