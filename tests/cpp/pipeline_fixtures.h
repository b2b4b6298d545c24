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
                                   fx.g.data()};
    std::vector<double> maxima[2];
    const vp::Problem P0 = vp::problem_view(arrays, maxima, arena);
    vp::SolveInfo info;
    vp::SolveInfo& used = record ? *record : info;
    used.start(ctrl, rates);
    return vp::solve_problem(P0, nullptr, nullptr, {ctrl, used, nullptr}, arena);
}

#endif  // VANTOR_TESTS_PIPELINE_FIXTURES_H
