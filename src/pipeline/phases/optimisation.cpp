// Optimisation phase: the bounded problem from a strictly feasible x, the
// potential weight's rule, the polish of the dual point onto A'z = f and the
// decision between optimal, a larger radius and a tighter gap.
#include <algorithm>
#include <cmath>

#include "pipeline/base/sparse_rows.h"
#include "pipeline/phases/phases.h"
#include "pipeline/phases/start.h"

namespace vantor {
namespace pipeline {

namespace {

// Adapting nu every kNuWindow iterations of the optimisation phase.  Some
// problems (the long-only portfolio: many active bounds) do not follow an
// aggressive target: the iterates leave the centre and the gap then falls
// slowly for many iterations.  So after each window the gap's
// per-iteration ratio r is compared with the target ratio s = 2L/rho of the
// nu just used: r > sqrt(s) (less than half the aimed-for progress, on a log
// scale) halves nu, down to 5; r <= s (the target met) raises it by half, up
// to the start value.  L counts the core's cones (with the bounding cone).
// Short windows react sooner; each costs a native call.
constexpr int kNuWindow = 3;
constexpr double kNuFloor = 5;

// Chunks of the optimisation phase with a fixed nu.
constexpr int kFixedNuChunk = 5;

// The polish's cone tolerance relative to z: where the dual feasible set is
// thin (no interior, or nearly), no exact A'z = f stays strictly inside, and
// a violation of 1e-9 of z's size is as close as the data allow.
constexpr double kPolishConeTol = 1e-9;
// A Dikin-norm correction below 0.9 (squared 0.81) keeps z strictly inside.
constexpr double kDikinBound = 0.81;

// z_K itself is the dual point when A'z_K = f holds to this fraction of the
// data's scale (the phases' A has unit columns): with nearly dependent
// columns the core keeps A'z = f only to about 1e-8 relative, and the
// least-norm correction of such a residual leaves the cones by 1e-4.
constexpr double kDualTol = 1e-7;

// The iterate kept as a warm start for a neighbouring problem: the last one,
// between chunks, whose gap is at least this fraction of |f'x|.  Its
// neighbour's optimum differs by about the change in the data; an iterate
// at a smaller gap hugs this problem's active constraints, one at a larger
// gap leaves more of the path to walk (bench/defaults.md, "Warm starts").
constexpr double kCentredGap = 1e-2;

// A warm run is given up for the cold start when its gap has not halved
// within this many iterations: a start far off the new problem's central
// path (its dual strayed from A'z = f, say) is then cheaper to abandon than
// to follow.
constexpr int kWarmTrial = 24;

// Retries at a tighter gap before the outcome is optimal_inaccurate.
constexpr int kMaxRetries = 8;

// The core keeps A'z = f only as well as it solves its Newton systems; near
// the optimum of a badly conditioned problem its dual iterate drifts off
// that plane, and the drift r = f - A'z shows in the gap as x'r beside the
// complementarity u'z.  Once |x'r| exceeds kDriftShare u'z the pair no
// longer measures progress (the core sees u'z fall while f'x + b'z stays),
// and the run is stopped to move z back onto the plane, at most
// kMaxRepairs times.  Only while x is in the inner half of the ball, where
// the bounding cone's dual is near 0 and z_K alone carries A'z = f.
constexpr double kDriftShare = 1;
constexpr int kMaxRepairs = 10;

// The bound counts as active by its dual when the bounding cone carries
// at least this share of the gap.
constexpr double kBallShare = 0.5;

double nu_adapt(double nu, double ratio, int L, double nu_max) {
    const double s = 2.0 * L / potential_rho(L, nu);
    if (!std::isfinite(ratio)) return nu;
    if (ratio > std::sqrt(s)) return std::max(std::min(kNuFloor, nu_max), nu / 2);
    if (ratio <= s) return std::min(nu_max, 1.5 * nu);
    return nu;
}

double phase_gap(const CoreProblem& prob, const double* x, const double* z) {
    return dot(prob.f.data, x, prob.f.size) + dot(prob.b.data, z, prob.b.size);
}

struct Polished {
    bool ok = false;
    std::vector<double> z;
};

// v <- W^(1/2) v blockwise, W = z z' - (det/2) J the inverse barrier Hessian
// at z (J = -1 on the head, +1 on the tail): W = P(z)/2 with P the
// quadratic representation of the cone's algebra, and P(z) = P(w)^2 for the
// square root w of z (tail sqrt((t + sqrt det)/2), head h / (2 w_t)), so
// W^(1/2) v = (2 w (w'v) - sqrt(det) J v) / sqrt 2.
void dikin_sqrt_apply(const double* z, double* v, const Layout& lay) {
    for (int j = 0; j < lay.count; ++j) {
        const int s = lay.starts[j], t = lay.tails[j];
        double hs = 0;
        for (int i = s; i < t; ++i) hs += z[i] * z[i];
        const double sd = std::sqrt(std::max(0.0, (z[t] - std::sqrt(hs)) * (z[t] + std::sqrt(hs))));
        const double wt = std::sqrt((z[t] + sd) / 2);
        double wv = wt * v[t];
        for (int i = s; i < t; ++i) wv += z[i] / (2 * wt) * v[i];
        for (int i = s; i < t; ++i) v[i] = (2 * z[i] / (2 * wt) * wv + sd * v[i]) / std::sqrt(2.0);
        v[t] = (2 * wt * wv - sd * v[t]) / std::sqrt(2.0);
    }
}

// The least-norm y with B'y = res from B = QR (B of m rows, n columns, full
// column rank): y = Q (R^-T res; 0).
Mat least_norm_solution(const QR& q, const Vec& res, int m, int n, Arena& arena) {
    Mat Rn = arena.matrix(n, n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i <= j; ++i) Rn(i, j) = q.factors(i, j);
    Mat y = arena.matrix(m, 1);
    std::copy(res.begin(), res.end(), y.data);
    Mat yn{y.data, n, 1};
    backsolve(Rn, yn, true);
    qr_qy(q, y, arena);
    return y;
}

// The least Dikin-norm correction again, from the QR factors of W^(1/2) A
// (whose condition number is the square root of that of A'W A): near the optimum W spans the range
// of the active blocks' large duals and the inactive ones' tiny ones, and
// the normal matrix A'W A is then too ill-conditioned to solve.  Delta =
// W^(1/2) y for the least-norm y with (W^(1/2) A)'y = r.  Its Dikin norm
// ||y|| may exceed 1 (the correction is then larger than the iterate's
// distance to the boundary); the point is kept on the polish's terms,
// within the cones to kPolishConeTol.
Polished dikin_qr_polish(const Reduced& Q, const double* zK, const Vec& res, Arena& arena) {
    Arena::Frame frame(arena);
    const int m = Q.m, n = Q.n;
    Polished out;
    Mat B = arena.copy(Q.A);
    for (int c = 0; c < n; ++c) dikin_sqrt_apply(zK, B.col(c), Q.lay);
    if (!all_finite(B.data, static_cast<std::size_t>(m) * n)) return out;
    const QR q = qr(B, arena);
    Mat y = least_norm_solution(q, res, m, n, arena);
    dikin_sqrt_apply(zK, y.data, Q.lay);
    out.z.resize(m);
    for (int i = 0; i < m; ++i) out.z[i] = zK[i] + y[i];
    const double zmax = max_abs(out.z.data(), m);
    out.ok =
        std::isfinite(zmax) && cone_violation(out.z.data(), Q.lay, arena) <= kPolishConeTol * zmax;
    return out;
}

// The dual point of the original cones moved onto A'z = f: the correction
// Delta solving A'Delta = r (r = f - A'z_K) with the least Dikin norm,
// Delta = W A (A'W A)^-1 r, W the inverse barrier Hessian at z_K.  When
// ||Delta||_z < 1, z_K + Delta is strictly inside the cones: the correction
// is routed into the blocks whose dual is large (the active constraints).
// The least Euclidean correction is the fallback.
Polished polish(const Reduced& Q, const double* zK, Arena& arena) {
    Arena::Frame frame(arena);
    const int m = Q.m, n = Q.n;
    Polished out;
    Vec res = arena.doubles(n);
    dual_residual(Q, zK, res.data);
    Mat lam = arena.matrix(n, 1);
    std::copy(res.begin(), res.end(), lam.data);
    Vec z = arena.doubles(m);
    if (dikin_correction(zK, Q.A, Q.lay, lam, {z.data, m, 1}, arena)) {
        for (int i = 0; i < m; ++i) z[i] = zK[i] + z[i];
        if (dot(res.data, lam.data, n) < kDikinBound && cone_violation(z.data, Q.lay, arena) <= 0) {
            out.ok = true;
            out.z.assign(z.begin(), z.end());
            return out;
        }
    }
    Polished dikin = dikin_qr_polish(Q, zK, res, arena);
    if (dikin.ok) return dikin;
    Mat y = least_norm_solution(qr_of(Q, arena), res, m, n, arena);
    for (int i = 0; i < m; ++i) z[i] = zK[i] + y[i];
    const double zmax = max_abs(z.data, m);
    out.ok = std::isfinite(zmax) && cone_violation(z.data, Q.lay, arena) <= kPolishConeTol * zmax;
    out.z.assign(z.begin(), z.end());
    return out;
}

bool near_dual_feasible(const Reduced& Q, const double* zK, Arena& arena) {
    Arena::Frame frame(arena);
    const int n = Q.n;
    Vec res = arena.doubles(n);
    dual_residual(Q, zK, res.data);
    const double rmax = max_abs(res.data, n);
    return std::isfinite(rmax) && strictly_inside(zK, Q.lay, arena, 0) &&
           rmax <= kDualTol * std::max(max_abs(Q.f.data, n), max_abs(zK, Q.m));
}

double primal_objective(const Reduced& Q, const std::vector<double>& v) {
    return dot(Q.f.data, v.data(), Q.n) + Q.c0;
}

double dual_objective(const Reduced& Q, const std::vector<double>& z) {
    return -dot(Q.b.data, z.data(), Q.m) + Q.c0;
}

// The tolerances handed to the core.  The core's relative test uses the
// dual objective when it is positive and the primal one when it is
// negative, so it cannot see the max(1, .) of the user's test; it gets
// abs = max(abs_tol, rel_tol) and rel = rel_tol.  When the reduction shifted
// the objective by c0 != 0 its relative test would measure the gap against
// the wrong objective, so it is turned off and the absolute tolerance is
// set from the current estimate of |f'x|; the run is repeated if the
// estimate was too optimistic.
// All of it in the unit of gap_unit() (solve.h).
Tolerance core_tol(const Control& ctrl, double tight, double c0, double pest) {
    const double unit = gap_unit(ctrl), abs_tol = ctrl.abs_tol * unit;
    if (ctrl.has_target) return {abs_tol * tight, -1, solved_target(ctrl) - c0};
    if (c0 == 0) return {std::max(abs_tol, ctrl.rel_tol * unit) * tight, ctrl.rel_tol * tight, 0};
    return {std::max(abs_tol, ctrl.rel_tol * std::max(unit, std::fabs(pest))) * tight, 0, 0};
}

Outcome outcome_with(int code, const std::vector<double>& v, const std::vector<double>* z) {
    Outcome out;
    out.code = code;
    out.has_v = true;
    out.v = v;
    out.has_z = z != nullptr;
    if (z) out.z = *z;
    return out;
}

Outcome unbounded(int code, const std::vector<double>& v, std::vector<double> d, int notes) {
    Outcome out = outcome_with(code, v, nullptr);
    out.has_d = true;
    out.d = std::move(d);
    out.notes = notes;
    return out;
}

// A pair of the phase: v and the dual point z of the original cones (z_K),
// with the gap it was ranked by where pairs compete.
struct Iterate {
    std::vector<double> v, z;
    double gap = INFINITY;
    bool empty() const { return v.empty(); }
    void take(const double* x, int n, const double* zK, int m) {
        v.assign(x, x + n);
        z.assign(zK, zK + m);
    }
};

// The potential weight under the automatic rule: adapted from the gap's
// fall over each window of at least kNuWindow iterations, up to its start.
struct Weight {
    explicit Weight(double nu0) : nu(nu0), max(nu0) {}
    double nu, max;
    double window_gap = 0;  // the gap when the window started
    int window_start = 0;   // the phase's iterations then
    void restart(double gap, int iter) {
        window_gap = gap;
        window_start = iter;
    }
    void adapt(double gap, int iter, int L) {
        const int k = iter - window_start;
        if (k < kNuWindow) return;
        if (window_gap > 0 && gap > 0)
            nu = nu_adapt(nu, std::pow(gap / window_gap, 1.0 / k), L, max);
        restart(gap, iter);
    }
};

// A run from a given pair (warm_start()): the first round's first gap and
// the phase's iterations then, against which the trial is measured.
struct WarmTrial {
    bool on = false;
    double gap = 0;
    int from = 0;
};

// What the test between chunks stopped the run for.
enum class Early {
    kNone,
    kStalled,   // a warm run whose gap has not halved in its trial
    kDrift,     // z drifted off A'z = f by more than the gap it measures
    kDirection  // x/||x|| is a recession direction
};

// What follows a round: the end of the phase, or another run after z was
// moved back onto A'z = f, in a larger ball or at a tighter gap.
enum class Next { kEnd, kRepaired, kLargerBall, kTighterGap };

struct Decision {
    Next next;
    Outcome outcome;  // the phase's, when next is kEnd
};

Decision end_phase(Outcome out) { return {Next::kEnd, std::move(out)}; }
Decision again(Next next) { return {next, Outcome()}; }

// A round's objectives; the dual one is -inf without a polished z.
struct Objectives {
    double primal, dual;
};

// No outcome code: the round's pair solves nothing yet.
constexpr int kUnsolved = 0;

// The optimisation phase's runs of the core on the bounded problem, from a
// strictly feasible v, at a radius that grows while the bound is active.
class OptimisationPhase {
  public:
    OptimisationPhase(const Reduced& Q, std::vector<double> v, const double* z0, double R,
                      double nu, SolveContext cx, Arena& arena)
        : Q_(Q), cx_(cx), arena_(arena), weight_(nu) {
        const Control& ctrl = cx.ctrl;
        now_.v = std::move(v);
        rho_ = potential_rho(Q.lay.count + 1, weight_.nu);
        R_ = covering_radius(R, now_.v.data(), Q.n);
        if (z0 != nullptr) now_.z.assign(z0, z0 + Q.m);
        warm_.on = z0 != nullptr;
        chunk_ = !ctrl.nu_auto ? std::min(ctrl.chunk, kFixedNuChunk)
                               : (ctrl.chunk >= kNuWindow ? kNuWindow : 1);
    }

