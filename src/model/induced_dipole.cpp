/*
 * Evaluates the energy of two dipoles induced on atoms i and j by a hole on atom k, summed over
 * the pairs that exclude k, together with its first and second derivatives. Two routes lead there:
 * a scalar term, templated so that it also runs on dual numbers, and dipole vectors mu_a(k)
 * contracted with a pair tensor. The dipole route runs in a fixed order on one geometry: current
 * distance table, damping table, dipoles, then sums or gradient. The second-order routine needs
 * only the distances and the damping table, since it forms its own dipoles for each k. Derivatives
 * are added to the caller's gradient and Hessian, which therefore have to be cleared beforehand.
 */
#include "model/induced_dipole.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "model/second_order_dual.h"

namespace clusmin {

namespace {

// Exceeds 1/3 by about 1e-8. The scalar term and the dipole route both raise to this constant; a
// different value in one of them would separate their results by more than rounding.
constexpr double dampingExponent = 0.3333333432674408;   // 1/3 in single precision, widened

template <class T>
T dot(const T& ax, const T& ay, const T& az, const T& bx, const T& by, const T& bz) {
    return ax * bx + ay * by + az * bz;
}

// The term from the positions of k, i, j, their distances and the dipole product d (alpha^2,
// damped or not): T is double for the energy, a dual number for its derivatives.
template <class T>
T idIdOfDamped(const T& d, const std::array<T, 3>& rk, const std::array<T, 3>& ri, const std::array<T, 3>& rj,
               const T& Rij, const T& Rkj, const T& Rki) {
    const T kix = rk[0] - ri[0], kiy = rk[1] - ri[1], kiz = rk[2] - ri[2];
    const T kjx = rk[0] - rj[0], kjy = rk[1] - rj[1], kjz = rk[2] - rj[2];
    const T ijx = ri[0] - rj[0], ijy = ri[1] - rj[1], ijz = ri[2] - rj[2];
    const T E = dot(kix, kiy, kiz, kjx, kjy, kjz);
    const T I = dot(kix, kiy, kiz, ijx, ijy, ijz);
    const T J = dot(kjx, kjy, kjz, ijx, ijy, ijz);
    const T P = Rij * Rkj * Rki;
    // The product is cubed because each of the three distances enters as an inverse cube. On a
    // line with i at 0, j at 1 and k at 3: E = 6, I = -3, J = -2, Rij = 1 and P = 6, so the term
    // is d (6 - 18) / 216 = -d / 18.
    return (d / (P * P * P)) * (E - ((3.0 * I) * J) / (Rij * Rij));
}

template <class T>
T idIdOfGeometry(const ElementProfile& p, bool dampingSwitch, const std::array<T, 3>& rk,
                 const std::array<T, 3>& ri, const std::array<T, 3>& rj, const T& Rij, const T& Rkj,
                 const T& Rki) {
    using std::pow;
    // Without damping this is a constant, so for a dual T it contributes no derivatives. With
    // damping it depends on Rkj and Rki, and the derivatives then follow through pow.
    T d = T(p.alphaSquared);
    if (dampingSwitch && p.dampingSupported) {
        // With Rkj = Rki = rho both factors are 2 and d is alphaSquared / 4^(1/3), about 0.63
        // alphaSquared. At twice rho each factor is only 1.00024, so the damping fades quickly
        // with distance.
        const double rho = p.dampingLength;
        // The twelfth powers go through std::pow, like the fractional power around them.
        d = p.alphaSquared / pow((1.0 + pow(rho / Rkj, 12)) * (1.0 + pow(rho / Rki, 12)), dampingExponent);
    }
    return idIdOfDamped(d, rk, ri, rj, Rij, Rkj, Rki);
}

std::array<double, 3> position(const ClusterState& c, int k) { return {c.x[k - 1], c.y[k - 1], c.z[k - 1]}; }

// Every reader of the damping table has to test this first: when it is false, updateIdIdDamping
// returns without touching the table.
bool damped(const ElementProfile& p, bool dampingSwitch) { return dampingSwitch && p.dampingSupported; }

// The radial factor c = f / R^3 of a dipole mu = c s, f = q^-e the damping factor (1 undamped),
// with slope = d ln c / dR and bend = d slope / dR; ln q's slope as updateIdIdDamping forms it.
struct DipoleRadial {
    double c, slope, bend;
};

DipoleRadial dipoleRadial(bool damp, double q, double R) {
    // Undamped, c = R^-3, so ln c = -3 ln R, with the slope -3 / R and the bend 3 / R^2. At R = 2
    // these are c = 0.125, slope = -1.5 and bend = 0.75.
    double f = 1.0, slope = -3.0 / R, bend = 3.0 / (R * R);
    if (damp) {
        f = std::pow(q, -dampingExponent);
        // From q = 1 + (rho / R)^12 follows dq/dR = -12 (q - 1) / R; dividing by q gives the slope
        // of ln q, and differentiating once more gives logBend. At R = rho, q is 2 and logSlope is
        // -6 / R, which weakens the total slope from -3 / R to about -1 / R.
        const double logSlope = -12.0 * (q - 1.0) / (q * R);
        const double logBend = (q - 1.0) / (q * R * R) * (144.0 / q + 12.0);
        slope += -dampingExponent * logSlope;
        bend += -dampingExponent * logBend;
    }
    return {f / (R * R * R), slope, bend};
}

}  // namespace

// Atoms are 1-based and must be three different ones, since all three distances are divided by.
// The distances come from the table but the difference vectors from the positions, so a stale
// table would mix two geometries.
double idIdTerm(const ElementProfile& p, bool dampingSwitch, const ClusterState& c, int k, int i, int j) {
    return idIdOfGeometry(p, dampingSwitch, position(c, k), position(c, i), position(c, j), c.distanceTable(i, j),
                          c.distanceTable(k, j), c.distanceTable(k, i));
}

// Tabulates the pair factors so that the twelfth power is taken once per ordered pair instead of
// twice per triple. The table belongs to the geometry of the current distances and must be
// refreshed after a move, before the dipoles or the sums read it.
void updateIdIdDamping(const ElementProfile& p, bool dampingSwitch, const ClusterState& c, IdIdDamping& damping) {
    if (!damped(p, dampingSwitch)) return;
    const int N = atomCount(c);
    damping.q.resize(std::size_t(N) * std::size_t(N));   // sized once per workspace
    damping.logSlope.resize(damping.q.size());
    const double rho = p.dampingLength;
    for (int a = 1; a <= N; ++a)
        for (int b = 1; b <= N; ++b) {
            // An atom's distance to itself would be a division by zero. The diagonal entries are
            // left as they were, and the readers skip them.
            if (a == b) continue;
            const double R = c.distanceTable(a, b);
            const double q = 1.0 + std::pow(rho / R, 12);
            // Both (a, b) and (b, a) are stored, so a reader working on one atom k stays within
            // the contiguous row k.
            const std::size_t at = std::size_t(a - 1) * std::size_t(N) + std::size_t(b - 1);
            damping.q[at] = q;
            damping.logSlope[at] = -12.0 * (q - 1.0) / (q * R);
        }
}

// Atom pairs are laid out as a N + k with both 0-based, a carrying the dipole and k the hole. The
// vector arrays put a whole N x N plane per component, so component q sits at q NN + a N + k. With
// N = 4, the y component of the dipole on atom 1 for a hole on atom 3 is at 16 + 4 + 3 = 23.
IdIdDipoles makeIdIdDipoles(int atomCount) {
    const std::size_t NN = std::size_t(atomCount) * std::size_t(atomCount);
    return IdIdDipoles{std::vector<double>(3 * NN, 0.0), std::vector<double>(NN, 0.0), std::vector<double>(NN, 0.0),
                       std::vector<double>(3 * NN, 0.0)};
}

// Fills the dipoles without the factor alphaSquared, which the sums and the gradient apply at the
// end. With damping on, the damping table must already describe this geometry. The pulls are only
// sized here; addIdIdGradient clears and fills them.
void updateIdIdDipoles(const ElementProfile& p, bool dampingSwitch, const ClusterState& c, const IdIdDamping& damping,
                       IdIdDipoles& s) {
    const int N = atomCount(c);
    const std::size_t NN = std::size_t(N) * std::size_t(N);
    s.dipole.resize(3 * NN);
    s.scale.resize(NN);
    s.slope.resize(NN);
    s.pull.resize(3 * NN);
    const bool damp = damped(p, dampingSwitch);
    const double* r[3] = {c.x.data(), c.y.data(), c.z.data()};
    for (int a = 0; a < N; ++a)
        for (int k = 0; k < N; ++k) {
            const std::size_t at = std::size_t(a) * std::size_t(N) + std::size_t(k);
            // A hole induces no dipole on its own atom. The explicit zero lets the loops over k in
            // idIdSums and addIdIdGradient run without a test for k = i or j.
            if (a == k) {
                s.scale[at] = s.slope[at] = 0.0;
                for (int q = 0; q < 3; ++q) s.dipole[std::size_t(q) * NN + at] = 0.0;
                continue;
            }
            // The damping table is read in row k, whereas the dipoles are stored in row a: the two
            // layouts are transposed.
            const double qka = damp ? damping.q[std::size_t(k) * std::size_t(N) + std::size_t(a)] : 1.0;
            const DipoleRadial radial = dipoleRadial(damp, qka, c.distanceTable(k + 1, a + 1));
            s.scale[at] = radial.c;
            s.slope[at] = radial.slope;
            for (int q = 0; q < 3; ++q) s.dipole[std::size_t(q) * NN + at] = s.scale[at] * (r[q][k] - r[q][a]);
        }
}

namespace {

// The pair tensor T_ij and the unit vector u = (r_i - r_j) / R it is made of.
struct PairTensor {
    double u[3];
    double R;
    double T[3][3];
};

// Takes 0-based atoms, hence the shifts by one for the distance table. Swapping i and j flips u
// but leaves T unchanged.
PairTensor pairTensor(const ClusterState& c, int i, int j) {
    PairTensor t;
    const double* r[3] = {c.x.data(), c.y.data(), c.z.data()};
    t.R = c.distanceTable(i + 1, j + 1);
    for (int q = 0; q < 3; ++q) t.u[q] = (r[q][i] - r[q][j]) / t.R;
    const double inv3 = 1.0 / (t.R * t.R * t.R);
    // T is symmetric, so it serves either dipole without a transpose. For a pair along x at R = 1
    // it is diagonal with the elements -2, 1, 1.
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) t.T[a][b] = ((a == b ? 1.0 : 0.0) - 3.0 * t.u[a] * t.u[b]) * inv3;
    return t;
}

}  // namespace

