#pragma once

#include <complex>
#include <memory>
#include <vector>

#include "config/model_settings.h"
#include "linalg/lapack_eigen.h"
#include "linalg/lobpcg.h"
#include "linalg/matrix.h"
#include "model/hamiltonian_gradient.h"
#include "model/workspace.h"

namespace clusmin {

// What the fast engine writes: a partial LAPACK solve around the selected level and the
// analytic gradient. Without spin-orbit coupling the solve runs on the real 3N spin block.
struct FastStorage {
    LapackScratch lapack;
    RealMatrix block;                   // 3N x 3N, the real spin block (no spin-orbit coupling)
    RealMatrix blockVectors;            // 3N x b
    ComplexMatrix vectors;              // 6N x b (spin-orbit coupling)
    std::vector<double> levels;         // b: the solved eigenvalues, ascending from the lowest
    std::vector<Complex> psi;           // 6N: the selected state
    GradientScratch gradient;
    std::vector<double> displaced;      // 3N, a geometry of a difference gradient

    // The warm-started solve: the lowest b levels of the matrix the solve runs on (6N with
    // spin-orbit coupling, the 3N block without), b reaching two levels past the selected pair.
    int warmBlock = 0;                  // b; 0 when the selected level is too high for it
    std::vector<std::complex<double>> kept;      // n x b: the vectors of the last solve (spin-orbit)
    std::vector<double> keptReal;                // n x b: the same in the real 3N block
    bool keptValid = false;
    LobpcgScratch lobpcg;
    RealLobpcgScratch realLobpcg;
    RealMatrix spatial;                 // 3N x 3N, both triangles: the spin-free part of H
    std::vector<std::complex<double>> onSite;    // N blocks of 6 x 6: the rest of H, per atom
    std::vector<double> gathered, product;       // 3N x 4b real columns of a block product (spin-orbit)

    // The last dense solve, while nothing has been built since (denseBuild == builds): a
    // dense solve asked for again at the same coordinates is this one, bit for bit. An end
    // point is solved densely by the quench's check, its description, the first gradient of
    // its polish and its stationary test, all at the same point.
    std::uint64_t denseBuild = 0;       // 0: none kept
    std::vector<double> denseAt;        // 3N, packed
    double denseEnergy = 0.0, denseGap = 0.0;
    bool denseOk = false;
};

// The sum-over-states Hessian (surface/analytic_hessian): every eigenpair of the matrix the
// fast solve runs on (order 6N with spin-orbit coupling, 3N without). Sized on first use, so
// a run that does not ask for it holds none of it.
struct AnalyticHessianStorage {
    int order = 0;                               // 0 until sized
    std::vector<double> levels;                  // order, ascending
    ComplexMatrix vectors;                       // order x order (spin-orbit coupling)
    RealMatrix blockVectors;                     // 3N x 3N (no spin-orbit coupling)
    std::vector<Complex> psi;                    // 6N: the selected state
    std::vector<std::complex<double>> states;    // order x order, the eigenvectors
    std::vector<std::complex<double>> perturbed; // order x 3N: (dH/dx_a) psi
    std::vector<std::complex<double>> coupling;  // order x 3N: states^H perturbed
    std::vector<std::complex<double>> scaled;    // order x 3N: coupling over the level differences
    std::vector<std::complex<double>> sum;       // 3N x 3N
    RealMatrix direct;                           // 3N x 3N
};

struct SpinFreeSurface;

// Everything one energy evaluation of either engine writes: the model's storage and the fast
// engine's.
struct Workspace : ModelWorkspace {
    FastStorage fast;
    AnalyticHessianStorage analyticHessian;
    // The surface far starts are first relaxed on (hopping.ini preRelax spinFree), made on a
    // worker's first use of it.
    std::unique_ptr<SpinFreeSurface> spinFree;
};

// The run's model without spin-orbit coupling, and a workspace for it.
struct SpinFreeSurface {
    ModelSettings model;
    Workspace ws;
};

// The levels a fast solve takes, from the lowest: up to two past the selected Kramers pair
// (spin-orbit coupling, 6N matrix) or spin level (3N block), fewer if the matrix is smaller.
int fastSolveLevels(const ModelSettings& model);

// Whether the warm-started iterative solve pays against LAPACK: from 14 atoms with spin-orbit
// coupling (an 84 x 84 complex matrix), from 16 without (a 48 x 48 real block), and for few
// levels.
bool warmSolvable(const ModelSettings& model);


Workspace makeWorkspace(const ModelSettings& model);

}  // namespace clusmin
