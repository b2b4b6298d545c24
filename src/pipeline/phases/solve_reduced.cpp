#include "pipeline/phases/solve_reduced.h"

#include <algorithm>
#include <cmath>

#include "pipeline/phases/lift.h"
#include "pipeline/phases/phases.h"
#include "pipeline/phases/start.h"

namespace vantor {
namespace pipeline {

namespace {

// A constant block counts as violated when it lies outside its cone by more
// than this fraction of its size, beyond the rounding of the scaling and of
// the reduction's b + A x_p (presolve dropped the blocks that hold to 1e-14).
constexpr double kConstantTol = 1e-12;

bool strictly_feasible(const Reduced& Q, const double* v, Arena& arena) {
    Arena::Frame frame(arena);
    Vec u = arena.doubles(Q.m);
    affine(Q.A, v, Q.b.data, u.data);
    return strictly_inside(u.data, Q.lay, arena);
}

// The cold start's v and the radius it needs (a given strictly feasible v
// stands in for the feasibility phase); false with `done` set when the
// feasibility phase ended the solve.  When it found v, `done` keeps its
// radius for an outcome that no later phase gives one.
bool cold_start(const Reduced& Q, const ReducedStart& start, SolveContext cx, double& R,
                std::vector<double>& v, Outcome& done, bool& from_given, Arena& arena) {
    const Control& ctrl = cx.ctrl;
    const int n = Q.n;
    if (!strictly_inside(Q.b.data, Q.lay, arena)) {
        if (ctrl.cheap_start &&
            cheap_start(Q, R, potential_rho(Q.lay.count + 1, start.nu), v, arena)) {
            R = covering_radius(R, v.data(), n);
            return true;
        }
        if (start.v != nullptr && strictly_feasible(Q, start.v, arena)) {
            v.assign(start.v, start.v + n);
            R = covering_radius(R, v.data(), n);
            from_given = true;
            return true;
        }
        // The blocks with a private variable left out of the phase.
        if (lifted_start(Q, R, start.nu, cx, v, arena)) return true;
    }
    FeasibilityRun feas = feasible_point(Q, R, start.nu, cx, arena);
    if (feas.ending != FeasibilityRun::Ending::kFeasible) {
        done = std::move(feas.outcome);
        return false;
    }
    v = std::move(feas.v);
    done.has_radius = feas.outcome.has_radius;
    done.radius = feas.outcome.radius;
    return true;
}

// The outcome of the cold solve that followed an abandoned warm start.
Outcome abandoned(Outcome out) {
    out.start_choice = kStartAbandoned;
    return out;
}

// A cold start after an abandoned warm run that stopped (a limit or an
// interrupt) before a strictly feasible point of its own, or at a worse
// one: the warm run's last iterate, strictly feasible, is the best point
// known and becomes the outcome's x, without a dual (that run's strayed
// from A'z = f).
Outcome with_known_point(Outcome done, const std::vector<double>& known, const Reduced& Q) {
    if (!is_limit(done.code) || known.empty()) return done;
    const auto objective = [&Q](const std::vector<double>& v) {
        return dot(Q.f.data, v.data(), Q.n);
    };
    if (done.has_v && !(objective(known) < objective(done.v))) return done;
    done.has_v = true;
    done.v = known;
    done.has_z = false;
    done.notes &= ~kNoteNoPointYet;
    return done;
}

// The cold start proper after an abandoned warm run, without the given
// point that stood in for the feasibility phase.
Outcome cold_restart(const Reduced& Q, const ReducedStart& start, double R, const Outcome& warm,
                     SolveContext cx, Arena& arena) {
    ReducedStart cold = start;
    cold.v = nullptr;
    cold.z = nullptr;
    const std::vector<double> known =
        warm.has_v && strictly_feasible(Q, warm.v.data(), arena) ? warm.v : std::vector<double>();
    std::vector<double> v;
    Outcome done;
    bool from_given = false;
    try {
        if (cold_start(Q, cold, cx, R, v, done, from_given, arena))
            return with_known_point(
                run_optimisation(Q, std::move(v), nullptr, R, start.nu, cx, arena), known, Q);
    } catch (const Interrupted& stop) {
        return with_known_point(interrupted_outcome(stop, Q.m), known, Q);
    }
    // The feasibility phase found no interior where the known point lies
    // in it: the optimisation phase runs from that point instead.
    if (done.code == kInfeasibleInaccurate && !known.empty() && cx.info.budget.left() > 0)
        return run_optimisation(Q, known, nullptr, covering_radius(R, known.data(), Q.n), start.nu,
                                cx, arena);
    return with_known_point(std::move(done), known, Q);
}

// A start given but not used (the given point failed its tests, or the
// solve ended before a start was chosen) leaves the outcome's choice at
// kStartCold; solve_problem() names it.
Outcome solve_from(const Reduced& Q, const ReducedStart& start, SolveContext cx, Arena& arena) {
    const Control& ctrl = cx.ctrl;
    if (Q.n == 0) return solve_fixed(Q, start.d_null, arena);
    std::vector<double> cert = constant_certificate(Q, kConstantTol, arena);
    if (!cert.empty()) return constant_infeasible(std::move(cert));
    // Every run of the phases on Q takes the engine chosen here.
    cx.info.engine = engine::choose_engine(
        Q.A, Q.lay, ctrl.engine, ctrl.step == StepSetting::kSymmetric, cx.info.budget.rates());
    double R = ctrl.has_radius
                   ? ctrl.radius
                   : ctrl.radius_factor * std::max(1.0, norm2(Q.b.data, Q.m) / start.smin);
    const double R0 = R;
    std::vector<double> v;
    Outcome done;
    bool from_given = false;
    const bool given = start.v != nullptr || start.z != nullptr;
    if (!cold_start(Q, start, cx, R, v, done, from_given, arena)) return done;
    if (start.d_null) {
        Outcome out;
        out.code = kUnbounded;
        out.has_v = true;
        out.v = v;
        out.d_null = true;
        out.notes = kNoteNullDirection;
        out.has_radius = done.has_radius;
        out.radius = done.radius;
        return out;
    }
    if (!given) return run_optimisation(Q, std::move(v), nullptr, R, start.nu, cx, arena);
    WarmStart ws = warm_start(Q, start.v, start.z, v, R, potential_rho(Q.lay.count + 1, start.nu),
                              ctrl.corrected, arena);
    if (!is_warm(ws.choice)) {
        Outcome out = run_optimisation(Q, std::move(v), nullptr, R, start.nu, cx, arena);
        out.start_choice = ws.choice;
        return out;
    }
    Outcome out = run_optimisation(Q, std::move(ws.v), ws.zK.data(), ws.R, start.nu, cx, arena);
    if (!out.abandoned) {
        out.start_choice = ws.choice;
        return out;
    }
    // When the given point stood in for the feasibility phase, the cold
    // start proper, now without it.
    if (from_given) return abandoned(cold_restart(Q, start, R0, out, cx, arena));
    return abandoned(run_optimisation(Q, std::move(v), nullptr, R, start.nu, cx, arena));
}

}  // namespace

Outcome solve_reduced(const Reduced& Q, const ReducedStart& start, SolveContext cx, Arena& arena) {
    Arena::Frame frame(arena);
    try {
        return solve_from(Q, start, cx, arena);
    } catch (const Interrupted& stop) { return interrupted_outcome(stop, Q.m); }
}

}  // namespace pipeline
}  // namespace vantor
