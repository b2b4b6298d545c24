// socp at its starting point: the stopping tests in the order target,
// absolute, relative, limit, their NaN rules, and the history layout.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "lapack_spy.h"
#include "solver/workspace.h"
#include "test_support.h"
#include "vantor.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The unit-disc example at x = (0, 0), z = (1, 1, 2): u = (0, 0, 1),
// gap 2, f'x = 0, -b'z = -2, [u,u] = 1, [z,z] = 2, so the deviation is
// 2 (ln 2 - ln 1) - (ln 2 + ln 1) = ln 2.
TEST(StartingPoint, LimitZeroWritesOnlyColumnZeroInEveryMode) {
    const vt::Problem disc = vt::unit_disc_problem();
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        spy::reset();
        vt::Settings s;
        s.limit = 0;
        s.mode = mode;
        const vt::Result r = vt::run(disc, s);
        EXPECT_EQ(r.ret, 0);
        EXPECT_EQ(r.status, 4);
        EXPECT_EQ(r.iterations, 0);
        EXPECT_EQ(r.x, disc.x);
        EXPECT_EQ(r.z, disc.z);
        EXPECT_EQ(spy::dposvx_calls(), 0);
        EXPECT_EQ(spy::dgelss_calls(), 0);
        EXPECT_EQ(r.history_rows, mode);
        EXPECT_EQ(r.history_cols, 1);
        EXPECT_EQ(vt::history_written(r), mode);
        if (mode >= 1) { EXPECT_EQ(r.history[0], 2.0); }
        if (mode == 2) { EXPECT_NEAR(r.history[1], std::log(2.0), 1e-15); }
        // u = A x + b is formed even though no pass runs.
        vt::Result copy = r;
        const vantor::Workspace w = vantor::carve_workspace(copy.work.data(), disc.n, 3, 1);
        EXPECT_EQ(std::vector<double>(w.slack, w.slack + 3), (std::vector<double>{0.0, 0.0, 1.0}));
    }
    spy::reset();
}

// One row per starting-point decision, all with limit 0, so that only the
// tests on the start decide and no LAPACK routine may run.
struct StartCase {
    const char* name;
    std::function<void(vt::Problem&)> change;  // applied to the unit disc
    double abs_tol, rel_tol, target;
    int mode;
    int status;
};

class StoppingTests : public ::testing::TestWithParam<StartCase> {};

TEST_P(StoppingTests, DecideAtTheStart) {
    const StartCase& c = GetParam();
    vt::Problem pr = vt::unit_disc_problem();
    if (c.change) c.change(pr);
    vt::Settings s;
    s.abs_tol = c.abs_tol;
    s.rel_tol = c.rel_tol;
    s.target = c.target;
    s.limit = 0;
    s.mode = c.mode;
    spy::reset();
    const vt::Result r = vt::run(pr, s);
    EXPECT_EQ(r.ret, 0);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.iterations, 0);
    EXPECT_EQ(spy::dposvx_calls() + spy::dgelss_calls(), 0);
    EXPECT_EQ(r.x, pr.x);
    // NaN == NaN is false, so compare z bit-free only when it is finite.
    if (std::isfinite(vt::dot(pr.z, pr.z))) { EXPECT_EQ(r.z, pr.z); }
    spy::reset();
}

// Fixtures derived from the unit disc:
// - negative gap: z = -(1, 1, 2) with f = A'z = (-1, -1): gap -2.
// - the -f'x branch: x = (-0.5, -0.5): u = (-0.5, -0.5, 1), f'x = -1,
//   gap = 1, -b'z = -2 (so gap/(-b'z) must not be formed).
// - NaN gap: b = (0, 0, NaN), x = (-0.5, 0): f'x = -0.5 passes its sign test
//   and the quotient is NaN.
void negative_gap(vt::Problem& pr) {
    pr.z = {-1.0, -1.0, -2.0};
    pr.f = {-1.0, -1.0};
}
void primal_branch(vt::Problem& pr) { pr.x = {-0.5, -0.5}; }
void nan_gap(vt::Problem& pr) {
    pr.b[2] = kNaN;
    pr.x = {-0.5, 0.0};
}
void nan_dual(vt::Problem& pr) { pr.z[0] = kNaN; }

