// The solves that follow the first (follow_up.h) on problems whose answers
// are known by hand: the other cone order after every outcome but a clean
// optimum, none after one, a lifted quadratic term's cone left as it is,
// and an interrupt that stops the follow-ups and keeps the first result.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pipeline/follow_up.h"
#include "pipeline/transforms/scaling.h"

namespace vp = vantor::pipeline;

namespace {

// minimise f'x subject to A x + b in K (A column by column), each cone's
// scalar last, as the solve takes it.
struct Data {
    std::vector<double> A, b, f;
    std::vector<int> cones;
    int n;
};

// The unit disc, minimise x1 + x2 over ||x|| <= 1 (optimum -sqrt 2), written
// scalar first, (1, x1, x2), and read scalar last: ||(1, x1)|| <= x2, over
// which x1 + x2 > 0 falls towards 0 without reaching it.
Data disc_written_first() { return {{0, 1, 0, 0, 0, 1}, {1, 0, 0}, {1, 1}, {3}, 2}; }

// The same disc in the solve's order: (x1, x2, 1).
Data disc() { return {{1, 0, 0, 0, 1, 0}, {0, 0, 1}, {1, 1}, {3}, 2}; }

// minimise 1/2 ||x||^2 - 2 x1 - 2 x2 over the disc written scalar first and
// x2 <= 0 (optimum (1, 0) at -1.5), lifted as the R layer lifts P = I: one
// more variable t and the cone (sqrt 2 x, t/k - k, t/k + k) with k = 2.
// Read scalar last the disc asks ||(1, x1)|| <= x2 <= 0: infeasible.
Data half_disc_lifted() {
    const double r = std::sqrt(2.0), h = 0.5;
    return {{0, 1, 0, 0, r, 0, 0, 0, 0, 0, 1, -1, 0, r, 0, 0, 0, 0, 0, 0, 0, 0, h, h},
            {1, 0, 0, 0, 0, 0, -2, 2},
            {-2, -2, 1},
            {3, 1, 4},
            3};
}

// Passes the chunks on, and says the caller no longer wants the solve when
// asked by a follow-up (as after a Ctrl-C during it).
class InterruptsFollowUps : public vp::Observer {
  public:
    bool chunk(const vp::ChunkReport&) override { return true; }
    bool still_wanted() override { return false; }
};

vp::Result solve(Data& d, vp::ProblemForm form = vp::ProblemForm(),
                 vp::Observer* observer = nullptr, int max_iter = 500) {
    vp::Arena arena;
    const vp::ProblemArrays arrays{
        d.A.data(),     static_cast<int>(d.b.size()),    d.n, d.b.data(), d.f.data(),
        d.cones.data(), static_cast<int>(d.cones.size())};
    std::vector<double> maxima[2];
    const vp::Problem P0 = vp::problem_view(arrays, maxima, arena);
    vp::Control ctrl;
    ctrl.max_iter = max_iter;
    vp::SolveInfo info;
    info.start(ctrl);
    return vp::solve_with_follow_ups(P0, form, nullptr, nullptr, {ctrl, info, observer}, arena);
}

}  // namespace

TEST(FollowUps, EveryOutcomeButACleanOptimumIsTriedInTheOtherOrder) {
    for (int max_iter : {500, 12}) {
        Data d = disc_written_first();
        const vp::Result r = solve(d, vp::ProblemForm(), nullptr, max_iter);
        EXPECT_NE(r.code, vp::kOptimal) << max_iter;
        ASSERT_EQ(r.follow_ups.size(), 1u) << max_iter;
        EXPECT_EQ(r.follow_ups[0].stage, vp::kStageOtherOrder);
        EXPECT_EQ(r.follow_ups[0].code, vp::kOptimal);
        EXPECT_NEAR(r.follow_ups[0].objective, -std::sqrt(2.0), 1e-7);
    }
    Data d = disc_written_first();
    EXPECT_EQ(solve(d, vp::ProblemForm(), nullptr, 12).code, vp::kIterationLimit);
}

TEST(FollowUps, ACleanOptimumHasNone) {
    Data d = disc();
    const vp::Result r = solve(d);
    EXPECT_EQ(r.code, vp::kOptimal);
    EXPECT_NEAR(r.primal, -std::sqrt(2.0), 1e-7);
    EXPECT_TRUE(r.follow_ups.empty());
}

TEST(FollowUps, ALiftedQuadraticTermsConeKeepsItsRows) {
    Data d = half_disc_lifted();
    vp::ProblemForm form;
    form.lift_rows = 4;
    const vp::Result r = solve(d, form);
    EXPECT_TRUE(vp::is_infeasible(r.code));
    ASSERT_FALSE(r.follow_ups.empty());
    const vp::FollowUp& other = r.follow_ups.back();
    EXPECT_EQ(other.stage, vp::kStageOtherOrder);
    EXPECT_EQ(other.code, vp::kOptimal);
    EXPECT_NEAR(other.objective, -1.5, 1e-7);
}

TEST(FollowUps, AnInterruptedFollowUpIsRecordedAndTheFirstResultStands) {
    Data plain = disc_written_first();
    const vp::Result first = solve(plain);
    Data d = disc_written_first();
    InterruptsFollowUps observer;
    const vp::Result r = solve(d, vp::ProblemForm(), &observer);
    EXPECT_EQ(r.code, first.code);
    EXPECT_EQ(r.primal, first.primal);
    ASSERT_EQ(r.follow_ups.size(), 1u);
    EXPECT_EQ(r.follow_ups[0].code, vp::kInterrupted);
}
