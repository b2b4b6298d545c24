// Feasibility phase: a strictly feasible x, or a certificate of
// infeasibility, from the auxiliary problem  minimise s  subject to
// A x + b + s e in K, ||x|| <= R, where e holds 1 in every tail.  Its dual
// constraint is A'z_K + h = 0, e'z_K = 1, again closed form.  s < 0 means x
// is strictly feasible.  When instead the dual objective reaches 0, the run
// goes on to a small gap, and the dual point, normalised and projected onto
// A'z = 0, is tried as a certificate of infeasibility; a flat minimum s = 0
// means the feasible set has no interior, and the dual point then names the
// constraints that are tight at every feasible point.  When neither the
// first ball nor a larger one yields a point, a second form bounds the
// slacks' sum in place of x (SlackBoundForm), with the same tests.
#include <algorithm>
#include <cmath>
#include <memory>

#include "pipeline/phases/phases.h"
#include "pipeline/phases/potential.h"
#include "pipeline/phases/start.h"

namespace vantor {
namespace pipeline {

namespace {

// Chunks of at most this many iterations, so that the tests between chunks
// (certificates, the ball's growth) act promptly.
constexpr int kPhaseChunk = 5;

// The second form's first bound on the slacks' sum, in units of the sum at
// the point it starts from.
constexpr double kSlackRoom = 2;

// The potential weight once the phase is slow.  A feasible set that is
// thin against the data (a polyhedron pinched to a sliver, a QP's epigraph
// variable far out) or nearly infeasible leaves the iterates far from the
// centre, where a weight that aims at a small gap buys little: the gap then
// falls by a fraction of a percent an iteration, and hundreds of iterations
// pass before s turns negative.  So after kFeasibilityPatience iterations
// without a point, every chunk compares the gap's per-iteration ratio r
// with the ratio s = 2L / rho aimed at: r > s^kSlowShare (less than an
// eighth of the aimed-for progress, on a log scale: a sliver's phase makes
// 1 to 2 percent, a phase that merely starts slowly a third or more)
// halves nu, down to kPhaseNuFloor; r <= s raises it by half, up to its
// start.  A smaller nu weights centrality against the gap, and the steps
// along the central path are then long.  Each round (a new bound, the
// other form) starts again from the start's weight: a slow round says
// nothing of the next one's pace.
constexpr double kPhaseNuFloor = 2;
constexpr double kSlowShare = 0.125;

// A certificate's tests in the phase (infeasibility_cert()): max|z| max|b|
// at most kCancellation times the margin -b'z, and the cone violations'
// shift of the proof within kProofShare of it.
constexpr double kCancellation = 1e9;
constexpr double kProofShare = 1e-6;

// A limit reached before a feasible point: no x to report (the phase's x
// violates the cones by its s).
Outcome feasibility_limit(const RunResult& r) {
    Outcome out = limit_outcome(r, nullptr, nullptr);
    out.notes |= kNoteNoPointYet;
    return out;
}

FeasibilityRun finished(Outcome outcome) {
    FeasibilityRun p;
    p.ending = FeasibilityRun::Ending::kFinished;
    p.outcome = std::move(outcome);
    return p;
}

FeasibilityRun infeasible(const FeasibilityStart& it, int n, std::vector<double> cert) {
    Outcome out;
    out.code = kInfeasible;
    out.has_v = true;
    out.v.assign(it.xs.begin(), it.xs.begin() + n);
    out.has_cert = true;
    out.cert = std::move(cert);
    return finished(std::move(out));
}

// What both forms of the auxiliary problem share: the problem, e (1 in
// every tail), the potential's rho, the s at which b + s e enters the
// cones' closure (smin) and the data's scale.
struct Auxiliary {
    const Reduced& Q;
    Vec e;
    double rho, smin, scale;
    bool corrected;  // the starts' least-Dikin-norm correction
    Arena& arena;
};

// One form of the auxiliary problem at its current bound, with its iterate
// (x, s) and z_K: what a round of the phase needs of it.
class Form {
  public:
    explicit Form(const Auxiliary& aux) : aux_(aux) {}
    virtual ~Form() = default;
    // The problem in the core's form and the whole dual point at the
    // iterate, both at the current bound.
    virtual CoreProblem problem() const = 0;
    virtual std::vector<double> dual() const = 0;
    // The iterate from a core run.
    virtual void take(const RunResult& r) = 0;
    // min s = 0 to rounding: no interior, whatever the bound.
    virtual bool flat() const = 0;
    virtual void grow(double factor) = 0;
    // A start for the next round when the iterate lies on the boundary of
    // prob's cones.
    virtual void restart(const CoreProblem& prob) = 0;
    // The radius that a strictly feasible v of this form reached.
    virtual double radius(const std::vector<double>& v) const = 0;

