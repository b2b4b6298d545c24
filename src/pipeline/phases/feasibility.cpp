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
// slacks' sum in place of x (slack_bound_problem()), with the same tests.
#include <algorithm>
#include <cmath>

#include "pipeline/phases/phases.h"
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

// The feasibility problem in the core's form: variables (x, s), the cones
// A x + b + s e, and the bounding cone ||x|| <= R (on x only, not s).
CoreProblem feasibility_problem(const Reduced& Q, const double* e, double R, Arena& arena) {
    const int m = Q.m, n = Q.n;
    CoreProblem p;
    p.A = arena.matrix(m + n + 1, n + 1);
    for (int j = 0; j < n; ++j) {
        std::copy(Q.A.col(j), Q.A.col(j) + m, p.A.col(j));
        p.A(m + j, j) = 1;
    }
    std::copy(e, e + m, p.A.col(n));
    p.b = arena.doubles(m + n + 1);
    std::copy(Q.b.begin(), Q.b.end(), p.b.data);
    p.b[m + n] = R;
    p.f = arena.doubles(n + 1);
    p.f[n] = 1;
    p.cones = arena.ints(Q.lay.count + 1);
    std::copy(Q.lay.sizes.begin(), Q.lay.sizes.end(), p.cones.data);
    p.cones[Q.lay.count] = n + 1;
    p.lay = make_layout(p.cones.data, p.cones.size, arena);
    return p;
}

// Its dual start from the iterate (x, s), z_K and h: the bounding cone's
// tail is the potential-minimising one for this R.
std::vector<double> feasibility_dual(const Reduced& Q, const double* e, const FeasibilityStart& it,
                                     double R, double rho, Arena& arena) {
    Arena::Frame frame(arena);
    const int m = Q.m, n = Q.n;
    Vec uK = arena.doubles(m);
    gemv(Q.A, it.xs.data(), uK.data);
    const double s = it.xs[n];
    for (int i = 0; i < m; ++i) uK[i] = (uK[i] + Q.b[i]) + s * e[i];
    double G = dot(uK.data, it.zK.data(), m) + dot(it.xs.data(), it.h.data(), n);
    std::vector<double> z(it.zK);
    z.insert(z.end(), it.h.begin(), it.h.end());
    z.push_back(best_tail(G, R, norm2(it.h.data(), n), rho));
    return z;
}

// The core's potential rho ln(u'z) - sum ln det u - sum ln det z of the
// phase problem at the iterate (x, s) with its dual start: what the
// iterations ahead have to reduce.
double phase_potential(const Reduced& Q, const double* e, const CoreProblem& prob,
                       const FeasibilityStart& it, double R, double rho, Arena& arena) {
    Arena::Frame frame(arena);
    std::vector<double> z = feasibility_dual(Q, e, it, R, rho, arena);
    Vec u = arena.doubles(prob.A.rows);
    affine(prob.A, it.xs.data(), prob.b.data, u.data);
    const double gap = dot(u.data, z.data(), prob.A.rows);
    return rho * std::log(gap) - sum_log_det(u.data, prob.lay, arena) -
           sum_log_det(z.data(), prob.lay, arena);
}

// A core run's iterate split into xs = (x, s), z_K and the bounding head h.
void take_iterate(const RunResult& r, int m, int n, FeasibilityStart& it) {
    it.xs = r.x;
    it.zK.assign(r.z.begin(), r.z.begin() + m);
    it.h.assign(r.z.begin() + m, r.z.begin() + m + n);
}

