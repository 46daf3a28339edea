/*
 * Computes eigenvalues, and on request eigenvectors, of real symmetric and complex Hermitian
 * matrices through LAPACK's dsyevr and zheevr. makeLapackScratch comes first: it asks LAPACK for
 * workspace sizes and allocates the buffers for one kind of matrix. The public functions then turn
 * their arguments into a Request and pass it to symmetricCall or hermitianCall, which copy the
 * lower triangle into the scratch, run the driver there and hand back results only after checking
 * its outcome. Each solve overwrites the scratch, so two solves must not use the same one at the
 * same time.
 */
#include "linalg/lapack_eigen.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>

// Reference LAPACK as gfortran builds it: every argument by address, one hidden length per
// character argument at the end.
extern "C" {
double dlamch_(const char* cmach, std::size_t cmachLength);
void dsyevr_(const char* jobz, const char* range, const char* uplo, const int* n, double* a, const int* lda,
             const double* vl, const double* vu, const int* il, const int* iu, const double* abstol, int* m,
             double* w, double* z, const int* ldz, int* isuppz, double* work, const int* lwork, int* iwork,
             const int* liwork, int* info, std::size_t jobzLength, std::size_t rangeLength,
             std::size_t uploLength);
void zheevr_(const char* jobz, const char* range, const char* uplo, const int* n, std::complex<double>* a,
             const int* lda, const double* vl, const double* vu, const int* il, const int* iu,
             const double* abstol, int* m, double* w, std::complex<double>* z, const int* ldz, int* isuppz,
             std::complex<double>* work, const int* lwork, double* rwork, const int* lrwork, int* iwork,
             const int* liwork, int* info, std::size_t jobzLength, std::size_t rangeLength,
             std::size_t uploLength);
}

