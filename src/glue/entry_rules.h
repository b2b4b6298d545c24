// Two rules of socp()'s entry, written once for the R layer (through
// cost_entry.cpp) and for the one-call path of plain problems
// (plain_entry.cpp).
#ifndef VANTOR_GLUE_ENTRY_RULES_H
#define VANTOR_GLUE_ENTRY_RULES_H

#include <Rinternals.h>

namespace vantor {
namespace glue {

// BLAS threads during a solve.  The core's BLAS calls are one rank update
// per cone and term, of about n^2 m/L flops for the average cone, so a
// threaded BLAS pays a hand-off per call that only large updates repay:
// threads slow socp() down below n^2 m/L = 1e6 and speed it up above
// (bench/defaults.md, "BLAS threads").  And the split of a call among
// threads changes the order of some sums, so the last bits of the result
// depend on the thread count and, with OpenBLAS's default of one thread per
// core, on the machine.  Hence: a given count k is used for the whole solve
// (k = 1: the same bits on every machine); by default one thread below
// kThreadsAutoWork and the BLAS's own setting from there on.
constexpr double kThreadsAutoWork = 1e6;

// The count for a problem of n variables and m rows in L cones: `given`
// when it is set (>= 1), 1 below kThreadsAutoWork, else 0 (the BLAS left as
// it is).
int solve_threads(int given, double n, double m, double L);

// Whether the cost estimate (src/pipeline/base/cost.h) is surely at most
// `bytes` of memory and `seconds` an iteration at these flop rates, from a
// bound in closed form (cheaper than the estimate itself, which matters for
// a small solve).  With s = n + m + k + L + 4 (k equality rows), every size
// the estimate counts (n - k, the rows of the phases' problems, the cones
// with the bounding one) is at most s, its doubles at most 21 s^2 + 30 s <=
// 27 s^2 (s >= 5), so its bytes at most 256 s^2; and an iteration's flops at
// most 2.4 s^3 at the dense rate and 10 s^3 at the rank-one rate (s >= 6),
// so its time at most 16 s^3 at the slower rate.  False for any NaN.
bool surely_small_cost(double n, double m, double L, double k, const double rates[2], double bytes,
                       double seconds);

// The limits below which a solve is neither checked for memory nor
// announced (R/cost.R): c(bytes, seconds), bytes the smaller of the options
// vantor.memory_check_bytes and vantor.cost_notice_bytes, seconds the
// option vantor.cost_notice_seconds, each its default (`defaults`, in that
// order) when unset.  Read from R's option list (.Options) as data; NaN
// limits (no small cost) when an option is set to anything but one number.
struct CostLimits {
    double bytes, seconds;
};
CostLimits cost_limits(SEXP options, const double defaults[3]);

}  // namespace glue
}  // namespace vantor

#endif
