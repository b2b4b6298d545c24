// The common case of socp()'s input recognised in one pass: f and b plain
// double vectors, A a plain double matrix of their sizes (or a small
// dgCMatrix without dimension names, made dense as R's checks make it), E
// and g absent or a plain matrix and vector of theirs, the cone sizes whole
// and summing to A's rows, all entries finite, and sizes well inside the
// core's 32-bit arithmetic.  Such data pass every check of the R layer
// unchanged (R/validate.R), so the checked problem is made here at once;
// anything else gives NULL, and the R layer checks it one check at a time,
// with its messages.  Nothing here decides an error.
#include <climits>
#include <cmath>
#include <cstring>

#include "glue/convert.h"
#include "glue/entry_rules.h"
#include "glue/glue.h"
#include "pipeline/base/cost.h"

namespace vg = vantor::glue;
namespace vp = vantor::pipeline;

namespace {

// A double vector of finite entries, with no attribute.
bool plain_vector(SEXP v) {
    if (TYPEOF(v) != REALSXP || ATTRIB(v) != R_NilValue || XLENGTH(v) == 0) return false;
    const double* x = REAL(v);
    for (R_xlen_t i = 0; i < XLENGTH(v); ++i)
        if (!std::isfinite(x[i])) return false;
    return true;
}

// A rows x cols double matrix of finite entries whose one attribute is its
// dimensions.
bool plain_matrix(SEXP M, R_xlen_t rows, R_xlen_t cols) {
    if (TYPEOF(M) != REALSXP || IS_S4_OBJECT(M)) return false;
    SEXP attrib = ATTRIB(M);
    if (attrib == R_NilValue || CDR(attrib) != R_NilValue || TAG(attrib) != R_DimSymbol)
        return false;
    SEXP dim = CAR(attrib);
    if (TYPEOF(dim) != INTSXP || XLENGTH(dim) != 2 || INTEGER(dim)[0] != rows ||
        INTEGER(dim)[1] != cols)
        return false;
    if (static_cast<double>(rows) * cols > INT_MAX) return false;
    const double* x = REAL(M);
    for (R_xlen_t i = 0; i < XLENGTH(M); ++i)
        if (!std::isfinite(x[i])) return false;
    return true;
}

// Matrix's class of compressed columns, as R's checks take it: the class
// "dgCMatrix" of package "Matrix" and nothing more.
bool dgc_class(SEXP M) {
    if (!IS_S4_OBJECT(M)) return false;
    SEXP klass = Rf_getAttrib(M, R_ClassSymbol);
    if (TYPEOF(klass) != STRSXP || XLENGTH(klass) != 1 ||
        std::strcmp(CHAR(STRING_ELT(klass, 0)), "dgCMatrix") != 0)
        return false;
    SEXP attrib = ATTRIB(klass);
    if (attrib == R_NilValue || CDR(attrib) != R_NilValue ||
        std::strcmp(CHAR(PRINTNAME(TAG(attrib))), "package") != 0)
        return false;
    SEXP package = CAR(attrib);
    return TYPEOF(package) == STRSXP && XLENGTH(package) == 1 &&
           std::strcmp(CHAR(STRING_ELT(package, 0)), "Matrix") == 0;
}

// The largest sparse A taken as plain data, in dense entries: the one-call
// path is for small problems, and a larger A is made dense once, by R's
// checks (a refusal here after making it dense would make it twice).
constexpr double kPlainSparseEntries = 1 << 20;

// A dgCMatrix of rows x cols without dimension names and within
// kPlainSparseEntries, made dense when its slots describe a matrix of
// finite entries (vantor_dense_from_csc() checks them); NULL otherwise.
SEXP plain_sparse(SEXP M, R_xlen_t rows, R_xlen_t cols) {
    if (!dgc_class(M) || static_cast<double>(rows) * cols > kPlainSparseEntries) return R_NilValue;
    SEXP dim = Rf_getAttrib(M, Rf_install("Dim"));
    if (TYPEOF(dim) != INTSXP || XLENGTH(dim) != 2 || INTEGER(dim)[0] != rows ||
        INTEGER(dim)[1] != cols)
        return R_NilValue;
    SEXP dimnames = Rf_getAttrib(M, Rf_install("Dimnames"));
    if (TYPEOF(dimnames) != VECSXP || XLENGTH(dimnames) != 2 ||
        VECTOR_ELT(dimnames, 0) != R_NilValue || VECTOR_ELT(dimnames, 1) != R_NilValue)
        return R_NilValue;
    SEXP dense = PROTECT(vantor_dense_from_csc(dim, Rf_getAttrib(M, Rf_install("p")),
                                               Rf_getAttrib(M, Rf_install("i")),
                                               Rf_getAttrib(M, Rf_install("x"))));
    if (dense != R_NilValue && !plain_matrix(dense, rows, cols)) dense = R_NilValue;
    UNPROTECT(1);
    return dense;
}

// E x = g over n variables: both absent, or g a plain vector and E a plain
// matrix of its rows.
bool plain_equalities(SEXP E, SEXP g, R_xlen_t n) {
    if (E == R_NilValue && g == R_NilValue) return true;
    return plain_vector(g) && plain_matrix(E, XLENGTH(g), n);
}

// The cone sizes as an integer vector when they are whole numbers >= 1,
// with no attribute, summing to m (integers as given, doubles converted);
// NULL otherwise.
SEXP plain_cones(SEXP cones, R_xlen_t m) {
    const R_xlen_t L = XLENGTH(cones);
    if (ATTRIB(cones) != R_NilValue || L == 0) return R_NilValue;
    double sum = 0;
    if (TYPEOF(cones) == INTSXP) {
        for (R_xlen_t i = 0; i < L; ++i) {
            const int k = INTEGER(cones)[i];
            if (k == NA_INTEGER || k < 1) return R_NilValue;
            sum += k;
        }
        return sum == static_cast<double>(m) ? cones : R_NilValue;
    }
    if (TYPEOF(cones) != REALSXP) return R_NilValue;
    for (R_xlen_t i = 0; i < L; ++i) {
        const double k = REAL(cones)[i];
        if (!(k >= 1) || k != std::floor(k) || k > INT_MAX) return R_NilValue;
        sum += k;
    }
    if (sum != static_cast<double>(m)) return R_NilValue;
    SEXP out = Rf_allocVector(INTSXP, L);
    for (R_xlen_t i = 0; i < L; ++i) INTEGER(out)[i] = static_cast<int>(REAL(cones)[i]);
    return out;
}

// The largest problems the phases hand the core (one more variable, the
// bounding cone's n + 2 rows and one recession row, two more cones) inside
// its 32-bit sizes, as R's .check_sizes() asks.
bool sizes_fit(double n, double m, double L) {
    const double nb = n + 1, rows = m + nb + 2;
    return vp::core_work_doubles(nb, rows, L + 2) <= INT_MAX && rows * nb <= INT_MAX &&
           2 * n * n + 12 * n + 11 <= INT_MAX && m * n <= INT_MAX;
}

}  // namespace

