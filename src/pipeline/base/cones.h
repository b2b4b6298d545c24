// Cone arithmetic on the pipeline's vectors.
//
// A length-m vector is a concatenation of blocks, one per cone; in each block
// the LAST entry is the tail t and the others form the head h.  A block lies
// in its cone when ||h|| <= t; its determinant is det = t^2 - ||h||^2, and it
// is strictly inside when det > 0 and t > 0.
#ifndef VANTOR_PIPELINE_CONES_H
#define VANTOR_PIPELINE_CONES_H

#include "pipeline/base/arena.h"

namespace vantor {
namespace pipeline {

struct Layout {
    IVec sizes;   // block sizes
    IVec tails;   // row of each block's tail (0-based)
    IVec starts;  // first row of each block (0-based)
    IVec group;   // block of each row
    int count = 0;
    int rows = 0;
};
Layout make_layout(const int* sizes, int count, Arena& arena);
// A layout's rows in storage the caller holds: starts, tails (count each)
// and group (one per row) from the block sizes; returns the row count.
int fill_layout(const int* sizes, int count, int* starts, int* tails, int* group);

// Per block: tail t, squared head norm hs (summed in long double, which
// keeps det accurate near the boundary, where t^2 and hs nearly cancel),
// det = t^2 - hs.
struct ConeParts {
    Vec t;
    Vec hs;
    Vec det;
};
ConeParts cone_parts(const double* v, const Layout& lay, Arena& arena);

// Strictly inside every cone with the relative margin det > margin t^2 (a
// point called interior is then interior for the core as well).
constexpr double kInsideMargin = 256 * 2.220446049250313080847e-16;
bool strictly_inside(const double* v, const Layout& lay, Arena& arena,
                     double margin = kInsideMargin);
// max over blocks of ||h|| - t (<= 0 inside the closed cones).
double cone_violation(const double* v, const Layout& lay, Arena& arena);
// v <- its nearest point in the closed cones, block by block: a head beyond
// its tail meets the cone halfway, ((1 + t/||h||)/2) (h, ||h||), and a block
// in the polar cone (||h|| <= -t) becomes 0.
void project_onto_cones(double* v, const Layout& lay);
// The largest alpha (infinity when none) with u + alpha du in the closed
// cones, u strictly inside: per block the first root of the tail's line and
// of det(u + alpha du), a quadratic in alpha.
double max_step(const double* u, const double* du, const Layout& lay);
// sum over blocks of log(det).
double sum_log_det(const double* v, const Layout& lay, Arena& arena);

// -grad B(u): in block j, (-c_j h_j, c_j t_j) with c_j = 2 / det_j; it lies
// strictly inside the cone and u_j'(-g_j) = 2.
void neg_barrier_grad(const double* u, const Layout& lay, double* w, Arena& arena);

// rho = 2L + nu sqrt(2L).
double potential_rho(int cones, double nu);

// The bounding cone's dual tail tau minimising rho ln(G + R tau) -
// ln(tau^2 - hn^2): the root of (rho - 2) R tau^2 - 2 G tau - rho R hn^2,
// kept above hn (1 + 1e-8) and DBL_MIN.
double best_tail(double G, double R, double hn, double rho);

// The inverse barrier Hessian W = H(z)^-1, in block j
// z_j z_j' - (det_j / 2) J_j (J_j = -1 on the head, +1 on the tail):
// dikin_gram forms A'W A (n x n) as S'S - A' diag(det/2 J) A with S the
// L x n block sums of z * A (in double, in row order), and
// dikin_apply forms W v.
void dikin_gram(const double* z, const Mat& A, const Layout& lay, Mat gram, Arena& arena);
void dikin_apply(const double* z, const double* v, const Layout& lay, double* out, Arena& arena);

// The corrections of least Dikin norm at z: for each column r of rhs
// (A.cols x k), Delta = W A (A'W A)^-1 r, the Delta with A'Delta = r of
// least norm ||Delta||_z = (Delta' W^-1 Delta)^(1/2), into the columns of
// D (A.rows x k); rhs is left holding (A'W A)^-1 rhs.  False (D untouched)
// when solve() refuses A'W A or its solution is not finite.
bool dikin_correction(const double* z, const Mat& A, const Layout& lay, Mat rhs, Mat D,
                      Arena& arena);

}  // namespace pipeline
}  // namespace vantor

#endif
