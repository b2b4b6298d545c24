// The structured engine against the dense core: from the same start, over
// the first ten iterations, x, z and the gap agree to 1e-7 relative on
// dense and sparse problems (small cones entered whole, large cones and
// dense rows split into low-rank terms); the factor of a problem with a
// dense row stays sparse; and a Newton system whose regularised factor is
// off needs, and gets, iterative refinement.  The symmetric step's scaling
// point solves Hess B(w) u = z, near the boundary too, and its iteration
// keeps A'z = f.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "pipeline/engine/scaling_point.h"
#include "pipeline/engine/structured_engine.h"
#include "engine_fixtures.h"
#include "test_support.h"

namespace {

namespace en = vantor::pipeline::engine;

// Sparse rows (`per_row` random entries each) in cones of the given sizes,
// plus, when `dense_row`, one row of ones in a cone of its own, and the
// identity on the last n rows' cone so that A has full column rank.
vt::Problem sparse_problem(std::vector<int> sizes, int n, int per_row, bool dense_row,
                           unsigned seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_int_distribution<int> column(0, n - 1);
    if (dense_row) sizes.push_back(1);
    sizes.push_back(n + 1);
    int m = 0;
    for (int s : sizes) m += s;
    std::vector<double> A(static_cast<std::size_t>(m) * n, 0.0);
    auto at = [&](int i, int k) -> double& { return A[i + static_cast<std::size_t>(m) * k]; };
    const int sparse_rows = m - (n + 1) - (dense_row ? 1 : 0);
    for (int i = 0; i < sparse_rows; ++i)
        for (int e = 0; e < per_row; ++e) at(i, column(rng)) = normal(rng);
    if (dense_row)
        for (int k = 0; k < n; ++k) at(sparse_rows, k) = 1.0;
    for (int k = 0; k < n; ++k) at(m - (n + 1) + k, k) = 1.0;
    return vt::with_start(sizes, n, A, seed + 1);
}

double relative_difference(const std::vector<double>& a, const std::vector<double>& b) {
    double diff = 0.0, scale = 1.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        diff = std::max(diff, std::fabs(a[i] - b[i]));
        scale = std::max(scale, std::fabs(a[i]));
    }
    return diff / scale;
}

struct Case {
    std::string name;
    std::function<vt::Problem()> make;
    en::NewtonOptions options;
    bool expect_split;  // a cone split into a scaled identity and low-rank terms
};

en::NewtonOptions dense_rows_at(int minimum) {
    en::NewtonOptions o;
    o.dense_row_minimum = minimum;
    o.dense_row_factor = 0;
    return o;
}

std::vector<Case> cases() {
    // clang-format off
    return {
        {"dense_small_cones", [] { return vt::random_problem({3, 4, 2, 5, 1, 3}, 6, 11); }, {}, false},
        {"dense_one_large_cone", [] { return vt::random_problem({20}, 8, 12); }, {}, true},
        {"dense_mixed", [] { return vt::random_problem({1, 1, 12, 3, 30}, 10, 13); }, {}, true},
        {"half_lines", [] { return vt::random_problem(std::vector<int>(15, 1), 5, 14); }, {}, false},
        {"sum_of_norms", [] { return vt::sum_of_norms(40, 15); }, {}, false},
        {"sparse_small_cones", [] { return sparse_problem(std::vector<int>(30, 3), 50, 3, false, 16); }, {}, true},
        {"sparse_dense_row", [] { return sparse_problem(std::vector<int>(30, 3), 50, 2, true, 17); }, dense_rows_at(10), true},
        {"many_dense_rows_enter_whole", [] { return vt::random_problem(std::vector<int>(40, 3), 20, 19); }, dense_rows_at(5), false},
        {"sparse_large_cones", [] { return sparse_problem({25, 40, 3, 3}, 60, 2, true, 18); }, dense_rows_at(10), true},
    };
    // clang-format on
}

class EngineAgreement : public ::testing::TestWithParam<Case> {};

