#pragma once

namespace clusmin {

enum class EngineKind { exact = 0, fast = 1 };

// engine.ini; without it every value stays as here and the run is the exact engine's.
struct EngineSettings {
    EngineKind engine = EngineKind::exact;   // 1: analytic forces, LAPACK, L-BFGS
    double forceTolerance = 1.0e-6;          // hartree/bohr: converged below this max |g_i|
    int maxIterations = 2000;                // L-BFGS steps of one minimization
    double hessianStep = 1.0e-4;             // bohr: central differences of the gradient
    bool spectraSwitch = false;              // line 5: photoabsorption spectra of the minima
};

inline bool fastEngine(const EngineSettings& e) { return e.engine == EngineKind::fast; }

}  // namespace clusmin
