// socp end to end: the unit-disc example, a table of random strictly
// feasible problems followed iteration by iteration, and a run whose plane
// search makes no move.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lapack_spy.h"
#include "solver/workspace.h"
#include "test_support.h"
#include "vantor.h"

namespace {

// minimise x1 + x2 subject to ||(x1, x2)|| <= 1 from x = (0, 0),
// z = (1, 1, 2), nu = 2.  The first pass has H = 2I and
// dx = -((1 + sqrt 2)/2)(1, 1); the plane search takes p close to
// 2 - sqrt 2, which lands x on -(1/sqrt 2)(1, 1), the optimum.
TEST(EndToEnd, UnitDiscSolvedInOneIteration) {
    const vt::Problem pr = vt::unit_disc_problem();
    vt::Settings s;
    s.nu = 2.0;
    s.abs_tol = 1e-6;
    s.rel_tol = 0.0;
    s.limit = 10;
    s.mode = 1;
    vt::Result r = vt::run(pr, s);
    ASSERT_EQ(r.ret, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.iterations, 1);
    const double root_half = 1.0 / std::sqrt(2.0);
    EXPECT_NEAR(r.x[0], -root_half, 1e-6);
    EXPECT_NEAR(r.x[1], -root_half, 1e-6);

    const vantor::Workspace w = vantor::carve_workspace(r.work.data(), 2, 3, 1);
    EXPECT_NEAR(w.newton_matrix[0], 2.0, 1e-15);
    EXPECT_EQ(w.newton_matrix[1], 0.0);  // strict lower triangle
    EXPECT_NEAR(w.newton_matrix[2], 0.0, 1e-15);
    EXPECT_NEAR(w.newton_matrix[3], 2.0, 1e-15);
    const double dx = -(1.0 + std::sqrt(2.0)) / 2.0;
    EXPECT_NEAR(w.primal_step[0], dx, 1e-15);
    EXPECT_NEAR(w.primal_step[1], dx, 1e-15);
    EXPECT_NEAR(r.x[0] / dx, 2.0 - std::sqrt(2.0), 1e-5);

    // A'z = f: z keeps its first two entries.
    EXPECT_NEAR(r.z[0], 1.0, 1e-12);
    EXPECT_NEAR(r.z[1], 1.0, 1e-12);
    EXPECT_TRUE(vt::strictly_inside(pr.sizes, r.z));
    EXPECT_TRUE(vt::strictly_inside(pr.sizes, vt::slack_of(pr, r.x)));

    // History: 2, then the final gap, which is below the tolerance and is
    // u'z = f'x + b'z of the final point.
    EXPECT_EQ(vt::history_written(r), 2);
    EXPECT_EQ(r.hist(0, 0), 2.0);
    const double gap = r.hist(0, 1);
    EXPECT_GT(gap, 0.0);
    EXPECT_LE(gap, 1e-6);
    EXPECT_NEAR(gap, vt::dot(vt::slack_of(pr, r.x), r.z), 1e-15);
    EXPECT_NEAR(gap, vt::dot(pr.f, r.x) + vt::dot(pr.b, r.z), 1e-14);
}

// ---- random strictly feasible problems ----

struct RandomCase {
    std::vector<int> sizes;
    int n;
    double nu;
    int mode;
    unsigned seed;
};

std::string case_name(const ::testing::TestParamInfo<RandomCase>& info) {
    const RandomCase& c = info.param;
    return "n" + std::to_string(c.n) + "_cones_" + vt::sizes_name(c.sizes) + "nu" +
           std::to_string(static_cast<int>(c.nu * 10)) + "_mode" + std::to_string(c.mode) +
           "_seed" + std::to_string(c.seed);
}

class RandomProblems : public ::testing::TestWithParam<RandomCase> {};

// The run reaches a relative gap of 1e-8 within 50 iterations.  Every
// iterate is checked by rerunning with limits 1, 2, ...: the run is
// deterministic, so the run with limit k stops exactly at iterate k of the
// full run, whose history it reproduces.  After every iteration u = A x + b
// and z are strictly inside the cones, A'z = f holds to rounding, and the
// recorded gap is u'z = f'x + b'z.
TEST_P(RandomProblems, ReachRelativeGapWithFeasibleIterates) {
    const RandomCase& c = GetParam();
    const vt::Problem pr = vt::random_problem(c.sizes, c.n, c.seed);
    ASSERT_TRUE(vt::strictly_inside(pr.sizes, vt::slack_of(pr, pr.x)));
    ASSERT_TRUE(vt::strictly_inside(pr.sizes, pr.z));
    vt::Settings s;
    s.rel_tol = 1e-8;
    s.limit = 50;
    s.nu = c.nu;
    s.mode = c.mode;
    const vt::Result full = vt::run(pr, s);
    ASSERT_EQ(full.ret, 0);
    ASSERT_EQ(full.status, 2) << "after " << full.iterations << " iterations";
    EXPECT_LE(full.iterations, 50);
    EXPECT_EQ(vt::history_written(full), c.mode * (full.iterations + 1));

    const double fx = vt::dot(pr.f, full.x);
    const double bz = vt::dot(pr.b, full.z);
    const double gap = vt::dot(vt::slack_of(pr, full.x), full.z);
    EXPECT_TRUE((-bz > 0 && gap / -bz <= 1e-8) || (-fx > 0 && gap / -fx <= 1e-8))
        << "gap " << gap << ", f'x " << fx << ", -b'z " << -bz;

    for (int k = 1; k <= full.iterations; ++k) {
        SCOPED_TRACE("iteration " + std::to_string(k));
        s.limit = k;
        const vt::Result r = vt::run(pr, s);
        ASSERT_EQ(r.ret, 0);
        ASSERT_EQ(r.iterations, k);
        EXPECT_EQ(r.status, k == full.iterations ? 2 : 4);
        const std::vector<double> u = vt::slack_of(pr, r.x);
        EXPECT_TRUE(vt::strictly_inside(pr.sizes, u));
        EXPECT_TRUE(vt::strictly_inside(pr.sizes, r.z));
        // A'z = f to rounding: each step adds q dz with A'dz = 0 up to the
        // accuracy of the Newton solve, so the drift grows slowly with the
        // conditioning of H as the iterates near the boundary.
        double residual = 0.0, scale = 0.0;
        vt::dual_residual(pr, r.z, &residual, &scale);
        EXPECT_LE(residual, 1e-9 * scale);
        // u'z = f'x + b'z + (A'z - f)'x exactly; with the residual as small
        // as above the gap that the run records is the duality gap.
        const double uz = vt::dot(u, r.z);
        const double duality = vt::dot(pr.f, r.x) + vt::dot(pr.b, r.z);
        double x_norm = 0.0;
        for (double v : r.x) x_norm += std::fabs(v);
        const double size = std::fabs(vt::dot(pr.f, r.x)) + std::fabs(vt::dot(pr.b, r.z));
        EXPECT_NEAR(uz, duality, 1e-13 * size + residual * x_norm);
        if (c.mode > 0) {
            EXPECT_NEAR(r.hist(0, k), uz, 1e-12 * size);
            for (int i = 0; i < c.mode * (k + 1); ++i)
                EXPECT_EQ(r.history[static_cast<std::size_t>(i)],
                          full.history[static_cast<std::size_t>(i)]);
        }
        if (k == full.iterations) {
            EXPECT_EQ(r.x, full.x);
            EXPECT_EQ(r.z, full.z);
        }
    }
}

std::vector<int> one_to_eight_and_more() { return {1, 2, 3, 4, 5, 6, 7, 8, 8, 7, 6, 5}; }

INSTANTIATE_TEST_SUITE_P(
    Table, RandomProblems,
    ::testing::Values(RandomCase{{1, 1}, 1, 1.0, 0, 1}, RandomCase{{3}, 2, 2.0, 1, 2},
                      RandomCase{{2}, 1, 0.5, 2, 3}, RandomCase{{1, 1, 2}, 3, 5.0, 2, 4},
                      RandomCase{{1, 1, 1, 1, 1, 1}, 4, 1.0, 1, 5},
                      RandomCase{{4, 3}, 5, 1.0, 0, 6}, RandomCase{{2, 2, 2}, 5, 0.5, 1, 7},
                      RandomCase{{8, 1, 2}, 8, 2.0, 1, 8},
                      RandomCase{{1, 2, 3, 4, 5}, 12, 3.0, 2, 9},
                      RandomCase{{6, 7, 8, 1, 1}, 20, 10.0, 0, 10},
                      RandomCase{{8, 8, 8, 8}, 30, 2.0, 1, 11},
                      RandomCase{{5, 5, 5, 5, 5, 5, 5, 5}, 38, 1.0, 2, 12},
                      RandomCase{one_to_eight_and_more(), 50, 5.0, 2, 13},
                      RandomCase{one_to_eight_and_more(), 50, 2.0, 0, 14}),
    case_name);

// ---- a pass that makes no move ----

// One size-1 cone with A = (1), b = 2, x = 0, z = 1 and nu = 0 (rho = 2):
// the Newton right-hand side 1 - rho/2 is 0, so dx = 0, du = 0 and dz = 0.
// The plane search then has grad_p = hess_pp = 0, a NaN step, rejects every
// try and returns p = q = 0.  Each such pass still counts and still writes
// its history column, until the limit ends the run.
TEST(EndToEnd, PassWithoutMoveStillCountsAndRecords) {
    const vt::Problem pr = vt::size_one_cone_problem();
    vt::Settings s;
    s.nu = 0.0;
    s.limit = 3;
    s.mode = 2;
    vt::Result r = vt::run(pr, s);
    ASSERT_EQ(r.ret, 0);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.iterations, 3);
    EXPECT_EQ(r.x, pr.x);
    EXPECT_EQ(r.z, pr.z);
    EXPECT_EQ(vt::history_written(r), 8);
    for (int k = 0; k <= 3; ++k) {
        EXPECT_EQ(r.hist(0, k), 2.0);
        EXPECT_EQ(r.hist(1, k), r.hist(1, 0));
    }
    EXPECT_NEAR(r.hist(1, 0), 0.0, 1e-15);  // 2 ln 2 - ln 4
    const vantor::Workspace w = vantor::carve_workspace(r.work.data(), 1, 1, 1);
    EXPECT_EQ(w.primal_step[0], 0.0);
    EXPECT_EQ(w.slack_step[0], 0.0);
    // The last try was made at the NaN step: trial_slack = u + NaN du.
    EXPECT_TRUE(std::isnan(w.trial_slack[0]));
}

}  // namespace
