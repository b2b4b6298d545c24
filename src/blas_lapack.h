// Fortran BLAS and LAPACK routines that the solver calls, through their
// reference interface: every argument by address.  Libraries built with
// gfortran take one hidden length argument (size_t) per character argument,
// appended after the visible ones; we always pass 1.
#ifndef VANTOR_BLAS_LAPACK_H
#define VANTOR_BLAS_LAPACK_H

#include <cstddef>

extern "C" {

// Gives C++ code direct access to the Fortran routines, with C linkage and the trailing-underscore
// names that Fortran compilers commonly produce. Matrices are column-major, and each lda-style
// argument is the distance in elements between neighbouring columns, so a block of rows inside a
// larger matrix can be passed without copying. The linker matches these functions by name alone: a
// parameter list that disagrees with the library still links and only goes wrong at run time. The
// LAPACK routines with an info argument report failure through it, so callers must read it after
// the call.
void dcopy_(const int* n, const double* x, const int* incx, double* y, const int* incy);
void daxpy_(const int* n, const double* alpha, const double* x, const int* incx, double* y,
            const int* incy);
double ddot_(const int* n, const double* x, const int* incx, const double* y, const int* incy);
void dscal_(const int* n, const double* alpha, double* x, const int* incx);
// m and n describe a as stored, whatever trans is: with "T", x has m elements and y has n. With
// beta zero, y need not be set on entry.
void dgemv_(const char* trans, const int* m, const int* n, const double* alpha, const double* a,
            const int* lda, const double* x, const int* incx, const double* beta, double* y,
            const int* incy, std::size_t trans_len);
// Only the triangle named by uplo is updated; a caller that needs the full matrix has to mirror it
// afterwards.
void dsyr_(const char* uplo, const int* n, const double* alpha, const double* x, const int* incx,
           double* a, const int* lda, std::size_t uplo_len);
// With trans "T" this adds alpha a'a to beta c, so n is the order of c and k the number of rows of
// a. Like dsyr, it writes one triangle only.
void dsyrk_(const char* uplo, const char* trans, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* beta, double* c, const int* ldc,
            std::size_t uplo_len, std::size_t trans_len);

void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
            const double* alpha, const double* a, const int* lda, const double* b, const int* ldb,
            const double* beta, double* c, const int* ldc, std::size_t transa_len,
            std::size_t transb_len);
void dtrsm_(const char* side, const char* uplo, const char* transa, const char* diag, const int* m,
            const int* n, const double* alpha, const double* a, const int* lda, double* b,
            const int* ldb, std::size_t side_len, std::size_t uplo_len, std::size_t transa_len,
            std::size_t diag_len);

// With fact "N" the factor goes to af and a is kept. An info of 1..n means a leading minor is not
// positive definite and there is no solution; n + 1 means x was computed but the matrix is
// singular to working precision.
void dposvx_(const char* fact, const char* uplo, const int* n, const int* nrhs, double* a,
             const int* lda, double* af, const int* ldaf, char* equed, double* s, double* b,
             const int* ldb, double* x, const int* ldx, double* rcond, double* ferr, double* berr,
             double* work, int* iwork, int* info, std::size_t fact_len, std::size_t uplo_len,
             std::size_t equed_len);
// Overwrites a, and returns the solution in b, so ldb must be at least max(m, n) even when m < n.
void dgelss_(const int* m, const int* n, const int* nrhs, double* a, const int* lda, double* b,
             const int* ldb, double* s, const double* rcond, int* rank, double* work,
             const int* lwork, int* info);

void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b,
            const int* ldb, int* info);
double dlange_(const char* norm, const int* m, const int* n, const double* a, const int* lda,
               double* work, std::size_t norm_len);
// anorm is the norm of the matrix before factoring, so dlange has to run before the factors
// overwrite a, with the same norm letter.
void dgecon_(const char* norm, const int* n, const double* a, const int* lda, const double* anorm,
             double* rcond, double* work, int* iwork, int* info, std::size_t norm_len);
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info,
             std::size_t uplo_len);
void dgeqrf_(const int* m, const int* n, double* a, const int* lda, double* tau, double* work,
             const int* lwork, int* info);
// jpvt is also read: a nonzero entry moves that column to the front, so it must be zeroed for free
// pivoting.
void dgeqp3_(const int* m, const int* n, double* a, const int* lda, int* jpvt, double* tau,
             double* work, const int* lwork, int* info);
void dormqr_(const char* side, const char* trans, const int* m, const int* n, const int* k,
             const double* a, const int* lda, const double* tau, double* c, const int* ldc,
             double* work, const int* lwork, int* info, std::size_t side_len,
             std::size_t trans_len);
void dgesdd_(const char* jobz, const int* m, const int* n, double* a, const int* lda, double* s,
             double* u, const int* ldu, double* vt, const int* ldvt, double* work, const int* lwork,
             int* iwork, int* info, std::size_t jobz_len);
void dsyevr_(const char* jobz, const char* range, const char* uplo, const int* n, double* a,
             const int* lda, const double* vl, const double* vu, const int* il, const int* iu,
             const double* abstol, int* m, double* w, double* z, const int* ldz, int* isuppz,
             double* work, const int* lwork, int* iwork, const int* liwork, int* info,
             std::size_t jobz_len, std::size_t range_len, std::size_t uplo_len);

}  // extern "C"

#endif  // VANTOR_BLAS_LAPACK_H
