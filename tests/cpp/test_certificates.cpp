// The verdict on a certificate: near-certificates whose residual is a given
// fraction of the data's scale, on infeasible and feasible problems, with
// and without equalities and a lifted quadratic term, each at several
// scalings of the data.  A rule that scale can fool gives different
// verdicts for the same near-certificate at different scalings.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "pipeline/result.h"
#include "pipeline/transforms/scaling.h"

namespace vp = vantor::pipeline;

namespace {

// A problem in the user's form, dense column-major A (m x n) and E (k x n).
struct Data {
    std::vector<double> A, b, f, E, g;
    std::vector<int> cones;
    int n, m, k;
    int lift_rows = 0;
};

// The data with A and E times sa, b and g times sb (x scales by sb / sa, a
// certificate's z and y by 1 / sb to keep its margin).
Data scaled(Data d, double sa, double sb) {
    for (double& v : d.A) v *= sa;
    for (double& v : d.E) v *= sa;
    for (double& v : d.b) v *= sb;
    for (double& v : d.g) v *= sb;
    return d;
}

vp::Problem view(Data& d, std::vector<double> (&maxima)[2], vp::Arena& arena) {
    vp::ProblemArrays a{d.A.data(),
                        d.m,
                        d.n,
                        d.b.data(),
                        d.f.data(),
                        d.cones.data(),
                        static_cast<int>(d.cones.size()),
                        d.k > 0 ? d.E.data() : nullptr,
                        d.k,
                        d.k > 0 ? d.g.data() : nullptr,
                        d.lift_rows};
    return vp::problem_view(a, maxima, arena);
}

std::vector<double> times(std::vector<double> v, double c) {
    for (double& x : v) x *= c;
    return v;
}

// Infeasibility: the data, a near-certificate (z, y) and the verdict it
// must get.
struct ProofCase {
    std::string name;
    Data data;
    std::vector<double> z, y;
    bool proves;
};

// x >= 1 and x <= 0 (infeasible): z = (1, 1 + delta) has b'z = -1 and
// A'z = -delta.
Data two_bounds() { return {{1, -1}, {-1, 0}, {1}, {}, {}, {1, 1}, 1, 2, 0}; }

// x1 <= -1, x1 + delta x2 >= 0, x2 >= 0: feasible, but only at
// x2 >= 1 / delta; z = (1, 1, 0) has b'z = -1 and A'z = (0, delta).
Data far_feasible(double delta) {
    return {{-1, 1, 0, 0, delta, 1}, {-1, 0, 0}, {1, 1}, {}, {}, {1, 1, 1}, 2, 3, 0};
}

// x <= 0 and E: x = 1 (infeasible): z = 1, y = 1 + delta has
// b'z - g'y = -1 - delta and A'z + E'y = delta.
Data bound_and_equality() { return {{-1}, {0}, {1}, {1}, {1}, {1}, 1, 1, 1}; }

// x1 + x2 = 0 and x1 + x2 = 1 (E alone inconsistent), x1 >= 0.
Data inconsistent_equalities() { return {{1, 0}, {0}, {1, 1}, {1, 1, 1, 1}, {0, 1}, {1}, 2, 1, 2}; }

// The lifted form of 1/2 p x^2 + x subject to x >= 1 and x <= 0 (the
// constraints infeasible): variables (x, t), the extra cone
// ||(sqrt(2 p) x, t - 1)|| <= t + 1 (k = 1) after the user's two rows.
Data lifted_two_bounds(double p) {
    const double s = std::sqrt(2 * p);
    return {
        {1, -1, s, 0, 0, 0, 0, 0, 1, 1}, {-1, 0, 0, -1, 1}, {1, 1}, {}, {}, {1, 1, 3}, 2, 5, 0, 3};
}

// The lifted form of 1/2 p x^2 + x subject to x <= 0 and E: x = 1
// (infeasible): z = 1 on the user's row, y = 1 + delta.
Data lifted_bound_and_equality(double p) {
    const double s = std::sqrt(2 * p);
    return {{-1, s, 0, 0, 0, 0, 1, 1}, {0, 0, -1, 1}, {1, 1}, {1, 0}, {1}, {1, 3}, 2, 4, 1, 3};
}

// The lifted form of 1/2 p x^2 + x subject to x <= -1 alone (feasible).
Data lifted_one_bound(double p) {
    const double s = std::sqrt(2 * p);
    return {{-1, s, 0, 0, 0, 0, 1, 1}, {-1, 0, -1, 1}, {1, 1}, {}, {}, {1, 3}, 2, 4, 0, 3};
}

// On lifted_one_bound(p): z = 1 on the user's row, A'z = -1 there, and the
// extra cone's dual w = (1 / sqrt(2 p), -c, w_+) on its boundary cancels it
// in x's column, leaving (w_- + w_+) ~ 1 / (4 p c) in t's and a margin
// 1 - (w_+ - w_-) ~ 1 - 2c.  For a large p the lifted problem's scale hides
// the residual; the user's constraints have none of that.
std::vector<double> hiding_dual(double p, double c) {
    const double wf = 1 / std::sqrt(2 * p);
    return {1, wf, -c, std::sqrt(wf * wf + c * c)};
}

// Residuals of the near-certificates, as a share of the data's scale: 1e-4,
// twice the tolerance, just within it (2^-20 = 9.54e-7, exact in
// binary so that rounding cannot decide the verdict) and 1e-9.
const double kResiduals[] = {1e-4, 2e-6, 9.5367431640625e-07, 1e-9};
bool within_tolerance(double delta) { return delta < 1e-6; }

std::vector<ProofCase> proof_cases() {
    std::vector<ProofCase> cases;
    for (double delta : kResiduals) {
        const std::string at = " at " + std::to_string(delta);
        const bool small = within_tolerance(delta);
        cases.push_back({"infeasible, no E" + at, two_bounds(), {1, 1 + delta}, {}, small});
        // Feasible, but only beyond 1 / delta: within the tolerance that is
        // beyond 1e6 times the data's scale, where no rule on residuals can
        // tell it from an infeasible problem (the tolerance's own limit).
        cases.push_back({"feasible far out, no E" + at, far_feasible(delta), {1, 1, 0}, {}, small});
        cases.push_back({"infeasible, with E" + at, bound_and_equality(), {1}, {1 + delta}, small});
        cases.push_back(
            {"equalities alone" + at, inconsistent_equalities(), {0}, {-1, 1 + delta}, small});
        cases.push_back(
            {"infeasible, with P" + at, lifted_two_bounds(1), {1, 1 + delta, 0, 0, 0}, {}, small});
        cases.push_back({"infeasible, with P and E" + at,
                         lifted_bound_and_equality(1e6),
                         {1, 0, 0, 0},
                         {1 + delta},
                         small});
    }
    // A near-certificate of the lifted problem alone: never a proof.
    cases.push_back(
        {"feasible, P 1e9 hides A'z", lifted_one_bound(1e9), hiding_dual(1e9, 1e-3), {}, false});
    cases.push_back(
        {"feasible, P 1 hides A'z", lifted_one_bound(1), hiding_dual(1, 1e-3), {}, false});
    return cases;
}

// The scalings each case is judged at: A and E by sa, b and g by sb.
const double kScalings[][2] = {{1, 1},          {1e150, 1},      {1, 1e150},
                               {1e-150, 1e150}, {1e150, 1e-150}, {1e-100, 1e-100}};

TEST(Certificates, ANearCertificateIsJudgedByItsResidualAgainstItsMarginAtEveryScale) {
    for (const ProofCase& c : proof_cases()) {
        for (const auto& s : kScalings) {
            SCOPED_TRACE(c.name + ", A x " + std::to_string(s[0]) + ", b x " +
                         std::to_string(s[1]));
            // A lifted problem is judged as it is: its extra cone is built
            // from P, not from A and b.
            const bool lifted = c.data.lift_rows > 0;
            if (lifted && (s[0] != 1 || s[1] != 1)) continue;
            Data d = scaled(c.data, s[0], s[1]);
            vp::Arena arena;
            std::vector<double> maxima[2];
            const vp::Problem P = view(d, maxima, arena);
            const double u = 1 / s[1];
            EXPECT_EQ(vp::infeasibility_proves(P, times(c.z, u), times(c.y, u), arena), c.proves);
        }
    }
}

// x >= 1 as the cone ||(0)|| <= x - 1 (a head row), and x <= 0: z = (0, 1, 1)
// is the proof; its head raised to 1 + eps leaves z outside its cone by eps,
// which moves b'z by eps when z is projected onto it.
TEST(Certificates, ADualPointOutsideItsConesByAShareOfTheMarginProvesNothing) {
    struct Case {
        double eps;
        bool proves;
    };
    for (const Case& c : {Case{0, true}, Case{1e-9, true}, Case{2e-6, false}, Case{1e-4, false}}) {
        for (const auto& s : kScalings) {
            Data d = scaled({{0, 1, -1}, {0, -1, 0}, {1}, {}, {}, {2, 1}, 1, 3, 0}, s[0], s[1]);
            vp::Arena arena;
            std::vector<double> maxima[2];
            const vp::Problem P = view(d, maxima, arena);
            const std::vector<double> z = times({1 + c.eps, 1, 1}, 1 / s[1]);
            EXPECT_EQ(
                vp::infeasibility_proves(P, c.eps == 0 ? times({0, 1, 1}, 1 / s[1]) : z, {}, arena),
                c.proves)
                << c.eps << " at " << s[0] << ", " << s[1];
        }
    }
}

// Recession: minimise f'x over data with a near-direction d whose residual
// is delta of the data's scale.
struct DirectionCase {
    std::string name;
    Data data;
    std::vector<double> d;
    bool proves;
};

// min -x1 subject to 1 - delta x1 >= 0 and x1 >= 0: bounded (at 1 / delta);
// d = 1 leaves the first half-line by delta.
Data far_bounded(double delta) { return {{-delta, 1}, {1, 0}, {-1}, {}, {}, {1, 1}, 1, 2, 0}; }

// min -x1 subject to x1 >= 0 and delta x1 = 1, x2 = 0: bounded; d = (1, 0)
// leaves E d = (delta, 0).
Data far_equality(double delta) {
    return {{1, 0}, {0}, {-1, 0}, {delta, 0, 0, 1}, {1, 0}, {1}, 2, 1, 2};
}

// min -x1 subject to x1 >= 0, x2 >= 0 and x1 - x2 = 0: unbounded along (1, 1).
Data unbounded_with_equality() {
    return {{1, 0, 0, 1}, {0, 0}, {-1, 0}, {1, -1}, {0}, {1, 1}, 2, 2, 1};
}

TEST(Certificates, ANearDirectionIsJudgedByItsResidualAgainstItsDescentAtEveryScale) {
    std::vector<DirectionCase> cases;
    for (double delta : kResiduals) {
        const std::string at = " at " + std::to_string(delta);
        const bool small = within_tolerance(delta);
        cases.push_back({"bounded far out, no E" + at, far_bounded(delta), {1}, small});
        cases.push_back({"bounded far out, with E" + at, far_equality(delta), {1, 0}, small});
        cases.push_back(
            {"unbounded, with E" + at, unbounded_with_equality(), {1, 1 - delta}, small});
    }
    cases.push_back({"unbounded, exact", unbounded_with_equality(), {1, 1}, true});
    cases.push_back({"ascent", unbounded_with_equality(), {-1, -1}, false});
    for (const DirectionCase& c : cases) {
        for (const auto& s : kScalings) {
            SCOPED_TRACE(c.name + ", A x " + std::to_string(s[0]) + ", b x " +
                         std::to_string(s[1]));
            Data d = scaled(c.data, s[0], s[1]);
            for (double& fj : d.f) fj *= s[1];
            vp::Arena arena;
            std::vector<double> maxima[2];
            const vp::Problem P = view(d, maxima, arena);
            EXPECT_EQ(vp::recession_proves(P, c.d, arena), c.proves);
        }
    }
}

}  // namespace
