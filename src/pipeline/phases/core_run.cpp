#include "pipeline/phases/core_run.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <memory>

#include "pipeline/engine/structured_engine.h"
#include "vantor.h"

namespace vantor {
namespace pipeline {

double clock_seconds() {
    const std::chrono::duration<double> since = std::chrono::steady_clock::now().time_since_epoch();
    return since.count();
}

void Budget::start(int max_iter, double time_limit, const FlopRates& rates, double started) {
    *this = Budget();
    max_iter_ = max_iter;
    time_limit_ = time_limit;
    rates_ = rates;
    const auto now = std::chrono::steady_clock::now();
    const std::chrono::duration<double> at(started);
    const auto start = std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(at));
    // A start in the future (a clock of another process) counts as now.
    t0_ = started > 0 && start <= now ? start : now;
}

Budget Budget::follow_up(int max_iter) const {
    Budget b;
    b.t0_ = t0_;
    b.time_limit_ = time_limit_;
    b.rates_ = rates_;
    b.max_iter_ = max_iter;
    return b;
}

double Budget::elapsed() const {
    std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0_;
    return d.count();
}

bool Budget::fits(double seconds) {
    const double left = time_left();
    if (!(left > 0)) return false;
    if (!(seconds > left)) return true;
    refused_ = true;
    refused_seconds_ = seconds;
    refused_left_ = left;
    return false;
}

void Budget::spend(int k, double seconds) {
    if (k > 0) {
        sec_per_iter_ = seconds / k;
        measured_ = true;
    }
    used_ += k;
}

void SolveInfo::start(const Control& ctrl, const FlopRates& rates, double started) {
    *this = SolveInfo();
    budget.start(ctrl.max_iter, ctrl.time_limit, rates, started);
    // Until solve_reduced() chooses: the control's engine (a run of the
    // core outside a reduced problem's solve takes it as set).
    engine.structured = ctrl.engine == EngineSetting::kStructured;
}

namespace {

// At most about this many seconds between the caller's hooks.
constexpr double kChunkSeconds = 1;
// Before any measurement, a Newton matrix costing n^2 m >= 1e8 flops an
// iteration (5 to 35 ms measured at n = 400 on one thread, more above) is
// given one iteration a call, so that the first measurement comes soon.
constexpr double kHeavyWork = 1e8;

// Each cone's share of the columns in which its rows of A have a nonzero.
std::vector<double> column_shares(const CoreProblem& prob) {
    std::vector<double> share(prob.cones.size, 0.0);
    for (int j = 0; j < prob.lay.count; ++j) {
        int used = 0;
        for (int c = 0; c < prob.A.cols; ++c) {
            const double* col = prob.A.col(c);
            bool nonzero = false;
            for (int i = prob.lay.starts[j]; i <= prob.lay.tails[j] && !nonzero; ++i)
                nonzero = col[i] != 0;
            used += nonzero;
        }
        share[j] = static_cast<double>(used) / std::max(1, prob.A.cols);
    }
    return share;
}

// The estimate of one iteration of the core on prob, before any has been
// measured: NaN without a time limit or without the rates (no step is
// then refused on an estimate).
double estimated_iteration(const Budget& budget, const CoreProblem& prob) {
    if (!budget.time_limited() || !budget.rates().known())
        return std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> share = column_shares(prob);
    return iteration_seconds(prob.A.cols, {prob.cones.data, prob.cones.size, 0, share.data()},
                             budget.rates());
}

// Iterations a call may make: about a second's worth, and no more than the
// time left allows.  Under a time limit the first call, before any
// measurement, makes one iteration: the estimate may be off by a factor of
// two on a loaded machine (0.010 s estimated, 0.022 s measured), and a call
// it sized at the limit's last iterations would then overrun by several.
int chunk_for_time(const Budget& budget, const CoreProblem& prob, double estimate) {
    double spi = budget.sec_per_iter();
    if (!budget.measured()) {
        double work = static_cast<double>(prob.A.cols) * prob.A.cols * prob.A.rows;
        if (work >= kHeavyWork || budget.time_limited()) return 1;
        spi = estimate;
    }
    if (!(spi > 0)) return INT_MAX;
    double left = budget.time_left();
    double n_it = std::min(kChunkSeconds, left) / spi;
    n_it = std::min(n_it, static_cast<double>(INT_MAX));
    n_it = std::max(1.0, n_it);
    return static_cast<int>(n_it);
}

struct CoreCall {
    int iterations;
    int status;
    int info;
};

// A call that failed: the completed iterations are the history columns written.
CoreCall failed_call(const Vec& history, int limit, int hist_mode, int info) {
    int done = 0;
    for (int k = 0; k <= limit; ++k)
        if (!std::isnan(history[k * hist_mode])) ++done;
    return {std::max(0, done - 1), 0, info};
}

// One call of the core from (x, z), in place; the history of the call in
// `history` (rows x (iterations + 1), NaN beyond what it writes: the caller fills it).
CoreCall core_call(const CoreProblem& prob, double* x, double* z, const Tolerance& tol, int limit,
                   double nu, int hist_mode, Vec history, Vec real_work, IVec int_work) {
    const int L = prob.cones.size;
    const int n = prob.A.cols;
    std::fill(real_work.begin(), real_work.end(), 0.0);
    std::fill(int_work.begin(), int_work.end(), 0);
    int iterations = limit;
    int status = 0;
    int info = socp(&L, prob.cones.data, &n, prob.f.data, prob.A.data, prob.b.data, x, z, &tol.abs,
                    &tol.rel, &tol.target, &iterations, &nu, &status, &hist_mode, history.data,
                    real_work.data, int_work.data);
    if (info != 0) return failed_call(history, limit, hist_mode, info);  // LAPACK failed
    return {iterations, status, 0};
}

// The same call made by the structured engine (pipeline/engine/): its
// history as the core writes it, and its failure of the Newton system as
// a failed solve.
CoreCall engine_call(engine::StructuredEngine& structured, const CoreProblem& prob, double* x,
                     double* z, const Tolerance& tol, int limit, double nu, int hist_mode,
                     bool symmetric, Vec history) {
    int iterations = limit;
    int status = 0;
    const engine::RunSettings settings{tol.abs, tol.rel, tol.target, nu, hist_mode, symmetric};
    const int info = structured.run(prob.f.data, prob.b.data, x, z, settings, &iterations, &status,
                                    history.data);
    if (info != 0) return failed_call(history, limit, hist_mode, info);
    return {iterations, status, 0};
}

void record_history(SolveInfo& info, Phase phase, const Vec& history, int hist_mode, int iterations,
                    bool first) {
    for (int k = first ? 0 : 1; k <= iterations; ++k) {
        HistoryRow row;
        row.iteration = info.budget.used() + k;
        row.phase = phase;
        row.phase_iteration = info.phase_iter[phase] + k;
        row.gap = history[k * hist_mode];
        row.deviation =
            hist_mode == 2 ? history[k * hist_mode + 1] : std::numeric_limits<double>::quiet_NaN();
        info.hist.push_back(row);
    }
}

bool report_chunk(SolveContext cx, Phase phase, const CoreProblem& prob, const double* x,
                  const double* z, const Vec& history, int hist_mode, int iterations, bool last) {
    if (cx.observer == nullptr) return true;
    ChunkReport rep;
    rep.phase = phase;
    rep.iterations = cx.info.budget.used();
    // In the user's objective (presolve's unit of the objective undone).
    const double unit = cx.ctrl.objective_factor;
    rep.primal = (dot(prob.f.data, x, prob.f.size) + prob.c0) / unit;
    rep.dual = (-dot(prob.b.data, z, prob.b.size) + prob.c0) / unit;
    rep.gap = history[iterations * hist_mode];
    rep.deviation = hist_mode == 2 ? history[iterations * hist_mode + 1]
                                   : std::numeric_limits<double>::quiet_NaN();
    rep.last = last;
    rep.x = x;
    rep.n = prob.A.cols;
    rep.z = z;
    rep.m = prob.A.rows;
    return cx.observer->chunk(rep);
}

}  // namespace

namespace {

// A start the core supports: finite, strictly inside the cones on both sides.
bool supported_start(const CoreProblem& prob, const std::vector<double>& x,
                     const std::vector<double>& z, Arena& arena) {
    Arena::Frame frame(arena);
    if (!all_finite(x.data(), x.size()) || !all_finite(z.data(), z.size())) return false;
    Vec u = arena.doubles(prob.A.rows);
    affine(prob.A, x.data(), prob.b.data, u.data);
    return strictly_inside(u.data, prob.lay, arena, 0) &&
           strictly_inside(z.data(), prob.lay, arena, 0);
}

// The record's counters and history after a call of k iterations.
void account_call(SolveInfo& info, Phase phase, const Vec& history, int hist_mode, int k,
                  bool first, std::chrono::steady_clock::time_point t_call) {
    std::chrono::duration<double> d = std::chrono::steady_clock::now() - t_call;
    record_history(info, phase, history, hist_mode, k, first);
    info.phase_iter[phase] += k;
    info.budget.spend(k, d.count());
}

// Whether the run ends after a call: the core stopped or failed, the budget
// or the time is spent, or the phase's own test decided.  Throws Interrupted
// when the caller's hook asked to stop.
bool run_ends(const CoreCall& c, bool go_on, SolveContext cx, Phase phase, const EarlyTest& early,
              RunResult& r) {
    if (c.info != 0) {
        r.outcome = kRunLapack;
        r.info = c.info;
        return true;
    }
    if (c.status != kCoreLimit) {
        r.outcome = kRunStopped;
        r.status = c.status;
        return true;
    }
    if (cx.info.budget.left() <= 0) {
        r.outcome = kRunIterationLimit;
        return true;
    }
    if (!go_on) throw Interrupted{phase, std::move(r.x), std::move(r.z)};
    if (cx.info.budget.time_spent()) {
        r.outcome = kRunTimeLimit;
        return true;
    }
    if (early && early(r.x.data(), r.z.data())) {
        r.outcome = kRunEarly;
        return true;
    }
    return false;
}

}  // namespace

RunResult core_run(const CoreProblem& prob, const double* x0, const double* z0,
                   const Tolerance& tol, const double& nu, SolveContext cx, Phase phase,
                   const EarlyTest& early, int chunk, Arena& arena) {
    Arena::Frame frame(arena);
    const int n = prob.A.cols;
    const int hist_mode = cx.ctrl.history ? 2 : 1;
    RunResult r;
    r.x.assign(x0, x0 + n);
    r.z.assign(z0, z0 + prob.A.rows);
    // Never hand the core a point it does not support.
    if (!supported_start(prob, r.x, r.z, arena)) {
        r.outcome = kRunBadStart;
        return r;
    }
    int rows = 0, cols = 0, rsize = 0, isize = 0;
    const int L = prob.cones.size;
    int zero_limit = 0;
    std::unique_ptr<engine::StructuredEngine> structured;
    if (cx.info.engine.structured) {
        // The structure of the Newton system is analysed once for the run;
        // the dense core's workspace (two n x n matrices) is not needed.
        structured.reset(
            new engine::StructuredEngine(prob.A.data, prob.A.rows, n, prob.cones.data, L));
    } else {
        socp_getwork(&L, prob.cones.data, &n, &zero_limit, &hist_mode, &rows, &cols, &rsize,
                     &isize);
    }
    Vec real_work = arena.doubles(rsize);
    IVec int_work = arena.ints(std::max(1, isize));
    // Once an iteration has been timed the measurement stands in for it.
    // Before, the estimate is the dense core's (cost.h), or the structured
    // engine's from its analysis (NaN when the engine was forced without
    // one: it then runs on the measurement alone).
    Budget& budget = cx.info.budget;
    const double estimate = budget.measured() ? std::numeric_limits<double>::quiet_NaN()
                            : structured      ? cx.info.engine.structured_seconds
                                              : estimated_iteration(budget, prob);
    for (bool first = true;; first = false) {
        // A call whose first iteration would outlast the time left is not
        // made: the run ends at the time limit with the point it has.
        if (!budget.fits(budget.iteration_seconds(estimate))) {
            r.outcome = kRunTimeLimit;
            return r;
        }
        int lim = std::min(std::min(chunk, budget.left()), chunk_for_time(budget, prob, estimate));
        Arena::Frame call_frame(arena);
        // NaN beyond the columns the call writes (failed_call() counts them).
        Vec history = arena.doubles(hist_mode * (lim + 1));
        std::fill(history.begin(), history.end(), std::numeric_limits<double>::quiet_NaN());
        auto t_call = std::chrono::steady_clock::now();
        CoreCall c = structured
                         ? engine_call(*structured, prob, r.x.data(), r.z.data(), tol, lim, nu,
                                       hist_mode, cx.ctrl.step != StepSetting::kPlain, history)
                         : core_call(prob, r.x.data(), r.z.data(), tol, lim, nu, hist_mode, history,
                                     real_work, int_work);
        account_call(cx.info, phase, history, hist_mode, c.iterations, first, t_call);
        bool stops = c.info != 0 || c.status != kCoreLimit || budget.left() <= 0;
        bool go_on = report_chunk(cx, phase, prob, r.x.data(), r.z.data(), history, hist_mode,
                                  c.iterations, stops);
        if (run_ends(c, go_on, cx, phase, early, r)) return r;
    }
}

CoreProblem plus_cone(const Mat& A, const double* b, const Layout& lay, int cols, int size,
                      Arena& arena) {
    const int m = A.rows;
    CoreProblem p;
    p.A = arena.matrix(m + size, cols);
    for (int j = 0; j < A.cols; ++j) std::copy(A.col(j), A.col(j) + m, p.A.col(j));
    p.b = arena.doubles(m + size);
    if (b != nullptr) std::copy(b, b + m, p.b.data);
    p.f = arena.doubles(cols);
    p.cones = arena.ints(lay.count + 1);
    std::copy(lay.sizes.begin(), lay.sizes.end(), p.cones.data);
    p.cones[lay.count] = size;
    p.lay = make_layout(p.cones.data, p.cones.size, arena);
    return p;
}

CoreProblem plus_ball(const Mat& A, const double* b, const Layout& lay, int cols, double R,
                      Arena& arena) {
    const int m = A.rows, n = A.cols;
    CoreProblem p = plus_cone(A, b, lay, cols, n + 1, arena);
    for (int j = 0; j < n; ++j) p.A(m + j, j) = 1;
    p.b[m + n] = R;
    return p;
}

CoreProblem bounded_problem(const Mat& A, const Vec& b, const Vec& f, const Layout& lay, double R,
                            Arena& arena) {
    CoreProblem p = plus_ball(A, b.data, lay, A.cols, R, arena);
    std::copy(f.begin(), f.end(), p.f.data);
    return p;
}

}  // namespace pipeline
}  // namespace vantor
