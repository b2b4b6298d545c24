// The core's potential
//   rho ln(u'z) - sum ln det u - sum ln det z,
// which every start minimises over a family of points: a potential-reduction
// method's iteration count is bounded by how far the potential has to fall.
#ifndef VANTOR_PIPELINE_POTENTIAL_H
#define VANTOR_PIPELINE_POTENTIAL_H

#include <initializer_list>

#include "pipeline/phases/core_run.h"

namespace vantor {
namespace pipeline {

// A value the searches treat as worse than any start.
constexpr double kBig = 1e300;

// rho ln(gap) less the log-determinant terms, subtracted in the order given:
// each family of starts groups the terms its own way (a scale's logarithm
// apart, the primal terms summed once ahead of a search), and that grouping
// is part of its result to the bit.
double potential(double rho, double gap, std::initializer_list<double> terms);

// The bounding cone's dual (h, tau), ||h|| = hn, at its best tail (see
// best_tail()): the whole gap G + R tau, G the rest's, and ln det = ln(tau^2
// - hn^2).
struct BoundedGap {
    double gap;
    double log_det;
};
BoundedGap bounded_gap(double G, double R, double hn, double rho);

// The bounded problem's primal terms at v, u = A v + b:
// sum ln det u + ln(R^2 - ||v||^2).
double bounded_primal_terms(const Reduced& Q, const double* u, const double* v, double R,
                            Arena& arena);

// The bounded problem's potential at (v, z_K) with the bounding head h
// (||h|| = hn) and its best tail, u = A v + b and the primal terms lu =
// sum ln det u + ln(R^2 - ||v||^2) given; G = u'z_K + v'h, or u'z_K when v
// is null.  kBig when z_K is not strictly inside or the value is not finite.
double bounded_potential(const Reduced& Q, const double* u, double lu, const double* v,
                         const double* zK, const double* h, double hn, double R, double rho,
                         Arena& arena);

// The potential of the core's problem prob at (x, z), u = A x + b.  With
// kInfinite, infinite unless u and z lie strictly inside prob's cones;
// kAsComputed takes whatever the logarithms give.
enum class Outside { kAsComputed, kInfinite };
double core_potential(const CoreProblem& prob, const double* x, const double* z, double rho,
                      Outside outside, Arena& arena);

}  // namespace pipeline
}  // namespace vantor

#endif
