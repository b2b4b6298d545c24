// Reduction: the presolved problem in the coordinates the phases work in
// (see reduce.h).
#include "pipeline/transforms/reduce.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>

#include "pipeline/base/sparse_rows.h"
#include "pipeline/transforms/sparse_gram.h"

namespace vantor {
namespace pipeline {

namespace {

// Squared condition number below which A'A's eigenvalues are trusted and A
// is used as it is; nearer dependent columns are orthogonalised, since the
// phases lose accuracy on them (bench/defaults.md, "Column basis").
const double kGramCond2 = 1e-6;
// The sparse route's estimate of the smallest eigenvalue comes from above:
// it is trusted only this far inside the bound.
const double kEstimateMargin = 10;
// Residual of E x_p = g, relative to the data, beyond which E x = g has no
// solution.
const double kEqualityResidual = 1e-9;
// Component of f along the null space of A N, relative to f, that makes a
// null direction a certificate of unboundedness (else it is dropped).
const double kNullObjective = 1e-10;
// Share of nonzero entries from which a half-space's row counts as dense.
const double kDenseShare = 0.8;

// A view of owned storage for the products, which write only their output.
Mat view(const std::vector<double>& v, int rows, int cols) {
    return {const_cast<double*>(v.data()), rows, cols};
}

// The numerical rank: the number of singular values above tol.
int count_above(const Vec& d, double tol) {
    int r = 0;
    for (int i = 0; i < d.size; ++i)
        if (d[i] > tol) ++r;
    return r;
}

// A basis of the null space of E that keeps the sparsity of A.  An
// orthonormal basis (the SVD's) mixes every variable into every column, so
// A N is dense even when A is as sparse as the rows w_i >= 0 of a
// portfolio, and the core's rank-one updates then sweep the whole Newton
// matrix for each such row.  Instead, r basic variables are solved for in
// terms of the other, free ones: with E's row space spanned by Vr' (r x n)
// and the basic columns B chosen by QR with column pivoting (so that Vr'_B
// is as well conditioned as the data allow), N = [-Vr'_B^-1 Vr'_F ; I] in
// the order of the variables.  Then E N = 0, N is the identity on the free
// variables, and a row of A that involves only free variables stays as
// sparse in A N as it was in A.
void null_basis(const Mat& Vr, Elimination& eq, Arena& arena) {
    const int n = Vr.rows, r = Vr.cols;
    eq.has_basis = true;
    std::vector<char> is_basic(n, 0);
    std::vector<int> basic;
    Arena::Frame frame(arena);
    Mat Et = arena.matrix(r, n);
    for (int i = 0; i < r; ++i)
        for (int j = 0; j < n; ++j) Et(i, j) = Vr(j, i);
    if (r > 0) {
        IVec pivot = arena.ints(n);
        if (!pivoted_qr_order(Et, pivot, arena))
            throw std::runtime_error("LAPACK's dgeqp3 failed on the equalities");
        basic.assign(pivot.data, pivot.data + r);
        for (int i : basic) is_basic[i] = 1;
    }
    for (int j = 0; j < n; ++j)
        if (!is_basic[j]) eq.free.push_back(j);
    const int nf = static_cast<int>(eq.free.size());
    eq.N.assign(static_cast<std::size_t>(n) * nf, 0.0);
    Mat N = view(eq.N, n, nf);
    for (int j = 0; j < nf; ++j) N(eq.free[j], j) = 1.0;
    if (r == 0 || nf == 0) return;
    // N[basic, ] = -B^-1 F with B = Et[, basic], F = Et[, free].  The
    // pivoted QR chose the basic columns to be well conditioned, so a B
    // that solve() refuses means E's rank was misjudged: an error.
    Mat B = arena.matrix(r, r), F = arena.matrix(r, nf);
    for (int i = 0; i < r; ++i) {
        for (int k = 0; k < r; ++k) B(i, k) = Et(i, basic[k]);
        for (int j = 0; j < nf; ++j) F(i, j) = Et(i, eq.free[j]);
    }
    if (!solve(B, F, arena))
        throw std::runtime_error("the null basis of E: system is computationally singular");
    for (int i = 0; i < r; ++i)
        for (int j = 0; j < nf; ++j) N(basic[i], j) = -F(i, j);
}

// y = -res, less its part in the range of U_r, scaled to g'y = 1.
void equality_certificate(const Problem& P, const Mat& Ur, const double* res, Elimination& eq,
                          Arena& arena) {
    const int k = P.E.rows, r = Ur.cols;
    Arena::Frame frame(arena);
    std::vector<double>& y = eq.eq_cert;
    y.resize(k);
    for (int i = 0; i < k; ++i) y[i] = -res[i];
    if (r > 0) {
        Vec t = arena.doubles(r), u = arena.doubles(k);
        gemv_t(Ur, y.data(), t.data);
        gemv(Ur, t.data, u.data);
        for (int i = 0; i < k; ++i) y[i] = y[i] - u[i];
    }
    const double gy = dot(P.g.data, y.data(), k);
    for (int i = 0; i < k; ++i) y[i] = y[i] / gy;
}

Elimination eliminate_equalities(const Problem& P, Arena& arena) {
    const int n = P.n, k = P.E.rows;
    Elimination eq;
    eq.xp.assign(n, 0.0);
    if (k == 0) return eq;
    Arena::Frame frame(arena);
    const int np = std::min(k, n);
    Vec d = arena.doubles(np);
    Mat U = arena.matrix(k, k), V = arena.matrix(n, n);
    if (!svd(P.E, k, n, d, U, V, arena))
        throw std::runtime_error("the SVD of the equalities failed");
    // A direction v_i of the row space with sigma_i <= kEqualityResidual
    // sigma_max moves E x by less than the residual that counts as a solution
    // below: the equalities do not tell it from a null direction, and
    // solving for it would set x_p's component along it to u_i'g / sigma_i,
    // a quotient of rounding errors (up to eps / kEqualityResidual relative
    // for nearly dependent rows) on which every certificate would then rest.
    const double tol =
        std::max(static_cast<double>(std::max(k, n)) * DBL_EPSILON, kEqualityResidual) *
        std::max(max_value(d.data, np), 0.0);
    const int r = count_above(d, tol);
    const Mat Ur{U.data, k, r}, Vr{V.data, n, r};
    if (r > 0) {
        // x_p = V_r S_r^-1 U_r' g
        Vec t = arena.doubles(r);
        gemv_t(Ur, P.g.data, t.data);
        for (int i = 0; i < r; ++i) t[i] = t[i] / d[i];
        gemv(Vr, t.data, eq.xp.data());
    }
    Vec res = arena.doubles(k);
    gemv(P.E, eq.xp.data(), res.data);
    for (int i = 0; i < k; ++i) res[i] = res[i] - P.g[i];
    const double scale =
        std::max(std::max(1.0, max_abs(P.g.data, k)),
                 max_abs(P.E.data, static_cast<int>(P.E.count())) * max_abs(eq.xp.data(), n));
    if (max_abs(res.data, k) > kEqualityResidual * scale) {
        eq.consistent = false;
        equality_certificate(P, Ur, res.data, eq, arena);
    }
    null_basis(Vr, eq, arena);
    return eq;
}

// The size-1 blocks whose rows of A have at least 0.8 n nonzero entries.
std::vector<int> dense_half_spaces(const Mat& A, const Layout& lay) {
    std::vector<int> ones;
    for (int j = 0; j < lay.count; ++j) {
        if (lay.sizes[j] != 1) continue;
        int nnz = 0;
        for (int c = 0; c < A.cols; ++c)
            if (A(lay.tails[j], c) != 0) ++nnz;
        if (static_cast<double>(nnz) >= kDenseShare * A.cols) ones.push_back(j);
    }
    return ones;
}

Pairing pair_orthant(const Mat& A, const Layout& lay) {
    Pairing pr;
    int size_one = 0;
    for (int j = 0; j < lay.count; ++j) size_one += lay.sizes[j] == 1;
    if (size_one < 2 || A.cols == 0) return pr;
    const std::vector<int> ones = dense_half_spaces(A, lay);
    const std::size_t np = ones.size() / 2;
    if (np == 0) return pr;
    // partner[j1] = j2 for each pair; a pair's second block is dropped.
    std::vector<int> partner(lay.count, -1);
    std::vector<char> second(lay.count, 0);
    for (std::size_t p = 0; p < np; ++p) {
        partner[ones[2 * p]] = ones[2 * p + 1];
        second[ones[2 * p + 1]] = 1;
    }
    const double head = -1.0 / std::sqrt(2.0), tail = 1.0 / std::sqrt(2.0);
    pr.active = true;
    // The new blocks in the order of the old ones, each pair where its first
    // member was.
    for (int j = 0; j < lay.count; ++j) {
        if (second[j]) continue;
        if (partner[j] >= 0) {
            const int r1 = lay.tails[j], r2 = lay.tails[partner[j]];
            pr.i1.insert(pr.i1.end(), {r1, r1});
            pr.i2.insert(pr.i2.end(), {r2, r2});
            pr.w2.insert(pr.w2.end(), {head, tail});
            pr.sizes.push_back(2);
            continue;
        }
        for (int i = lay.starts[j]; i <= lay.tails[j]; ++i) {
            pr.i1.push_back(i);
            pr.i2.push_back(i);
            pr.w2.push_back(0.0);
        }
        pr.sizes.push_back(lay.sizes[j]);
    }
    return pr;
}

// Y = W X for the rotation W of the pairing (X and Y m x cols, distinct).
void rotate(const Pairing& pr, const Mat& X, Mat Y) {
    const double w = 1 / std::sqrt(2.0);
    for (int c = 0; c < X.cols; ++c) {
        for (int k = 0; k < X.rows; ++k) {
            const double a1 = X(pr.i1[k], c);
            Y(k, c) = pr.w2[k] == 0 ? a1 : w * a1 + pr.w2[k] * X(pr.i2[k], c);
        }
    }
}

// The inverse rotation is the transpose: z_old[i] = sum_k W[k, i] z_new[k].
void unrotate(const Pairing& pr, const double* y, double* z) {
    const double root2 = std::sqrt(2.0);
    const int m = static_cast<int>(pr.w2.size());
    for (int k = 0; k < m; ++k) {
        if (pr.w2[k] == 0) {
            z[pr.i1[k]] = y[k];
            continue;
        }
        // a pair's head at k, its tail at k + 1
        z[pr.i1[k]] = (y[k] + y[k + 1]) / root2;
        z[pr.i2[k]] = (y[k + 1] - y[k]) / root2;
        ++k;
    }
}

}  // namespace

Reduction::Reduction(const Problem& P, Arena& arena, const SvdGate& before_svd) : n_(P.n) {
    Arena::Frame frame(arena);
    eq_ = eliminate_equalities(P, arena);
    consistent = eq_.consistent;
    eq_cert = eq_.eq_cert;
    xp = eq_.xp;
    const int m = P.m;
    n1_ = eq_.has_basis ? static_cast<int>(eq_.free.size()) : n_;
    // A N, b + A x_p and N'f (A, b and f themselves without equalities).
    const bool basis = eq_.has_basis;
    Mat AE = basis ? arena.matrix(m, n1_) : arena.copy(P.A);
    Vec bE = arena.copy(P.b.data, m);
    Vec fE = basis ? arena.doubles(n1_) : arena.copy(P.f.data, n_);
    if (basis) {
        const Mat N = view(eq_.N, n_, n1_);
        gemm(P.A, N, AE);
        Vec Axp = arena.doubles(m);
        gemv(P.A, xp.data(), Axp.data);
        for (int i = 0; i < m; ++i) bE[i] = P.b[i] + Axp[i];
        gemv_t(N, P.f.data, fE.data);
    }
    scale_columns(AE, fE, arena);
    std::vector<double> dw;
    const Mat gram = column_basis(AE, fE, dw, before_svd, arena);
    null_direction(dw);
    pairing_ = pair_orthant(AE, P.lay);
    if (pairing_.active) {
        Mat rotated = arena.matrix(AE.rows, AE.cols);
        rotate(pairing_, AE, rotated);
        AE = rotated;
        Vec rb = arena.doubles(m);
        rotate(pairing_, {bE.data, m, 1}, {rb.data, m, 1});
        bE = rb;
    }
    store_.sizes =
        pairing_.active ? pairing_.sizes : std::vector<int>(P.lay.sizes.begin(), P.lay.sizes.end());
    store(AE, bE, fE, gram);
    // c0 = f'x_p: the reduced objective f_r'v differs from f'x by this
    // constant, which the tolerances and the target must take into account.
    Q_.c0 = dot(P.f.data, xp.data(), n_);
}

// Column equilibration: v = D w with D the column norms of A N, so that the
// phases see columns of unit norm.  The core's iterates do not depend on
// how x is scaled, but the bounding ball ||v|| <= R, its radius and the
// start searches do: a variable measured in other units than the rest made
// the ball far too small in its direction.
void Reduction::scale_columns(Mat AE, Vec fE, Arena& arena) {
    Arena::Frame frame(arena);
    col_scale.assign(AE.cols, 0.0);
    if (AE.cols > 0) {
        Mat squares = arena.matrix(AE.rows, AE.cols);
        for (std::size_t i = 0; i < AE.count(); ++i) squares[i] = AE[i] * AE[i];
        col_sums(squares, col_scale.data());
    }
    for (double& c : col_scale) {
        c = std::sqrt(c);
        if (!(c > 0)) c = 1;
    }
    for (int j = 0; j < AE.cols; ++j) {
        double* column = AE.col(j);
        for (int i = 0; i < AE.rows; ++i) column[i] = column[i] / col_scale[j];
        fE[j] = fE[j] / col_scale[j];
    }
}

// Rank and extreme singular values of A N.  The eigenvalues of the Gram
// matrix A'A give them for a fraction of the cost of an SVD of A, but only
// to an absolute eps * smax^2: they are trusted when A is well conditioned
// (smin^2 > kGramCond2 smax^2, condition below 1e3, so smin to about 1e-10
// relative and the rank certainly n).  Otherwise the SVD decides the rank,
// and its right singular vectors split off the null directions and
// orthogonalise the columns.  Returns A'A when it was trusted (else empty;
// on the sparse route gram_factor_ holds its sparse factor instead).
Mat Reduction::column_basis(Mat& AE, Vec& fE, std::vector<double>& dw, const SvdGate& before_svd,
                            Arena& arena) {
    const int n1 = AE.cols;
    rank = n1;
    if (n1 == 0) return {};
    Mat M = arena.matrix(n1, n1);
    if (mostly_zero(AE)) {
        // A large, mostly zero A: A'A factored sparsely, the extreme
        // singular values estimated (sparse_gram.h), well within the bound.
        GramEstimate est;
        std::unique_ptr<GramFactor> g = sparse_gram(AE, est);
        if (g && est.lambda_min > kEstimateMargin * kGramCond2 * est.lambda_max) {
            smax = std::sqrt(est.lambda_max);
            smin = std::sqrt(est.lambda_min);
            gram_factor_ = std::move(g);
            return {};
        }
    }
    crossprod(AE, M);
    Vec ev = arena.doubles(n1);
    if (!sym_eigenvalues(M, ev, arena))
        throw std::runtime_error("the eigenvalues of A'A could not be computed");
    if (std::isfinite(ev[0]) && ev[n1 - 1] > kGramCond2 * ev[0]) {
        smax = std::sqrt(ev[0]);
        smin = std::sqrt(ev[n1 - 1]);
        return M;
    }
    if (before_svd) before_svd(AE.rows, n1);
    orthonormal_columns(AE, fE, dw, arena);
    return {};
}

// Ill-conditioned (condition above 1e3) or rank-deficient: the SVD
// A = U S V' gives the rank, the null directions V_n, and a change of
// variables v = S_r V_r' w to the columns U_r, orthonormal.  The core's
// iterates are invariant under it in exact arithmetic, but in floating
// point the Newton matrix U_r'H U_r no longer carries the condition number
// squared, and the bounding ball ||v|| <= R bounds ||A w||, the size of the
// slack, instead of a nearly free direction of w.  dw = -V_n V_n'f (A dw = 0,
// f'dw < 0) when f has a component along the null space.  AE and fE are
// replaced by A Tv and Tv'f in the arena.
void Reduction::orthonormal_columns(Mat& AE, Vec& fE, std::vector<double>& dw, Arena& arena) {
    const int m = AE.rows, n1 = AE.cols, np = std::min(m, n1);
    Vec d = arena.doubles(np);
    Mat V = arena.matrix(n1, n1);
    if (!svd(AE, 0, n1, d, Mat{}, V, arena)) throw std::runtime_error("the SVD of A N failed");
    const double tol = static_cast<double>(std::max(m, n1)) * DBL_EPSILON * max_value(d.data, np);
    rank = count_above(d, tol);
    const Mat Vr{V.data, n1, rank}, Vn{V.col(rank), n1, n1 - rank};
    if (rank < n1) {
        Arena::Frame frame(arena);
        Vec fn = arena.doubles(n1 - rank);
        gemv_t(Vn, fE.data, fn.data);
        if (max_abs(fn.data, fn.size) > kNullObjective * std::max(1.0, max_abs(fE.data, n1))) {
            dw.resize(n1);
            gemv(Vn, fn.data, dw.data());
            for (double& e : dw) e = -e;
        }
    }
    // Tv = V_r S_r^-1 (w = Tv v), Tinv = S_r V_r' (v = Tinv w).
    has_t_ = true;
    tv_.assign(static_cast<std::size_t>(n1) * rank, 0.0);
    tinv_.assign(static_cast<std::size_t>(rank) * n1, 0.0);
    const Mat Tv = view(tv_, n1, rank), Tinv = view(tinv_, rank, n1);
    for (int j = 0; j < rank; ++j) {
        for (int i = 0; i < n1; ++i) {
            Tv(i, j) = Vr(i, j) / d[j];
            Tinv(j, i) = Vr(i, j) * d[j];
        }
    }
    Mat AT = arena.matrix(m, rank);
    gemm(AE, Tv, AT);
    Vec fT = arena.doubles(rank);
    gemv_t(Tv, fE.data, fT.data);
    AE = AT;
    fE = fT;
}

// The null direction in the presolved variables: N D^-1 dw, unit norm.
void Reduction::null_direction(const std::vector<double>& dw) {
    has_d_null = !dw.empty();
    if (!has_d_null) return;
    std::vector<double> w(n1_);
    for (int j = 0; j < n1_; ++j) w[j] = dw[j] / col_scale[j];
    if (eq_.has_basis) {
        d_null.resize(n_);
        gemv(view(eq_.N, n_, n1_), w.data(), d_null.data());
    } else {
        d_null = w;
    }
    const double norm = norm2(d_null.data(), n_);
    for (double& e : d_null) e = e / norm;
}

// Q's storage: A, b, f and the layout in store_; the Cholesky factor of A'A
// (the least-squares solves of the cheap start) when A is well conditioned
// and chol() succeeds.
void Reduction::store(const Mat& AE, const Vec& bE, const Vec& fE, const Mat& gram) {
    store_.A = copy_of(AE.data, AE.count());
    store_.b = copy_of(bE.data, bE.size);
    store_.f = copy_of(fE.data, fE.size);
    store_.bind(AE.cols, AE.rows, 0);
    const Problem& v = store_.view;
    Q_ = reduced_view(v.A, v.b, v.f, v.lay);
    Q_.gram_factor = gram_factor_;
    if (gram.count() == 0) return;
    gram_chol_ = copy_of(gram.data, gram.count());
    const Mat R = view(gram_chol_, gram.rows, gram.cols);
    if (chol(R))
        Q_.gram_chol = R;
    else
        gram_chol_.clear();
}

// x = x_p + N D^-1 Tv v (N the identity without equalities, Tv without the
// change of variables), and its direction part.
void Reduction::to_dx(const double* d, std::vector<double>& dx) const {
    std::vector<double> w(n1_);
    if (has_t_)
        gemv(view(tv_, n1_, rank), d, w.data());
    else
        std::copy(d, d + n1_, w.begin());
    for (int j = 0; j < n1_; ++j) w[j] = w[j] / col_scale[j];
    if (!eq_.has_basis) {
        dx.swap(w);
        return;
    }
    dx.assign(n_, 0.0);
    gemv(view(eq_.N, n_, n1_), w.data(), dx.data());
}

void Reduction::to_x(const double* v, std::vector<double>& x) const {
    to_dx(v, x);
    for (int i = 0; i < n_; ++i) x[i] = xp[i] + x[i];
}

// v = Tinv D (x - x_p)[free]: N is the identity on the free variables.
void Reduction::to_v(const double* x, std::vector<double>& v) const {
    std::vector<double> w(n_);
    for (int i = 0; i < n_; ++i) w[i] = x[i] - xp[i];
    if (eq_.has_basis) {
        std::vector<double> on_free(n1_);
        for (int j = 0; j < n1_; ++j) on_free[j] = w[eq_.free[j]];
        w.swap(on_free);
    }
    for (int j = 0; j < n1_; ++j) w[j] = w[j] * col_scale[j];
    if (!has_t_) {
        v.swap(w);
        return;
    }
    v.assign(rank, 0.0);
    gemv(view(tinv_, rank, n1_), w.data(), v.data());
}

// Dual vectors between the presolved rows and the phases' rows; an empty z
// (none) stays empty.
void Reduction::to_z(std::vector<double>& z) const {
    if (!pairing_.active || z.empty()) return;
    std::vector<double> old(z.size(), 0.0);
    unrotate(pairing_, z.data(), old.data());
    z.swap(old);
}

void Reduction::from_z(std::vector<double>& z) const {
    if (!pairing_.active || z.empty()) return;
    const int m = static_cast<int>(z.size());
    std::vector<double> paired(m);
    rotate(pairing_, view(z, m, 1), view(paired, m, 1));
    z.swap(paired);
}

std::unique_ptr<Reduction> reduce(const Problem& P, Arena& arena, const SvdGate& before_svd) {
    return std::unique_ptr<Reduction>(new Reduction(P, arena, before_svd));
}

}  // namespace pipeline
}  // namespace vantor
