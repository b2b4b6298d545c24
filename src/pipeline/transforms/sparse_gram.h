// The reduction's column test for a large, mostly zero A (mostly_zero(),
// sparse_rows.h; dense problems keep the dense route, bit for bit): A'A
// factored by CHOLMOD from A's rows and A's extreme singular values
// estimated from it, instead of the dense product, its eigenvalues (4/3 n^3
// flops, half at the speed of memory) and its dense Cholesky factor: most
// of the setup of a sparse problem with a few thousand columns.
//
// smax^2, the largest eigenvalue of A'A, by power iteration through A's
// rows; smin^2, the smallest, by inverse iteration with the factor.  Both
// are Rayleigh quotients: smax from below, smin from above, which the
// caller's test of the condition takes with a margin.
#ifndef VANTOR_PIPELINE_SPARSE_GRAM_H
#define VANTOR_PIPELINE_SPARSE_GRAM_H

#include <memory>

#include "pipeline/base/arena.h"
#include "pipeline/base/sparse_rows.h"

namespace vantor {
namespace pipeline {

struct GramEstimate {
    double lambda_min = 0;  // A'A's smallest eigenvalue (an estimate from above)
    double lambda_max = 0;  // its largest (from below)
};

// A'A's factor and the estimates; null when A'A is not numerically
// positive definite.
std::unique_ptr<GramFactor> sparse_gram(const Mat& A, GramEstimate& estimate);

}  // namespace pipeline
}  // namespace vantor

#endif
