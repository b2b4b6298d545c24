// The engine's state and one iteration: the barrier gradient and the
// Newton direction as the core forms them, the Newton system solved by
// the structured factorisation, then the core's dual direction and plane
// search.
#include "pipeline/engine/structured_engine.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "blas_lapack.h"
#include "pipeline/engine/scaling_point.h"
#include "vantor.h"

namespace vantor {
namespace pipeline {
namespace engine {

namespace {

// Per-cone slices of the workspace after cone_factor, in the header's order.
constexpr int kPerConeSlices = 10;

// Is v strictly inside every cone (tail last)?
bool strictly_inside(const double* v, const std::vector<int>& sizes) {
    std::size_t start = 0;
    for (int size : sizes) {
        const std::size_t tail = start + size - 1;
        double head = 0.0;
        for (std::size_t i = start; i < tail; ++i) head += v[i] * v[i];
        if (!(v[tail] > 0.0) || !(v[tail] * v[tail] > head)) return false;
        start = tail + 1;
    }
    return true;
}

}  // namespace

StructuredEngine::StructuredEngine(const double* A, int m, int n, const int* cone_sizes,
                                   int cone_count, const NewtonOptions& options)
    : A_(sparse_from_dense(A, m, n, cholmod_.get()), cholmod_.get()),
      sizes_(cone_sizes, cone_sizes + cone_count) {
    if (A_.get() == nullptr) return;
    system_.reset(new NewtonSystem(A_.get(), sizes_.data(), cone_count, options));
    problem_.cone_count = cone_count;
    problem_.cone_sizes = sizes_.data();
    problem_.var_count = n;
    problem_.total_size = m;
    problem_.constraint_matrix = nullptr;  // the core's phases used here never read it
    problem_.rho = 0;
    const std::size_t rows = static_cast<std::size_t>(m), cones = cone_count;
    slack_.assign(rows, 0.0);
    per_row_.assign(6 * rows, 0.0);
    per_cone_.assign((kPerConeSlices + 1) * cones, 0.0);
    per_var_.assign(2 * static_cast<std::size_t>(n), 0.0);
    column_.assign(rows, 0.0);
    scaling_point_.assign(rows, 0.0);
    scaling_factor_.assign(cones, 0.0);
    scaling_grad_.assign(rows, 0.0);
    const int largest = cone_count > 0 ? *std::max_element(cone_sizes, cone_sizes + cone_count) : 0;
    scaling_scratch_.assign(3 * static_cast<std::size_t>(largest), 0.0);
    restore_residual_.assign(static_cast<std::size_t>(n), 0.0);
    restore_solution_.assign(static_cast<std::size_t>(n), 0.0);
    restore_step_.assign(rows, 0.0);
    work_ = vantor::Workspace();
    work_.slack = slack_.data();
    work_.barrier_grad = per_row_.data();
    work_.potential_grad = work_.barrier_grad + rows;
    work_.slack_step = work_.potential_grad + rows;
    work_.dual_step = work_.slack_step + rows;
    work_.trial_slack = work_.dual_step + rows;
    work_.trial_dual = work_.trial_slack + rows;
    double* per_cone[kPerConeSlices + 1];
    for (int s = 0; s <= kPerConeSlices; ++s) per_cone[s] = per_cone_.data() + s * cones;
    work_.cone_factor = per_cone[0];
    work_.slack_det = per_cone[1];
    work_.slack_cross = per_cone[2];
    work_.slack_step_det = per_cone[3];
    work_.dual_det = per_cone[4];
    work_.dual_cross = per_cone[5];
    work_.dual_step_det = per_cone[6];
    work_.slack_slope = per_cone[7];
    work_.slack_det_at = per_cone[8];
    work_.dual_slope = per_cone[9];
    work_.dual_det_at = per_cone[10];
    work_.newton_rhs = per_var_.data();
    work_.primal_step = per_var_.data() + n;
}

// rho = 2L + nu sqrt(2L), as the core forms it.
void StructuredEngine::set_weight(double nu) {
    const int two_l = static_cast<int>(2u * static_cast<std::uint32_t>(problem_.cone_count));
    problem_.rho = static_cast<double>(two_l) + nu * std::sqrt(static_cast<double>(two_l));
}

void StructuredEngine::form_slack(const double* x, const double* b) {
    multiply(A_.get(), x, slack_.data());
    for (int i = 0; i < problem_.total_size; ++i) slack_[i] = b[i] + slack_[i];
}

// f_j = 2/[u,u]_j and g, the determinant summed as the core sums it.
void StructuredEngine::barrier_gradient() {
    const double* u = work_.slack;
    double* g = work_.barrier_grad;
    std::ptrdiff_t start = 0;
    for (int j = 0; j < problem_.cone_count; ++j) {
        const std::ptrdiff_t tail = start + sizes_[j] - 1;
        double head_sum = 0.0;
        for (std::ptrdiff_t i = start; i < tail; ++i) head_sum = head_sum - u[i] * u[i];
        const double factor = 2.0 / (u[tail] * u[tail] + head_sum);
        work_.cone_factor[j] = factor;
        for (std::ptrdiff_t i = start; i < tail; ++i) g[i] = factor * u[i];
        g[tail] = (-factor) * u[tail];
        start = tail + 1;
    }
}

// The right-hand side -A'(g + (rho/gap) z) of the core's Newton system.
void StructuredEngine::newton_direction(const double* z, double gap) {
    const int m = problem_.total_size;
    const int n = problem_.var_count;
    const int one = 1;
    const double gap_weight = problem_.rho / gap;
    dcopy_(&m, work_.barrier_grad, &one, work_.potential_grad, &one);
    daxpy_(&m, &gap_weight, z, &one, work_.potential_grad, &one);
    multiply_transposed(A_.get(), work_.potential_grad, work_.newton_rhs);
    for (int i = 0; i < n; ++i) work_.newton_rhs[i] = -work_.newton_rhs[i];
}

bool StructuredEngine::iterate(double* x, double* z, double gap, bool symmetric) {
    barrier_gradient();
    newton_direction(z, gap);
    double* factor = work_.cone_factor;
    double* grad = work_.barrier_grad;
    const double* point = work_.slack;
    if (symmetric &&
        scaling_point(work_.slack, z, sizes_.data(), problem_.cone_count, scaling_point_.data(),
                      scaling_factor_.data(), scaling_grad_.data(), scaling_scratch_.data())) {
        factor = scaling_factor_.data();
        grad = scaling_grad_.data();
        point = scaling_point_.data();
    }
    if (!system_->factorise(point, factor, grad)) return false;
    last_solve_ = system_->solve(work_.newton_rhs, work_.primal_step);
    // du = A dx sparsely; the core's dual direction then reads it as a
    // one-column constraint matrix times the step 1, which copies it
    // exactly, and forms dz, the gap rates and the cone forms as always.
    multiply(A_.get(), work_.primal_step, column_.data());
    vantor::Problem column = problem_;
    column.var_count = 1;
    column.constraint_matrix = column_.data();
    vantor::Workspace view = work_;
    view.primal_step = &unit_;
    view.cone_factor = factor;
    view.barrier_grad = grad;
    const vantor::PlaneRates rates = dual_direction(column, view, z);
    const vantor::PlaneStep step = plane_search(problem_, work_, z, gap, rates);
    const int one = 1;
    daxpy_(&problem_.var_count, &step.p, work_.primal_step, &one, x, &one);
    daxpy_(&problem_.total_size, &step.q, work_.dual_step, &one, z, &one);
    return true;
}

void StructuredEngine::restore_dual_equation(const double* cost, double* z) {
    const int n = problem_.var_count, m = problem_.total_size;
    double* r = restore_residual_.data();
    multiply_transposed(A_.get(), z, r);
    bool off = false;
    for (int i = 0; i < n; ++i) {
        r[i] = cost[i] - r[i];
        off = off || r[i] != 0.0;
    }
    if (!off) return;
    system_->solve(r, restore_solution_.data());
    multiply(A_.get(), restore_solution_.data(), column_.data());
    double* dz = restore_step_.data();
    system_->hessian_times(column_.data(), dz);
    for (int i = 0; i < m; ++i) dz[i] = z[i] + dz[i];
    if (strictly_inside(dz, sizes_)) std::copy(dz, dz + m, z);
}

}  // namespace engine
}  // namespace pipeline
}  // namespace vantor
