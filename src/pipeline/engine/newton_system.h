// The Newton system of the potential-reduction iteration, H dx = r with
// H = A' Hess B(u) A, solved at the cost of A's sparsity.
//
// The barrier Hessian of cone j is f_j J_j + g_j g_j' (f_j = 2/[u,u]_j,
// J_j = diag(+1 on the head, -1 on the tail), g_j the barrier gradient):
// a scaled identity f_j I plus the rank-one terms g_j g_j' and
// -2 f_j e_t e_t'.  H is split as S + U C U' with
//   S = F F' + beta I, sparse, factored by CHOLMOD: a small cone (few rows,
//       none dense) enters F whole, as A_j' L_j with H_j = L_j L_j'; a large
//       cone enters as sqrt(f_j) A_j, its scaled identity only, and without
//       its dense rows;
//   U C U', a few dense columns with signs C = diag(+-1): per large cone
//       A_j'g_j and the tail row's -2 f_j (or -f_j when the tail row is
//       dense), and f_j a_i for each dense head row,
// and H^-1 by Sherman-Morrison-Woodbury: with Z = S^-1 U and the small
// K = C + U'Z, H^-1 r = S^-1 r - Z K^-1 U' S^-1 r.  A dense row of A would
// fill F F' completely, a dense column only one row and column of it, which
// the fill-reducing ordering puts last.  The static regularisation beta
// keeps S definite; iterative refinement against the exact H (applied
// through A) removes its effect and that of rounding in the correction.
#ifndef VANTOR_PIPELINE_ENGINE_NEWTON_SYSTEM_H
#define VANTOR_PIPELINE_ENGINE_NEWTON_SYSTEM_H

#include <vector>

#include "pipeline/engine/sparse.h"

namespace vantor {
namespace pipeline {
namespace engine {

struct NewtonOptions {
    int small_cone = 8;            // cones of at most this size enter F whole
    int dense_row_minimum = 64;    // a row is dense above max(this, ...
    double dense_row_factor = 10;  // ... this times sqrt(n)) nonzeros
    // beta relative to the largest diagonal of F F'.  Near the optimum the
    // diagonal spans 1e16 and more; at 1e-11 beta swamped the small pivots
    // and refinement stalled at residuals of 1e-7 (bench/results.md,
    // "Symmetric step": QBRANDY 274 iterations, ecos_lp_bandm solver_error;
    // at 1e-14, 114 and optimal).  A factorisation that fails retries at
    // 1e3 times beta.
    double regularisation = 1e-14;
    int low_rank_minimum = 32;   // at most max(this, ...
    double low_rank_factor = 2;  // ... this times sqrt(n)) low-rank terms; beyond, no split
    int max_refinements = 10;
    double refinement_tolerance = 1e-14;  // residual relative to ||r||_inf: done
};

// What a solve achieved: the refinement steps taken and the final residual
// ||r - H x||_inf / ||r||_inf.
struct SolveReport {
    int refinements = 0;
    double residual = 0;
};

class NewtonSystem {
  public:
    // The structure of H from A's pattern (m x n, compressed columns, kept
    // by the caller) and the cones: the split, F's pattern and the symbolic
    // factorisation of F F' with its fill-reducing ordering, once.
    NewtonSystem(const cholmod_sparse* A, const int* cone_sizes, int cone_count,
                 const NewtonOptions& options = NewtonOptions());
    ~NewtonSystem();
    NewtonSystem(const NewtonSystem&) = delete;
    NewtonSystem& operator=(const NewtonSystem&) = delete;

    bool analysed() const { return factor_ != nullptr; }
    // The numeric factorisation at the point u (the slack, or the scaling
    // point), its cone factors f and barrier gradient g (all kept until the
    // next call); false when it failed.
    bool factorise(const double* slack, const double* cone_factor, const double* barrier_grad);
    // x = H^-1 r, refined.
    SolveReport solve(const double* r, double* x);
    // y = H x exactly, through A.
    void apply(const double* x, double* y);
    // v = Hess B(u) w for an m-vector w, at the factorised point.
    void hessian_times(const double* w, double* v) const;

    int low_rank_count() const { return static_cast<int>(terms_.size()); }
    int split_cone_count() const;
    double regularisation() const { return beta_; }
    double factor_nonzeros() const;
    // CHOLMOD's flop count of one numeric factorisation of F F' (its
    // symbolic analysis), and the flops of forming F F' itself: each
    // column's outer product, the square of its nonzeros.
    double factor_flops() const;
    double assembly_flops() const { return assembly_flops_; }

  private:
    // A small cone's columns of F: F's columns first_column.. over the
    // union `columns` of its rows' patterns, and those rows of A there
    // (local, size x columns.size(), column-major).
    struct Block {
        int cone;
        int first_column;
        std::vector<int> columns;
        std::vector<double> local;
    };
    // A column of U: A_j'g_j (row < 0) or sqrt(|weight| f_j) a_row, sign of weight.
    struct Term {
        int cone;
        int row;
        double weight;
    };

    void classify();
    void build_pattern();
    void build_block(int cone, int first_column);
    void fill_split_rows();
    bool fill_block(const Block& block);
    bool factor_sparse_part();
    bool factor_low_rank();
    void fill_term(const Term& term, double* column) const;
    void apply_inverse(const double* r, double* x);
    double residual(const double* r, const double* x, double* out);

    NewtonOptions options_;
    const cholmod_sparse* A_;
    int n_, m_;
    std::vector<int> sizes_, starts_;
    std::vector<char> dense_row_, split_;
    Cholmod cholmod_;
    cholmod_sparse* rows_ = nullptr;  // A' (column i = row i of A)
    cholmod_sparse* F_ = nullptr;
    cholmod_factor* factor_ = nullptr;
    std::vector<int> split_row_of_column_;  // F's column -> A's row, -1 for a block
    std::vector<Block> blocks_;
    std::vector<Term> terms_;
    const double* slack_ = nullptr;
    const double* cone_factor_ = nullptr;
    const double* barrier_grad_ = nullptr;
    double beta_ = 0;
    double assembly_flops_ = 0;
    std::vector<double> U_, Z_, K_;
    std::vector<double> scratch_m_, scratch_n_, small_, small_block_, small_projection_;
    std::vector<int> pivots_;  // K's LU pivots
    bool factored_correction_ = false;
    cholmod_dense* solve_x_ = nullptr;
    cholmod_dense* solve_y_ = nullptr;
    cholmod_dense* solve_e_ = nullptr;
};

}  // namespace engine
}  // namespace pipeline
}  // namespace vantor

#endif
