// The phases of one potential-reduction iteration.  They share the problem
// data, the workspace slices and a few scalars; nothing else passes between
// them.  Internal to the module: nothing here is exported.
#ifndef VANTOR_ITERATION_H
#define VANTOR_ITERATION_H

#include "workspace.h"

namespace vantor {

// The problem as the iteration sees it, fixed for one call.
struct Problem {
    int cone_count;                   // L
    const int* cone_sizes;            // N_1..N_L
    int var_count;                    // n
    int total_size;                   // m = N_1 + ... + N_L
    const double* constraint_matrix;  // A, m x n, leading dimension m
    double rho;                       // 2L + nu sqrt(2L)
};

// Newton direction dx for the potential in x with z fixed:
// H dx = -A'(g + (rho/gap) z), H = A' Hess B(u) A.  Leaves cone_factor,
// barrier_grad, potential_grad and primal_step.  Solves by Cholesky unless
// *use_least_squares is set; a positive Cholesky info switches to the
// least-squares solve and sets the flag for the rest of the call.  Returns 0,
// or the info of a failed LAPACK routine.
int primal_newton_direction(const Problem& problem, const Workspace& work, const double* z,
                            double gap, int* int_work, bool* use_least_squares);

// The plane search's inputs produced from dx.
struct PlaneRates {
    double slack_gap_rate;  // c1 = du'z
    double dual_gap_rate;   // c2 = u'dz
};

// du = A dx, dz = -(potential_grad + Hess B(u) du) (so A'dz = 0 and
// du'dz = 0), the two gap rates and the six per-cone cone forms.
PlaneRates dual_direction(const Problem& problem, const Workspace& work, const double* z);

// Step lengths along the plane.
struct PlaneStep {
    double p;  // along dx (and du)
    double q;  // along dz
};

// Damped Newton search on the potential along the (p, q) plane, from
// p = q = 0, keeping u + p du and z + q dz strictly inside every cone.
// Reads slack, slack_step, dual_step and the six per-cone cone forms;
// writes the four per-cone "at" arrays and the two trial vectors.
PlaneStep plane_search(const Problem& problem, const Workspace& work, const double* z, double gap,
                       const PlaneRates& rates);

}  // namespace vantor

#endif  // VANTOR_ITERATION_H