// One iteration at a time: the core's calls with a limit of one follow the
// same iterates as one call (its only state is x and z).
TEST_P(EngineAgreement, FirstTenIterationsAgreeWithTheCore) {
    const Case& c = GetParam();
    const vt::Problem pr = c.make();
    en::StructuredEngine engine(pr.A.data(), pr.m(), pr.n, pr.sizes.data(), pr.L(), c.options);
    ASSERT_TRUE(engine.ready());
    EXPECT_EQ(engine.system().split_cone_count() > 0, c.expect_split);
    vt::Settings s;
    s.limit = 1;
    s.mode = 1;
    s.abs_tol = 1e-300;
    vt::Problem core = pr;
    std::vector<double> x = pr.x, z = pr.z, history(2, 0.0);
    const double first_gap = vt::dot(vt::slack_of(pr, pr.x), pr.z);
    for (int k = 1; k <= 10; ++k) {
        const vt::Result r = vt::run(core, s);
        ASSERT_EQ(r.ret, 0);
        int iterations = 1, status = 0;
        const en::RunSettings rs{s.abs_tol, s.rel_tol, s.target, s.nu, 1};
        ASSERT_EQ(engine.run(pr.f.data(), pr.b.data(), x.data(), z.data(), rs, &iterations, &status,
                             history.data()),
                  0);
        EXPECT_LT(engine.last_solve().residual, 1e-10) << "iteration " << k;
        EXPECT_LT(relative_difference(r.x, x), 1e-7) << "x at iteration " << k;
        EXPECT_LT(relative_difference(r.z, z), 1e-7) << "z at iteration " << k;
        EXPECT_NEAR(history[1], r.hist(0, 1), 1e-7 * std::fabs(r.hist(0, 1)) + 1e-12 * first_gap)
            << "gap at " << k;
        core.x = r.x;
        core.z = r.z;
    }
}

INSTANTIATE_TEST_SUITE_P(Problems, EngineAgreement, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return info.param.name;
                         });

// A row of ones fills F F' completely when it is kept in F; split off as a
// low-rank term it leaves the factor of the sparse part at a small multiple
// of its nonzeros.  A column of ones (a variable in every row) is one dense
// row and column of F F', which the fill-reducing ordering puts last.
TEST(EngineStructure, DenseRowsAndColumnsDoNotFillTheFactor) {
    const int n = 400;
    for (const bool dense_column : {false, true}) {
        vt::Problem pr = sparse_problem(std::vector<int>(100, 3), n, 2, !dense_column, 21);
        if (dense_column) {
            for (int i = 0; i < pr.m(); ++i) pr.A[i] = 1.0;
            pr = vt::with_start(pr.sizes, pr.n, pr.A, 22);
        }
        en::StructuredEngine engine(pr.A.data(), pr.m(), pr.n, pr.sizes.data(), pr.L());
        ASSERT_TRUE(engine.ready());
        if (!dense_column) { EXPECT_GE(engine.system().low_rank_count(), 3); }
        EXPECT_LT(engine.system().factor_nonzeros(), 0.05 * n * n)
            << "dense column " << dense_column;
    }
}

// Two columns of A that differ by 1e-4 make H's condition number about
// 1e8: the regularised factor of S alone leaves a residual of about 4e-7
// relative, and refinement against the exact H brings it to rounding.
TEST(EngineRefinement, IllConditionedFactorIsRefined) {
    const double kColumnGap = 1e-4;
    vt::Problem pr = vt::random_problem({4, 3, 5, 3}, 4, 31);
    std::mt19937_64 rng(32);
    std::normal_distribution<double> normal(0.0, 1.0);
    for (int i = 0; i < pr.m(); ++i)
        pr.A[i + static_cast<std::size_t>(pr.m())] = pr.a(i, 0) + kColumnGap * normal(rng);
    pr = vt::with_start(pr.sizes, pr.n, pr.A, 33);
    auto residual_after = [&](int max_refinements, int* steps) {
        en::NewtonOptions o;
        o.max_refinements = max_refinements;
        o.regularisation = 1e-11;  // a factor of S that refinement must correct
        en::StructuredEngine engine(pr.A.data(), pr.m(), pr.n, pr.sizes.data(), pr.L(), o);
        std::vector<double> x = pr.x, z = pr.z;
        engine.form_slack(x.data(), pr.b.data());
        engine.set_weight(1.0);
        const double gap = vt::dot(vt::slack_of(pr, x), z);
        EXPECT_TRUE(engine.iterate(x.data(), z.data(), gap));
        *steps = engine.last_solve().refinements;
        return engine.last_solve().residual;
    };
    int unrefined_steps = 0, refined_steps = 0;
    const double unrefined = residual_after(0, &unrefined_steps);
    const double refined = residual_after(10, &refined_steps);
    EXPECT_EQ(unrefined_steps, 0);
    EXPECT_GT(unrefined, 1e-8);
    EXPECT_GE(refined_steps, 1);
    EXPECT_LT(refined, 1e-11);
}

// A point inside a cone of the given size (tail last) whose determinant is
// `margin` times its tail's square: margin 1e-12 is as near the boundary as
// the last iterations come.
std::vector<double> inside_point(int size, double margin, double scale, std::mt19937_64& rng) {
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<double> v(size);
    double head = 0;
    for (int i = 0; i + 1 < size; ++i) head += (v[i] = normal(rng)) * v[i];
    head = std::sqrt(head);
    const double tail = size > 1 ? head / std::sqrt(1 - margin) : 1.0;
    v[size - 1] = tail;
    for (double& e : v) e *= scale;
    return v;
}