    FeasibilityStart it;

  protected:
    const Auxiliary& aux_;
};

// The first form: variables (x, s), the cones A x + b + s e, and the
// bounding cone ||x|| <= R (on x only, not s).
class BallForm final : public Form {
  public:
    BallForm(const Auxiliary& aux, double R) : Form(aux), R_(R) { it = start(); }
    CoreProblem problem() const override {
        const Reduced& Q = aux_.Q;
        CoreProblem p = plus_ball(Q.A, Q.b.data, Q.lay, Q.n + 1, R_, aux_.arena);
        std::copy(aux_.e.data, aux_.e.data + Q.m, p.A.col(Q.n));
        p.f[Q.n] = 1;
        return p;
    }
    std::vector<double> dual() const override { return dual_at(it); }
    // The run's iterate split into xs = (x, s), z_K and the bounding head h.
    void take(const RunResult& r) override {
        const int m = aux_.Q.m, n = aux_.Q.n;
        it.xs = r.x;
        it.zK.assign(r.z.begin(), r.z.begin() + m);
        it.h.assign(r.z.begin() + m, r.z.begin() + m + n);
    }
    bool flat() const override { return std::fabs(it.xs[aux_.Q.n]) <= kFlatTol * aux_.scale; }
    void grow(double factor) override { R_ = R_ * factor; }
    // The phase's own start at this radius.
    void restart(const CoreProblem&) override { it = start(); }
    double radius(const std::vector<double>&) const override { return R_; }

    // In a larger ball the iterate is no longer near the centre: its dual
    // tail was fitted to the old radius and x sits where the old bound
    // pushed it.  The phase's own start at the new radius may be the better
    // one; keep whichever has the lower potential.
    void restart_if_better() {
        Arena::Frame frame(aux_.arena);
        FeasibilityStart fresh = start();
        CoreProblem prob = problem();
        if (potential_at(prob, fresh) < potential_at(prob, it)) it = std::move(fresh);
    }
    double R() const { return R_; }

  private:
    // The dual start at the iterate (x, s), z_K and h: the bounding cone's
    // tail is the potential-minimising one for this R.
    std::vector<double> dual_at(const FeasibilityStart& at) const {
        Arena::Frame frame(aux_.arena);
        const Reduced& Q = aux_.Q;
        const int m = Q.m, n = Q.n;
        Vec uK = aux_.arena.doubles(m);
        gemv(Q.A, at.xs.data(), uK.data);
        const double s = at.xs[n];
        for (int i = 0; i < m; ++i) uK[i] = (uK[i] + Q.b[i]) + s * aux_.e[i];
        double G = dot(uK.data, at.zK.data(), m) + dot(at.xs.data(), at.h.data(), n);
        std::vector<double> z(at.zK);
        z.insert(z.end(), at.h.begin(), at.h.end());
        z.push_back(best_tail(G, R_, norm2(at.h.data(), n), aux_.rho));
        return z;
    }

    // The core's potential of prob at the iterate with its dual start: what
    // the iterations ahead have to reduce.
    double potential_at(const CoreProblem& prob, const FeasibilityStart& at) const {
        Arena::Frame frame(aux_.arena);
        std::vector<double> z = dual_at(at);
        return core_potential(prob, at.xs.data(), z.data(), aux_.rho, Outside::kAsComputed,
                              aux_.arena);
    }

