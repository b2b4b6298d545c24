// A test entry, not part of the package's interface: it runs a named
// operation of pipeline/base/numeric.h on R data, so that the tests can
// check the pipeline's linear algebra and its one-dimensional search
// against R's functions and hand-worked values.  Every R allocation and
// every error happens outside the blocks that own C++ objects, so R's long
// jumps never skip a destructor; the one callback into R runs inside
// R_ToplevelExec.
#include <cstring>
#include <exception>

#include <R.h>
#include <Rinternals.h>

#include "pipeline/base/numeric.h"

namespace vp = vantor::pipeline;

namespace {

void require(bool ok, const char* what) {
    if (!ok) Rf_error("vantor_test_numeric: %s", what);
}

SEXP arg(SEXP args, int i) {
    require(TYPEOF(args) == VECSXP && i < Rf_length(args), "too few arguments");
    return VECTOR_ELT(args, i);
}

// A double vector argument, read only.
const double* vec_arg(SEXP args, int i, int* n) {
    SEXP v = arg(args, i);
    require(TYPEOF(v) == REALSXP, "a double vector was expected");
    *n = Rf_length(v);
    return REAL(v);
}

// A double matrix argument as a view of R's storage (read only).
vp::Mat mat_arg(SEXP args, int i) {
    SEXP m = arg(args, i);
    require(TYPEOF(m) == REALSXP && Rf_isMatrix(m), "a double matrix was expected");
    return {REAL(m), Rf_nrows(m), Rf_ncols(m)};
}

// A fresh R matrix and its view; the caller protects it.
SEXP new_matrix(int rows, int cols, vp::Mat* view) {
    SEXP m = Rf_allocMatrix(REALSXP, rows, cols);
    *view = {REAL(m), rows, cols};
    return m;
}

// A fresh R matrix holding a copy of M.
SEXP copy_matrix(const vp::Mat& M, vp::Mat* view) {
    SEXP m = new_matrix(M.rows, M.cols, view);
    if (M.count() > 0) std::memcpy(view->data, M.data, sizeof(double) * M.count());
    return m;
}

SEXP scalar_op(const char* op, SEXP args) {
    int n = 0;
    const double* v = vec_arg(args, 0, &n);
    if (!std::strcmp(op, "sum_squares")) return Rf_ScalarReal(vp::sum_squares(v, n));
    if (!std::strcmp(op, "max_abs")) return Rf_ScalarReal(vp::max_abs(v, n));
    if (!std::strcmp(op, "norm2")) return Rf_ScalarReal(vp::norm2(v, n));
    int nb = 0;
    const double* b = vec_arg(args, 1, &nb);
    require(nb == n, "dot: lengths differ");
    return Rf_ScalarReal(vp::dot(v, b, n));
}

SEXP product_op(const char* op, SEXP args) {
    const vp::Mat A = mat_arg(args, 0);
    const bool transposed = !std::strcmp(op, "gemv_t") || !std::strcmp(op, "gemm_t");
    const int out_rows = transposed ? A.cols : A.rows;
    if (!std::strcmp(op, "gemv") || !std::strcmp(op, "gemv_t")) {
        int n = 0;
        const double* x = vec_arg(args, 1, &n);
        require(n == (transposed ? A.rows : A.cols), "gemv: non-conformable");
        SEXP y = PROTECT(Rf_allocVector(REALSXP, out_rows));
        (transposed ? vp::gemv_t : vp::gemv)(A, x, REAL(y));
        UNPROTECT(1);
        return y;
    }
    if (!std::strcmp(op, "col_sums")) {
        SEXP y = PROTECT(Rf_allocVector(REALSXP, A.cols));
        vp::col_sums(A, REAL(y));
        UNPROTECT(1);
        return y;
    }
    vp::Mat C;
    if (!std::strcmp(op, "crossprod")) {
        SEXP c = PROTECT(new_matrix(A.cols, A.cols, &C));
        vp::crossprod(A, C);
        UNPROTECT(1);
        return c;
    }
    const vp::Mat B = mat_arg(args, 1);
    require(B.rows == (transposed ? A.rows : A.cols), "gemm: non-conformable");
    SEXP c = PROTECT(new_matrix(out_rows, B.cols, &C));
    (transposed ? vp::gemm_t : vp::gemm)(A, B, C);
    UNPROTECT(1);
    return c;
}

// solve, chol, backsolve: NULL where the pipeline's function fails.
SEXP factor_op(const char* op, SEXP args) {
    const vp::Mat M = mat_arg(args, 0);
    require(M.rows == M.cols || !std::strcmp(op, "backsolve"), "square matrix expected");
    vp::Mat out;
    if (!std::strcmp(op, "chol")) {
        SEXP r = PROTECT(copy_matrix(M, &out));
        const bool ok = vp::chol(out);
        UNPROTECT(1);
        return ok ? r : R_NilValue;
    }
    const vp::Mat B = mat_arg(args, 1);
    require(B.rows == M.cols, "right-hand side: wrong number of rows");
    if (!std::strcmp(op, "backsolve")) {
        require(M.rows >= M.cols, "backsolve: too few rows");
        const bool transpose = Rf_asLogical(arg(args, 2)) == TRUE;
        SEXP x = PROTECT(copy_matrix(B, &out));
        vp::backsolve(M, out, transpose);
        UNPROTECT(1);
        return x;
    }
    vp::Mat factors;
    PROTECT(copy_matrix(M, &factors));
    SEXP x = PROTECT(copy_matrix(B, &out));
    bool ok = false;
    {
        vp::Arena arena;
        ok = vp::solve(factors, out, arena);
    }
    UNPROTECT(2);
    return ok ? x : R_NilValue;
}

int int_arg(SEXP args, int i) {
    SEXP v = arg(args, i);
    require(Rf_length(v) == 1 && (Rf_isInteger(v) || Rf_isReal(v)), "a single number was expected");
    return Rf_asInteger(v);
}

// A named list of the given (protected) elements.
SEXP named_list(int n, const SEXP* elements, const char* const* names) {
    SEXP out = PROTECT(Rf_allocVector(VECSXP, n));
    SEXP labels = PROTECT(Rf_allocVector(STRSXP, n));
    for (int i = 0; i < n; ++i) {
        SET_VECTOR_ELT(out, i, elements[i]);
        SET_STRING_ELT(labels, i, Rf_mkChar(names[i]));
    }
    Rf_setAttrib(out, R_NamesSymbol, labels);
    UNPROTECT(2);
    return out;
}

// qr_qty, qr_qy (A, Y) and qr_coef_fitted (A, Y) -> list(coef, fitted).
SEXP qr_op(const char* op, SEXP args) {
    const vp::Mat A = mat_arg(args, 0);
    const vp::Mat Y = mat_arg(args, 1);
    require(A.rows >= A.cols && Y.rows == A.rows, "qr: non-conformable");
    vp::Mat out, coef, fitted;
    if (std::strcmp(op, "qr_coef_fitted") != 0) {
        SEXP r = PROTECT(copy_matrix(Y, &out));
        {
            vp::Arena arena;
            const vp::QR q = vp::qr(A, arena);
            (std::strcmp(op, "qr_qy") ? vp::qr_qty : vp::qr_qy)(q, out, arena);
        }
        UNPROTECT(1);
        return r;
    }
    SEXP parts[] = {PROTECT(new_matrix(A.cols, Y.cols, &coef)),
                    PROTECT(new_matrix(Y.rows, Y.cols, &fitted))};
    {
        vp::Arena arena;
        const vp::QR q = vp::qr(A, arena);
        vp::qr_coef_fitted(q, Y, coef, fitted, arena);
    }
    const char* names[] = {"coef", "fitted"};
    SEXP r = named_list(2, parts, names);
    UNPROTECT(2);
    return r;
}

// svd (X, nu, nv) -> list(d, u, v) as svd() names it (u, v only when asked);
// NULL where the pipeline's svd() fails.
SEXP svd_op(SEXP args) {
    const vp::Mat X = mat_arg(args, 0);
    const int nu = int_arg(args, 1), nv = int_arg(args, 2);
    const int np = X.rows < X.cols ? X.rows : X.cols;
    require(nu >= 0 && nu <= X.rows && nv >= 0 && nv <= X.cols, "svd: bad nu or nv");
    vp::Mat U, V;
    SEXP d = PROTECT(Rf_allocVector(REALSXP, np));
    SEXP u = PROTECT(new_matrix(X.rows, nu, &U));
    SEXP v = PROTECT(new_matrix(X.cols, nv, &V));
    bool ok = false;
    {
        vp::Arena arena;
        ok = vp::svd(X, nu, nv, {REAL(d), np}, U, V, arena);
    }
    SEXP parts[3] = {d};
    const char* names[3] = {"d"};
    int n = 1;
    if (nu > 0) {
        parts[n] = u;
        names[n++] = "u";
    }
    if (nv > 0) {
        parts[n] = v;
        names[n++] = "v";
    }
    SEXP r = ok ? named_list(n, parts, names) : R_NilValue;
    UNPROTECT(3);
    return r;
}

// sym_eigenvalues (M) and pivoted_qr_order (X, 1-based as R's $pivot).
SEXP spectral_op(const char* op, SEXP args) {
    const vp::Mat M = mat_arg(args, 0);
    bool ok = false;
    if (!std::strcmp(op, "sym_eigenvalues")) {
        require(M.rows == M.cols, "square matrix expected");
        SEXP values = PROTECT(Rf_allocVector(REALSXP, M.rows));
        {
            vp::Arena arena;
            ok = vp::sym_eigenvalues(M, {REAL(values), M.rows}, arena);
        }
        UNPROTECT(1);
        return ok ? values : R_NilValue;
    }
    SEXP pivot = PROTECT(Rf_allocVector(INTSXP, M.cols));
    {
        vp::Arena arena;
        ok = vp::pivoted_qr_order(M, {INTEGER(pivot), M.cols}, arena);
    }
    int* pivots = INTEGER(pivot);
    for (int j = 0; ok && j < M.cols; ++j) pivots[j] += 1;  // 1-based, as R indexes
    UNPROTECT(1);
    return ok ? pivot : R_NilValue;
}

// --- minimise: the function is R's, called back for every evaluation --------

// One evaluation; the points evaluated so far are kept in slot kPointsSlot of
// the (protected) result list, grown as needed.
const int kPointsSlot = 2;
struct Evaluation {
    SEXP fn;
    SEXP result;
    int count;
    double t;
    double value;
};

// Runs inside R_ToplevelExec: an R error (or a failed allocation) ends only
// this call.
void evaluate(void* data) {
    auto* e = static_cast<Evaluation*>(data);
    SEXP points = VECTOR_ELT(e->result, kPointsSlot);
    if (e->count == Rf_length(points)) {
        points = Rf_lengthgets(points, 2 * e->count + 16);
        SET_VECTOR_ELT(e->result, kPointsSlot, points);
    }
    REAL(points)
    [e->count++] = e->t;
    SEXP call = PROTECT(Rf_lang2(e->fn, Rf_ScalarReal(e->t)));
    SEXP v = PROTECT(Rf_eval(call, R_GlobalEnv));
    if (Rf_length(v) != 1 || !(Rf_isReal(v) || Rf_isInteger(v) || Rf_isLogical(v)))
        Rf_error("the function must return one number");
    e->value = Rf_asReal(v);
    UNPROTECT(2);
}

struct EvaluationFailed : std::exception {};

// Minimises e's function over [lower, upper]; false when an evaluation
// failed (R has printed its error).
bool run_minimise(Evaluation* e, double lower, double upper, vp::Minimum* found) {
    try {
        *found = vp::minimise(
            [e](double t) {
                e->t = t;
                if (!R_ToplevelExec(evaluate, e)) throw EvaluationFailed();
                return e->value;
            },
            lower, upper);
    } catch (const EvaluationFailed&) { return false; }
    return true;
}

SEXP minimise_op(SEXP args) {
    SEXP fn = arg(args, 0);
    require(Rf_isFunction(fn), "minimise: a function was expected");
    int n = 0;
    const double* lower = vec_arg(args, 1, &n);
    require(n == 1, "minimise: one lower end expected");
    const double* upper = vec_arg(args, 2, &n);
    require(n == 1, "minimise: one upper end expected");
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 3));
    SEXP names = PROTECT(Rf_allocVector(STRSXP, 3));
    const char* labels[] = {"minimum", "objective", "points"};
    for (int i = 0; i < 3; ++i) SET_STRING_ELT(names, i, Rf_mkChar(labels[i]));
    Rf_setAttrib(out, R_NamesSymbol, names);
    SET_VECTOR_ELT(out, kPointsSlot, Rf_allocVector(REALSXP, 0));
    Evaluation e{fn, out, 0, 0.0, 0.0};
    vp::Minimum found{0.0, 0.0};
    const bool ok = run_minimise(&e, *lower, *upper, &found);
    require(ok, "minimise: the function failed");
    SET_VECTOR_ELT(out, 0, Rf_ScalarReal(found.minimum));
    SET_VECTOR_ELT(out, 1, Rf_ScalarReal(found.objective));
    SET_VECTOR_ELT(out, kPointsSlot, Rf_lengthgets(VECTOR_ELT(out, kPointsSlot), e.count));
    UNPROTECT(2);
    return out;
}

}  // namespace