// The second form of the auxiliary problem: the ball replaced by one
// half-line on the slacks' sum, minimise s subject to u = A x + b + s e in K
// and e'u <= M.  Any nonzero v in K has e'v > 0, so the half-line bounds u,
// and x with it (A has full column rank), without a ball: along a recession
// direction (A d on the boundary of K, a QP's epigraph variable, an
// unbounded polyhedron) the barrier pulls x to the ball's sphere, where the
// steps shrink to its curvature, sqrt(2 R slack); the half-line has none.
// Its dual constraint A'z_K = zeta A'e, e'z_K - L zeta = 1 does not involve
// M, so a dual point stays feasible when M grows.
CoreProblem slack_bound_problem(const Reduced& Q, const double* e, double M, Arena& arena) {
    const int m = Q.m, n = Q.n;
    CoreProblem p;
    p.A = arena.matrix(m + 1, n + 1);
    for (int j = 0; j < n; ++j) {
        std::copy(Q.A.col(j), Q.A.col(j) + m, p.A.col(j));
        p.A(m, j) = -dot(e, Q.A.col(j), m);
    }
    std::copy(e, e + m, p.A.col(n));
    p.A(m, n) = -Q.lay.count;
    p.b = arena.doubles(m + 1);
    std::copy(Q.b.begin(), Q.b.end(), p.b.data);
    p.b[m] = M - dot(e, Q.b.data, m);
    p.f = arena.doubles(n + 1);
    p.f[n] = 1;
    p.cones = arena.ints(Q.lay.count + 1);
    std::copy(Q.lay.sizes.begin(), Q.lay.sizes.end(), p.cones.data);
    p.cones[Q.lay.count] = 1;
    p.lay = make_layout(p.cones.data, p.cones.size, arena);
    return p;
}

// The core's potential of prob at (x, z); infinite outside the cones.
double core_potential(const CoreProblem& prob, const double* x, const double* z, double rho,
                      Arena& arena) {
    Arena::Frame frame(arena);
    Vec u = arena.doubles(prob.A.rows);
    affine(prob.A, x, prob.b.data, u.data);
    if (!strictly_inside(u.data, prob.lay, arena) || !strictly_inside(z, prob.lay, arena))
        return INFINITY;
    const double gap = dot(u.data, z, prob.A.rows);
    return rho * std::log(gap) - sum_log_det(u.data, prob.lay, arena) -
           sum_log_det(z, prob.lay, arena);
}

// The second form's dual start: z_K = zeta e + y with y off the range of A
// and e'y = 1 (the centred direction -grad B(u_K), or e, so projected), the
// half-line's dual zeta; zeta above the least that puts z_K inside K,
// chosen with y to minimise the potential.  Empty when e lies in the range
// of A (no such y).
std::vector<double> slack_bound_dual(const Reduced& Q, const double* e, const CoreProblem& prob,
                                     const double* xs, double rho, Arena& arena) {
    Arena::Frame frame(arena);
    const int m = Q.m;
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
            return core_potential(prob, xs, z.data(), rho, arena);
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
    // small, and b'z = -1 reached without huge entries: max|z| max|b| <= 1e9.
    // A problem that is feasible but has no interior (an equality written as
    // two inequalities) has near-certificates whose entries grow without
    // bound, and the last test turns them away.
    ConeParts p = cone_parts(zc2.data, Q.lay, arena);
    const double zmax = max_abs(zc2.data, m);
    bool inside = true;
    for (int j = 0; j < Q.lay.count; ++j) {
        double blk = std::sqrt(p.hs[j] + p.t[j] * p.t[j]);
        double viol = std::sqrt(p.hs[j]) - p.t[j];
        if (!(viol <= 1e-8 * blk + 1e-15 * zmax)) inside = false;
    }
    Vec change = arena.doubles(m);
    for (int i = 0; i < m; ++i) change[i] = zc2[i] - zc[i];
    const double moved = max_abs(change.data, m);
    cert.ok = bz < 0 && inside && moved <= 1e-6 * max_abs(zc.data, m) &&
              zmax * max_abs(Q.b.data, m) / -bz <= 1e9;
    if (cert.ok) {
        cert.z.resize(m);
        for (int i = 0; i < m; ++i) cert.z[i] = zc2[i] / -bz;
    } else {
        cert.z.assign(zc.data, zc.data + m);
    }
    return cert;
}

