// The primal Newton direction, read back from the workspace slices after a
// call (their layout is part of the interface), with the LAPACK solves seen
// and steered through the interposers of lapack_spy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "lapack_spy.h"
#include "solver/workspace.h"
#include "test_support.h"
#include "vantor.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

class SpyTest : public ::testing::Test {
  protected:
    void SetUp() override { spy::reset(); }
    void TearDown() override { spy::reset(); }
};

vantor::Workspace slices(vt::Result& r, const vt::Problem& pr) {
    return vantor::carve_workspace(r.work.data(), pr.n, pr.m(), pr.L());
}

// H = A' Hess B(u) A computed directly, with Hess B(u) block j equal to
// f_j J_j + g_j g_j' (f_j = 2/[u,u]_j, g_j = f_j (u_j,r, -u_j,t)).
std::vector<double> newton_matrix_at(const vt::Problem& pr, const std::vector<double>& u) {
    const int m = pr.m(), n = pr.n;
    std::vector<long double> hess(static_cast<std::size_t>(m) * m, 0.0L);
    const std::vector<long double> det = vt::cone_forms(pr.sizes, u, u);
    int start = 0;
    for (int j = 0; j < pr.L(); ++j) {
        const int tail = start + pr.sizes[static_cast<std::size_t>(j)] - 1;
        const long double f = 2.0L / det[static_cast<std::size_t>(j)];
        std::vector<long double> g;
        for (int i = start; i <= tail; ++i)
            g.push_back(i < tail ? f * u[static_cast<std::size_t>(i)]
                                 : -f * u[static_cast<std::size_t>(i)]);
        for (int a = start; a <= tail; ++a)
            for (int b = start; b <= tail; ++b) {
                long double v =
                    g[static_cast<std::size_t>(a - start)] * g[static_cast<std::size_t>(b - start)];
                if (a == b) v += a < tail ? f : -f;
                hess[static_cast<std::size_t>(a) + static_cast<std::size_t>(m) * b] = v;
            }
        start = tail + 1;
    }
    std::vector<double> h(static_cast<std::size_t>(n) * n);
    for (int k = 0; k < n; ++k)
        for (int l = 0; l < n; ++l) {
            long double s = 0.0L;
            for (int a = 0; a < m; ++a)
                for (int b = 0; b < m; ++b)
                    s += pr.a(a, k) *
                         hess[static_cast<std::size_t>(a) + static_cast<std::size_t>(m) * b] *
                         pr.a(b, l);
            h[static_cast<std::size_t>(k) + static_cast<std::size_t>(n) * l] =
                static_cast<double>(s);
        }
    return h;
}

// ---- the small examples ----

// One variable, one cone of size 1: A = (1), b = 2, x = 0, so u = 2; z = 1,
// gap 2: f = 1/2, g = -1, H = -1/2 + 1 = 1/2, right-hand side 1 - rho/2,
// dx = 2 - rho.
vt::Problem size_one_cone() { return vt::size_one_cone_problem(); }

// One variable, one cone of size 2 touched only in its tail row:
// A = (0, 1)', b = (1, 2), x = 0, so u = (1, 2); z = (0, 1), gap 2:
// f = 2/3, g = (2/3, -4/3), H = -2/3 + 16/9 = 10/9 (the tail row enters with
// -f), right-hand side 4/3 - rho/2.
vt::Problem tail_only_cone() {
    vt::Problem pr;
    pr.sizes = {2};
    pr.n = 1;
    pr.A = {0.0, 1.0};
    pr.b = {1.0, 2.0};
    pr.x = {0.0};
    pr.z = {0.0, 1.0};
    pr.f = {1.0};
    return pr;
}

struct SmallCase {
    const char* name;
    vt::Problem (*make)();
    double nu;
    std::vector<double> cone_factor, barrier_grad;
    double newton_matrix;
    double rhs_constant;  // right-hand side = rhs_constant - rho/2
};

class SmallNewtonExamples : public ::testing::TestWithParam<SmallCase> {};

