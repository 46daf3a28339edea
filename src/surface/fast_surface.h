#pragma once

#include <span>

#include "config/model_settings.h"
#include "model/workspace.h"

namespace clusmin {

// Below this gap (hartree) to the nearest level outside its Kramers or spin pair, the
// selected level is taken as crossing another one: its eigenvector, and with it the
// analytic gradient, is then not defined, and the gradient is taken by central differences.
inline constexpr double crossingGap = 1.0e-8;
// Central-difference step (bohr) of the gradient at a crossing.
inline constexpr double crossingStep = 1.0e-5;

struct FastLevel {
    double energy = 0.0;      // hartree; NaN when ok is false
    double gap = 0.0;         // hartree, to the nearest level outside the pair; infinite if none
    bool ok = false;          // false on a non-finite matrix or a LAPACK failure
    bool crossing = false;    // the gradient came from central differences
};

// The selected level (stateIndex) at v from a partial LAPACK solve around it, and its
// eigenvector into ws.fast.psi. Leaves the workspace coordinates at v.
FastLevel fastEnergy(const ModelSettings& model, Workspace& ws, std::span<const double> v);

// The same with the gradient (hartree/bohr, packed like v): Hellmann-Feynman from the
// eigenvector, or central differences of fastEnergy when the level crosses another one.
// The workspace coordinates and ws.fast.psi are those of v afterwards.
FastLevel fastEnergyGradient(const ModelSettings& model, Workspace& ws, std::span<const double> v,
                             std::span<double> gradient);

// The Hamiltonian is built at the workspace coordinates; solves it as fastEnergy does.
FastLevel solveSelectedLevel(const ModelSettings& model, Workspace& ws);

// The hole population of every atom in the selected state of the last solve.
void fastAtomCharges(const ModelSettings& model, const Workspace& ws, std::span<double> charges);

}  // namespace clusmin