    FeasibilityStart start() const {
        return feasibility_start(aux_.Q, R_, aux_.rho, aux_.e.data, aux_.smin, aux_.scale,
                                 aux_.corrected, aux_.arena);
    }

    double R_;
};

// The second form of the auxiliary problem: the ball replaced by one
// half-line on the slacks' sum, minimise s subject to u = A x + b + s e in K
// and e'u <= M.  Any nonzero v in K has e'v > 0, so the half-line bounds u,
// and x with it (A has full column rank), without a ball: along a recession
// direction (A d on the boundary of K, a QP's epigraph variable, an
// unbounded polyhedron) the barrier pulls x to the ball's sphere, where the
// steps shrink to its curvature, sqrt(2 R slack); the half-line has none.
// Its dual constraint A'z_K = zeta A'e, e'z_K - L zeta = 1 does not involve
// M, so a dual point stays feasible when M grows.
//
// It starts from a ball's iterate (x, s), M leaving the half-line
// kSlackRoom - 1 times the slacks' sum as its own slack; unusable when it
// has no strictly feasible dual point (e in the range of A, where the cheap
// start applies).
class SlackBoundForm final : public Form {
  public:
    SlackBoundForm(const Auxiliary& aux, const FeasibilityStart& from, double R)
        : Form(aux), R_(R) {
        Arena::Frame frame(aux.arena);
        const Reduced& Q = aux.Q;
        it = from;
        Vec u = aux.arena.doubles(Q.m);
        affine(Q.A, it.xs.data(), Q.b.data, u.data);
        const double sum = dot(aux.e.data, u.data, Q.m) + it.xs[Q.n] * Q.lay.count;
        M_ = kSlackRoom * sum;
        z_ = start_dual(problem());
    }
    bool usable() const { return !z_.empty(); }
    CoreProblem problem() const override {
        const Reduced& Q = aux_.Q;
        const int m = Q.m, n = Q.n;
        const double* e = aux_.e.data;
        CoreProblem p = plus_cone(Q.A, Q.b.data, Q.lay, n + 1, 1, aux_.arena);
        for (int j = 0; j < n; ++j) p.A(m, j) = -dot(e, Q.A.col(j), m);
        std::copy(e, e + m, p.A.col(n));
        p.A(m, n) = -Q.lay.count;
        p.b[m] = M_ - dot(e, Q.b.data, m);
        p.f[n] = 1;
        return p;
    }
    std::vector<double> dual() const override { return z_; }
    void take(const RunResult& r) override {
        it.xs = r.x;
        it.zK.assign(r.z.begin(), r.z.begin() + aux_.Q.m);
        z_ = r.z;
    }
    // s = 0 with the half-line's dual a negligible part of e'z_K, so that
    // z_K names the tight blocks alone.
    bool flat() const override {
        const int L = aux_.Q.lay.count, m = aux_.Q.m;
        const double zeta_share = L * z_[m] / (1 + L * z_[m]);
        return std::fabs(it.xs[aux_.Q.n]) <= kFlatTol * aux_.scale && zeta_share <= kFlatTol;
    }
    void grow(double factor) override { M_ = M_ * factor; }
    // Raising s by the data's scale moves u = A x + b + s e into the cones'
    // interior (and the larger M leaves room for it); the dual point is then
    // the form's own start at that point.
    void restart(const CoreProblem& prob) override {
        it.xs[aux_.Q.n] += aux_.scale;
        std::vector<double> z = start_dual(prob);
        if (!z.empty()) z_ = std::move(z);
    }
    // The point is not confined to the ball: the radius it reached is its
    // own norm.
    double radius(const std::vector<double>& v) const override {
        return std::max(R_, norm2(v.data(), aux_.Q.n));
    }

