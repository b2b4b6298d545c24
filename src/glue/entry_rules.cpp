/*
 * Settles the thread count of a solve and whether its cost is plainly small. cost_limits() reads
 * the limits from R's options, and surely_small_cost() compares a bound with them. NaN carries
 * doubt between the two: it fails both comparisons, so a malformed option or unknown rate never
 * counts as small.
 */
#include "glue/entry_rules.h"

#include <algorithm>
#include <cmath>

namespace vantor {
namespace glue {

int solve_threads(int given, double n, double m, double L) {
    if (given >= 1) return given;
    // With n = 100 and m = 200, L = 2 gives 1e6 and returns 0, while L = 4 gives 5e5 and returns
    // 1.
    return n * n * m / L >= kThreadsAutoWork ? 0 : 1;
}

bool surely_small_cost(double n, double m, double L, double k, const double rates[2], double bytes,
                       double seconds) {
    const double s = n + m + L + 4 + k;
    // min() as R's: NaN when either rate is.
    const double slower = std::isnan(rates[0]) || std::isnan(rates[1])
                              ? rates[0] + rates[1]
                              : std::min(rates[0], rates[1]);
    // A zero rate makes the right side 0, so the answer is false.
    return 256 * (s * s) <= bytes && 16 * std::pow(s, 3.0) <= seconds * slower;
}

namespace {

// The option's number, `fallback` when it is unset, NaN when it is not one
// number.
double option_number(SEXP options, SEXP name, double fallback) {
    for (SEXP o = options; o != R_NilValue; o = CDR(o)) {
        // R symbols are unique, so comparing pointers suffices.
        if (TAG(o) != name) continue;
        SEXP v = CAR(o);
        if (v == R_NilValue) return fallback;
        if (XLENGTH(v) != 1) return NAN;
        if (TYPEOF(v) == REALSXP) return REAL(v)[0];
        if (TYPEOF(v) == INTSXP) return INTEGER(v)[0] == NA_INTEGER ? NAN : INTEGER(v)[0];
        return NAN;
    }
    return fallback;
}

}  // namespace

CostLimits cost_limits(SEXP options, const double defaults[3]) {
    static SEXP memory = Rf_install("vantor.memory_check_bytes");
    static SEXP notice_bytes = Rf_install("vantor.cost_notice_bytes");
    static SEXP notice_seconds = Rf_install("vantor.cost_notice_seconds");
    if (TYPEOF(options) != LISTSXP) return {NAN, NAN};
    const double a = option_number(options, memory, defaults[0]);
    const double b = option_number(options, notice_bytes, defaults[1]);
    // std::min() could drop a NaN, depending on the argument order.
    const double bytes = std::isnan(a) || std::isnan(b) ? NAN : std::min(a, b);
    return {bytes, option_number(options, notice_seconds, defaults[2])};
}

}  // namespace glue
}  // namespace vantor