    Outcome run() {
        Decision d = round();
        while (d.next != Next::kEnd) d = round();
        Outcome out = std::move(d.outcome);
        out.has_radius = true;
        out.radius = round_radius_;
        out.has_centred = !centred_.empty();
        out.centred_v = std::move(centred_.v);
        out.centred_z = std::move(centred_.z);
        return out;
    }

  private:
    // The dual start at this radius: z_K (centred at v on the first round),
    // the bounding cone's head f - A'z_K and its best tail.
    void dual_start() {
        if (!bounded_z_.empty()) return;
        if (now_.z.empty()) {
            now_.z.resize(Q_.m);
            centred_dual(Q_, now_.v.data(), R_, rho_, cx_.ctrl.corrected, now_.z.data(), arena_);
        }
        bounded_z_.resize(Q_.m + Q_.n + 1);
        bounded_dual(Q_, now_.v.data(), now_.z.data(), R_, rho_, bounded_z_.data(), arena_);
    }

    // Between chunks: with the automatic nu, adapt it from the gap's fall
    // since the last change, every kNuWindow iterations or more, counted
    // from the start of the run so that the iterates do not depend on the
    // chunk size; keep the iterates worth keeping; and say whether the run
    // stops here (early_ then says why).
    bool between_chunks(const CoreProblem& prob, const double* x, const double* z) {
        const double gap = phase_gap(prob, x, z);
        if (cx_.ctrl.nu_auto)
            weight_.adapt(gap, cx_.info.phase_iter[kOptimisation], prob.cones.size);
        keep_if_centred(prob, x, z, gap);
        keep_if_lowest(x, z, gap);
        early_ = early_stop(prob, x, z, gap);
        return early_ != Early::kNone;
    }