  private:
    // The form's dual start at the iterate: z_K = zeta e + y with y off the
    // range of A and e'y = 1 (the centred direction -grad B(u_K), or e, so
    // projected), the half-line's dual zeta; zeta above the least that puts
    // z_K inside K, chosen with y to minimise the potential.  Empty when e
    // lies in the range of A (no such y).
    std::vector<double> start_dual(const CoreProblem& prob) const {
        Arena& arena = aux_.arena;
        Arena::Frame frame(arena);
        const Reduced& Q = aux_.Q;
        const int m = Q.m;
        const double* e = aux_.e.data;
        const double* xs = it.xs.data();
        Vec u = arena.doubles(m + 1), w = arena.doubles(m), y = arena.doubles(m);
        affine(prob.A, xs, prob.b.data, u.data);
        neg_barrier_grad(u.data, Q.lay, w.data, arena);
        std::vector<double> best, z(m + 1);
        double best_value = INFINITY;
        for (const double* dir : {static_cast<const double*>(w.data), e}) {
            off_range(Q, dir, y.data, arena);
            const double ey = dot(e, y.data, m);
            if (!(ey > 0) || !all_finite(y.data, m)) continue;
            for (int i = 0; i < m; ++i) y[i] /= ey;
            const double base = std::max(0.0, cone_violation(y.data, Q.lay, arena));
            auto pot = [&](double q) {
                const double zeta = base + std::exp(q);
                for (int i = 0; i < m; ++i) z[i] = y[i] + zeta * e[i];
                z[m] = zeta;
                return core_potential(prob, xs, z.data(), aux_.rho, Outside::kInfinite, arena);
            };
            Minimum opt = minimise(pot, -40, 40);
            const double value = pot(opt.minimum);  // z at the minimum; infinite outside
            if (std::isfinite(value) && value < best_value) {
                best_value = value;
                best = z;
            }
        }
        return best;
    }

    double R_;               // the ball's radius when the form took over
    double M_ = 0;           // the bound on the slacks' sum
    std::vector<double> z_;  // the dual point (z_K, zeta)
};

// What the test between chunks found: nothing, the moment for the larger
// ball, a certificate of infeasibility, or an x the caller accepts.
enum class Finding { kNothing, kLargerBall, kSlackBound, kCertificate, kAccepted };
struct Found {
    Finding what = Finding::kNothing;
    std::vector<double> value;  // the certificate or the accepted x
};

// The phase's stages: the first ball, the larger ball (with the second
// form still to try, or tried without a usable start), the second form.
enum class Stage { kFirstBall, kLargerBall, kLastBall, kSlackBound };

// How a round ended: run again (a larger bound, or the other form), or the
// phase's ending: a strictly feasible iterate, what the test found (found_:
// an accepted x or a certificate), a limit, no interior (flat or not), or
// nothing (when not certifying).
enum class RoundEnd { kAgain, kFeasible, kFound, kLimit, kFlat, kNoInterior, kNothing };

// The phase's core runs: the context, the phase they count for, the
// potential weight (its start and its current value), the chunk and the
// test between chunks.
struct Runs {
    SolveContext cx;
    Phase phase;
    const double nu0;
    double nu;
    int chunk;
    EarlyTest early;
};

// The gap of the last weight change (or of the round's start) and the
// phase's iterations then.
struct WeightWindow {
    double gap = 0;
    int from = 0;
};

// The phase's rounds, from its start, at a bound that grows, in the ball's
// form and then, when it has found nothing, in the second form.
class FeasibilityPhase {
  public:
    FeasibilityPhase(const Reduced& Q, double R, double nu, SolveContext cx, Phase phase,
                     bool certify, const Acceptor& accept, Arena& arena)
        : aux_(auxiliary(Q, nu, cx.ctrl.corrected, arena)),
          runs_{cx, phase, nu, nu, std::min(cx.ctrl.chunk, kPhaseChunk), EarlyTest()},
          certify_(certify),
          accept_(accept),
          ball_(aux_, R),
          it_start_(cx.info.phase_iter[phase]) {
        runs_.early = [this](const double* x, const double* z) {
            found_ = test(x, z);
            return found_.what != Finding::kNothing;
        };
    }

