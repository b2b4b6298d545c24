// Conversions between R's objects and the pipeline's.
#include "glue/convert.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pipeline/transforms/scaling.h"

namespace vantor {
namespace glue {

namespace {

// An absent vector becomes NULL, which R can tell from one of length zero. The result is
// unprotected, so the caller must store or protect it before allocating again.
SEXP maybe(bool has, const std::vector<double>& v) { return has ? real_vector(v) : R_NilValue; }

// R_CheckUserInterrupt() jumps out of the C++ code when an interrupt is pending, so this must run
// only under R_ToplevelExec(), as no_interrupt_pending() does.
void check_interrupt(void*) { R_CheckUserInterrupt(); }

// `count` strings as a character vector made on first use and kept for the
// process (R_PreserveObject), never modified in place (every result shares
// it): a small solve's result would otherwise spend about as long making
// the strings of its names as copying its data.
SEXP kept_strings(const char* const* values, int count, SEXP& kept) {
    // `kept` is the caller's static, null until the first call. Later calls ignore `values` and
    // `count`, so each static must belong to one fixed set of strings.
    if (kept == nullptr) {
        kept = Rf_allocVector(STRSXP, count);
        // Preserved before the loop, because Rf_mkChar() allocates and a collection could
        // otherwise free the half-filled vector.
        R_PreserveObject(kept);
        for (int i = 0; i < count; ++i) SET_STRING_ELT(kept, i, Rf_mkChar(values[i]));
        // Makes R duplicate the vector before a modification, so renaming the elements of one
        // result leaves the names of the others alone.
        MARK_NOT_MUTABLE(kept);
    }
    return kept;
}

// A list with these names ("" ends them), as Rf_mkNamed() makes it, with
// the names kept (kept_strings()).
SEXP named_list(const char* const* names, SEXP& kept) {
    // The array must end with "", the loop's only stop: {"x", "z", ""} counts 2.
    int count = 0;
    while (names[count][0] != '\0') ++count;
    // `labels` needs no PROTECT, as kept_strings() has preserved it for the process.
    SEXP labels = kept_strings(names, count, kept);
    SEXP out = PROTECT(Rf_allocVector(VECSXP, count));
    Rf_setAttrib(out, R_NamesSymbol, labels);
    UNPROTECT(1);
    return out;
}

// `list` of columns of k rows made a data frame: compact row names 1..k,
// as data.frame() makes them, and the class.
void as_data_frame(SEXP list, int k) {
    // For k = 3 this holds c(NA, -3), R's short form of the row names 1..3; for k = 0 it is an
    // empty integer vector. The caller must keep `list` protected, since allocations follow.
    SEXP rows = PROTECT(Rf_allocVector(INTSXP, k > 0 ? 2 : 0));
    if (k > 0) {
        int* compact = INTEGER(rows);
        compact[0] = NA_INTEGER;
        compact[1] = -k;
    }
    Rf_setAttrib(list, R_RowNamesSymbol, rows);
    static const char* const frame_class[] = {"data.frame"};
    static SEXP class_kept = nullptr;
    Rf_setAttrib(list, R_ClassSymbol, kept_strings(frame_class, 1, class_kept));
    UNPROTECT(1);
}

// A new column of k values of `type` as element i of `list`.
SEXP new_column(SEXP list, int i, SEXPTYPE type, int k) {
    // Nothing allocates between these two calls, so the column needs no PROTECT. Once stored, it
    // lives as long as `list`, which the caller must hold protected.
    SEXP column = Rf_allocVector(type, k);
    SET_VECTOR_ELT(list, i, column);
    return column;
}

// The history as the data frame the result holds: one row per iteration,
// with its deviation column only when the history records it.
SEXP history_frame(const vp::SolveInfo& info, bool deviation) {
    const int k = static_cast<int>(info.hist.size());
    static const char* const all[] = {"iteration", "phase",     "phase_iteration",
                                      "gap",       "deviation", ""};
    static const char* const short_names[] = {"iteration", "phase", "phase_iteration", "gap", ""};
    static SEXP all_kept = nullptr, short_kept = nullptr;
    // The two sets of names differ in length (5 and 4), so each has its own static; with a shared
    // one, the first call's names would go to both kinds of frame.
    SEXP out = PROTECT(deviation ? named_list(all, all_kept) : named_list(short_names, short_kept));
    SEXP it = new_column(out, 0, INTSXP, k);
    SEXP ph = new_column(out, 1, STRSXP, k);
    SEXP pit = new_column(out, 2, INTSXP, k);
    SEXP gap = new_column(out, 3, REALSXP, k);
    // Element 4 exists only in the longer list, so the column may be made only under the same flag
    // that chose the names.
    SEXP dev = deviation ? new_column(out, 4, REALSXP, k) : R_NilValue;
    static SEXP phases_kept = nullptr;
    SEXP phase_names = kept_strings(vp::kPhaseNames, vp::kPhaseCount, phases_kept);
    // These pointers stay valid through the loop: R's collector does not move vectors, and the
    // columns are reachable from the protected `out`.
    int* iteration = INTEGER(it);
    int* phase_iteration = INTEGER(pit);
    double* gaps = REAL(gap);
    double* deviations = deviation ? REAL(dev) : nullptr;
    for (int i = 0; i < k; ++i) {
        const vp::HistoryRow& r = info.hist[i];
        iteration[i] = r.iteration;
        // Rows share the kept phase strings instead of making new ones; r.phase must be a valid
        // index into vp::kPhaseNames.
        SET_STRING_ELT(ph, i, STRING_ELT(phase_names, r.phase));
        phase_iteration[i] = r.phase_iteration;
        gaps[i] = r.gap;
        if (deviations) deviations[i] = r.deviation;
    }
    as_data_frame(out, k);
    UNPROTECT(1);
    return out;
}

// What the result object takes from the solve's record (iterations and
// history) and from its outcome (radius and start).
SEXP state_list(const vp::Result& r, const vp::SolveInfo& info, const vp::Control& ctrl) {
    static const char* const names[] = {"phase_iter", "radius", "warm",          "history",
                                        "start",      "engine", "engine_reason", ""};
    static SEXP kept = nullptr;
    SEXP out = PROTECT(named_list(names, kept));
    // Stored in `out` before anything else allocates, which is why it goes without PROTECT.
    SEXP pit = Rf_allocVector(INTSXP, vp::kPhaseCount);
    SET_VECTOR_ELT(out, 0, pit);
    std::copy(info.phase_iter, info.phase_iter + vp::kPhaseCount, INTEGER(pit));
    // NULL stands for no radius here; vantor_fit() later turns it into NA.
    SET_VECTOR_ELT(out, 1, r.has_radius ? Rf_ScalarReal(r.radius) : R_NilValue);
    // The flag is derived from the same start_choice that element 4 carries as a number, so the
    // two cannot disagree. vantor_fit() looks up the start's name and meaning by that number.
    SET_VECTOR_ELT(out, 2, Rf_ScalarLogical(pipeline::is_warm(r.start_choice)));
    SET_VECTOR_ELT(out, 3, history_frame(info, ctrl.history));
    SET_VECTOR_ELT(out, 4, Rf_ScalarInteger(r.start_choice));
    SET_VECTOR_ELT(out, 5, Rf_mkString(info.engine.name()));
    SET_VECTOR_ELT(out, 6, Rf_mkString(info.engine.reason_text().c_str()));
    UNPROTECT(1);
    return out;
}

}  // namespace

// Names are compared in full, unlike R's `$`, which accepts a partial match on a list; among
// duplicates the first wins.
SEXP field(SEXP list, const char* name) {
    SEXP names = Rf_getAttrib(list, R_NamesSymbol);
    for (R_xlen_t i = 0; i < Rf_xlength(list); ++i)
        if (std::strcmp(CHAR(STRING_ELT(names, i)), name) == 0) return VECTOR_ELT(list, i);
    return R_NilValue;
}

namespace {

// field(list, name), looked for first at `at`, where the R layer puts it:
// the settings in the table's order (.validate_control()), then the rates;
// the problem's f, A, b, cones, E, g (.native_solve()).
SEXP field_at(SEXP list, int at, const char* name) {
    // The position is only a hint: the name there is checked, and a mismatch falls back to the
    // search. A list in another order therefore gives the same elements, only more slowly.
    SEXP names = Rf_getAttrib(list, R_NamesSymbol);
    // The length is tested before the name is read, so a six-element problem asked for "lift_rows"
    // at 6 goes on to field() and yields NULL.
    if (at < Rf_xlength(list) && names != R_NilValue &&
        std::strcmp(CHAR(STRING_ELT(names, at)), name) == 0)
        return VECTOR_ELT(list, at);
    return field(list, name);
}

// The enumerator serves both as the expected position and as the key to the name, so reordering
// the enum without the R list costs speed but not correctness.
SEXP setting_field(SEXP ctrl, vp::Setting id) {
    return field_at(ctrl, static_cast<int>(id), vp::setting(id).name);
}
double real_setting(SEXP ctrl, vp::Setting id) { return Rf_asReal(setting_field(ctrl, id)); }
int whole_setting(SEXP ctrl, vp::Setting id) { return Rf_asInteger(setting_field(ctrl, id)); }
// Comparing with 1 makes NA read as false; NA_LOGICAL is a nonzero integer and would convert to
// true.
bool flag_setting(SEXP ctrl, vp::Setting id) { return Rf_asLogical(setting_field(ctrl, id)) == 1; }

}  // namespace

vp::Control read_control(SEXP ctrl) {
    using S = vp::Setting;
    vp::Control c;
    c.rel_tol = real_setting(ctrl, S::kRelTol);
    c.abs_tol = real_setting(ctrl, S::kAbsTol);
    const SEXP target = setting_field(ctrl, S::kTarget);
    // NULL means that no target was set; has_target records this, and c.target then keeps its
    // default.
    c.has_target = target != R_NilValue;
    if (c.has_target) c.target = Rf_asReal(target);
    c.max_iter = whole_setting(ctrl, S::kMaxIter);
    const SEXP nu = setting_field(ctrl, S::kNu);
    // NULL asks for the automatic choice, and the 0 stored in c.nu is then just a filler to be
    // read together with nu_auto.
    c.nu_auto = nu == R_NilValue;
    c.nu = c.nu_auto ? 0 : Rf_asReal(nu);
    c.history = flag_setting(ctrl, S::kHistory);
    c.time_limit = real_setting(ctrl, S::kTimeLimit);
    c.chunk = whole_setting(ctrl, S::kChunk);
    const SEXP radius = setting_field(ctrl, S::kRadius);
    c.has_radius = radius != R_NilValue;
    if (c.has_radius) c.radius = Rf_asReal(radius);
    c.radius_factor = real_setting(ctrl, S::kRadiusFactor);
    c.radius_growth = real_setting(ctrl, S::kRadiusGrowth);
    c.max_radius_rounds = whole_setting(ctrl, S::kMaxRadiusRounds);
    const SEXP start = setting_field(ctrl, S::kStart);
    // Only the first start choice sets this; any other string gives false.
    c.corrected = std::strcmp(CHAR(STRING_ELT(start, 0)), vp::kStartChoices[0]) == 0;
    c.cheap_start = flag_setting(ctrl, S::kCheapStart);
    const SEXP engine = setting_field(ctrl, S::kEngine);
    // The index of the matching string is cast to the enum, so vp::kEngineChoices and
    // vp::EngineSetting must keep the same order. A string that matches none leaves the default in
    // place.
    for (int e = 0; e < 3; ++e)
        if (std::strcmp(CHAR(STRING_ELT(engine, 0)), vp::kEngineChoices[e]) == 0)
            c.engine = static_cast<vp::EngineSetting>(e);
    const SEXP step = setting_field(ctrl, S::kStep);
    // The same pairing holds between vp::kStepChoices and vp::StepSetting.
    for (int k = 0; k < 3; ++k)
        if (std::strcmp(CHAR(STRING_ELT(step, 0)), vp::kStepChoices[k]) == 0)
            c.step = static_cast<vp::StepSetting>(k);
    return c;
}

BudgetTerms read_budget(SEXP budget) {
    BudgetTerms t;
    // Without a budget the defaults stand, among them started = 0, which means that the time
    // counts from now.
    if (budget == R_NilValue) return t;
    // REAL() does not coerce, so the vector must be of type double and hold at least three
    // elements.
    const double* v = REAL(budget);
    t.rates.dense = v[0];
    t.rates.rank_one = v[1];
    t.started = v[2];
    return t;
}

SEXP real_vector(const std::vector<double>& v) {
    // A copy, so the R object does not depend on the lifetime of `v`; it is returned unprotected.
    SEXP out = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(v.size()));
    std::copy(v.begin(), v.end(), REAL(out));
    return out;
}

namespace {

// R's NA for what the pipeline marks "not applicable" (NaN).
SEXP with_na(const std::vector<double>& v, bool all_na = false) {
    // Needs no PROTECT, since the loop allocates nothing. With all_na the length is kept and each
    // entry becomes NA, so R still sees a vector of the expected size.
    SEXP out = real_vector(v);
    double* values = REAL(out);
    for (R_xlen_t i = 0; i < Rf_xlength(out); ++i)
        if (all_na || std::isnan(values[i])) values[i] = NA_REAL;
    return out;
}

}  // namespace

namespace {

// The well-centred iterate as list(x, z), a warm start for a neighbour.
SEXP centred_list(const vp::Result& r) {
    static const char* const names[] = {"x", "z", ""};
    static SEXP kept = nullptr;
    SEXP out = PROTECT(named_list(names, kept));
    SET_VECTOR_ELT(out, 0, real_vector(r.centred_x));
    SET_VECTOR_ELT(out, 1, real_vector(r.centred_z));
    UNPROTECT(1);
    return out;
}

// The follow-up solves as a data frame: stage, code, objective,
// iterations, seconds; NULL when none ran.
SEXP follow_up_frame(const std::vector<vp::FollowUp>& follow_ups) {
    const int k = static_cast<int>(follow_ups.size());
    // vantor_fit() adds its follow_ups field only when this is not NULL.
    if (k == 0) return R_NilValue;
    const char* names[] = {"stage", "code", "objective", "iterations", "seconds", ""};
    SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
    SEXP stage = new_column(out, 0, STRSXP, k);
    SEXP code = new_column(out, 1, INTSXP, k);
    SEXP objective = new_column(out, 2, REALSXP, k);
    SEXP iterations = new_column(out, 3, INTSXP, k);
    SEXP seconds = new_column(out, 4, REALSXP, k);
    for (int i = 0; i < k; ++i) {
        const vp::FollowUp& f = follow_ups[i];
        SET_STRING_ELT(stage, i, Rf_mkChar(vp::kFollowUpStageNames[f.stage]));
        INTEGER(code)[i] = f.code;
        // NaN is rewritten as NA_real_, so that R prints NA for a solve without an objective.
        REAL(objective)[i] = std::isnan(f.objective) ? NA_REAL : f.objective;
        INTEGER(iterations)[i] = f.iterations;
        REAL(seconds)[i] = f.seconds;
    }
    as_data_frame(out, k);
    UNPROTECT(1);
    return out;
}

}  // namespace

SEXP result_list(const vp::Result& r, const vp::SolveInfo& info, const vp::Control& ctrl,
                 SEXP error) {
    static const char* const names[] = {
        "code",        "x",      "z",      "y",      "objectives",  "tolerance_met", "residuals",
        "certificate", "cert_z", "cert_y", "cert_d", "cert_checks", "notes",         "tight",
        "lapack_info", "scale",  "state",  "error",  "seconds",     "centred",       "refused",
        "follow_ups",  ""};
    static SEXP kept = nullptr;
    // The numbers below are positions in `names`, so an insertion there shifts every later one.
    // Elements not set, such as "refused" without its note, stay NULL, as R fills a new list.
    // `error` is stored only after many allocations, so the caller must keep it protected.
    SEXP out = PROTECT(named_list(names, kept));
    SET_VECTOR_ELT(out, 0, Rf_ScalarInteger(r.code));
    SET_VECTOR_ELT(out, 1, maybe(r.has_x, r.x));
    // Unlike x, which is NULL when absent, z and y keep their length and are filled with NA.
    SET_VECTOR_ELT(out, 2, with_na(r.z, !r.has_z));
    SET_VECTOR_ELT(out, 3, with_na(r.y, !r.has_y));
    SET_VECTOR_ELT(out, 4, with_na({r.primal, r.dual, r.gap}));
    SET_VECTOR_ELT(out, 5, Rf_ScalarInteger(r.tolerance_met));
    SET_VECTOR_ELT(out, 6, with_na(std::vector<double>(r.residuals, r.residuals + 4)));
    SET_VECTOR_ELT(out, 7, Rf_ScalarInteger(r.certificate));
    SET_VECTOR_ELT(out, 8, real_vector(r.cert_z));
    SET_VECTOR_ELT(out, 9, real_vector(r.cert_y));
    SET_VECTOR_ELT(out, 10, real_vector(r.cert_d));
    SET_VECTOR_ELT(out, 11, real_vector(std::vector<double>(r.cert_checks, r.cert_checks + 3)));
    SET_VECTOR_ELT(out, 12, Rf_ScalarInteger(r.notes));
    SET_VECTOR_ELT(out, 13, Rf_ScalarInteger(r.tight));
    // Zero means nothing to report and becomes NULL, which vantor_fit() shows as NA.
    SET_VECTOR_ELT(out, 14, r.lapack_info != 0 ? Rf_ScalarInteger(r.lapack_info) : R_NilValue);
    SET_VECTOR_ELT(out, 15,
                   r.scale_out_of_range
                       ? real_vector(std::vector<double>(r.scale_figures, r.scale_figures + 3))
                       : R_NilValue);
    SET_VECTOR_ELT(out, 16, state_list(r, info, ctrl));
    SET_VECTOR_ELT(out, 17, error);
    SET_VECTOR_ELT(out, 18, Rf_ScalarReal(r.seconds));
    SET_VECTOR_ELT(out, 19, r.has_centred ? centred_list(r) : R_NilValue);
    // The refused step's estimate and the time that was left, for the note.
    if ((r.notes & vp::kNoteStepTooLong) != 0)
        SET_VECTOR_ELT(out, 20,
                       real_vector({info.budget.refused_seconds(), info.budget.refused_left()}));
    SET_VECTOR_ELT(out, 21, follow_up_frame(r.follow_ups));
    UNPROTECT(1);
    return out;
}

UserData read_problem(SEXP P) {
    SEXP A = field_at(P, 1, "A"), cones = field_at(P, 3, "cones"), E = field_at(P, 4, "E");
    SEXP dim = Rf_getAttrib(A, R_DimSymbol);
    // The pointers collected here are borrowed from P's vectors, so P must stay protected for as
    // long as the UserData is in use.
    UserData d;
    vp::ProblemArrays& a = d.arrays;
    a.A = REAL(A);
    // R stores dim as c(rows, columns), so m counts the rows of A and n its columns.
    a.m = INTEGER(dim)[0];
    a.n = INTEGER(dim)[1];
    a.b = REAL(field_at(P, 2, "b"));
    a.f = REAL(field_at(P, 0, "f"));
    a.cones = INTEGER(cones);
    a.L = static_cast<int>(Rf_xlength(cones));
    // Without equality rows, E, k and g keep their defaults; g is read only along with E.
    if (E != R_NilValue) {
        a.E = REAL(E);
        a.k = INTEGER(Rf_getAttrib(E, R_DimSymbol))[0];
        a.g = REAL(field_at(P, 5, "g"));
    }
    const SEXP lift_rows = field_at(P, 6, "lift_rows"), order = field_at(P, 7, "cone_order");
    if (lift_rows != R_NilValue) d.form.lift_rows = Rf_asInteger(lift_rows);
    // The count is held in both the form and the arrays, and the two must agree.
    a.lift_rows = d.form.lift_rows;
    // NULL or any string other than "first" leaves the scalar-last order.
    d.form.scalar_first =
        order != R_NilValue && std::strcmp(CHAR(STRING_ELT(order, 0)), "first") == 0;
    return d;
}

vp::Result not_started() {
    // The fields not set here keep their defaults, so result_list() can convert this like any
    // other result.
    vp::Result r;
    r.code = vp::kInterrupted;
    r.notes = vp::kNoteNoPointYet;
    return r;
}

const char* phase_name(vp::Phase phase) { return vp::kPhaseNames[phase]; }

// R_ToplevelExec() contains the jump and returns FALSE, so the callers' C++ destructors still run.
// The check consumes the interrupt, so a caller that gets false must act on it: a second call
// would not report it again.
bool no_interrupt_pending() { return R_ToplevelExec(check_interrupt, nullptr) != FALSE; }

}  // namespace glue
}  // namespace vantor