    // A stalled warm run, a drifted z, or, when the iterate runs off towards
    // the bound, x/||x|| already a recession direction (a cheap O(mn) test;
    // it spares converging the bounded problem of an unbounded one), kept
    // in direction_.
    Early early_stop(const CoreProblem& prob, const double* x, const double* z, double gap) {
        if (warm_stalled(gap)) return Early::kStalled;
        if (drifted(prob, x, z, gap)) return Early::kDrift;
        const double nx = norm2(x, Q_.n);
        if (nx <= R_ / 2) return Early::kNone;
        std::vector<double> d0(x, x + Q_.n);
        for (double& di : d0) di = di / nx;
        direction_ = recession_direction(Q_, d0.data(), arena_);
        return direction_.empty() ? Early::kNone : Early::kDirection;
    }

    // Has z drifted off A'z = f by more than the gap it measures?
    bool drifted(const CoreProblem& prob, const double* x, const double* z, double gap) {
        if (repairs_ >= kMaxRepairs || norm2(x, Q_.n) > R_ / 2) return false;
        const double uz = complementarity(prob, x, z);
        return std::fabs(gap - uz) > kDriftShare * uz;
    }

    double complementarity(const CoreProblem& prob, const double* x, const double* z) {
        Arena::Frame frame(arena_);
        Vec u = arena_.doubles(prob.A.rows);
        affine(prob.A, x, prob.b.data, u.data);
        return dot(u.data, z, prob.A.rows);
    }

