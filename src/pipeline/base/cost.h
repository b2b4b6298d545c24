// What a solve will cost before it starts: its memory and the time of one
// iteration, from the problem's sizes and the BLAS's measured speed.
//
// The method is dense: every iteration forms the n x n Newton matrix
// H = sum_j A_j' (f_j J_j + g_j g_j') A_j and factors it, whatever the
// sparsity of A.  By cone j of N_j rows the core makes one dsyrk over its
// h_j = N_j - 1 head rows, h_j n(n + 1) flops, two rank-one dsyr updates
// (the tail row and the gradient term), 2 n(n + 1) flops, and a dgemv of
// 2 N_j n; then a Cholesky factorisation of n^3 / 3 flops with its
// condition estimate and refinement (about 16 n^2), and the products with A
// and A' of the directions, the slack and the plane search (about 8 m n).
// The dsyrk and the Cholesky run at the BLAS's level-3 speed; a dsyr, one
// pass over the triangle, at the speed of memory, and so does a dsyrk of
// few rows (it too passes over the whole triangle).  Per iteration, with
// T = n(n + 1), D the level-3 and R the rank-one rate:
//   sum_j max(h_j T / D, T / R) [h_j > 0] + 2 L T / R + n^3 / (3 D)
//     + (8 m n + 16 n^2) / R,
// both rates measured on this BLAS (measure_flop_rates()).  The sizes are
// the core's: the phases add the bounding cone ||v|| <= R (n + 1 rows)
// and, in the feasibility phase, one variable.
#ifndef VANTOR_PIPELINE_COST_H
#define VANTOR_PIPELINE_COST_H

namespace vantor {
namespace pipeline {

// Flops per second of the BLAS with the thread count of the solve: of a
// dsyrk (the head rows' updates and the Cholesky factorisation) and of a
// dsyr (the rank-one updates).  Zero: not measured.
struct FlopRates {
    double dense = 0;
    double rank_one = 0;
    bool known() const { return dense > 0 && rank_one > 0; }
};

// The shape of a problem: n variables, m cone rows in L cones, k equality
// rows.
struct CostShape {
    double n = 0;
    double m = 0;
    double L = 0;
    double k = 0;
    // A is mostly zero (sparse_rows.h): the reduction forms A'A from its
    // nonzeros and factors it instead of computing its eigenvalues.
    bool sparse = false;
};

struct CostEstimate {
    double core_bytes = 0;         // the core's real and integer workspace
    double pipeline_bytes = 0;     // the pipeline's copies of the data, factors and SVD work
    double bytes = 0;              // the peak of the two together
    double dense_flops = 0;        // one iteration's level-3 work
    double rank_one_flops = 0;     // one iteration's level-2 work
    double iteration_seconds = 0;  // NaN when the rates are unknown
    double setup_seconds = 0;      // the reduction's factorisations (NaN likewise)
    double svd_seconds = 0;        // and its SVD of an ill-conditioned A (NaN likewise)
};

// The core's real workspace in doubles, socp_getwork's 2n^2 + 12n + 7m + 11L,
// in double precision (no 32-bit wrap).
double core_work_doubles(double n, double m, double L);

// The cones of a problem as the core sees them: L sizes, and one more
// cone of size `extra` when it is positive (the bounding cone the phases
// add).  `share`, when given, is each cone's share of the columns in which
// its rows have a nonzero entry: the BLAS's dsyr skips the zero entries of
// its vector, so a rank-one update of a sparse row costs that share of a
// pass (the dsyrk of the head rows does not skip).  Without it every row
// counts as dense: an upper bound.
struct ConeSizes {
    const int* sizes = nullptr;
    int count = 0;
    double extra = 0;
    const double* share = nullptr;
};

// One iteration of the core on n variables and these cones: the level-3
// and level-2 flops, and the time at `rates` (NaN when unknown).
void iteration_flops(double n, const ConeSizes& cones, double& dense, double& rank_one);
double iteration_seconds(double n, const ConeSizes& cones, const FlopRates& rates);

// The reduction's factorisations as it always makes them: the SVD of E
// (k > 0) and the Gram matrix A'A with its eigenvalues (or, for a sparse
// A, its Cholesky factor alone).
double setup_seconds(const CostShape& shape, const FlopRates& rates);

// The SVD of an m x n matrix with its right singular vectors, which the
// reduction makes when A N is ill-conditioned.
double svd_seconds(double m, double n, const FlopRates& rates);

// A dual point of the optimisation phase from scratch: its start at the
// first round (the centred dual point, with the least-Dikin-norm
// correction) and the polish after each round.  Both form the Dikin Gram
// matrix A'W A (m n^2 flops, a dsyrk) and factor it (n^3 / 3); the start
// about twice over, the polish at worst followed by two QR factorisations
// of m x n matrices (the scaled A and A, 2 m n^2 - 2 n^3 / 3 each) when the
// Cholesky route fails.  Measured at n = 2500, m = 2700 on one thread: the
// start 1.23 s and the polish 2.87 s, against 1.48 s and 2.32 s here.
// For a mostly zero A (`sparse`, sparse_rows.h) the Gram matrix comes from
// the rows' nonzeros and is factored sparsely: a few passes over the dense
// n x n storage at the speed of memory (the factor's own flops, small for
// a sparse pattern, and the polish's QR fallback are left out).
double dual_start_seconds(double n, double m, const FlopRates& rates, bool sparse = false);
double polish_seconds(double n, double m, const FlopRates& rates, bool sparse = false);

// The whole solve of a user's problem of this shape and these cones (with
// their shares of the columns, or null for dense rows).
CostEstimate estimate_cost(const CostShape& shape, const int* cone_sizes, const double* shares,
                           const FlopRates& rates);

// The multipliers of k equality rows in n variables (the result's
// Gram-Schmidt, two passes of 2 k^2 n flops in scalar loops with long
// double sums, at half the speed of the rank-one updates, as measured on
// nql30).
double multiplier_seconds(double n, double k, const FlopRates& rates);

// The two rates, measured on a few small products (a few milliseconds).
FlopRates measure_flop_rates();

}  // namespace pipeline
}  // namespace vantor

#endif
