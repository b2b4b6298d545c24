/*
 * Builds the row tables of the cone blocks from their sizes, then points the view at the owned
 * vectors.
 */
#include "pipeline/problem.h"

namespace vantor {
namespace pipeline {

// The sizes may sum to at most m, the length of group; bind again after a vector reallocates, or
// the view's pointers dangle.
void OwnedProblem::bind(int n, int m, int k) {
    // The layout from the block sizes.
    const int L = static_cast<int>(sizes.size());
    tails.assign(L, 0);
    starts.assign(L, 0);
    group.assign(m, 0);
    int row = 0;
    for (int j = 0; j < L; ++j) {
        starts[j] = row;
        row += sizes[j];
        // Tails are inclusive: sizes {2, 3} give starts {0, 2}, tails {1, 4} and group {0, 0, 1,
        // 1, 1}.
        tails[j] = row - 1;
        for (int i = starts[j]; i <= tails[j]; ++i) group[i] = j;
    }
    view.n = n;
    view.m = m;
    view.A = {A.data(), m, n};
    view.b = {b.data(), m};
    view.f = {f.data(), n};
    view.E = {E.data(), k, n};
    view.g = {g.data(), k};
    // The maxima take their own lengths, so unfilled ones give an empty view.
    view.row_max = {row_max.data(), static_cast<int>(row_max.size())};
    view.col_max = {col_max.data(), static_cast<int>(col_max.size())};
    view.lay.count = L;
    view.lay.rows = m;
    view.lay.sizes = {sizes.data(), L};
    view.lay.tails = {tails.data(), L};
    view.lay.starts = {starts.data(), L};
    view.lay.group = {group.data(), m};
}

}  // namespace pipeline
}  // namespace vantor