namespace clusmin {

namespace {

struct Request {
    char jobz;   // 'N' values only, 'V' with vectors
    // With 'A' LAPACK does not reference il and iu; callers here still fill them with 1 and n.
    char range;  // 'A' all, 'I' il..iu
    int il, iu;
};

// Both ends are included: il = 3 and iu = 5 select 5 - 3 + 1 = 3 eigenvalues.
int selectedCount(const Request& r, int n) { return r.range == 'A' ? n : r.iu - r.il + 1; }

// LAPACK returns sizes as doubles in work(1); round up so a value just below an integer
// never shortens the buffer.
int querySize(double reported) { return std::max(1, int(std::ceil(reported))); }

// z and ldz go straight to LAPACK, so z must have room for the selected columns when vectors are
// wanted. On false w is untouched, but z may already have been written if the driver ran.
bool symmetricCall(const Request& r, int n, const RealMatrix& A, std::span<double> w, double* z, int ldz,
                   LapackScratch& s) {
    // n may be smaller than the order the scratch was sized for; the copy below is then packed
    // with leading dimension n, not s.order.
    assert(!s.complexMatrix && n >= 1 && n <= s.order && A.ld >= n);
    assert(int(w.size()) >= selectedCount(r, n));
    // Copy the lower triangle and check it in the same pass; LAPACK on a NaN may loop or fail late.
    for (int c = 1; c <= n; ++c)
        for (int row = c; row <= n; ++row) {
            const double v = A(row, c);
            if (!std::isfinite(v)) return false;
            // For n = 3, row 3 and column 2 land at index 2 + 1 * 3 = 5. Entries above the
            // diagonal keep leftovers of earlier calls, which is harmless because "L" makes LAPACK
            // read the lower triangle only.
            s.a[std::size_t(row - 1) + std::size_t(c - 1) * std::size_t(n)] = v;
        }
    // Bounds for selecting by value, which neither 'A' nor 'I' uses; they exist because every
    // argument needs an address.
    const double vl = 0.0, vu = 0.0;
    const int lwork = int(s.work.size()), liwork = int(s.iwork.size());
    int m = 0, info = 0;
    // Eigenvalues go to s.w rather than w: LAPACK may use all n entries, while w need only hold
    // the selected ones.
    dsyevr_(&r.jobz, &r.range, "L", &n, s.a.data(), &n, &vl, &vu, &r.il, &r.iu, &s.abstol, &m, s.w.data(), z,
            &ldz, s.isuppz.data(), s.work.data(), &lwork, s.iwork.data(), &liwork, &info, 1, 1, 1);
    // The count is compared too, so that w never ends up partly filled while the call reports
    // success.
    if (info != 0 || m != selectedCount(r, n)) return false;
    std::copy_n(s.w.begin(), m, w.begin());
    return true;
}

// Unlike the real case, vectors land in s.cz first and are converted into Z afterwards. Z may be
// null only when jobz is 'N'.
bool hermitianCall(const Request& r, int n, const ComplexMatrix& A, std::span<double> w, ComplexMatrix* Z,
                   LapackScratch& s) {
    assert(s.complexMatrix && n >= 1 && n <= s.order && A.ld >= n);
    assert(int(w.size()) >= selectedCount(r, n));
    for (int c = 1; c <= n; ++c)
        for (int row = c; row <= n; ++row) {
            const Complex v = A(row, c);
            if (!std::isfinite(v.re) || !std::isfinite(v.im)) return false;
            s.ca[std::size_t(row - 1) + std::size_t(c - 1) * std::size_t(n)] = std::complex<double>(v.re, v.im);
        }
    const double vl = 0.0, vu = 0.0;
    const int lwork = int(s.cwork.size()), lrwork = int(s.rwork.size()), liwork = int(s.iwork.size());
    int m = 0, info = 0;
    zheevr_(&r.jobz, &r.range, "L", &n, s.ca.data(), &n, &vl, &vu, &r.il, &r.iu, &s.abstol, &m, s.w.data(),
            s.cz.data(), &n, s.isuppz.data(), s.cwork.data(), &lwork, s.rwork.data(), &lrwork, s.iwork.data(),
            &liwork, &info, 1, 1, 1);
    if (info != 0 || m != selectedCount(r, n)) return false;
    std::copy_n(s.w.begin(), m, w.begin());
    if (r.jobz == 'V') {
        // Z needs room for only the m columns found, not for n.
        assert(Z && Z->ld >= n && Z->a.size() >= std::size_t(Z->ld) * std::size_t(m));
        for (int k = 1; k <= m; ++k)
            for (int j = 1; j <= n; ++j) {
                // s.cz is packed with leading dimension n, whatever Z.ld is: for n = 4, j = 2 and
                // k = 3 the index is 1 + 2 * 4 = 9.
                const std::complex<double> v = s.cz[std::size_t(j - 1) + std::size_t(k - 1) * std::size_t(n)];
                (*Z)(j, k) = Complex{v.real(), v.imag()};
            }
    }
    return true;
}

}  // namespace

LapackScratch makeLapackScratch(int n, bool complexMatrix) {
    assert(n >= 1);
    LapackScratch s;
    s.order = n;
    s.complexMatrix = complexMatrix;
    // Safe minimum, the smallest normal double; LAPACK's own value keeps us in step with the library.
    s.abstol = dlamch_("S", 1);
    const std::size_t nn = std::size_t(n) * std::size_t(n);
    s.w.assign(std::size_t(n), 0.0);
    // Two entries per eigenvector: the first and last row of its nonzero part.
    s.isuppz.assign(2 * std::size_t(n), 0);
    // Query every job this scratch serves and keep the largest answer of each kind.
    const Request jobs[] = {{'V', 'A', 1, n}, {'V', 'I', 1, n}, {'N', 'A', 1, n}, {'N', 'I', 1, n}};
    const double vl = 0.0, vu = 0.0;
    // A length of -1 makes LAPACK report the workspace it wants and return without solving, so
    // single variables can stand in for the matrix and the vectors below.
    const int query = -1;
    int lwork = 1, lrwork = 1, liwork = 1;
    for (const Request& r : jobs) {
        int m = 0, info = 0, iworkSize = 0;
        if (complexMatrix) {
            std::complex<double> a(0.0, 0.0), z(0.0, 0.0), workSize(0.0, 0.0);
            double rworkSize = 0.0;
            zheevr_(&r.jobz, &r.range, "L", &n, &a, &n, &vl, &vu, &r.il, &r.iu, &s.abstol, &m, s.w.data(), &z, &n,
                    s.isuppz.data(), &workSize, &query, &rworkSize, &query, &iworkSize, &query, &info, 1, 1, 1);
            lwork = std::max(lwork, querySize(workSize.real()));
            lrwork = std::max(lrwork, querySize(rworkSize));
        } else {
            double a = 0.0, z = 0.0, workSize = 0.0;
            dsyevr_(&r.jobz, &r.range, "L", &n, &a, &n, &vl, &vu, &r.il, &r.iu, &s.abstol, &m, s.w.data(), &z, &n,
                    s.isuppz.data(), &workSize, &query, &iworkSize, &query, &info, 1, 1, 1);
            lwork = std::max(lwork, querySize(workSize));
        }
        assert(info == 0);
        // The integer workspace size comes back as an int, so it needs no rounding.
        liwork = std::max(liwork, iworkSize);
    }
    // Only the buffers of the chosen kind are allocated; the others stay empty, which is why both
    // solvers assert complexMatrix.
    if (complexMatrix) {
        s.ca.assign(nn, std::complex<double>(0.0, 0.0));
        s.cz.assign(nn, std::complex<double>(0.0, 0.0));
        s.cwork.assign(std::size_t(lwork), std::complex<double>(0.0, 0.0));
        s.rwork.assign(std::size_t(lrwork), 0.0);
    } else {
        // There is no real counterpart of cz, since dsyevr writes into the caller's storage.
        s.a.assign(nn, 0.0);
        s.work.assign(std::size_t(lwork), 0.0);
    }
    s.iwork.assign(std::size_t(liwork), 0);
    return s;
}

bool lapackSymmetricEigenpairs(int n, const RealMatrix& A, int il, int iu, std::span<double> w, RealMatrix& Z,
                               LapackScratch& scratch) {
    assert(1 <= il && il <= iu && iu <= n);
    assert(Z.ld >= n && Z.a.size() >= std::size_t(Z.ld) * std::size_t(iu - il + 1));
    // Real vectors need no conversion, so LAPACK writes them straight into Z.
    return symmetricCall({'V', 'I', il, iu}, n, A, w, Z.a.data(), Z.ld, scratch);
}

bool lapackHermitianEigenpairs(int n, const ComplexMatrix& A, int il, int iu, std::span<double> w,
                               ComplexMatrix& Z, LapackScratch& scratch) {
    assert(1 <= il && il <= iu && iu <= n);
    return hermitianCall({'V', 'I', il, iu}, n, A, w, &Z, scratch);
}

bool lapackSymmetricEigenvalues(int n, const RealMatrix& A, std::span<double> w, LapackScratch& scratch,
                                RealMatrix* Z) {
    // A null Z selects the values-only job.
    if (!Z) {
        double unused = 0.0;  // Z is not referenced for values only, but LDZ must still be >= 1
        return symmetricCall({'N', 'A', 1, n}, n, A, w, &unused, 1, scratch);
    }
    assert(Z->ld >= n && Z->a.size() >= std::size_t(Z->ld) * std::size_t(n));
    return symmetricCall({'V', 'A', 1, n}, n, A, w, Z->a.data(), Z->ld, scratch);
}

bool lapackHermitianEigenvalues(int n, const ComplexMatrix& A, std::span<double> w, LapackScratch& scratch,
                                ComplexMatrix* Z) {
    // The job letter follows Z, so hermitianCall never dereferences a null pointer.
    return hermitianCall({Z ? 'V' : 'N', 'A', 1, n}, n, A, w, Z, scratch);
}

}  // namespace clusmin