// Hess B(w) u = f J u + (g'u) g blockwise, J = +1 on the head, -1 on the tail.
std::vector<double> hessian_times(const std::vector<int>& sizes, const std::vector<double>& factor,
                                  const std::vector<double>& grad, const std::vector<double>& u) {
    std::vector<double> out(u.size());
    for (std::size_t j = 0, start = 0; j < sizes.size(); start += sizes[j], ++j) {
        const std::size_t tail = start + sizes[j] - 1;
        double gu = 0;
        for (std::size_t i = start; i <= tail; ++i) gu += grad[i] * u[i];
        for (std::size_t i = start; i <= tail; ++i)
            out[i] = (i < tail ? factor[j] : -factor[j]) * u[i] + gu * grad[i];
    }
    return out;
}

TEST(ScalingPoint, HessianAtItMapsTheSlackOntoTheDualPoint) {
    const std::vector<int> sizes = {1, 2, 3, 6, 1, 4};
    struct Margins {
        double u, z, z_scale;
    };
    for (const Margins& c : {Margins{0.5, 0.5, 1.0}, Margins{1e-12, 0.3, 1e-6},
                             Margins{0.2, 1e-12, 1e6}, Margins{1e-10, 1e-10, 1.0}}) {
        std::mt19937_64 rng(41);
        std::vector<double> u, z;
        for (int s : sizes) {
            const std::vector<double> a = inside_point(s, c.u, 1.0, rng);
            const std::vector<double> b = inside_point(s, c.z, c.z_scale, rng);
            u.insert(u.end(), a.begin(), a.end());
            z.insert(z.end(), b.begin(), b.end());
        }
        std::vector<double> w(u.size()), factor(sizes.size()), grad(u.size()), scratch(18);
        ASSERT_TRUE(en::scaling_point(u.data(), z.data(), sizes.data(),
                                      static_cast<int>(sizes.size()), w.data(), factor.data(),
                                      grad.data(), scratch.data()));
        const std::vector<double> hu = hessian_times(sizes, factor, grad, u);
        for (std::size_t j = 0, start = 0; j < sizes.size(); start += sizes[j], ++j) {
            double err = 0, scale = 0;
            for (std::size_t i = start; i < start + sizes[j]; ++i) {
                err = std::max(err, std::fabs(hu[i] - z[i]));
                scale = std::max(scale, std::fabs(z[i]));
            }
            // The check's own products cancel by the Hessian's condition,
            // about 1 / margin near the boundary.
            const double tolerance = 1e-13 / std::min(c.u, c.z);
            EXPECT_LT(err, tolerance * scale) << "cone " << j << " margins " << c.u << ", " << c.z;
            const std::size_t tail = start + sizes[j] - 1;
            EXPECT_GT(w[tail], 0) << "cone " << j;
        }
    }
}

TEST(ScalingPoint, RefusesAPointOnTheBoundary) {
    const std::vector<int> sizes = {3};
    const std::vector<double> u = {3, 4, 5}, z = {0, 0, 1};
    std::vector<double> w(3), factor(1), grad(3), scratch(9);
    EXPECT_FALSE(en::scaling_point(u.data(), z.data(), sizes.data(), 1, w.data(), factor.data(),
                                   grad.data(), scratch.data()));
}

// The symmetric step's dual direction solves the same equation A'dz = 0 as
// the core's: over ten iterations A'z stays where it started, and the pair
// stays inside the cones while the gap falls.
TEST(SymmetricStep, KeepsTheDualEquationAndLowersTheGap) {
    for (const Case& c : cases()) {
        const vt::Problem pr = c.make();
        en::StructuredEngine engine(pr.A.data(), pr.m(), pr.n, pr.sizes.data(), pr.L(), c.options);
        ASSERT_TRUE(engine.ready()) << c.name;
        engine.set_weight(2.0);
        std::vector<double> x = pr.x, z = pr.z;
        auto dual_image = [&](const std::vector<double>& zz) {
            std::vector<double> out(pr.n, 0.0);
            for (int k = 0; k < pr.n; ++k)
                for (int i = 0; i < pr.m(); ++i) out[k] += pr.a(i, k) * zz[i];
            return out;
        };
        const std::vector<double> start = dual_image(z);
        const double first_gap = vt::dot(vt::slack_of(pr, x), z);
        for (int k = 0; k < 10; ++k) {
            engine.form_slack(x.data(), pr.b.data());
            const double gap = vt::dot(vt::slack_of(pr, x), z);
            ASSERT_TRUE(engine.iterate(x.data(), z.data(), gap, true)) << c.name;
        }
        EXPECT_LT(relative_difference(dual_image(z), start), 1e-9) << c.name;
        EXPECT_LT(vt::dot(vt::slack_of(pr, x), z), first_gap) << c.name;
    }
}

}  // namespace