namespace {

// What the test between chunks found: nothing, the moment for the larger
// ball, a certificate of infeasibility, or an x the caller accepts.
enum class Finding { kNothing, kLargerBall, kSlackBound, kCertificate, kAccepted };
struct Found {
    Finding what = Finding::kNothing;
    std::vector<double> value;  // the certificate or the accepted x
};

// The phase's runs of the core, from its start, at a radius that grows.
class FeasibilityPhase {
  public:
    FeasibilityPhase(const Reduced& Q, double R, double nu, SolveContext cx, Phase phase,
                     bool certify, const Acceptor& accept, Arena& arena)
        : Q_(Q),
          cx_(cx),
          phase_(phase),
          certify_(certify),
          accept_(accept),
          arena_(arena),
          R_(R),
          nu_(nu) {
        e_ = arena.doubles(Q.m);
        for (int j = 0; j < Q.lay.count; ++j) e_[Q.lay.tails[j]] = 1;
        rho_ = potential_rho(Q.lay.count + 1, nu);
        // The s that makes b + s e enter the cones' closure at x = 0.
        smin_ = cone_violation(Q.b.data, Q.lay, arena);
        scale_ = std::max(1.0, std::fabs(smin_));
        it_ = feasibility_start(Q, R, rho_, e_.data, smin_, scale_, cx.ctrl.corrected, arena);
        it_start_ = cx.info.phase_iter[phase];
        chunk_ = std::min(cx.ctrl.chunk, kPhaseChunk);
        early_ = [this](const double* x, const double* z) {
            found_ = test(x, z);
            return found_.what != Finding::kNothing;
        };
    }

    // The solve's own phase reports the radius of its last ball round in
    // its outcome (the search for a recession direction, a phase of
    // another problem, does not).
    FeasibilityRun run() {
        FeasibilityRun result;
        while (!round(result)) {}
        if (phase_ == kFeasibility) {
            result.outcome.has_radius = true;
            result.outcome.radius = R_;
        }
        return result;
    }

  private:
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
        const int spent = cx_.info.phase_iter[phase_] - it_start_;
        if (!grown_ && spent >= kFeasibilityPatience) {
            out.what = Finding::kLargerBall;
            return out;
        }
        if (certify_ && grown_ && !slack_bound_ && !bound_tried_ &&
            spent >= 2 * kFeasibilityPatience) {
            out.what = Finding::kSlackBound;
            return out;
        }
        if (!certify_) return out;
        Certificate cert = infeasibility_cert(Q_, z, arena_);
        if (cert.ok) {
            out.what = Finding::kCertificate;
            out.value = std::move(cert.z);
        }
        return out;
    }

    // Takes the run's iterate; true when the run asked for the larger ball
    // (which is then in place, with its start).
    bool take(const RunResult& r) {
        take_iterate(r, Q_.m, Q_.n, it_);
        if (r.outcome != kRunEarly) return false;
        if (found_.what == Finding::kSlackBound) {
            bound_tried_ = true;
            FeasibilityStart current = it_;
            it_ = first_ball_;
            if (!enter_slack_bound()) it_ = std::move(current);
            return true;
        }
        if (found_.what != Finding::kLargerBall) return false;
        grown_ = true;
        first_ball_ = it_;
        R_ = R_ * kFeasibilityBall;
        restart_if_better();
        return true;
    }

    // The second form from the ball's iterate (x, s), M leaving the
    // half-line kSlackRoom - 1 times the slacks' sum as its own slack;
    // false when it has no strictly feasible dual point (e in the range of
    // A, where the cheap start applies).
    bool enter_slack_bound() {
        Arena::Frame frame(arena_);
        const int m = Q_.m, n = Q_.n;
        Vec u = arena_.doubles(m);
        affine(Q_.A, it_.xs.data(), Q_.b.data, u.data);
        const double sum = dot(e_.data, u.data, m) + it_.xs[n] * Q_.lay.count;
        M_ = kSlackRoom * sum;
        CoreProblem prob = slack_bound_problem(Q_, e_.data, M_, arena_);
        zb_ = slack_bound_dual(Q_, e_.data, prob, it_.xs.data(), rho_, arena_);
        slack_bound_ = !zb_.empty();
        return slack_bound_;
    }

