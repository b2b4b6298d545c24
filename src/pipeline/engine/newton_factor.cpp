// The numeric factorisation of the Newton system, once per iteration: F's
// values at the current point, the sparse Cholesky of S = F F' + beta I
// and the small dense Woodbury matrix K = C + U' S^-1 U.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "pipeline/engine/newton_system.h"
#include "blas_lapack.h"

namespace vantor {
namespace pipeline {
namespace engine {

extern "C" void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv,
                        int* info);

namespace {

constexpr int kFactorAttempts = 4;
constexpr double kRegularisationGrowth = 1e3;

int cone_of(const std::vector<int>& starts, int row) {
    return static_cast<int>(std::upper_bound(starts.begin(), starts.end(), row) - starts.begin()) -
           1;
}

}  // namespace

bool NewtonSystem::factorise(const double* slack, const double* cone_factor,
                             const double* barrier_grad) {
    if (!analysed()) return false;
    slack_ = slack;
    cone_factor_ = cone_factor;
    barrier_grad_ = barrier_grad;
    fill_split_rows();
    for (const Block& block : blocks_)
        if (!fill_block(block)) return false;
    return factor_sparse_part() && factor_low_rank();
}

// A split cone's sparse rows scaled by sqrt(f_j): F's column has the row's
// pattern in the same order.
void NewtonSystem::fill_split_rows() {
    const int* fp = static_cast<const int*>(F_->p);
    double* fx = static_cast<double*>(F_->x);
    const int* rp = static_cast<const int*>(rows_->p);
    const double* rx = static_cast<const double*>(rows_->x);
    for (std::size_t c = 0; c < split_row_of_column_.size(); ++c) {
        const int row = split_row_of_column_[c];
        if (row < 0) continue;
        const double scale = std::sqrt(cone_factor_[cone_of(starts_, row)]);
        for (int k = 0; k < fp[c + 1] - fp[c]; ++k) fx[fp[c] + k] = scale * rx[rp[row] + k];
    }
}

// A small cone's columns A_j' L_j with L_j L_j' = f_j J_j + g_j g_j'.  The
// Hessian is (2/d^2) Q_v for v = (-u_head; u_tail), d = [u,u], with the
// cone's quadratic representation Q_a = 2aa' + [a,a] J, and Q_v = Q_a^2
// for the square root a = (-u_head / (2s); s), s^2 = (u_tail + sqrt d)/2,
// so L_j = (sqrt 2 / d) Q_a: symmetric, definite, and formed without the
// cancellation that a Cholesky factorisation of the Hessian meets near
// the cone's boundary; false when u is not inside the cone.
bool NewtonSystem::fill_block(const Block& block) {
    const int size = sizes_[block.cone];
    const double* u = slack_ + starts_[block.cone];
    const double d = 2.0 / cone_factor_[block.cone];
    if (!(d > 0) || !(u[size - 1] > 0)) return false;
    const double root = std::sqrt(d);
    const double s = std::sqrt(0.5 * (u[size - 1] + root));
    std::vector<double>& a = small_block_;
    a.resize(size);
    for (int i = 0; i + 1 < size; ++i) a[i] = -u[i] / (2.0 * s);
    a[size - 1] = s;
    const double scale = std::sqrt(2.0) / d;
    const std::size_t width = block.columns.size();
    double* fx = static_cast<double*>(F_->x) + static_cast<const int*>(F_->p)[block.first_column];
    std::vector<double>& projection = small_projection_;  // a'G over the block's columns
    projection.assign(width, 0.0);
    for (std::size_t t = 0; t < width; ++t)
        for (int l = 0; l < size; ++l) projection[t] += a[l] * block.local[l + t * size];
    for (int k = 0; k < size; ++k, fx += width) {
        const double sign = k + 1 < size ? 1.0 : -1.0;
        for (std::size_t t = 0; t < width; ++t)
            fx[t] = scale * (2.0 * a[k] * projection[t] + root * sign * block.local[k + t * size]);
    }
    return true;
}

// S = F F' + beta I, beta relative to the largest diagonal entry of F F'.
bool NewtonSystem::factor_sparse_part() {
    cholmod_common* c = cholmod_.get();
    std::vector<double>& diagonal = small_block_;
    diagonal.assign(n_, 0.0);
    const int* fi = static_cast<const int*>(F_->i);
    const double* fx = static_cast<const double*>(F_->x);
    const int entries = static_cast<const int*>(F_->p)[F_->ncol];
    for (int k = 0; k < entries; ++k) diagonal[fi[k]] += fx[k] * fx[k];
    const double largest = *std::max_element(diagonal.begin(), diagonal.end());
    if (!std::isfinite(largest)) return false;
    beta_ = options_.regularisation * (largest > 0 ? largest : 1.0);
    for (int attempt = 0; attempt < kFactorAttempts; ++attempt, beta_ *= kRegularisationGrowth) {
        double beta[2] = {beta_, 0.0};
        cholmod_factorize_p(F_, beta, nullptr, 0, factor_, c);
        if (c->status == CHOLMOD_OK) return true;
        if (c->status != CHOLMOD_NOT_POSDEF) return false;
    }
    return false;
}

// U's column for a term: A_j'g_j, or sqrt(|weight| f_j) times row `row` of A.
void NewtonSystem::fill_term(const Term& term, double* column) const {
    const int* rp = static_cast<const int*>(rows_->p);
    const int* ri = static_cast<const int*>(rows_->i);
    const double* rx = static_cast<const double*>(rows_->x);
    std::fill(column, column + n_, 0.0);
    const int first = term.row < 0 ? starts_[term.cone] : term.row;
    const int last = term.row < 0 ? starts_[term.cone] + sizes_[term.cone] : term.row + 1;
    for (int i = first; i < last; ++i) {
        const double scale = term.row < 0
                                 ? barrier_grad_[i]
                                 : std::sqrt(std::fabs(term.weight) * cone_factor_[term.cone]);
        for (int k = rp[i]; k < rp[i + 1]; ++k) column[ri[k]] += scale * rx[k];
    }
}

// Z = S^-1 U and K = C + U'Z, C = diag(sign of each term's weight).
bool NewtonSystem::factor_low_rank() {
    const int k = low_rank_count();
    if (k == 0) return true;
    const std::size_t n = static_cast<std::size_t>(n_);
    for (int t = 0; t < k; ++t) fill_term(terms_[t], U_.data() + t * n);
    cholmod_dense u = dense_view(U_.data(), n_, k);
    cholmod_dense* z = cholmod_solve(CHOLMOD_A, factor_, &u, cholmod_.get());
    if (z == nullptr) return false;
    std::copy(static_cast<double*>(z->x), static_cast<double*>(z->x) + n * k, Z_.begin());
    cholmod_free_dense(&z, cholmod_.get());
    const int one = 1;
    const int length = n_;
    for (int b = 0; b < k; ++b) {
        for (int a = 0; a < k; ++a)
            K_[a + b * k] = ddot_(&length, U_.data() + a * n, &one, Z_.data() + b * n, &one);
        K_[b + b * k] += terms_[b].weight > 0 ? 1.0 : -1.0;
    }
    // K's LU factors in place; a singular K leaves the correction out, and
    // the refinement sees the residual.
    pivots_.assign(k, 0);
    int info = 0;
    dgetrf_(&k, &k, K_.data(), &k, pivots_.data(), &info);
    factored_correction_ = info == 0;
    return true;
}

}  // namespace engine
}  // namespace pipeline
}  // namespace vantor