INSTANTIATE_TEST_SUITE_P(
    Cases, StoppingTests,
    ::testing::Values(
        StartCase{"AbsoluteHoldsAtEquality", nullptr, 2.0, 0.0, 0.0, 1, 1},
        StartCase{"AbsoluteJustMissed", nullptr, 1.9999999999999998, 0.0, 0.0, 1, 4},
        StartCase{"NegativeGapMeetsAbsolute", negative_gap, 1e-6, 0.0, 0.0, 1, 1},
        StartCase{"ZeroAbsoluteToleranceIsOff", negative_gap, 0.0, 0.0, 0.0, 1, 4},
        StartCase{"NegativeAbsoluteToleranceIsOff", negative_gap, -1.0, 0.0, 0.0, 1, 4},
        // Target mode (rel_tol < 0): f'x = 0 < 0.5.  The absolute test also
        // holds, and the target is tested first.
        StartCase{"TargetWinsOverAbsolute", nullptr, 10.0, -1.0, 0.5, 1, 3},
        StartCase{"TargetPrimalTestIsStrict", nullptr, 0.0, -1.0, 0.0, 1, 4},
        // -b'z = -2 >= -2: the dual side decides the target.
        StartCase{"TargetDualTestIncludesEquality", nullptr, 0.0, -1.0, -2.0, 1, 3},
        StartCase{"TargetMissedOnBothSides", nullptr, 0.0, -1.0, -1.9, 1, 4},
        // f'x = -1, -b'z = -2: target -1.5 holds on neither side, and the
        // relative quotient 1 is never tried in target mode.
        StartCase{"TargetModeNeverGivesRelative", primal_branch, 0.0, -1.0, -1.5, 1, 4},
        StartCase{"ZeroRelativeToleranceTurnsTargetOff", nullptr, 0.0, 0.0, 0.5, 1, 4},
        StartCase{"NaNRelativeToleranceTurnsTargetOff", nullptr, 0.0, kNaN, 0.5, 1, 4},
        StartCase{"ZeroRelativeToleranceTurnsRelativeOff", primal_branch, 0.0, 0.0, 0.0, 1, 4},
        // gap / (-f'x) = 1; gap / (-b'z) = -0.5 would pass every tolerance
        // if it were formed with a negative divisor.
        StartCase{"RelativeOnPrimalSideHolds", primal_branch, 0.0, 1.0, 0.0, 1, 2},
        StartCase{"RelativeOnPrimalSideMissed", primal_branch, 0.0, 0.99, 0.0, 1, 4},
        StartCase{"RelativeNeedsAPositiveDivisor", nullptr, 0.0, 1e300, 0.0, 1, 4},
        StartCase{"NaNGapMeetsNoTolerance", nan_gap, 1e300, 1e300, 0.0, 1, 4},
        StartCase{"NaNGapMeetsNoToleranceWithDeviation", nan_gap, 1e300, 1e300, 0.0, 2, 4},
        StartCase{"NaNTargetDecidesNothing", nullptr, 0.0, -1.0, kNaN, 1, 4},
        StartCase{"NaNDualObjectiveDecidesNoTarget", nan_dual, 0.0, -1.0, -1e300, 0, 4}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// In history mode 2 the gap that dgapdev stores in row 0 is the one the
// tests use: a tolerance equal to it holds.
TEST(StartingPoint, DeviationModeTestsTheGapItRecords) {
    vt::Problem pr = vt::random_problem({3, 1, 2}, 2, 7);
    vt::Settings s;
    s.limit = 0;
    s.mode = 2;
    const vt::Result probe = vt::run(pr, s);
    s.abs_tol = probe.history[0];
    const vt::Result r = vt::run(pr, s);
    EXPECT_EQ(r.status, 1);
    s.abs_tol = std::nextafter(probe.history[0], 0.0);
    EXPECT_EQ(vt::run(pr, s).status, 4);
}

// The relative tests try -b'z first and compute f'x only when that fails.
// Seen through the operands of the dot products: b before f, and no f at
// all when the dual side already decides.
TEST(StartingPoint, RelativeTestTriesDualObjectiveFirst) {
    // One size-1 cone: A = (1), b = -1, x = 2, z = 1, f = 1: u = 1, gap 1,
    // -b'z = 1 > 0 (quotient 1), -f'x = -2.
    vt::Problem pr;
    pr.sizes = {1};
    pr.n = 1;
    pr.A = {1.0};
    pr.b = {-1.0};
    pr.x = {2.0};
    pr.z = {1.0};
    pr.f = {1.0};
    const vt::Problem disc_primal = [] {
        vt::Problem p = vt::unit_disc_problem();
        primal_branch(p);
        return p;
    }();
    struct Row {
        const vt::Problem* problem;
        double rel_tol;
        int status;
        int operands;  // 1: b only; 2: b then f
    };
    const Row rows[] = {
        {&pr, 1.0, 2, 1}, {&pr, 0.99, 4, 2}, {&disc_primal, 1.0, 2, 2}, {&disc_primal, 0.99, 4, 2}};
    for (const Row& row : rows) {
        vt::Settings s;
        s.limit = 0;
        s.mode = 1;
        s.rel_tol = row.rel_tol;
        spy::reset();
        spy::set_ddot_recording(true);
        const vt::Result r = vt::run(*row.problem, s);
        std::vector<const double*> seen;
        for (const double* op : spy::ddot_operands())
            if (op == row.problem->b.data() || op == row.problem->f.data()) seen.push_back(op);
        spy::reset();
        EXPECT_EQ(r.status, row.status);
        ASSERT_EQ(static_cast<int>(seen.size()), row.operands);
        EXPECT_EQ(seen[0], row.problem->b.data());
        if (row.operands == 2) { EXPECT_EQ(seen[1], row.problem->f.data()); }
    }
}

// With neither tolerance nor target on, no objective is computed at all.
TEST(StartingPoint, NoObjectiveIsComputedWhenNoTestNeedsIt) {
    const vt::Problem pr = vt::unit_disc_problem();
    vt::Settings s;
    s.limit = 0;
    s.mode = 1;
    s.abs_tol = 1e-3;
    spy::reset();
    spy::set_ddot_recording(true);
    vt::run(pr, s);
    for (const double* op : spy::ddot_operands()) {
        EXPECT_NE(op, pr.b.data());
        EXPECT_NE(op, pr.f.data());
    }
    spy::reset();
}

// A run that stops after k iterations writes exactly k + 1 columns of
// history_mode rows, and the iterates do not depend on the history mode.
TEST(HistoryModes, RowsAndColumnsWrittenAfterSomeIterations) {
    const vt::Problem pr = vt::random_problem({2, 3, 1}, 3, 11);
    vt::Result by_mode[3];
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        vt::Settings s;
        s.limit = 3;
        s.mode = mode;
        s.nu = 2.0;
        by_mode[mode] = vt::run(pr, s);
        const vt::Result& r = by_mode[mode];
        ASSERT_EQ(r.ret, 0);
        EXPECT_EQ(r.status, 4);
        EXPECT_EQ(r.iterations, 3);
        EXPECT_EQ(vt::history_written(r), mode * 4);
    }
    // A history mode other than 1 or 2 writes nothing either.
    for (int mode : {3, -1}) {
        vt::Settings s;
        s.limit = 3;
        s.mode = mode;
        s.nu = 2.0;
        const vt::Result r = vt::run(pr, s);
        EXPECT_EQ(r.iterations, 3);
        EXPECT_EQ(vt::history_written(r), 0) << "mode " << mode;
        EXPECT_EQ(r.x, by_mode[0].x);
    }
    EXPECT_EQ(by_mode[0].x, by_mode[1].x);
    EXPECT_EQ(by_mode[0].x, by_mode[2].x);
    EXPECT_EQ(by_mode[0].z, by_mode[2].z);
    for (int k = 0; k <= 3; ++k) EXPECT_EQ(by_mode[1].hist(0, k), by_mode[2].hist(0, k)) << k;
    // The last column is the gap and deviation of the final point, as
    // dgapdev measures it from the final slack.
    vt::Result r = by_mode[2];
    const vantor::Workspace w = vantor::carve_workspace(r.work.data(), pr.n, pr.m(), pr.L());
    double gap = 0.0, dev = 0.0;
    dgapdev(pr.m(), pr.L(), pr.sizes.data(), w.slack, r.z.data(), &gap, &dev);
    EXPECT_EQ(r.hist(0, 3), gap);
    EXPECT_EQ(r.hist(1, 3), dev);
    EXPECT_NEAR(gap, vt::dot(vt::slack_of(pr, r.x), r.z), 1e-12);
}

}  // namespace