    // After a drift: z_K moved back onto A'z = f by the polish, the
    // bounding cone's dual then recomputed at this radius.  A polish that
    // would not keep z strictly inside leaves the run to go on as it was,
    // and the test is not made again.
    void repair(const Polished& pol) {
        ++repairs_;
        if (pol.ok && strictly_inside(pol.z.data(), Q_.lay, arena_)) {
            now_.z = pol.z;
            bounded_z_.clear();
        } else {
            repairs_ = kMaxRepairs;
        }
    }

    // A warm run's first round, kWarmTrial iterations in: has its gap halved?
    bool warm_stalled(double gap) const {
        if (!warm_.on || rounds_ > 0) return false;
        const int k = cx_.info.phase_iter[kOptimisation] - warm_.from;
        if (k < kWarmTrial || k >= kWarmTrial + chunk_) return false;
        return !(gap <= warm_.gap / 2) && cx_.info.budget.left() > 0;
    }

    void keep_if_centred(const CoreProblem& prob, const double* x, const double* z, double gap) {
        const double pobj = dot(prob.f.data, x, Q_.n) + Q_.c0;
        if (gap >= kCentredGap * std::fabs(pobj)) centred_.take(x, Q_.n, z, Q_.m);
    }

    // The iterate of the lowest gap seen between chunks (a copy, O(n + m)):
    // the end-game's candidate when a later call fails.
    void keep_if_lowest(const double* x, const double* z, double gap) {
        if (!(gap < lowest_.gap)) return;
        lowest_.gap = gap;
        lowest_.take(x, Q_.n, z, Q_.m);
    }