// Computes the sums of all atoms k together. The tensor is formed once per pair outside the loop
// over k, and no power is evaluated here, which is where this gains on calling idIdSum for each k.
// Overwrites the first N entries of sums; with fewer than three atoms they are zero.
void idIdSums(const ElementProfile& p, const ClusterState& c, const IdIdDipoles& s, std::span<double> sums) {
    const int N = atomCount(c);
    const std::size_t NN = std::size_t(N) * std::size_t(N);
    const double* mu[3] = {s.dipole.data(), s.dipole.data() + NN, s.dipole.data() + 2 * NN};
    std::fill(sums.begin(), sums.begin() + N, 0.0);
    for (int i = 0; i < N - 1; ++i)
        for (int j = i + 1; j < N; ++j) {
            const PairTensor t = pairTensor(c, i, j);
            const std::size_t rowI = std::size_t(i) * std::size_t(N), rowJ = std::size_t(j) * std::size_t(N);
            // The dipoles on k itself are zero: the terms with k = i or j add nothing.
            for (int k = 0; k < N; ++k) {
                const double mi[3] = {mu[0][rowI + k], mu[1][rowI + k], mu[2][rowI + k]};
                const double mj[3] = {mu[0][rowJ + k], mu[1][rowJ + k], mu[2][rowJ + k]};
                double term = 0.0;
                for (int a = 0; a < 3; ++a) term += mi[a] * (t.T[a][0] * mj[0] + t.T[a][1] * mj[1] + t.T[a][2] * mj[2]);
                sums[std::size_t(k)] += term;
            }
        }
    for (int k = 0; k < N; ++k) sums[std::size_t(k)] *= p.alphaSquared;
}

