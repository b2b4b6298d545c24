// R's entries to the cost estimate (src/pipeline/base/cost.h), so that the
// R layer's message and memory check and the pipeline's time limit use the
// same formulas.
#include <cstdio>

#ifndef _WIN32
#include <dlfcn.h>
#endif

#include "glue/entry_rules.h"
#include "glue/glue.h"
#include "pipeline/base/cost.h"
#include "pipeline/solve.h"

namespace vp = vantor::pipeline;

// .Call(C_vantor_flop_rates): c(dense, rank_one), flops per second of this
// BLAS at its current thread count.
extern "C" SEXP vantor_flop_rates() {
    const vp::FlopRates r = vp::measure_flop_rates();
    SEXP out = PROTECT(Rf_allocVector(REALSXP, 2));
    REAL(out)[0] = r.dense;
    REAL(out)[1] = r.rank_one;
    UNPROTECT(1);
    return out;
}

// .Call(C_vantor_core_doubles, n, m, L): the core's real workspace in
// doubles for these sizes (vectors of equal length), in double precision
// (the core's own arithmetic is 32-bit and would wrap), for the R layer's
// size checks.
extern "C" SEXP vantor_core_doubles(SEXP n, SEXP m, SEXP L) {
    const R_xlen_t k = Rf_xlength(n);
    SEXP out = PROTECT(Rf_allocVector(REALSXP, k));
    for (R_xlen_t i = 0; i < k; ++i)
        REAL(out)[i] = vp::core_work_doubles(REAL(n)[i], REAL(m)[i], REAL(L)[i]);
    UNPROTECT(1);
    return out;
}

// .Call(C_vantor_blas_threads): OpenBLAS's thread count, read through its
// own goto_get_num_procs() (the routine RhpcBLASctl::blas_get_num_procs()
// reads for OpenBLAS), looked up once per process; NULL under another BLAS,
// whose count the R layer then asks RhpcBLASctl for.  RhpcBLASctl looks
// the routine up on every call, which costs as much as 1% of a small solve.
extern "C" SEXP vantor_blas_threads() {
#ifdef _WIN32
    return R_NilValue;
#else
    using Count = int (*)();
    static Count count = nullptr;
    static bool looked = false;
    if (!looked) {
        count = reinterpret_cast<Count>(dlsym(RTLD_DEFAULT, "goto_get_num_procs"));
        looked = true;
    }
    return count ? Rf_ScalarInteger(count()) : R_NilValue;
#endif
}

// .Call(C_vantor_solve_threads, k, n, m, L): the BLAS thread count for a
// solve (solve_threads()), k NULL or the count given; NULL to leave the
// BLAS as it is.
extern "C" SEXP vantor_solve_threads(SEXP k, SEXP n, SEXP m, SEXP L) {
    const int given = k == R_NilValue ? 0 : Rf_asInteger(k);
    const int count = vantor::glue::solve_threads(given == NA_INTEGER ? 0 : given, Rf_asReal(n),
                                                  Rf_asReal(m), Rf_asReal(L));
    return count > 0 ? Rf_ScalarInteger(count) : R_NilValue;
}

// .Call(C_vantor_surely_small, shape, rates, options, defaults): shape
// c(n, m, L, k), rates c(dense, rank_one), options R's .Options and
// defaults the limits' (cost_limits()); whether the estimate is surely
// within the limits (surely_small_cost()).
extern "C" SEXP vantor_surely_small(SEXP shape, SEXP rates, SEXP options, SEXP defaults) {
    const double* s = REAL(shape);
    const vantor::glue::CostLimits limits = vantor::glue::cost_limits(options, REAL(defaults));
    return Rf_ScalarLogical(vantor::glue::surely_small_cost(s[0], s[1], s[2], s[3], REAL(rates),
                                                            limits.bytes, limits.seconds));
}

// .Call(C_vantor_clock): the steady clock in seconds, the time base of a
// solve's start (.now()).
extern "C" SEXP vantor_clock() { return Rf_ScalarReal(vp::clock_seconds()); }

// .Call(C_vantor_cost_estimate, shape, cones, shares, rates): shape
// c(n, m, L, k), cones the L sizes (integer), shares their shares of the
// columns (double) or NULL for dense rows, rates c(dense, rank_one) or
// NULL; the estimate of the solve as a named vector.
extern "C" SEXP vantor_cost_estimate(SEXP shape, SEXP cones, SEXP shares, SEXP rates) {
    const double* s = REAL(shape);
    vp::FlopRates r;
    if (rates != R_NilValue) {
        r.dense = REAL(rates)[0];
        r.rank_one = REAL(rates)[1];
    }
    const vp::CostEstimate e = vp::estimate_cost({s[0], s[1], s[2], s[3]}, INTEGER(cones),
                                                 shares == R_NilValue ? nullptr : REAL(shares), r);
    const char* names[] = {"bytes",
                           "core_bytes",
                           "pipeline_bytes",
                           "iteration_seconds",
                           "setup_seconds",
                           "svd_seconds",
                           "dense_flops",
                           "rank_one_flops",
                           ""};
    const double values[] = {e.bytes,         e.core_bytes,  e.pipeline_bytes, e.iteration_seconds,
                             e.setup_seconds, e.svd_seconds, e.dense_flops,    e.rank_one_flops};
    SEXP out = PROTECT(Rf_allocVector(REALSXP, 8));
    SEXP nm = PROTECT(Rf_allocVector(STRSXP, 8));
    for (int i = 0; i < 8; ++i) {
        REAL(out)[i] = values[i];
        SET_STRING_ELT(nm, i, Rf_mkChar(names[i]));
    }
    Rf_setAttrib(out, R_NamesSymbol, nm);
    UNPROTECT(2);
    return out;
}

// .Call(C_vantor_engine_choice, A, cones, setting, symmetric, rates): the engine the
// choice (pipeline/engine/engine_choice.h) makes for A (dense, m x n) and
// the cones as given, before presolve and the reduction: c(name, reason,
// seconds an iteration at the rates).  The solve chooses again on the
// reduced problem.
extern "C" SEXP vantor_engine_choice(SEXP A, SEXP cones, SEXP setting, SEXP symmetric, SEXP rates) {
    vp::FlopRates r;
    r.dense = REAL(rates)[0];
    r.rank_one = REAL(rates)[1];
    SEXP dim = Rf_getAttrib(A, R_DimSymbol);
    vp::Mat a;
    a.data = REAL(A);
    a.rows = INTEGER(dim)[0];
    a.cols = INTEGER(dim)[1];
    vp::Arena arena;
    const vp::Layout lay = vp::make_layout(INTEGER(cones), Rf_length(cones), arena);
    const auto engine = static_cast<vp::EngineSetting>(Rf_asInteger(setting));
    const vp::engine::EngineChoice c =
        vp::engine::choose_engine(a, lay, engine, Rf_asLogical(symmetric) == TRUE, r);
    SEXP out = PROTECT(Rf_allocVector(STRSXP, 3));
    SET_STRING_ELT(out, 0, Rf_mkChar(c.name()));
    SET_STRING_ELT(out, 1, Rf_mkChar(c.reason_text().c_str()));
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.17g",
                  c.structured ? c.structured_seconds : c.dense_seconds);
    SET_STRING_ELT(out, 2, Rf_mkChar(seconds));
    UNPROTECT(1);
    return out;
}