    // The solve's own phase reports the radius of its last ball round in
    // its outcome (the search for a recession direction, a phase of
    // another problem, does not).
    FeasibilityRun run() {
        RoundEnd end = RoundEnd::kAgain;
        while (end == RoundEnd::kAgain) end = round();
        FeasibilityRun result = ending(end);
        if (runs_.phase == kFeasibility) {
            result.outcome.has_radius = true;
            result.outcome.radius = ball_.R();
        }
        return result;
    }

  private:
    static Auxiliary auxiliary(const Reduced& Q, double nu, bool corrected, Arena& arena) {
        Vec e = arena.doubles(Q.m);
        for (int j = 0; j < Q.lay.count; ++j) e[Q.lay.tails[j]] = 1;
        const double rho = potential_rho(Q.lay.count + 1, nu);
        // The s that makes b + s e enter the cones' closure at x = 0.
        const double smin = cone_violation(Q.b.data, Q.lay, arena);
        return {Q, e, rho, smin, std::max(1.0, std::fabs(smin)), corrected, arena};
    }

    Form& form() {
        if (stage_ == Stage::kSlackBound) return *slack_;
        return ball_;
    }

    RunResult run_core(const CoreProblem& prob, const double* z, const Tolerance& tol,
                       Phase phase) {
        prob_ = &prob;
        window_ = {core_gap(form().it.xs.data(), z), runs_.cx.info.phase_iter[runs_.phase]};
        RunResult r = core_run(prob, form().it.xs.data(), z, tol, runs_.nu, runs_.cx, phase,
                               runs_.early, runs_.chunk, aux_.arena);
        prob_ = nullptr;
        return r;
    }

    // u'z of the running problem at (x, z).
    double core_gap(const double* x, const double* z) const {
        Arena::Frame frame(aux_.arena);
        Vec u = aux_.arena.doubles(prob_->A.rows);
        affine(prob_->A, x, prob_->b.data, u.data);
        return dot(u.data, z, prob_->A.rows);
    }

    // The weight's rule (kPhaseNuFloor), between chunks once the phase has
    // spent its patience.
    void adapt_weight(const double* x, const double* z, int spent) {
        const int iter = runs_.cx.info.phase_iter[runs_.phase];
        const int k = iter - window_.from;
        if (spent < kFeasibilityPatience || k <= 0 || prob_ == nullptr) return;
        const double gap = core_gap(x, z);
        const double ratio = std::pow(gap / window_.gap, 1.0 / k);
        window_ = {gap, iter};
        if (!std::isfinite(ratio) || !(gap > 0)) return;
        const double aimed = 2.0 * prob_->cones.size / potential_rho(prob_->cones.size, runs_.nu);
        if (ratio > std::pow(aimed, kSlowShare))
            runs_.nu = std::max(kPhaseNuFloor, runs_.nu / 2);
        else if (ratio <= aimed)
            runs_.nu = std::min(runs_.nu0, 1.5 * runs_.nu);
    }

    // One run at the current bound, and when it drove the dual objective
    // to 0 (or the gap vanished with s >= 0) a second one to a small gap,
    // whose dual point is tried as a certificate.
    RoundEnd round() {
        Arena::Frame frame(aux_.arena);
        Form& form = this->form();
        CoreProblem prob = form.problem();
        std::vector<double> z = form.dual();
        runs_.nu = runs_.nu0;
        RunResult r =
            run_core(prob, z.data(), {1e-13 * aux_.scale, -1, interior_target()}, runs_.phase);
        form.take(r);
        if (escalated(r)) return RoundEnd::kAgain;
        if (r.outcome == kRunEarly) return RoundEnd::kFound;
        if (r.outcome != kRunStopped) return limit(r);
        if (r.status == kCoreTarget && form.it.xs[aux_.Q.n] < interior_target())
            return RoundEnd::kFeasible;
        if (!certify_) return accepted_at_end();
        if (r.status == kCoreTarget) {
            RunResult r2 = run_core(prob, r.z.data(), {1e-12 * aux_.scale, 1e-10, 0}, kCertificate);
            form.take(r2);
            if (escalated(r2)) return RoundEnd::kAgain;
            if (r2.outcome == kRunEarly) return RoundEnd::kFound;
            if (r2.outcome == kRunLapack || r2.outcome == kRunTimeLimit) return limit(r2);
        }
        return settle(form);
    }