// Adds the gradient of sum_k w_k times the sum of atom k, in two stages: first the pair tensors
// move with the dipoles held fixed while the pulls on the dipoles collect, then the pulls are
// carried to the positions through mu. The dipoles must belong to this geometry.
void addIdIdGradient(const ElementProfile& p, const ClusterState& c, std::span<const double> weight,
                     std::span<double> gradient, IdIdDipoles& s) {
    const int N = atomCount(c);
    const std::size_t NN = std::size_t(N) * std::size_t(N);
    const double* r[3] = {c.x.data(), c.y.data(), c.z.data()};
    const double* mu[3] = {s.dipole.data(), s.dipole.data() + NN, s.dipole.data() + 2 * NN};
    double* pull[3] = {s.pull.data(), s.pull.data() + NN, s.pull.data() + 2 * NN};
    std::fill(s.pull.begin(), s.pull.end(), 0.0);
    const double* w = weight.data();
    for (int i = 0; i < N - 1; ++i)
        for (int j = i + 1; j < N; ++j) {
            const PairTensor t = pairTensor(c, i, j);
            // M = sum_k w_k mu_i(k) mu_j(k)^T, the derivative by T; the pulls on both dipoles.
            double M[3][3] = {};
            const std::size_t rowI = std::size_t(i) * std::size_t(N), rowJ = std::size_t(j) * std::size_t(N);
            for (int k = 0; k < N; ++k) {
                const double wk = w[k];
                const double mi[3] = {mu[0][rowI + k], mu[1][rowI + k], mu[2][rowI + k]};
                const double mj[3] = {mu[0][rowJ + k], mu[1][rowJ + k], mu[2][rowJ + k]};
                for (int a = 0; a < 3; ++a) {
                    // The pull is the weighted derivative of the energy by the dipole, still
                    // without alphaSquared. It has to be summed over all partners before the
                    // second stage uses it, so the two stages cannot be merged into one loop.
                    pull[a][rowI + k] += wk * (t.T[a][0] * mj[0] + t.T[a][1] * mj[1] + t.T[a][2] * mj[2]);
                    pull[a][rowJ + k] += wk * (t.T[a][0] * mi[0] + t.T[a][1] * mi[1] + t.T[a][2] * mi[2]);
                    const double wmi = wk * mi[a];
                    // Summing over k first reduces the tensor's derivative to one evaluation per
                    // pair, however many holes contribute.
                    for (int b = 0; b < 3; ++b) M[a][b] += wmi * mj[b];
                }
            }
            // d/dr of tr(M) / R^3 - 3 r^T M r / R^5, r = r_i - r_j: onto i, and the negative onto j.
            double d[3], Msr[3];
            for (int a = 0; a < 3; ++a) d[a] = t.u[a] * t.R;
            const double trace = M[0][0] + M[1][1] + M[2][2];
            double rMr = 0.0;
            for (int a = 0; a < 3; ++a) {
                Msr[a] = 0.0;
                // M need not be symmetric, so the derivative of r^T M r is (M + M^T) r and not 2 M
                // r.
                for (int b = 0; b < 3; ++b) Msr[a] += (M[a][b] + M[b][a]) * d[b];
                rMr += d[a] * (M[a][0] * d[0] + M[a][1] * d[1] + M[a][2] * d[2]);
            }
            const double R2 = t.R * t.R, inv5 = 1.0 / (R2 * R2 * t.R), inv7 = inv5 / R2;
            for (int a = 0; a < 3; ++a) {
                const double g =
                    p.alphaSquared * (-3.0 * trace * inv5 * d[a] - 3.0 * inv5 * Msr[a] + 15.0 * rMr * inv7 * d[a]);
                // Equal and opposite contributions to i and j keep the total gradient at zero
                // under a common translation.
                gradient[std::size_t(a * N + i)] += g;
                gradient[std::size_t(a * N + j)] -= g;
            }
        }
    // mu_a(k) = (f / R^3) s with s = r_k - r_a: d mu / d s = (f / R^3) (I + R slope s^ s^T); onto
    // k, and the negative onto a.
    for (int a = 0; a < N; ++a)
        for (int k = 0; k < N; ++k) {
            // Needed for more than the zero distance: for k = i the first stage does leave a pull
            // on the zero dipole of atom i. That dipole stays zero however the atoms move, so its
            // pull must not count.
            if (a == k) continue;
            const std::size_t at = std::size_t(a) * std::size_t(N) + std::size_t(k);
            const double R = c.distanceTable(k + 1, a + 1);
            double sv[3], sG = 0.0;
            for (int q = 0; q < 3; ++q) {
                sv[q] = r[q][k] - r[q][a];
                sG += sv[q] * pull[q][at];
            }
            for (int q = 0; q < 3; ++q) {
                // The Jacobian of mu is symmetric, so it acts on the pull directly: a part along
                // the pull itself, and a part along s from the change of the radial factor with
                // distance.
                const double g = p.alphaSquared * s.scale[at] * (pull[q][at] + s.slope[at] / R * sG * sv[q]);
                gradient[std::size_t(q * N + k)] += g;
                gradient[std::size_t(q * N + a)] -= g;
            }
        }
}

