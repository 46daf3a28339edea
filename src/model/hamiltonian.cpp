#include "model/hamiltonian.h"

#include <algorithm>
#include <cassert>
#include <span>
#include <vector>

#include "elements/diatomic_curve.h"
#include "model/induced_dipole.h"
#include "model/pair_block.h"
#include "model/pair_geometry.h"
#include "model/spin_orbit_field.h"
#include "model/three_body.h"

namespace clusmin {

namespace {

// Real additions to the first spin block; their imaginary parts are zero.
void addReal(ComplexMatrix& H, int r, int c, double value) { H(r, c).re = H(r, c).re + value; }

void addToAtomDiagonal(ComplexMatrix& H, int k, int N, double value) {
    for (int q = 1; q <= 3; ++q) {
        const int r = basisIndex(k, q, 1, N);
        addReal(H, r, r, value);
    }
}

// What the pair i < j contributes off the atoms' diagonals (the on-site couplings of either
// atom, the transfer block), written into H; its on-site diagonal (the same for both atoms)
// and the neutral-pair energy are returned for the diagonals, which sum over all pairs.
// The curves with their slopes go to `curves` for the gradient.
PairDiagonal addPair(const ModelSettings& model, const ClusterState& cluster, int i, int j, ComplexMatrix& H,
                     PairCurves& curves) {
    const int N = atomCount(cluster);
    const double R = cluster.distanceTable(i, j);
    const PairDirection dir = pairDirection(cluster, i, j);

    curves = pairCurvesAt(model.curves, R);
    const double sigmaG = curves.sigmaG.value, sigmaU = curves.sigmaU.value, piG = curves.piG.value,
                 piU = curves.piU.value, V0 = curves.neutral.value;
    const double A = (sigmaU + sigmaG) / 2.0;   // on-site sigma
    const double C = (piU + piG) / 2.0;         // on-site pi
    const double B = (sigmaU - sigmaG) / 2.0;   // sigma transfer
    const double D = (piU - piG) / 2.0;         // pi transfer

    // On-site block (sigma A, pi C) for both atoms of the pair, lower triangle.
    const PairBlock onSite = pairBlock(A, C, dir);
    for (const int k : {i, j}) {
        const int x = basisIndex(k, 1, 1, N), y = basisIndex(k, 2, 1, N), z = basisIndex(k, 3, 1, N);
        addReal(H, y, x, onSite.xy);
        addReal(H, z, x, onSite.xz);
        addReal(H, z, y, onSite.yz);
    }

    // Transfer block (sigma B, pi D): rows are the orbitals of j, columns those of i; j > i puts
    // it below the diagonal.
    const PairBlock transfer = pairBlock(B, D, dir);
    const int xi = basisIndex(i, 1, 1, N), yi = basisIndex(i, 2, 1, N), zi = basisIndex(i, 3, 1, N);
    const int xj = basisIndex(j, 1, 1, N), yj = basisIndex(j, 2, 1, N), zj = basisIndex(j, 3, 1, N);
    addReal(H, xj, xi, transfer.xx);
    addReal(H, yj, yi, transfer.yy);
    addReal(H, zj, zi, transfer.zz);
    addReal(H, xj, yi, transfer.xy);
    addReal(H, yj, xi, transfer.xy);
    addReal(H, xj, zi, transfer.xz);
    addReal(H, zj, xi, transfer.xz);
    addReal(H, yj, zi, transfer.yz);
    addReal(H, zj, yi, transfer.yz);
    return PairDiagonal{onSite.xx, onSite.yy, onSite.zz, V0};
}

// The diagonal of atom k sums every pair in pair order: its own pairs' on-site terms, and the
// neutral energy of every pair without it (with the hole on k, i and j are two neutral atoms).
// Summed per pair, not as a total minus the own pairs, so every element has one fixed order.
void addPairDiagonals(std::span<const PairDiagonal> pairs, int N, ComplexMatrix& H) {
    for (int k = 1; k <= N; ++k) {
        double xx = 0.0, yy = 0.0, zz = 0.0;
        std::size_t p = 0;
        for (int i = 1; i <= N - 1; ++i)
            for (int j = i + 1; j <= N; ++j, ++p) {
                const PairDiagonal& d = pairs[p];
                if (i == k || j == k) {
                    xx = xx + d.xx;
                    yy = yy + d.yy;
                    zz = zz + d.zz;
                } else {
                    xx = xx + d.neutral;
                    yy = yy + d.neutral;
                    zz = zz + d.neutral;
                }
            }
        const int x = basisIndex(k, 1, 1, N);
        addReal(H, x, x, xx);
        addReal(H, x + 1, x + 1, yy);
        addReal(H, x + 2, x + 2, zz);
    }
}

// H(c, r) = conj(H(r, c)) above the diagonal, in tiles so that the strided side of the copy
// stays in cache; a copy, so the bits are those of the plain loop.
void mirrorLowerTriangle(ComplexMatrix& H, int n) {
    constexpr int tile = 32;
    for (int c0 = 1; c0 <= n; c0 += tile) {
        const int c1 = std::min(n, c0 + tile - 1);
        for (int r0 = c0; r0 <= n; r0 += tile) {
            const int r1 = std::min(n, r0 + tile - 1);
            for (int r = r0; r <= r1; ++r)
                for (int c = c0; c <= std::min(c1, r - 1); ++c) H(c, r) = Complex{H(r, c).re, -H(r, c).im};
        }
    }
}

}  // namespace

PairCurves pairCurvesAt(const ElementTables& t, double R) {
    const auto ion = sharedGridValuesAndSlopes({&t.sigmaG, &t.sigmaU, &t.piG, &t.piU}, R);
    return PairCurves{ion[0], ion[1], ion[2], ion[3], curveValueAndSlope(t.neutral, R)};
}

void holePopulations(const Complex* psi, int atomCount, std::span<double> charges) {
    assert(int(charges.size()) >= atomCount);
    for (int i = 1; i <= atomCount; ++i) {
        double charge = 0.0;
        for (int spin = 1; spin <= 2; ++spin) {
            for (int q = 1; q <= 3; ++q) {
                const Complex& c = psi[basisIndex(i, q, spin, atomCount) - 1];
                charge = charge + (c.re * c.re + c.im * c.im);
            }
        }
        charges[std::size_t(i - 1)] = charge;
    }
}

void buildSpinFreeLower(const ModelSettings& model, ModelWorkspace& ws, IdIdForm idIdForm) {
    ++ws.builds;
    ws.hamiltonianComplete = false;
    ClusterState& cluster = ws.cluster;
    ComplexMatrix& H = ws.hamiltonian;
    const ModelSwitches& m = model.switches;
    const ElementProfile& profile = *model.profile;
    const int N = atomCount(cluster);
    const int half = 3 * N;
    assert(H.ld == 6 * N);

    for (int c = 1; c <= half; ++c)
        for (int r = c; r <= half; ++r) H(r, c) = Complex{0.0, 0.0};

    updateDistances(cluster);

    std::vector<PairDiagonal>& pairs = ws.pairDiagonals;
    pairs.resize(std::size_t(N) * std::size_t(N - 1) / 2);   // sized once by makeModelWorkspace
    ws.pairCurves.resize(pairs.size());
    std::size_t p = 0;
    for (int i = 1; i <= N - 1; ++i)
        for (int j = i + 1; j <= N; ++j, ++p) pairs[p] = addPair(model, cluster, i, j, H, ws.pairCurves[p]);
    addPairDiagonals(pairs, N, H);

    if (m.inducedDipoleSwitch) {
        updateIdIdDamping(profile, m.dampingSwitch, cluster, ws.idIdDamping);
        if (idIdForm == IdIdForm::dipoles) {
            updateIdIdDipoles(profile, m.dampingSwitch, cluster, ws.idIdDamping, ws.idIdDipoles);
            ws.idIdSums.resize(std::size_t(N));   // sized once by makeModelWorkspace
            idIdSums(profile, cluster, ws.idIdDipoles, ws.idIdSums);
            for (int k = 1; k <= N; ++k) addToAtomDiagonal(H, k, N, ws.idIdSums[std::size_t(k - 1)]);
        } else {
            for (int k = 1; k <= N; ++k)
                addToAtomDiagonal(H, k, N, idIdSum(profile, m.dampingSwitch, cluster, k, &ws.idIdDamping));
        }
    }
    if (m.threeBodySwitch) {
        ws.threeBodySums.resize(std::size_t(N));   // sized once by makeModelWorkspace
        threeBodySums(profile, m.threeBodyOrder, cluster, ws.threeBodySums);
        for (int k = 1; k <= N; ++k) addToAtomDiagonal(H, k, N, ws.threeBodySums[std::size_t(k - 1)]);
    }
    if (m.externalFieldSwitch)
        for (int k = 1; k <= N; ++k) addToAtomDiagonal(H, k, N, fieldShift(m, cluster, k));
}

void completeHamiltonian(const ModelSettings& model, ModelWorkspace& ws) {
    if (ws.hamiltonianComplete) return;
    ComplexMatrix& H = ws.hamiltonian;
    const int N = atomCount(ws.cluster);
    const int half = 3 * N;
    const int full = 6 * N;
    // Both spins see the same spatial Hamiltonian; they couple only through spin-orbit.
    for (int c = 1; c <= half; ++c)
        for (int r = c; r <= half; ++r) H(half + r, half + c) = H(r, c);
    for (int c = 1; c <= half; ++c)
        for (int r = half + 1; r <= full; ++r) H(r, c) = Complex{0.0, 0.0};

    if (model.switches.spinOrbitSwitch) addSpinOrbit(model.profile->spinOrbitLambda, N, H);

    mirrorLowerTriangle(H, full);
    ws.hamiltonianComplete = true;
}

void buildHamiltonian(const ModelSettings& model, ModelWorkspace& ws, IdIdForm idIdForm) {
    buildSpinFreeLower(model, ws, idIdForm);
    completeHamiltonian(model, ws);
}

}  // namespace clusmin
