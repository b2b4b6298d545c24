// The reduction's column test for a large, mostly zero A (mostly_zero(),
// sparse_rows.h; dense problems keep the dense route, bit for bit): the Gram matrix
// A'A formed from A's nonzeros, its Cholesky factor, and A's extreme
// singular values estimated from them, instead of the dense product and
// the eigenvalues of A'A (4/3 n^3 flops, half at the speed of memory: most
// of the setup of a sparse problem with a few thousand columns).
//
// smax^2 is the largest eigenvalue of A'A by power iteration through A's
// nonzeros; smin^2 = 1 / ||(A'A)^-1||_2 is bounded below by
// 1 / ||(A'A)^-1||_1, which LAPACK's condition estimate (dpocon) gives
// from the factor in a few triangular solves.  The bound errs towards an
// ill-conditioned verdict, which sends A to the SVD as before.
#ifndef VANTOR_PIPELINE_SPARSE_GRAM_H
#define VANTOR_PIPELINE_SPARSE_GRAM_H

#include "pipeline/base/arena.h"

namespace vantor {
namespace pipeline {

struct GramEstimate {
    double lambda_min = 0;  // a lower estimate of A'A's smallest eigenvalue
    double lambda_max = 0;  // its largest
};

// M = A'A (both triangles, n x n) and R its upper Cholesky factor (n x n);
// false when A'A is not numerically positive definite.
bool sparse_gram(const Mat& A, Mat M, Mat R, GramEstimate& estimate, Arena& arena);

}  // namespace pipeline
}  // namespace vantor

#endif
