// The native solve pipeline on problems whose answers are known by hand:
// the optimum and its certificate, infeasibility, a LAPACK failure inside
// the core, an interrupt from the caller's hook, and a user's problem
// through presolve and reduction, square systems whose dual point A'z = f
// pins; the ratio test of a step within the cones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "lapack_spy.h"
#include "pipeline_fixtures.h"
#include "pipeline/base/cones.h"
#include "pipeline/phases/solve_reduced.h"
#include "test_support.h"

namespace vp = vantor::pipeline;

namespace {

// minimise f'x subject to A x + b in K, with A given column by column.
struct Fixture {
    std::vector<double> A, b, f;
    std::vector<int> cones;
    int n;
};

// min x1 + x2 subject to ||x|| <= 1: x* = -(1, 1)/sqrt 2, f'x* = -sqrt 2.
Fixture unit_disc() { return {{1, 0, 0, 0, 1, 0}, {0, 0, 1}, {1, 1}, {3}, 2}; }

// x >= 1 and x <= -1 (two half-lines): infeasible; z = (1, 1) / 2 proves it
// (A'z = 0, b'z = -1).
Fixture contradiction() { return {{1, -1}, {-1, -1}, {1}, {1, 1}, 1}; }

struct Solved {
    vp::Outcome out;
    vp::SolveInfo info;
};

class Stopper : public vp::Observer {
  public:
    explicit Stopper(int after) : after_(after) {}
    bool chunk(const vp::ChunkReport&) override { return ++seen_ < after_; }

