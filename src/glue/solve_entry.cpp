// R's entry to the pipeline: the reduced problem, the controls and the
// solve's state come in as R objects, the outcome goes back as a list.  Only
// this file uses the R API.  The pipeline calls back between chunks through
// an Observer, which checks for a pending interrupt with R_ToplevelExec (so
// that no R error can jump over C++ frames) and runs R's hook (log and
// progress) under the hook's own tryCatch; a condition it returns ends the
// solve and is handed back for R to signal.
#include <R.h>
#include <Rinternals.h>

#include <cmath>
#include <cstring>
#include <exception>
#include <vector>

#include "pipeline/solve_problem.h"
#include "pipeline/solve_reduced.h"

namespace vp = vantor::pipeline;

namespace {

SEXP field(SEXP list, const char* name) {
    SEXP names = Rf_getAttrib(list, R_NamesSymbol);
    for (R_xlen_t i = 0; i < Rf_xlength(list); ++i)
        if (std::strcmp(CHAR(STRING_ELT(names, i)), name) == 0) return VECTOR_ELT(list, i);
    return R_NilValue;
}

double real_field(SEXP list, const char* name) { return Rf_asReal(field(list, name)); }
int int_field(SEXP list, const char* name) { return Rf_asInteger(field(list, name)); }
bool flag_field(SEXP list, const char* name) { return Rf_asLogical(field(list, name)) == 1; }

vp::Control read_control(SEXP ctrl) {
    vp::Control c;
    c.rel_tol = real_field(ctrl, "rel_tol");
    c.abs_tol = real_field(ctrl, "abs_tol");
    c.has_target = field(ctrl, "target") != R_NilValue;
    if (c.has_target) c.target = real_field(ctrl, "target");
    c.max_iter = int_field(ctrl, "max_iter");
    c.nu_auto = flag_field(ctrl, "nu_auto");
    c.nu = real_field(ctrl, "nu");
    c.history = flag_field(ctrl, "history");
    c.time_limit = real_field(ctrl, "time_limit");
    c.chunk = int_field(ctrl, "chunk");
    c.has_radius = field(ctrl, "radius") != R_NilValue;
    if (c.has_radius) c.radius = real_field(ctrl, "radius");
    c.radius_factor = real_field(ctrl, "radius_factor");
    c.radius_growth = real_field(ctrl, "radius_growth");
    c.max_radius_rounds = int_field(ctrl, "max_radius_rounds");
    c.corrected = flag_field(ctrl, "corrected");
    c.cheap_start = flag_field(ctrl, "cheap_start");
    return c;
}

vp::Mat matrix_view(SEXP M) {
    if (M == R_NilValue) return {};
    SEXP dim = Rf_getAttrib(M, R_DimSymbol);
    return {REAL(M), INTEGER(dim)[0], INTEGER(dim)[1]};
}

vp::Vec vector_view(SEXP v) { return {REAL(v), static_cast<int>(Rf_xlength(v))}; }

SEXP real_vector(const std::vector<double>& v) {
    SEXP out = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(v.size()));
    std::copy(v.begin(), v.end(), REAL(out));
    return out;
}

SEXP maybe(bool has, const std::vector<double>& v) {
    return has ? real_vector(v) : R_NilValue;
}

void check_interrupt(void*) { R_CheckUserInterrupt(); }

class RObserver : public vp::Observer {
  public:
    explicit RObserver(SEXP hook, const vp::State& st) : hook_(hook), st_(st) {}
    SEXP error() const { return error_; }