    // One run at the current radius and tolerance, and what follows it.
    Decision round() {
        Arena::Frame frame(arena_);
        CoreProblem prob = bounded_problem(Q_.A, Q_.b, Q_.f, Q_.lay, R_, arena_);
        prob.c0 = Q_.c0;
        round_radius_ = R_;
        // A start from scratch that would outlast the time left is not
        // begun: the phase ends at the time limit with its feasible v.
        Budget& budget = cx_.info.budget;
        if (now_.z.empty() &&
            !budget.fits(dual_start_seconds(Q_.n, Q_.m, budget.rates(), sparse_dikin())))
            return end_phase(at_time_limit());
        dual_start();
        const Tolerance tol = core_tol(cx_.ctrl, tight_, Q_.c0, primal_objective(Q_, now_.v));
        weight_.restart(phase_gap(prob, now_.v.data(), bounded_z_.data()),
                        cx_.info.phase_iter[kOptimisation]);
        if (rounds_ == 0 && retries_ == 0) {
            warm_.gap = weight_.window_gap;
            warm_.from = weight_.window_start;
        }
        EarlyTest early = [this, &prob](const double* x, const double* z) {
            return between_chunks(prob, x, z);
        };
        RunResult r = core_run(prob, now_.v.data(), bounded_z_.data(), tol, weight_.nu, cx_,
                               kOptimisation, early, chunk_, arena_);
        now_.v = r.x;
        bounded_z_ = r.z;
        now_.z.assign(r.z.begin(), r.z.begin() + Q_.m);
        return decide(r, tol, dual_point(now_.z));
    }

