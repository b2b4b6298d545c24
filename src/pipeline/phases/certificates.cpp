// Certificates and outcomes that are not an optimum: problems without free
// variables, recession directions, limits and interrupts.
#include <algorithm>
#include <cmath>

#include "pipeline/phases/phases.h"

namespace vantor {
namespace pipeline {

namespace {

// The cone test of a recession direction is on the closed cones: the
// recession directions of many problems lie on their boundary (a block of
// A d that is zero), and d = x / ||x|| from a large iterate approaches them
// to about ||b|| / ||x||.
constexpr double kRecessionTol = 1e-9;

// The feasibility run for a direction starts in a ball this many times the
// candidate's norm.
constexpr double kDirectionBall = 10;

// The polish of a candidate certificate: at most this many rounds of
// alternating projections, until its cone violation is within
// kCandidateConeTol of max|z| (the user's test allows 1e-6).
constexpr int kCertificatePolish = 20;
constexpr double kCandidateConeTol = 1e-9;

// The certificate search's largest basis: the core's Newton matrix on its
// columns takes 8 k^2 bytes and O(m k^2) flops an iteration.
constexpr int kSearchColumns = 2000;

// [A b] is taken to have full column rank, and b to reach outside the range
// of A, when the last diagonal entry of its R is at least this fraction of
// ||b|| (the columns of A are of unit norm, b is scaled to one).
constexpr double kRankTol = 1e-10;

// The basis's factorisations: the QR of [A b] (2 m c^2 flops for its c =
// n + 1 columns) and its Q applied to k columns (4 m c k); NaN when the
// rates are unknown.
double basis_seconds(double m, double c, double k, const FlopRates& rates) {
    if (!rates.known()) return NAN;
    return (2 * m * c * c + 4 * m * c * k) / rates.dense;
}

// A certificate set without interior (every proof needs a block on its
// cone's boundary) has min s = 0: the search's s then settles above 0 and
// stays there, to many digits, for the rest of the iteration budget.  It
// counts as settled when it has stayed within kStallShare of itself over
// kStallChunks tests between chunks.
constexpr int kStallChunks = 4;
constexpr double kStallShare = 1e-6;

struct StallWatch {
    double s = INFINITY;
    int calm = 0;
    bool still(double now) {
        calm = (now > 0 && std::fabs(now - s) <= kStallShare * now) ? calm + 1 : 0;
        s = now;
        return calm >= kStallChunks;
    }
};

// z_K / (-b'z_K) moved onto A'z = 0 and scaled to b'z = -1; empty when
// either scale is not positive.
std::vector<double> normalised_dual(const Reduced& Q, const double* zK, Arena& arena) {
    const int m = Q.m;
    const double c = -dot(Q.b.data, zK, m);
    if (!(c > 0)) return {};
    std::vector<double> z(zK, zK + m);
    for (double& zi : z) zi = zi / c;
    off_range(Q, z.data(), z.data(), arena);
    const double bz = dot(Q.b.data, z.data(), m);
    if (!(bz < 0) || !all_finite(z.data(), m)) return {};
    for (double& zi : z) zi = zi / -bz;
    return z;
}

// An orthonormal basis N (m x (m - n - 1), zero on entry) of the vectors
// orthogonal to b and to the columns of A: the last columns of the full Q
// of [A b/||b||].  False when that matrix is rank deficient to kRankTol.
bool orthogonal_basis(const Reduced& Q, Mat N, Arena& arena) {
    Arena::Frame frame(arena);
    const int m = Q.m, n = Q.n;
    Mat B = arena.matrix(m, n + 1);
    std::copy(Q.A.data, Q.A.data + Q.A.count(), B.data);
    const double bn = norm2(Q.b.data, m);
    for (int i = 0; i < m; ++i) B(i, n) = Q.b[i] / bn;
    const QR q = qr(B, arena);
    if (!(std::fabs(q.factors(n, n)) >= kRankTol)) return false;
    for (int j = 0; j < N.cols; ++j) N(n + 1 + j, j) = 1;
    qr_qy(q, N, arena);
    return all_finite(N.data, N.count());
}

}  // namespace

std::vector<double> certificate_search(const Reduced& Q, const double* zK, double nu,
                                       SolveContext cx, Arena& arena) {
    Arena::Frame frame(arena);
    const int m = Q.m, k = Q.m - Q.n - 1;
    if (k <= 0 || k > kSearchColumns) return {};
    Budget& budget = cx.info.budget;
    if (budget.left() <= 0 || !budget.fits(basis_seconds(m, Q.n + 1, k, budget.rates()))) return {};
    std::vector<double> z = normalised_dual(Q, zK, arena);
    if (z.empty()) return {};
    Mat N = arena.matrix(m, k);
    if (!orthogonal_basis(Q, N, arena)) return {};
    Vec z0 = arena.doubles(m), f0 = arena.doubles(k);
    std::copy(z.begin(), z.end(), z0.data);
    const Reduced search = reduced_view(N, z0, f0, Q.lay);
    // The run ends, with its last point, once s has held still above 0.
    StallWatch watch;
    Acceptor stalled = [&watch, k](const double* xs) {
        return watch.still(xs[k]) ? std::vector<double>(xs, xs + k) : std::vector<double>();
    };
    FeasibilityRun run = run_feasibility(search, std::max(1.0, norm2(z0.data, m)), nu, cx,
                                         kCertificate, false, arena, stalled);
    if (run.ending != FeasibilityRun::Ending::kFeasible) return {};
    Vec nw = arena.doubles(m);
    gemv(N, run.v.data(), nw.data);
    for (int i = 0; i < m; ++i) z[i] += nw[i];
    const double bz = dot(Q.b.data, z.data(), m);
    if (!(bz < 0) || !strictly_inside(z.data(), Q.lay, arena, 0)) return {};
    for (double& zi : z) zi = zi / -bz;
    return z;
}

std::vector<double> recession_direction(const Reduced& Q, const double* d0, Arena& arena) {
    Arena::Frame frame(arena);
    const int m = Q.m, n = Q.n;
    const double nd = norm2(d0, n);
    Vec d = arena.doubles(n);
    for (int i = 0; i < n; ++i) d[i] = d0[i] / nd;
    const double fd = dot(Q.f.data, d.data, n);
    if (!std::isfinite(fd) || !(fd < -1e-6 * norm2(Q.f.data, n))) return {};
    Vec Ad = arena.doubles(m);
    gemv(Q.A, d.data, Ad.data);
    if (!(cone_violation(Ad.data, Q.lay, arena) <= kRecessionTol * max_abs(Ad.data, m))) return {};
    std::vector<double> out(n);
    for (int i = 0; i < n; ++i) out[i] = d[i] / -fd;
    return out;
}

std::vector<double> candidate_certificate(const Reduced& Q, const double* zK, Arena& arena) {
    Arena::Frame frame(arena);
    const int m = Q.m, n = Q.n;
    const double c = -dot(Q.b.data, zK, m);
    if (!(c > 0) || n == 0) return {};
    std::vector<double> z(zK, zK + m);
    for (double& zi : z) zi = zi / c;
    for (int k = 0; k <= kCertificatePolish; ++k) {
        if (k > 0) project_onto_cones(z.data(), Q.lay);
        off_range(Q, z.data(), z.data(), arena);
        const double zmax = max_abs(z.data(), m);
        if (!(cone_violation(z.data(), Q.lay, arena) > kCandidateConeTol * zmax)) break;
    }
    const double bz = dot(Q.b.data, z.data(), m);
    if (!(bz < 0) || !all_finite(z.data(), m)) return {};
    for (double& zi : z) zi = zi / -bz;
    return z;
}

Recession recession(const Reduced& Q, const std::vector<double>& v, const std::vector<double>& zK,
                    double nu, SolveContext cx, Arena& arena) {
    Arena::Frame frame(arena);
    const int m = Q.m, n = Q.n;
    Recession out;
    const double nv = norm2(v.data(), n);
    std::vector<double> d0(n);
    for (int i = 0; i < n; ++i) d0[i] = v[i] / nv;
    const double fd = dot(Q.f.data, d0.data(), n);
    if (!std::isfinite(fd) || !(fd < 0)) return out;
    for (double& di : d0) di = di / -fd;
    out.d = recession_direction(Q, d0.data(), arena);
    if (!out.d.empty()) {
        out.has_d = true;
        return out;
    }
    // A d in int K with f'd <= -1: the feasibility phase on the cones of
    // (A, 0) and one more half-line -f'd - 1 >= 0.
    CoreProblem cone = plus_cone(Q.A, nullptr, Q.lay, n, 1, arena);
    for (int j = 0; j < n; ++j) cone.A(m, j) = -Q.f[j];
    cone.b[m] = -1;
    Reduced Qd = reduced_view(cone.A, cone.b, Q.f, cone.lay);
    // The set {d : A d in K, f'd < 0} is a cone: any iterate whose d passes
    // the closed-cone test of recession_direction() is a direction, long
    // before s < 0 (often never: a direction set on the cones' boundary has
    // no interior, and min s is 0).
    Acceptor accept = [&Q, &arena](const double* x) { return recession_direction(Q, x, arena); };
    FeasibilityRun search = run_feasibility(Qd, kDirectionBall * norm2(d0.data(), n), nu, cx,
                                            kDirection, false, arena, accept);
    if (search.ending == FeasibilityRun::Ending::kFeasible) {
        out.has_d = true;
        out.d = std::move(search.v);
    } else if (search.ending == FeasibilityRun::Ending::kFinished) {
        // A limit in the search for a direction: the optimisation phase's
        // last pair is the result.
        out.has_stop = true;
        out.stop = std::move(search.outcome);
        out.stop.has_v = true;
        out.stop.v = v;
        out.stop.has_z = true;
        out.stop.z = zK;
        out.stop.notes = 0;
    }
    return out;
}

Outcome limit_outcome(const RunResult& r, const std::vector<double>* v,
                      const std::vector<double>* z) {
    Outcome out;
    out.has_v = v != nullptr;
    if (v) out.v = *v;
    out.has_z = z != nullptr;
    if (z) out.z = *z;
    switch (r.outcome) {
        case kRunLapack:
            out.code = kSolverError;
            out.lapack_info = r.info;
            break;
        case kRunTimeLimit:
            out.code = kTimeLimit;
            break;
        case kRunIterationLimit:
            out.code = kIterationLimit;
            break;
        case kRunBadStart:
            out.code = kSolverError;
            out.notes = kNoteLeftInterior;
            break;
        default:
            out.code = kSolverError;
    }
    return out;
}

std::vector<double> constant_certificate(const Reduced& Q, double tol, Arena& arena) {
    Arena::Frame frame(arena);
    const int m = Q.m;
    ConeParts p = cone_parts(Q.b.data, Q.lay, arena);
    std::vector<double> z;
    for (int j = 0; j < Q.lay.count; ++j) {
        const int s = Q.lay.starts[j], t = Q.lay.tails[j];
        bool constant = true;
        for (int c = 0; c < Q.n && constant; ++c)
            for (int i = s; i <= t && constant; ++i) constant = Q.A(i, c) == 0;
        const double hn = std::sqrt(p.hs[j]);
        const double size = std::sqrt(p.hs[j] + p.t[j] * p.t[j]);
        if (!constant || !(hn - p.t[j] > tol * size)) continue;
        if (z.empty()) z.assign(m, 0.0);
        for (int i = s; i < t && hn > 0; ++i) z[i] = -Q.b[i] / hn;
        z[t] = 1;
    }
    if (z.empty()) return z;
    const double scale = -dot(Q.b.data, z.data(), m);
    for (double& zi : z) zi = zi / scale;
    return z;
}

Outcome constant_infeasible(std::vector<double> cert) {
    Outcome out;
    out.code = kInfeasible;
    out.has_cert = true;
    out.cert = std::move(cert);
    return out;
}

Outcome solve_fixed(const Reduced& Q, bool d_null, Arena& arena) {
    Arena::Frame frame(arena);
    const int m = Q.m;
    Outcome out;
    const double viol = cone_violation(Q.b.data, Q.lay, arena);
    if (viol <= 1e-12 * std::max(1.0, max_abs(Q.b.data, m))) {
        out.has_v = true;
        if (d_null) {
            out.code = kUnbounded;
            out.d_null = true;
            out.notes = kNoteNullDirection;
            return out;
        }
        out.code = kOptimal;
        out.has_z = true;
        out.z.assign(m, 0.0);
        return out;
    }
    // Every block is constant (A is zero) and the test above found b outside
    // the cones: each violated block takes part in the proof.
    out = constant_infeasible(constant_certificate(Q, 0, arena));
    out.has_v = true;
    return out;
}

Outcome interrupted_outcome(const Interrupted& stop, int m) {
    Outcome out;
    out.code = kInterrupted;
    if (stop.phase == kOptimisation) {
        out.has_v = true;
        out.v = stop.x;
        out.has_z = true;
        out.z.assign(stop.z.begin(), stop.z.begin() + m);
    } else {
        out.notes = kNoteNoPointYet;
    }
    return out;
}

}  // namespace pipeline
}  // namespace vantor