    bool chunk(const vp::ChunkReport& rep) override {
        if (!R_ToplevelExec(check_interrupt, nullptr)) return false;
        if (hook_ == R_NilValue) return true;
        static const char* phases[] = {"feasibility", "optimisation", "certificate",
                                       "direction"};
        const char* names[] = {"phase", "iterations", "primal", "dual", "gap", "deviation",
                               "last", "elapsed", "x", "z", ""};
        SEXP info = PROTECT(Rf_mkNamed(VECSXP, names));
        SET_VECTOR_ELT(info, 0, Rf_mkString(phases[rep.phase]));
        SET_VECTOR_ELT(info, 1, Rf_ScalarInteger(rep.iterations));
        SET_VECTOR_ELT(info, 2, Rf_ScalarReal(rep.primal));
        SET_VECTOR_ELT(info, 3, Rf_ScalarReal(rep.dual));
        SET_VECTOR_ELT(info, 4, Rf_ScalarReal(rep.gap));
        SET_VECTOR_ELT(info, 5, Rf_ScalarReal(std::isnan(rep.deviation) ? NA_REAL : rep.deviation));
        SET_VECTOR_ELT(info, 6, Rf_ScalarLogical(rep.last));
        SET_VECTOR_ELT(info, 7, Rf_ScalarReal(st_.elapsed()));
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
    const vp::State& st_;
    SEXP error_ = R_NilValue;
};

SEXP history_list(const vp::State& st) {
    const R_xlen_t k = static_cast<R_xlen_t>(st.hist.size());
    SEXP it = PROTECT(Rf_allocVector(INTSXP, k));
    SEXP ph = PROTECT(Rf_allocVector(INTSXP, k));
    SEXP pit = PROTECT(Rf_allocVector(INTSXP, k));
    SEXP gap = PROTECT(Rf_allocVector(REALSXP, k));
    SEXP dev = PROTECT(Rf_allocVector(REALSXP, k));
    for (R_xlen_t i = 0; i < k; ++i) {
        const vp::HistoryRow& r = st.hist[i];
        INTEGER(it)
        [i] = r.iteration;
        INTEGER(ph)
        [i] = r.phase + 1;
        INTEGER(pit)
        [i] = r.phase_iteration;
        REAL(gap)
        [i] = r.gap;
        REAL(dev)
        [i] = st.ctrl.history ? r.deviation : NA_REAL;
    }
    const char* names[] = {"iteration", "phase", "phase_iteration", "gap", "deviation", ""};
    SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
    SET_VECTOR_ELT(out, 0, it);
    SET_VECTOR_ELT(out, 1, ph);
    SET_VECTOR_ELT(out, 2, pit);
    SET_VECTOR_ELT(out, 3, gap);
    SET_VECTOR_ELT(out, 4, dev);
    UNPROTECT(6);
    return out;
}

SEXP state_list(const vp::State& st) {
    const char* names[] = {"budget", "phase_iter", "nu", "radius", "sec_per_iter", "warm",
                           "last_phase", "last_x", "last_z", "v_opt", "z_opt", "history", ""};
    SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
    SET_VECTOR_ELT(out, 0, Rf_ScalarInteger(st.budget));
    SEXP pit = Rf_allocVector(INTSXP, vp::kPhaseCount);
    SET_VECTOR_ELT(out, 1, pit);
    for (int k = 0; k < vp::kPhaseCount; ++k) INTEGER(pit)
                                              [k] = st.phase_iter[k];
    SET_VECTOR_ELT(out, 2, Rf_ScalarReal(st.ctrl.nu));
    SET_VECTOR_ELT(out, 3, st.has_radius ? Rf_ScalarReal(st.radius) : R_NilValue);
    SET_VECTOR_ELT(out, 4, st.has_sec_per_iter ? Rf_ScalarReal(st.sec_per_iter) : R_NilValue);
    SET_VECTOR_ELT(out, 5, Rf_ScalarLogical(st.warm));
    SET_VECTOR_ELT(out, 6, st.has_last ? Rf_ScalarInteger(st.last_phase + 1) : R_NilValue);
    SET_VECTOR_ELT(out, 7, maybe(st.has_last, st.last_x));
    SET_VECTOR_ELT(out, 8, maybe(st.has_last, st.last_z));
    SET_VECTOR_ELT(out, 9, maybe(st.has_opt, st.v_opt));
    SET_VECTOR_ELT(out, 10, maybe(st.has_opt, st.z_opt));
    SET_VECTOR_ELT(out, 11, history_list(st));
    UNPROTECT(1);
    return out;
}

SEXP outcome_list(const vp::Outcome& o, const vp::State& st, SEXP error) {
    const char* names[] = {"code", "v", "z", "d", "d_null", "cert", "face", "notes",
                           "lapack_info", "state", "error", ""};
    SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
    SET_VECTOR_ELT(out, 0, Rf_ScalarInteger(o.code));
    SET_VECTOR_ELT(out, 1, maybe(o.has_v, o.v));
    SET_VECTOR_ELT(out, 2, maybe(o.has_z, o.z));
    SET_VECTOR_ELT(out, 3, maybe(o.has_d, o.d));
    SET_VECTOR_ELT(out, 4, Rf_ScalarLogical(o.d_null));
    SET_VECTOR_ELT(out, 5, maybe(o.has_cert, o.cert));
    SET_VECTOR_ELT(out, 6, maybe(o.has_face, o.face));
    SET_VECTOR_ELT(out, 7, Rf_ScalarInteger(o.notes));
    SET_VECTOR_ELT(out, 8, o.lapack_info != 0 ? Rf_ScalarInteger(o.lapack_info) : R_NilValue);
    SET_VECTOR_ELT(out, 9, state_list(st));
    SET_VECTOR_ELT(out, 10, error);
    UNPROTECT(1);
    return out;
}

}  // namespace