namespace {

using Block = std::array<std::array<double, 3>, 3>;

Block product(const Block& a, const Block& b) {
    Block r{};
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y) r[x][y] = a[x][0] * b[0][y] + a[x][1] * b[1][y] + a[x][2] * b[2][y];
    return r;
}

Block transposeOf(const Block& a) {
    Block r{};
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y) r[x][y] = a[y][x];
    return r;
}

// hessian(atom a's coordinates, atom b's) += f M, atoms 0-based.
void addBlock(RealMatrix& hessian, int N, int a, int b, double f, const Block& M) {
    // Coordinates are packed as x of all atoms, then y, then z, and the matrix is indexed from 1.
    // With N = 4, y of the 0-based atom 2 is row 4 + 2 + 1 = 7.
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y) hessian(x * N + a + 1, y * N + b + 1) += f * M[x][y];
}

// The same block and its transpose at (b, a): a symmetric pair of places.
void addBlockPair(RealMatrix& hessian, int N, int a, int b, double f, const Block& M) {
    // With a = b both calls hit the same block and add M + M^T. The mixed derivatives below rely
    // on this where both of their variables move with one atom.
    addBlock(hessian, N, a, b, f, M);
    addBlock(hessian, N, b, a, f, transposeOf(M));
}

}  // namespace

