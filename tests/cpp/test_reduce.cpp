// The reduction on problems whose reduced form is known by hand or by an
// identity: the minimum-norm solution of the equalities and their null
// space, the certificate of inconsistent equalities, the null direction of a
// rank-deficient A, orthonormal columns for nearly dependent ones, and the
// pairing of dense half-spaces as a rotation of rows.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "pipeline/transforms/reduce.h"

namespace vp = vantor::pipeline;

namespace {

// minimise f'x subject to A x + b in K and E x = g (column-major A and E).
struct Data {
    int n;
    std::vector<double> A, b, f;
    std::vector<int> cones;
    std::vector<double> E, g;
};

struct Run {
    vp::Arena arena;
    vp::Problem P;
    std::unique_ptr<vp::Reduction> red;
};

std::unique_ptr<Run> reduce(Data& d) {
    std::unique_ptr<Run> r(new Run);
    vp::Problem& P = r->P;
    P.n = d.n;
    P.m = static_cast<int>(d.b.size());
    P.A = {d.A.data(), P.m, P.n};
    P.b = {d.b.data(), P.m};
    P.f = {d.f.data(), P.n};
    P.E = {d.E.data(), static_cast<int>(d.g.size()), P.n};
    P.g = {d.g.data(), static_cast<int>(d.g.size())};
    P.lay = vp::make_layout(d.cones.data(), static_cast<int>(d.cones.size()), r->arena);
    r->red = vp::reduce(P, r->arena);
    return r;
}

// y = M x for a column-major rows x cols M.
std::vector<double> times(const vp::Mat& M, const std::vector<double>& x) {
    std::vector<double> y(M.rows, 0.0);
    for (int j = 0; j < M.cols; ++j)
        for (int i = 0; i < M.rows; ++i) y[i] += M(i, j) * x[j];
    return y;
}

void expect_near(const std::vector<double>& got, const std::vector<double>& want, double tol) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << "entry " << i;
}

std::vector<double> random_vector(int n, std::mt19937& gen) {
    std::normal_distribution<double> normal;
    std::vector<double> v(n);
    for (double& e : v) e = normal(gen);
    return v;
}

// A x + b of the presolved problem at x = to_x(v), rotated into the phases'
// rows, is the reduced slack Q.A v + Q.b; and to_v inverts to_x (to tol,
// which must allow for the condition of A).
void expect_consistent_maps(Run& r, const std::vector<double>& v, double tol = 1e-12) {
    const vp::Reduced& Q = r.red->reduced();
    std::vector<double> x;
    r.red->to_x(v.data(), x);
    std::vector<double> slack = times(r.P.A, x);
    for (int i = 0; i < r.P.m; ++i) slack[i] += r.P.b[i];
    r.red->from_z(slack);
    std::vector<double> reduced = times(Q.A, v);
    for (int i = 0; i < Q.m; ++i) reduced[i] += Q.b[i];
    expect_near(slack, reduced, tol);
    std::vector<double> back;
    r.red->to_v(x.data(), back);
    expect_near(back, v, tol);
}

}  // namespace

// x1 + x2 = 2: x_p = (1, 1), the null space is spanned by (1, -1), and the
// reduced problem has one unit column.
TEST(Reduce, EliminatesEqualitiesThroughTheMinimumNormSolution) {
    Data d{2, {1, 0, 0, 1}, {0, 5}, {1, 2}, {2}, {1, 1}, {2}};
    auto r = reduce(d);
    vp::Reduction& red = *r->red;
    ASSERT_TRUE(red.consistent);
    expect_near(red.xp, {1, 1}, 1e-15);
    const vp::Reduced& Q = red.reduced();
    ASSERT_EQ(Q.n, 1);
    EXPECT_NEAR(std::hypot(Q.A(0, 0), Q.A(1, 0)), 1.0, 1e-15);
    EXPECT_DOUBLE_EQ(Q.c0, 3.0);  // f'x_p
    ASSERT_EQ(Q.gram_chol.count(), 1u);
    EXPECT_NEAR(Q.gram_chol(0, 0), 1.0, 1e-15);
    for (double v : {-2.0, 0.5, 3.0}) {
        std::vector<double> x;
        red.to_x(&v, x);
        EXPECT_NEAR(x[0] + x[1], 2.0, 1e-14);
        // f'x = f_r'v + c0
        EXPECT_NEAR(x[0] + 2 * x[1], Q.f[0] * v + Q.c0, 1e-14);
        expect_consistent_maps(*r, {v});
    }
}

// x1 + x2 = 1 and 2 x1 + 2 x2 = 3 contradict each other: y = (-2, 1) has
// E'y = 0 and g'y = 1.
TEST(Reduce, CertifiesInconsistentEqualities) {
    Data d{2, {1, 0, 0, 1}, {0, 5}, {1, 2}, {2}, {1, 2, 1, 2}, {1, 3}};
    auto r = reduce(d);
    EXPECT_FALSE(r->red->consistent);
    expect_near(r->red->eq_cert, {-2, 1}, 1e-12);
}

// Equalities that fix x leave no variable: the map gives x_p from nothing.
TEST(Reduce, EqualitiesThatFixEveryVariableLeaveNone) {
    Data d{2, {1, 0, 0, 1}, {0, 5}, {1, 2}, {2}, {1, 0, 0, 1}, {3, -4}};
    auto r = reduce(d);
    ASSERT_EQ(r->red->reduced().n, 0);
    std::vector<double> x;
    r->red->to_x(nullptr, x);
    expect_near(x, {3, -4}, 1e-14);
    EXPECT_DOUBLE_EQ(r->red->reduced().c0, 3.0 - 8.0);
}

