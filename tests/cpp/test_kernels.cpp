// The six exported kernels, called with their by-value counts and scalars as
// a C caller would, against values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "lapack_spy.h"
#include "test_support.h"
#include "vantor.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---- dzero ----

TEST(Dzero, ClearsEveryEntry) {
    std::vector<double> x = {1.5, -2.0, 3.25, 1e300};
    dzero(4, x.data());
    for (double v : x) EXPECT_EQ(v, 0.0);
}

TEST(Dzero, NonPositiveCountChangesNothing) {
    for (int n : {0, -1, -7}) {
        std::vector<double> x = {1.5, -2.0, 3.25};
        dzero(n, x.data());
        EXPECT_EQ(x, (std::vector<double>{1.5, -2.0, 3.25})) << "n = " << n;
    }
}

// dzero scales by 0.0; under the reference BLAS a NaN or Inf survives the
// scaling.  This is why the driver stores true zeros into the Newton matrix
// once at entry (see the stale-workspace tests).
TEST(Dzero, ScalingKeepsNaNAndInfUnderReferenceSemantics) {
    spy::reset();
    spy::set_multiplying_dscal(true);
    std::vector<double> x = {kNaN, kInf, 2.0};
    dzero(3, x.data());
    spy::reset();
    EXPECT_TRUE(std::isnan(x[0]));
    EXPECT_TRUE(std::isnan(x[1]));
    EXPECT_EQ(x[2], 0.0);
}

// ---- dsumdiv ----

TEST(Dsumdiv, SumsQuotientsInOrder) {
    const double a[] = {1.0, 2.0};
    const double b[] = {4.0, 8.0};
    EXPECT_EQ(dsumdiv(2, a, b), 0.5);
    EXPECT_EQ(dsumdiv(1, a, b), 0.25);
}

TEST(Dsumdiv, NonPositiveCountGivesZero) {
    const double a[] = {1.0, 2.0};
    const double b[] = {4.0, 8.0};
    EXPECT_EQ(dsumdiv(0, a, b), 0.0);
    EXPECT_EQ(dsumdiv(-3, a, b), 0.0);
}

TEST(Dsumdiv, ZeroDivisorGivesIeeeResult) {
    const double a[] = {1.0, 0.0};
    const double b[] = {0.0, 0.0};
    EXPECT_EQ(dsumdiv(1, a, b), kInf);
    EXPECT_TRUE(std::isnan(dsumdiv(2, a, b)));
}

// ---- dupge ----

TEST(Dupge, MirrorsUpperTriangleOfThreeByThree) {
    std::vector<double> a = {1, 0, 0, 2, 4, 0, 3, 5, 6};
    dupge(3, a.data());
    EXPECT_EQ(a, (std::vector<double>{1, 2, 3, 2, 4, 5, 3, 5, 6}));
}

TEST(Dupge, OverwritesWhateverTheLowerTriangleHeld) {
    std::vector<double> a = {1, kNaN, -9, 2, 4, kInf, 3, 5, 6};
    dupge(3, a.data());
    EXPECT_EQ(a, (std::vector<double>{1, 2, 3, 2, 4, 5, 3, 5, 6}));
}

TEST(Dupge, TwoByTwoCopiesOneEntry) {
    std::vector<double> a = {1, 7, 2, 3};
    dupge(2, a.data());
    EXPECT_EQ(a, (std::vector<double>{1, 2, 2, 3}));
}

TEST(Dupge, OrderOneOrLessChangesNothing) {
    for (int n : {1, 0, -2}) {
        std::vector<double> a = {5, 7, 8, 9};
        dupge(n, a.data());
        EXPECT_EQ(a, (std::vector<double>{5, 7, 8, 9})) << "n = " << n;
    }
}

TEST(Dupge, LargerMatrixBecomesSymmetric) {
    const int n = 6;
    std::vector<double> a(n * n, -1.0);
    for (int k = 0; k < n; ++k)
        for (int i = 0; i <= k; ++i) a[i + n * k] = 10.0 * i + k;
    dupge(n, a.data());
    for (int k = 0; k < n; ++k)
        for (int i = 0; i < n; ++i) EXPECT_EQ(a[i + n * k], i <= k ? 10.0 * i + k : 10.0 * k + i);
}

// ---- dgapdev ----

struct GapCase {
    const char* name;
    std::vector<int> sizes;
    std::vector<double> u, z;
    double gap, deviation;  // deviation NaN: expect NaN
};

class DgapdevExamples : public ::testing::TestWithParam<GapCase> {};

