// The phases of a solve: feasibility, optimisation, certificates.
#ifndef VANTOR_PIPELINE_PHASES_H
#define VANTOR_PIPELINE_PHASES_H

#include <functional>
#include <utility>
#include <vector>

#include "pipeline/phases/core_run.h"

namespace vantor {
namespace pipeline {

// |min s| below this fraction of the data's scale counts as 0.
constexpr double kFlatTol = 1e-7;

// A phase's steps return true once the phase has ended; this one sets its
// outcome and says so.
template <typename Result>
bool end_with(Result& out, Result value) {
    out = std::move(value);
    return true;
}

// The feasibility phase on Q: minimise s subject to A x + b + s e in K and
// ||x|| <= R, at the potential weight nu, its iterations counted as
// `phase`'s.  Either a strictly feasible v (with the radius reached), or
// a finished outcome, or (when not certifying) nothing.  `accept`, when
// given, is asked between chunks and at the end whether the iterate's x
// already serves (its answer non-empty: the phase's v), before s < 0.
using Acceptor = std::function<std::vector<double>(const double* x)>;
struct FeasibilityRun {
    enum class Ending {
        kFeasible,  // v strictly feasible, R the radius reached
        kFinished,  // outcome is the solve's
        kNothing
    } ending = Ending::kNothing;
    std::vector<double> v;
    double R = 0;
    Outcome outcome;
};
FeasibilityRun run_feasibility(const Reduced& Q, double R, double nu, SolveContext cx, Phase phase,
                               bool certify, Arena& arena, const Acceptor& accept = Acceptor());

// A strictly feasible v of Q without a feasibility phase where none is
// needed, v = 0 when b lies strictly inside; else from the solve's own
// phase (certifying), its point pulled in towards the origin when the phase
// had to grow its ball (a point from the first ball lies within R already,
// and moving it more often hurt than helped), and R grown to 4 ||v||.  The
// phase's run as it ended otherwise (nothing when n = 0).
FeasibilityRun feasible_point(const Reduced& Q, double& R, double nu, SolveContext cx,
                              Arena& arena);

// z_K normalised to b'z = -1 and projected onto A'z = 0; ok when it passes
// as a certificate of infeasibility with margin.
struct Certificate {
    bool ok = false;
    std::vector<double> z;
};
Certificate infeasibility_cert(const Reduced& Q, const double* zK, Arena& arena);

// A certificate of infeasibility sought as a primal point, when the
// feasibility phase's dual point z_K did not pass as one: z = z0 + N w,
// with z0 the point z_K moved onto A'z = 0 and scaled to b'z = -1, and N
// an orthonormal basis of the vectors orthogonal to b and to the columns of
// A.  Every such z meets A'z = 0 and b'z = -1 to the rounding of N, so a w
// that puts z strictly inside K proves infeasibility whatever the accuracy
// of the dual iterates that led to z0: the core keeps its primal iterates
// strictly feasible to the bit, but A'z = f only as well as it solves its
// Newton systems, and on a nearly feasible problem (a margin -b'z_K of
// 1e-7 of e'z_K, say) that drift is as large as the margin.  The search is
// the feasibility phase on (N, z0), its iterations counted as the
// certificate's; empty when it finds no such w, or when N would have more
// than kSearchColumns columns.
std::vector<double> certificate_search(const Reduced& Q, const double* zK, double nu,
                                       SolveContext cx, Arena& arena);

// The feasibility phase's dual point z_K, when it did not pass as a
// certificate, as a candidate for the result's checks in the user's data:
// normalised by -b'z_K, projected onto A'z = 0 and then alternately onto
// the closed cones and back onto A'z = 0 (the projection pushes the
// near-zero blocks of inactive constraints out of their cones by about the
// rounding of the large ones), and scaled to b'z = -1.  Empty when b'z_K
// >= 0 or the result is not finite.
std::vector<double> candidate_certificate(const Reduced& Q, const double* zK, Arena& arena);

// The optimisation phase from a strictly feasible v, with nu as the
// potential weight (the first one when automatic).
Outcome run_optimisation(const Reduced& Q, std::vector<double> v, const double* z0, double R,
                         double nu, SolveContext cx, Arena& arena);

// d scaled to f'd = -1 when it passes as a recession direction (A d in the
// closed cones, f'd < 0, each with a margin relative to the data); empty
// otherwise.
std::vector<double> recession_direction(const Reduced& Q, const double* d, Arena& arena);

// Is the problem unbounded?  (v, zK) is the bounded problem's solution with
// the bound active.  Either a direction, or a finished outcome (a limit,
// with that pair), or neither.
struct Recession {
    bool has_d = false;
    std::vector<double> d;
    bool has_stop = false;
    Outcome stop;
};
Recession recession(const Reduced& Q, const std::vector<double>& v, const std::vector<double>& zK,
                    double nu, SolveContext cx, Arena& arena);

// The outcome of a run that ended on a limit or a failure.
Outcome limit_outcome(const RunResult& r, const std::vector<double>* v,
                      const std::vector<double>* z);

// No free variable reaches the cones (n = 0): A x + b = b.
Outcome solve_fixed(const Reduced& Q, bool d_null, Arena& arena);

// A block whose rows of A are all zero has the constant slack b_j, the same
// at every x.  When b_j = (h, t) lies outside its cone, z_j = (-h/||h||, 1)
// (z_j = (0, 1) when h = 0, z_j = 1 on a half-line) is in the cone with b_j'z_j = t - ||h|| < 0 and
// A_j'z_j = 0: the violated constant blocks alone prove infeasibility, with
// no iteration and exactly.  That certificate on the blocks outside their
// cone by more than tol times their size, scaled to b'z = -1; empty when
// there is none.
std::vector<double> constant_certificate(const Reduced& Q, double tol, Arena& arena);
Outcome constant_infeasible(std::vector<double> cert);

// The interrupted outcome: the optimisation phase's last strictly feasible
// pair (x and the first m entries of z), no point before that phase.
Outcome interrupted_outcome(const Interrupted& stop, int m);

}  // namespace pipeline
}  // namespace vantor

#endif
