#include "search/hopping_moves.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <tuple>

#include "model/cluster_state.h"
#include "search/basin_hopping.h"

namespace clusmin {
namespace {

// A random point of [-1, 1).
double symmetricUniform(RandomGenerator& rng) { return 2.0 * nextUniform(rng) - 1.0; }

using Point = std::array<double, 3>;

Point atom(const std::vector<double>& v, int n, int i) {
    return {v[std::size_t(i)], v[std::size_t(n + i)], v[std::size_t(2 * n + i)]};
}

void place(std::vector<double>& v, int n, int i, const Point& p) {
    for (int a = 0; a < 3; ++a) v[std::size_t(a * n + i)] = p[std::size_t(a)];
}

double distance(const Point& a, const Point& b) {
    return std::sqrt(std::pow(a[0] - b[0], 2) + std::pow(a[1] - b[1], 2) + std::pow(a[2] - b[2], 2));
}

// A direction drawn uniformly on the sphere, two draws.
Point randomDirection(RandomGenerator& rng) {
    const double z = symmetricUniform(rng);
    const double phi = 2.0 * std::numbers::pi * nextUniform(rng);
    const double s = std::sqrt(std::max(0.0, 1.0 - z * z));
    return {s * std::cos(phi), s * std::sin(phi), z};
}

// Atoms holding less than this share of the hole count as neutral.
constexpr double neutralCharge = 0.1;

double nearestDistance(const std::vector<double>& v, int n, int i) {
    double nearest = INFINITY;
    for (int j = 0; j < n; ++j)
        if (j != i) nearest = std::min(nearest, distance(atom(v, n, i), atom(v, n, j)));
    return nearest;
}

// Which atoms count as neutral by the walker's charges.
std::vector<char> neutralAtoms(const Walker& w, int n) {
    std::vector<char> neutral(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) neutral[std::size_t(i)] = w.charges[std::size_t(i)] < neutralCharge;
    return neutral;
}

// The median nearest-neighbour distance of the neutral atoms: the bond of the solvent shell.
double neutralBond(const std::vector<char>& neutral, const std::vector<double>& v, int n) {
    std::vector<double> d;
    for (int i = 0; i < n; ++i)
        if (neutral[std::size_t(i)]) d.push_back(nearestDistance(v, n, i));
    if (d.empty()) return 0.0;
    std::sort(d.begin(), d.end());
    return d[d.size() / 2];
}

double neutralBond(const Walker& w, const std::vector<double>& v, int n) { return neutralBond(neutralAtoms(w, n), v, n); }

void displaceEveryCoordinate(Walker& w, std::vector<double>& v, const MoveInput&) {
    for (double& x : v) x += w.stepSize * symmetricUniform(w.random);
}

// The neutral atom farthest from the centroid moves to the same distance in a random
// direction: a surface atom finds another site over the charged core.
void reseatOutermostAtom(Walker& w, std::vector<double>& v, const MoveInput& input) {
    const int n = input.atomCount;
    const Point centre = packedCentroid(v, n);
    int chosen = -1;
    double farthest = -1.0;
    for (int i = 0; i < n; ++i) {
        if (w.charges[std::size_t(i)] > 0.1) continue;
        double r2 = 0.0;
        for (int a = 0; a < 3; ++a) r2 += std::pow(v[std::size_t(a * n + i)] - centre[a], 2);
        if (r2 > farthest) {
            farthest = r2;
            chosen = i;
        }
    }
    const double z = symmetricUniform(w.random);
    const double phi = 2.0 * std::numbers::pi * nextUniform(w.random);
    if (chosen < 0) return;   // every atom charged: nothing to re-seat
    const double r = std::sqrt(farthest), s = std::sqrt(std::max(0.0, 1.0 - z * z));
    v[std::size_t(chosen)] = centre[0] + r * s * std::cos(phi);
    v[std::size_t(n + chosen)] = centre[1] + r * s * std::sin(phi);
    v[std::size_t(2 * n + chosen)] = centre[2] + r * z;
}

// The hole hops: the charged core is opened to the neutral bond length and a neutral atom,
// drawn at random, is pulled toward its nearest neutral neighbour to the core's bond, so
// the next quench may seat the charge there. The core's shape decides the structure of a
// cluster ion, and a walk rarely moves it across the cluster by displacements.
void hopTheHole(Walker& w, std::vector<double>& v, const MoveInput& input) {
    const int n = input.atomCount;
    std::vector<int> core, neutral;
    for (int i = 0; i < n; ++i) (w.charges[std::size_t(i)] >= neutralCharge ? core : neutral).push_back(i);
    const double pick = nextUniform(w.random);
    if (core.empty() || neutral.size() < 2) return;
    const int j = neutral[std::min(neutral.size() - 1, std::size_t(pick * double(neutral.size())))];
    int k = -1;
    for (int i : neutral)
        if (i != j && (k < 0 || distance(atom(v, n, i), atom(v, n, j)) < distance(atom(v, n, k), atom(v, n, j)))) k = i;
    double coreBond = 0.0;
    for (int i : core) {
        double nearest = INFINITY;
        for (int m : core)
            if (m != i) nearest = std::min(nearest, distance(atom(v, n, i), atom(v, n, m)));
        coreBond += core.size() > 1 ? nearest : 0.0;
    }
    const double bond = neutralBond(w, v, n);
    coreBond = core.size() > 1 ? coreBond / double(core.size()) : 0.8 * bond;
    if (core.size() > 1 && coreBond > 0.0) {
        Point c{0.0, 0.0, 0.0};
        for (int i : core)
            for (int a = 0; a < 3; ++a) c[std::size_t(a)] += atom(v, n, i)[std::size_t(a)] / double(core.size());
        const double scale = std::max(1.0, bond / coreBond);
        for (int i : core) {
            Point p = atom(v, n, i);
            for (int a = 0; a < 3; ++a) p[std::size_t(a)] = c[std::size_t(a)] + scale * (p[std::size_t(a)] - c[std::size_t(a)]);
            place(v, n, i, p);
        }
    }
    const Point pj = atom(v, n, j), pk = atom(v, n, k);
    const double d = distance(pj, pk);
    if (!(d > 0.0)) return;
    for (const auto& [i, p, q] : {std::tuple{j, pj, pk}, std::tuple{k, pk, pj}}) {
        Point moved;
        for (int a = 0; a < 3; ++a) {
            const double mid = 0.5 * (p[std::size_t(a)] + q[std::size_t(a)]);
            moved[std::size_t(a)] = mid + 0.5 * coreBond * (p[std::size_t(a)] - q[std::size_t(a)]) / d;
        }
        place(v, n, i, moved);
    }
}

// The least-bound neutral atom: the fewest neighbours within 1.2 bonds, of those the farthest
// from c (-1 when no atom is neutral).
int leastBoundAtom(const std::vector<double>& v, int n, const std::vector<char>& neutral, const Point& c, double bond) {
    int chosen = -1, fewest = n + 1;
    double farthest = -1.0;
    for (int i = 0; i < n; ++i) {
        if (!neutral[std::size_t(i)]) continue;
        const double r = distance(atom(v, n, i), c);
        int neighbours = 0;
        for (int j = 0; j < n; ++j)
            if (j != i && distance(atom(v, n, i), atom(v, n, j)) < 1.2 * bond) ++neighbours;
        if (neighbours < fewest || (neighbours == fewest && r > farthest)) {
            chosen = i;
            fewest = neighbours;
            farthest = r;
        }
    }
    return chosen;
}

double clusterRadius(const std::vector<double>& v, int n, const Point& c) {
    double radius = 0.0;
    for (int i = 0; i < n; ++i) radius = std::max(radius, distance(atom(v, n, i), c));
    return radius;
}

// Atom `chosen` dropped from outside the cluster toward c along dir, in steps of 0.05 bonds,
// until it touches another atom at one bond: where it lands and how far from c, or nothing
// when it passes c untouched.
struct Landing {
    Point at{};
    double r = 0.0;
};
std::optional<Landing> dropOnto(const std::vector<double>& v, int n, int chosen, const Point& c, double radius,
                                const Point& dir, double bond) {
    for (double r = radius + 2.0 * bond; r > 0.0; r -= 0.05 * bond) {
        const Point p{c[0] + r * dir[0], c[1] + r * dir[1], c[2] + r * dir[2]};
        double nearest = INFINITY;
        for (int j = 0; j < n; ++j)
            if (j != chosen) nearest = std::min(nearest, distance(p, atom(v, n, j)));
        if (nearest <= bond) return Landing{p, r};
    }
    return std::nullopt;
}

// The least-bound atom is put on the surface in a random direction: dropped from outside the
// cluster toward its centroid until it touches an atom at one neutral bond.
void moveToTheSurface(Walker& w, std::vector<double>& v, const MoveInput& input) {
    const int n = input.atomCount;
    const Point dir = randomDirection(w.random);
    const std::vector<char> neutral = neutralAtoms(w, n);
    const double bond = neutralBond(neutral, v, n);
    if (!(bond > 0.0)) return;
    const Point c = packedCentroid(v, n);
    const int chosen = leastBoundAtom(v, n, neutral, c, bond);
    if (chosen < 0) return;
    if (const auto landing = dropOnto(v, n, chosen, c, clusterRadius(v, n, c), dir, bond)) place(v, n, chosen, landing->at);
}

// Directions the core turn tries for its atom's new site.
constexpr int turnSiteTrials = 32;

// The core's central atom (the nearest to the other charged atoms) stays; the other charged
// atoms move out to the distance of its neutral neighbours, and a collinear pair of those
// neighbours (the pair `pick` falls on among those at 150 degrees or more about it) moves in
// to the core's bond. `neutral` then marks the new core. False, and nothing moved, when there
// is no core of two or more atoms or no such pair.
bool turnCoreOntoCollinearPair(std::vector<double>& v, int n, std::vector<char>& neutral, double pick) {
    std::vector<int> core;
    for (int i = 0; i < n; ++i)
        if (!neutral[std::size_t(i)]) core.push_back(i);
    const double bond = neutralBond(neutral, v, n);
    if (core.size() < 2 || !(bond > 0.0)) return false;
    int centre = -1;
    double closest = INFINITY;
    for (int i : core) {
        double sum = 0.0;
        for (int j : core) sum += distance(atom(v, n, i), atom(v, n, j));
        if (sum < closest) {
            closest = sum;
            centre = i;
        }
    }
    const Point pc = atom(v, n, centre);
    double coreBond = 0.0, neighbourDistance = 0.0;
    for (int i : core)
        if (i != centre) coreBond += distance(pc, atom(v, n, i)) / double(core.size() - 1);
    const auto offset = [&](int i) {
        const Point p = atom(v, n, i);
        return Point{p[0] - pc[0], p[1] - pc[1], p[2] - pc[2]};
    };
    std::vector<int> neighbours;
    std::vector<Point> offsets;
    std::vector<double> lengths;
    for (int i = 0; i < n; ++i) {
        if (!neutral[std::size_t(i)]) continue;
        const double length = distance(pc, atom(v, n, i));
        if (!(length < 1.2 * bond)) continue;
        neighbours.push_back(i);
        offsets.push_back(offset(i));
        lengths.push_back(length);
    }
    for (double length : lengths) neighbourDistance += length / double(neighbours.size());
    const double widest = std::cos(150.0 * std::numbers::pi / 180.0);
    std::vector<std::pair<int, int>> pairs;
    for (std::size_t a = 0; a < neighbours.size(); ++a) {
        const Point& u = offsets[a];
        for (std::size_t b = a + 1; b < neighbours.size(); ++b) {
            const Point& t = offsets[b];
            const double cosine = (u[0] * t[0] + u[1] * t[1] + u[2] * t[2]) / (lengths[a] * lengths[b]);
            if (cosine <= widest) pairs.emplace_back(neighbours[a], neighbours[b]);
        }
    }
    if (pairs.empty()) return false;
    const auto [a, b] = pairs[std::min(pairs.size() - 1, std::size_t(pick * double(pairs.size())))];
    const auto moveTo = [&](int i, double length) {
        const Point d = offset(i);
        const double scale = length / distance(pc, atom(v, n, i));
        place(v, n, i, Point{pc[0] + scale * d[0], pc[1] + scale * d[1], pc[2] + scale * d[2]});
    };
    for (int i : core) {
        if (i == centre) continue;
        moveTo(i, neighbourDistance);
        neutral[std::size_t(i)] = 1;
    }
    for (int i : {a, b}) {
        moveTo(i, coreBond);
        neutral[std::size_t(i)] = 0;
    }
    return true;
}

// The least-bound neutral atom dropped onto the surface along each direction and put where it
// lands among the most neighbours within 1.2 neutral bonds (the deepest of those): a hollow.
void seatInTheFullestHollow(std::vector<double>& v, int n, const std::vector<char>& neutral,
                            std::span<const Point> directions) {
    const double shell = neutralBond(neutral, v, n);
    const Point c = packedCentroid(v, n);
    const int chosen = leastBoundAtom(v, n, neutral, c, shell);
    if (chosen < 0 || !(shell > 0.0)) return;
    const double radius = clusterRadius(v, n, c);
    std::optional<Landing> best;
    int most = -1;
    for (const Point& dir : directions) {
        const std::optional<Landing> landing = dropOnto(v, n, chosen, c, radius, dir, shell);
        if (!landing) continue;
        int count = 0;
        for (int j = 0; j < n; ++j)
            if (j != chosen && distance(landing->at, atom(v, n, j)) < 1.2 * shell) ++count;
        if (count > most || (count == most && landing->r < best->r)) {
            most = count;
            best = landing;
        }
    }
    if (best) place(v, n, chosen, best->at);
}

// The hole's core turned and an atom seated, in one step. At Xe50+ SO the funnel 2.7 meV above
// the lowest differs from it by both at once: from that minimum no single core turn or surface
// hop quenched to the lowest, and 8 of 100 such compound moves did.
void turnTheCore(Walker& w, std::vector<double>& v, const MoveInput& input) {
    const int n = input.atomCount;
    const double pick = nextUniform(w.random);
    std::array<Point, turnSiteTrials> directions;
    for (Point& d : directions) d = randomDirection(w.random);
    std::vector<char> neutral = neutralAtoms(w, n);
    if (turnCoreOntoCollinearPair(v, n, neutral, pick)) seatInTheFullestHollow(v, n, neutral, directions);
}

// A fresh start near the lowest minimum the run has found: every coordinate of it displaced
// by up to half the step size. Walkers that lost their way come back to the best funnel.
void restartNearTheLowest(Walker& w, std::vector<double>& v, const MoveInput& input) {
    if (input.lowestGeometry.size() != v.size()) {
        displaceEveryCoordinate(w, v, input);
        return;
    }
    for (std::size_t k = 0; k < v.size(); ++k) v[k] = input.lowestGeometry[k] + 0.5 * w.stepSize * symmetricUniform(w.random);
}

// A cap turned: the atoms beyond a random plane within half the cluster's radius of its
// centroid are rotated about the plane's normal by a random angle. Core and surface atoms on
// one side move together; at Xe50+ the low funnels next to the lowest differ by the core's
// direction and two or three surface sites, which single-atom moves cross only one at a time.
void twistACap(Walker& w, std::vector<double>& v, const MoveInput& input) {
    const int n = input.atomCount;
    const Point u = randomDirection(w.random);
    const double offset = 0.5 * symmetricUniform(w.random);
    const double angle = 2.0 * std::numbers::pi * nextUniform(w.random);
    const Point c = packedCentroid(v, n);
    double radius = 0.0;
    for (int i = 0; i < n; ++i) radius = std::max(radius, distance(atom(v, n, i), c));
    const double cut = offset * radius, cosine = std::cos(angle), sine = std::sin(angle);
    for (int i = 0; i < n; ++i) {
        const Point p = atom(v, n, i);
        const Point d{p[0] - c[0], p[1] - c[1], p[2] - c[2]};
        const double height = u[0] * d[0] + u[1] * d[1] + u[2] * d[2];
        if (!(height > cut)) continue;
        // Rodrigues: d cos + (u x d) sin + u (u . d)(1 - cos).
        const Point cross{u[1] * d[2] - u[2] * d[1], u[2] * d[0] - u[0] * d[2], u[0] * d[1] - u[1] * d[0]};
        Point turned;
        for (int a = 0; a < 3; ++a)
            turned[std::size_t(a)] = c[std::size_t(a)] + cosine * d[std::size_t(a)] + sine * cross[std::size_t(a)] +
                                     (1.0 - cosine) * height * u[std::size_t(a)];
        place(v, n, i, turned);
    }
}

constexpr std::array<MoveEntry, hoppingMoveCount> moves{{
    {HoppingMove::reseat, reseatOutermostAtom},
    {HoppingMove::displace, displaceEveryCoordinate},
    {HoppingMove::core, hopTheHole},
    {HoppingMove::surface, moveToTheSurface},
    {HoppingMove::lowest, restartNearTheLowest},
    {HoppingMove::twist, twistACap},
    {HoppingMove::coreTurn, turnTheCore},
}};

}  // namespace

std::span<const MoveEntry> moveTable() { return moves; }

HoppingMove chooseMove(const HoppingSettings& h, RandomGenerator& rng, int atomCount) {
    if (atomCount < 2) return HoppingMove::displace;
    double total = 0.0;
    for (double share : h.moveShares) total += share;
    const double u = nextUniform(rng) * total;
    double below = 0.0;
    for (const MoveEntry& m : moves) {
        below += moveShare(h, m.kind);
        if (u < below) return m.kind;
    }
    // Rounding can leave u at the very top: the last move with a share takes it.
    for (int k = hoppingMoveCount - 1; k >= 0; --k)
        if (h.moveShares[std::size_t(k)] > 0.0) return HoppingMove(k);
    return HoppingMove::displace;
}

}  // namespace clusmin