TEST_P(SmallNewtonExamples, SlicesAfterOnePass) {
    const SmallCase& c = GetParam();
    const vt::Problem pr = c.make();
    vt::Settings s;
    s.limit = 1;
    s.nu = c.nu;
    vt::Result r = vt::run(pr, s);
    ASSERT_EQ(r.ret, 0);
    ASSERT_EQ(r.iterations, 1);
    const vantor::Workspace w = slices(r, pr);
    const double rho = 2.0 + c.nu * std::sqrt(2.0);
    const int m = pr.m();
    for (int j = 0; j < pr.L(); ++j)
        EXPECT_NEAR(w.cone_factor[j], c.cone_factor[static_cast<std::size_t>(j)], 1e-15);
    for (int i = 0; i < m; ++i) {
        EXPECT_NEAR(w.barrier_grad[i], c.barrier_grad[static_cast<std::size_t>(i)], 1e-15);
        // potential_grad = g + (rho/gap) z with gap 2.
        EXPECT_NEAR(w.potential_grad[i],
                    c.barrier_grad[static_cast<std::size_t>(i)] +
                        rho / 2 * pr.z[static_cast<std::size_t>(i)],
                    1e-14);
    }
    EXPECT_NEAR(w.newton_matrix[0], c.newton_matrix, 1e-15);
    const double dx = (c.rhs_constant - rho / 2) / c.newton_matrix;
    EXPECT_NEAR(w.primal_step[0], dx, 1e-14 * (1 + std::fabs(dx)));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, SmallNewtonExamples,
    ::testing::Values(
        // dx = 2 - rho: 0 for nu = 0.
        SmallCase{"SizeOneNuZero", size_one_cone, 0.0, {0.5}, {-1.0}, 0.5, 1.0},
        SmallCase{"SizeOneNuOne", size_one_cone, 1.0, {0.5}, {-1.0}, 0.5, 1.0},
        SmallCase{"SizeOneNuFive", size_one_cone, 5.0, {0.5}, {-1.0}, 0.5, 1.0},
        // dx = (1/3)/(10/9) = 0.3 for nu = 0.
        SmallCase{"TailOnlyNuZero", tail_only_cone, 0.0, {2.0 / 3},
                  {2.0 / 3, -4.0 / 3}, 10.0 / 9, 4.0 / 3},
        SmallCase{"TailOnlyNuTwo", tail_only_cone, 2.0, {2.0 / 3},
                  {2.0 / 3, -4.0 / 3}, 10.0 / 9, 4.0 / 3}),
    [](const ::testing::TestParamInfo<SmallCase>& info) {
        return std::string(info.param.name);
    });
// clang-format on

TEST(SmallNewtonExamples, TailOnlyStepIsThreeTenthsForNuZero) {
    const vt::Problem pr = tail_only_cone();
    vt::Settings s;
    s.limit = 1;
    s.nu = 0.0;
    vt::Result r = vt::run(pr, s);
    EXPECT_NEAR(slices(r, pr).primal_step[0], 0.3, 1e-15);
}

// ---- a zero column of A: the least-squares path ----

// One cone of size 3, n = 2, column 2 of A zero (vt::zero_column_problem):
// A = ((1, 0, 0)', 0), b = (0, 0, 1), x = (0.5, 0), so u = (0.5, 0, 1);
// z = (0, 0, 1), f = 0.  [u,u] = 3/4, f_1 = 8/3, g = (4/3, 0, -8/3),
// H = diag(8/3 + 16/9, 0), right-hand side (-4/3, 0): the minimum-norm
// solution is (-0.3, 0).
vt::Problem zero_column() { return vt::zero_column_problem(); }

TEST_F(SpyTest, ZeroColumnTakesTheLeastSquaresSolve) {
    const vt::Problem pr = zero_column();
    vt::Settings s;
    s.limit = 1;
    vt::Result r = vt::run(pr, s);
    ASSERT_EQ(r.ret, 0);
    EXPECT_EQ(spy::dposvx_calls(), 1);
    ASSERT_EQ(spy::dposvx_real_infos().size(), 1u);
    EXPECT_GT(spy::dposvx_real_infos()[0], 0);
    EXPECT_EQ(spy::dgelss_calls(), 1);
    const vantor::Workspace w = slices(r, pr);
    EXPECT_NEAR(w.primal_step[0], -0.3, 1e-15);
    EXPECT_NEAR(w.primal_step[1], 0.0, 1e-15);
    EXPECT_NEAR(r.x[1], 0.0, 1e-15);
}

