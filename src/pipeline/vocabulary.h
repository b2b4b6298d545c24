// The solve's vocabulary: its outcomes, the core's stopping codes, the
// phases, the notes and the settings, each defined here once.  The R layer
// reads these tables through .Call(C_vantor_vocabulary)
// (src/glue/vocabulary_entry.cpp) and builds socp_statuses(), the result's
// words and socp_control()'s checks from them.
#ifndef VANTOR_PIPELINE_VOCABULARY_H
#define VANTOR_PIPELINE_VOCABULARY_H

#include <limits>

#include "pipeline/base/cost.h"
#include "vantor.h"

namespace vantor {
namespace pipeline {

// Outcome codes.  They are the user's status_code: their values never change.
enum Status {
    kOptimal = 1,
    kOptimalInaccurate = 2,
    kTargetAttained = 3,
    kTargetUnattainable = 4,
    kInfeasible = 5,
    kInfeasibleInaccurate = 6,
    kUnbounded = 7,
    kUnboundedInaccurate = 8,
    kIterationLimit = 9,
    kTimeLimit = 10,
    kInterrupted = 11,
    kSolverError = 12
};
constexpr int kStatusCount = 12;

// What an outcome says about the problem; the predicates below ask this.
enum class StatusKind { kOptimal, kTarget, kInfeasible, kUnbounded, kLimit, kError };
constexpr const char* kStatusKindNames[] = {"optimal",   "target", "infeasible",
                                            "unbounded", "limit",  "error"};

// One outcome: its code, its own name, the status string of the result
// (the word CVXR and CVXPY use for solver results wherever the meaning is
// the same; the code tells the finer cases apart, the three user limits for
// instance), its kind and its meaning in words.
struct StatusEntry {
    Status code;
    const char* name;
    const char* status;
    StatusKind kind;
    const char* meaning;
};

constexpr StatusEntry kStatuses[kStatusCount] = {
    {kOptimal, "optimal", "optimal", StatusKind::kOptimal, "duality gap within tolerance"},
    {kOptimalInaccurate, "optimal_inaccurate", "optimal_inaccurate", StatusKind::kOptimal,
     "stopped with a duality gap above the tolerance"},
    {kTargetAttained, "target_attained", "target_attained", StatusKind::kTarget,
     "found a feasible x with f'x below the target"},
    {kTargetUnattainable, "target_unattainable", "target_unattainable", StatusKind::kTarget,
     "the dual objective proves that no feasible x goes below the target"},
    {kInfeasible, "infeasible", "infeasible", StatusKind::kInfeasible,
     "primal infeasible, with a certificate"},
    {kInfeasibleInaccurate, "infeasible_inaccurate", "infeasible_inaccurate",
     StatusKind::kInfeasible,
     "no strictly feasible point found and no verified certificate (infeasible, or no interior)"},
    {kUnbounded, "unbounded", "unbounded", StatusKind::kUnbounded,
     "unbounded below, with a recession direction"},
    {kUnboundedInaccurate, "unbounded_inaccurate", "unbounded_inaccurate", StatusKind::kUnbounded,
     "objective kept falling as the bounding radius grew"},
    {kIterationLimit, "iteration_limit", "user_limit", StatusKind::kLimit,
     "iteration limit reached"},
    {kTimeLimit, "time_limit", "user_limit", StatusKind::kLimit, "time limit reached"},
    {kInterrupted, "interrupted", "user_limit", StatusKind::kLimit, "interrupted by the user"},
    {kSolverError, "solver_error", "solver_error", StatusKind::kError,
     "numerical failure: a LAPACK failure in the core, or iterates that left the cones in "
     "rounding"}};

constexpr bool statuses_in_code_order() {
    for (int i = 0; i < kStatusCount; ++i)
        if (kStatuses[i].code != i + 1) return false;
    return true;
}
static_assert(statuses_in_code_order(), "kStatuses[i] must hold code i + 1");

constexpr StatusKind status_kind(int code) { return kStatuses[code - 1].kind; }
constexpr bool is_optimal(int code) { return status_kind(code) == StatusKind::kOptimal; }
constexpr bool is_infeasible(int code) { return status_kind(code) == StatusKind::kInfeasible; }
constexpr bool is_unbounded(int code) { return status_kind(code) == StatusKind::kUnbounded; }
constexpr bool is_limit(int code) { return status_kind(code) == StatusKind::kLimit; }
// The outcome ends at a point whose objectives it reports (perhaps
// inaccurate, or stopped early); an infeasible or unbounded one has none.
constexpr bool has_solution(int code) { return !is_infeasible(code) && !is_unbounded(code); }

// The core's stopping codes: socp()'s `status` (enum vantor_status).
enum CoreStatus {
    kCoreAbsolute = VANTOR_STATUS_ABSOLUTE_GAP,
    kCoreRelative = VANTOR_STATUS_RELATIVE_GAP,
    kCoreTarget = VANTOR_STATUS_TARGET,
    kCoreLimit = VANTOR_STATUS_ITERATION_LIMIT
};

// The phases, as the history, the log and the iteration counts name them.
enum Phase { kFeasibility = 0, kOptimisation = 1, kCertificate = 2, kDirection = 3 };
constexpr int kPhaseCount = 4;
constexpr const char* kPhaseNames[kPhaseCount] = {"feasibility", "optimisation", "certificate",
                                                  "direction"};

// The solves that may follow the first (follow_up.h), by the names the
// result's table of follow-ups gives them.
enum FollowUpStage { kStageConstraints = 0, kStageOtherOrder = 1 };
constexpr int kFollowUpStageCount = 2;
constexpr const char* kFollowUpStageNames[kFollowUpStageCount] = {"constraints_alone",
                                                                  "other_cone_order"};

// Notes attached to an outcome (bit flags).
enum Note {
    kNoteNoInterior = 1,       // no strictly feasible point found
    kNoteNoPointYet = 2,       // stopped before a strictly feasible point
    kNoteBoundActive = 4,      // ||x|| <= R stayed active as R grew
    kNoteNullDirection = 8,    // f along a direction with A d = 0
    kNoteLeftInterior = 16,    // iterates left the cones in rounding
    kNoteEqualities = 32,      // E x = g has no solution
    kNoteStepTooLong = 64,     // the next step would outlast the time limit (not started)
    kNoteNoMultipliers = 128,  // the time limit left no room for the multipliers y
    kNoteFarFromOptimum = 256  // the last pair is not close to an optimum
};

// The notes in words, in the order a result joins them: the loss of the
// interior in rounding first, since it undermines whatever else is said;
// the refused step last, since the R layer appends its figures.
struct NoteEntry {
    Note bit;
    const char* wording;
};
constexpr NoteEntry kNotes[] = {
    {kNoteLeftInterior,
     "the iterates left the interior of the cones in rounding: the data's conditioning is "
     "beyond what the method resolves in double precision"},
    {kNoteNoInterior,
     "no strictly feasible point was found; if the feasible set has no interior, state "
     "equalities with E and g"},
    {kNoteFarFromOptimum,
     "the last pair is not close to an optimum (its x infeasible, its dual point outside the "
     "cones or its relative gap above 1e-4): x is no estimate of the solution"},
    {kNoteBoundActive, "the bound ||x|| <= R stayed active as R grew"},
    {kNoteNullDirection, "f has a component along a direction d with A d = 0"},
    {kNoteNoPointYet, "no strictly feasible point had been found yet"},
    {kNoteEqualities, "the equality constraints E x = g have no solution"},
    {kNoteNoMultipliers,
     "the multipliers y of the equalities were not formed, nor z on the rows that presolve "
     "made equalities: at the time limit they would have taken longer than an iteration"},
    {kNoteStepTooLong,
     "the solve stopped before the time limit: its next step (an iteration, or the "
     "factorisations of the reduction or of a dual point) would take longer than the time "
     "limit left"}};
constexpr int kNoteCount = sizeof(kNotes) / sizeof(kNotes[0]);

// Which start a solve used, and why (the result's `start`).  A given x
// and z are judged by the potential, as every start is: a neighbour's
// optimum lies on the cones' boundary, where the potential is huge, and is
// moved inward first.
enum StartChoice {
    kStartCold = 0,
    kStartGiven = 1,
    kStartAdjusted = 2,
    kStartColdLower = 3,
    kStartNotUsable = 4,
    kStartAbandoned = 5
};
struct StartEntry {
    StartChoice code;
    const char* name;
    const char* meaning;
};
constexpr StartEntry kStarts[] = {
    {kStartCold, "cold", "no start was given"},
    {kStartGiven, "given", "the given x and z, as they were"},
    {kStartAdjusted, "adjusted",
     "the given x and z, moved inward towards the cold start and z corrected towards A'z = f"},
    {kStartColdLower, "cold_lower_potential",
     "the given start was set aside: the cold start had the lower potential"},
    {kStartNotUsable, "not_usable",
     "the given start was set aside: it does not carry over to the presolved problem, or the "
     "problem has no strictly feasible point to move it to"},
    {kStartAbandoned, "abandoned",
     "the run from the given start could not finish at its first radius and was given up for "
     "the cold start (its iterations count)"}};
constexpr int kStartCount = sizeof(kStarts) / sizeof(kStarts[0]);
constexpr bool is_warm(int choice) { return choice == kStartGiven || choice == kStartAdjusted; }

// The settings of socp_control(): name, kind, default and the range the R
// layer holds a value to.  A nullable setting defaults to NULL (none, or
// automatic); the native solve reads all but progress, threads and verbose
// (the R layer's callback, thread count and log).
//
// The defaults were chosen by measurement (bench/defaults.md has the tables,
// bench/measure-defaults.R reproduces them): the total iteration count of
// socp() over random dense problems, the example problems and the
// benchmark's families, one setting varied at a time.  In short: nu = NULL
// (automatic) starts from 8 L^(1/4) in [8, 50] and adapts in the
// optimisation phase, because the best fixed nu grows with the number of
// cones L but the long-only portfolio wants a small one (nu_start() and
// nu_adapt()); radius_factor = 2 because a factor of 1 is too tight when the
// solution is about the size of the first radius; start = "corrected" and
// cheap_start = TRUE save iterations; rel_tol = 1e-8 and abs_tol = 1e-10
// keep the objective within 1e-6 relative of an independent solver by a
// wide margin; chunk = 25 bounds the latency of Ctrl-C and of the time limit
// (chunking does not change the iterates).
//
// The ranges are those on which socp() was seen to work, with some margin:
//   nu               (0, 1e6]: above 1e5 the core aims at a gap far below the
//                    current one and its plane search stalls (iteration
//                    limit at 1e6; at 1e300 rho overflows and the starts
//                    fail).  Small nu is legal but slow (0.1 takes ~20 times
//                    the iterations of the default).
//   radius, radius_factor  [1e-6, 1e12]: the bounding ball, in the scaled
//                    variables.  Below ~1e-8 the start searches divide by
//                    R^2 and R^-2 terms that underflow and the phases report
//                    wrong statuses; above ~1e16 the tail of the bounding
//                    cone swamps the gap in double precision.
//   radius_growth    (1, 1e6], max_radius_rounds [0, 100], and together
//                    radius_growth^max_radius_rounds <= 1e60 (checked in
//                    R): the ball may grow by at most 1e60, which keeps R^2
//                    finite for any first radius in range (the solve failed
//                    once R passed about 1e150).
//   rel_tol          [0, 1]: a relative gap of more than the objective itself
//                    certifies nothing.
enum class Setting {
    kRelTol,
    kAbsTol,
    kTarget,
    kMaxIter,
    kNu,
    kHistory,
    kTimeLimit,
    kChunk,
    kRadius,
    kRadiusFactor,
    kRadiusGrowth,
    kMaxRadiusRounds,
    kStart,
    kCheapStart,
    kEngine,
    kStep,
    kProgress,
    kThreads,
    kVerbose
};
constexpr int kSettingCount = 19;

enum class SettingKind { kReal, kWhole, kFlag, kChoice, kFunction };
constexpr const char* kSettingKindNames[] = {"real", "whole", "flag", "choice", "function"};

// Which ends of a range are open.
enum Ends { kClosed = 0, kLowerOpen = 1, kUpperOpen = 2, kOpen = 3 };

struct SettingEntry {
    Setting id;
    const char* name;
    SettingKind kind;
    bool nullable;
    double value;  // the default: a number, a flag's 0 or 1
    double lower, upper;
    Ends ends;
    const char* const* choices;  // a choice's values, its default first
    int choice_count;
};

// The end of a range with no bound on that side.
constexpr double kNoBound = std::numeric_limits<double>::infinity();
constexpr const char* kStartChoices[] = {"corrected", "centred"};
// The iteration engine: chosen by the cost estimate of each for the
// reduced problem (pipeline/engine/engine_choice.h), the dense core
// (include/vantor.h), or the structured engine (pipeline/engine/), which
// solves the Newton system at the cost of A's sparsity.
constexpr const char* kEngineChoices[] = {"auto", "dense", "structured"};
enum class EngineSetting { kAuto = 0, kDense = 1, kStructured = 2 };
// The Newton system's barrier Hessian: at the slack u (the core's
// iteration, "plain"), or at the primal-dual scaling point of (u, z)
// (pipeline/engine/scaling_point.h, "symmetric"), which the structured
// engine alone forms; "auto" takes the symmetric step wherever the
// structured engine runs.  bench/results.md, "Symmetric step", has the
// measured iterations: on the real-world instances the automatic step
// changes one outcome (sched_50_50_orig, solver_error to optimal) and cuts
// the iterations of the lasso fits by a quarter to three quarters.
constexpr const char* kStepChoices[] = {"auto", "plain", "symmetric"};
enum class StepSetting { kAuto = 0, kPlain = 1, kSymmetric = 2 };

constexpr SettingEntry number_setting(Setting id, const char* name, SettingKind kind, double value,
                                      double lower, double upper, Ends ends = kClosed) {
    return {id, name, kind, false, value, lower, upper, ends, nullptr, 0};
}
constexpr SettingEntry optional_setting(Setting id, const char* name, SettingKind kind,
                                        double lower = -kNoBound, double upper = kNoBound,
                                        Ends ends = kClosed) {
    return {id, name, kind, true, 0, lower, upper, ends, nullptr, 0};
}
constexpr SettingEntry flag_setting(Setting id, const char* name, bool value) {
    return {id, name, SettingKind::kFlag, false, value ? 1.0 : 0.0, 0, 1, kClosed, nullptr, 0};
}

constexpr SettingEntry kSettings[kSettingCount] = {
    number_setting(Setting::kRelTol, "rel_tol", SettingKind::kReal, 1e-8, 0, 1),
    number_setting(Setting::kAbsTol, "abs_tol", SettingKind::kReal, 1e-10, 0, kNoBound, kUpperOpen),
    optional_setting(Setting::kTarget, "target", SettingKind::kReal, -kNoBound, kNoBound, kOpen),
    number_setting(Setting::kMaxIter, "max_iter", SettingKind::kWhole, 500, 0, 1e8),
    optional_setting(Setting::kNu, "nu", SettingKind::kReal, 0, 1e6, kLowerOpen),
    flag_setting(Setting::kHistory, "history", true),
    number_setting(Setting::kTimeLimit, "time_limit", SettingKind::kReal, kNoBound, 0, kNoBound),
    number_setting(Setting::kChunk, "chunk", SettingKind::kWhole, 25, 1, 1e8),
    optional_setting(Setting::kRadius, "radius", SettingKind::kReal, 1e-6, 1e12),
    number_setting(Setting::kRadiusFactor, "radius_factor", SettingKind::kReal, 2, 1e-6, 1e12),
    number_setting(Setting::kRadiusGrowth, "radius_growth", SettingKind::kReal, 100, 1, 1e6,
                   kLowerOpen),
    number_setting(Setting::kMaxRadiusRounds, "max_radius_rounds", SettingKind::kWhole, 4, 0, 100),
    {Setting::kStart, "start", SettingKind::kChoice, false, 0, 0, 0, kClosed, kStartChoices, 2},
    flag_setting(Setting::kCheapStart, "cheap_start", true),
    {Setting::kEngine, "engine", SettingKind::kChoice, false, 0, 0, 0, kClosed, kEngineChoices, 3},
    {Setting::kStep, "step", SettingKind::kChoice, false, 0, 0, 0, kClosed, kStepChoices, 3},
    optional_setting(Setting::kProgress, "progress", SettingKind::kFunction),
    optional_setting(Setting::kThreads, "threads", SettingKind::kWhole, 1, 1e8),
    flag_setting(Setting::kVerbose, "verbose", false)};

constexpr bool settings_in_order() {
    for (int i = 0; i < kSettingCount; ++i)
        if (static_cast<int>(kSettings[i].id) != i) return false;
    return true;
}
static_assert(settings_in_order(), "kSettings[i] must describe Setting i");

constexpr const SettingEntry& setting(Setting id) { return kSettings[static_cast<int>(id)]; }

// The settings as the native solve reads them; the defaults are the table's.
// A nullable setting's default is NULL: no target, nu automatic, the radius
// from the start.
struct Control {
    double rel_tol = setting(Setting::kRelTol).value;
    double abs_tol = setting(Setting::kAbsTol).value;
    bool has_target = false;
    double target = 0;
    int max_iter = static_cast<int>(setting(Setting::kMaxIter).value);
    bool nu_auto = true;
    double nu = 0;  // the fixed weight (read only when nu_auto is false)
    bool history = setting(Setting::kHistory).value != 0;
    double time_limit = setting(Setting::kTimeLimit).value;  // seconds; infinity for none
    int chunk = static_cast<int>(setting(Setting::kChunk).value);
    bool has_radius = false;
    double radius = 0;
    double radius_factor = setting(Setting::kRadiusFactor).value;
    double radius_growth = setting(Setting::kRadiusGrowth).value;
    int max_radius_rounds = static_cast<int>(setting(Setting::kMaxRadiusRounds).value);
    bool corrected = true;  // start = kStartChoices[0]
    bool cheap_start = setting(Setting::kCheapStart).value != 0;
    EngineSetting engine = EngineSetting::kAuto;  // kEngineChoices[engine]
    StepSetting step = StepSetting::kAuto;        // kStepChoices[step]
    // Not a setting: the solved problem's objective is this times the
    // user's (presolve's units of b and f, scaling.cpp); the phases' gap
    // tests, the target and the log map through it (solve.h).
    double objective_factor = 1;
};

}  // namespace pipeline
}  // namespace vantor

#endif