TEST_P(DgapdevExamples, GapAndDeviation) {
    const GapCase& c = GetParam();
    int m = 0;
    for (int s : c.sizes) m += s;
    double gap = vt::kSentinel, dev = vt::kSentinel;
    dgapdev(m, static_cast<int>(c.sizes.size()), c.sizes.data(), c.u.data(), c.z.data(), &gap,
            &dev);
    EXPECT_EQ(gap, c.gap);
    if (std::isnan(c.deviation)) {
        EXPECT_TRUE(std::isnan(dev)) << dev;
    } else if (std::isinf(c.deviation)) {
        EXPECT_EQ(dev, c.deviation);
    } else {
        EXPECT_NEAR(dev, c.deviation, 1e-14);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, DgapdevExamples,
    ::testing::Values(
        // [u,u] = 4, [z,z] = 8: 2 ln 6 - ln 32 = ln(9/8).
        GapCase{"OneConeOfSize2", {2}, {0, 2}, {1, 3}, 6.0, std::log(9.0 / 8.0)},
        GapCase{"CentredPair", {1, 3}, {1, 0, 0, 1}, {1, 0, 0, 1}, 2.0, 0.0},
        // 4 ln 4 - ln(9 * 4 * 4 * 1) = ln(16/9).
        GapCase{"TwoConesOffCentre", {1, 3}, {2, 0, 0, 1}, {3, 0, 0, 2}, 8.0,
                std::log(16.0 / 9.0)},
        // Size-1 cones contribute ln z^2 + ln u^2: 4 ln(5/2) - ln 36.
        GapCase{"SizeOneCones", {1, 1}, {1, 2}, {3, 1}, 5.0,
                4.0 * std::log(2.5) - std::log(36.0)},
        GapCase{"BoundaryGivesPlusInfinity", {2}, {1, 1}, {0, 1}, 1.0, kInf},
        // Determinants 1 and 1 (a negative tail with a positive
        // determinant is allowed), gap 0: -infinity.
        GapCase{"ZeroGapGivesMinusInfinity", {1, 1}, {1, 1}, {1, -1}, 0.0,
                -kInf},
        GapCase{"NegativeGapGivesNaN", {1}, {1}, {-1}, -1.0, kNaN},
        GapCase{"NegativeDeterminantGivesNaN", {2}, {2, 1}, {0, 1}, 1.0, kNaN},
        GapCase{"NoConesGivesZeroGapAndNaN", {}, {}, {}, 0.0, kNaN}),
    [](const ::testing::TestParamInfo<GapCase>& info) {
        return std::string(info.param.name);
    });
// clang-format on

TEST(Dgapdev, NoConesTouchesNoVectorEntry) {
    // L = 0, m = 0: the vectors are never read; null pointers show it.
    double gap = 1.0, dev = 1.0;
    dgapdev(0, 0, nullptr, nullptr, nullptr, &gap, &dev);
    EXPECT_EQ(gap, 0.0);
    EXPECT_TRUE(std::isnan(dev));
}

// For u and z strictly inside their cones the deviation is never negative
// (AM-GM over the cones and u_j'z_j >= sqrt([u,u]_j [z,z]_j) per cone).
TEST(Dgapdev, DeviationIsNonNegativeInsideTheCones) {
    std::mt19937_64 rng(20261222);
    std::uniform_int_distribution<int> cones(1, 6), size(1, 8);
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<int> sizes(static_cast<std::size_t>(cones(rng)));
        for (int& s : sizes) s = size(rng);
        const std::vector<double> u = vt::interior_point(sizes, rng);
        const std::vector<double> z = vt::interior_point(sizes, rng);
        int m = 0;
        for (int s : sizes) m += s;
        double gap = 0.0, dev = 0.0;
        dgapdev(m, static_cast<int>(sizes.size()), sizes.data(), u.data(), z.data(), &gap, &dev);
        EXPECT_NEAR(gap, vt::dot(u, z), 1e-12 * std::fabs(gap));
        EXPECT_GE(dev, -1e-12 * sizes.size()) << "trial " << trial;
    }
}

// ---- dgrad and dhess ----

// One cone of size 2 with u = (0, 2), du = (1, 0), z = (1, 3), dz = (0, 1):
// [u,u] = 4, [u,du] = 0, [du,du] = -1, [z,z] = 8, [z,dz] = 3, [dz,dz] = 1,
// gap = 6, c1 = 1, c2 = 2, rho = 2.
struct PlaneCase {
    const char* name;
    double p, q;
    double slack_slope, slack_det_at, dual_slope, dual_det_at;
    double grad_p, grad_q, hess_pp, hess_qq;
};

class PlaneDerivatives : public ::testing::TestWithParam<PlaneCase> {};