    // Whether the Dikin matrices take the sparse route (cones.h), read
    // for the time limit's estimates only.
    bool sparse_dikin() const { return cx_.info.budget.time_limited() && mostly_zero(Q_.A); }

    // The phase's end at the time limit before a round could start.
    Outcome at_time_limit() const {
        RunResult limit;
        limit.outcome = kRunTimeLimit;
        return limit_outcome(limit, &now_.v, nullptr);
    }

    // The dual point for z_K: the polish, or z_K itself when it keeps
    // A'z = f closely enough.  The polish is skipped when it would outlast
    // the time left (its O(m n^2) factorisations dwarf a small problem's
    // iteration but can take seconds on a large one).
    Polished dual_point(const std::vector<double>& zK) {
        Budget& budget = cx_.info.budget;
        Polished pol;
        if (budget.fits(polish_seconds(Q_.n, Q_.m, budget.rates(), sparse_dikin())))
            pol = polish(Q_, zK.data(), arena_);
        if (!pol.ok && near_dual_feasible(Q_, zK.data(), arena_)) {
            pol.ok = true;
            pol.z = zK;
        }
        return pol;
    }

    // A round's decision, first match: a warm run given up, the run's early
    // stop acted on, a failed or limited run's end game, a solved problem;
    // else another round.
    Decision decide(const RunResult& r, const Tolerance& tol, const Polished& pol) {
        const Objectives obj = objectives(pol);
        if (gives_up(r)) return end_phase(abandoned());
        if (r.outcome == kRunEarly) return after_early_stop(pol);
        if (r.outcome != kRunStopped) return end_phase(end_game(r));
        const int code = solved(r, pol, obj);
        if (code != kUnsolved) return end_phase(outcome_with(code, now_.v, &reported_z(pol)));
        return next_round(tol, pol, obj);
    }

    // The round's objectives; its polished pair kept when its gap is the
    // smallest yet.
    Objectives objectives(const Polished& pol) {
        const Objectives obj{primal_objective(Q_, now_.v),
                             pol.ok ? dual_objective(Q_, pol.z) : -INFINITY};
        if (pol.ok) keep_if_best(now_.v, pol.z, obj);
        return obj;
    }

    // A warm run is given up for the cold start when it stalled, or when
    // its start failed the core with iterations left.
    bool gives_up(const RunResult& r) const {
        const bool stalled = r.outcome == kRunEarly && early_ == Early::kStalled;
        const bool failed = r.outcome == kRunLapack || r.outcome == kRunBadStart;
        return stalled || (warm_.on && failed && cx_.info.budget.left() > 0);
    }

