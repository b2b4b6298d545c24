#include "pipeline/solve_problem.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "pipeline/base/sparse_rows.h"
#include "pipeline/phases/solve_reduced.h"
#include "pipeline/transforms/face.h"

namespace vantor {
namespace pipeline {

namespace {

// Thrown when the time limit leaves no room for the reduction of a problem:
// the solve ends at the time limit before any point.
struct NoTimeForSetup {};

// Whether the reduction's estimate takes A as sparse (read only under a
// time limit: the test passes over A).  With equalities A N is formed
// from A; its sparsity is A's when the elimination keeps it.
bool budget_sparse(const Problem& P, const Budget& budget) {
    return budget.time_limited() && mostly_zero(P.A);
}

// The reduction of P, unless its factorisations (by their estimate: the
// Gram matrix and the SVD of E first, the SVD of an ill-conditioned A N
// when it comes to that) would outlast the time left.
std::unique_ptr<Reduction> timed_reduce(const Problem& P, SolveContext cx, Arena& arena) {
    const CostShape shape{static_cast<double>(P.n), static_cast<double>(P.m),
                          static_cast<double>(P.lay.count), static_cast<double>(P.E.rows),
                          budget_sparse(P, cx.info.budget)};
    Budget& budget = cx.info.budget;
    if (!budget.fits(setup_seconds(shape, budget.rates()))) throw NoTimeForSetup{};
    const SvdGate before_svd = [&budget](int rows, int cols) {
        if (!budget.fits(svd_seconds(rows, cols, budget.rates()))) throw NoTimeForSetup{};
    };
    return reduce(P, arena, before_svd);
}

// Whether the result's multipliers of P's equalities are formed: always,
// but for a solve stopped at the time limit, when they do not fit in the
// time left and the one iteration the limit may overrun.  (A solve that
// converged keeps them: without them its dual point is incomplete.)
bool multipliers_fit(const Problem& P, int code, const Budget& budget) {
    if (P.E.rows == 0 || code != kTimeLimit || !budget.time_limited()) return true;
    const double seconds = multiplier_seconds(P.n, P.E.rows, budget.rates());
    const double overrun = budget.measured() ? budget.sec_per_iter() : 0;
    return !(seconds > budget.time_left() + overrun);
}

// One solve of the presolved problem from (x0, z0) in its coordinates.
Outcome solve_reduction(const Reduction& red, const std::vector<double>* x0,
                        const std::vector<double>* z0, double nu, SolveContext cx, Arena& arena) {
    Outcome out;
    if (!red.consistent) {
        out.code = kInfeasible;
        out.notes = kNoteEqualities;
        return out;
    }
    const Reduced& Q = red.reduced();
    std::vector<double> v, zr;
    ReducedStart start;
    if (x0 != nullptr && Q.n > 0) {
        red.to_v(x0->data(), v);
        start.v = v.data();
    }
    if (z0 != nullptr) {
        zr = *z0;
        red.from_z(zr);
        start.z = zr.data();
    }
    start.d_null = red.has_d_null;
    start.smin = red.smin;
    start.nu = nu;
    return solve_reduced(Q, start, cx, arena);
}

// The potential weight's start when it is automatic: the best fixed nu
// grows about like L^(1/4) with the number of cones, hence 8 L^(1/4) in
// [8, 50]; the optimisation phase then adapts it.
double nu_start(int L) { return std::min(50.0, std::max(8.0, 8 * std::pow(L, 0.25))); }

// Infeasibility that presolve's bound propagation proved: its certificate
// mapped back and checked on the user's data, as a phase's would be.
Result presolve_infeasible(const Problem& P0, const Presolved& pre, const Control& ctrl,
                           Arena& arena) {
    std::unique_ptr<Reduction> red = reduce(pre.problem(), arena);
    // Inconsistent equalities are the phases' case, with their own note.
    if (!red->consistent) return Result();
    Outcome out;
    out.code = kInfeasible;
    out.has_cert = true;
    out.cert = pre.infeasible_z;
    return finish(out, P0, pre.problem(), pre, *red, ctrl, arena);
}

// Inconsistent equalities (of E, or of the rows presolve made equalities)
// are an outcome only with a proof: their certificate mapped back and
// checked on the user's data.  One the checks refuse is a finding of
// rounding, and the phases solve the problem with E x = g at its least-
// squares solution instead.  True when the equalities stand proved
// inconsistent (`res` holds that outcome).
bool equalities_inconsistent(const Problem& P0, const Presolved& pre, Reduction& red,
                             const Control& ctrl, Arena& arena, Result& res) {
    if (red.consistent) return false;
    Outcome out;
    out.code = kInfeasible;
    out.notes = kNoteEqualities;
    res = finish(out, P0, pre.problem(), pre, red, ctrl, arena);
    if (res.code == kInfeasible) return true;
    red.consistent = true;
    return false;
}

Result solve_presolved(const Problem& P0, Presolved& pre, const double* x0, const double* z0,
                       SolveContext user, Arena& arena) {
    // The phases work in the presolved problem's objective; finish() checks
    // in the user's.
    Control scaled = user.ctrl;
    scaled.objective_factor = pre.objective_factor();
    const SolveContext cx{scaled, user.info, user.observer};
    const double nu = cx.ctrl.nu_auto ? nu_start(pre.problem().lay.count) : cx.ctrl.nu;
    std::vector<double> x, z;
    bool has_x = false, has_z = false;
    if (x0 != nullptr) {
        x.assign(x0, x0 + P0.n);
        has_x = from_user_x(pre, x);
    }
    if (z0 != nullptr) {
        z.assign(z0, z0 + P0.m);
        has_z = from_user_z(pre, z, arena);
    }
    // Proved infeasible in presolve (a start has nothing to move to); a
    // certificate the checks refuse leaves the problem to the phases.
    if (!pre.infeasible_z.empty()) {
        Result res = presolve_infeasible(P0, pre, user.ctrl, arena);
        if (res.code == kInfeasible) return res;
    }
    std::unique_ptr<Reduction> red = timed_reduce(pre.problem(), cx, arena);
    Result proof;
    if (equalities_inconsistent(P0, pre, *red, user.ctrl, arena, proof)) return proof;
    Outcome out = solve_reduction(*red, has_x ? &x : nullptr, has_z ? &z : nullptr, nu, cx, arena);
    const int start_choice = out.start_choice;
    // No interior: reduce to the face that the feasibility phase's dual point
    // exposes, and solve again.
    // Blocks presolve found tight (bound propagation), then facial reduction's.
    int tight = 0;
    for (const auto& step : pre.steps) tight += step->tight();
    for (int round = 0; round < kMaxFaceRounds && out.has_face; ++round) {
        std::vector<double> face = out.face;
        red->to_z(face);
        std::unique_ptr<Transform> tr = face_transform(pre.problem(), face.data(), arena);
        if (!tr) break;
        tight += tr->tight();
        pre.steps.push_back(std::move(tr));
        red = timed_reduce(pre.problem(), cx, arena);
        if (equalities_inconsistent(P0, pre, *red, user.ctrl, arena, proof)) return proof;
        Outcome on_face = solve_reduction(*red, nullptr, nullptr, nu, cx, arena);
        // A face solved without a ball round keeps the radius reached before.
        if (!on_face.has_radius) {
            on_face.has_radius = out.has_radius;
            on_face.radius = out.radius;
        }
        out = std::move(on_face);
    }
    if (out.has_z) red->to_z(out.z);
    if (out.has_cert) red->to_z(out.cert);
    if (!out.cert_candidate.empty()) red->to_z(out.cert_candidate);
    Result res = finish(out, P0, pre.problem(), pre, *red, user.ctrl, arena,
                        multipliers_fit(pre.problem(), out.code, cx.info.budget));
    res.tight = tight;
    res.has_radius = out.has_radius;
    res.radius = out.radius;
    res.start_choice = start_choice;
    if (out.has_centred) {
        res.has_centred = true;
        red->to_x(out.centred_v.data(), res.centred_x);
        res.centred_z = out.centred_z;
        red->to_z(res.centred_z);
        to_user(pre, &res.centred_x, &res.centred_z, nullptr, nullptr);
    }
    return res;
}

// Does x satisfy every half-line of P0 with a positive b (the bounds a
// relaxation may have dropped), to 1e-9 of the bound's size?
bool far_bounds_hold(const Problem& P0, const std::vector<double>& x, Arena& arena) {
    Arena::Frame frame(arena);
    Vec u = arena.doubles(P0.m);
    affine(P0.A, x.data(), P0.b.data, u.data);
    for (int j = 0; j < P0.lay.count; ++j) {
        const int i = P0.lay.tails[j];
        if (P0.lay.sizes[j] == 1 && P0.b[i] > 0 && !(u[i] >= -1e-9 * std::max(1.0, P0.b[i])))
            return false;
    }
    return true;
}

// The relaxed problem's answer stands for the problem's unless it is
// unbounded (the dropped bounds may bound it) or its x breaks a dropped
// bound.  An infeasible relaxation proves the problem infeasible, and a
// limit or a dual bound of the relaxation holds for the problem too.
bool relaxation_holds(const Problem& P0, const Result& res, Arena& arena) {
    if (is_unbounded(res.code)) return false;
    return !res.has_x || is_infeasible(res.code) || far_bounds_hold(P0, res.x, arena);
}

Result presolve_and_solve(const Problem& P0, const double* x0, const double* z0, double far_bound,
                          bool& relaxed, SolveContext cx, Arena& arena) {
    Arena::Frame frame(arena);
    Presolved pre = presolve(P0, arena, far_bound);
    relaxed = pre.relaxed;
    if (pre.scale_out_of_range) {
        Result res;
        res.scale_out_of_range = true;
        res.scale_figures[0] = pre.scale_size;
        res.scale_figures[1] = pre.scale_b;
        res.scale_figures[2] = pre.scale_f;
        return res;
    }
    return solve_presolved(P0, pre, x0, z0, cx, arena);
}

// The result of a solve stopped by the time limit before it had a point:
// no x, and every figure not applicable.
Result out_of_time(const Problem& P0, bool refused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Result res;
    res.code = kTimeLimit;
    res.notes = kNoteNoPointYet | (refused ? kNoteStepTooLong : 0);
    res.z.assign(P0.m, nan);
    res.y.assign(P0.E.rows, nan);
    res.primal = res.dual = res.gap = nan;
    std::fill(res.residuals, res.residuals + 4, nan);
    return res;
}

// A start given but left unused by the phases (not usable in the presolved
// problem, or the solve ended before a start was chosen) is named so.
Result named_start(Result res, bool given) {
    if (given && res.start_choice == kStartCold) res.start_choice = kStartNotUsable;
    return res;
}

}  // namespace

// Far bounds are first dropped as a relaxation (kRelaxedFarBound); when its
// answer does not hold for the problem, the problem is solved with only
// the bounds at infinity (kFarBound) dropped.
Result solve_problem(const Problem& P0, const double* x0, const double* z0, SolveContext cx,
                     Arena& arena) {
    try {
        bool relaxed = false;
        Result res = presolve_and_solve(P0, x0, z0, kRelaxedFarBound, relaxed, cx, arena);
        if (relaxed && !res.scale_out_of_range && cx.info.budget.left() > 0 &&
            cx.info.budget.fits(0) && !relaxation_holds(P0, res, arena))
            res = presolve_and_solve(P0, x0, z0, kFarBound, relaxed, cx, arena);
        if (cx.info.budget.refused() && res.code == kTimeLimit) res.notes |= kNoteStepTooLong;
        return named_start(std::move(res), x0 != nullptr || z0 != nullptr);
    } catch (const NoTimeForSetup&) {
        return named_start(out_of_time(P0, cx.info.budget.refused()),
                           x0 != nullptr || z0 != nullptr);
    } catch (const std::exception&) {
        // Out of memory, in practice.
        Result res;
        res.code = kSolverError;
        return res;
    }
}

}  // namespace pipeline
}  // namespace vantor
