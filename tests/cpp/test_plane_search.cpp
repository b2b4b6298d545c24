// The plane search called on its own on a hand-built workspace.  dgrad and
// dhess are wrapped at link time (-Wl,--wrap), so every call the search makes
// is recorded with its point and results before it returns.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "solver/iteration.h"
#include "solver/workspace.h"
#include "vantor.h"

namespace {

struct GradCall {
    double p, q, grad_p, grad_q;
    double slack_slope, slack_det_at, dual_slope, dual_det_at;  // cone 1
};
struct HessCall {
    double pp, qq;
};
std::vector<GradCall> grad_calls;
std::vector<HessCall> hess_calls;

}  // namespace

extern "C" {

void __real_dgrad(double rho, int cone_count, double gap, double c1, double c2,
                  const double* slack_det, const double* slack_cross, const double* slack_step_det,
                  const double* dual_det, const double* dual_cross, const double* dual_step_det,
                  double p, double q, double* grad_p, double* grad_q, double* slack_slope,
                  double* slack_det_at, double* dual_slope, double* dual_det_at);
void __real_dhess(int cone_count, const double* slack_step_det, const double* dual_step_det,
                  const double* slack_slope, const double* slack_det_at, const double* dual_slope,
                  const double* dual_det_at, double* hess_pp, double* hess_qq);

void __wrap_dgrad(double rho, int cone_count, double gap, double c1, double c2,
                  const double* slack_det, const double* slack_cross, const double* slack_step_det,
                  const double* dual_det, const double* dual_cross, const double* dual_step_det,
                  double p, double q, double* grad_p, double* grad_q, double* slack_slope,
                  double* slack_det_at, double* dual_slope, double* dual_det_at) {
    __real_dgrad(rho, cone_count, gap, c1, c2, slack_det, slack_cross, slack_step_det, dual_det,
                 dual_cross, dual_step_det, p, q, grad_p, grad_q, slack_slope, slack_det_at,
                 dual_slope, dual_det_at);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const bool any = cone_count > 0;
    grad_calls.push_back({p, q, *grad_p, *grad_q, any ? slack_slope[0] : nan,
                          any ? slack_det_at[0] : nan, any ? dual_slope[0] : nan,
                          any ? dual_det_at[0] : nan});
}

void __wrap_dhess(int cone_count, const double* slack_step_det, const double* dual_step_det,
                  const double* slack_slope, const double* slack_det_at, const double* dual_slope,
                  const double* dual_det_at, double* hess_pp, double* hess_qq) {
    __real_dhess(cone_count, slack_step_det, dual_step_det, slack_slope, slack_det_at, dual_slope,
                 dual_det_at, hess_pp, hess_qq);
    hess_calls.push_back({*hess_pp, *hess_qq});
}

}  // extern "C"

namespace {

// One cone of one size for both sides, with the vectors and the six forms
// (which the search takes as given; here they are those of the vectors).
struct Plane {
    std::vector<int> sizes;
    std::vector<double> buffer;
    vantor::Workspace w;
    vantor::Problem problem;
    std::vector<double> z;
    double gap = 0;
    vantor::PlaneRates rates{0, 0};

