// A user's problem for the pipeline's tests, and its whole solve.
#ifndef VANTOR_TESTS_PIPELINE_FIXTURES_H
#define VANTOR_TESTS_PIPELINE_FIXTURES_H

#include <chrono>
#include <cmath>
#include <vector>

#include "pipeline/solve_problem.h"
#include "pipeline/transforms/scaling.h"

namespace vp = vantor::pipeline;

// The whole solve from a user's problem: min x1 + x2 on the unit disc with
// x1 = x2 stated as an equality, the disc's rows scaled by 1e4 (presolve
// equilibrates them), and a redundant pair of opposite half-lines
// x1 - x2 >= 0, x2 - x1 >= 0.  x* = -(1, 1)/sqrt 2.
struct UserFixture {
    std::vector<double> A, b, f, E, g;
    std::vector<int> cones;
    int n, m, k;
    int lift_rows = 0;  // a lifted quadratic term's cone, the last block
};

inline UserFixture scaled_disc_with_equality() {
    // Columns of A (5 rows: the half-lines, then the disc's head and tail).
    return {{1, -1, 1e4, 0, 0, -1, 1, 0, 1e4, 0},
            {0, 0, 0, 0, 1e4},
            {1, 1},
            {1, -1},
            {0},
            {1, 1, 3},
            2,
            5,
            1};
}

// min 1/2 ||x||^2 + x1 + x2 on the unit disc, lifted as R's socp(P = I)
// poses it: variables (x1, x2, t), the disc, then the extra cone
// ||(sqrt(2) x, t - 1)|| <= t + 1.  x* = -(1, 1)/sqrt 2, f'x* + t* =
// 1/2 - sqrt 2.
inline UserFixture lifted_disc() {
    const double s = std::sqrt(2.0);
    return {{1, 0, 0, s, 0, 0, 0, 0, 1, 0, 0, s, 0, 0, 0, 0, 0, 0, 0, 1, 1},
            {0, 0, 1, 0, 0, -1, 1},
            {1, 1, 1},
            {},
            {},
            {3, 4},
            3,
            7,
            0,
            4};
}

inline vp::Result solve_user(UserFixture& fx, vp::Arena& arena, vp::Control ctrl = vp::Control(),
                             vp::SolveInfo* record = nullptr,
                             vp::FlopRates rates = vp::FlopRates()) {
    const vp::ProblemArrays arrays{fx.A.data(),
                                   fx.m,
                                   fx.n,
                                   fx.b.data(),
                                   fx.f.data(),
                                   fx.cones.data(),
                                   static_cast<int>(fx.cones.size()),
                                   fx.E.data(),
                                   fx.k,
                                   fx.g.data(),
                                   fx.lift_rows};
    std::vector<double> maxima[2];
    const vp::Problem P0 = vp::problem_view(arrays, maxima, arena);
    vp::SolveInfo info;
    vp::SolveInfo& used = record ? *record : info;
    used.start(ctrl, rates);
    return vp::solve_problem(P0, nullptr, nullptr, {ctrl, used, nullptr}, arena);
}

#endif  // VANTOR_TESTS_PIPELINE_FIXTURES_H
