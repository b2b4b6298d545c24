// The "vantor_socp" result made from the native solve's list (result_list()
// or R's own list of a direct solve) and the checked problem: the statuses,
// notes and starts in words from the vocabulary, the iteration counts, the
// certificate, the dimensions, the user's labels and row order.  Built here
// in one pass, since on a small problem R's own building of the same list
// took as long as a tenth of the solve.  The R layer adds the one part that
// needs R's formatting (the other cone order's note, R/cone_order.R).
#include <climits>
#include <cstdio>
#include <cstring>

#include "glue/glue.h"
#include "pipeline/vocabulary.h"

namespace vp = vantor::pipeline;

namespace {

// Every name the result may hold, in the order it holds them, made once for
// the process (their CHARSXPs are shared by every result).
enum Field {
    kX,
    kZ,
    kY,
    kStatus,
    kStatusCode,
    kStatusMeaning,
    kToleranceMet,
    kObjective,
    kDualObjective,
    kGap,
    kIterations,
    kHistory,
    kTime,
    kFollowUps,
    kRadius,
    kWarmStart,
    kStart,
    kStartMeaning,
    kCertificate,
    kResiduals,
    kLapackInfo,
    kEngine,
    kEngineReason,
    kNote,
    kDims,
    kConeOrder,
    kCall,
    kControl,
    kFieldCount
};
constexpr const char* kFieldNames[kFieldCount] = {"x",
                                                  "z",
                                                  "y",
                                                  "status",
                                                  "status_code",
                                                  "status_meaning",
                                                  "tolerance_met",
                                                  "objective",
                                                  "dual_objective",
                                                  "gap",
                                                  "iterations",
                                                  "history",
                                                  "time",
                                                  "follow_ups",
                                                  "radius",
                                                  "warm_start",
                                                  "start",
                                                  "start_meaning",
                                                  "certificate",
                                                  "residuals",
                                                  "lapack_info",
                                                  "engine",
                                                  "engine_reason",
                                                  "note",
                                                  "dims",
                                                  "cone_order",
                                                  "call",
                                                  "control"};

// A character vector of these strings, made on first use and kept for the
// process, never modified (every result shares its elements).
SEXP kept(const char* const* values, int count, SEXP& store) {
    if (store == nullptr) {
        store = Rf_allocVector(STRSXP, count);
        R_PreserveObject(store);
        for (int i = 0; i < count; ++i) SET_STRING_ELT(store, i, Rf_mkChar(values[i]));
    }
    return store;
}

SEXP field_name(Field f) {
    static SEXP store = nullptr;
    return STRING_ELT(kept(kFieldNames, kFieldCount, store), f);
}

// A list being filled field by field, in the result's order.
class ResultList {
  public:
    ResultList() {
        values_ = PROTECT(Rf_allocVector(VECSXP, kFieldCount));
        names_ = PROTECT(Rf_allocVector(STRSXP, kFieldCount));
    }
    void add(Field f, SEXP value) {
        SET_VECTOR_ELT(values_, count_, value);
        SET_STRING_ELT(names_, count_, field_name(f));
        ++count_;
    }
    // The list of the fields added, with the class; ends the builder's
    // protection (the caller protects the result).
    SEXP finish(const char* klass) {
        SEXP out = PROTECT(Rf_allocVector(VECSXP, count_));
        SEXP names = PROTECT(Rf_allocVector(STRSXP, count_));
        for (int i = 0; i < count_; ++i) {
            SET_VECTOR_ELT(out, i, VECTOR_ELT(values_, i));
            SET_STRING_ELT(names, i, STRING_ELT(names_, i));
        }
        Rf_setAttrib(out, R_NamesSymbol, names);
        Rf_setAttrib(out, R_ClassSymbol, Rf_mkString(klass));
        UNPROTECT(4);
        return out;
    }