// For each k, writes the unweighted gradient of its sum into row k of scratch.gradients and adds
// its Hessian, times the weight of k, to hessian. The chain rule runs over the pair vector r and
// the two dipoles: curvature in r, mixed terms of r with each dipole, the two dipoles with each
// other, and finally the curvature of each dipole in the positions.
void addIdIdSecondOrder(const ElementProfile& p, bool dampingSwitch, const ClusterState& c, const IdIdDamping& damping,
                        std::span<const double> weight, RealMatrix& hessian, IdIdSecondOrderScratch& scratch) {
    const int N = atomCount(c), dim = 3 * N;
    std::vector<double>& gradients = scratch.gradients;
    // Cleared on each call, since the rows are accumulated below. The caller needs them for every
    // k, including atoms of zero weight.
    gradients.assign(std::size_t(N) * std::size_t(dim), 0.0);   // sized on the first call
    const bool damp = damped(p, dampingSwitch);
    const double* r[3] = {c.x.data(), c.y.data(), c.z.data()};
    const double a2 = p.alphaSquared;
    using Dipole = IdIdSecondOrderScratch::Atom;
    std::vector<Dipole>& dip = scratch.atoms;
    dip.resize(std::size_t(N));
    for (int k = 0; k < N; ++k) {
        double* g = gradients.data() + std::size_t(k) * std::size_t(dim);
        const double wk = weight[std::size_t(k)];
        for (int a = 0; a < N; ++a) {
            Dipole& d = dip[std::size_t(a)];
            // The pulls restart for each k. The other fields of entry k are not refreshed, so the
            // loops below have to skip a = k.
            for (int q = 0; q < 3; ++q) d.P[q] = 0.0;
            if (a == k) continue;
            const double R = c.distanceTable(k + 1, a + 1);
            const double qka = damp ? damping.q[std::size_t(k) * std::size_t(N) + std::size_t(a)] : 1.0;
            const auto [cv, slope, bend] = dipoleRadial(damp, qka, R);
            // First and second derivatives of c by R, from its logarithmic slope and bend.
            // Undamped at R = 2: c1 = 0.125 * -1.5 = -0.1875 and c2 = 0.125 * (2.25 + 0.75) =
            // 0.375, the -3 / R^4 and 12 / R^5 of an inverse cube.
            const double c1 = cv * slope, c2 = cv * (slope * slope + bend);
            // In terms of the vector s, the gradient of c is cSlope s and its second derivative is
            // cSlope I + cCurvature s s^T. J and the matrix K further down are built from these
            // two numbers.
            d.cSlope = c1 / R;
            d.cCurvature = c2 / (R * R) - c1 / (R * R * R);
            for (int q = 0; q < 3; ++q) {
                d.s[q] = r[q][k] - r[q][a];
                d.mu[q] = cv * d.s[q];
            }
            for (int x = 0; x < 3; ++x)
                for (int y = 0; y < 3; ++y) d.J[x][y] = (x == y ? cv : 0.0) + d.cSlope * d.s[x] * d.s[y];
        }
        // The pairs: e = mu_i^T T(r) mu_j, r = r_i - r_j.
        for (int i = 0; i < N - 1; ++i) {
            if (i == k) continue;
            for (int j = i + 1; j < N; ++j) {
                if (j == k) continue;
                Dipole& di = dip[std::size_t(i)];
                Dipole& dj = dip[std::size_t(j)];
                const double rho = c.distanceTable(i + 1, j + 1);
                double rv[3];
                for (int q = 0; q < 3; ++q) rv[q] = r[q][i] - r[q][j];
                const double i3 = 1.0 / (rho * rho * rho), i5 = i3 / (rho * rho), i7 = i5 / (rho * rho),
                             i9 = i7 / (rho * rho);
                Block T{};
                for (int x = 0; x < 3; ++x)
                    for (int y = 0; y < 3; ++y) T[x][y] = (x == y ? i3 : 0.0) - 3.0 * rv[x] * rv[y] * i5;
                const double* u = di.mu.data();
                const double* v = dj.mu.data();
                // With A = u.r and B = v.r the pair energy reads uv / R^3 - 3 A B / R^5, and the
                // derivatives below are those of this expression by r, u and v.
                const double A = u[0] * rv[0] + u[1] * rv[1] + u[2] * rv[2];
                const double B = v[0] * rv[0] + v[1] * rv[1] + v[2] * rv[2];
                const double uv = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
                for (int x = 0; x < 3; ++x)
                    for (int y = 0; y < 3; ++y) {
                        // Each dipole is pulled by the field of its partner. These sums run over
                        // all pairs before the loop over a uses them, and they must precede the
                        // zero-weight exit because the gradient needs them too.
                        di.P[x] += T[x][y] * v[y];
                        dj.P[x] += T[x][y] * u[y];
                    }
                // d e / d r onto i, and the negative onto j.
                for (int x = 0; x < 3; ++x) {
                    const double ge = -3.0 * uv * i5 * rv[x] - 3.0 * i5 * (B * u[x] + A * v[x]) + 15.0 * A * B * i7 * rv[x];
                    g[x * N + i] += a2 * ge;
                    g[x * N + j] -= a2 * ge;
                }
                // A zero weight only removes the Hessian; the gradient of this k is already taken
                // care of.
                if (wk == 0.0) continue;
                const double f = a2 * wk;
                // d2 e / dr2.
                Block Hrr{}, Qu{}, Qv{};
                for (int x = 0; x < 3; ++x)
                    for (int y = 0; y < 3; ++y) {
                        const double delta = x == y ? 1.0 : 0.0;
                        const double bu = B * u[x] + A * v[x], by = B * u[y] + A * v[y];
                        Hrr[x][y] = -3.0 * uv * i5 * delta + 15.0 * uv * i7 * rv[x] * rv[y] -
                                    3.0 * i5 * (u[x] * v[y] + v[x] * u[y]) + 15.0 * i7 * (bu * rv[y] + rv[x] * by) +
                                    15.0 * A * B * i7 * delta - 105.0 * A * B * i9 * rv[x] * rv[y];
                        // d2 e / dr_x d mu_i,y and d mu_j,y.
                        Qu[x][y] = -3.0 * i5 * (rv[x] * v[y] + B * delta + v[x] * rv[y]) + 15.0 * B * i7 * rv[x] * rv[y];
                        Qv[x][y] = -3.0 * i5 * (rv[x] * u[y] + A * delta + u[x] * rv[y]) + 15.0 * A * i7 * rv[x] * rv[y];
                    }
                // Hrr is symmetric and r = r_i - r_j, so it enters with a plus on both diagonal
                // blocks and a minus on the two mixed ones.
                addBlock(hessian, N, i, i, f, Hrr);
                addBlock(hessian, N, j, j, f, Hrr);
                addBlockPair(hessian, N, i, j, -f, Hrr);
                // r moves with i (+) and j (-); mu_i with k (+) and i (-); mu_j with k (+) and j (-).
                const Block X = product(Qu, di.J), Y = product(Qv, dj.J);
                const Block Z = product(product(transposeOf(di.J), T), dj.J);
                const int rAtoms[2] = {i, j};
                const double rSign[2] = {1.0, -1.0};
                // The sign of a block is the product of the signs with which its two atoms move
                // the variables. X enters (i, k) with +, (i, i) with -, (j, k) with - and (j, i)
                // with +, so a common translation cancels.
                for (int m = 0; m < 2; ++m) {
                    addBlockPair(hessian, N, rAtoms[m], k, f * rSign[m], X);
                    addBlockPair(hessian, N, rAtoms[m], i, -f * rSign[m], X);
                    addBlockPair(hessian, N, rAtoms[m], k, f * rSign[m], Y);
                    addBlockPair(hessian, N, rAtoms[m], j, -f * rSign[m], Y);
                }
                // Both dipoles move with k, so the block of k gains Z and its transpose, which
                // addBlockPair supplies when the two atoms coincide.
                addBlockPair(hessian, N, k, k, f, Z);
                addBlockPair(hessian, N, k, j, -f, Z);
                addBlockPair(hessian, N, i, k, -f, Z);
                addBlockPair(hessian, N, i, j, f, Z);
            }
        }
        // Through the dipoles: J^T P onto k and the negative onto a; P times the second
        // derivative of mu, onto k and a.
        for (int a = 0; a < N; ++a) {
            if (a == k) continue;
            const Dipole& d = dip[std::size_t(a)];
            for (int x = 0; x < 3; ++x) {
                // The pull already holds all partners of a, so this adds the dipoles' share of the
                // gradient in one pass per atom instead of one per pair.
                const double ge = d.J[0][x] * d.P[0] + d.J[1][x] * d.P[1] + d.J[2][x] * d.P[2];
                g[x * N + k] += a2 * ge;
                g[x * N + a] -= a2 * ge;
            }
            if (wk == 0.0) continue;
            const double Ps = d.P[0] * d.s[0] + d.P[1] * d.s[1] + d.P[2] * d.s[2];
            // The second derivative of mu contracted with the pull, symmetric in x and y. Together
            // with the terms in X, Y and Z it completes the chain rule; without it the curvature
            // of c(R) s would be lost.
            Block K{};
            for (int x = 0; x < 3; ++x)
                for (int y = 0; y < 3; ++y)
                    K[x][y] = d.cSlope * (d.P[x] * d.s[y] + d.P[y] * d.s[x] + (x == y ? Ps : 0.0)) +
                              Ps * d.cCurvature * d.s[x] * d.s[y];
            const double f = a2 * wk;
            addBlock(hessian, N, k, k, f, K);
            addBlock(hessian, N, a, a, f, K);
            addBlockPair(hessian, N, k, a, -f, K);
        }
    }
}