    // Between chunks, a dual point that already passes as a certificate of
    // infeasibility ends the run; and a run that has not found a feasible
    // point after kFeasibilityPatience iterations goes on in a ball
    // kFeasibilityBall times larger, once: the first ball may exclude the
    // interior.  When the larger ball has not found one either after as
    // many more, the solve's own phase goes on in the second form, from the
    // first ball's iterate (the larger ball's lies near its sphere, far out).
    Found test(const double* x, const double* z) {
        Found out;
        if (accept_) {
            out.value = accept_(x);
            if (!out.value.empty()) {
                out.what = Finding::kAccepted;
                return out;
            }
        }
        const int spent = runs_.cx.info.phase_iter[runs_.phase] - it_start_;
        adapt_weight(x, z, spent);
        if (stage_ == Stage::kFirstBall && spent >= kFeasibilityPatience) {
            out.what = Finding::kLargerBall;
            return out;
        }
        if (certify_ && stage_ == Stage::kLargerBall && spent >= 2 * kFeasibilityPatience) {
            out.what = Finding::kSlackBound;
            return out;
        }
        if (!certify_) return out;
        Certificate cert = infeasibility_cert(aux_.Q, z, aux_.arena);
        if (cert.ok) {
            out.what = Finding::kCertificate;
            out.value = std::move(cert.z);
        }
        return out;
    }

    // True when the run ended for the next stage (which is then in place,
    // with its start).
    bool escalated(const RunResult& r) {
        if (r.outcome != kRunEarly) return false;
        if (found_.what == Finding::kSlackBound) {
            slack_.reset(new SlackBoundForm(aux_, first_ball_, ball_.R()));
            stage_ = slack_->usable() ? Stage::kSlackBound : Stage::kLastBall;
            return true;
        }
        if (found_.what != Finding::kLargerBall) return false;
        stage_ = Stage::kLargerBall;
        first_ball_ = ball_.it;
        ball_.grow(kFeasibilityBall);
        ball_.restart_if_better();
        return true;
    }

    // The s below which x counts as strictly feasible.  When certifying (the
    // solve's own feasibility phase) that is s < -kFlatTol scale, not s < 0:
    // a feasible set thinner than that (a slab of width w has min s = -w/2)
    // has no interior to the data's accuracy.  The optimisation phase
    // cannot work inside it (the barrier's Hessian grows like 1/w^2 across
    // the slab), and settle() takes it as flat: the face its dual point
    // exposes is solved instead, which the feasible set approaches as w
    // goes to 0.  The search for a direction wants any s < 0.
    double interior_target() const { return certify_ ? -kFlatTol * aux_.scale : 0; }

    RoundEnd limit(const RunResult& r) {
        limit_ = feasibility_limit(r);
        return RoundEnd::kLimit;
    }

    // Not certifying, the run stopped above the target: the caller's
    // verdict on the last x.
    RoundEnd accepted_at_end() {
        std::vector<double> v = accept_ ? accept_(form().it.xs.data()) : std::vector<double>();
        if (v.empty()) return RoundEnd::kNothing;
        found_ = {Finding::kAccepted, std::move(v)};
        return RoundEnd::kFound;
    }

