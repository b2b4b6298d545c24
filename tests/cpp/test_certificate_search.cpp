// The search for a certificate of infeasibility as a primal point: from a
// dual point that has drifted off A'z = 0 by as much as the margin, a
// certificate that meets A'z = 0 and b'z = -1 to rounding and lies strictly
// inside the cones; and none on a feasible problem, whatever dual point it
// is handed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "pipeline/base/cones.h"
#include "pipeline/phases/phases.h"

namespace vp = vantor::pipeline;

namespace {

// Half-lines on (x1, x2), A column by column: x1 >= 1, x1 <= 1 + gap,
// x2 >= 0, x2 <= 1, x1 + x2 >= 0.  Infeasible for gap < 0, by a margin of
// |gap| against z's scale 1: z = (1, 1, 0, 0, 0) / |gap| has A'z = 0 and
// b'z = -1.
struct Slab {
    std::vector<double> A, b, f;
    std::vector<int> cones;
};

Slab slab(double gap) {
    return {{1, -1, 0, 0, 1, 0, 0, 1, -1, 1}, {-1, 1 + gap, 0, 1, 0}, {0, 0}, {1, 1, 1, 1, 1}};
}

struct Searched {
    std::vector<double> z;
    int iterations = 0;
};

Searched search(Slab& s, const std::vector<double>& zK) {
    vp::Arena arena;
    const int m = static_cast<int>(s.b.size()), n = 2;
    vp::Reduced Q = vp::reduced_view({s.A.data(), m, n}, {s.b.data(), m}, {s.f.data(), n},
                                     vp::make_layout(s.cones.data(), m, arena));
    vp::Control ctrl;
    ctrl.time_limit = INFINITY;
    vp::SolveInfo info;
    info.start(ctrl);
    Searched out;
    out.z = vp::certificate_search(Q, zK.data(), 8, {ctrl, info, nullptr}, arena);
    out.iterations = info.phase_iter[vp::kCertificate];
    return out;
}

TEST(CertificateSearch, TurnsADriftedDualPointIntoAnExactCertificate) {
    const double gap = -1e-7;
    Slab s = slab(gap);
    // The certificate's direction with the second entry off by half the
    // margin (A'z = (-gap/2, 0): as large as the margin -b'z = -gap/2) and
    // the inactive blocks at the rounding of zero.  Moved onto A'z = 0 by
    // least squares it leaves x2 >= 0's dual at -0.011 against a margin of
    // 1 (z's entries 1.2e7), which no check can pass as a proof.
    const std::vector<double> zK = {1, 1 - gap / 2, 1e-12, 1e-12, 1e-12};
    Searched r = search(s, zK);
    ASSERT_EQ(r.z.size(), 5u);
    EXPECT_GT(r.iterations, 0);
    double zmax = 0;
    for (double v : r.z) {
        EXPECT_GT(v, 0);
        zmax = std::max(zmax, std::fabs(v));
    }
    const double a1 = r.z[0] - r.z[1] + r.z[4], a2 = r.z[2] - r.z[3] + r.z[4];
    EXPECT_LE(std::fabs(a1), 1e-12 * zmax);
    EXPECT_LE(std::fabs(a2), 1e-12 * zmax);
    // b'z = -1 to the rounding of its terms (z is of the order 1 / |gap|).
    double bz = 0, terms = 0;
    for (int i = 0; i < 5; ++i) {
        bz += s.b[i] * r.z[i];
        terms += std::fabs(s.b[i] * r.z[i]);
    }
    EXPECT_GT(terms, 1 / -gap);
    EXPECT_LE(std::fabs(bz + 1), 1e-14 * terms);
}

TEST(CertificateSearch, FindsNoCertificateOfAFeasibleProblem) {
    // 1 <= x1 <= 1 + 1e-7: feasible, with a dual point whose b'z < 0.
    Slab s = slab(1e-7);
    const std::vector<double> zK = {1, 0.5, 0.1, 0.1, 0.1};
    EXPECT_TRUE(search(s, zK).z.empty());
}

}  // namespace
