// R's entry to a single solve.  The pipeline calls back between chunks
// through an Observer, which checks for a pending interrupt with
// R_ToplevelExec (so that no R error can jump over C++ frames) and runs R's
// hook (log and progress) under the hook's own tryCatch; a condition it
// returns ends the solve and is handed back for R to signal.
#include <cmath>
#include <cstring>

#include "glue/convert.h"
#include "glue/glue.h"
#include "pipeline/solve.h"

namespace vg = vantor::glue;
namespace vp = vantor::pipeline;

namespace {

class RObserver : public vp::Observer {
  public:
    RObserver(SEXP hook, const vp::SolveInfo& info) : hook_(hook), info_(info) {}
    SEXP error() const { return error_; }

    bool still_wanted() override { return vg::no_interrupt_pending(); }

    bool chunk(const vp::ChunkReport& rep) override {
        if (!vg::no_interrupt_pending()) return false;
        if (hook_ == R_NilValue) return true;
        const char* names[] = {"phase", "iterations", "primal", "dual", "gap", "deviation",
                               "last",  "elapsed",    "x",      "z",    ""};
        SEXP info = PROTECT(Rf_mkNamed(VECSXP, names));
        SET_VECTOR_ELT(info, 0, Rf_mkString(vg::phase_name(rep.phase)));
        SET_VECTOR_ELT(info, 1, Rf_ScalarInteger(rep.iterations));
        SET_VECTOR_ELT(info, 2, Rf_ScalarReal(rep.primal));
        SET_VECTOR_ELT(info, 3, Rf_ScalarReal(rep.dual));
        SET_VECTOR_ELT(info, 4, Rf_ScalarReal(rep.gap));
        SET_VECTOR_ELT(info, 5, Rf_ScalarReal(std::isnan(rep.deviation) ? NA_REAL : rep.deviation));
        SET_VECTOR_ELT(info, 6, Rf_ScalarLogical(rep.last));
        SET_VECTOR_ELT(info, 7, Rf_ScalarReal(info_.budget.elapsed()));
        SET_VECTOR_ELT(info, 8, Rf_allocVector(REALSXP, rep.n));
        std::copy(rep.x, rep.x + rep.n, REAL(VECTOR_ELT(info, 8)));
        SET_VECTOR_ELT(info, 9, Rf_allocVector(REALSXP, rep.m));
        std::copy(rep.z, rep.z + rep.m, REAL(VECTOR_ELT(info, 9)));
        SEXP full = PROTECT(Rf_lang2(hook_, info));
        int failed = 0;
        SEXP res = R_tryEval(full, R_GlobalEnv, &failed);
        bool go_on = true;
        if (failed) {
            go_on = false;
        } else if (res != R_NilValue) {
            error_ = res;
            R_PreserveObject(error_);
            go_on = false;
        }
        UNPROTECT(2);
        return go_on;
    }
    ~RObserver() override {
        if (error_ != R_NilValue) R_ReleaseObject(error_);
    }

  private:
    SEXP hook_;
    const vp::SolveInfo& info_;
    SEXP error_ = R_NilValue;
};

}  // namespace

// .Call(C_vantor_solve, P, x0, z0, ctrl, budget, hook): P the checked
// problem (f, A, b, cones, E, g, lift_rows, cone_order), x0 and z0 the
// user's start or NULL, ctrl the control fields, budget R's terms
// (read_budget()), hook NULL or an R function of one list that returns
// NULL to go on or a condition to stop with.
extern "C" SEXP vantor_solve(SEXP P, SEXP x0, SEXP z0, SEXP ctrl_r, SEXP budget, SEXP hook) {
    vp::Arena arena;
    std::vector<double> store[2];
    const vg::UserData data = vg::read_problem(P);
    vp::Problem P0 = vp::problem_view(data.arrays, store, arena);
    const vp::Control ctrl = vg::read_control(ctrl_r);
    vp::SolveInfo info;
    const vg::BudgetTerms terms = vg::read_budget(budget);
    info.start(ctrl, terms.rates, terms.started);
    RObserver observer(hook, info);
    vp::Result r = vp::solve_with_follow_ups(P0, data.form, x0 == R_NilValue ? nullptr : REAL(x0),
                                             z0 == R_NilValue ? nullptr : REAL(z0),
                                             {ctrl, info, &observer}, arena);
    r.seconds = info.budget.elapsed();
    return vg::result_list(r, info, ctrl, observer.error());
}

// .Call(C_vantor_solve_fit, P, ctrl, budget, control, call): the solve of a
// checked problem from no start, without a hook, and its "vantor_socp"
// result (vantor_fit()) with the time to its end, in one call; or the
// native result, for R to finish, when it holds what only R says (the
// data's scale out of range, an error; the follow-up solves, whose note R
// writes).
extern "C" SEXP vantor_solve_fit(SEXP P, SEXP ctrl, SEXP budget, SEXP control, SEXP call) {
    SEXP native = PROTECT(vantor_solve(P, R_NilValue, R_NilValue, ctrl, budget, R_NilValue));
    if (vg::field(native, "scale") != R_NilValue || vg::field(native, "error") != R_NilValue ||
        vg::field(native, "follow_ups") != R_NilValue) {
        UNPROTECT(1);
        return native;
    }
    SEXP fit = PROTECT(vantor_fit(native, P, control, call));
    SEXP names = Rf_getAttrib(fit, R_NamesSymbol);
    const double started = vg::read_budget(budget).started;
    for (R_xlen_t i = 0; i < Rf_xlength(fit) && started > 0; ++i)
        if (std::strcmp(CHAR(STRING_ELT(names, i)), "time") == 0)
            SET_VECTOR_ELT(fit, i, Rf_ScalarReal(vp::clock_seconds() - started));
    UNPROTECT(2);
    return fit;
}