  private:
    SEXP values_, names_;
    int count_ = 0;
};

// The elements of a named list by name (R_NilValue for none, or for a list
// without names).  Each search starts after the last element found: the
// result reads the lists nearly in their order, so most take one
// comparison.
class Fields {
  public:
    explicit Fields(SEXP list)
        : list_(list),
          names_(TYPEOF(list) == VECSXP ? Rf_getAttrib(list, R_NamesSymbol) : R_NilValue),
          count_(names_ == R_NilValue ? 0 : Rf_xlength(list)) {}
    SEXP operator[](const char* name) {
        for (R_xlen_t k = 0; k < count_; ++k) {
            const R_xlen_t i = (next_ + k) % count_;
            if (std::strcmp(CHAR(STRING_ELT(names_, i)), name) == 0) {
                next_ = i + 1;
                return VECTOR_ELT(list_, i);
            }
        }
        return R_NilValue;
    }

  private:
    SEXP list_, names_;
    R_xlen_t count_, next_ = 0;
};

// Entry i of a numeric vector as a double; NA where there is none.
double real_at(SEXP v, R_xlen_t i) {
    if (i >= Rf_xlength(v)) return NA_REAL;
    if (TYPEOF(v) == REALSXP) return REAL(v)[i];
    if (TYPEOF(v) == INTSXP) return INTEGER(v)[i] == NA_INTEGER ? NA_REAL : INTEGER(v)[i];
    return NA_REAL;
}

// R's string NA, or the string.
SEXP string_or_na(const char* s) { return s ? Rf_mkString(s) : Rf_ScalarString(NA_STRING); }

const vp::StatusEntry* status_entry(int code) {
    return code >= 1 && code <= vp::kStatusCount ? &vp::kStatuses[code - 1] : nullptr;
}

// v with the labels as its names when there are as many (a copy: v may be
// shared with the native list).
SEXP named(SEXP v, SEXP labels) {
    if (labels == R_NilValue || v == R_NilValue || Rf_xlength(v) != Rf_xlength(labels)) return v;
    SEXP out = PROTECT(Rf_shallow_duplicate(v));
    Rf_setAttrib(out, R_NamesSymbol, labels);
    UNPROTECT(1);
    return out;
}

// A vector over the solve's rows in the user's rows: entry i goes to row
// rows[i] (R's v[rows] <- v), when the lengths agree.
SEXP to_user_rows(SEXP v, SEXP rows) {
    if (rows == R_NilValue || v == R_NilValue || Rf_xlength(v) != Rf_xlength(rows)) return v;
    const R_xlen_t count = Rf_xlength(v);
    SEXP out = PROTECT(Rf_allocVector(REALSXP, count));
    for (R_xlen_t i = 0; i < count; ++i) {
        const double row = real_at(rows, i);
        if (!(row >= 1 && row <= count)) {  // not a permutation: as given
            UNPROTECT(1);
            return v;
        }
        REAL(out)[static_cast<R_xlen_t>(row) - 1] = real_at(v, i);
    }
    UNPROTECT(1);
    return out;
}

// A double vector of the first `count` entries of v, with these names.
SEXP named_reals(SEXP v, const char* const* names, int count) {
    SEXP out = PROTECT(Rf_allocVector(REALSXP, count));
    SEXP labels = PROTECT(Rf_allocVector(STRSXP, count));
    for (int i = 0; i < count; ++i) {
        REAL(out)[i] = real_at(v, i);
        SET_STRING_ELT(labels, i, Rf_mkChar(names[i]));
    }
    Rf_setAttrib(out, R_NamesSymbol, labels);
    UNPROTECT(2);
    return out;
}

// The iteration counts by phase and their total, named.
SEXP iteration_counts(SEXP phase_iter) {
    SEXP per_phase = PROTECT(Rf_coerceVector(phase_iter, INTSXP));
    const int k = static_cast<int>(Rf_xlength(per_phase));
    SEXP out = PROTECT(Rf_allocVector(INTSXP, k + 1));
    long long total = 0;
    bool na = false;
    for (int i = 0; i < k; ++i) {
        const int v = INTEGER(per_phase)[i];
        INTEGER(out)[i] = v;
        na = na || v == NA_INTEGER;
        total += v;
    }
    INTEGER(out)
    [k] = na || total > INT_MAX || total < -INT_MAX ? NA_INTEGER : static_cast<int>(total);
    static const char* const total_name[] = {"total"};
    static SEXP phases = nullptr, total_kept = nullptr;
    SEXP names = PROTECT(Rf_allocVector(STRSXP, k + 1));
    for (int i = 0; i < k && i < vp::kPhaseCount; ++i)
        SET_STRING_ELT(names, i, STRING_ELT(kept(vp::kPhaseNames, vp::kPhaseCount, phases), i));
    SET_STRING_ELT(names, k, STRING_ELT(kept(total_name, 1, total_kept), 0));
    Rf_setAttrib(out, R_NamesSymbol, names);
    UNPROTECT(3);
    return out;
}

// The follow-up solves (stage, code, objective, iterations, seconds) as
// the result's table, with each code's status.
SEXP follow_up_table(SEXP frame) {
    const char* names[] = {"stage",     "status", "status_code", "iterations", "seconds",
                           "objective", ""};
    Fields column(frame);
    SEXP stage = column["stage"], code = column["code"], objective = column["objective"];
    SEXP iterations = column["iterations"], seconds = column["seconds"];
    const int k = static_cast<int>(Rf_xlength(code));
    SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
    SET_VECTOR_ELT(out, 0, stage);
    SEXP status = Rf_allocVector(STRSXP, k);
    SET_VECTOR_ELT(out, 1, status);
    for (int i = 0; i < k; ++i) {
        const vp::StatusEntry* s = status_entry(INTEGER(code)[i]);
        SET_STRING_ELT(status, i, s ? Rf_mkChar(s->status) : NA_STRING);
    }
    SET_VECTOR_ELT(out, 2, code);
    SET_VECTOR_ELT(out, 3, iterations);
    SET_VECTOR_ELT(out, 4, seconds);
    SET_VECTOR_ELT(out, 5, objective);
    SEXP rows = PROTECT(Rf_allocVector(INTSXP, 2));
    INTEGER(rows)[0] = NA_INTEGER;
    INTEGER(rows)[1] = -k;
    Rf_setAttrib(out, R_RowNamesSymbol, rows);
    Rf_setAttrib(out, R_ClassSymbol, Rf_mkString("data.frame"));
    UNPROTECT(2);
    return out;
}

// The certificate of an infeasible or unbounded outcome with its checks:
// an equality one (y), an infeasibility one (z, y) or a recession
// direction (d); NULL for none.
SEXP certificate(Fields& native, SEXP rows, Fields& labels) {
    const int type = Rf_asInteger(native["certificate"]);
    if (type < 1 || type > 3) return R_NilValue;
    SEXP cert_z = native["cert_z"], cert_y = native["cert_y"], cert_d = native["cert_d"];
    SEXP ch = native["cert_checks"];
    SEXP y = PROTECT(Rf_xlength(cert_y) > 0 ? named(cert_y, labels["y"]) : R_NilValue);
    static const char* const equality_checks[] = {"max|E'y|", "g'y"};
    static const char* const infeasibility_checks[] = {"cone_violation", "max|A'z + E'y|",
                                                       "b'z - g'y"};
    static const char* const recession_checks[] = {"cone_violation", "max|E d|", "f'd"};
    SEXP out;
    if (type == 1) {
        const char* names[] = {"type", "y", "checks", ""};
        out = PROTECT(Rf_mkNamed(VECSXP, names));
        SET_VECTOR_ELT(out, 0, Rf_mkString("equality"));
        SET_VECTOR_ELT(out, 1, y);
        SET_VECTOR_ELT(out, 2, named_reals(ch, equality_checks, 2));
    } else if (type == 2) {
        const char* names[] = {"type", "z", "y", "checks", ""};
        out = PROTECT(Rf_mkNamed(VECSXP, names));
        SET_VECTOR_ELT(out, 0, Rf_mkString("infeasibility"));
        SEXP z = PROTECT(to_user_rows(cert_z, rows));
        SET_VECTOR_ELT(out, 1, named(z, labels["z"]));
        UNPROTECT(1);
        SET_VECTOR_ELT(out, 2, y);
        SET_VECTOR_ELT(out, 3, named_reals(ch, infeasibility_checks, 3));
    } else {
        const char* names[] = {"type", "d", "checks", ""};
        out = PROTECT(Rf_mkNamed(VECSXP, names));
        SET_VECTOR_ELT(out, 0, Rf_mkString("recession"));
        SET_VECTOR_ELT(out, 1, named(cert_d, labels["x"]));
        SET_VECTOR_ELT(out, 2, named_reals(ch, recession_checks, 3));
    }
    UNPROTECT(2);
    return out;
}

// The native notes (bit flags) in words, in the table's order, with the
// refused step's figures and, without another note, the faces solved on;
// NA for none.
SEXP note(Fields& native) {
    const int bits = Rf_asInteger(native["notes"]);
    const int tight = Rf_asInteger(native["tight"]);
    SEXP refused = native["refused"];
    char text[4096];
    text[0] = '\0';
    for (const vp::NoteEntry& n : vp::kNotes) {
        if ((bits & n.bit) == 0) continue;
        if (text[0] != '\0') std::strncat(text, "; ", sizeof text - std::strlen(text) - 1);
        std::strncat(text, n.wording, sizeof text - std::strlen(text) - 1);
    }
    const bool worded = text[0] != '\0';
    char figures[256];
    if (refused != R_NilValue && worded) {
        std::snprintf(figures, sizeof figures, " (estimated at %.3g s, with %.3g s left)",
                      real_at(refused, 0), real_at(refused, 1));
        std::strncat(text, figures, sizeof text - std::strlen(text) - 1);
    }
    if (!worded && refused == R_NilValue && tight > 0 && tight != NA_INTEGER)
        std::snprintf(text, sizeof text,
                      "the feasible set has no interior: %d cone block%s %s tight at every "
                      "feasible point and %s solved on that face",
                      tight, tight == 1 ? "" : "s", tight == 1 ? "is" : "are",
                      tight == 1 ? "was" : "were");
    return text[0] == '\0' ? Rf_ScalarString(NA_STRING) : Rf_mkString(text);
}

// The problem's sizes: n, m, the cones and the equality rows (integer when
// n and m are, as R's c() makes them).
SEXP dims(Fields& P0) {
    static const char* const names[] = {"n", "m", "cones", "equalities"};
    SEXP cones = P0["cones"], E = P0["E"], n = P0["n"], m = P0["m"];
    const double sizes[] = {real_at(n, 0), real_at(m, 0), static_cast<double>(Rf_xlength(cones)),
                            E == R_NilValue ? 0.0 : real_at(Rf_getAttrib(E, R_DimSymbol), 0)};
    const bool whole = TYPEOF(n) == INTSXP && TYPEOF(m) == INTSXP;
    SEXP out = PROTECT(Rf_allocVector(whole ? INTSXP : REALSXP, 4));
    SEXP labels = PROTECT(Rf_allocVector(STRSXP, 4));
    for (int i = 0; i < 4; ++i) {
        if (whole)
            INTEGER(out)[i] = static_cast<int>(sizes[i]);
        else
            REAL(out)[i] = sizes[i];
        SET_STRING_ELT(labels, i, Rf_mkChar(names[i]));
    }
    Rf_setAttrib(out, R_NamesSymbol, labels);
    UNPROTECT(2);
    return out;
}

// From the solve's record and its outcome: the iteration counts, the
// history, the time, the follow-up solves, the radius and the start.
void add_state(ResultList& fit, Fields& native) {
    Fields state(native["state"]);
    SEXP seconds = native["seconds"], follow_ups = native["follow_ups"];
    SEXP phase_iter = state["phase_iter"], radius = state["radius"], warm = state["warm"];
    SEXP history = state["history"], start = state["start"];
    fit.add(kIterations, iteration_counts(phase_iter));
    fit.add(kHistory, history);
    fit.add(kTime, seconds);
    if (follow_ups != R_NilValue) fit.add(kFollowUps, follow_up_table(follow_ups));
    fit.add(kRadius, radius == R_NilValue ? Rf_ScalarReal(NA_REAL) : radius);
    fit.add(kWarmStart, warm);
    const int choice = start == R_NilValue ? 0 : Rf_asInteger(start);
    if (choice > 0 && choice < vp::kStartCount) {
        fit.add(kStart, Rf_mkString(vp::kStarts[choice].name));
        fit.add(kStartMeaning, Rf_mkString(vp::kStarts[choice].meaning));
    }
}

}  // namespace

