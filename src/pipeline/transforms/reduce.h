// Reduction: the presolved problem in the coordinates the phases work in.
//
// Equalities E x = g are eliminated (x = x_p + N w), directions with
// A N d = 0 are split off (a certificate of unboundedness when f has a
// component along them, dropped otherwise), the columns are scaled to unit
// norm (and made orthonormal when they are nearly dependent), and pairs of
// dense half-spaces become size-2 cones.  reduce() returns the reduced
// problem Q and the maps of x, d and z between the two coordinate systems.
#ifndef VANTOR_PIPELINE_REDUCE_H
#define VANTOR_PIPELINE_REDUCE_H

#include <functional>
#include <memory>
#include <vector>

#include "pipeline/base/problem.h"

namespace vantor {
namespace pipeline {

// Equalities E x = g eliminated: x = x_p + N w with x_p the minimum-norm
// solution and N from null_basis() (none for the identity when E has no
// rows); or a certificate y (E'y = 0, g'y = 1) that they have no solution.
struct Elimination {
    std::vector<double> xp;
    bool has_basis = false;
    std::vector<double> N;  // n x free.size()
    std::vector<int> free;  // the free variables, 0-based and increasing
    bool consistent = true;
    std::vector<double> eq_cert;
};

// Pairs of dense size-1 cones as size-2 cones.  For rows a1, a2 of A (after
// the reduction) the block ((a1 - a2)/sqrt 2, (a1 + a2)/sqrt 2) lies in the
// size-2 cone exactly when a1 x + b1 >= 0 and a2 x + b2 >= 0, and its
// barrier -ln(2 u1 u2) is that of the pair up to a constant, but the pair
// then counts as one cone where it counted as two: the potential's weight
// on these constraints halves, and the method needs fewer iterations.  The
// map is a rotation of rows, so A'A, the column norms, the primal variables
// and the gap are unchanged, and a dual z of the paired problem is one of
// the original after the inverse rotation.  Only dense rows are paired: the
// core's dsyr skips the zero entries of a sparse row, but the pair's head
// goes through dsyrk, which sweeps the whole triangle.
//
// New row k is row i1[k], or on a pair's rows w * row i1[k] + w2[k] * row
// i2[k] with w = 1/sqrt 2, w2 = -w (head), w (tail); w2 is 0 on rows that
// are copied.
struct Pairing {
    bool active = false;
    std::vector<int> sizes;
    std::vector<int> i1, i2;
    std::vector<double> w2;
};

// Called with the shape of the SVD of an ill-conditioned A N before it is
// made; it may throw to stop the reduction (the time limit does).
using SvdGate = std::function<void(int rows, int cols)>;

// The reduction of one presolved problem: the reduced problem the phases
// solve and the maps of x, d and z between the two coordinate systems.
class Reduction {
  public:
    Reduction(const Problem& P, Arena& arena, const SvdGate& before_svd = SvdGate());
    // The reduced problem (A with unit, linearly independent columns; the
    // Cholesky factor of A'A when A is well conditioned; c0 = f'x_p).
    const Reduced& reduced() const { return Q_; }
    bool consistent = true;       // E x = g has a solution
    std::vector<double> eq_cert;  // else y with E'y = 0, g'y = 1
    bool has_d_null = false;      // f along a null direction of A N:
    std::vector<double> d_null;   // that direction (presolved x coordinates, unit norm)
    int rank = 0;
    double smin = 1, smax = 1;      // extreme singular values of A N (unit columns)
    std::vector<double> xp;         // the minimum-norm solution of E x = g (0 without E)
    std::vector<double> col_scale;  // D: the column norms of A N (1 for a zero column)

    // x = x_p + N D^-1 T v, and its direction part (no x_p).
    void to_x(const double* v, std::vector<double>& x) const;
    void to_dx(const double* d, std::vector<double>& dx) const;
    // v from a presolved x (a warm start).
    void to_v(const double* x, std::vector<double>& v) const;
    // Dual vectors between the presolved rows and the phases' rows (the
    // pairing of half-spaces is a rotation of rows).
    void to_z(std::vector<double>& z) const;
    void from_z(std::vector<double>& z) const;

  private:
    void scale_columns(Mat AE, Vec fE, Arena& arena);
    Mat column_basis(Mat& AE, Vec& fE, std::vector<double>& dw, const SvdGate& before_svd,
                     Arena& arena);
    void orthonormal_columns(Mat& AE, Vec& fE, std::vector<double>& dw, Arena& arena);
    void null_direction(const std::vector<double>& dw);
    void store(const Mat& AE, const Vec& bE, const Vec& fE, const Mat& gram);

    Reduced Q_;
    int n_ = 0;                 // presolved variables
    int n1_ = 0;                // columns of A N
    Elimination eq_;            // x_p, N and the free variables
    bool has_t_ = false;        // the change of variables v = Tinv w of an ill-conditioned A N
    std::vector<double> tv_;    // Tv, n1 x rank
    std::vector<double> tinv_;  // Tinv, rank x n1
    Pairing pairing_;
    ProblemStorage store_;  // Q's A, b, f and layout
    std::vector<double> gram_chol_;
    std::shared_ptr<const GramFactor> gram_factor_;  // the sparse route's factor of A'A
};

// Throws std::runtime_error on a LAPACK failure in an SVD or eigenvalue
// computation, or a singular system in the null basis, and whatever
// before_svd throws.
std::unique_ptr<Reduction> reduce(const Problem& P, Arena& arena,
                                  const SvdGate& before_svd = SvdGate());

}  // namespace pipeline
}  // namespace vantor

#endif
