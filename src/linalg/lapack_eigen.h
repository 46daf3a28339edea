#pragma once

#include <complex>
#include <span>
#include <vector>

#include "linalg/matrix.h"

namespace clusmin {

// Working storage of the LAPACK drivers (dsyevr, zheevr) for one kind of matrix, sized once
// by a workspace query so that no call allocates. Serves every order up to `order`.
struct LapackScratch {
    int order = 0;
    bool complexMatrix = false;
    double abstol = 0.0;                     // DLAMCH('S'), see makeLapackScratch
    std::vector<double> a;                   // n*n copy of the real input; LAPACK destroys it
    std::vector<std::complex<double>> ca;    // n*n copy of the complex input
    std::vector<std::complex<double>> cz;    // n*n complex eigenvectors before conversion
    std::vector<double> w;                   // n: LAPACK fills up to n values even for a range
    std::vector<double> work, rwork;
    std::vector<std::complex<double>> cwork;
    std::vector<int> iwork, isuppz;          // isuppz: 2n
};

// Scratch for real symmetric (complexMatrix false) or complex Hermitian matrices of order
// 1..n. ABSTOL is the safe minimum, as LAPACK recommends for the highest accuracy, rather
// than 0, which lets the bisection stop at eps times the matrix norm.
LapackScratch makeLapackScratch(int n, bool complexMatrix);

// The eigenpairs il..iu (1-based, ascending) of the real symmetric A of order n, lower
// triangle read, A unchanged: eigenvalues into w[0..iu-il], eigenvectors into columns
// 1..iu-il+1 of Z (Z.ld >= n). False, without calling LAPACK, when the lower triangle holds
// a NaN or an infinity; false as well when LAPACK reports a failure.
bool lapackSymmetricEigenpairs(int n, const RealMatrix& A, int il, int iu, std::span<double> w,
                               RealMatrix& Z, LapackScratch& scratch);

// The same for the complex Hermitian A of order n (lower triangle read, the imaginary parts
// of the diagonal ignored by LAPACK but still checked for being finite).
bool lapackHermitianEigenpairs(int n, const ComplexMatrix& A, int il, int iu, std::span<double> w,
                               ComplexMatrix& Z, LapackScratch& scratch);

// All n eigenvalues, ascending, into w[0..n-1]; with Z given, all eigenvectors as its columns.
bool lapackSymmetricEigenvalues(int n, const RealMatrix& A, std::span<double> w, LapackScratch& scratch,
                                RealMatrix* Z = nullptr);
bool lapackHermitianEigenvalues(int n, const ComplexMatrix& A, std::span<double> w, LapackScratch& scratch,
                                ComplexMatrix* Z = nullptr);

}  // namespace clusmin
