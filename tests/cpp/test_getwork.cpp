// Array sizes reported by socp_getwork, and the published partition of
// real_work that callers (and the tests below) read slices from.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "solver/workspace.h"
#include "vantor.h"

namespace {

struct SizeCase {
    std::vector<int> sizes;
    int n, limit, mode;
    int rows, cols, real, integer;
};

class GetworkSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(GetworkSizes, ReportsRowsColumnsAndWorkspace) {
    const SizeCase& c = GetParam();
    const int L = static_cast<int>(c.sizes.size());
    int rows = -1, cols = -1, real = -1, integer = -1;
    socp_getwork(&L, c.sizes.data(), &c.n, &c.limit, &c.mode, &rows, &cols, &real, &integer);
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(cols, c.cols);
    EXPECT_EQ(real, c.real);
    EXPECT_EQ(integer, c.integer);
}

// 2n^2 + 12n + 7m + 11L: for L = 2, sizes (3, 1), n = 2 that is
// 8 + 24 + 28 + 22 = 82.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, GetworkSizes,
    ::testing::Values(SizeCase{{3, 1}, 2, 10, 2, 2, 11, 82, 2},
                      SizeCase{{3, 1}, 2, 10, 0, 0, 11, 82, 2},
                      SizeCase{{3, 1}, 2, 10, 1, 1, 11, 82, 2},
                      SizeCase{{1}, 1, 0, 1, 1, 1, 2 + 12 + 7 + 11, 1},
                      SizeCase{{5, 1, 2}, 7, 50, 2, 2, 51,
                               2 * 49 + 84 + 56 + 33, 7}));
// clang-format on

// The 23 slices are consecutive, in the published order, with the published
// lengths.  A shape with n, m and L all different catches a swapped slice.
TEST(WorkspacePartition, SlicesSitAtThePublishedOffsets) {
    const std::ptrdiff_t n = 3, m = 7, L = 4;
    std::vector<double> buffer(static_cast<std::size_t>(2 * n * n + 12 * n + 7 * m + 11 * L));
    double* base = buffer.data();
    const vantor::Workspace w = vantor::carve_workspace(base, static_cast<int>(n),
                                                        static_cast<int>(m), static_cast<int>(L));
    const std::ptrdiff_t t = 12 * n + n * n + 5 * m;  // start of the per-cone block
    struct Slice {
        const char* name;
        const double* at;
        std::ptrdiff_t offset;
    };
    const Slice slices[] = {
        {"lapack_work", w.lapack_work, 0},
        {"slack", w.slack, 10 * n},
        {"cone_factor", w.cone_factor, 10 * n + m},
        {"barrier_grad", w.barrier_grad, 10 * n + m + L},
        {"potential_grad", w.potential_grad, 10 * n + 2 * m + L},
        {"slack_step", w.slack_step, 10 * n + 3 * m + L},
        {"dual_step", w.dual_step, 10 * n + 4 * m + L},
        {"newton_rhs", w.newton_rhs, 10 * n + 5 * m + L},
        {"primal_step", w.primal_step, 11 * n + 5 * m + L},
        {"newton_matrix", w.newton_matrix, 12 * n + 5 * m + L},
        {"slack_det", w.slack_det, t + L},
        {"slack_cross", w.slack_cross, t + 2 * L},
        {"slack_step_det", w.slack_step_det, t + 3 * L},
        {"dual_det", w.dual_det, t + 4 * L},
        {"dual_cross", w.dual_cross, t + 5 * L},
        {"dual_step_det", w.dual_step_det, t + 6 * L},
        {"slack_slope", w.slack_slope, t + 7 * L},
        {"slack_det_at", w.slack_det_at, t + 8 * L},
        {"dual_slope", w.dual_slope, t + 9 * L},
        {"dual_det_at", w.dual_det_at, t + 10 * L},
        {"trial_slack", w.trial_slack, t + 11 * L},
        {"trial_dual", w.trial_dual, t + m + 11 * L},
        {"factor_matrix", w.factor_matrix, t + 2 * m + 11 * L},
    };
    for (const Slice& s : slices) EXPECT_EQ(s.at - base, s.offset) << s.name;
    // The header's enum lists the slices in the same order.
    static_assert(sizeof(slices) / sizeof(slices[0]) == VANTOR_SLICE_COUNT, "23 slices");
    for (int s = 0; s < VANTOR_SLICE_COUNT; ++s) {
        EXPECT_EQ(vantor::slice_offset(s, n, m, L), slices[s].offset) << slices[s].name;
    }
    // factor_matrix (n x n) ends exactly at the reported size.
    EXPECT_EQ(w.factor_matrix + n * n - base, static_cast<std::ptrdiff_t>(buffer.size()));
}

}  // namespace
