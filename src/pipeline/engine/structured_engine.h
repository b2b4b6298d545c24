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
    bool iterate(double* x, double* z, double gap);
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
    double unit_ = 1.0;
    SolveReport last_solve_;
};

}  // namespace engine
}  // namespace pipeline
}  // namespace vantor

#endif