// .Call(C_vantor_fit, native, P0, control, call): the result object.
extern "C" SEXP vantor_fit(SEXP native_list, SEXP P0_list, SEXP control, SEXP call) {
    Fields native(native_list), P0(P0_list);
    SEXP E = P0["E"];
    Fields labels(P0["labels"]);
    SEXP rows = P0["rows"];
    SEXP code = native["code"], x = native["x"], z_solve = native["z"], y = native["y"];
    SEXP objectives = native["objectives"];
    const int tolerance = Rf_asInteger(native["tolerance_met"]);
    const vp::StatusEntry* status = status_entry(Rf_asInteger(code));
    ResultList fit;
    fit.add(kX, named(x, labels["x"]));
    SEXP z = PROTECT(to_user_rows(z_solve, rows));
    fit.add(kZ, named(z, labels["z"]));
    UNPROTECT(1);
    fit.add(kY, E == R_NilValue ? R_NilValue : named(y, labels["y"]));
    fit.add(kStatus, string_or_na(status ? status->status : nullptr));
    fit.add(kStatusCode, code);
    fit.add(kStatusMeaning, string_or_na(status ? status->meaning : nullptr));
    fit.add(kToleranceMet, string_or_na(tolerance == 1   ? "relative"
                                        : tolerance == 2 ? "absolute"
                                                         : nullptr));
    fit.add(kObjective, Rf_ScalarReal(real_at(objectives, 0)));
    fit.add(kDualObjective, Rf_ScalarReal(real_at(objectives, 1)));
    fit.add(kGap, Rf_ScalarReal(real_at(objectives, 2)));
    add_state(fit, native);
    fit.add(kCertificate, certificate(native, rows, labels));
    static const char* const residual_names[] = {"primal_cone", "equality", "dual_cone",
                                                 "dual_equation"};
    fit.add(kResiduals, named_reals(native["residuals"], residual_names, 4));
    SEXP lapack = native["lapack_info"];
    fit.add(kLapackInfo, lapack == R_NilValue ? Rf_ScalarInteger(NA_INTEGER) : lapack);
    Fields state(native["state"]);
    fit.add(kEngine, state["engine"]);
    fit.add(kEngineReason, state["engine_reason"]);
    fit.add(kNote, note(native));
    fit.add(kDims, dims(P0));
    SEXP order = P0["cone_order"];
    if (order != R_NilValue && std::strcmp(CHAR(STRING_ELT(order, 0)), "last") != 0)
        fit.add(kConeOrder, order);
    fit.add(kCall, call);
    fit.add(kControl, control);
    return fit.finish("vantor_socp");
}