    // A recession direction ends the phase; a drifted z is repaired.
    Decision after_early_stop(const Polished& pol) {
        if (early_ == Early::kDirection)
            return end_phase(unbounded(kUnbounded, now_.v, std::move(direction_), 0));
        repair(pol);
        return again(Next::kRepaired);
    }

    // The code the round's pair ends the phase with: the target attained or
    // out of reach, or the gap within tolerance; else kUnsolved.
    int solved(const RunResult& r, const Polished& pol, const Objectives& obj) const {
        const Control& ctrl = cx_.ctrl;
        const bool decided = r.status == kCoreTarget && ctrl.has_target;
        const double target = solved_target(ctrl);
        if (decided && obj.primal < target) return kTargetAttained;
        if (decided && pol.ok && obj.dual >= target) return kTargetUnattainable;
        if (r.status != kCoreTarget && pol.ok && gap_ok(obj.primal, obj.dual, ctrl))
            return kOptimal;
        return kUnsolved;
    }

    // The dual point reported with v: the polished one, else z_K.
    const std::vector<double>& reported_z(const Polished& pol) const {
        return pol.ok ? pol.z : now_.z;
    }

    // Unsolved: a larger ball when the bound is active, else a tighter gap;
    // the iteration limit's end game when no iteration is left.
    Decision next_round(const Tolerance& tol, const Polished& pol, const Objectives& obj) {
        // The bound counts as active when x is in the outer half of the ball,
        // or when no dual point could be polished even at a tightened gap and
        // the bounding cone carries much of the gap (its dual head stayed
        // large: with a tiny f, say, the core's tolerance is met long before
        // x feels the bound).  A polish that fails for another reason (a
        // dual point on the edge of thin cones) is no sign of the bound.
        const bool outer = norm2(now_.v.data(), Q_.n) > R_ / 2;
        const bool active = outer || (!pol.ok && tight_ < 1e-2 && ball_share() >= kBallShare);
        // A warm run that cannot finish at its first radius is abandoned for
        // the cold start: its dual strayed from A'z = f (the head of the
        // bounding cone stayed large) where a cold run's would not.
        if (warm_.on && rounds_ == 0 && active && !outer && cx_.info.budget.left() > 0)
            return end_phase(abandoned());
        Decision next = active ? grow_or_end() : tighten_or_end(tol, obj.primal, reported_z(pol));
        if (next.next == Next::kEnd || cx_.info.budget.left() > 0) return next;
        RunResult limit;
        limit.outcome = kRunIterationLimit;
        return end_phase(end_game(limit));
    }

    // The bounding cone's share v'h + R tau of the gap u'z at the last iterate.
    double ball_share() {
        Arena::Frame frame(arena_);
        const int m = Q_.m, n = Q_.n;
        Vec u = arena_.doubles(m);
        affine(Q_.A, now_.v.data(), Q_.b.data, u.data);
        const double ball = dot(now_.v.data(), bounded_z_.data() + m, n) + R_ * bounded_z_[m + n];
        return ball / (dot(u.data, bounded_z_.data(), m) + ball);
    }

    // The pair of the smallest |gap| among the rounds' polished pairs.
    void keep_if_best(const std::vector<double>& v, const std::vector<double>& z,
                      const Objectives& obj) {
        const double gap = std::fabs(obj.primal - obj.dual);
        if (!(gap < best_.gap)) return;
        best_.gap = gap;
        best_.v = v;
        best_.z = z;
    }

    // A run that failed or hit a limit: its outcome with the best pair seen,
    // the last round's, an earlier round's or the lowest-gap iterate between
    // chunks polished now.  The result's checks in the user's data then
    // decide whether that pair meets the tolerance (result.cpp).
    Outcome end_game(const RunResult& r) {
        if (!lowest_.empty()) {
            Polished pol = dual_point(lowest_.z);
            const double pobj = primal_objective(Q_, lowest_.v);
            if (pol.ok) keep_if_best(lowest_.v, pol.z, {pobj, dual_objective(Q_, pol.z)});
        }
        const Iterate& pair = best_.empty() ? now_ : best_;
        return limit_outcome(r, &pair.v, &pair.z);
    }

