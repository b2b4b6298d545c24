#include "pipeline/phases/solve_reduced.h"

#include <algorithm>
#include <cmath>

#include "pipeline/phases/phases.h"
#include "pipeline/phases/start.h"

namespace vantor {
namespace pipeline {

namespace {

// A constant block counts as violated when it lies outside its cone by more
// than this fraction of its size, beyond the rounding of the scaling and of
// the reduction's b + A x_p (presolve dropped the blocks that hold to 1e-14).
constexpr double kConstantTol = 1e-12;

Outcome solve_from(Reduced& Q, const ReducedStart& start, SolveContext cx, Arena& arena) {
    const Control& ctrl = cx.ctrl;
    const int n = Q.n;
    if (n == 0) return solve_fixed(Q, start.d_null, arena);
    std::vector<double> cert = constant_certificate(Q, kConstantTol, arena);
    if (!cert.empty()) return constant_infeasible(std::move(cert));
    cx.info.warm = start.v != nullptr && start.z != nullptr;
    double R = ctrl.has_radius
                   ? ctrl.radius
                   : ctrl.radius_factor * std::max(1.0, norm2(Q.b.data, Q.m) / start.smin);
    std::vector<double> v;
    if (start.v != nullptr) {
        v.assign(start.v, start.v + n);
        R = std::max(R, 4 * norm2(v.data(), n));
    } else if (strictly_inside(Q.b.data, Q.lay, arena)) {
        v.assign(n, 0.0);
    } else if (ctrl.cheap_start &&
               cheap_start(Q, R, potential_rho(Q.lay.count + 1, start.nu), v, arena)) {
        R = std::max(R, 4 * norm2(v.data(), n));
    } else {
        FeasibilityRun feas = run_feasibility(Q, R, start.nu, cx, kFeasibility, true, arena);
        if (feas.ending != FeasibilityRun::Ending::kFeasible) return feas.outcome;
        v = std::move(feas.v);
        // Only a point from the grown ball is pulled in: one from the first
        // ball lies within R already, and moving it more often hurt than
        // helped.
        if (feas.R > R) pull_in(Q, R, potential_rho(Q.lay.count + 1, start.nu), v, arena);
        R = std::max(R, 4 * norm2(v.data(), n));
    }
    if (start.d_null) {
        Outcome out;
        out.code = kUnbounded;
        out.has_v = true;
        out.v = v;
        out.d_null = true;
        out.notes = kNoteNullDirection;
        return out;
    }
    return run_optimisation(Q, std::move(v), start.z, R, start.nu, cx, arena);
}

}  // namespace

Outcome solve_reduced(Reduced& Q, const ReducedStart& start, SolveContext cx, Arena& arena) {
    Arena::Frame frame(arena);
    try {
        return solve_from(Q, start, cx, arena);
    } catch (const Interrupted& stop) { return interrupted_outcome(stop, Q.m); }
}

}  // namespace pipeline
}  // namespace vantor
