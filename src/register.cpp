// Registration of the native routines with R.  This file is R's glue only:
// the solver itself never calls into R.
#include <R.h>
#include <Rinternals.h>
#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>

#include "glue/glue.h"
#include "vantor.h"

namespace {

// Routines of any signature enter R's tables as DL_FUNC; the step through
// void (*)() is the cast the compiler accepts between function types.
template <typename Function>
DL_FUNC routine(Function* f) {
    return reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)()>(f));
}

// .C discards a routine's return value, so R reaches socp's info code (a
// failed LAPACK solve) through this wrapper's extra by-address argument.
void socp_with_info(const int* cone_count, const int* cone_sizes, const int* var_count,
                    const double* cost, const double* constraint_matrix,
                    const double* constraint_offset, double* x, double* z,
                    const double* abs_tolerance, const double* rel_tolerance, const double* target,
                    int* iterations, const double* potential_weight, int* status,
                    const int* history_mode, double* history, double* real_work, int* int_work,
                    int* info) {
    *info = socp(cone_count, cone_sizes, var_count, cost, constraint_matrix, constraint_offset, x,
                 z, abs_tolerance, rel_tolerance, target, iterations, potential_weight, status,
                 history_mode, history, real_work, int_work);
}

const R_CMethodDef c_methods[] = {{"socp_getwork", routine(&socp_getwork), 9, nullptr},
                                  {"socp", routine(&socp), 18, nullptr},
                                  {"socp_with_info", routine(&socp_with_info), 19, nullptr},
                                  {nullptr, nullptr, 0, nullptr}};

const R_CallMethodDef call_methods[] = {
    {"vantor_solve", routine(&vantor_solve), 6},
    {"vantor_solve_fit", routine(&vantor_solve_fit), 5},
    {"vantor_solve_batch", routine(&vantor_solve_batch), 4},
    {"vantor_not_started", routine(&vantor_not_started), 1},
    {"vantor_fit", routine(&vantor_fit), 4},
    {"vantor_plain_problem", routine(&vantor_plain_problem), 6},
    {"vantor_matched_call", routine(&vantor_matched_call), 2},
    {"vantor_socp_plain", routine(&vantor_socp_plain), 17},
    {"vantor_dense_from_csc", routine(&vantor_dense_from_csc), 4},
    {"vantor_test_numeric", routine(&vantor_test_numeric), 2},
    {"vantor_vocabulary", routine(&vantor_vocabulary), 0},
    {"vantor_flop_rates", routine(&vantor_flop_rates), 0},
    {"vantor_clock", routine(&vantor_clock), 0},
    {"vantor_blas_threads", routine(&vantor_blas_threads), 0},
    {"vantor_solve_threads", routine(&vantor_solve_threads), 4},
    {"vantor_surely_small", routine(&vantor_surely_small), 4},
    {"vantor_core_doubles", routine(&vantor_core_doubles), 3},
    {"vantor_cost_estimate", routine(&vantor_cost_estimate), 4},
    {"vantor_engine_choice", routine(&vantor_engine_choice), 5},
    {nullptr, nullptr, 0}};

}  // namespace

extern "C" attribute_visible void R_init_Vantor(DllInfo* dll) {
    R_registerRoutines(dll, c_methods, call_methods, nullptr, nullptr);
    R_useDynamicSymbols(dll, FALSE);
}