    // The warm run given up, with its last iterate: the point the cold
    // start falls back on when it stops before a point of its own.
    Outcome abandoned() const {
        Outcome out;
        out.abandoned = true;
        out.has_v = true;
        out.v = now_.v;
        return out;
    }

    // The bound is active: a recession direction, or a larger ball.
    Decision grow_or_end() {
        Recession d = search_direction();
        if (d.has_d) return end_phase(unbounded(kUnbounded, now_.v, std::move(d.d), 0));
        if (d.has_stop) return end_phase(std::move(d.stop));
        if (rounds_ >= cx_.ctrl.max_radius_rounds) return end_phase(bound_still_active());
        ++rounds_;
        R_ = R_ * cx_.ctrl.radius_growth;
        bounded_z_.clear();
        return again(Next::kLargerBall);
    }

    // The rounds of growth spent with the bound active: v/||v|| as an
    // unconfirmed direction.
    Outcome bound_still_active() const {
        const double nv = norm2(now_.v.data(), Q_.n);
        std::vector<double> dir(now_.v);
        for (double& di : dir) di = di / nv;
        return unbounded(kUnboundedInaccurate, now_.v, std::move(dir), kNoteBoundActive);
    }

    // The search for a direction from v; an interrupt there returns this
    // phase's last pair.
    Recession search_direction() {
        try {
            return recession(Q_, now_.v, now_.z, weight_.nu, cx_, arena_);
        } catch (const Interrupted&) { throw Interrupted{kOptimisation, now_.v, now_.z}; }
    }

    // The bound is inactive but the gap is above the tolerance: either the
    // objective estimate behind the core's tolerance was too large (run again
    // with the new estimate) or the polish widened the gap a little (ask the
    // core for a tighter gap).
    Decision tighten_or_end(const Tolerance& tol, double pobj, const std::vector<double>& zrep) {
        const double needed = core_tol(cx_.ctrl, tight_, Q_.c0, pobj).abs;
        if (Q_.c0 == 0 || needed >= tol.abs) tight_ = tight_ / 10;
        ++retries_;
        const bool ends = tight_ < 1e-3 || retries_ > kMaxRetries || cx_.info.budget.left() <= 0;
        if (ends && warm_.on && cx_.info.budget.left() > 0) return end_phase(abandoned());
        if (ends) return end_phase(outcome_with(kOptimalInaccurate, now_.v, &zrep));
        return again(Next::kTighterGap);
    }

    const Reduced& Q_;
    SolveContext cx_;
    Arena& arena_;
    Iterate now_;                    // the current iterate
    std::vector<double> bounded_z_;  // its dual in the bounded problem (z_K, then the ball's n + 1)
    Iterate centred_;                // the last well-centred iterate between chunks
    Iterate lowest_;                 // the lowest-gap iterate between chunks
    Iterate best_;                   // the polished pair of the smallest |gap|
    Early early_ = Early::kNone;     // what the test between chunks stopped the run for
    std::vector<double> direction_;  // the recession direction it found
    Weight weight_;                  // the potential weight
    WarmTrial warm_;
    double R_ = 0, rho_ = 0, tight_ = 1;
    double round_radius_ = 0;  // the radius of the round last run
    int rounds_ = 0, retries_ = 0, repairs_ = 0, chunk_ = 1;
};

}  // namespace

Outcome run_optimisation(const Reduced& Q, std::vector<double> v, const double* z0, double R,
                         double nu, SolveContext cx, Arena& arena) {
    Arena::Frame frame(arena);
    OptimisationPhase run(Q, std::move(v), z0, R, nu, cx, arena);
    return run.run();
}

}  // namespace pipeline
}  // namespace vantor