  private:
    int after_;
    int seen_ = 0;
};

Solved solve(Fixture& fx, vp::Observer* observer = nullptr, int chunk = 25) {
    vp::Arena arena;
    vp::Reduced Q;
    Q.n = fx.n;
    Q.m = static_cast<int>(fx.b.size());
    Q.A = {fx.A.data(), Q.m, Q.n};
    Q.b = {fx.b.data(), Q.m};
    Q.f = {fx.f.data(), Q.n};
    Q.lay = vp::make_layout(fx.cones.data(), static_cast<int>(fx.cones.size()), arena);
    Solved run;
    vp::Control ctrl;
    ctrl.nu = 8;
    ctrl.time_limit = INFINITY;
    ctrl.chunk = chunk;
    run.info.start(ctrl);
    vp::ReducedStart start;
    start.nu = 8;
    run.out = vp::solve_reduced(Q, start, {ctrl, run.info, observer}, arena);
    return run;
}

int total_iterations(const vp::SolveInfo& info) {
    int k = 0;
    for (int p = 0; p < vp::kPhaseCount; ++p) k += info.phase_iter[p];
    return k;
}

TEST(Pipeline, SolvesTheUnitDiscToItsOptimumWithADualPoint) {
    spy::reset();
    Fixture fx = unit_disc();
    Solved r = solve(fx);
    ASSERT_EQ(r.out.code, vp::kOptimal);
    EXPECT_NEAR(r.out.v[0] + r.out.v[1], -std::sqrt(2.0), 1e-7);
    ASSERT_EQ(r.out.z.size(), 3u);
    // A'z = f exactly after the polish, and -b'z is the optimum.
    EXPECT_NEAR(r.out.z[0], 1, 1e-12);
    EXPECT_NEAR(r.out.z[1], 1, 1e-12);
    EXPECT_NEAR(-r.out.z[2], -std::sqrt(2.0), 1e-7);
    EXPECT_EQ(r.info.phase_iter[vp::kFeasibility], 0);
    EXPECT_GT(r.info.phase_iter[vp::kOptimisation], 0);
}

TEST(Pipeline, CertifiesInfeasibility) {
    spy::reset();
    Fixture fx = contradiction();
    Solved r = solve(fx);
    ASSERT_EQ(r.out.code, vp::kInfeasible);
    ASSERT_TRUE(r.out.has_cert);
    const std::vector<double>& z = r.out.cert;
    EXPECT_GE(z[0], 0);
    EXPECT_GE(z[1], 0);
    EXPECT_NEAR(z[0] - z[1], 0, 1e-9);    // A'z = 0
    EXPECT_NEAR(-z[0] - z[1], -1, 1e-9);  // b'z = -1
}

TEST(Pipeline, ALapackFailureInTheCoreIsASolverErrorWithItsCode) {
    // The second Newton solve fails: one iteration is complete, and the
    // outcome keeps the last strictly feasible x.
    spy::reset();
    spy::inject_dposvx_info(2, -7);
    Fixture fx = unit_disc();
    Solved r = solve(fx);
    spy::reset();
    EXPECT_EQ(r.out.code, vp::kSolverError);
    EXPECT_EQ(r.out.lapack_info, -7);
    EXPECT_EQ(total_iterations(r.info), 1);
    ASSERT_TRUE(r.out.has_v);
    EXPECT_LT(r.out.v[0] * r.out.v[0] + r.out.v[1] * r.out.v[1], 1);
}

TEST(Pipeline, AnInterruptFromTheHookReturnsTheLastIterate) {
    spy::reset();
    Stopper stop_after_two(2);
    Fixture fx = unit_disc();
    Solved r = solve(fx, &stop_after_two, 1);
    EXPECT_EQ(r.out.code, vp::kInterrupted);
    EXPECT_EQ(total_iterations(r.info), 2);
    ASSERT_TRUE(r.out.has_v);
    EXPECT_LT(r.out.v[0] * r.out.v[0] + r.out.v[1] * r.out.v[1], 1);
    EXPECT_EQ(r.out.z.size(), 3u);
}

TEST(Pipeline, SolvesAUserProblemThroughPresolveAndReduction) {
    spy::reset();
    vp::Arena arena;
    UserFixture fx = scaled_disc_with_equality();
    vp::Result r = solve_user(fx, arena);
    ASSERT_EQ(r.code, vp::kOptimal);
    EXPECT_NEAR(r.x[0], -1 / std::sqrt(2.0), 1e-7);
    EXPECT_NEAR(r.x[1], -1 / std::sqrt(2.0), 1e-7);
    EXPECT_NEAR(r.primal, -std::sqrt(2.0), 1e-7);
    EXPECT_NEAR(r.dual, r.primal, 1e-7);
    // The residuals the user is shown, in the data as given.
    for (double res : r.residuals) EXPECT_LT(res, 1e-6);
}

// A square nonsingular A (m = n) leaves one z with A'z = f, the generator's
// z0, so the optimum is -b'z0.  The core alone drifts off A'z = f there (its
// exact dual step is zero, the computed one rounding noise); the bounding
// cone's n + 1 rows keep z free, and the solve ends optimal on the equation.
TEST(Pipeline, SquareSystemsKeepTheDualEquation) {
    struct Case {
        std::vector<int> sizes;
        int n;
        unsigned seed;
    };
    const std::vector<Case> cases = {{{2, 2, 2}, 6, 7}, {{3}, 3, 4}, {{1, 1}, 2, 3}, {{1}, 1, 1}};
    for (const Case& c : cases) {
        spy::reset();
        const vt::Problem pr = vt::random_problem(c.sizes, c.n, c.seed);
        SCOPED_TRACE("n = " + std::to_string(pr.n));
        UserFixture fx{pr.A, pr.b, pr.f, {}, {}, pr.sizes, pr.n, pr.m(), 0};
        vp::Arena arena;
        const vp::Result r = solve_user(fx, arena);
        ASSERT_EQ(r.code, vp::kOptimal);
        double residual = 0.0, scale = 0.0;
        vt::dual_residual(pr, r.z, &residual, &scale);
        EXPECT_LE(residual, 1e-9 * scale);
        // z is the pinned point, so its objective is the optimum; f'x lies
        // above it by the final gap.
        const double optimum = -vt::dot(pr.b, pr.z);
        const double size = std::max(1.0, std::fabs(optimum));
        EXPECT_NEAR(r.dual, optimum, 1e-10 * size);
        EXPECT_NEAR(r.primal, optimum, 1e-7 * size);
    }
}

// The largest step u + a du that stays in the closed cones, worked out by
// hand: a half-line stops where its value reaches 0, a second-order cone
// where ||h|| = t (or its tail reaches 0), a step into the cone never, and
// several blocks at the first one that stops.
TEST(Pipeline, MaxStepStopsAtTheFirstBlockToReachTheBoundary) {
    struct Case {
        const char* name;
        std::vector<int> cones;
        std::vector<double> u, du;
        double step;
    };
    const double inf = INFINITY;
    const std::vector<Case> cases = {
        {"half-line", {1}, {2}, {-1}, 2},
        {"half-line growing", {1}, {2}, {1}, inf},
        {"head leaves the disc", {3}, {0, 0, 1}, {1, 0, 0}, 1},
        // (2 - a)^2 = a^2 at a = 1, before the tail's root at 2.
        {"tail shrinks, head grows", {2}, {0, 2}, {1, -1}, 1},
        {"along the axis", {2}, {0, 1}, {0, 1}, inf},
        // ||(3a, 4a)|| = 5: a = 1 from the centre of a cone of size 5.
        {"from the axis", {3}, {0, 0, 5}, {3, 4, 0}, 1},
        {"two blocks", {1, 3}, {3, 0, 0, 1}, {-1, 0.5, 0, 0}, 2},
    };
    for (const Case& c : cases) {
        vp::Arena arena;
        std::vector<int> cones = c.cones;
        vp::Layout lay = vp::make_layout(cones.data(), static_cast<int>(cones.size()), arena);
        const double got = vp::max_step(c.u.data(), c.du.data(), lay);
        if (std::isinf(c.step)) {
            EXPECT_TRUE(std::isinf(got)) << c.name;
        } else {
            EXPECT_NEAR(got, c.step, 1e-14) << c.name;
        }
    }
}

}  // namespace