// .Call(C_vantor_plain_problem, f, b, A, E, g, cones): the checked problem
// list(f, A, b, cones, E, g, n, m, labels, cone_order) of plain data, as
// R's checks return it, or NULL.
extern "C" SEXP vantor_plain_problem(SEXP f, SEXP b, SEXP A, SEXP E, SEXP g, SEXP cones) {
    if (!plain_vector(f) || !plain_vector(b)) return R_NilValue;
    const R_xlen_t n = XLENGTH(f), m = XLENGTH(b);
    if (n > INT_MAX || m > INT_MAX) return R_NilValue;
    SEXP dense = PROTECT(plain_sparse(A, m, n));
    if (dense != R_NilValue) A = dense;
    SEXP sizes = PROTECT(plain_matrix(A, m, n) && plain_equalities(E, g, n) ? plain_cones(cones, m)
                                                                            : R_NilValue);
    if (sizes == R_NilValue || !sizes_fit(static_cast<double>(n), static_cast<double>(m),
                                          static_cast<double>(XLENGTH(sizes)))) {
        UNPROTECT(2);
        return R_NilValue;
    }
    const char* names[] = {"f", "A", "b", "cones", "E", "g", "n", "m", "labels", "cone_order", ""};
    SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
    SET_VECTOR_ELT(out, 0, f);
    SET_VECTOR_ELT(out, 1, A);
    SET_VECTOR_ELT(out, 2, b);
    SET_VECTOR_ELT(out, 3, sizes);
    SET_VECTOR_ELT(out, 4, E);
    SET_VECTOR_ELT(out, 5, g);
    SET_VECTOR_ELT(out, 6, Rf_ScalarInteger(static_cast<int>(n)));
    SET_VECTOR_ELT(out, 7, Rf_ScalarInteger(static_cast<int>(m)));
    const char* label_names[] = {"x", "z", "y", ""};
    SET_VECTOR_ELT(out, 8, Rf_mkNamed(VECSXP, label_names));
    SET_VECTOR_ELT(out, 9, Rf_mkString("last"));
    UNPROTECT(3);
    return out;
}

// .Call(C_vantor_matched_call, call, formals): socp()'s call as
// match.call() gives it, with `socp` at its head, for the common case of
// arguments given by position or by their full names (`formals` the
// formals' names, in order); NULL for anything else (a partial name, `...`,
// an empty argument), which match.call() then matches.
extern "C" SEXP vantor_matched_call(SEXP call, SEXP formals) {
    const int count = Rf_length(formals);
    SEXP given[64];
    if (count > 64) return R_NilValue;
    for (int k = 0; k < count; ++k) given[k] = nullptr;
    // Named arguments first, then the others in the formals left free.
    for (SEXP a = CDR(call); a != R_NilValue; a = CDR(a)) {
        if (CAR(a) == R_MissingArg || CAR(a) == R_DotsSymbol) return R_NilValue;
        if (TAG(a) == R_NilValue) continue;
        const char* name = CHAR(PRINTNAME(TAG(a)));
        int k = 0;
        while (k < count && std::strcmp(name, CHAR(STRING_ELT(formals, k))) != 0) ++k;
        if (k == count || given[k] != nullptr) return R_NilValue;
        given[k] = CAR(a);
    }
    int next = 0;
    for (SEXP a = CDR(call); a != R_NilValue; a = CDR(a)) {
        if (TAG(a) != R_NilValue) continue;
        while (next < count && given[next] != nullptr) ++next;
        if (next == count) return R_NilValue;
        given[next] = CAR(a);
    }
    int supplied = 0;
    for (int k = 0; k < count; ++k) supplied += given[k] != nullptr;
    SEXP out = PROTECT(Rf_allocVector(LANGSXP, supplied + 1));
    SETCAR(out, Rf_install("socp"));
    SEXP at = CDR(out);
    for (int k = 0; k < count; ++k) {
        if (given[k] == nullptr) continue;
        SETCAR(at, given[k]);
        SET_TAG(at, Rf_installChar(STRING_ELT(formals, k)));
        at = CDR(at);
    }
    UNPROTECT(1);
    return out;
}

