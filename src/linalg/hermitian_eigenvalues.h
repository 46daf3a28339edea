#pragma once

#include <span>
#include <vector>

#include "linalg/diagnostic_sink.h"
#include "linalg/matrix.h"

namespace clusmin {

// Working storage of the eigen solvers, sized once for the largest complex order n
// so that no call allocates.
struct EigenScratch {
    int capacity = 0;              // largest complex order n served
    RealMatrix embedding;          // order 2n: the real symmetric embedding
    RealMatrix work;               // order 2n: copy destroyed by the reduction
    std::vector<double> d, e, w2;  // 2n each
    ComplexMatrix jacobiU;         // order n: working copy of hermitianJacobi
    std::vector<double> rowMaximum;        // n
    std::vector<int> rowMaximumColumn;     // n
};

EigenScratch makeEigenScratch(int n);

// All eigenvalues of the Hermitian matrix A (order n, full storage), ascending, into w[0..n-1].
// This is the production path: bit-identical to hermitianEigenvaluesLiteral.
void hermitianEigenvalues(int n, const ComplexMatrix& A, std::span<double> w, EigenScratch& scratch,
                          const DiagnosticSink& sink);
// The straightforward transcription through the real embedding of order 2n; the reference.
void hermitianEigenvaluesLiteral(int n, const ComplexMatrix& A, std::span<double> w,
                                 EigenScratch& scratch, const DiagnosticSink& sink);

// Eigenvalues of a real symmetric matrix (lower triangle read) in the order QL leaves them.
// a is not changed; scratch.work and scratch.e are used.
void symmetricEigenvalues(int m, const RealMatrix& a, std::span<double> d, EigenScratch& scratch,
                          const DiagnosticSink& sink);

// Householder reduction to tridiagonal form, eigenvalue-only. d[0..m-1] diagonal,
// e[1..m-1] sub-diagonal, e[0] = 0. a is destroyed.
void householderTridiagonalize(RealMatrix& a, int m, std::span<double> d, std::span<double> e);

// QL with implicit shifts; d becomes the eigenvalues, e is destroyed. Writes
// "too many iterations in TQLI" to the sink when an eigenvalue needs more than 30 iterations.
void TQLI(std::span<double> d, std::span<double> e, int m, const DiagnosticSink& sink);

double safeHypot(double a, double b);

// Shell sort with increments 1, 4, 13, ... of v[0..m-1].
void shellSortAscending(int m, std::span<double> v);

}  // namespace clusmin
