// Bound propagation on small LP-shaped problems: what it finds (tight
// half-lines, redundant ones, infeasibility), that its certificates are
// certificates, and that its dual map takes any dual pair of the reduced
// problem to one of the problem as given with the same dual objective.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "pipeline/transforms/lp_presolve.h"

namespace vp = vantor::pipeline;

namespace {

// minimise f'x subject to A x + b in K and E x = g; rows of A and E listed
// row by row (turned column-major by problem()).
struct Case {
    std::string name;
    int n;
    std::vector<std::vector<double>> A;
    std::vector<double> b;
    std::vector<int> cones;
    std::vector<std::vector<double>> E;
    std::vector<double> g;
    int tight, redundant;
    bool infeasible;
};

struct Built {
    std::vector<double> A, E;
    vp::Arena arena;
    vp::Problem P;
};

void column_major(const std::vector<std::vector<double>>& rows, int n, std::vector<double>& out) {
    const std::size_t m = rows.size();
    out.assign(m * n, 0.0);
    for (std::size_t i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) out[j * m + i] = rows[i][j];
}

void build(Case& c, Built& B) {
    column_major(c.A, c.n, B.A);
    column_major(c.E, c.n, B.E);
    vp::Problem& P = B.P;
    P.n = c.n;
    P.m = static_cast<int>(c.b.size());
    P.A = {B.A.data(), P.m, P.n};
    P.b = {c.b.data(), P.m};
    P.E = {B.E.data(), static_cast<int>(c.g.size()), P.n};
    P.g = {c.g.data(), static_cast<int>(c.g.size())};
    P.lay = vp::make_layout(c.cones.data(), static_cast<int>(c.cones.size()), B.arena);
}

// M'v for the column-major rows x cols M.
std::vector<double> t_times(const vp::Mat& M, const std::vector<double>& v) {
    std::vector<double> out(M.cols, 0.0);
    for (int j = 0; j < M.cols; ++j)
        for (int i = 0; i < M.rows; ++i) out[j] += M(i, j) * v[i];
    return out;
}

double dot(const double* a, const std::vector<double>& b) {
    double s = 0;
    for (std::size_t i = 0; i < b.size(); ++i) s += a[i] * b[i];
    return s;
}

std::vector<double> plus(std::vector<double> a, const std::vector<double>& b) {
    for (std::size_t i = 0; i < a.size(); ++i) a[i] += b[i];
    return a;
}

// A dual pair of the reduced problem Q (z inside Q's cones, y of both
// signs), mapped back: A'z + E'y and b'z - g'y must be those of Q's pair,
// and z in P's cones.
void check_dual_map(const vp::Problem& P, const vp::Transform& step) {
    const vp::Problem& Q = step.problem();
    std::vector<double> z(Q.m), y(Q.E.rows);
    for (int j = 0; j < Q.lay.count; ++j)
        for (int i = Q.lay.starts[j]; i <= Q.lay.tails[j]; ++i)
            z[i] = i == Q.lay.tails[j] ? 1.0 + Q.lay.sizes[j] : 0.5;
    for (int i = 0; i < Q.E.rows; ++i) y[i] = (i % 2 ? 1.5 : -2.0) * (i + 1);
    const std::vector<double> f = plus(t_times(Q.A, z), t_times(Q.E, y));
    const double dual = dot(Q.b.data, z) - dot(Q.g.data, y);
    step.dual_back(z, y);
    ASSERT_EQ(static_cast<int>(z.size()), P.m);
    ASSERT_EQ(static_cast<int>(y.size()), P.E.rows);
    const std::vector<double> back = plus(t_times(P.A, z), t_times(P.E, y));
    for (int j = 0; j < P.n; ++j) EXPECT_NEAR(back[j], f[j], 1e-12) << "column " << j;
    EXPECT_NEAR(dot(P.b.data, z) - dot(P.g.data, y), dual, 1e-12);
    for (int j = 0; j < P.lay.count; ++j) {
        if (P.lay.sizes[j] == 1) { EXPECT_GE(z[P.lay.tails[j]], 0) << "block " << j; }
    }
}

// z >= 0 on half-lines (0 elsewhere), A'z = 0 (no E in these cases) and b'z < 0.
void check_certificate(const vp::Problem& P, const std::vector<double>& z) {
    ASSERT_EQ(static_cast<int>(z.size()), P.m);
    for (int i = 0; i < P.m; ++i) EXPECT_GE(z[i], 0) << "row " << i;
    for (double r : t_times(P.A, z)) EXPECT_NEAR(r, 0, 1e-12);
    EXPECT_LT(dot(P.b.data, z), 0);
}

std::vector<Case> cases() {
    using R = std::vector<std::vector<double>>;
    return {
        // x1 >= x2 + 1 and x2 >= 0 give x1 >= 1, which meets x1 <= 1
        {"implied equality",
         3,
         R{{1, -1, 0}, {-1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
         {-1, 1, 0, 0},
         {1, 1, 1, 1},
         R{},
         {},
         3,
         0,
         false},
        // x1 + x2 = 0 with x >= 0 forces both bounds; x3 is untouched
        {"forcing equality",
         3,
         R{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
         {0, 0, 1},
         {1, 1, 1},
         R{{1, 1, 0}},
         {0},
         2,
         0,
         false},
        // 2 - x1 - x2 >= 0 at x1, x2 >= 1 forces them, beside a disc it leaves alone
        {"forcing row beside a cone",
         2,
         R{{-1, -1}, {1, 0}, {0, 1}, {1, 0}, {0, 1}, {0, 0}},
         {2, -1, -1, 0, 0, 3},
         {1, 1, 1, 3},
         R{},
         {},
         3,
         0,
         false},
        // x1 + x2 >= -4 and x1 >= -1 follow from x >= 0, and are kept
        {"implied rows kept",
         2,
         R{{1, 0}, {0, 1}, {1, 1}, {1, 0}},
         {0, 0, 4, 1},
         {1, 1, 1, 1},
         R{},
         {},
         0,
         0,
         false},
        // a copy of x1 + x2 >= 1 scaled by 2 and a looser one by 3
        {"parallel rows",
         2,
         R{{1, 1}, {2, 2}, {3, 3}},
         {-1, -2, 0},
         {1, 1, 1},
         R{},
         {},
         0,
         2,
         false},
        // x2 fixed by the equality, x2 >= -1 then holds (and is kept)
        {"fixed by an equality", 2, R{{0, 1}, {1, 0}}, {1, 0}, {1, 1}, R{{0, 2}}, {4}, 0, 0, false},
        // x >= 2 and x1 + x2 <= 3
        {"infeasible row",
         2,
         R{{1, 0}, {0, 1}, {-1, -1}},
         {-2, -2, 3},
         {1, 1, 1},
         R{},
         {},
         0,
         0,
         true},
        // x1 >= 2, x1 <= x2, x2 <= 1: x1's range is empty
        {"empty range", 2, R{{1, 0}, {-1, 1}, {0, -1}}, {-2, 0, 1}, {1, 1, 1}, R{}, {}, 0, 0, true},
        // the bounds 1e9 <= x1 <= 1e9 are too large to propagate
        {"huge bounds", 1, R{{1}, {-1}}, {-1e9, 1e9}, {1, 1}, R{}, {}, 0, 0, false},
        // free variables in a cone only
        {"nothing to do", 2, R{{1, 0}, {0, 1}, {0, 0}}, {0, 0, 1}, {3}, R{}, {}, 0, 0, false},
    };
}

TEST(LpPresolve, FindsTightRedundantAndInfeasibleRowsWithSoundMaps) {
    for (Case& c : cases()) {
        SCOPED_TRACE(c.name);
        Built B;
        build(c, B);
        vp::LpPresolved out = vp::lp_presolve(B.P);
        EXPECT_EQ(!out.infeasible_z.empty(), c.infeasible);
        if (c.infeasible) {
            EXPECT_FALSE(out.step);
            check_certificate(B.P, out.infeasible_z);
            continue;
        }
        EXPECT_EQ(out.counts.tight, c.tight);
        EXPECT_EQ(out.counts.redundant, c.redundant);
        EXPECT_EQ(out.counts.parallel, c.name == "parallel rows" ? 2 : 0);
        ASSERT_EQ(static_cast<bool>(out.step), c.tight + c.redundant > 0);
        if (!out.step) continue;
        const vp::Problem& Q = out.step->problem();
        EXPECT_EQ(Q.E.rows, B.P.E.rows + c.tight);
        EXPECT_EQ(out.step->tight(), c.tight);
        // cones of size > 1 are kept whole
        const int big = static_cast<int>(
            std::count_if(c.cones.begin(), c.cones.end(), [](int s) { return s > 1; }));
        int kept_big = 0;
        for (int j = 0; j < Q.lay.count; ++j) kept_big += Q.lay.sizes[j] > 1;
        EXPECT_EQ(kept_big, big);
        check_dual_map(B.P, *out.step);
    }
}

// x1 + x2 = 0 with x >= 0 makes both half-lines tight and leaves no cone:
// the constant half-line 1 >= 0 stands in, a user's z does not carry over,
// and with the stand-in's dual at 0 the map back is exact.
TEST(LpPresolve, AllHalflinesTightLeaveTheStandInCone) {
    using R = std::vector<std::vector<double>>;
    Case c{"all tight", 2, R{{1, 0}, {0, 1}}, {0, 0}, {1, 1}, R{{1, 1}}, {0}, 2, 0, false};
    Built B;
    build(c, B);
    vp::LpPresolved out = vp::lp_presolve(B.P);
    ASSERT_TRUE(out.step);
    const vp::Problem& Q = out.step->problem();
    ASSERT_EQ(Q.m, 1);
    EXPECT_EQ(Q.lay.count, 1);
    EXPECT_EQ(Q.b[0], 1.0);
    EXPECT_EQ(Q.A(0, 0), 0.0);
    EXPECT_EQ(Q.A(0, 1), 0.0);
    EXPECT_EQ(Q.E.rows, 3);
    std::vector<double> user_z = {1, 1};
    EXPECT_FALSE(out.step->z_in(user_z));
    std::vector<double> z = {0}, y = {-2.0, 1.5, -3.0};
    const std::vector<double> f = t_times(Q.E, y);
    const double dual = -dot(Q.g.data, y);
    out.step->dual_back(z, y);
    ASSERT_EQ(z.size(), 2u);
    ASSERT_EQ(y.size(), 1u);
    const std::vector<double> back = plus(t_times(B.P.A, z), t_times(B.P.E, y));
    for (int j = 0; j < 2; ++j) EXPECT_NEAR(back[j], f[j], 1e-12) << "column " << j;
    EXPECT_NEAR(dot(B.P.b.data, z) - dot(B.P.g.data, y), dual, 1e-12);
    for (double zi : z) EXPECT_GE(zi, 0);
}

}  // namespace
