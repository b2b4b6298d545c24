// Solves with the factored Newton system: S^-1 by CHOLMOD, the low-rank
// correction by Woodbury, and iterative refinement against the exact H.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "pipeline/engine/newton_system.h"
#include "blas_lapack.h"

namespace vantor {
namespace pipeline {
namespace engine {

extern "C" void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a,
                        const int* lda, const int* ipiv, double* b, const int* ldb, int* info,
                        std::size_t trans_len);

namespace {

double inf_norm(const double* v, int n) {
    double norm = 0;
    for (int i = 0; i < n; ++i) norm = std::max(norm, std::fabs(v[i]));
    return norm;
}

}  // namespace

// y = A' Hess B(u) A x.
void NewtonSystem::apply(const double* x, double* y) {
    double* w = scratch_m_.data();
    double* v = w + m_;
    multiply(A_, x, w);
    hessian_times(w, v);
    multiply_transposed(A_, v, y);
}

// v = Hess B(u) w block by block, f_j J_j w_j + (g_j'w_j) g_j as the dual
// direction forms it.
void NewtonSystem::hessian_times(const double* w, double* v) const {
    for (std::size_t j = 0; j < sizes_.size(); ++j) {
        const int start = starts_[j], tail = starts_[j] + sizes_[j] - 1;
        const double f = cone_factor_[j];
        const double* g = barrier_grad_ + start;
        double projection = 0.0;
        for (int i = start; i <= tail; ++i) projection += g[i - start] * w[i];
        for (int i = start; i < tail; ++i) v[i] = f * w[i] + projection * g[i - start];
        v[tail] = -f * w[tail] + projection * g[tail - start];
    }
}

// x = (S + U C U')^-1 r = y - Z K^-1 U'y with y = S^-1 r.
void NewtonSystem::apply_inverse(const double* r, double* x) {
    cholmod_common* c = cholmod_.get();
    cholmod_dense b = dense_view(const_cast<double*>(r), n_, 1);
    cholmod_solve2(CHOLMOD_A, factor_, &b, nullptr, &solve_x_, nullptr, &solve_y_, &solve_e_, c);
    const double* y = static_cast<const double*>(solve_x_->x);
    std::copy(y, y + n_, x);
    const int k = low_rank_count();
    if (k == 0) return;
    const std::size_t n = static_cast<std::size_t>(n_);
    const int one = 1;
    const int length = n_;
    if (!factored_correction_) return;
    double* s = small_.data();
    for (int t = 0; t < k; ++t) s[t] = ddot_(&length, U_.data() + t * n, &one, y, &one);
    int info = 0;
    dgetrs_("N", &k, &one, K_.data(), &k, pivots_.data(), s, &k, &info, 1);
    for (int t = 0; t < k; ++t) {
        const double minus = -s[t];
        daxpy_(&length, &minus, Z_.data() + t * n, &one, x, &one);
    }
}

// out = r - H x and its largest magnitude.
double NewtonSystem::residual(const double* r, const double* x, double* out) {
    apply(x, out);
    for (int i = 0; i < n_; ++i) out[i] = r[i] - out[i];
    return inf_norm(out, n_);
}

// Refinement: x += solve(r - H x) while the residual keeps falling and is
// above the tolerance; the last step that did not lower it is undone.
SolveReport NewtonSystem::solve(const double* r, double* x) {
    SolveReport report;
    const double scale = inf_norm(r, n_);
    double* res = scratch_n_.data();
    double* step = res + n_;
    double* trial = step + n_;
    double* trial_res = trial + n_;
    apply_inverse(r, x);
    double norm = residual(r, x, res);
    while (report.refinements < options_.max_refinements &&
           norm > options_.refinement_tolerance * scale) {
        apply_inverse(res, step);
        for (int i = 0; i < n_; ++i) trial[i] = x[i] + step[i];
        const double trial_norm = residual(r, trial, trial_res);
        if (!(trial_norm < norm)) break;
        std::copy(trial, trial + n_, x);
        std::copy(trial_res, trial_res + n_, res);
        norm = trial_norm;
        ++report.refinements;
    }
    report.residual = scale > 0 ? norm / scale : norm;
    return report;
}

}  // namespace engine
}  // namespace pipeline
}  // namespace vantor
