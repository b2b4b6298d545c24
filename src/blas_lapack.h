// Fortran BLAS and LAPACK routines that the solver calls, through their
// reference interface: every argument by address.  Libraries built with
// gfortran take one hidden length argument (size_t) per character argument,
// appended after the visible ones; we always pass 1.
#ifndef VANTOR_BLAS_LAPACK_H
#define VANTOR_BLAS_LAPACK_H

#include <cstddef>

extern "C" {

void dcopy_(const int* n, const double* x, const int* incx, double* y,
            const int* incy);
void daxpy_(const int* n, const double* alpha, const double* x,
            const int* incx, double* y, const int* incy);
double ddot_(const int* n, const double* x, const int* incx, const double* y,
             const int* incy);
void dscal_(const int* n, const double* alpha, double* x, const int* incx);
void dgemv_(const char* trans, const int* m, const int* n, const double* alpha,
            const double* a, const int* lda, const double* x, const int* incx,
            const double* beta, double* y, const int* incy,
            std::size_t trans_len);
void dsyr_(const char* uplo, const int* n, const double* alpha,
           const double* x, const int* incx, double* a, const int* lda,
           std::size_t uplo_len);
void dsyrk_(const char* uplo, const char* trans, const int* n, const int* k,
            const double* alpha, const double* a, const int* lda,
            const double* beta, double* c, const int* ldc,
            std::size_t uplo_len, std::size_t trans_len);

void dposvx_(const char* fact, const char* uplo, const int* n,
             const int* nrhs, double* a, const int* lda, double* af,
             const int* ldaf, char* equed, double* s, double* b,
             const int* ldb, double* x, const int* ldx, double* rcond,
             double* ferr, double* berr, double* work, int* iwork, int* info,
             std::size_t fact_len, std::size_t uplo_len,
             std::size_t equed_len);
void dgelss_(const int* m, const int* n, const int* nrhs, double* a,
             const int* lda, double* b, const int* ldb, double* s,
             const double* rcond, int* rank, double* work, const int* lwork,
             int* info);

}  // extern "C"

#endif  // VANTOR_BLAS_LAPACK_H
