// The solves that a result calls for after the first, under the same budget.
//
// - The constraints alone.  A quadratic term 1/2 x'Px is posed as one more
//   cone over one more variable t, the last of each.  Whether the
//   constraints are feasible does not depend on the objective, but a
//   certificate of the lifted problem needs the extra cone's dual on its
//   boundary, which the search can miss.  So a lifted solve that ends
//   infeasible_inaccurate is followed by the solve of the constraints with
//   the linear objective.  A proof found there, padded with zeros on the
//   extra cone, is a proof for the lifted problem too (the column of t in A
//   and E is zero outside the extra cone's rows), and becomes the result.
// - The other cone order.  A problem written with each cone's scalar first
//   and read with it last (or the reverse) is another problem: often an
//   infeasible or unbounded one, or one whose optimum is not attained or
//   is far harder to reach.  So every result that is not a clean optimum
//   (an optimum within the tolerance or a decided target), with a cone of
//   the user's of more than one row, is followed by the solve of the data
//   read the other way (a lifted quadratic term's cone kept as it is),
//   unless the user interrupted; the result records what it found, for
//   the note.
#ifndef VANTOR_PIPELINE_FOLLOW_UP_H
#define VANTOR_PIPELINE_FOLLOW_UP_H

#include "pipeline/solve_problem.h"

namespace vantor {
namespace pipeline {

// What the follow-ups need to know of P0 beyond its data.
struct ProblemForm {
    int lift_rows = 0;          // rows of the lifted quadratic term's cone (0: none)
    bool scalar_first = false;  // the user wrote each cone's scalar first
};

// solve_problem() on P0, then the follow-ups its result calls for, while
// the budget has time (the other order's solve with an iteration allowance
// of its own).  The result lists each follow-up that ran in `follow_ups`.
Result solve_with_follow_ups(const Problem& P0, const ProblemForm& form, const double* x0,
                             const double* z0, SolveContext cx, Arena& arena);

}  // namespace pipeline
}  // namespace vantor

#endif