TEST_F(SpyTest, LeastSquaresStaysOnForTheCallAndNextCallTriesCholeskyFirst) {
    const vt::Problem pr = zero_column();
    vt::Settings s;
    s.limit = 4;
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call);
        spy::reset();
        const vt::Result r = vt::run(pr, s);
        ASSERT_EQ(r.ret, 0);
        EXPECT_EQ(r.iterations, 4);
        EXPECT_EQ(spy::dposvx_calls(), 1);  // pass 1 only
        EXPECT_EQ(spy::dgelss_calls(), 4);  // every pass
        EXPECT_NEAR(r.x[1], 0.0, 1e-14);
    }
}

// A positive definite H too ill-conditioned for Cholesky to trust: one cone
// of size 3 with head rows (1, 0) and (0, 1e-9), a zero tail row, b =
// (0, 0, 1), x = 0, so u = (0, 0, 1), f_1 = 2, g = (0, 0, -2) and
// H = diag(2, 2e-18).  dposvx factors it but reports info n + 1 = 3 for
// its reciprocal condition number; its solution is discarded and dgelss,
// which counts the singular value 2e-18 as zero, gives the minimum-norm
// (-rho/4, 0) for z = (0.5, 0.25, 1), gap 1, right-hand side
// -(rho/2, 1e-9 rho/4).  Cholesky's own answer would have dx_2 = -rho/8e-9.
TEST_F(SpyTest, IllConditionedMatrixIsSolvedByLeastSquares) {
    vt::Problem pr;
    pr.sizes = {3};
    pr.n = 2;
    pr.A = {1.0, 0.0, 0.0, 0.0, 1e-9, 0.0};
    pr.b = {0.0, 0.0, 1.0};
    pr.x = {0.0, 0.0};
    pr.z = {0.5, 0.25, 1.0};
    pr.f = {0.5, 0.25e-9};
    vt::Settings s;
    s.limit = 1;
    s.nu = 1.0;
    vt::Result r = vt::run(pr, s);
    ASSERT_EQ(r.ret, 0);
    ASSERT_EQ(spy::dposvx_real_infos().size(), 1u);
    EXPECT_EQ(spy::dposvx_real_infos()[0], 3);
    EXPECT_EQ(spy::dgelss_calls(), 1);
    const double rho = 2.0 + std::sqrt(2.0);
    const vantor::Workspace w = slices(r, pr);
    EXPECT_NEAR(w.primal_step[0], -rho / 4, 1e-14);
    EXPECT_NEAR(w.primal_step[1], 0.0, 1e-6);
}

// ---- the upper triangle, and the mirror before the least-squares solve ----

TEST_F(SpyTest, AssembledMatrixIsUpperTriangleOfDirectH) {
    const vt::Problem pr = vt::random_problem({3, 2, 4, 1}, 5, 3);
    vt::Settings s;
    s.limit = 1;
    vt::Result r = vt::run(pr, s);
    ASSERT_EQ(r.ret, 0);
    ASSERT_EQ(spy::dposvx_calls(), 1);
    ASSERT_EQ(spy::dgelss_calls(), 0);
    const vantor::Workspace w = slices(r, pr);
    const int n = pr.n;
    const std::vector<double> h = newton_matrix_at(pr, vt::slack_of(pr, pr.x));
    double scale = 0.0;
    for (double v : h) scale = std::fmax(scale, std::fabs(v));
    for (int k = 0; k < n; ++k)
        for (int i = 0; i < n; ++i) {
            const double got = w.newton_matrix[i + n * k];
            if (i > k) {
                EXPECT_EQ(got, 0.0) << i << "," << k;  // strict lower: zero
            } else {
                EXPECT_NEAR(got, h[static_cast<std::size_t>(i + n * k)], 1e-12 * scale);
            }
            // fact "N" leaves the matrix as assembled.
            EXPECT_EQ(got, spy::dposvx_matrix_on_entry()[static_cast<std::size_t>(i + n * k)]);
        }
}

