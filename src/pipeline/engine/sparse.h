// CHOLMOD's context and the sparse products of the structured engine.
//
// A is held in compressed columns (cholmod_sparse, zeros dropped); the
// engine reads and multiplies it in place and never forms a dense copy.
#ifndef VANTOR_PIPELINE_ENGINE_SPARSE_H
#define VANTOR_PIPELINE_ENGINE_SPARSE_H

#include <cstddef>

#include <cholmod.h>

namespace vantor {
namespace pipeline {
namespace engine {

// One CHOLMOD workspace, started and finished with its owner.  CHOLMOD's
// own messages are silenced: the engine reports what failed itself.
class Cholmod {
  public:
    Cholmod();
    ~Cholmod();
    Cholmod(const Cholmod&) = delete;
    Cholmod& operator=(const Cholmod&) = delete;
    cholmod_common* get() { return &common_; }
    const cholmod_common* get() const { return &common_; }

  private:
    cholmod_common common_;
};

// A sparse matrix that frees itself.
class Sparse {
  public:
    Sparse(cholmod_sparse* matrix, cholmod_common* common) : matrix_(matrix), common_(common) {}
    ~Sparse() { cholmod_free_sparse(&matrix_, common_); }
    Sparse(const Sparse&) = delete;
    Sparse& operator=(const Sparse&) = delete;
    cholmod_sparse* get() const { return matrix_; }

  private:
    cholmod_sparse* matrix_;
    cholmod_common* common_;
};

// The column-major rows x cols array a in compressed columns, exact zeros
// dropped (null when CHOLMOD could not allocate it).
cholmod_sparse* sparse_from_dense(const double* a, int rows, int cols, cholmod_common* common);

// A column-major rows x cols array viewed as CHOLMOD's dense matrix (not
// owned).
inline cholmod_dense dense_view(double* x, int rows, int cols) {
    cholmod_dense d;
    d.nrow = rows;
    d.ncol = cols;
    d.nzmax = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
    d.d = rows;
    d.x = x;
    d.z = nullptr;
    d.xtype = CHOLMOD_REAL;
    d.dtype = CHOLMOD_DOUBLE;
    return d;
}

// y = A x.
void multiply(const cholmod_sparse* A, const double* x, double* y);
// x = A'y.
void multiply_transposed(const cholmod_sparse* A, const double* y, double* x);

}  // namespace engine
}  // namespace pipeline
}  // namespace vantor

#endif