// The end-game: a LAPACK failure at the k-th Newton solve of the whole
// solve of the scaled disc.  At the last one the pair the run stopped with,
// checked in the user's data, meets the tolerance and the outcome is
// optimal; at the second it does not, and the outcome stays a solver_error.
// The failure's code is kept either way.
TEST(Pipeline, ALapackFailureAfterAPairWithinTheToleranceEndsOptimal) {
    spy::reset();
    vp::Arena arena;
    UserFixture clean = scaled_disc_with_equality();
    ASSERT_EQ(solve_user(clean, arena).code, vp::kOptimal);
    const int calls = spy::dposvx_calls();
    struct Case {
        int call;
        int code;
    };
    for (const Case& c : {Case{2, vp::kSolverError}, Case{calls, vp::kOptimal}}) {
        SCOPED_TRACE("failure at Newton solve " + std::to_string(c.call));
        spy::reset();
        spy::inject_dposvx_info(c.call, -7);
        UserFixture fx = scaled_disc_with_equality();
        vp::Arena a;
        const vp::Result r = solve_user(fx, a);
        spy::reset();
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.lapack_info, -7);
        if (c.code != vp::kOptimal) continue;
        EXPECT_LE(std::fabs(r.gap), 1e-8 * std::sqrt(2.0));
        EXPECT_NEAR(r.x[0], -1 / std::sqrt(2.0), 1e-6);
        for (double res : r.residuals) EXPECT_LT(res, 1e-6);
    }
}

// The end game over the whole path: a LAPACK failure injected at each
// Newton solve in turn stops the run at a pair farther from or nearer to
// the optimum, some just inside the tolerance and some just outside, on
// the scaled disc and on a lifted QP.  A pair within 100 times the
// tolerance is an answer, never a solver_error: optimal inside the
// tolerance, optimal_inaccurate outside.
TEST(Pipeline, ALapackFailureNearTheOptimumIsNeverASolverError) {
    struct Case {
        const char* name;
        UserFixture (*make)();
        double optimum;
    };
    const Case cases[] = {{"scaled disc", scaled_disc_with_equality, -std::sqrt(2.0)},
                          {"lifted QP", lifted_disc, 0.5 - std::sqrt(2.0)}};
    const vp::Control ctrl;
    for (const Case& c : cases) {
        spy::reset();
        vp::Arena arena;
        UserFixture clean = c.make();
        const vp::Result ref = solve_user(clean, arena, ctrl);
        ASSERT_EQ(ref.code, vp::kOptimal) << c.name;
        EXPECT_NEAR(ref.primal, c.optimum, 1e-7) << c.name;
        const int calls = spy::dposvx_calls();
        int near = 0, answered = 0;
        for (int call = 1; call <= calls; ++call) {
            SCOPED_TRACE(std::string(c.name) + ", failure at Newton solve " + std::to_string(call));
            spy::reset();
            spy::inject_dposvx_info(call, -7);
            UserFixture fx = c.make();
            vp::Arena a;
            const vp::Result r = solve_user(fx, a, ctrl);
            spy::reset();
            if (!r.has_x || !r.has_z || r.x.empty()) continue;
            // The pair's gap from the returned x and z, against the
            // optimum's scale.
            const double gap = std::fabs(r.primal - r.dual) / std::fabs(c.optimum);
            if (!(gap <= 100 * ctrl.rel_tol)) {
                EXPECT_NE(r.code, vp::kOptimal);
                continue;
            }
            ++near;
            EXPECT_NE(r.code, vp::kSolverError) << "gap " << gap;
            if (r.code == vp::kOptimal || r.code == vp::kOptimalInaccurate) ++answered;
            EXPECT_NEAR(r.primal, c.optimum, 1e-5);
        }
        EXPECT_GT(near, 0) << c.name;
        EXPECT_EQ(answered, near) << c.name;
    }
}
