// One solve from the user's problem to the user's result: presolve,
// reduction, the phases, facial reduction rounds where the feasible set
// has no interior, and the result in the user's coordinates.
#ifndef VANTOR_PIPELINE_SOLVE_PROBLEM_H
#define VANTOR_PIPELINE_SOLVE_PROBLEM_H

#include "pipeline/result.h"

namespace vantor {
namespace pipeline {

// Rounds of facial reduction after a feasibility phase that found no
// interior (each round can expose a smaller face).
constexpr int kMaxFaceRounds = 3;

// P0's views must stay valid during the call; x0 and z0 (null for none) are
// the user's start.  cx.info, started, comes back with the counters and the
// history.  Never throws.
Result solve_problem(const Problem& P0, const double* x0, const double* z0, SolveContext cx,
                     Arena& arena);

}  // namespace pipeline
}  // namespace vantor

#endif
