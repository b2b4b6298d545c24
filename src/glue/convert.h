// Conversions between R's objects and the pipeline's (R's side only).
#ifndef VANTOR_GLUE_CONVERT_H
#define VANTOR_GLUE_CONVERT_H

#include <R.h>
#include <Rinternals.h>

#include <vector>

#include "pipeline/follow_up.h"
#include "pipeline/transforms/scaling.h"

namespace vantor {
namespace glue {

namespace vp = vantor::pipeline;

// The element `name` of an R list, or R_NilValue.
SEXP field(SEXP list, const char* name);

SEXP real_vector(const std::vector<double>& v);

// The settings of a "vantor_control" object (R's socp_control()), by the
// names of the settings table.
vp::Control read_control(SEXP ctrl);

// What the R layer tells a solve's budget: the BLAS's measured rates
// (.flop_rates(); zero: unknown) and when the call began on the steady
// clock (.now(); zero: now).  From R's c(dense, rank_one, started), or NULL
// for none.
struct BudgetTerms {
    vp::FlopRates rates;
    double started = 0;
};
BudgetTerms read_budget(SEXP budget);

// The user's problem (f, A, b, cones, E, g, and optionally lift_rows and
// cone_order) as plain pointers into R's
// vectors, read on R's thread; every type and size is the R layer's to
// ensure.  vp::problem_view() makes the pipeline's view of the arrays, on
// any thread.
struct UserData {
    vp::ProblemArrays arrays;
    vp::ProblemForm form;  // the lifted quadratic term's rows, the user's cone order
};
UserData read_problem(SEXP P);

// A result with the solve's record (under its controls) and a condition (or
// NULL) as an R list.
SEXP result_list(const vp::Result& r, const vp::SolveInfo& info, const vp::Control& ctrl,
                 SEXP error);

// The result of a problem whose solve an interrupt kept from starting: no
// point, no proof.
vp::Result not_started();

// The phase's name as the history and the log give it.
const char* phase_name(vp::Phase phase);

// R_ToplevelExec's function: true when no interrupt is pending.
bool no_interrupt_pending();

}  // namespace glue
}  // namespace vantor

#endif
