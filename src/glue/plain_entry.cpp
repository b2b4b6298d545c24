// The common case of socp()'s input recognised in one pass: f and b plain
// double vectors, A a plain double matrix of their sizes, no E or g, the
// cone sizes whole and summing to A's rows, all entries finite, and sizes
// well inside the core's 32-bit arithmetic.  Such data pass every check of
// the R layer unchanged (R/validate.R), so the checked problem is made here
// at once; anything else gives NULL, and the R layer checks it one check at
// a time, with its messages.  Nothing here decides an error.
#include <climits>
#include <cmath>

#include "glue/glue.h"
#include "pipeline/base/cost.h"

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
    const double* x = REAL(M);
    for (R_xlen_t i = 0; i < XLENGTH(M); ++i)
        if (!std::isfinite(x[i])) return false;
    return true;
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
    if (E != R_NilValue || g != R_NilValue || !plain_vector(f) || !plain_vector(b))
        return R_NilValue;
    const R_xlen_t n = XLENGTH(f), m = XLENGTH(b);
    if (n > INT_MAX || m > INT_MAX || !plain_matrix(A, m, n)) return R_NilValue;
    SEXP sizes = PROTECT(plain_cones(cones, m));
    if (sizes == R_NilValue || !sizes_fit(static_cast<double>(n), static_cast<double>(m),
                                          static_cast<double>(XLENGTH(sizes)))) {
        UNPROTECT(1);
        return R_NilValue;
    }
    const char* names[] = {"f", "A", "b", "cones", "E", "g", "n", "m", "labels", "cone_order", ""};
    SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
    SET_VECTOR_ELT(out, 0, f);
    SET_VECTOR_ELT(out, 1, A);
    SET_VECTOR_ELT(out, 2, b);
    SET_VECTOR_ELT(out, 3, sizes);
    SET_VECTOR_ELT(out, 6, Rf_ScalarInteger(static_cast<int>(n)));
    SET_VECTOR_ELT(out, 7, Rf_ScalarInteger(static_cast<int>(m)));
    const char* label_names[] = {"x", "z", "y", ""};
    SET_VECTOR_ELT(out, 8, Rf_mkNamed(VECSXP, label_names));
    SET_VECTOR_ELT(out, 9, Rf_mkString("last"));
    UNPROTECT(2);
    return out;
}