TEST_P(PlaneDerivatives, MatchHandValues) {
    const PlaneCase& c = GetParam();
    const double sd = 4, sc = 0, ssd = -1, dd = 8, dc = 3, dsd = 1;
    double gp = 0, gq = 0, ss = 0, sda = 0, ds = 0, dda = 0;
    dgrad(2.0, 1, 6.0, 1.0, 2.0, &sd, &sc, &ssd, &dd, &dc, &dsd, c.p, c.q, &gp, &gq, &ss, &sda, &ds,
          &dda);
    EXPECT_EQ(ss, c.slack_slope);
    EXPECT_EQ(sda, c.slack_det_at);
    EXPECT_EQ(ds, c.dual_slope);
    EXPECT_EQ(dda, c.dual_det_at);
    EXPECT_NEAR(gp, c.grad_p, 1e-15);
    EXPECT_NEAR(gq, c.grad_q, 1e-15);
    double hpp = 0, hqq = 0;
    dhess(1, &ssd, &dsd, &ss, &sda, &ds, &dda, &hpp, &hqq);
    EXPECT_NEAR(hpp, c.hess_pp, 1e-15);
    EXPECT_NEAR(hqq, c.hess_qq, 1e-15);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlaneDerivatives,
    ::testing::Values(
        // At the origin the four arrays are the cross terms and determinants.
        PlaneCase{"AtOrigin", 0, 0, 0, 4, 3, 8, 1.0 / 3, -1.0 / 12, 0.5, 5.0 / 16},
        // G = 9: grad_p = 2/9 + 2/3, grad_q = 4/9 - 8/15.
        PlaneCase{"AtOneOne", 1, 1, -1, 3, 4, 15, 8.0 / 9, -4.0 / 45, 10.0 / 9, 34.0 / 225}),
    [](const ::testing::TestParamInfo<PlaneCase>& info) { return std::string(info.param.name); });

// Two cones: the sums run over both, so the gradient is the sum of the
// per-cone terms (checked against the one-cone values plus a second cone
// that contributes a known amount).
TEST(PlaneDerivatives, SumOverCones) {
    // Cone 2 has D(p) = 1 (no p dependence) and E(q) = 1 - q^2, at q = 0.5:
    // tau = -0.5, E = 0.75; grad_q gains -2 tau/E = 4/3; hess_qq gains
    // -2 (-1 * 0.75 - 0.5) / 0.5625 = 40/9.
    const double sd[] = {4, 1}, sc[] = {0, 0}, ssd[] = {-1, 0};
    const double dd[] = {8, 1}, dc[] = {3, 0}, dsd[] = {1, -1};
    double gp = 0, gq = 0, ss[2], sda[2], ds[2], dda[2];
    dgrad(2.0, 2, 6.0, 1.0, 2.0, sd, sc, ssd, dd, dc, dsd, 1.0, 0.5, &gp, &gq, ss, sda, ds, dda);
    // G = 6 + 1 + 1 = 8; cone 1 at q = 0.5: tau = 3.5, E = 11.25.
    EXPECT_NEAR(gp, 2.0 / 8 - 2 * (-1.0 / 3), 1e-15);
    EXPECT_NEAR(gq, 4.0 / 8 - 2 * (3.5 / 11.25) + 4.0 / 3, 1e-15);
    double hpp = 0, hqq = 0;
    dhess(2, ssd, dsd, ss, sda, ds, dda, &hpp, &hqq);
    EXPECT_NEAR(hpp, 10.0 / 9, 1e-15);
    EXPECT_NEAR(hqq, -2 * (11.25 - 2 * 3.5 * 3.5) / (11.25 * 11.25) + 40.0 / 9, 1e-14);
}

TEST(PlaneDerivatives, NoConesWritesNoArrayAndGivesGapTermsOnly) {
    double arrays[4] = {vt::kSentinel, vt::kSentinel, vt::kSentinel, vt::kSentinel};
    double gp = 0, gq = 0;
    // G = (0.5 * 1 + 6) + 0.25 * 2 = 7.
    dgrad(3.0, 0, 6.0, 1.0, 2.0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0.5, 0.25,
          &gp, &gq, &arrays[0], &arrays[1], &arrays[2], &arrays[3]);
    EXPECT_EQ(gp, 3.0 / 7.0);
    EXPECT_EQ(gq, 6.0 / 7.0);
    for (double v : arrays) EXPECT_EQ(v, vt::kSentinel);
    double hpp = 5, hqq = 5;
    dhess(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &hpp, &hqq);
    EXPECT_EQ(hpp, 0.0);
    EXPECT_EQ(hqq, 0.0);
    EXPECT_TRUE(std::signbit(hpp));  // 0 * (-2.0)
    EXPECT_TRUE(std::signbit(hqq));
}

}  // namespace
