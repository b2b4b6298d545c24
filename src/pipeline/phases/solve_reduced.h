// The solve of a reduced problem: a strictly feasible start (given, at
// hand, cheap, or from the feasibility phase), then the optimisation phase.
//
// Every problem the phases hand the core has one more cone, ||v|| <= R
// (head v, tail R).  It makes a strictly feasible dual point available in
// closed form: for any interior z_K of the original cones, h = f - A'z_K in
// its head and a tail tau > ||h|| give A'z = f exactly.  Its n + 1 rows also
// keep A'z = f from pinning z to a single point, as a square A would: the
// core's exact dual step is then zero, and the one it computes is rounding
// noise that drives z off A'z = f.
#ifndef VANTOR_PIPELINE_SOLVE_REDUCED_H
#define VANTOR_PIPELINE_SOLVE_REDUCED_H

#include "pipeline/solve.h"

namespace vantor {
namespace pipeline {

struct ReducedStart {
    const double* v = nullptr;  // the user's x in the reduced coordinates, or none
    const double* z = nullptr;  // the user's z (original cones), or none
    bool d_null = false;        // f has a component along a null direction of A
    double smin = 1;            // the reduction's smallest singular value of A (unit columns)
    double nu = 0;              // the potential weight the phases start from
};

// Never throws: an interrupt from the observer becomes the interrupted
// outcome with the last strictly feasible pair.
Outcome solve_reduced(const Reduced& Q, const ReducedStart& start, SolveContext cx, Arena& arena);

}  // namespace pipeline
}  // namespace vantor

#endif