namespace {

// The default cone order as socp() receives it: its default c("last",
// "first") or "last", without attributes.
bool default_cone_order(SEXP order) {
    if (TYPEOF(order) != STRSXP || ATTRIB(order) != R_NilValue) return false;
    const R_xlen_t k = XLENGTH(order);
    if (k < 1 || k > 2 || std::strcmp(CHAR(STRING_ELT(order, 0)), "last") != 0) return false;
    return k == 1 || std::strcmp(CHAR(STRING_ELT(order, 1)), "first") == 0;
}

// Whether the BLAS runs at the count the solve wants (solve_threads()), so
// that nothing is to be set and given back: `threads` the count now (NA
// when it cannot be set).
bool threads_as_wanted(SEXP settings, double threads, double n, double m, double L) {
    const SEXP given = vg::field(settings, "threads");
    const int k = given == R_NilValue ? 0 : Rf_asInteger(given);
    const int want = vg::solve_threads(k == NA_INTEGER ? 0 : k, n, m, L);
    return want == 0 || !(threads >= 1) || threads == want;
}

}  // namespace

// .Call(C_vantor_socp_plain, call, formals, f, b, A, E, g, cones, cone_order,
// P, x, z, settings, control, terms, options, defaults): the whole of
// socp() on plain data (vantor_plain_problem()) from no start, at the
// default cone order, without P, log or progress callback, on a BLAS
// already at the thread count the solve wants and with a cost estimate
// surely below every threshold (cost_limits() of R's options and the
// defaults); `terms` c(threads, dense rate, rank-one rate, started).  Gives
// the result (vantor_solve_fit()); or list(native, problem, call) for R to
// finish the result from the native one; or NULL for R to take the call
// through its checks one by one.  The arguments come in the order R's
// checks evaluate them.
extern "C" SEXP vantor_socp_plain(SEXP call, SEXP formals, SEXP f, SEXP b, SEXP A, SEXP E, SEXP g,
                                  SEXP cones, SEXP cone_order, SEXP P, SEXP x, SEXP z,
                                  SEXP settings, SEXP control, SEXP terms, SEXP options,
                                  SEXP defaults) {
    SEXP P0 = PROTECT(vantor_plain_problem(f, b, A, E, g, cones));
    const double* t = REAL(terms);
    const bool plain = P0 != R_NilValue && default_cone_order(cone_order) && P == R_NilValue &&
                       x == R_NilValue && z == R_NilValue &&
                       Rf_asLogical(vg::field(settings, "verbose")) == 0 &&
                       vg::field(settings, "progress") == R_NilValue;
    if (!plain) {
        UNPROTECT(1);
        return R_NilValue;
    }
    const double n = XLENGTH(f), m = XLENGTH(b), L = XLENGTH(VECTOR_ELT(P0, 3));
    const double k = g == R_NilValue ? 0 : XLENGTH(g);
    const vg::CostLimits limits = vg::cost_limits(options, REAL(defaults));
    SEXP matched =
        PROTECT(threads_as_wanted(settings, t[0], n, m, L) &&
                        vg::surely_small_cost(n, m, L, k, t + 1, limits.bytes, limits.seconds)
                    ? vantor_matched_call(call, formals)
                    : R_NilValue);
    if (matched == R_NilValue) {
        UNPROTECT(2);
        return R_NilValue;
    }
    SEXP budget = PROTECT(Rf_allocVector(REALSXP, 3));
    REAL(budget)[0] = t[1];
    REAL(budget)[1] = t[2];
    REAL(budget)[2] = t[3];
    SEXP out = PROTECT(vantor_solve_fit(P0, settings, budget, control, matched));
    if (!Rf_inherits(out, "vantor_socp")) {
        const char* names[] = {"native", "problem", "call", ""};
        SEXP unfinished = Rf_mkNamed(VECSXP, names);
        SET_VECTOR_ELT(unfinished, 0, out);
        SET_VECTOR_ELT(unfinished, 1, P0);
        SET_VECTOR_ELT(unfinished, 2, matched);
        out = unfinished;
    }
    UNPROTECT(4);
    return out;
}