extern "C" SEXP vantor_test_numeric(SEXP op_name, SEXP args) {
    require(Rf_isString(op_name) && Rf_length(op_name) == 1, "op must be a string");
    const char* op = CHAR(STRING_ELT(op_name, 0));
    const char* scalars[] = {"dot", "sum_squares", "max_abs", "norm2"};
    for (const char* s : scalars)
        if (!std::strcmp(op, s)) return scalar_op(op, args);
    const char* products[] = {"gemv", "gemv_t", "gemm", "gemm_t", "crossprod", "col_sums"};
    for (const char* s : products)
        if (!std::strcmp(op, s)) return product_op(op, args);
    const char* factors[] = {"solve", "chol", "backsolve"};
    for (const char* s : factors)
        if (!std::strcmp(op, s)) return factor_op(op, args);
    const char* qrs[] = {"qr_qty", "qr_qy", "qr_coef_fitted"};
    for (const char* s : qrs)
        if (!std::strcmp(op, s)) return qr_op(op, args);
    if (!std::strcmp(op, "svd")) return svd_op(args);
    if (!std::strcmp(op, "sym_eigenvalues") || !std::strcmp(op, "pivoted_qr_order"))
        return spectral_op(op, args);
    if (!std::strcmp(op, "minimise")) return minimise_op(args);
    Rf_error("vantor_test_numeric: unknown op '%s'", op);
}