    void take_slack_bound(const RunResult& r) {
        it_.xs = r.x;
        it_.zK.assign(r.z.begin(), r.z.begin() + Q_.m);
        zb_ = r.z;
    }

    // One run of the second form at the current M; true with `result` set
    // when the phase ends, false to run again at a larger M (the iterate
    // stays feasible on both sides).
    bool slack_bound_round(FeasibilityRun& result) {
        Arena::Frame frame(arena_);
        CoreProblem prob = slack_bound_problem(Q_, e_.data, M_, arena_);
        Tolerance tol{1e-13 * scale_, -1, interior_target()};
        RunResult r = core_run(prob, it_.xs.data(), zb_.data(), tol, nu_, cx_, phase_, early_,
                               chunk_, arena_);
        take_slack_bound(r);
        if (r.outcome == kRunEarly) return ended_by_test(result);
        if (r.outcome != kRunStopped) return end_with(result, finished(feasibility_limit(r)));
        if (r.status == kCoreTarget && it_.xs[Q_.n] < interior_target())
            return end_with(result,
                            feasible(std::vector<double>(it_.xs.begin(), it_.xs.begin() + Q_.n)));
        if (r.status == kCoreTarget) {
            Tolerance tol2{1e-12 * scale_, 1e-10, 0};
            RunResult r2 = core_run(prob, it_.xs.data(), zb_.data(), tol2, nu_, cx_, kCertificate,
                                    early_, chunk_, arena_);
            take_slack_bound(r2);
            if (r2.outcome == kRunEarly) return ended_by_test(result);
            if (r2.outcome == kRunLapack || r2.outcome == kRunTimeLimit)
                return end_with(result, finished(feasibility_limit(r2)));
        }
        return settle_slack_bound(result);
    }

    // min s >= 0 over e'u <= M: a certificate, no interior (s = 0 with the
    // half-line's dual a negligible part of e'z_K, so that z_K names the
    // tight blocks alone), or a larger M.
    bool settle_slack_bound(FeasibilityRun& result) {
        const int n = Q_.n, L = Q_.lay.count;
        Certificate cert = infeasibility_cert(Q_, it_.zK.data(), arena_);
        if (cert.ok) return end_with(result, infeasible(it_, n, std::move(cert.z)));
        const double zeta_share = L * zb_[Q_.m] / (1 + L * zb_[Q_.m]);
        const bool flat = std::fabs(it_.xs[n]) <= kFlatTol * scale_ && zeta_share <= kFlatTol;
        if (flat || rounds_ >= cx_.ctrl.max_radius_rounds || cx_.info.budget.left() <= 0)
            return end_with(result, no_interior(flat));
        ++rounds_;
        M_ = M_ * cx_.ctrl.radius_growth;
        restart_slack_bound_if_on_boundary();
        return false;
    }

    // As restart_if_on_boundary() for the second form: a round that drove
    // the gap to its floor leaves (x, s) and z on the boundary in rounding.
    // Raising s by the data's scale moves u = A x + b + s e into the cones'
    // interior (and the larger M leaves room for it); the dual point is then
    // the form's own start at that point.
    void restart_slack_bound_if_on_boundary() {
        Arena::Frame frame(arena_);
        CoreProblem prob = slack_bound_problem(Q_, e_.data, M_, arena_);
        Vec u = arena_.doubles(prob.A.rows);
        affine(prob.A, it_.xs.data(), prob.b.data, u.data);
        if (strictly_inside(u.data, prob.lay, arena_, 0) &&
            strictly_inside(zb_.data(), prob.lay, arena_, 0))
            return;
        it_.xs[Q_.n] += scale_;
        std::vector<double> z = slack_bound_dual(Q_, e_.data, prob, it_.xs.data(), rho_, arena_);
        if (!z.empty()) zb_ = std::move(z);
    }

