// One solve of a reduced problem: its controls, its record, its outcome and
// the caller's hook between chunks of the core.
#ifndef VANTOR_PIPELINE_SOLVE_H
#define VANTOR_PIPELINE_SOLVE_H

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include "pipeline/base/problem.h"
#include "pipeline/engine/engine_choice.h"
#include "pipeline/vocabulary.h"

namespace vantor {
namespace pipeline {

// The unit of the gap tests in the solved problem's objective.  With
// c = ctrl.objective_factor the user's test, gap <= max(abs_tol, rel_tol
// max(1, |objective|)), reads gap <= max(c abs_tol, rel_tol max(c, |obj|))
// in the solved problem's objective.  For c < 1 (large data scaled down)
// that is the test.  For c > 1 (small data scaled up) it would accept
// whatever the data's size hides (a cost of 1e-40 makes every feasible x
// pass): the scaled problem is solved as data of unit size is, to the test
// with unit 1, which is the stricter one, and so the user's is met too.
inline double gap_unit(const Control& ctrl) { return std::min(1.0, ctrl.objective_factor); }

// The target in the solved problem's objective.
inline double solved_target(const Control& ctrl) { return ctrl.objective_factor * ctrl.target; }

// The user's test: |gap| <= max(abs_tol, rel_tol * max(1, |objective|)),
// whatever the sign of the objective, in the unit of gap_unit().  Both
// signs count: a feasible pair has gap >= 0 (weak duality), so a gap below
// -tol is a dual point whose -b'z overshoots the optimum, not a better one.
inline bool gap_ok(double p, double d, const Control& ctrl) {
    const double unit = gap_unit(ctrl);
    const double gap = p - d;
    const double scale = std::max(unit, std::min(std::fabs(p), std::fabs(d)));
    return std::isfinite(gap) &&
           std::fabs(gap) <= std::max(ctrl.abs_tol * unit, ctrl.rel_tol * scale);
}

// What the caller sees after each chunk of the core.
struct ChunkReport {
    Phase phase;
    int iterations;    // iterations of the whole solve so far
    double primal;     // the phase problem's f'x (+ c0 in the optimisation)
    double dual;       // its -b'z (+ c0)
    double gap;        // the last history gap
    double deviation;  // the last history deviation (NaN when not recorded)
    bool last;         // the run stops after this chunk
    const double* x;
    int n;
    const double* z;
    int m;
};

// The caller's hook: logging, the progress callback, interrupts.  Returns
// false to interrupt the solve.
class Observer {
  public:
    virtual ~Observer() = default;
    virtual bool chunk(const ChunkReport& report) = 0;
    // Whether the caller still wants the solve (no interrupt), asked by a
    // solve whose chunks are not the caller's to see.
    virtual bool still_wanted() { return true; }
};

struct HistoryRow {
    int iteration;
    Phase phase;
    int phase_iteration;
    double gap;
    double deviation;
};

// The steady clock in seconds: the time base of Budget::start()'s
// `started`.
double clock_seconds();

// A solve's allowance: the clock, the time limit, the BLAS's rates that
// turn an estimate of flops into seconds, and the iterations.  Every stage,
// call of the core and follow-up solve asks fits() before it starts, so
// that the limit holds to within one iteration whatever runs.
class Budget {
  public:
    // Starts the clock for at most max_iter iterations within time_limit
    // seconds (infinity: no limit) from `started` (clock_seconds() when the
    // caller's own work began; zero: now).
    void start(int max_iter, double time_limit, const FlopRates& rates, double started = 0);
    // The same clock and time limit with a fresh allowance of max_iter
    // iterations: a follow-up solve shares the caller's time, not its
    // iterations.
    Budget follow_up(int max_iter) const;

    double elapsed() const;
    double time_left() const { return time_limit_ - elapsed(); }
    bool time_limited() const { return std::isfinite(time_limit_); }
    bool time_spent() const { return elapsed() >= time_limit_; }
    const FlopRates& rates() const { return rates_; }
    // Whether a step estimated at `seconds` (NaN: unknown) may start:
    // false once the time is spent, and false, recorded as refused, when the
    // estimate exceeds the time left.
    bool fits(double seconds);

    int left() const { return max_iter_ - used_; }
    int used() const { return used_; }
    // k iterations done in `seconds`: from then on their mean stands in for
    // any estimate of one iteration.
    void spend(int k, double seconds);
    bool measured() const { return measured_; }
    double sec_per_iter() const { return sec_per_iter_; }
    // The time of one iteration: the last measured, else `estimate`.
    double iteration_seconds(double estimate) const { return measured_ ? sec_per_iter_ : estimate; }

    // The last step refused on its estimate: whether there was one, its
    // estimate and the time that was left.
    bool refused() const { return refused_; }
    double refused_seconds() const { return refused_seconds_; }
    double refused_left() const { return refused_left_; }

  private:
    std::chrono::steady_clock::time_point t0_;
    double time_limit_ = std::numeric_limits<double>::infinity();
    FlopRates rates_;
    int max_iter_ = 0;
    int used_ = 0;
    bool measured_ = false;
    double sec_per_iter_ = 0;
    bool refused_ = false;
    double refused_seconds_ = 0;
    double refused_left_ = 0;
};

// What a solve records as it goes: its budget, the iterations of each
// phase and the history.
struct SolveInfo {
    Budget budget;
    int phase_iter[kPhaseCount] = {0, 0, 0, 0};
    std::vector<HistoryRow> hist;
    // The engine that runs the iterations: the control's until
    // solve_reduced() chooses for the reduced problem.
    engine::EngineChoice engine;

    // A fresh record of a solve under ctrl's iteration and time limits, its
    // clock started at `started` (Budget::start()); `rates` (cost.h; zero:
    // unknown, no step refused on an estimate) let the limit judge whether a
    // step fits.
    void start(const Control& ctrl, const FlopRates& rates = FlopRates(), double started = 0);
};

// One solve's context: its controls (never changed during the solve), its
// record and the caller's hook (or none).  A view, passed by value.
struct SolveContext {
    const Control& ctrl;
    SolveInfo& info;
    Observer* observer;
};

// The outcome of a solve, in the reduced coordinates.
struct Outcome {
    int code = kSolverError;
    bool has_v = false;
    std::vector<double> v;
    bool has_z = false;
    std::vector<double> z;
    bool has_d = false;  // a recession direction in v's coordinates
    std::vector<double> d;
    bool d_null = false;    // the certificate is the reduction's null direction
    bool has_cert = false;  // an infeasibility certificate z
    std::vector<double> cert;
    bool has_face = false;  // evidence of no interior: z_r in K, A'z_r = 0, b'z_r = 0
    std::vector<double> face;
    // A dual point that did not pass as a certificate here, for the checks
    // in the user's data (empty when there is none).
    std::vector<double> cert_candidate;
    int notes = 0;
    int lapack_info = 0;
    // The optimisation phase's last well-centred iterate (v, z_K): a warm
    // start for a neighbouring problem (its final point lies on the cones'
    // boundary).
    bool has_centred = false;
    std::vector<double> centred_v, centred_z;
    bool abandoned = false;  // a warm run given up for the cold start
    // The radius of the bounding cone in the last round of the phase that
    // ended the solve (none when no round ran), and which start was used.
    bool has_radius = false;
    double radius = 0;
    int start_choice = kStartCold;  // a StartChoice
};

}  // namespace pipeline
}  // namespace vantor

#endif
