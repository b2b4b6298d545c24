// The structured iteration engine: the core's potential-reduction iteration
// (the same potential and weight, primal Newton direction, dual direction,
// plane search, stopping tests and history) with the Newton system solved
// at the cost of A's sparsity (newton_system.h) instead of forming and
// factoring the dense n x n matrix.  The dual direction and the plane
// search are the core's own phases (solver/iteration.h).
#ifndef VANTOR_PIPELINE_ENGINE_STRUCTURED_ENGINE_H
#define VANTOR_PIPELINE_ENGINE_STRUCTURED_ENGINE_H

#include <memory>
#include <vector>

#include "pipeline/engine/newton_system.h"
#include "pipeline/engine/sparse.h"
#include "solver/iteration.h"

namespace vantor {
namespace pipeline {
namespace engine {

// socp()'s return when the Newton system could not be factored (never a
// LAPACK INFO, which the core returns).
constexpr int kNewtonSystemFailed = 1 << 24;

// The arguments of a run, as socp() takes them.
struct RunSettings {
    double abs_tol;
    double rel_tol;  // < 0: target mode
    double target;
    double nu;
    int history_mode;  // enum vantor_history_mode
    // The Newton system at the scaling point (scaling_point.h), and the dual
    // equation restored after each iteration.
    bool symmetric = false;
};

class StructuredEngine {
  public:
    // A (m x n, column-major, dense as the pipeline holds it) is kept in
    // compressed columns; the Newton system's structure is analysed here,
    // once for every run on this problem.
    StructuredEngine(const double* A, int m, int n, const int* cone_sizes, int cone_count,
                     const NewtonOptions& options = NewtonOptions());
    StructuredEngine(const StructuredEngine&) = delete;
    StructuredEngine& operator=(const StructuredEngine&) = delete;

    bool ready() const { return system_ != nullptr && system_->analysed(); }
    // As socp(): improves (x, z) in place until a stopping test holds;
    // returns 0 with *iterations (the limit on entry) and *status written,
    // or kNewtonSystemFailed.  History as socp() writes it.
    int run(const double* cost, const double* b, double* x, double* z, const RunSettings& settings,
            int* iterations, int* status, double* history);
    // One iteration from (x, z) with slack u = A x + b in slack() and gap
    // u'z: x and z moved in place; false when the Newton system failed.
    // The core's iteration, or with `symmetric` its Newton system and dual
    // direction built on the barrier Hessian at the primal-dual scaling
    // point of (u, z) instead of at u (the same potential gradient and plane
    // search); at a pair whose scaling point cannot be formed, the core's.
    bool iterate(double* x, double* z, double gap, bool symmetric = false);
    // z moved back onto A'z = cost by the least correction in the metric of
    // the last factorisation, dz = Hess A (A'Hess A)^-1 (cost - A'z), when
    // z + dz stays inside the cones.  The dual direction keeps A'z fixed
    // only as well as the Newton system is solved; its residual, at the
    // scaling point's larger condition near the optimum, would accumulate
    // into a dual point that the end game cannot polish.
    void restore_dual_equation(const double* cost, double* z);
    // u = A x + b into the slack.
    void form_slack(const double* x, const double* b);
    const double* slack() const { return slack_.data(); }
    void set_weight(double nu);

    const NewtonSystem& system() const { return *system_; }
    const SolveReport& last_solve() const { return last_solve_; }

  private:
    void barrier_gradient();
    void newton_direction(const double* z, double gap);

    Cholmod cholmod_;
    Sparse A_;
    std::vector<int> sizes_;
    std::unique_ptr<NewtonSystem> system_;
    vantor::Problem problem_;  // the core's view (not the pipeline's Problem)
    vantor::Workspace work_;
    std::vector<double> slack_, per_row_, per_cone_, per_var_, column_;
    // The scaling point and its cone factors and barrier gradient; the
    // dual restoration's residual and solution (n) and step (m).
    std::vector<double> scaling_point_, scaling_factor_, scaling_grad_, scaling_scratch_;
    std::vector<double> restore_residual_, restore_solution_, restore_step_;
    double unit_ = 1.0;
    SolveReport last_solve_;
};

}  // namespace engine
}  // namespace pipeline
}  // namespace vantor

#endif
