// Starting points: the potential-minimising centred dual points and a
// strictly feasible primal point without a feasibility phase where one is
// cheap.
#ifndef VANTOR_PIPELINE_START_H
#define VANTOR_PIPELINE_START_H

#include <algorithm>
#include <vector>

#include "pipeline/base/problem.h"
#include "pipeline/vocabulary.h"

namespace vantor {
namespace pipeline {

// The feasibility phase's ball grows by kFeasibilityBall, once, when no
// feasible point has been found after kFeasibilityPatience iterations (and
// the phase then restarts from its own start at the new radius when that
// has the lower potential).  The ball's only job there is to keep the dual
// strictly feasible; one that excludes the feasible set's interior makes
// the phase converge, slowly, to a positive minimum of s over the ball,
// while easy problems find a point in a few iterations at the first radius
// and would pay for a larger ball in both phases.  QPs recast as cones
// reach a margin only where the epigraph variable is large, some way
// beyond the first radius: hence one large step rather than several small
// ones.
constexpr int kFeasibilityPatience = 20;
constexpr double kFeasibilityBall = 1000;

// The optimisation phase's radius for a start v: R, or 4 ||v|| when that is
// larger, so that v lies well inside the ball.
inline double covering_radius(double R, const double* v, int n) {
    return std::max(R, 4 * norm2(v, n));
}

// x(gamma) = A^+(gamma e - b) gives u = gamma P e + (I - P) b, P the
// projection onto the range of A, strictly inside for large gamma whenever
// P e is.  Among the gammas on a grid that work, the one whose start (with
// the centred dual point) has the lowest potential; false when none works.
bool cheap_start(const Reduced& Q, double R, double rho, std::vector<double>& v, Arena& arena);

// The optimisation phase's potential at its start from v (u = A v + b),
// with the centred dual point of the best scale, in the ball the phase
// would use: radius max(R, 4 ||v||).
double start_potential(const Reduced& Q, const double* v, const double* u, double R, double rho,
                       Arena& arena);

// v strictly feasible moved towards the origin, v <- (1 - t) v, with t in
// [0, 1) minimising the optimisation phase's start potential (as the cheap
// start measures it) while A v + b stays strictly inside: the feasibility
// phase's point lies where its ball let the margin grow, often far beyond
// the optimum, and the optimisation phase's first gap grows with ||v||.
void pull_in(const Reduced& Q, double R, double rho, std::vector<double>& v, Arena& arena);

// The dual point of the original cones, z_K = mu (-grad B(u)) at u = A v + b,
// exactly centred with u; with `corrected`, moved by a fraction of the
// least-Dikin-norm correction towards A'z_K = f.  mu (and the fraction)
// minimise the bounded problem's potential.
void centred_dual(const Reduced& Q, const double* v, double R, double rho, bool corrected,
                  double* zK, Arena& arena);

// The feasibility phase's start for the problem minimise s subject to
// A x + b + s e in K, ||x|| <= R: xs = (0, s0), z_K = -grad B(u) / c with
// e'z_K = 1 (u = b + s0 e) and the bounding head h = -A'z_K; s0 minimises
// the potential over s0 = smin + scale exp(q); with `corrected`, z_K moved
// by a fraction of its least-Dikin-norm correction onto A'z_K = 0.
struct FeasibilityStart {
    std::vector<double> xs, zK, h;
};
FeasibilityStart feasibility_start(const Reduced& Q, double R, double rho, const double* e,
                                   double smin, double scale, bool corrected, Arena& arena);

// The tail of the bounded problem's dual for the iterate v, z_K and head h:
// z = (z_K, h, tau) with tau the potential-minimising tail for this R.
void bounded_dual(const Reduced& Q, const double* v, const double* zK, double R, double rho,
                  double* z, Arena& arena);

// A given start (vw, zw; either may be null, vw need not be feasible, zw
// need not satisfy A'z = f) against the cold start vc: the pair moved along
// the segment to the cold pair (vc with its centred dual) to the point of
// least potential, its z_K then moved by a fraction of the least-Dikin-norm
// correction onto A'z_K = f; kept when its potential is below the cold
// pair's.  `choice` is kStartGiven, kStartAdjusted or kStartColdLower; with
// the last, v = vc, zK is empty and R is the cold start's radius.
struct WarmStart {
    int choice = kStartColdLower;
    std::vector<double> v, zK;
    double R = 0;
};
WarmStart warm_start(const Reduced& Q, const double* vw, const double* zw,
                     const std::vector<double>& vc, double R, double rho, bool corrected,
                     Arena& arena);

}  // namespace pipeline
}  // namespace vantor

#endif