    // In the larger ball the iterate is no longer near the centre: its dual
    // tail was fitted to the old radius and x sits where the old bound
    // pushed it.  The phase's own start at the new radius may be the better
    // one; keep whichever has the lower potential.
    void restart_if_better() {
        Arena::Frame frame(arena_);
        FeasibilityStart fresh =
            feasibility_start(Q_, R_, rho_, e_.data, smin_, scale_, cx_.ctrl.corrected, arena_);
        CoreProblem prob = feasibility_problem(Q_, e_.data, R_, arena_);
        if (phase_potential(Q_, e_.data, prob, fresh, R_, rho_, arena_) <
            phase_potential(Q_, e_.data, prob, it_, R_, rho_, arena_))
            it_ = std::move(fresh);
    }

    // One run at the current radius; true with `result` set when the phase
    // ends, false to run again at a larger radius.
    bool round(FeasibilityRun& result) {
        if (slack_bound_) return slack_bound_round(result);
        const int n = Q_.n;
        Arena::Frame frame(arena_);
        CoreProblem prob = feasibility_problem(Q_, e_.data, R_, arena_);
        std::vector<double> z = feasibility_dual(Q_, e_.data, it_, R_, rho_, arena_);
        Tolerance tol{1e-13 * scale_, -1, interior_target()};
        RunResult r =
            core_run(prob, it_.xs.data(), z.data(), tol, nu_, cx_, phase_, early_, chunk_, arena_);
        if (take(r)) return false;
        if (r.outcome == kRunEarly) return ended_by_test(result);
        if (r.outcome != kRunStopped) return end_with(result, finished(feasibility_limit(r)));
        if (r.status == kCoreTarget && it_.xs[n] < interior_target())
            return end_with(result,
                            feasible(std::vector<double>(it_.xs.begin(), it_.xs.begin() + n)));
        if (!certify_) {
            std::vector<double> v = accept_ ? accept_(it_.xs.data()) : std::vector<double>();
            return end_with(result, v.empty() ? FeasibilityRun() : feasible(std::move(v)));
        }
        // The dual objective reached 0 (or the gap vanished with s >= 0):
        // drive the gap down and try the dual point as a certificate.
        if (r.status == kCoreTarget) {
            Tolerance tol2{1e-12 * scale_, 1e-10, 0};
            RunResult r2 = core_run(prob, it_.xs.data(), r.z.data(), tol2, nu_, cx_, kCertificate,
                                    early_, chunk_, arena_);
            if (take(r2)) return false;
            if (r2.outcome == kRunEarly) return ended_by_test(result);
            if (r2.outcome == kRunLapack || r2.outcome == kRunTimeLimit)
                return end_with(result, finished(feasibility_limit(r2)));
        }
        return settle(result);
    }

    // The s below which x counts as strictly feasible.  When certifying (the
    // solve's own feasibility phase) that is s < -kFlatTol scale, not s < 0:
    // a feasible set thinner than that (a slab of width w has min s = -w/2)
    // has no interior to the data's accuracy.  The optimisation phase
    // cannot work inside it (the barrier's Hessian grows like 1/w^2 across
    // the slab), and settle() takes it as flat: the face its dual point
    // exposes is solved instead, which the feasible set approaches as w
    // goes to 0.  The search for a direction wants any s < 0.
    double interior_target() const { return certify_ ? -kFlatTol * scale_ : 0; }

    // A run the test between chunks ended: an accepted x or a certificate.
    bool ended_by_test(FeasibilityRun& result) {
        if (found_.what == Finding::kAccepted)
            return end_with(result, feasible(std::move(found_.value)));
        return end_with(result, infeasible(it_, Q_.n, std::move(found_.value)));
    }

