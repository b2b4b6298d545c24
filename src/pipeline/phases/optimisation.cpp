// Optimisation phase: the bounded problem from a strictly feasible x, the
// potential weight's rule, the polish of the dual point onto A'z = f and the
// decision between optimal, a larger radius and a tighter gap.
#include <algorithm>
#include <cmath>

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
Polished polish(Reduced& Q, const double* zK, Arena& arena) {
    Arena::Frame frame(arena);
    const int m = Q.m, n = Q.n;
    Polished out;
    Vec res = arena.doubles(n);
    gemv_t(Q.A, zK, res.data);
    for (int i = 0; i < n; ++i) res[i] = Q.f[i] - res[i];
    Mat M = arena.matrix(n, n);
    dikin_gram(zK, Q.A, Q.lay, M, arena);
    Mat lam = arena.matrix(n, 1);
    std::copy(res.begin(), res.end(), lam.data);
    Vec z = arena.doubles(m), t = arena.doubles(m);
    if (solve(M, lam, arena) && all_finite(lam.data, n)) {
        gemv(Q.A, lam.data, t.data);
        dikin_apply(zK, t.data, Q.lay, z.data, arena);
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
    gemv_t(Q.A, zK, res.data);
    for (int i = 0; i < n; ++i) res[i] = Q.f[i] - res[i];
    const double rmax = max_abs(res.data, n);
    return std::isfinite(rmax) && strictly_inside(zK, Q.lay, arena, 0) &&
           rmax <= kDualTol * std::max(max_abs(Q.f.data, n), max_abs(zK, Q.m));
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

// The optimisation phase's runs of the core on the bounded problem, from a
// strictly feasible v, at a radius that grows while the bound is active.
class OptimisationPhase {
  public:
    OptimisationPhase(Reduced& Q, std::vector<double> v, const double* z0, double R, double nu,
                      SolveContext cx, Arena& arena)
        : Q_(Q), cx_(cx), arena_(arena), v_(std::move(v)), nu_(nu), nu_max_(nu) {
        const Control& ctrl = cx.ctrl;
        rho_ = potential_rho(Q.lay.count + 1, nu_);
        R_ = std::max(R, 4 * norm2(v_.data(), Q.n));
        if (z0 != nullptr) zK_.assign(z0, z0 + Q.m);
        warm_ = z0 != nullptr;
        chunk_ = !ctrl.nu_auto ? std::min(ctrl.chunk, kFixedNuChunk)
                               : (ctrl.chunk >= kNuWindow ? kNuWindow : 1);
    }

    Outcome run() {
        Outcome out;
        while (!round(out)) {}
        out.has_radius = true;
        out.radius = round_radius_;
        out.has_centred = !centred_v_.empty();
        out.centred_v = std::move(centred_v_);
        out.centred_z = std::move(centred_z_);
        return out;
    }

  private:
    // The dual start at this radius: z_K (centred at v on the first round),
    // the bounding cone's head f - A'z_K and its best tail.
    void dual_start() {
        if (!zfull_.empty()) return;
        if (zK_.empty()) {
            zK_.resize(Q_.m);
            centred_dual(Q_, v_.data(), R_, rho_, cx_.ctrl.corrected, zK_.data(), arena_);
        }
        zfull_.resize(Q_.m + Q_.n + 1);
        bounded_dual(Q_, v_.data(), zK_.data(), R_, rho_, zfull_.data(), arena_);
    }

    // Between chunks: with the automatic nu, adapt it from the gap's fall
    // since the last change, every kNuWindow iterations or more, counted
    // from the start of the run so that the iterates do not depend on the
    // chunk size.  Then: when the iterate runs off towards the bound, is
    // x/||x|| already a recession direction?  (A cheap O(mn) test; it spares
    // converging the bounded problem of an unbounded one.)  True when it is,
    // the direction then in direction_.
    bool between_chunks(const CoreProblem& prob, const double* x, const double* z) {
        if (cx_.ctrl.nu_auto) adapt_weight(prob, x, z);
        keep_if_centred(prob, x, z);
        keep_if_lowest(prob, x, z);
        if (warm_stalled(prob, x, z)) return true;
        if (drifted(prob, x, z)) return true;
        direction_.clear();
        const double nx = norm2(x, Q_.n);
        if (nx <= R_ / 2) return false;
        std::vector<double> d0(x, x + Q_.n);
        for (double& di : d0) di = di / nx;
        direction_ = recession_direction(Q_, d0.data(), arena_);
        return !direction_.empty();
    }

    // Has z drifted off A'z = f by more than the gap it measures?
    bool drifted(const CoreProblem& prob, const double* x, const double* z) {
        if (repairs_ >= kMaxRepairs || norm2(x, Q_.n) > R_ / 2) return false;
        const double uz = complementarity(prob, x, z);
        drift_ = std::fabs(phase_gap(prob, x, z) - uz) > kDriftShare * uz;
        return drift_;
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
        drift_ = false;
        if (pol.ok && strictly_inside(pol.z.data(), Q_.lay, arena_)) {
            zK_ = pol.z;
            zfull_.clear();
        } else {
            repairs_ = kMaxRepairs;
        }
    }

    // A warm run's first round, kWarmTrial iterations in: has its gap halved?
    bool warm_stalled(const CoreProblem& prob, const double* x, const double* z) {
        if (!warm_ || rounds_ > 0 || stalled_) return false;
        const int k = cx_.info.phase_iter[kOptimisation] - warm_from_;
        if (k < kWarmTrial || k >= kWarmTrial + chunk_) return false;
        stalled_ = !(phase_gap(prob, x, z) <= warm_gap_ / 2) && cx_.info.budget.left() > 0;
        return stalled_;
    }

    void keep_if_centred(const CoreProblem& prob, const double* x, const double* z) {
        const double pobj = dot(prob.f.data, x, Q_.n) + Q_.c0;
        if (!(phase_gap(prob, x, z) >= kCentredGap * std::fabs(pobj))) return;
        centred_v_.assign(x, x + Q_.n);
        centred_z_.assign(z, z + Q_.m);
    }

    // The iterate of the lowest gap seen between chunks (a copy, O(n + m)):
    // the end-game's candidate when a later call fails.
    void keep_if_lowest(const CoreProblem& prob, const double* x, const double* z) {
        const double gap = phase_gap(prob, x, z);
        if (!(gap < lowest_gap_)) return;
        lowest_gap_ = gap;
        lowest_v_.assign(x, x + Q_.n);
        lowest_z_.assign(z, z + Q_.m);
    }

    void adapt_weight(const CoreProblem& prob, const double* x, const double* z) {
        const int k = cx_.info.phase_iter[kOptimisation] - window_start_;
        if (k < kNuWindow) return;
        const double gap = phase_gap(prob, x, z);
        if (window_gap_ > 0 && gap > 0)
            nu_ = nu_adapt(nu_, std::pow(gap / window_gap_, 1.0 / k), prob.cones.size, nu_max_);
        window_gap_ = gap;
        window_start_ = cx_.info.phase_iter[kOptimisation];
    }

    // One run at the current radius and tolerance; true with `out` set when
    // the phase ends.
    bool round(Outcome& out) {
        Arena::Frame frame(arena_);
        CoreProblem prob = bounded_problem(Q_.A, Q_.b, Q_.f, Q_.lay, R_, arena_);
        prob.c0 = Q_.c0;
        round_radius_ = R_;
        dual_start();
        Tolerance tol = core_tol(cx_.ctrl, tight_, Q_.c0, dot(Q_.f.data, v_.data(), Q_.n) + Q_.c0);
        window_gap_ = phase_gap(prob, v_.data(), zfull_.data());
        window_start_ = cx_.info.phase_iter[kOptimisation];
        if (rounds_ == 0 && retries_ == 0) {
            warm_gap_ = window_gap_;
            warm_from_ = window_start_;
        }
        EarlyTest early = [this, &prob](const double* x, const double* z) {
            return between_chunks(prob, x, z);
        };
        RunResult r = core_run(prob, v_.data(), zfull_.data(), tol, nu_, cx_, kOptimisation, early,
                               chunk_, arena_);
        v_ = r.x;
        zfull_ = r.z;
        zK_.assign(r.z.begin(), r.z.begin() + Q_.m);
        return decide(r, tol, dual_point(zK_), out);
    }

    // The dual point for z_K: the polish, or z_K itself when it keeps
    // A'z = f closely enough.
    Polished dual_point(const std::vector<double>& zK) {
        Polished pol = polish(Q_, zK.data(), arena_);
        if (!pol.ok && near_dual_feasible(Q_, zK.data(), arena_)) {
            pol.ok = true;
            pol.z = zK;
        }
        return pol;
    }

    bool decide(const RunResult& r, const Tolerance& tol, const Polished& pol, Outcome& out) {
        const Control& ctrl = cx_.ctrl;
        const std::vector<double>& zrep = pol.ok ? pol.z : zK_;
        const bool failed = r.outcome == kRunLapack || r.outcome == kRunBadStart;
        if (stalled_ || (warm_ && failed && cx_.info.budget.left() > 0))
            return end_with(out, abandoned());
        if (r.outcome == kRunEarly && !drift_)
            return end_with(out, unbounded(kUnbounded, v_, direction_, 0));
        const double pobj = dot(Q_.f.data, v_.data(), Q_.n) + Q_.c0;
        const double dobj = pol.ok ? dual_objective(Q_, pol.z) : -INFINITY;
        if (pol.ok) keep_if_best(v_, pol.z, pobj, dobj);
        if (r.outcome == kRunEarly && drift_) {
            repair(pol);
            return false;
        }
        if (r.outcome != kRunStopped) return end_with(out, end_game(r));
        const bool decided = r.status == kCoreTarget && ctrl.has_target;
        const double target = solved_target(ctrl);
        if (decided && pobj < target)
            return end_with(out, outcome_with(kTargetAttained, v_, &zrep));
        if (decided && pol.ok && dobj >= target)
            return end_with(out, outcome_with(kTargetUnattainable, v_, &zrep));
        if (r.status != kCoreTarget && pol.ok && gap_ok(pobj, dobj, ctrl))
            return end_with(out, outcome_with(kOptimal, v_, &pol.z));
        // The bound counts as active when x is in the outer half of the ball,
        // or when no dual point could be polished even at a tightened gap and
        // the bounding cone carries much of the gap (its dual head stayed
        // large: with a tiny f, say, the core's tolerance is met long before
        // x feels the bound).  A polish that fails for another reason (a
        // dual point on the edge of thin cones) is no sign of the bound.
        const bool outer = norm2(v_.data(), Q_.n) > R_ / 2;
        const bool active = outer || (!pol.ok && tight_ < 1e-2 && ball_share() >= kBallShare);
        // A warm run that cannot finish at its first radius is abandoned for
        // the cold start: its dual strayed from A'z = f (the head of the
        // bounding cone stayed large) where a cold run's would not.
        if (warm_ && rounds_ == 0 && active && !outer && cx_.info.budget.left() > 0)
            return end_with(out, abandoned());
        if (active ? grow_or_end(out) : tighten_or_end(tol, pobj, zrep, out)) return true;
        if (cx_.info.budget.left() > 0) return false;
        RunResult limit;
        limit.outcome = kRunIterationLimit;
        return end_with(out, end_game(limit));
    }

    // The bounding cone's share v'h + R tau of the gap u'z at the last iterate.
    double ball_share() {
        Arena::Frame frame(arena_);
        const int m = Q_.m, n = Q_.n;
        Vec u = arena_.doubles(m);
        affine(Q_.A, v_.data(), Q_.b.data, u.data);
        const double ball = dot(v_.data(), zfull_.data() + m, n) + R_ * zfull_[m + n];
        return ball / (dot(u.data, zfull_.data(), m) + ball);
    }

    // The pair of the smallest |gap| among the rounds' polished pairs.
    void keep_if_best(const std::vector<double>& v, const std::vector<double>& z, double pobj,
                      double dobj) {
        const double gap = std::fabs(pobj - dobj);
        if (!(gap < best_gap_)) return;
        best_gap_ = gap;
        best_v_ = v;
        best_z_ = z;
    }

    // A run that failed or hit a limit: its outcome with the best pair seen,
    // the last round's, an earlier round's or the lowest-gap iterate between
    // chunks polished now.  The result's checks in the user's data then
    // decide whether that pair meets the tolerance (result.cpp).
    Outcome end_game(const RunResult& r) {
        if (!lowest_v_.empty()) {
            Polished pol = dual_point(lowest_z_);
            const double pobj = dot(Q_.f.data, lowest_v_.data(), Q_.n) + Q_.c0;
            if (pol.ok) keep_if_best(lowest_v_, pol.z, pobj, dual_objective(Q_, pol.z));
        }
        if (best_v_.empty()) return limit_outcome(r, &v_, &zK_);
        return limit_outcome(r, &best_v_, &best_z_);
    }

    static Outcome abandoned() {
        Outcome out;
        out.abandoned = true;
        return out;
    }

    // The bound is active: a recession direction, or a larger ball.
    bool grow_or_end(Outcome& out) {
        Recession d = search_direction();
        if (d.has_d) return end_with(out, unbounded(kUnbounded, v_, std::move(d.d), 0));
        if (d.has_stop) return end_with(out, std::move(d.stop));
        if (rounds_ >= cx_.ctrl.max_radius_rounds) {
            const double nv = norm2(v_.data(), Q_.n);
            std::vector<double> dir(v_);
            for (double& di : dir) di = di / nv;
            return end_with(out,
                            unbounded(kUnboundedInaccurate, v_, std::move(dir), kNoteBoundActive));
        }
        ++rounds_;
        R_ = R_ * cx_.ctrl.radius_growth;
        zfull_.clear();
        return false;
    }

    // The search for a direction from v; an interrupt there returns this
    // phase's last pair.
    Recession search_direction() {
        try {
            return recession(Q_, v_, zK_, nu_, cx_, arena_);
        } catch (const Interrupted&) { throw Interrupted{kOptimisation, v_, zK_}; }
    }

    // The bound is inactive but the gap is above the tolerance: either the
    // objective estimate behind the core's tolerance was too large (run again
    // with the new estimate) or the polish widened the gap a little (ask the
    // core for a tighter gap).
    bool tighten_or_end(const Tolerance& tol, double pobj, const std::vector<double>& zrep,
                        Outcome& out) {
        const double needed = core_tol(cx_.ctrl, tight_, Q_.c0, pobj).abs;
        if (Q_.c0 == 0 || needed >= tol.abs) tight_ = tight_ / 10;
        ++retries_;
        const bool ends = tight_ < 1e-3 || retries_ > kMaxRetries || cx_.info.budget.left() <= 0;
        if (ends && warm_ && cx_.info.budget.left() > 0) return end_with(out, abandoned());
        if (ends) return end_with(out, outcome_with(kOptimalInaccurate, v_, &zrep));
        return false;
    }

    Reduced& Q_;
    SolveContext cx_;
    Arena& arena_;
    std::vector<double> v_, zK_, zfull_;
    std::vector<double> direction_;              // what the test between chunks found
    std::vector<double> centred_v_, centred_z_;  // the last well-centred iterate
    std::vector<double> lowest_v_, lowest_z_;    // the lowest-gap iterate between chunks
    double lowest_gap_ = INFINITY;
    std::vector<double> best_v_, best_z_;  // the polished pair of the smallest |gap|
    double best_gap_ = INFINITY;
    double R_ = 0, rho_ = 0, tight_ = 1;
    double nu_, nu_max_;       // the potential weight, adapted up to its start
    double round_radius_ = 0;  // the radius of the round last run
    double window_gap_ = 0;    // the gap when the nu window started
    int window_start_ = 0;     // the phase's iterations then
    int rounds_ = 0, retries_ = 0, repairs_ = 0, chunk_ = 1;
    bool drift_ = false;  // the test between chunks found z off A'z = f
    bool warm_ = false;   // started from a given pair (warm_start())
    bool stalled_ = false;
    double warm_gap_ = 0;  // the first round's first gap
    int warm_from_ = 0;    // the phase's iterations then
};

}  // namespace

Outcome run_optimisation(Reduced& Q, std::vector<double> v, const double* z0, double R, double nu,
                         SolveContext cx, Arena& arena) {
    Arena::Frame frame(arena);
    OptimisationPhase run(Q, std::move(v), z0, R, nu, cx, arena);
    return run.run();
}

}  // namespace pipeline
}  // namespace vantor
