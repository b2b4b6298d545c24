// Small vector kernels: clearing a vector, a sum of quotients, and the
// mirror of an upper triangle.
#include "vantor.h"
#include "../blas_lapack.h"

extern "C" {

// Clears x by scaling it with 0.0: what becomes of a NaN or an infinity is
// the BLAS's choice (the reference dscal keeps them).
void dzero(int n, double* x) {
    const double zero = 0.0;
    const int one = 1;
    dscal_(&n, &zero, x, &one);
}

// Each quotient is formed first and then added, in index order.
double dsumdiv(int n, const double* a, const double* b) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum = sum + a[i] / b[i];
    return sum;
}

// Row i to the right of the diagonal (stride n) is copied down column i
// below the diagonal (stride 1); n - 1 strided copies in all.
void dupge(int n, double* a) {
    const int one = 1;
    const std::ptrdiff_t ld = n;
    for (int i = 0; i + 1 < n; ++i) {
        const int count = n - 1 - i;
        dcopy_(&count, a + (i + (i + 1) * ld), &n, a + ((i + 1) + i * ld), &one);
    }
}

}  // extern "C"
