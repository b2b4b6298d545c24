// The cold start on problems whose blocks carry a private variable: a
// column of A nonzero in one block k only, with a direction a = A_k,t along
// which the block can always be made strictly feasible (a QP's epigraph
// variable in ||(F x, s - 1/2)|| <= s + 1/2, a residual's bound).
#ifndef VANTOR_PIPELINE_PHASES_LIFT_H
#define VANTOR_PIPELINE_PHASES_LIFT_H

#include <vector>

#include "pipeline/solve.h"

namespace vantor {
namespace pipeline {

// The feasibility phase on the other blocks alone (their rows, the columns
// that reach them), then each private variable raised until its block is
// inside with the other blocks' median margin.  True with v strictly
// feasible and R at least 4 ||v||; false (v untouched) when no block has
// such a variable, when the rest is not well conditioned, or when its phase
// ends without a point: the phase on the whole problem decides then.
bool lifted_start(const Reduced& Q, double& R, double nu, SolveContext cx, std::vector<double>& v,
                  Arena& arena);

}  // namespace pipeline
}  // namespace vantor

#endif
