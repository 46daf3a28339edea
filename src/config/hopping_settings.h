#pragma once

#include <array>
#include <string>
#include <string_view>

namespace clusmin {

// The moves of a walker, in the order of the move table (search/hopping_moves).
enum class HoppingMove { reseat, displace, core, surface, lowest, twist, coreTurn };
inline constexpr int hoppingMoveCount = 7;
// Their hopping.ini keyword lines, in the same order.
inline constexpr std::array<std::string_view, hoppingMoveCount> hoppingMoveKeys{
    "reseatMove", "displaceMove", "coreMove", "surfaceMove", "lowestMove", "twistMove", "coreTurnMove"};

// The surface a far start is first relaxed on (preRelax): none, the neutral pair energy, or
// the model without spin-orbit coupling.
// automatic: spinFree on a model with spin-orbit coupling, neutral on one without.
enum class PreRelax { none, neutral, spinFree, automatic };

// Where random starts are drawn (startLattice): in the box, or on the sites of a Mackay
// icosahedron (search/start_geometry).
enum class StartLattice { none, icosahedral };

// The global search of hopping.ini's walkers: basin hopping, or a genetic search of a
// population (search/population).
enum class SearchMethod { hopping, population };

// How the stationary test of a new entry gets its Hessian: central or forward differences of
// analytic gradients (3N + 1 gradients forward, 6N + 1 central), or analytically from the
// sum over the Hamiltonian's states (surface/analytic_hessian).
enum class StationaryHessian { central, forward, analytic };

// hopping.ini; without it, or with the switch off, every probe is a single minimization.
struct HoppingSettings {
    bool hoppingSwitch = false;     // every probe is a basin-hopping walker
    int stepsPerWalker = 0;         // Monte Carlo steps after the walker's first quench
    double temperature = 0.0;       // K, Metropolis on quenched energies
    double stepSize = 0.0;          // bohr, starting maximum displacement of a coordinate
    double acceptanceTarget = 0.0;  // the step size adapts toward it; 0 keeps it fixed

    // Optional keyword lines after those five ("key value", the rest of the line a comment);
    // without them a walk is what it always was.
    // Relative shares of the moves; a move line sets its own share and leaves the others.
    std::array<double, hoppingMoveCount> moveShares{0.25, 0.75, 0.0, 0.0, 0.0, 0.0, 0.0};
    int quenchMemory = 8;           // lbfgsMemory: correction pairs of a quench's L-BFGS
    // quenchTolerance (hartree/bohr): a quench stops at this force and is then polished to
    // engine.ini's forceTolerance; 0 minimizes to forceTolerance at once.
    double quenchTolerance = 0.0;
    // quenchResidual (hartree, with quenchTolerance): the residual to which a loose quench's
    // warm-started solves converge; the gradient is good to about that much. 0: the residual of
    // every other minimization (minimizerSolve), ample for any force tolerance. The polish of a
    // filed minimum always takes that one.
    double quenchResidual = 0.0;
    // quenchGuards 1|2 (with quenchTolerance): vectors a loose quench's warm solves carry above
    // the selected pair to bound its gap; 1 makes a block product cheaper. The polish keeps 2.
    int quenchGuards = 2;
    // kramersPairs T (with quenchTolerance, and two guards): with spin-orbit coupling a loose
    // quench's warm solves keep one vector of each Kramers pair and get its partner by time
    // reversal, half the block products for the same levels (other bits). The polish keeps the
    // whole block; without spin-orbit coupling nothing changes.
    bool kramersPairs = false;
    // fileWindow (eV, with quenchTolerance): a loose quench ending more than this above the
    // lowest minimum filed when its job was made is neither polished, tested nor filed: a
    // population offspring or a walker's state that is not filed. 0: every quench is filed.
    double fileWindow = 0.0;
    // hessian central|forward|analytic, or the older spelling hessianDifferences
    // central|forward (one of the two lines at most).
    StationaryHessian hessian = StationaryHessian::central;
    // seedCatalog: a MINIMA.TXT of this gas with N - 1, N or N + 1 atoms (path from the run
    // folder) that gives the walkers' first geometries (search/neighbour_starts); empty:
    // they start as probes do.
    std::string seedCatalog{};
    // preRelax: random starts and crossover offspring are first relaxed on a cheaper surface
    // (search/start_relax), so that their quench starts near a minimum: the neutral pair
    // energy, or the model without spin-orbit coupling (a real 3N eigenproblem).
    PreRelax preRelax = PreRelax::none;
    // startLattice: random starts on the sites of a Mackay icosahedron (the complete inner
    // shells, the outer shell's sites drawn) instead of in the box.
    StartLattice startLattice = StartLattice::none;
    // method: the walkers hop (hopping), or each walker is an offspring slot of a genetic
    // search (population) over populationSize members, an offspring being a mutation by the
    // move table with probability mutationShare and otherwise a cut-and-splice crossover.
    SearchMethod method = SearchMethod::hopping;
    int populationSize = 10;
    double mutationShare = 0.1;
    // epochGenerations: when the population's lowest member has not been beaten for this many
    // generations, the population starts afresh from random starts (a new epoch); the catalog
    // keeps everything. 0: one epoch.
    int epochGenerations = 0;
};

inline double moveShare(const HoppingSettings& h, HoppingMove m) { return h.moveShares[std::size_t(m)]; }

}  // namespace clusmin
