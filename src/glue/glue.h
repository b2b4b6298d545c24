// The .Call entries of the package (R's side of the pipeline).
#ifndef VANTOR_GLUE_H
#define VANTOR_GLUE_H

#include <Rinternals.h>

extern "C" SEXP vantor_solve(SEXP P, SEXP x0, SEXP z0, SEXP ctrl, SEXP budget, SEXP hook);
extern "C" SEXP vantor_solve_fit(SEXP P, SEXP ctrl, SEXP budget, SEXP control, SEXP call);
extern "C" SEXP vantor_solve_batch(SEXP problems, SEXP ctrl, SEXP budget, SEXP threads);
extern "C" SEXP vantor_not_started(SEXP ctrl);

// The checked problem of plain data, or NULL (plain_entry.cpp).
extern "C" SEXP vantor_plain_problem(SEXP f, SEXP b, SEXP A, SEXP E, SEXP g, SEXP cones);
// socp()'s call by position and full names matched, or NULL (plain_entry.cpp).
extern "C" SEXP vantor_matched_call(SEXP call, SEXP formals);
// socp() on plain data in one call, or NULL (plain_entry.cpp).
extern "C" SEXP vantor_socp_plain(SEXP call, SEXP formals, SEXP f, SEXP b, SEXP A, SEXP E, SEXP g,
                                  SEXP cones, SEXP cone_order, SEXP P, SEXP x, SEXP z,
                                  SEXP settings, SEXP control, SEXP terms, SEXP options,
                                  SEXP defaults);

// The "vantor_socp" result of a native result and its problem (fit_entry.cpp).
extern "C" SEXP vantor_fit(SEXP native, SEXP P0, SEXP control, SEXP call);

// A dgCMatrix's slots as a dense matrix, or NULL (sparse.cpp).
extern "C" SEXP vantor_dense_from_csc(SEXP dim, SEXP p, SEXP i, SEXP x);

// Test entry: the pipeline's linear algebra on R data (test_entry.cpp).
extern "C" SEXP vantor_test_numeric(SEXP op, SEXP args);

// The cost estimate and the BLAS's measured rates (cost_entry.cpp).
extern "C" SEXP vantor_flop_rates();
extern "C" SEXP vantor_clock();
extern "C" SEXP vantor_blas_threads();
extern "C" SEXP vantor_solve_threads(SEXP k, SEXP n, SEXP m, SEXP L);
extern "C" SEXP vantor_surely_small(SEXP shape, SEXP rates, SEXP options, SEXP defaults);
extern "C" SEXP vantor_core_doubles(SEXP n, SEXP m, SEXP L);
extern "C" SEXP vantor_cost_estimate(SEXP shape, SEXP cones, SEXP shares, SEXP rates);
extern "C" SEXP vantor_engine_choice(SEXP A, SEXP cones, SEXP setting, SEXP symmetric, SEXP rates);

// The solve's vocabulary, for the R layer (vocabulary_entry.cpp).
extern "C" SEXP vantor_vocabulary();

#endif
