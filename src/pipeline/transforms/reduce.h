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

#include <memory>
#include <vector>

#include "pipeline/base/problem.h"

namespace vantor {
namespace pipeline {

class Reduction {
  public:
    virtual ~Reduction() = default;
    // The reduced problem (A with unit, linearly independent columns; the
    // Cholesky factor of A'A when A is well conditioned; c0 = f'x_p).
    Reduced& reduced() { return Q_; }
    bool consistent = true;       // E x = g has a solution
    std::vector<double> eq_cert;  // else y with E'y = 0, g'y = 1
    bool has_d_null = false;      // f along a null direction of A N:
    std::vector<double> d_null;   // that direction (presolved x coordinates, unit norm)
    int rank = 0;
    double smin = 1, smax = 1;      // extreme singular values of A N (unit columns)
    std::vector<double> xp;         // the minimum-norm solution of E x = g (0 without E)
    std::vector<double> col_scale;  // D: the column norms of A N (1 for a zero column)

    // x = x_p + N D^-1 T v, and its direction part (no x_p).
    virtual void to_x(const double* v, std::vector<double>& x) const = 0;
    virtual void to_dx(const double* d, std::vector<double>& dx) const = 0;
    // v from a presolved x (a warm start).
    virtual void to_v(const double* x, std::vector<double>& v) const = 0;
    // Dual vectors between the presolved rows and the phases' rows (the
    // pairing of half-spaces is a rotation of rows).
    virtual void to_z(std::vector<double>& z) const = 0;
    virtual void from_z(std::vector<double>& z) const = 0;

  protected:
    Reduced Q_;
};

// Throws std::runtime_error on a LAPACK failure in an SVD or eigenvalue
// computation, or a singular system in the null basis.
std::unique_ptr<Reduction> reduce(const Problem& P, Arena& arena);

}  // namespace pipeline
}  // namespace vantor

#endif
