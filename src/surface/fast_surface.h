#pragma once

#include <span>

#include "config/model_settings.h"
#include "surface/workspace.h"

namespace clusmin {

// Below this gap (hartree) to the nearest level outside its Kramers or spin pair, the
// selected level is taken as crossing another one: its eigenvector, and with it the
// analytic gradient, is then not defined, and the gradient is taken by central differences.
inline constexpr double crossingGap = 1.0e-8;
// Central-difference step (bohr) of the gradient at a crossing.
inline constexpr double crossingStep = 1.0e-5;

// Block products a warm-started solve may take before the dense solve takes over.
inline constexpr int warmProducts = 40;
// A warm solve that finds the selected pair closer than this (hartree) to another level
// hands over to the dense solve, which cannot miss a level that enters from above.
inline constexpr double warmGapFloor = 1.0e-4;
// The levels above the selected pair need only bound its gap: a residual r moves their
// values by about r^2 / gap.
inline constexpr double warmGuardResidual = 1.0e-4;

struct FastLevel {
    double energy = 0.0;      // hartree; NaN when ok is false
    double gap = 0.0;         // hartree, to the nearest level outside the pair; infinite if none
    bool ok = false;          // false on a non-finite matrix or a LAPACK failure
    bool crossing = false;    // the gradient came from central differences
    int products = 0;         // block products of a warm solve; 0 when LAPACK solved it
};

// How a level is solved. Dense: a partial LAPACK solve, the same whatever the workspace did
// before (asked for again at the same point before anything is built, it is the solve
// already made: FastStorage::denseBuild). Warm: block LOBPCG started from the vectors the workspace kept from its last solve
// (FastStorage::kept), converged when the residual |H x - e x| of the selected pair and the
// levels below it is at or below `residual` (hartree); the gradient is then good to about
// that much in hartree/bohr. Its bits depend on that history, so callers keep it
// deterministic by choosing the start: forgetKeptVectors, or a reference's kept vectors
// copied in. A warm solve falls back to the dense one when nothing is kept, when the matrix
// is one the warm solve does not pay on (warmSolvable: a small cluster), when it does not converge within
// warmProducts, or when the selected pair comes within warmGapFloor of another level.
// A warm solve carries `guards` vectors above the selected pair to bound its gap: 2 (a
// Kramers pair, or two spin-free levels), or 1, which is cheaper and bounds the gap as well
// but makes other bits. With spin-orbit coupling, `kramers` keeps one vector of each Kramers
// pair (lobpcgKramersLowest), half the products for the same levels (other bits); it needs two
// guards, a whole pair.
struct Solve {
    bool warm = false;
    double residual = 0.0;
    int guards = 2;
    bool kramers = false;
};
inline constexpr Solve denseSolve{};
// How far a converged warm level may lie from LAPACK's: about residual^2 / gap, the gap at
// least warmGapFloor.
inline double warmLevelError(const Solve& solve) { return solve.residual * solve.residual / warmGapFloor; }
// Along a minimization: ample for force tolerances down to 1e-8 hartree/bohr.
inline constexpr Solve minimizerSolve{true, 1.0e-9};
// For Hessians by differences of gradients over 1e-4 bohr: noise near 1e-8 hartree/bohr^2.
inline constexpr Solve hessianSolve{true, 1.0e-12};

// The selected level (stateIndex) at v, and its eigenvector into ws.fast.psi. Leaves the
// workspace coordinates at v and keeps the solved block for a later warm solve.
FastLevel fastEnergy(const ModelSettings& model, Workspace& ws, std::span<const double> v,
                     Solve solve = denseSolve);

// The same with the gradient (hartree/bohr, packed like v): Hellmann-Feynman from the
// eigenvector, or central differences of dense fastEnergy when the level crosses another one.
// The workspace coordinates and ws.fast.psi are those of v afterwards.
FastLevel fastEnergyGradient(const ModelSettings& model, Workspace& ws, std::span<const double> v,
                             std::span<double> gradient, Solve solve = denseSolve);

// The Hamiltonian is built at the workspace coordinates; solves it as fastEnergy does.
FastLevel solveSelectedLevel(const ModelSettings& model, Workspace& ws, Solve solve = denseSolve);

// The next warm solve of this workspace starts dense.
inline void forgetKeptVectors(Workspace& ws) { ws.fast.keptValid = false; }

// The next dense solve is made anew, not taken from the one kept at the same point: for code
// that writes the kept vectors itself, and for timing the solve.
inline void forgetDenseSolve(Workspace& ws) { ws.fast.denseBuild = 0; }

// The hole population of every atom in the selected state of the last solve.
void fastAtomCharges(const ModelSettings& model, const Workspace& ws, std::span<double> charges);

}  // namespace clusmin