// Differentiates a single term with dual numbers through the same template as idIdTerm. The result
// covers nine coordinates in the order k, i, j, with x, y, z inside each atom, and carries no
// weight.
TripleDerivatives idIdTermDerivatives(const ElementProfile& p, bool dampingSwitch, const ClusterState& c, int k,
                                      int i, int j) {
    // The term depends on the two differences a = r_k - r_i (variables 0..2) and
    // b = r_k - r_j (3..5) alone; six variables halve the work of nine.
    using D6 = Dual2<6>;
    const std::array<double, 3> rk = position(c, k), ri = position(c, i), rj = position(c, j);
    // Nothing is assigned to zero, so the position of r_i relies on a default D6 being the
    // constant 0 with vanishing derivatives.
    std::array<D6, 3> a, zero, aMinusB;
    for (int q = 0; q < 3; ++q) {
        a[std::size_t(q)] = dual2Variable<6>(rk[std::size_t(q)] - ri[std::size_t(q)], q);
        const D6 b = dual2Variable<6>(rk[std::size_t(q)] - rj[std::size_t(q)], 3 + q);
        aMinusB[std::size_t(q)] = a[std::size_t(q)] - b;
    }
    // With r_k at a and r_i at 0, r_j sits at a - b.
    const auto norm = [](const D6& x, const D6& y, const D6& z) { return sqrt(x * x + y * y + z * z); };
    // The distances are rebuilt from the variables instead of read from the table, because a
    // tabulated number would carry no derivatives.
    const D6 Rki = norm(a[0], a[1], a[2]);
    const D6 Rkj = norm(a[0] - aMinusB[0], a[1] - aMinusB[1], a[2] - aMinusB[2]);
    const D6 Rij = norm(aMinusB[0], aMinusB[1], aMinusB[2]);
    const D6 term = idIdOfGeometry(p, dampingSwitch, a, zero, aMinusB, Rij, Rkj, Rki);

    // d/dr_k = d/da + d/db, d/dr_i = -d/da, d/dr_j = -d/db: row 3 m + q of the map holds the
    // weights of variables q and 3 + q.
    TripleDerivatives out;
    // The weights of each variable add up to zero over the three atoms, so the gradient does not
    // change the term under a common translation.
    const double weightA[3] = {1.0, -1.0, 0.0}, weightB[3] = {1.0, 0.0, -1.0};
    for (int m = 0; m < 3; ++m)
        for (int q = 0; q < 3; ++q)
            out.gradient[std::size_t(3 * m + q)] =
                weightA[m] * term.d[std::size_t(q)] + weightB[m] * term.d[std::size_t(3 + q)];
    for (int m = 0; m < 3; ++m)
        for (int q = 0; q < 3; ++q)
            for (int mp = 0; mp < 3; ++mp)
                for (int qp = 0; qp < 3; ++qp) {
                    // Each atom block combines the four quarters of the 6 x 6 Hessian. The block
                    // of i with j has the weights (-1, 0) and (0, -1), which leaves just ab; the
                    // block of k with itself is aa + ab + ba + bb.
                    const double aa = hessianElement(term, q, qp), ab = hessianElement(term, q, 3 + qp);
                    const double ba = hessianElement(term, 3 + q, qp), bb = hessianElement(term, 3 + q, 3 + qp);
                    out.hessian[std::size_t(9 * (3 * m + q) + 3 * mp + qp)] =
                        weightA[m] * (weightA[mp] * aa + weightB[mp] * ab) +
                        weightB[m] * (weightA[mp] * ba + weightB[mp] * bb);
                }
    return out;
}