    Plane(std::vector<int> cone_sizes, double rho) : sizes(cone_sizes) {
        int m = 0;
        for (int s : sizes) m += s;
        const int L = static_cast<int>(sizes.size());
        const int n = 1;
        buffer.assign(static_cast<std::size_t>(2 * n * n + 12 * n + 7 * m + 11 * L),
                      std::numeric_limits<double>::quiet_NaN());
        w = vantor::carve_workspace(buffer.data(), n, m, L);
        problem.cone_count = L;
        problem.cone_sizes = sizes.data();
        problem.var_count = n;
        problem.total_size = m;
        problem.constraint_matrix = nullptr;  // the search never reads A
        problem.rho = rho;
        z.assign(static_cast<std::size_t>(m), 0.0);
    }
    // Sets u, du, z, dz and derives the six forms, the gap and the rates.
    void vectors(const std::vector<double>& u, const std::vector<double>& du,
                 const std::vector<double>& zv, const std::vector<double>& dz) {
        const std::size_t m = u.size();
        for (std::size_t i = 0; i < m; ++i) {
            w.slack[i] = u[i];
            w.slack_step[i] = du[i];
            w.dual_step[i] = dz[i];
            z[i] = zv[i];
        }
        gap = rates.slack_gap_rate = rates.dual_gap_rate = 0.0;
        for (std::size_t i = 0; i < m; ++i) {
            gap += u[i] * zv[i];
            rates.slack_gap_rate += du[i] * zv[i];
            rates.dual_gap_rate += u[i] * dz[i];
        }
        std::size_t start = 0;
        for (std::size_t j = 0; j < sizes.size(); ++j) {
            const std::size_t tail = start + static_cast<std::size_t>(sizes[j]) - 1;
            auto form = [&](const std::vector<double>& a, const std::vector<double>& b) {
                double s = 0.0;
                for (std::size_t i = start; i < tail; ++i) s = s - a[i] * b[i];
                return a[tail] * b[tail] + s;
            };
            w.slack_det[j] = form(u, u);
            w.slack_cross[j] = form(u, du);
            w.slack_step_det[j] = form(du, du);
            w.dual_det[j] = form(zv, zv);
            w.dual_cross[j] = form(zv, dz);
            w.dual_step_det[j] = form(dz, dz);
            start = tail + 1;
        }
    }
    vantor::PlaneStep search() {
        grad_calls.clear();
        hess_calls.clear();
        return vantor::plane_search(problem, w, z.data(), gap, rates);
    }
};

// u = (0, 2), du = (1, 0), z = (1, 3), dz = (0, 1), rho = 2: gap 6, c1 = 1,
// c2 = 2.  At the origin grad = (1/3, -1/12) and diag(1/2, 5/16), so the
// first Newton step is (-2/3, 4/15) with decrement 11/45.  Its full step
// fails the derivative test, the half step (-1/3, 2/15) is accepted; every
// later cycle likewise accepts at t = 1/2, and the fourth has a decrement
// of about 2.7e-3, which ends the search near (-0.58, 0.24).
TEST(PlaneSearch, WorkedExample) {
    Plane pl({2}, 2.0);
    pl.vectors({0, 2}, {1, 0}, {1, 3}, {0, 1});
    ASSERT_EQ(pl.gap, 6.0);
    ASSERT_EQ(pl.rates.slack_gap_rate, 1.0);
    ASSERT_EQ(pl.rates.dual_gap_rate, 2.0);
    const vantor::PlaneStep step = pl.search();

    ASSERT_EQ(grad_calls.size(), 12u);
    ASSERT_EQ(hess_calls.size(), 4u);
    // First call at the origin: the at-arrays are the cross terms and the
    // determinants.
    EXPECT_EQ(grad_calls[0].p, 0.0);
    EXPECT_EQ(grad_calls[0].q, 0.0);
    EXPECT_EQ(grad_calls[0].slack_slope, 0.0);
    EXPECT_EQ(grad_calls[0].slack_det_at, 4.0);
    EXPECT_EQ(grad_calls[0].dual_slope, 3.0);
    EXPECT_EQ(grad_calls[0].dual_det_at, 8.0);
    EXPECT_NEAR(grad_calls[0].grad_p, 1.0 / 3, 1e-15);
    EXPECT_NEAR(grad_calls[0].grad_q, -1.0 / 12, 1e-15);
    EXPECT_NEAR(hess_calls[0].pp, 0.5, 1e-15);
    EXPECT_NEAR(hess_calls[0].qq, 5.0 / 16, 1e-15);
    EXPECT_NEAR(grad_calls[1].p, -2.0 / 3, 1e-15);
    EXPECT_NEAR(grad_calls[1].q, 4.0 / 15, 1e-15);
    EXPECT_NEAR(grad_calls[2].p, -1.0 / 3, 1e-15);
    EXPECT_NEAR(grad_calls[2].q, 2.0 / 15, 1e-15);

    // Each cycle: start, full step (rejected on the derivative test), half
    // step (accepted); the next cycle starts at the accepted point.
    double p0 = 0.0, q0 = 0.0;
    std::vector<double> decrements;
    for (int cycle = 0; cycle < 4; ++cycle) {
        SCOPED_TRACE(cycle);
        const GradCall& start = grad_calls[static_cast<std::size_t>(3 * cycle)];
        const GradCall& full = grad_calls[static_cast<std::size_t>(3 * cycle + 1)];
        const GradCall& half = grad_calls[static_cast<std::size_t>(3 * cycle + 2)];
        const HessCall& h = hess_calls[static_cast<std::size_t>(cycle)];
        EXPECT_EQ(start.p, p0);
        EXPECT_EQ(start.q, q0);
        const double dp = -start.grad_p / h.pp;
        const double dq = -start.grad_q / h.qq;
        EXPECT_EQ(full.p, dp + p0);
        EXPECT_EQ(full.q, dq + q0);
        EXPECT_GT(full.grad_p * dp + full.grad_q * dq, 0.0);
        EXPECT_EQ(half.p, 0.5 * dp + p0);
        EXPECT_EQ(half.q, 0.5 * dq + q0);
        EXPECT_LE(half.grad_p * dp + half.grad_q * dq, 0.0);
        decrements.push_back(dp * dp * h.pp + dq * dq * h.qq);
        p0 = half.p;
        q0 = half.q;
    }
    EXPECT_NEAR(decrements[0], 11.0 / 45, 1e-15);
    EXPECT_GT(decrements[1], 0.01);
    EXPECT_GT(decrements[2], 0.01);
    EXPECT_LE(decrements[3], 0.01);
    EXPECT_NEAR(decrements[3], 2.7e-3, 0.05e-3);
    EXPECT_EQ(step.p, p0);
    EXPECT_EQ(step.q, q0);
    EXPECT_NEAR(step.p, -0.58, 0.005);
    EXPECT_NEAR(step.q, 0.24, 0.005);
    // The trial vectors are those of the last (accepted) try.
    EXPECT_EQ(pl.w.trial_slack[0], step.p);
    EXPECT_EQ(pl.w.trial_slack[1], 2.0);
    EXPECT_EQ(pl.w.trial_dual[0], 1.0);
    EXPECT_EQ(pl.w.trial_dual[1], 3.0 + step.q);
}

// A du that is zero everywhere: grad_p = hess_pp = 0, dp = 0/0.  Every try
// of the first cycle is made at a NaN point, passes the interior test (no
// comparison with a NaN holds) and fails the derivative test; the NaN
// decrement ends the search after that one cycle, at p = q = 0.
TEST(PlaneSearch, ZeroSlackStepEndsAfterOneCycleAtTheOrigin) {
    Plane pl({2}, 2.0);
    pl.vectors({0, 2}, {0, 0}, {1, 3}, {0, 1});
    const vantor::PlaneStep step = pl.search();
    EXPECT_EQ(step.p, 0.0);
    EXPECT_EQ(step.q, 0.0);
    EXPECT_EQ(hess_calls.size(), 1u);
    EXPECT_EQ(hess_calls[0].pp, 0.0);
    EXPECT_EQ(grad_calls.size(), 21u);  // the start and 20 tries
    for (std::size_t i = 1; i < grad_calls.size(); ++i) EXPECT_TRUE(std::isnan(grad_calls[i].p));
}

// Tries that land a trial block on the boundary (determinant 0) or in the
// negative cone (determinant > 0, tail < 0) are rejected before any dgrad
// call, so the first dgrad call after the cycle start is at the first
// interior try.
struct BoundaryCase {
    const char* name;
    std::vector<int> sizes;
    double rho;
    std::vector<double> u, du, z, dz;
    double dp, dq;            // the first Newton step
    double first_p, first_q;  // where the second dgrad call is made
};

class PlaneSearchBoundary : public ::testing::TestWithParam<BoundaryCase> {};

TEST_P(PlaneSearchBoundary, RejectsTryWithoutDerivativeCall) {
    const BoundaryCase& c = GetParam();
    Plane pl(c.sizes, c.rho);
    pl.vectors(c.u, c.du, c.z, c.dz);
    pl.search();
    ASSERT_GE(grad_calls.size(), 2u);
    ASSERT_GE(hess_calls.size(), 1u);
    EXPECT_EQ(-grad_calls[0].grad_p / hess_calls[0].pp, c.dp);
    EXPECT_NEAR(-grad_calls[0].grad_q / hess_calls[0].qq, c.dq, 1e-15);
    EXPECT_EQ(grad_calls[1].p, c.first_p);
    EXPECT_NEAR(grad_calls[1].q, c.first_q, 1e-15);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, PlaneSearchBoundary,
    ::testing::Values(
        // Size 2, u = (0, 1), du = (1, 0), z = (-1, 2), dz = (0, 1), rho = 4:
        // gap 2, c1 = -1, c2 = 1, so grad_p = -2 and hess_pp = 2 at the
        // origin, dp = 1, and the full try puts u + du = (1, 1) on the
        // boundary with a positive tail: only the determinant rejects it.
        // dq = -(2/3)/(10/9) = -0.6 keeps the dual side inside.
        BoundaryCase{"DeterminantZeroWithPositiveTail", {2}, 4.0, {0, 1},
                     {1, 0}, {-1, 2}, {0, 1}, 1.0, -0.6, 0.5, -0.3},
        // Size 1, u = z = 1, du = -1, dz = 1, rho = 6: the step is (2, -2);
        // t = 1 gives u = -1, z = -1 (determinants 1, tails negative),
        // t = 1/2 gives u = 0 (determinant 0); t = 1/4 is interior.
        BoundaryCase{"NegativeTailThenDeterminantZero", {1}, 6.0, {1}, {-1},
                     {1}, {1}, 2.0, -2.0, 0.5, -0.5}),
    [](const ::testing::TestParamInfo<BoundaryCase>& info) {
        return std::string(info.param.name);
    });
// clang-format on

// With no cones there is no interior test, and dhess gives -0 for both
// diagonal entries: the Newton step is NaN (0/0) or infinite, no try can
// pass the derivative test, and the search returns the origin after one
// cycle.
TEST(PlaneSearch, NoConesReturnsTheOrigin) {
    struct Row {
        double c1, c2;
    };
    for (const Row& row : {Row{0.0, 0.0}, Row{1.0, -1.0}}) {
        Plane pl({}, 3.0);
        pl.gap = 2.0;
        pl.rates.slack_gap_rate = row.c1;
        pl.rates.dual_gap_rate = row.c2;
        const vantor::PlaneStep step = pl.search();
        EXPECT_EQ(step.p, 0.0);
        EXPECT_EQ(step.q, 0.0);
        EXPECT_EQ(hess_calls.size(), 1u);
        EXPECT_TRUE(std::signbit(hess_calls[0].pp));
        EXPECT_EQ(grad_calls.size(), 21u);
    }
}

// Size 2, u = (0, 1), du = (0, -1), z = (0, 1), dz = (1, 0), rho = 4: gap 1,
// c1 = -1, c2 = 0.  Along the plane Phi = 2 ln(1 - p) - ln(1 - q^2), so at
// any p < 1 the Newton step is dp = 1 - p (onto the boundary), dq = 0, and
// the decrement is 2.  Every cycle rejects its full step on the interior
// test and accepts the half step, so p = 1 - 2^-c after c cycles; the
// decrement never falls to 0.01 and the cap of 20 cycles ends the search.
TEST(PlaneSearch, TwentyCyclesEndTheSearchWhateverTheDecrement) {
    Plane pl({2}, 4.0);
    pl.vectors({0, 1}, {0, -1}, {0, 1}, {1, 0});
    const vantor::PlaneStep step = pl.search();
    EXPECT_EQ(hess_calls.size(), 20u);
    EXPECT_EQ(grad_calls.size(), 40u);  // each cycle: start, half step
    for (std::size_t c = 0; c < 20; ++c) {
        const double dp = -grad_calls[2 * c].grad_p / hess_calls[c].pp;
        EXPECT_NEAR(dp * dp * hess_calls[c].pp, 2.0, 1e-9) << c;
        EXPECT_NEAR(grad_calls[2 * c + 1].p, 1.0 - std::ldexp(1.0, -static_cast<int>(c) - 1), 1e-15)
            << c;
    }
    EXPECT_NEAR(step.p, 1.0 - std::ldexp(1.0, -20), 1e-15);
    EXPECT_EQ(step.q, 0.0);
}

// Size 1, u = z = 1, du = -1, dz = 1 with a very large weight
// rho = 2 + 2e7: the Newton step is (1e7, -1e7), and even its smallest try
// (t = 2^-19) leaves both trial points with a negative tail.  Every cycle
// fails and leaves the origin where it was, the decrement (4e14) lets the
// search go on, and it runs 20 identical cycles to end at p = q = 0.
TEST(PlaneSearch, FailedCyclesRepeatUntilTheCapAndReturnTheOrigin) {
    Plane pl({1}, 2.0 + 2e7);
    pl.vectors({1}, {-1}, {1}, {1});
    const vantor::PlaneStep step = pl.search();
    EXPECT_EQ(step.p, 0.0);
    EXPECT_EQ(step.q, 0.0);
    EXPECT_EQ(hess_calls.size(), 20u);
    ASSERT_EQ(grad_calls.size(), 20u);  // no try passes the interior test
    for (const GradCall& g : grad_calls) {
        EXPECT_EQ(g.p, 0.0);
        EXPECT_EQ(g.q, 0.0);
    }
    EXPECT_EQ(-grad_calls[0].grad_p / hess_calls[0].pp, 1e7);
    EXPECT_EQ(-grad_calls[0].grad_q / hess_calls[0].qq, -1e7);
    // The last try was t = 2^-19: u + p du with p = 2^-19 * 1e7.
    EXPECT_EQ(pl.w.trial_slack[0], 1.0 - std::ldexp(1e7, -19));
}

// A cycle whose first try is accepted moves by the full Newton step.
// Size 1, u = z = 1, du = 1, dz = -1, rho = 1: the step is (1/2, -1/2); at
// the full step G = 2 and grad = (-5/6, 5/6), so s = -5/6 accepts it.
TEST(PlaneSearch, AcceptedFirstTryTakesTheFullStep) {
    Plane pl({1}, 1.0);
    pl.vectors({1}, {1}, {1}, {-1});
    pl.search();
    ASSERT_GE(grad_calls.size(), 2u);
    const double dp = -grad_calls[0].grad_p / hess_calls[0].pp;
    const double dq = -grad_calls[0].grad_q / hess_calls[0].qq;
    EXPECT_EQ(grad_calls[1].p, dp);
    EXPECT_EQ(grad_calls[1].q, dq);
    EXPECT_LE(grad_calls[1].grad_p * dp + grad_calls[1].grad_q * dq, 0.0);
    // The second cycle starts at the accepted full step.
    if (hess_calls.size() > 1) {
        EXPECT_EQ(grad_calls[2].p, dp);
        EXPECT_EQ(grad_calls[2].q, dq);
    }
}

}  // namespace