namespace {

// The solve's state from the controls and R's counters so far.
void read_state(SEXP ctrl_r, SEXP state_r, vp::State& st) {
    st.ctrl = read_control(ctrl_r);
    st.nu0 = real_field(state_r, "nu0");
    st.budget = int_field(state_r, "budget");
    SEXP pit = field(state_r, "phase_iter");
    for (int k = 0; k < vp::kPhaseCount; ++k) st.phase_iter[k] = INTEGER(pit)[k];
    st.t0 = std::chrono::steady_clock::now();
    st.elapsed_before = real_field(state_r, "elapsed");
    SEXP spi = field(state_r, "sec_per_iter");
    st.has_sec_per_iter = spi != R_NilValue;
    if (st.has_sec_per_iter) st.sec_per_iter = Rf_asReal(spi);
}

SEXP result_list(const vp::Result& r, const vp::State& st, SEXP error) {
    const char* names[] = {"code", "x", "z", "y", "objectives", "tolerance_met", "residuals",
                           "certificate", "cert_z", "cert_y", "cert_d", "cert_checks", "notes",
                           "tight", "lapack_info", "scale", "state", "error", ""};
    SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
    SET_VECTOR_ELT(out, 0, Rf_ScalarInteger(r.code));
    SET_VECTOR_ELT(out, 1, maybe(r.has_x, r.x));
    SET_VECTOR_ELT(out, 2, real_vector(r.z));
    SET_VECTOR_ELT(out, 3, real_vector(r.y));
    SET_VECTOR_ELT(out, 4, real_vector({r.primal, r.dual, r.gap}));
    SET_VECTOR_ELT(out, 5, Rf_ScalarInteger(r.tolerance_met));
    SET_VECTOR_ELT(out, 6, real_vector(std::vector<double>(r.residuals, r.residuals + 4)));
    SET_VECTOR_ELT(out, 7, Rf_ScalarInteger(r.certificate));
    SET_VECTOR_ELT(out, 8, real_vector(r.cert_z));
    SET_VECTOR_ELT(out, 9, real_vector(r.cert_y));
    SET_VECTOR_ELT(out, 10, real_vector(r.cert_d));
    SET_VECTOR_ELT(out, 11, real_vector(std::vector<double>(r.cert_checks, r.cert_checks + 3)));
    SET_VECTOR_ELT(out, 12, Rf_ScalarInteger(r.notes));
    SET_VECTOR_ELT(out, 13, Rf_ScalarInteger(r.tight));
    SET_VECTOR_ELT(out, 14, r.lapack_info != 0 ? Rf_ScalarInteger(r.lapack_info) : R_NilValue);
    SET_VECTOR_ELT(out, 15,
                   r.scale_out_of_range
                       ? real_vector(std::vector<double>(r.scale_figures, r.scale_figures + 3))
                       : R_NilValue);
    SET_VECTOR_ELT(out, 16, state_list(st));
    SET_VECTOR_ELT(out, 17, error);
    UNPROTECT(1);
    return out;
}

// The user's problem as views of R's vectors (every type and size is the R
// layer's to ensure), with the row and column maxima of |A| in `store`.
vp::Problem problem_view(SEXP P, std::vector<double> (&store)[2], vp::Arena& arena) {
    vp::Problem p;
    p.A = matrix_view(field(P, "A"));
    p.n = p.A.cols;
    p.m = p.A.rows;
    p.b = vector_view(field(P, "b"));
    p.f = vector_view(field(P, "f"));
    SEXP cones = field(P, "cones");
    p.lay = vp::make_layout(INTEGER(cones), static_cast<int>(Rf_xlength(cones)), arena);
    SEXP E = field(P, "E");
    if (E != R_NilValue) {
        p.E = matrix_view(E);
        p.g = vector_view(field(P, "g"));
    } else {
        p.E = {nullptr, 0, p.n};
    }
    vp::abs_max(p.A, store[0], store[1]);
    p.row_max = {store[0].data(), p.m};
    p.col_max = {store[1].data(), p.n};
    return p;
}

}  // namespace