    // No feasible point at this radius: a certificate, no interior, or a
    // larger ball (false).
    bool settle(FeasibilityRun& result) {
        const int n = Q_.n;
        Certificate cert = infeasibility_cert(Q_, it_.zK.data(), arena_);
        if (cert.ok) return end_with(result, infeasible(it_, n, std::move(cert.z)));
        // min s = 0 to rounding: the feasible set has no interior, a larger
        // ball would not change that, and z_K (in K, A'z_K = 0 and b'z_K = 0
        // to the gap) names the constraints that are tight at every feasible
        // point.
        const bool flat = std::fabs(it_.xs[n]) <= kFlatTol * scale_;
        if (flat || rounds_ >= cx_.ctrl.max_radius_rounds || cx_.info.budget.left() <= 0)
            return end_with(result, no_interior(flat));
        ++rounds_;
        R_ = R_ * cx_.ctrl.radius_growth;
        restart_if_on_boundary();
        return false;
    }

    // No strictly feasible point: a face to reduce to when flat.
    FeasibilityRun no_interior(bool flat) const {
        Outcome out;
        out.code = kInfeasibleInaccurate;
        out.has_v = true;
        out.v.assign(it_.xs.begin(), it_.xs.begin() + Q_.n);
        out.has_face = flat;
        if (flat) out.face = it_.zK;
        if (!flat) out.cert_candidate = candidate_certificate(Q_, it_.zK.data(), arena_);
        out.notes = kNoteNoInterior;
        return finished(std::move(out));
    }

    // A round that drove the gap to its floor leaves the iterate on the
    // cones' boundary in rounding, which the core refuses as a start: the
    // next round then starts from the phase's own start at its radius.
    void restart_if_on_boundary() {
        Arena::Frame frame(arena_);
        CoreProblem prob = feasibility_problem(Q_, e_.data, R_, arena_);
        std::vector<double> z = feasibility_dual(Q_, e_.data, it_, R_, rho_, arena_);
        Vec u = arena_.doubles(prob.A.rows);
        affine(prob.A, it_.xs.data(), prob.b.data, u.data);
        if (strictly_inside(u.data, prob.lay, arena_, 0) &&
            strictly_inside(z.data(), prob.lay, arena_, 0))
            return;
        it_ = feasibility_start(Q_, R_, rho_, e_.data, smin_, scale_, cx_.ctrl.corrected, arena_);
    }

    FeasibilityRun feasible(std::vector<double> v) const {
        FeasibilityRun p;
        p.ending = FeasibilityRun::Ending::kFeasible;
        // The second form's point is not confined to the ball: the radius
        // it reached is its own norm.
        p.R = slack_bound_ ? std::max(R_, norm2(v.data(), Q_.n)) : R_;
        p.v = std::move(v);
        return p;
    }

    const Reduced& Q_;
    SolveContext cx_;
    Phase phase_;
    bool certify_;
    const Acceptor& accept_;
    Arena& arena_;
    double R_;
    const double nu_;  // the potential weight of every run
    Vec e_;
    double rho_ = 0, smin_ = 0, scale_ = 1;
    FeasibilityStart it_;
    int it_start_ = 0, chunk_ = 1, rounds_ = 0;
    bool grown_ = false;
    bool slack_bound_ = false;  // the second form in place of the ball
    bool bound_tried_ = false;
    FeasibilityStart first_ball_;
    double M_ = 0;
    std::vector<double> zb_;  // its dual point (z_K, zeta)
    Found found_;             // what the test between chunks found last
    EarlyTest early_;
};

}  // namespace

FeasibilityRun run_feasibility(const Reduced& Q, double R, double nu, SolveContext cx, Phase phase,
                               bool certify, Arena& arena, const Acceptor& accept) {
    Arena::Frame frame(arena);
    FeasibilityPhase run(Q, R, nu, cx, phase, certify, accept, arena);
    return run.run();
}

}  // namespace pipeline
}  // namespace vantor
