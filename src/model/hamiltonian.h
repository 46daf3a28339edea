#pragma once

#include <cassert>
#include <span>

#include "config/model_settings.h"
#include "model/workspace.h"

namespace clusmin {

// Position (1-based) of the hole state |atom k, orbital q (1 x, 2 y, 3 z), spin s (1, 2)>:
// spin blocks of 3N, atom-major inside a block, then x, y, z.
// Inline: the gradient's inner loops call it for every coefficient.
inline int basisIndex(int k, int q, int s, int atomCount) {
    assert(s == 1 || s == 2);
    const int first = 3 * (k - 1) + q;
    return s == 1 ? first : first + 3 * atomCount;
}

// The curves of a pair at distance R with their slopes, as the build keeps them.
PairCurves pairCurvesAt(const ElementTables& t, double R);

// The hole population of each atom in the state psi (6N coefficients in basisIndex order):
// |psi|^2 over the atom's orbitals, spin 1 then spin 2, x, y, z within a spin.
void holePopulations(const Complex* psi, int atomCount, std::span<double> charges);

// Rebuilds ws.hamiltonian (6N x 6N, full Hermitian) for ws.cluster: refreshes the distance
// table, adds the pair blocks, the optional on-site terms, duplicates the spin block, adds
// spin-orbit coupling and completes the upper triangle. Nothing of an earlier build survives.
// The ID-ID term's sums come term by term (idIdSum), or, for the fast engine, from the induced
// dipoles (idIdSums): the same to rounding, many times faster.
enum class IdIdForm { termByTerm, dipoles };
void buildHamiltonian(const ModelSettings& model, ModelWorkspace& ws, IdIdForm idIdForm = IdIdForm::termByTerm);

// The same build in two steps, for a solve that reads only the lower triangle of the first
// spin block (every term but spin-orbit coupling): buildSpinFreeLower leaves the rest of the
// matrix stale, completeHamiltonian (nothing when the matrix is whole) makes it what
// buildHamiltonian makes, bit for bit.
void buildSpinFreeLower(const ModelSettings& model, ModelWorkspace& ws, IdIdForm idIdForm = IdIdForm::termByTerm);
void completeHamiltonian(const ModelSettings& model, ModelWorkspace& ws);

}  // namespace clusmin
