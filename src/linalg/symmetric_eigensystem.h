#pragma once

#include <span>

#include "linalg/diagnostic_sink.h"
#include "linalg/matrix.h"

namespace clusmin {

inline constexpr int jacobiCapacity = 600;
inline constexpr const char* jacobiDimensionMessage = "DJACOBI ERROR: matrix dimension too high!";

// Cyclic Jacobi with threshold strategy. a (order n, a.ld = np) loses its strict upper
// triangle; d[0..n-1] eigenvalues in sweep order; columns of v are the eigenvectors.
// An order above 600 reports the dimension message, pauses for the operator and returns
// false without touching d or v; the caller then stops the run.
bool DJACOBI(RealMatrix& a, int n, std::span<double> d, RealMatrix& v, int& nrot, const DiagnosticSink& sink);

// Copies a into a work matrix first, so a is unchanged. v must have ld >= n.
bool symmetricEigensystem(int n, const RealMatrix& a, std::span<double> d, RealMatrix& v,
                          const DiagnosticSink& sink);

}  // namespace clusmin