// Equal columns: A (1, -1) = 0.  With f = (1, 0), f'd < 0 along
// d = (-1, 1)/sqrt 2, a certificate of unboundedness; with f = (1, 1) f has
// no component along it and the direction is dropped.
TEST(Reduce, SplitsOffTheNullDirectionOfARankDeficientA) {
    const double s = std::sqrt(0.5);
    for (bool along : {true, false}) {
        Data d{2, {1, 2, 0, 1, 2, 0}, {0, 0, 9}, {1, along ? 0.0 : 1.0}, {3}, {}, {}};
        auto r = reduce(d);
        vp::Reduction& red = *r->red;
        EXPECT_EQ(red.rank, 1);
        EXPECT_EQ(red.reduced().n, 1);
        EXPECT_EQ(red.reduced().gram_chol.count(), 0u);
        ASSERT_EQ(red.has_d_null, along);
        if (along) expect_near(red.d_null, {-s, s}, 1e-14);
        expect_consistent_maps(*r, {0.7});
    }
}

// Nearly parallel columns (condition about 1e6): the reduced columns are
// orthonormal (to about eps times the condition, as A V_r S_r^-1 is formed),
// and their singular values are all 1.
TEST(Reduce, OrthonormalisesNearlyDependentColumns) {
    std::mt19937 gen(7);
    const int m = 9, n = 4;
    Data d{n, random_vector(m * n, gen), random_vector(m, gen), random_vector(n, gen), {4, 5}, {},
           {}};
    for (int i = 0; i < m; ++i) d.A[m + i] = d.A[i] + 1e-6 * d.A[m + i];
    auto r = reduce(d);
    const vp::Reduced& Q = r->red->reduced();
    ASSERT_EQ(Q.n, n);
    EXPECT_EQ(Q.gram_chol.count(), 0u);
    for (int j = 0; j < n; ++j) {
        for (int k = 0; k < n; ++k) {
            double dot = 0;
            for (int i = 0; i < m; ++i) dot += Q.A(i, j) * Q.A(i, k);
            EXPECT_NEAR(dot, j == k ? 1.0 : 0.0, 1e-8) << j << ", " << k;
        }
    }
    EXPECT_EQ(r->red->rank, n);
    EXPECT_EQ(r->red->smin, 1.0);
    EXPECT_EQ(r->red->smax, 1.0);
    expect_consistent_maps(*r, random_vector(n, gen), 1e-8);
}

// Three dense half-spaces: the first two become one size-2 block, the third
// stays; rows with one nonzero of two are not paired.
TEST(Reduce, PairsDenseHalfSpacesByARotationOfRows) {
    Data dense{2, {1, 3, 5, 2, 4, 7}, {1, 2, 3}, {1, 1}, {1, 1, 1}, {}, {}};
    auto r = reduce(dense);
    const vp::Reduced& Q = r->red->reduced();
    ASSERT_EQ(Q.lay.count, 2);
    EXPECT_EQ(Q.lay.sizes[0], 2);
    EXPECT_EQ(Q.lay.sizes[1], 1);
    const double w = std::sqrt(0.5);
    expect_near({Q.b[0], Q.b[1], Q.b[2]}, {w * (1 - 2), w * (1 + 2), 3}, 1e-15);
    expect_consistent_maps(*r, {0.3, -1.2});
    std::vector<double> z{0.5, 2, 1}, original = z;
    r->red->to_z(z);
    r->red->from_z(z);
    expect_near(z, original, 1e-15);

    Data sparse{2, {1, 0, 0, 1}, {1, 2}, {1, 1}, {1, 1}, {}, {}};
    EXPECT_EQ(reduce(sparse)->red->reduced().lay.count, 2);
}

// The null basis solves for basic variables in terms of free ones, so a
// half-line on one variable stays a row with one nonzero: with E of rank 2
// in six variables and the six half-lines x_i >= -1, the reduced A (A N,
// columns scaled) has rows with one nonzero for the four free variables,
// and E x = g holds at every x = to_x(v).
TEST(Reduce, TheNullBasisKeepsRowsOfFreeVariablesSparse) {
    Data d;
    d.n = 6;
    d.A.assign(36, 0.0);
    for (int i = 0; i < 6; ++i) d.A[i * 6 + i] = 1;
    d.b.assign(6, 1.0);
    d.f = {1, 2, 3, 4, 5, 6};
    d.cones.assign(6, 1);
    // Rows 1 and 2 of E, and row 3 = row 1 + row 2 (rank 2); column-major 3 x 6.
    const double rows[3][6] = {{1, 1, 1, 1, 1, 1}, {0, 1, 0, 2, 0, 0}, {1, 2, 1, 3, 1, 1}};
    d.E.assign(18, 0.0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 6; ++j) d.E[j * 3 + i] = rows[i][j];
    d.g = {6, 3, 9};
    auto r = reduce(d);
    const vp::Reduced& Q = r->red->reduced();
    ASSERT_EQ(Q.n, 4);
    int sparse_rows = 0;
    for (int i = 0; i < Q.m; ++i) {
        int nonzero = 0;
        for (int j = 0; j < Q.n; ++j) nonzero += Q.A(i, j) != 0;
        sparse_rows += nonzero == 1;
    }
    EXPECT_EQ(sparse_rows, 4);
    std::mt19937 gen(3);
    std::vector<double> x;
    r->red->to_x(random_vector(Q.n, gen).data(), x);
    std::vector<double> ex = times(r->P.E, x);
    expect_near(ex, d.g, 1e-12);
}