// Sums the pairs i < j in a fixed order for one 1-based k. A null damping pointer, or damping
// switched off, falls back to idIdTerm; otherwise the table must be current. Gives 0 with fewer
// than three atoms.
double idIdSum(const ElementProfile& p, bool dampingSwitch, const ClusterState& c, int k, const IdIdDamping* damping) {
    const int N = atomCount(c);
    const bool table = damping != nullptr && damped(p, dampingSwitch);
    const std::size_t row = std::size_t(k - 1) * std::size_t(N);
    double sum = 0.0;
    for (int i = 1; i <= N - 1; ++i) {
        if (i == k) continue;
        for (int j = i + 1; j <= N; ++j) {
            if (j == k) continue;
            if (!table) {
                sum = sum + idIdTerm(p, dampingSwitch, c, k, i, j);
                continue;
            }
            // The damping factors from the table are the ones idIdTerm forms: the same bits.
            const double d = p.alphaSquared / std::pow(damping->q[row + std::size_t(j - 1)] * damping->q[row + std::size_t(i - 1)],
                                                       dampingExponent);
            // Only the two damping powers are saved by the table; the geometry is still evaluated
            // by the same template as in idIdTerm.
            sum = sum + idIdOfDamped(d, position(c, k), position(c, i), position(c, j), c.distanceTable(i, j),
                                     c.distanceTable(k, j), c.distanceTable(k, i));
        }
    }
    return sum;
}

}  // namespace clusmin