// A random problem with a zero last column: pass 1 hands the assembled
// upper triangle to dposvx, which fails, then the mirrored matrix to dgelss.
// (dgelss overwrites its matrix, so the mirror is seen on entry to it.)
TEST_F(SpyTest, MatrixIsMirroredBeforeTheLeastSquaresSolve) {
    vt::Problem pr = vt::random_problem({3, 2}, 3, 5);
    const int m = pr.m();
    for (int i = 0; i < m; ++i) {
        // Move the zero column into place and keep u = A x + b and A'z = f.
        pr.b[static_cast<std::size_t>(i)] += pr.a(i, 2) * pr.x[2];
        pr.A[static_cast<std::size_t>(i + 2 * m)] = 0.0;
    }
    pr.f[2] = 0.0;
    vt::Settings s;
    s.limit = 2;
    const vt::Result r = vt::run(pr, s);
    ASSERT_EQ(r.ret, 0);
    ASSERT_EQ(spy::dposvx_calls(), 1);
    ASSERT_EQ(spy::dgelss_calls(), 2);
    // The dgelss snapshot is from pass 2; compare pass 1's by rerunning
    // with limit 1.
    spy::reset();
    s.limit = 1;
    vt::run(pr, s);
    const std::vector<double> upper = spy::dposvx_matrix_on_entry();
    const std::vector<double> full = spy::dgelss_matrix_on_entry();
    const int n = pr.n;
    const std::vector<double> h = newton_matrix_at(pr, vt::slack_of(pr, pr.x));
    for (int k = 0; k < n; ++k)
        for (int i = 0; i < n; ++i) {
            const std::size_t ik = static_cast<std::size_t>(i + n * k);
            const std::size_t ki = static_cast<std::size_t>(k + n * i);
            if (i > k) {
                EXPECT_EQ(upper[ik], 0.0);
                EXPECT_EQ(full[ik], full[ki]);  // the transpose, exactly
            } else {
                EXPECT_EQ(full[ik], upper[ik]);  // upper triangle unchanged
                EXPECT_NEAR(upper[ik], h[ik], 1e-12 * (1 + std::fabs(h[ik])));
            }
            if (i == 2 || k == 2) { EXPECT_EQ(full[ik], 0.0); }
        }
}

// ---- a failed solve in pass k + 1 ----

struct FailureCase {
    const char* name;
    bool zero_column;  // which fixture: the zero column takes dgelss
    bool in_dgelss;    // inject into dgelss (else dposvx)
    int pass;          // k + 1
    int info;
};

class FailedSolve : public SpyTest, public ::testing::WithParamInterface<FailureCase> {};

vt::Problem regular_problem() { return vt::random_problem({2, 3}, 3, 21); }

