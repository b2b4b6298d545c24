// A compressed-column sparse matrix (Matrix's dgCMatrix slots) made dense,
// for the R layer's validation: the slots are checked first, since a column
// pointer or row index out of range would make the conversion write outside
// the dense matrix.  R keeps the diagnosis: any slot that fails gives NULL,
// and the caller then asks validObject() what is wrong.
#include <climits>

#include "glue/glue.h"

namespace {

// Dim a pair of non-negative sizes whose product fits an R vector indexed
// by int; p non-decreasing from 0, one entry per column and one more; i and
// x as long as p's last entry.
bool layout_ok(SEXP dim, SEXP p, SEXP i, SEXP x) {
    if (TYPEOF(dim) != INTSXP || XLENGTH(dim) != 2 || TYPEOF(p) != INTSXP || TYPEOF(i) != INTSXP ||
        TYPEOF(x) != REALSXP)
        return false;
    const int rows = INTEGER(dim)[0], cols = INTEGER(dim)[1];
    if (rows == NA_INTEGER || cols == NA_INTEGER || rows < 0 || cols < 0) return false;
    if (static_cast<double>(rows) * cols > INT_MAX) return false;
    if (XLENGTH(p) != static_cast<R_xlen_t>(cols) + 1) return false;
    const int* pp = INTEGER(p);
    if (pp[0] != 0) return false;
    for (int j = 0; j < cols; ++j)
        if (pp[j + 1] == NA_INTEGER || pp[j + 1] < pp[j]) return false;
    return XLENGTH(i) == pp[cols] && XLENGTH(x) == pp[cols];
}

// Row indices in range and strictly increasing within each column (no entry
// given twice).
bool rows_ok(int rows, int cols, const int* pp, const int* ii) {
    for (int j = 0; j < cols; ++j)
        for (int k = pp[j]; k < pp[j + 1]; ++k) {
            if (ii[k] == NA_INTEGER || ii[k] < 0 || ii[k] >= rows) return false;
            if (k > pp[j] && ii[k] <= ii[k - 1]) return false;
        }
    return true;
}

}  // namespace

// .Call(C_vantor_dense_from_csc, Dim, p, i, x): the dense double matrix, or
// NULL when the slots do not describe one.
extern "C" SEXP vantor_dense_from_csc(SEXP dim, SEXP p, SEXP i, SEXP x) {
    if (!layout_ok(dim, p, i, x)) return R_NilValue;
    const int rows = INTEGER(dim)[0], cols = INTEGER(dim)[1];
    const int* pp = INTEGER(p);
    const int* ii = INTEGER(i);
    if (!rows_ok(rows, cols, pp, ii)) return R_NilValue;
    SEXP out = PROTECT(Rf_allocMatrix(REALSXP, rows, cols));
    double* dense = REAL(out);
    const double* xx = REAL(x);
    for (R_xlen_t k = 0; k < static_cast<R_xlen_t>(rows) * cols; ++k) dense[k] = 0;
    for (int j = 0; j < cols; ++j)
        for (int k = pp[j]; k < pp[j + 1]; ++k)
            dense[static_cast<R_xlen_t>(j) * rows + ii[k]] = xx[k];
    UNPROTECT(1);
    return out;
}