    // No feasible point at this bound: a certificate, no interior, or a
    // larger bound.  min s = 0 to rounding (flat) means that the feasible set
    // has no interior, a larger bound would not change that, and z_K (in K,
    // A'z_K = 0 and b'z_K = 0 to the gap) names the constraints that are
    // tight at every feasible point.
    RoundEnd settle(Form& form) {
        Certificate cert = infeasibility_cert(aux_.Q, form.it.zK.data(), aux_.arena);
        if (cert.ok) {
            found_ = {Finding::kCertificate, std::move(cert.z)};
            return RoundEnd::kFound;
        }
        const bool flat = form.flat();
        const Control& ctrl = runs_.cx.ctrl;
        if (flat) return RoundEnd::kFlat;
        if (rounds_ >= ctrl.max_radius_rounds || runs_.cx.info.budget.left() <= 0)
            return RoundEnd::kNoInterior;
        ++rounds_;
        form.grow(ctrl.radius_growth);
        restart_if_on_boundary(form);
        return RoundEnd::kAgain;
    }

    // A round that drove the gap to its floor leaves the iterate on the
    // cones' boundary in rounding, which the core refuses as a start: the
    // next round then starts from the form's own start.
    void restart_if_on_boundary(Form& form) {
        Arena::Frame frame(aux_.arena);
        CoreProblem prob = form.problem();
        std::vector<double> z = form.dual();
        Vec u = aux_.arena.doubles(prob.A.rows);
        affine(prob.A, form.it.xs.data(), prob.b.data, u.data);
        if (strictly_inside(u.data, prob.lay, aux_.arena, 0) &&
            strictly_inside(z.data(), prob.lay, aux_.arena, 0))
            return;
        form.restart(prob);
    }

    FeasibilityRun ending(RoundEnd end) {
        const FeasibilityStart& it = form().it;
        const int n = aux_.Q.n;
        switch (end) {
            case RoundEnd::kFeasible:
                return feasible(std::vector<double>(it.xs.begin(), it.xs.begin() + n));
            case RoundEnd::kFound:
                if (found_.what == Finding::kAccepted) return feasible(std::move(found_.value));
                return infeasible(it, n, std::move(found_.value));
            case RoundEnd::kLimit:
                return finished(std::move(limit_));
            case RoundEnd::kFlat:
            case RoundEnd::kNoInterior:
                return no_interior(end == RoundEnd::kFlat);
            default:
                return FeasibilityRun();
        }
    }

    FeasibilityRun feasible(std::vector<double> v) {
        FeasibilityRun p;
        p.ending = FeasibilityRun::Ending::kFeasible;
        p.R = form().radius(v);
        p.v = std::move(v);
        return p;
    }

    // No strictly feasible point: a face to reduce to when flat.
    FeasibilityRun no_interior(bool flat) {
        const FeasibilityStart& it = form().it;
        Outcome out;
        out.code = kInfeasibleInaccurate;
        out.has_v = true;
        out.v.assign(it.xs.begin(), it.xs.begin() + aux_.Q.n);
        out.has_face = flat;
        if (flat) out.face = it.zK;
        if (!flat) {
            std::vector<double> cert =
                certificate_search(aux_.Q, it.zK.data(), runs_.nu0, runs_.cx, aux_.arena);
            if (!cert.empty()) return infeasible(it, aux_.Q.n, std::move(cert));
            out.cert_candidate = candidate_certificate(aux_.Q, it.zK.data(), aux_.arena);
        }
        out.notes = kNoteNoInterior;
        return finished(std::move(out));
    }