TEST_P(FailedSolve, ReturnsCodeAndKeepsIterationK) {
    const FailureCase& c = GetParam();
    const vt::Problem pr = c.zero_column ? zero_column() : regular_problem();
    vt::Settings s;
    s.mode = 2;
    s.nu = 2.0;
    // Reference: the same run stopped by the limit after k iterations.
    s.limit = c.pass - 1;
    const vt::Result ref = vt::run(pr, s);
    ASSERT_EQ(ref.ret, 0);
    ASSERT_EQ(ref.iterations, c.pass - 1);

    s.limit = 10;
    spy::reset();
    if (c.in_dgelss)
        spy::inject_dgelss_info(c.pass, c.info);
    else
        spy::inject_dposvx_info(c.pass, c.info);
    const vt::Result r = vt::run(pr, s);
    EXPECT_EQ(r.ret, c.info);
    EXPECT_EQ(r.iterations, 10);  // the caller's value
    EXPECT_EQ(r.status, vt::kIntSentinel);
    EXPECT_EQ(r.x, ref.x);
    EXPECT_EQ(r.z, ref.z);
    EXPECT_EQ(vt::history_written(r), 2 * c.pass);
    for (int i = 0; i < 2 * c.pass; ++i)
        EXPECT_EQ(r.history[static_cast<std::size_t>(i)], ref.history[static_cast<std::size_t>(i)])
            << i;
    if (!c.zero_column) {
        // Cholesky succeeded in every pass before the injected one.
        for (int info : spy::dposvx_real_infos()) EXPECT_EQ(info, 0);
        EXPECT_EQ(spy::dgelss_calls(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedSolve,
    ::testing::Values(FailureCase{"CholeskyIllegalArgumentInPass1", false, false, 1, -5},
                      FailureCase{"CholeskyIllegalArgumentInPass3", false, false, 3, -1},
                      FailureCase{"CholeskyNegativeBeforeLeastSquares", true, false, 1, -9},
                      FailureCase{"SvdNotConvergedInPass1", true, true, 1, 3},
                      FailureCase{"SvdIllegalArgumentInPass2", true, true, 2, -4},
                      FailureCase{"SvdNotConvergedInPass4", true, true, 4, 1}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// ---- workspace contents on entry do not matter ----

// Whatever real_work and int_work hold on entry (NaN, Inf, stale values of
// an earlier run), the call gives bit for bit what a zero-filled workspace
// gives.  Run both with the BLAS in use and with a dscal that multiplies as
// the reference BLAS does (0.0 * NaN = NaN): that is the case in which a
// NaN left in the Newton matrix would poison every pass.
struct PrefillCase {
    const char* name;
    std::vector<double> real;
    std::vector<int> integer;
};

class StaleWorkspace : public SpyTest, public ::testing::WithParamInterface<PrefillCase> {};

void expect_same_run(const vt::Result& a, const vt::Result& b) {
    EXPECT_EQ(a.ret, b.ret);
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(a.iterations, b.iterations);
    ASSERT_EQ(a.x.size(), b.x.size());
    ASSERT_EQ(a.z.size(), b.z.size());
    ASSERT_EQ(a.history.size(), b.history.size());
    EXPECT_EQ(0, std::memcmp(a.x.data(), b.x.data(), a.x.size() * sizeof(double)));
    EXPECT_EQ(0, std::memcmp(a.z.data(), b.z.data(), a.z.size() * sizeof(double)));
    EXPECT_EQ(0,
              std::memcmp(a.history.data(), b.history.data(), a.history.size() * sizeof(double)));
}

TEST_P(StaleWorkspace, GivesTheZeroFilledResult) {
    const PrefillCase& c = GetParam();
    vt::Prefill fill;
    fill.real = c.real;
    fill.integer = c.integer;
    struct Scenario {
        vt::Problem problem;
        vt::Settings settings;
    };
    vt::Settings converge;
    converge.rel_tol = 1e-8;
    converge.limit = 50;
    converge.mode = 2;
    converge.nu = 2.0;
    vt::Settings few;
    few.limit = 5;
    few.mode = 1;
    const Scenario scenarios[] = {
        {vt::random_problem({3, 2, 1}, 4, 8), converge},
        {zero_column(), few},
    };
    for (bool multiplying : {false, true}) {
        for (const Scenario& sc : scenarios) {
            SCOPED_TRACE(std::string(multiplying ? "multiplying dscal" : "BLAS dscal") +
                         ", n = " + std::to_string(sc.problem.n));
            spy::reset();
            spy::set_multiplying_dscal(multiplying);
            const vt::Result clean = vt::run(sc.problem, sc.settings);
            const vt::Result dirty = vt::run(sc.problem, sc.settings, fill);
            spy::reset();
            ASSERT_EQ(clean.ret, 0);
            if (sc.settings.rel_tol > 0) { EXPECT_EQ(clean.status, 2); }
            expect_same_run(dirty, clean);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StaleWorkspace,
    ::testing::Values(PrefillCase{"NaN", {kNaN}, {-1}},
                      PrefillCase{"PlusInfinity", {kInf}, {2147483647}},
                      PrefillCase{"MinusInfinity", {-kInf}, {-2147483647}},
                      PrefillCase{"MixedNonFinite", {kNaN, 1.0, -kInf, kInf, -0.0}, {7, -7}},
                      PrefillCase{"StaleFinite",
                                  {1e300, -3.5, 4.9e-324, 42.0, -1e-300, 123456.789},
                                  {123456789, 0, -5}}),
    [](const ::testing::TestParamInfo<PrefillCase>& info) { return std::string(info.param.name); });

// Stale values from a real earlier call on a different problem of the same
// shape, left in the caller's buffers and reused.
TEST_F(SpyTest, ReusedWorkspaceOfAnotherProblemGivesTheZeroFilledResult) {
    const vt::Problem first = vt::random_problem({3, 2, 1}, 4, 100);
    const vt::Problem second = vt::random_problem({3, 2, 1}, 4, 101);
    vt::Settings s;
    s.rel_tol = 1e-8;
    s.limit = 50;
    s.mode = 2;
    spy::set_multiplying_dscal(true);
    const vt::Result earlier = vt::run(first, s);
    vt::Prefill fill;
    fill.real = earlier.work;
    fill.integer = earlier.int_work;
    const vt::Result clean = vt::run(second, s);
    const vt::Result reused = vt::run(second, s, fill);
    expect_same_run(reused, clean);
}

}  // namespace
