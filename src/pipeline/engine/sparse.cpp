/*
 * Manages a CHOLMOD workspace and supplies the engine's compressed-column routines. A dense array
 * is scanned column by column into a sparse matrix, whose arrays the two products then read in
 * place. Column c owns entries p[c] up to p[c + 1], so the same storage serves A and its
 * transpose.
 */
#include "pipeline/engine/sparse.h"

#include <cstddef>

namespace vantor {
namespace pipeline {
namespace engine {

Cholmod::Cholmod() {
    cholmod_start(&common_);
    common_.print = 0;
    common_.error_handler = nullptr;
}

Cholmod::~Cholmod() { cholmod_finish(&common_); }

cholmod_sparse* sparse_from_dense(const double* a, int rows, int cols, cholmod_common* common) {
    std::size_t nonzeros = 0;
    const std::size_t entries = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
    // Must test the same condition as the fill loop, since this count sizes the arrays that loop
    // writes.
    for (std::size_t k = 0; k < entries; ++k) nonzeros += a[k] != 0.0;
    cholmod_sparse* s =
        cholmod_allocate_sparse(rows, cols, nonzeros, 1, 1, 0, CHOLMOD_REAL, common);
    if (s == nullptr) return nullptr;
    int* p = static_cast<int*>(s->p);
    int* index = static_cast<int*>(s->i);
    double* value = static_cast<double*>(s->x);
    int next = 0;
    for (int c = 0; c < cols; ++c) {
        p[c] = next;
        const double* column = a + static_cast<std::size_t>(c) * static_cast<std::size_t>(rows);
        for (int r = 0; r < rows; ++r) {
            if (column[r] == 0.0) continue;
            index[next] = r;
            value[next] = column[r];
            ++next;
        }
    }
    // Closes the last column: with rows = 2 and a = {1, 0, 2, 3}, p ends as {0, 1, 3}.
    p[cols] = next;
    return s;
}

void multiply(const cholmod_sparse* A, const double* x, double* y) {
    const int* p = static_cast<const int*>(A->p);
    const int* index = static_cast<const int*>(A->i);
    const double* value = static_cast<const double*>(A->x);
    // Rows accumulate across columns, so y starts at zero and must not overlap x.
    for (std::size_t r = 0; r < A->nrow; ++r) y[r] = 0.0;
    for (std::size_t c = 0; c < A->ncol; ++c) {
        const double xc = x[c];
        for (int k = p[c]; k < p[c + 1]; ++k) y[index[k]] += value[k] * xc;
    }
}

void multiply_transposed(const cholmod_sparse* A, const double* y, double* x) {
    const int* p = static_cast<const int*>(A->p);
    const int* index = static_cast<const int*>(A->i);
    const double* value = static_cast<const double*>(A->x);
    for (std::size_t c = 0; c < A->ncol; ++c) {
        // An empty column gives 0.
        double sum = 0.0;
        for (int k = p[c]; k < p[c + 1]; ++k) sum += value[k] * y[index[k]];
        x[c] = sum;
    }
}

}  // namespace engine
}  // namespace pipeline
}  // namespace vantor