    Auxiliary aux_;
    Runs runs_;
    bool certify_;
    const Acceptor& accept_;
    Stage stage_ = Stage::kFirstBall;
    BallForm ball_;
    FeasibilityStart first_ball_;            // the first ball's last iterate
    std::unique_ptr<SlackBoundForm> slack_;  // the second form, once entered
    int it_start_ = 0, rounds_ = 0;
    Found found_;                        // what the test between chunks (or the round's end) found
    Outcome limit_;                      // a limit's outcome
    const CoreProblem* prob_ = nullptr;  // the problem of the run under way
    WeightWindow window_;
};

}  // namespace

Certificate infeasibility_cert(const Reduced& Q, const double* zK, Arena& arena) {
    Arena::Frame frame(arena);
    const int m = Q.m;
    Certificate cert;
    const double c = -dot(Q.b.data, zK, m);
    if (!(c > 0)) return cert;
    Mat zc = arena.matrix(m, 1);
    for (int i = 0; i < m; ++i) zc[i] = zK[i] / c;
    Vec zc2 = arena.doubles(m);
    off_range(Q, zc.data, zc2.data, arena);
    const double bz = dot(Q.b.data, zc2.data, m);
    // Accept only a certificate that is one to rounding: every block inside
    // its cone up to a relative 1e-8 of its own size (a tolerance relative to
    // the whole z would let tiny blocks lie far outside), the projection
    // small, and b'z = -1 reached without huge entries: max|z| max|b| <=
    // kCancellation.  A problem that is feasible but has no interior (an
    // equality written as two inequalities) has near-certificates whose
    // entries grow without bound, and that test turns them away.  And the
    // violations against the margin: projecting z onto the cones moves each
    // block by at most its violation v_j, so b'z by sum_j ||b_j|| v_j and
    // A'z (0 here, the columns of unit norm) by sum_j v_j, which against x
    // at the data's scale max|b| weighs sum_j v_j max|b|; both must stay
    // within kProofShare of the margin 1, as the result's test demands of
    // any certificate in the user's data (result.cpp).
    ConeParts p = cone_parts(zc2.data, Q.lay, arena);
    const double zmax = max_abs(zc2.data, m), bmax = max_abs(Q.b.data, m);
    bool inside = true;
    double shift = 0;
    for (int j = 0; j < Q.lay.count; ++j) {
        double blk = std::sqrt(p.hs[j] + p.t[j] * p.t[j]);
        double viol = std::sqrt(p.hs[j]) - p.t[j];
        if (!(viol <= 1e-8 * blk + 1e-15 * zmax)) inside = false;
        shift += std::max(0.0, viol) * (norm2(Q.b.data + Q.lay.starts[j], Q.lay.sizes[j]) + bmax);
    }
    Vec change = arena.doubles(m);
    for (int i = 0; i < m; ++i) change[i] = zc2[i] - zc[i];
    const double moved = max_abs(change.data, m);
    cert.ok = bz < 0 && inside && moved <= 1e-6 * max_abs(zc.data, m) &&
              zmax * bmax / -bz <= kCancellation && shift / -bz <= kProofShare;
    if (cert.ok) {
        cert.z.resize(m);
        for (int i = 0; i < m; ++i) cert.z[i] = zc2[i] / -bz;
    } else {
        cert.z.assign(zc.data, zc.data + m);
    }
    return cert;
}

FeasibilityRun run_feasibility(const Reduced& Q, double R, double nu, SolveContext cx, Phase phase,
                               bool certify, Arena& arena, const Acceptor& accept) {
    Arena::Frame frame(arena);
    FeasibilityPhase run(Q, R, nu, cx, phase, certify, accept, arena);
    return run.run();
}

FeasibilityRun feasible_point(const Reduced& Q, double& R, double nu, SolveContext cx,
                              Arena& arena) {
    FeasibilityRun feas;
    if (strictly_inside(Q.b.data, Q.lay, arena)) {
        feas.ending = FeasibilityRun::Ending::kFeasible;
        feas.v.assign(Q.n, 0.0);
        feas.R = R;
        return feas;
    }
    if (Q.n == 0) return feas;
    feas = run_feasibility(Q, R, nu, cx, kFeasibility, true, arena);
    if (feas.ending != FeasibilityRun::Ending::kFeasible) return feas;
    if (feas.R > R) pull_in(Q, R, potential_rho(Q.lay.count + 1, nu), feas.v, arena);
    R = covering_radius(R, feas.v.data(), Q.n);
    return feas;
}

}  // namespace pipeline
}  // namespace vantor
