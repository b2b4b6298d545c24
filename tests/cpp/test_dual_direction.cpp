// The slack and dual directions and the plane coefficients, called on their
// own on a hand-built workspace, and after a real Newton solve on random
// problems.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "solver/iteration.h"
#include "solver/workspace.h"
#include "test_support.h"

namespace {

// Checks dual_direction at three levels: exact hand-worked numbers, two edge cases, and identities
// that must hold on random problems. The hand-built tests write the primal step, slack, cone
// factor and gradients into a workspace themselves. The random tests let primal_newton_direction
// produce those inputs from the slack, z and the gap, then call dual_direction on the same
// workspace. The outputs are slack_step, dual_step, the two returned gap rates, and three numbers
// per cone for u and for z. In each cone the last entry is the one with the positive sign in the
// determinant.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A workspace buffer for the shape, every entry NaN so that an output left
// unwritten shows.
struct Bench {
    // w points into this buffer, so the buffer must not be reallocated after carving, and a copied
    // Bench would still point at the buffer it was copied from.
    std::vector<double> buffer;
    vantor::Workspace w;
    vantor::Problem problem;
    Bench(const std::vector<int>& sizes, int n, const double* a, double rho) {
        int m = 0;
        for (int s : sizes) m += s;
        const int L = static_cast<int>(sizes.size());
        // The size must cover everything carve_workspace hands out. For one cone of size 2 with n
        // = 1 it is 2 + 12 + 14 + 11 = 39 doubles.
        buffer.assign(static_cast<std::size_t>(2 * n * n + 12 * n + 7 * m + 11 * L), kNaN);
        w = vantor::carve_workspace(buffer.data(), n, m, L);
        problem.cone_count = L;
        // Only the pointer is kept, as with the matrix below, so the caller's sizes and a must
        // outlive the Bench. That is why the tests hold them in named variables.
        problem.cone_sizes = sizes.data();
        problem.var_count = n;
        problem.total_size = m;
        problem.constraint_matrix = a;
        problem.rho = rho;
    }
};

// Copies exactly v.size() entries with no check against the field's length. Entries beyond them
// keep their NaN.
void put(double* into, const std::vector<double>& v) {
    for (std::size_t i = 0; i < v.size(); ++i) into[i] = v[i];
}

// One cone of size 2, n = 1: A = (1, 2)', dx = 1, u = (1, 3) (f = 1/4,
// g = (1/4, -3/4)), potential_grad = (1, 1), z = (1, 2).  Every output is
// exact in double precision.
TEST(DualDirection, OneConeExampleIsExact) {
    const std::vector<int> sizes = {2};
    const double a[] = {1.0, 2.0};
    Bench t(sizes, 1, a, 2.0);
    // From here to the call, each input of dual_direction is set by hand. The values must agree
    // with each other: u = (1, 3) has determinant 9 - 1 = 8, hence the factor 2/8 = 1/4 and the
    // gradient (1/4, -3/4).
    t.w.primal_step[0] = 1.0;
    put(t.w.slack, {1.0, 3.0});
    t.w.cone_factor[0] = 0.25;
    put(t.w.barrier_grad, {0.25, -0.75});
    put(t.w.potential_grad, {1.0, 1.0});
    const double z[] = {1.0, 2.0};
    const vantor::PlaneRates rates = vantor::dual_direction(t.problem, t.w, z);
    EXPECT_EQ(t.w.slack_step[0], 1.0);
    EXPECT_EQ(t.w.slack_step[1], 2.0);
    // dz = -(potential_grad + Hess du), where Hess is the factor times diag(1, -1) plus g g'. With
    // g'du = 1/4 - 3/2 = -5/4, Hess du = (1/4 - 5/16, -1/2 + 15/16) = (-1/16, 7/16), which gives
    // -15/16 and -23/16.
    EXPECT_EQ(t.w.dual_step[0], -15.0 / 16);
    EXPECT_EQ(t.w.dual_step[1], -23.0 / 16);
    // The rates are du'z = 1 + 4 = 5 and u'dz = -15/16 - 69/16 = -21/4.
    EXPECT_EQ(rates.slack_gap_rate, 5.0);
    EXPECT_EQ(rates.dual_gap_rate, -21.0 / 4);
    // Each triple holds the cone form of (v, v), (v, dv) and (dv, dv), last product minus the
    // others. For the slack these are 9 - 1 = 8, 3*2 - 1*1 = 5 and 4 - 1 = 3.
    EXPECT_EQ(t.w.slack_det[0], 8.0);
    EXPECT_EQ(t.w.slack_cross[0], 5.0);
    EXPECT_EQ(t.w.slack_step_det[0], 3.0);
    EXPECT_EQ(t.w.dual_det[0], 3.0);
    EXPECT_EQ(t.w.dual_cross[0], -31.0 / 16);
    EXPECT_EQ(t.w.dual_step_det[0], 19.0 / 16);
    // The inputs are left as they were.
    EXPECT_EQ(t.w.primal_step[0], 1.0);
    EXPECT_EQ(t.w.potential_grad[0], 1.0);
    EXPECT_EQ(t.w.barrier_grad[1], -0.75);
}

// One row describes a single cone with one variable, since the test writes only cone_factor[0] and
// primal_step[0]. The vectors u, g, pg, z, du and dz all have the cone's size.
struct SmallCase {
    const char* name;
    std::vector<int> sizes;
    std::vector<double> a;  // m x n, n = 1
    double dx;
    std::vector<double> u, g, pg, z;
    // Must equal 2 / det(u) for the row's u, for example 2/4 = 0.5 when u = 2. The test passes it
    // on without deriving it.
    double factor;
    std::vector<double> du, dz;
    // Expected slack_gap_rate (du'z) and dual_gap_rate (u'dz).
    double c1, c2;
};

class DualDirectionSmall : public ::testing::TestWithParam<SmallCase> {};

TEST_P(DualDirectionSmall, Outputs) {
    const SmallCase& c = GetParam();
    Bench t(c.sizes, 1, c.a.data(), 2.0);
    t.w.primal_step[0] = c.dx;
    put(t.w.slack, c.u);
    t.w.cone_factor[0] = c.factor;
    put(t.w.barrier_grad, c.g);
    put(t.w.potential_grad, c.pg);
    const vantor::PlaneRates rates = vantor::dual_direction(t.problem, t.w, c.z.data());
    for (std::size_t i = 0; i < c.du.size(); ++i) {
        EXPECT_EQ(t.w.slack_step[i], c.du[i]) << i;
        EXPECT_EQ(t.w.dual_step[i], c.dz[i]) << i;
    }
    EXPECT_EQ(rates.slack_gap_rate, c.c1);
    EXPECT_EQ(rates.dual_gap_rate, c.c2);
    // With no primal step the slack does not move, so the two coefficients that contain du must
    // vanish. The comparison also accepts a negative zero.
    if (c.dx == 0.0) {
        EXPECT_EQ(t.w.slack_cross[0], 0.0);
        EXPECT_EQ(t.w.slack_step_det[0], 0.0);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, DualDirectionSmall,
    ::testing::Values(
        // Size-1 cone, u = 2 (f = 1/2, g = -1), du = 1, potential_grad = 1:
        // dz = -(1 + (2/u^2) du) = -1.5.
        SmallCase{"SizeOneCone", {1}, {1.0}, 1.0, {2.0}, {-1.0}, {1.0}, {1.0},
                  0.5, {1.0}, {-1.5}, 1.0, -3.0},
        // dx = 0: du = 0, dz = -potential_grad, c1 = 0.
        SmallCase{"ZeroStep", {2}, {1.0, 2.0}, 0.0, {1.0, 3.0}, {0.25, -0.75},
                  {1.0, 1.0}, {1.0, 2.0}, 0.25, {0.0, 0.0}, {-1.0, -1.0}, 0.0,
                  -4.0}),
    [](const ::testing::TestParamInfo<SmallCase>& info) {
        return std::string(info.param.name);
    });
// clang-format on

// ---- after a real Newton solve ----

struct Solved {
    // problem.cone_sizes and problem.constraint_matrix point into this member, so it must be
    // filled before solve_directions and left unchanged afterwards.
    vt::Problem pr;
    std::vector<double> u;
    std::vector<double> buffer;
    std::vector<int> int_work;
    vantor::Workspace w;
    vantor::Problem problem;
    vantor::PlaneRates rates;
};

// u = A x + b as the driver forms it, the Newton direction, then the dual
// direction, all on the problem's start.
void solve_directions(Solved& s, double nu) {
    const vt::Problem& pr = s.pr;
    const int n = pr.n, m = pr.m(), L = pr.L();
    s.buffer.assign(static_cast<std::size_t>(2 * n * n + 12 * n + 7 * m + 11 * L), 0.0);
    s.int_work.assign(static_cast<std::size_t>(n), 0);
    s.w = vantor::carve_workspace(s.buffer.data(), n, m, L);
    s.problem.cone_count = L;
    s.problem.cone_sizes = pr.sizes.data();
    s.problem.var_count = n;
    s.problem.total_size = m;
    s.problem.constraint_matrix = pr.A.data();
    // For two cones and nu = 2 this is 4 + 2*2 = 8.
    s.problem.rho = 2.0 * L + nu * std::sqrt(2.0 * L);
    s.u = vt::slack_of(pr, pr.x);
    for (int i = 0; i < m; ++i) s.w.slack[i] = s.u[static_cast<std::size_t>(i)];
    // The Newton direction takes the gap u'z as an argument, so it has to come from the same u
    // that was written to the slack.
    double gap = 0.0;
    for (int i = 0; i < m; ++i)
        gap += s.u[static_cast<std::size_t>(i)] * pr.z[static_cast<std::size_t>(i)];
    bool least_squares = false;
    ASSERT_EQ(vantor::primal_newton_direction(s.problem, s.w, pr.z.data(), gap, s.int_work.data(),
                                              &least_squares),
              0);
    // The identities tested below rest on the Newton equations being solved, so a random problem
    // that falls back to least squares is rejected here.
    ASSERT_FALSE(least_squares);
    // Must follow the Newton call, which leaves the primal step, cone factors and gradients in the
    // workspace that this call reads.
    s.rates = vantor::dual_direction(s.problem, s.w, pr.z.data());
}

struct RandomShape {
    std::vector<int> sizes;
    int n;
    double nu;
    unsigned seed;
};

class DualDirectionRandom : public ::testing::TestWithParam<RandomShape> {};

// A'dz = 0 and du'dz = 0, each measured against the sizes of the terms that
// cancel in it: |A|(|potential_grad| + |Hess B(u)| |du|).
TEST_P(DualDirectionRandom, DualStepKeepsEqualityAndIsOrthogonalToSlackStep) {
    // A'dz = 0 is a property of the Newton step, not of any dx: the hand-built example above has
    // A'dz = -61/16. Because du = A dx, it also implies du'dz = 0.
    const RandomShape& c = GetParam();
    Solved s;
    s.pr = vt::random_problem(c.sizes, c.n, c.seed);
    solve_directions(s, c.nu);
    const vt::Problem& pr = s.pr;
    const int m = pr.m(), n = pr.n;
    const double* du = s.w.slack_step;
    const double* dz = s.w.dual_step;

    // |Hess B(u)| |du| per entry, block by block.
    std::vector<double> magnitude(static_cast<std::size_t>(m));
    int start = 0;
    for (int j = 0; j < pr.L(); ++j) {
        const int tail = start + pr.sizes[static_cast<std::size_t>(j)] - 1;
        // Sum of |g_i du_i|, an upper bound on |g'du| that cancellation cannot shrink. In the
        // hand-built example it is 1/4 + 3/2 = 7/4, where g'du itself is -5/4.
        double gdu = 0.0;
        for (int i = start; i <= tail; ++i) gdu += std::fabs(s.w.barrier_grad[i] * du[i]);
        for (int i = start; i <= tail; ++i)
            magnitude[static_cast<std::size_t>(i)] = std::fabs(s.w.potential_grad[i]) +
                                                     std::fabs(s.w.cone_factor[j] * du[i]) +
                                                     std::fabs(s.w.barrier_grad[i]) * gdu;
        start = tail + 1;
    }
    for (int k = 0; k < n; ++k) {
        long double adz = 0.0L;
        double scale = 0.0;
        for (int i = 0; i < m; ++i) {
            adz += static_cast<long double>(pr.a(i, k)) * dz[i];
            scale += std::fabs(pr.a(i, k)) * magnitude[static_cast<std::size_t>(i)];
        }
        EXPECT_LE(std::fabs(static_cast<double>(adz)), 1e-11 * scale) << "column " << k;
    }
    long double dudz = 0.0L;
    double scale = 0.0;
    for (int i = 0; i < m; ++i) {
        dudz += static_cast<long double>(du[i]) * dz[i];
        scale += std::fabs(du[i]) * magnitude[static_cast<std::size_t>(i)];
    }
    EXPECT_LE(std::fabs(static_cast<double>(dudz)), 1e-11 * scale);

    // The rates are the two inner products.
    std::vector<double> duv(du, du + m), dzv(dz, dz + m);
    // The 1 keeps the tolerance from collapsing when a rate is close to zero.
    EXPECT_NEAR(s.rates.slack_gap_rate, vt::dot(duv, pr.z),
                1e-13 * (1 + std::fabs(s.rates.slack_gap_rate)));
    EXPECT_NEAR(s.rates.dual_gap_rate, vt::dot(s.u, dzv),
                1e-13 * (1 + std::fabs(s.rates.dual_gap_rate)));
}

// The triples give the determinants of u + p du and z + q dz computed
// directly from the vectors, at several p and q.
TEST_P(DualDirectionRandom, ConeFormTriplesGiveDeterminantsAlongThePlane) {
    const RandomShape& c = GetParam();
    Solved s;
    s.pr = vt::random_problem(c.sizes, c.n, c.seed);
    solve_directions(s, c.nu);
    const vt::Problem& pr = s.pr;
    const int m = pr.m();
    const std::vector<double> du(s.w.slack_step, s.w.slack_step + m);
    const std::vector<double> dz(s.w.dual_step, s.w.dual_step + m);
    // slack_det is bit for bit the determinant the cone factor came from.
    for (int j = 0; j < pr.L(); ++j) EXPECT_EQ(s.w.cone_factor[j], 2.0 / s.w.slack_det[j]) << j;
    // Each t serves as p for the slack and as q for z. The identity is polynomial, so it holds
    // even where a point leaves the cone.
    for (double t : {0.0, 0.3, -0.75, 1.0, 2.5}) {
        std::vector<double> up(static_cast<std::size_t>(m)), zq(static_cast<std::size_t>(m));
        for (int i = 0; i < m; ++i) {
            up[static_cast<std::size_t>(i)] =
                s.u[static_cast<std::size_t>(i)] + t * du[static_cast<std::size_t>(i)];
            zq[static_cast<std::size_t>(i)] =
                pr.z[static_cast<std::size_t>(i)] + t * dz[static_cast<std::size_t>(i)];
        }
        // Passing the same vector twice turns the bilinear cone form into the determinant of each
        // block.
        const std::vector<long double> dp = vt::cone_forms(pr.sizes, up, up);
        const std::vector<long double> dq = vt::cone_forms(pr.sizes, zq, zq);
        int start = 0;
        for (int j = 0; j < pr.L(); ++j) {
            const int end = start + pr.sizes[static_cast<std::size_t>(j)];
            // The triple sums terms of size (|u| + |p||du|)^2 that cancel.
            double su = 0, sz = 0;
            // In the hand-built example at p = -0.75 the triple gives 8 - 7.5 + 1.6875 = 2.1875,
            // while su is 1.75^2 + 4.5^2 = 23.3125. The error bound follows the larger number,
            // since rounding does too.
            for (int i = start; i < end; ++i) {
                const std::size_t k = static_cast<std::size_t>(i);
                const double a = std::fabs(s.u[k]) + std::fabs(t * du[k]);
                const double b = std::fabs(pr.z[k]) + std::fabs(t * dz[k]);
                su += a * a;
                sz += b * b;
            }
            const long double tp = static_cast<long double>(s.w.slack_det[j]) +
                                   2.0L * t * s.w.slack_cross[j] +
                                   static_cast<long double>(t) * t * s.w.slack_step_det[j];
            const long double tq = static_cast<long double>(s.w.dual_det[j]) +
                                   2.0L * t * s.w.dual_cross[j] +
                                   static_cast<long double>(t) * t * s.w.dual_step_det[j];
            EXPECT_NEAR(static_cast<double>(tp),
                        static_cast<double>(dp[static_cast<std::size_t>(j)]), 1e-12 * su)
                << "cone " << j << ", p = " << t;
            EXPECT_NEAR(static_cast<double>(tq),
                        static_cast<double>(dq[static_cast<std::size_t>(j)]), 1e-12 * sz)
                << "cone " << j << ", q = " << t;
            start = end;
        }
    }
}

// Each shape has fewer variables than rows, up to 20 against 26. With more variables than rows the
// Newton matrix would be singular.
INSTANTIATE_TEST_SUITE_P(Shapes, DualDirectionRandom,
                         ::testing::Values(RandomShape{{2}, 1, 1.0, 31},
                                           RandomShape{{3, 1}, 2, 2.0, 32},
                                           RandomShape{{1, 1, 1, 1}, 3, 1.0, 33},
                                           RandomShape{{5, 2, 1, 4}, 7, 5.0, 34},
                                           RandomShape{{8, 8, 3, 1, 6}, 20, 2.0, 35}),
                         [](const ::testing::TestParamInfo<RandomShape>& info) {
                             // GoogleTest needs unique names made of letters, digits and
                             // underscores. The seed separates rows that share a shape.
                             return "n" + std::to_string(info.param.n) + "_cones_" +
                                    vt::sizes_name(info.param.sizes) + "seed" +
                                    std::to_string(info.param.seed);
                         });

}  // namespace
