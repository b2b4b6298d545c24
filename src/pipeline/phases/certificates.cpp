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

}  // namespace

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
