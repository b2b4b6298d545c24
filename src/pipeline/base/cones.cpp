// Cone arithmetic.  A block's squared head norm is accumulated in long
// double from squares rounded to double (see cones.h).
#include "pipeline/base/cones.h"

#include "pipeline/base/numeric.h"
#include "pipeline/base/sparse_rows.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace vantor {
namespace pipeline {

// Running sum over the block sizes: sizes {3, 2} give starts {0, 3}, tails {2, 4}, group {0, 0, 0,
// 1, 1} and the return value 5. Each size must be at least 1, since a block always owns its tail
// row. A null group skips the row map.
int fill_layout(const int* sizes, int count, int* starts, int* tails, int* group) {
    int row = 0;
    for (int j = 0; j < count; ++j) {
        starts[j] = row;
        row += sizes[j];
        tails[j] = row - 1;
        if (group != nullptr)
            for (int i = starts[j]; i <= tails[j]; ++i) group[i] = j;
    }
    return row;
}

Layout make_layout(const int* sizes, int count, Arena& arena) {
    Layout lay;
    lay.count = count;
    lay.sizes = arena.copy_ints(sizes, count);
    lay.tails = arena.ints(count);
    lay.starts = arena.ints(count);
    int rows = 0;
    // The row count is needed before fill_layout runs, because group must already have one entry
    // per row when it is filled.
    for (int j = 0; j < count; ++j) rows += sizes[j];
    lay.rows = rows;
    lay.group = arena.ints(rows);
    fill_layout(sizes, count, lay.starts.data, lay.tails.data, lay.group.data);
    return lay;
}

// The three result vectors stay in the caller's arena, as no Frame is opened here; callers that
// need them only briefly open their own Frame first. A block (3, 4, 6) gives t = 6, hs = 25 and
// det = 11.
ConeParts cone_parts(const double* v, const Layout& lay, Arena& arena) {
    ConeParts p{arena.doubles(lay.count), arena.doubles(lay.count), arena.doubles(lay.count)};
    for (int j = 0; j < lay.count; ++j) {
        long double hs = 0;
        for (int i = lay.starts[j]; i < lay.tails[j]; ++i) {
            double sq = v[i] * v[i];
            hs += sq;
        }
        double t = v[lay.tails[j]];
        p.t[j] = t;
        p.hs[j] = static_cast<double>(hs);
        p.det[j] = t * t - p.hs[j];
    }
    return p;
}

bool strictly_inside(const double* v, const Layout& lay, Arena& arena, double margin) {
    Arena::Frame frame(arena);
    ConeParts p = cone_parts(v, lay, arena);
    for (int j = 0; j < lay.count; ++j) {
        double t = p.t[j];
        double det = p.det[j];
        // The test is written as a negated "all hold" so that a NaN fails it. The sign of t
        // matters because det is also positive in the mirrored cone: (0, -1) has det = 1 but lies
        // outside.
        if (!(std::isfinite(det) && t > 0 && det > margin * t * t)) return false;
    }
    return true;
}

double cone_violation(const double* v, const Layout& lay, Arena& arena) {
    Arena::Frame frame(arena);
    ConeParts p = cone_parts(v, lay, arena);
    // A NaN in any block makes the violation NaN: no test of the form
    // "violation <= tol" then passes.
    double worst = -std::numeric_limits<double>::infinity();
    for (int j = 0; j < lay.count; ++j) worst = nan_max(worst, std::sqrt(p.hs[j]) - p.t[j]);
    // With no blocks the result is still -infinity, which passes an upper bound on the violation.
    return worst;
}

void project_onto_cones(double* v, const Layout& lay) {
    for (int j = 0; j < lay.count; ++j) {
        const int s = lay.starts[j], t = lay.tails[j];
        const double hn = norm2(v + s, t - s);
        if (hn <= v[t]) continue;
        // Past the check above, a zero head norm implies a negative tail, so the polar case takes
        // it and the division by hn never sees zero. Head norm 5 with tail 1 gives scale 0.6,
        // hence head norm 3 and tail 3.
        const double scale = hn <= -v[t] ? 0 : (1 + v[t] / hn) / 2;
        for (int i = s; i < t; ++i) v[i] *= scale;
        // hn is the norm from before the head was scaled, so the new tail equals the new head norm
        // and the block ends on the boundary.
        v[t] = scale * hn;
    }
}

namespace {

// The smallest positive root of qa x^2 + qb x + qc with qc > 0 (infinity
// when there is none).
double first_positive_root(double qa, double qb, double qc) {
    const double inf = std::numeric_limits<double>::infinity();
    // Without a quadratic term the line falls from qc > 0 and crosses zero at a positive x only if
    // qb is negative.
    if (qa == 0) return qb < 0 ? -qc / qb : inf;
    const double disc = qb * qb - 4 * qa * qc;
    if (!(disc >= 0)) return inf;
    // The stable pair of roots: q / qa and qc / q.
    const double q = -0.5 * (qb + std::copysign(std::sqrt(disc), qb));
    // q adds two terms of equal sign, so nothing cancels. For x^2 - 3x + 2, disc = 1 and q = 2,
    // giving the roots 2 and 1, of which 1 is kept.
    double best = inf;
    for (double r : {q / qa, q != 0 ? qc / q : inf})
        if (r > 0 && r < best) best = r;
    return best;
}

}  // namespace

double max_step(const double* u, const double* du, const Layout& lay) {
    double amax = std::numeric_limits<double>::infinity();
    for (int j = 0; j < lay.count; ++j) {
        const int t = lay.tails[j];
        // The tail reaches zero at this step. The bound also holds when rounding hides a double
        // root of the determinant from the quadratic.
        if (du[t] < 0) amax = std::min(amax, -u[t] / du[t]);
        double hh = 0, hd = 0, dd = 0;
        for (int i = lay.starts[j]; i < t; ++i) {
            hh += u[i] * u[i];
            hd += u[i] * du[i];
            dd += du[i] * du[i];
        }
        // A block with no head is just its tail, which the line above has already bounded.
        if (t == lay.starts[j]) continue;
        // Coefficients of det(u + alpha du); qc is det(u), positive because u is strictly inside.
        // For u = (0, 1) and du = (1, 0) they are -1, 0 and 1, so the step is 1, which lands on
        // the boundary itself.
        const double qa = du[t] * du[t] - dd, qb = 2 * (u[t] * du[t] - hd), qc = u[t] * u[t] - hh;
        amax = std::min(amax, first_positive_root(qa, qb, qc));
    }
    return amax;
}

double sum_log_det(const double* v, const Layout& lay, Arena& arena) {
    Arena::Frame frame(arena);
    ConeParts p = cone_parts(v, lay, arena);
    long double s = 0;
    // Needs det > 0 in each block: a zero gives -infinity and a negative value NaN.
    for (int j = 0; j < lay.count; ++j) s += std::log(p.det[j]);
    return static_cast<double>(s);
}

void neg_barrier_grad(const double* u, const Layout& lay, double* w, Arena& arena) {
    Arena::Frame frame(arena);
    ConeParts p = cone_parts(u, lay, arena);
    for (int j = 0; j < lay.count; ++j) {
        // For u = (3, 5), det = 16 and c = 1/8, so w = (-3/8, 5/8) and u'w = 2.
        double c = 2 / p.det[j];
        for (int i = lay.starts[j]; i < lay.tails[j]; ++i) w[i] = -u[i] * c;
        w[lay.tails[j]] = u[lay.tails[j]] * c;
    }
}

double potential_rho(int cones, double nu) { return 2.0 * cones + nu * std::sqrt(2.0 * cones); }

// Needs rho > 2 and R > 0 so that the divisor a is positive. With G = R = hn = 1 and rho = 4, a =
// 2 and tau = (1 + 3) / 2 = 2.
double best_tail(double G, double R, double hn, double rho) {
    double a = (rho - 2) * R;
    double tau = (G + std::sqrt(G * G + a * rho * R * hn * hn)) / a;
    double floor = hn * (1 + 1e-8);
    // NaN is tested explicitly, since the comparisons below are false for NaN and would return an
    // ordinary-looking number.
    if (std::isnan(tau) || std::isnan(floor)) return std::numeric_limits<double>::quiet_NaN();
    double out = tau > floor ? tau : floor;
    return out > DBL_MIN ? out : DBL_MIN;
}

namespace {

// The diagonal part of W, (det_j / 2) J_j, row by row.
void dikin_diagonal(const double* z, const Layout& lay, double* diag, Arena& arena) {
    Arena::Frame frame(arena);
    ConeParts p = cone_parts(z, lay, arena);
    for (int j = 0; j < lay.count; ++j) {
        double half = p.det[j] / 2;
        for (int i = lay.starts[j]; i < lay.tails[j]; ++i) diag[i] = half * -1.0;
        diag[lay.tails[j]] = half * 1.0;
    }
}

}  // namespace

void dikin_gram(const double* z, const Mat& A, const Layout& lay, Mat gram, Arena& arena) {
    Arena::Frame frame(arena);
    const int n = A.cols;
    // S: the block sums of z * A, added in row order.
    Mat S = arena.matrix(lay.count, n);
    // The sums can start with += because the arena hands out zero-filled memory.
    for (int k = 0; k < n; ++k) {
        const double* a = A.col(k);
        double* s = S.col(k);
        for (int i = 0; i < A.rows; ++i) s[lay.group[i]] += z[i] * a[i];
    }
    Vec diag = arena.doubles(A.rows);
    dikin_diagonal(z, lay, diag.data, arena);
    if (mostly_zero(A)) {
        // S'S and A' diag A from their rows' nonzeros (sparse_rows.h).
        std::fill(gram.data, gram.data + gram.count(), 0.0);
        add_row_products(sparse_rows(S), nullptr, gram);
        // The sign is flipped so that adding the second product subtracts A' diag A from the S'S
        // already in gram.
        for (int i = 0; i < A.rows; ++i) diag[i] = -diag[i];
        add_row_products(sparse_rows(A), diag.data, gram);
        mirror_upper(gram);
        return;
    }
    crossprod(S, gram);
    Mat DA = arena.matrix(A.rows, n);
    for (int k = 0; k < n; ++k)
        for (int i = 0; i < A.rows; ++i) DA(i, k) = diag[i] * A(i, k);
    Mat cross = arena.matrix(n, n);
    gemm_t(A, DA, cross);
    for (std::size_t i = 0; i < gram.count(); ++i) gram.data[i] -= cross.data[i];
}

void dikin_apply(const double* z, const double* v, const Layout& lay, double* out, Arena& arena) {
    Arena::Frame frame(arena);
    Vec zv = arena.doubles(lay.count);
    // Each block's z'v must be complete before the output loop, as each row of the block uses the
    // whole sum. For z = (3, 5) and v = (1, 0) the sum is 3, diag is (-8, 8) and out is (17, 15).
    for (int i = 0; i < lay.rows; ++i) zv[lay.group[i]] += z[i] * v[i];
    Vec diag = arena.doubles(lay.rows);
    dikin_diagonal(z, lay, diag.data, arena);
    for (int i = 0; i < lay.rows; ++i) out[i] = z[i] * zv[lay.group[i]] - diag[i] * v[i];
}

bool dikin_correction(const double* z, const Mat& A, const Layout& lay, Mat rhs, Mat D,
                      Arena& arena) {
    Arena::Frame frame(arena);
    Mat M = arena.matrix(A.cols, A.cols);
    dikin_gram(z, A, lay, M, arena);
    // A'W A is definite (W = H(z)^-1 inside the cones, A of full column
    // rank); a mostly zero A's is sparse too and factored as such.
    const bool solved = mostly_zero(A) ? sparse_spd_solve(M, rhs) : solve(M, rhs, arena);
    // Checked before D is written, so a failure leaves D as it was; rhs may already have been
    // overwritten by the solve.
    if (!solved || !all_finite(rhs.data, rhs.count())) return false;
    Vec t = arena.doubles(A.rows);
    // Each column of rhs now holds y with A'W A y = r, so applying A and then W yields a Delta
    // with A'Delta = r without ever forming W.
    for (int c = 0; c < rhs.cols; ++c) {
        gemv(A, rhs.col(c), t.data);
        dikin_apply(z, t.data, lay, D.col(c), arena);
    }
    return true;
}

}  // namespace pipeline
}  // namespace vantor
