// The result in the user's coordinates: the point, its multipliers, the
// certificate and the independent checks the user is shown.
#ifndef VANTOR_PIPELINE_RESULT_H
#define VANTOR_PIPELINE_RESULT_H

#include <vector>

#include "pipeline/transforms/presolve.h"
#include "pipeline/transforms/reduce.h"
#include "pipeline/solve.h"

namespace vantor {
namespace pipeline {

enum CertificateType { kNoCertificate = 0, kEquality = 1, kInfeasibility = 2, kRecession = 3 };

// A solve that followed the first (follow_up.h): what it found and what it
// cost.
struct FollowUp {
    FollowUpStage stage = kStageConstraints;
    int code = kSolverError;
    double objective = 0;  // its primal objective (NaN: not applicable)
    int iterations = 0;
    double seconds = 0;
};

struct Result {
    int code = kSolverError;
    bool has_x = false;
    std::vector<double> x;  // n
    bool has_z = false;     // else z and y are "not available" (NaN here)
    bool has_y = false;
    std::vector<double> z;                 // m (NaN where there is no dual point)
    std::vector<double> y;                 // k (NaN likewise; empty without E)
    double primal = 0, dual = 0, gap = 0;  // NaN for "not applicable"
    int tolerance_met = 0;                 // 0 not optimal, 1 relative, 2 absolute
    double residuals[4] = {0, 0, 0,
                           0};  // primal cone, equality, dual cone, dual equation (NaN: n/a)
    int certificate = kNoCertificate;
    std::vector<double> cert_z, cert_y, cert_d;
    double cert_checks[3] = {0, 0, 0};
    int notes = 0;
    int tight = 0;  // blocks solved on their face (facial reduction)
    int lapack_info = 0;
    double seconds = 0;  // the solve's time (set by the batch entry)
    bool scale_out_of_range = false;
    double scale_figures[3] = {0, 0, 0};
    bool has_centred = false;  // the outcome's well-centred iterate, in P0's coordinates
    std::vector<double> centred_x, centred_z;
    bool has_radius = false;  // the final bounding radius (Outcome::radius)
    double radius = 0;
    int start_choice = kStartCold;     // a StartChoice
    std::vector<FollowUp> follow_ups;  // in the order they ran
};

// The phases' outcome (z and the certificate already in the presolved rows)
// mapped back to P0 and checked there.  `red` and `pre` map back.  Without
// `with_multipliers` the multipliers y of P's equalities are not formed
// (not available, with kNoteNoMultipliers): the time limit leaves no room.
Result finish(const Outcome& out, const Problem& P0, const Problem& P, const Presolved& pre,
              const Reduction& red, const Control& ctrl, Arena& arena,
              bool with_multipliers = true);

// Whether a certificate proves what it claims, by its residuals against
// its margin at the data's scale (result.cpp): (z, y) that P0's constraints
// are infeasible (z empty: y that E x = g is), d that its objective is
// unbounded below.
bool infeasibility_proves(const Problem& P0, const std::vector<double>& z,
                          const std::vector<double>& y, Arena& arena);
bool recession_proves(const Problem& P0, const std::vector<double>& d, Arena& arena);

// Multipliers y of E x = g for the dual residual r = f - A'z: the
// least-squares solution of E'y = r, 0 for the rows of E that depend on
// earlier ones.
std::vector<double> multipliers(const Problem& P, const std::vector<double>& r, Arena& arena);

}  // namespace pipeline
}  // namespace vantor

#endif
