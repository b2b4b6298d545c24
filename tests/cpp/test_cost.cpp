// The cost estimate: its workspace formula against socp_getwork's, the
// measured rates, and the time limit's refusal of a step that the estimate
// says would outlast the time left (driven by rates set by hand, so that
// nothing here depends on the machine's speed).
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "pipeline/base/cost.h"
#include "pipeline_fixtures.h"
#include "vantor.h"

namespace {

int getwork_real(const std::vector<int>& sizes, int n) {
    const int L = static_cast<int>(sizes.size()), limit = 0, mode = 1;
    int rows = 0, cols = 0, real = 0, integer = 0;
    socp_getwork(&L, sizes.data(), &n, &limit, &mode, &rows, &cols, &real, &integer);
    return real;
}

TEST(Cost, CoreWorkspaceIsSocpGetworksFormula) {
    const std::vector<std::vector<int>> shapes = {
        {1}, {3, 1}, {5, 5, 2, 1, 1}, {40}, {1, 1, 1, 60}};
    for (const std::vector<int>& sizes : shapes) {
        const int m = std::accumulate(sizes.begin(), sizes.end(), 0);
        for (int n : {1, 7, 300, 4000}) {
            EXPECT_EQ(vp::core_work_doubles(n, m, static_cast<double>(sizes.size())),
                      getwork_real(sizes, n))
                << "n = " << n << ", m = " << m;
        }
    }
}

// The estimate's core share is the workspace of the largest problem the
// phases hand the core, bounded by n + 1 variables and m + n + 2 rows in
// L + 1 cones (the feasibility variable, the bounding ball and the
// certificates' extra row).
TEST(Cost, EstimateHoldsTheCoresWorkspaceOfTheFeasibilityProblem) {
    const int n = 50;
    const std::vector<int> user = {4, 4, 1, 1, 1};
    const int m = std::accumulate(user.begin(), user.end(), 0);
    std::vector<int> core = user;
    core.push_back(n + 2);
    const vp::CostEstimate e =
        vp::estimate_cost({static_cast<double>(n), static_cast<double>(m), 5, 0}, user.data(),
                          nullptr, vp::FlopRates());
    EXPECT_EQ(e.core_bytes, 8.0 * getwork_real(core, n + 1) + sizeof(int) * (n + 1));
    EXPECT_GT(e.pipeline_bytes, 8.0 * m * n);
    EXPECT_DOUBLE_EQ(e.bytes, e.core_bytes + e.pipeline_bytes);
    EXPECT_TRUE(std::isnan(e.iteration_seconds));
    // Equalities of full row rank remove variables.
    const vp::CostEstimate fewer =
        vp::estimate_cost({static_cast<double>(n), static_cast<double>(m), 5, 10}, user.data(),
                          nullptr, vp::FlopRates());
    EXPECT_LT(fewer.dense_flops, e.dense_flops);
}

// The flops as the core forms H, cone by cone; the time by the roofline of
// each call: a dsyrk of one head row costs a pass over the triangle, as a
// dsyr does.
TEST(Cost, IterationFlopsAndTimeFollowTheCoresCalls) {
    const std::vector<int> sizes = {2, 10, 1};
    const double n = 20, T = n * (n + 1), m = 13 + 21;
    double dense = 0, rank_one = 0;
    const vp::ConeSizes cones{sizes.data(), 3, 21};
    vp::iteration_flops(n, cones, dense, rank_one);
    EXPECT_DOUBLE_EQ(dense, (1 + 9 + 0 + 20) * T + n * n * n / 3);
    EXPECT_DOUBLE_EQ(rank_one, 2 * 4 * T + 8 * m * n + 16 * n * n);
    vp::FlopRates r;
    r.dense = 100;
    r.rank_one = 10;
    // head rows 1, 9 and 20: max(T/100, T/10), max(9T/100, T/10), 20T/100
    const double heads = T / 10 + T / 10 + 20 * T / 100;
    const double expected = heads + 8 * T / 10 + 8 * m * n / 10 + n * n * n / 300 + 16 * n * n / 10;
    EXPECT_NEAR(vp::iteration_seconds(n, cones, r), expected, 1e-9 * expected);
    EXPECT_TRUE(std::isnan(vp::iteration_seconds(n, cones, vp::FlopRates())));
    // Rows with nonzeros in a tenth of the columns: their rank-one updates
    // cost a tenth of a pass; the bounding cone (no share) stays dense.
    const std::vector<double> share = {0.1, 0.1, 0.1};
    const vp::ConeSizes sparse{sizes.data(), 3, 21, share.data()};
    EXPECT_NEAR(vp::iteration_seconds(n, sparse, r), expected - 3 * 2 * 0.9 * T / 10,
                1e-9 * expected);
    const vp::FlopRates measured = vp::measure_flop_rates();
    EXPECT_TRUE(measured.known());
    EXPECT_TRUE(std::isfinite(measured.dense) && std::isfinite(measured.rank_one));
}

// One flop a second for the rank-one updates: the first iteration of the
// tiny problem is estimated at about an hour, so no iteration starts, while
// the reduction (at a fast level-3 rate) does.
TEST(Cost, AnIterationLongerThanTheTimeLeftIsNotStarted) {
    UserFixture fx = scaled_disc_with_equality();
    vp::Arena arena;
    vp::Control ctrl;
    ctrl.time_limit = 60;
    vp::SolveInfo info;
    const vp::Result res = solve_user(fx, arena, ctrl, &info, {1e12, 1});
    EXPECT_EQ(res.code, vp::kTimeLimit);
    EXPECT_NE(res.notes & vp::kNoteStepTooLong, 0);
    EXPECT_EQ(info.budget.used(), 0);
    EXPECT_TRUE(info.budget.refused());
    EXPECT_GT(info.budget.refused_seconds(), 60);
    EXPECT_LE(info.budget.refused_left(), 60);
}

// A slow level-3 rate refuses the reduction itself (its Gram matrix and
// the SVD of E, a hundred flops here, so a hundred seconds): no point, no
// iteration.
TEST(Cost, AReductionLongerThanTheTimeLeftIsNotStarted) {
    UserFixture fx = scaled_disc_with_equality();
    vp::Arena arena;
    vp::Control ctrl;
    ctrl.time_limit = 5;
    vp::SolveInfo info;
    const vp::Result res = solve_user(fx, arena, ctrl, &info, {1, 1});
    EXPECT_EQ(res.code, vp::kTimeLimit);
    EXPECT_EQ(res.notes, vp::kNoteNoPointYet | vp::kNoteStepTooLong);
    EXPECT_EQ(info.budget.used(), 0);
    EXPECT_GT(info.budget.refused_seconds(), 5);
    EXPECT_LT(info.budget.refused_seconds(), 1000);
    EXPECT_FALSE(res.has_x);
    EXPECT_EQ(res.z.size(), static_cast<std::size_t>(fx.m));
}

// Without a time limit the rates change nothing, and the solve is optimal.
TEST(Cost, WithoutATimeLimitTheEstimateRefusesNothing) {
    UserFixture fx = scaled_disc_with_equality();
    vp::Arena arena;
    vp::Control ctrl;
    const vp::Result res = solve_user(fx, arena, ctrl, nullptr, {1, 1});
    EXPECT_EQ(res.code, vp::kOptimal);
    EXPECT_EQ(res.notes & vp::kNoteStepTooLong, 0);
}

}  // namespace
