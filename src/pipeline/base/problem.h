// The reduced problem the phases solve, the solve's controls and its state.
//
// The phases work on  minimise f'v  subject to  A v + b in K, where A (m x n)
// has full column rank and unit columns (the reduction's output); the
// objective differs from the user's by the constant c0.
#ifndef VANTOR_PIPELINE_PROBLEM_H
#define VANTOR_PIPELINE_PROBLEM_H

#include <memory>
#include <vector>

#include "pipeline/base/arena.h"
#include "pipeline/base/cones.h"
#include "pipeline/base/numeric.h"

namespace vantor {
namespace pipeline {

class GramFactor;

// A copy of n values as owned storage.
inline std::vector<double> copy_of(const double* v, std::size_t n) {
    return n > 0 ? std::vector<double>(v, v + n) : std::vector<double>();
}

// A problem as the user states it, or as presolve leaves it:
// minimise f'x subject to A x + b in K and E x = g (E has k = E.rows rows,
// none when E.rows == 0).  row_max and col_max hold the largest |A_ij| of
// each row and each column (presolve, scaling and the result's checks
// measure sizes by them).  The views point into storage owned elsewhere (R's
// vectors for the user's problem, a transform's for a presolved one).
struct Problem {
    int n = 0;
    int m = 0;
    Mat A;
    Vec b;
    Vec f;
    Layout lay;
    Mat E;
    Vec g;
    Vec row_max;
    Vec col_max;
    // Rows of a lifted quadratic term's cone, the last block over one more
    // variable t, the last (R/quadratic.R); 0 for a linear objective.  The
    // user's constraints are the rest: their proofs are judged on them.
    int lift_rows = 0;
};

// Storage for a Problem that a stage builds (std::vector, so that it
// outlives the arena frames of the stage that made it).
struct ProblemStorage {
    std::vector<double> A, b, f, E, g, row_max, col_max;
    std::vector<int> sizes, tails, starts, group;
    Problem view;
    // Points `view` at the vectors (after they are filled and sized).
    void bind(int n, int m, int k);
};

// The QR factorisation of a Reduced's A, formed on first use (qr_of()) and
// kept in owned storage, since it outlives the arena frame that first needs
// it.  A copy of the Reduced copies the factors with it.
struct QrCache {
    bool formed = false;
    int rows = 0, cols = 0;
    std::vector<double> factors, tau;
};

struct Reduced {
    Mat A;
    Vec b;
    Vec f;
    Layout lay;
    int n = 0;
    int m = 0;
    double c0 = 0;
    // The upper Cholesky factor of A'A when A is well conditioned (the least
    // squares of the cheap start); empty otherwise.
    Mat gram_chol;
    // Or, for a large mostly zero A, A'A factored sparsely (sparse_rows.h).
    std::shared_ptr<const GramFactor> gram_factor;
    // A memo of A alone: forming it changes nothing a reader of the Reduced
    // sees, so a const Reduced may fill it.  Not synchronised: a Reduced
    // belongs to one solve, which runs on one thread.
    mutable QrCache qr;
};
// The QR factors of Q.A (a view into Q's cache, formed on the first call).
QR qr_of(const Reduced& Q, Arena& arena);
// A reduced problem on A, b, f and lay (views of storage held elsewhere),
// m and n those of A, without the factorisations.
Reduced reduced_view(const Mat& A, const Vec& b, const Vec& f, const Layout& lay);
// r = f - A'z_K: what z_K leaves of the dual constraint A'z = f (the
// bounding cone's dual head when z_K is completed by it).
void dual_residual(const Reduced& Q, const double* zK, double* r);
// out = y - P y, P the projection onto the range of Q.A (out may be y).
void off_range(const Reduced& Q, const double* y, double* out, Arena& arena);

}  // namespace pipeline
}  // namespace vantor

#endif