// .Call(C_vantor_solve, P, x0, z0, ctrl, state, hook): P the checked problem
// (f, A, b, cones, E, g), x0 and z0 the user's start or NULL, ctrl the
// control fields, state the counters (budget, phase_iter, elapsed,
// sec_per_iter, nu0), hook NULL or an R function of one list that returns
// NULL to go on or a condition to stop with.
extern "C" SEXP vantor_solve(SEXP P, SEXP x0, SEXP z0, SEXP ctrl_r, SEXP state_r, SEXP hook) {
    vp::Arena arena;
    std::vector<double> store[2];
    vp::Problem P0 = problem_view(P, store, arena);
    vp::State st;
    read_state(ctrl_r, state_r, st);
    RObserver observer(hook, st);
    st.observer = &observer;
    vp::Result r = vp::solve_problem(P0, x0 == R_NilValue ? nullptr : REAL(x0),
                                     z0 == R_NilValue ? nullptr : REAL(z0), st, arena);
    return result_list(r, st, observer.error());
}

// .Call(C_vantor_solve_reduced, Q, start, ctrl, state, hook): Q a list
// (A, b, f, cones, c0, smin, gram_chol), start a list (v, z, d_null), ctrl
// the control fields, state the solve's counters so far (budget,
// phase_iter, elapsed, sec_per_iter, nu0), hook NULL or an R function of
// one list that returns NULL to go on or a condition to stop with.  Every
// argument's type is the R layer's to ensure.
extern "C" SEXP vantor_solve_reduced(SEXP Qr, SEXP start_r, SEXP ctrl_r, SEXP state_r,
                                     SEXP hook) {
    vp::Arena arena;
    vp::Reduced Q;
    Q.A = matrix_view(field(Qr, "A"));
    Q.n = Q.A.cols;
    Q.m = Q.A.rows;
    Q.b = vector_view(field(Qr, "b"));
    Q.f = vector_view(field(Qr, "f"));
    SEXP cones = field(Qr, "cones");
    Q.lay = vp::make_layout(INTEGER(cones), static_cast<int>(Rf_xlength(cones)), arena);
    Q.c0 = real_field(Qr, "c0");
    Q.gram_chol = matrix_view(field(Qr, "gram_chol"));
    vp::ReducedStart start;
    SEXP v = field(start_r, "v"), z = field(start_r, "z");
    start.v = v == R_NilValue ? nullptr : REAL(v);
    start.z = z == R_NilValue ? nullptr : REAL(z);
    start.d_null = flag_field(start_r, "d_null");
    start.smin = real_field(Qr, "smin");
    vp::State st;
    st.ctrl = read_control(ctrl_r);
    st.nu0 = real_field(state_r, "nu0");
    st.budget = int_field(state_r, "budget");
    SEXP pit = field(state_r, "phase_iter");
    for (int k = 0; k < vp::kPhaseCount; ++k) st.phase_iter[k] = INTEGER(pit)[k];
    st.t0 = std::chrono::steady_clock::now();
    st.elapsed_before = real_field(state_r, "elapsed");
    SEXP spi = field(state_r, "sec_per_iter");
    st.has_sec_per_iter = spi != R_NilValue;
    if (st.has_sec_per_iter) st.sec_per_iter = Rf_asReal(spi);
    RObserver observer(hook, st);
    st.observer = &observer;
    vp::Outcome o;
    try {
        o = vp::solve_reduced(Q, start, st, arena);
    } catch (const std::exception&) {
        // Out of memory, in practice: no result, and R reports the failure.
        o = vp::Outcome();
        o.code = vp::kSolverError;
    }
    return outcome_list(o, st, observer.error());
}
