// R's view of the solve's vocabulary (src/pipeline/vocabulary.h): the
// outcomes, the phases, the notes and the settings, as lists of columns that
// the R layer reads once (R/vocabulary.R).
#include <R.h>
#include <Rinternals.h>

#include "glue/glue.h"
#include "pipeline/vocabulary.h"

namespace vp = vantor::pipeline;

namespace {

// Returns a character vector with one element per C string, in array order; a count of 0 gives
// character(0). The vector stays protected through the loop because each Rf_mkChar may allocate
// and so trigger a collection. The result comes back unprotected, so a caller must store or
// protect it before allocating again.
SEXP strings(const char* const* values, int count) {
    SEXP out = PROTECT(Rf_allocVector(STRSXP, count));
    for (int i = 0; i < count; ++i) SET_STRING_ELT(out, i, Rf_mkChar(values[i]));
    UNPROTECT(1);
    return out;
}

// Builds the status table column by column: row i of every column comes from kStatuses[i], so the
// columns stay parallel.
SEXP status_columns() {
    // The empty string ends the list for Rf_mkNamed and makes no element, so these six strings
    // give five columns.
    const char* names[] = {"code", "name", "status", "kind", "meaning", ""};
    SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
    SEXP code = Rf_allocVector(INTSXP, vp::kStatusCount);
    // Storing the column in the protected list keeps it alive through the allocations that follow,
    // so the raw pointer taken next stays valid.
    SET_VECTOR_ELT(out, 0, code);
    int* codes = INTEGER(code);
    for (int col = 1; col < 5; ++col)
        SET_VECTOR_ELT(out, col, Rf_allocVector(STRSXP, vp::kStatusCount));
    for (int i = 0; i < vp::kStatusCount; ++i) {
        const vp::StatusEntry& s = vp::kStatuses[i];
        codes[i] = s.code;
        SET_STRING_ELT(VECTOR_ELT(out, 1), i, Rf_mkChar(s.name));
        SET_STRING_ELT(VECTOR_ELT(out, 2), i, Rf_mkChar(s.status));
        // The kind's numeric value is the index into kStatusKindNames, so the enum and that array
        // must keep the same order.
        SET_STRING_ELT(VECTOR_ELT(out, 3), i,
                       Rf_mkChar(vp::kStatusKindNames[static_cast<int>(s.kind)]));
        SET_STRING_ELT(VECTOR_ELT(out, 4), i, Rf_mkChar(s.meaning));
    }
    UNPROTECT(1);
    return out;
}

SEXP note_columns() {
    const char* names[] = {"bit", "wording", ""};
    SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
    SEXP bit = Rf_allocVector(INTSXP, vp::kNoteCount);
    SET_VECTOR_ELT(out, 0, bit);
    int* bits = INTEGER(bit);
    SEXP wording = Rf_allocVector(STRSXP, vp::kNoteCount);
    SET_VECTOR_ELT(out, 1, wording);
    for (int i = 0; i < vp::kNoteCount; ++i) {
        bits[i] = vp::kNotes[i].bit;
        SET_STRING_ELT(wording, i, Rf_mkChar(vp::kNotes[i].wording));
    }
    UNPROTECT(1);
    return out;
}

// The starts, in code order (code i at position i + 1): name and meaning.
SEXP start_columns() {
    const char* names[] = {"name", "meaning", ""};
    SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
    SEXP name = Rf_allocVector(STRSXP, vp::kStartCount);
    SET_VECTOR_ELT(out, 0, name);
    SEXP meaning = Rf_allocVector(STRSXP, vp::kStartCount);
    SET_VECTOR_ELT(out, 1, meaning);
    for (int i = 0; i < vp::kStartCount; ++i) {
        // Rows are placed by code, not by table position: an entry with code 2 fills C index 2,
        // which R reads as element 3, wherever it stands in kStarts. The codes must therefore be
        // distinct and run from 0 to kStartCount - 1.
        SET_STRING_ELT(name, vp::kStarts[i].code, Rf_mkChar(vp::kStarts[i].name));
        SET_STRING_ELT(meaning, vp::kStarts[i].code, Rf_mkChar(vp::kStarts[i].meaning));
    }
    UNPROTECT(1);
    return out;
}

// A setting's default as R holds it: NULL, a double, an integer, a flag or
// the first choice.
SEXP setting_default(const vp::SettingEntry& s) {
    // Tested before the kind, so a nullable setting gives NULL whatever its value field holds.
    if (s.nullable) return R_NilValue;
    switch (s.kind) {
        case vp::SettingKind::kWhole:
            // The table holds the number as a double; the cast drops any fraction, so it must be a
            // whole number within int range.
            return Rf_ScalarInteger(static_cast<int>(s.value));
        case vp::SettingKind::kFlag:
            return Rf_ScalarLogical(s.value != 0);
        case vp::SettingKind::kChoice:
            // A choice setting that is not nullable needs at least one choice, and reordering its
            // choices changes its default.
            return Rf_mkString(s.choices[0]);
        default:
            return Rf_ScalarReal(s.value);
    }
}

// One list per setting, named by the setting, with the fields R's checks
// read (kind, lower, upper, lower_open, upper_open, nullable, choices) and
// the default.
SEXP setting_list(const vp::SettingEntry& s) {
    const char* names[] = {"kind",    "lower",   "upper", "lower_open", "upper_open", "nullable",
                           "choices", "default", ""};
    SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
    SET_VECTOR_ELT(out, 0, Rf_mkString(vp::kSettingKindNames[static_cast<int>(s.kind)]));
    SET_VECTOR_ELT(out, 1, Rf_ScalarReal(s.lower));
    SET_VECTOR_ELT(out, 2, Rf_ScalarReal(s.upper));
    // ends is a bit mask: with only kLowerOpen set, lower_open is TRUE and upper_open FALSE.
    SET_VECTOR_ELT(out, 3, Rf_ScalarLogical((s.ends & vp::kLowerOpen) != 0));
    SET_VECTOR_ELT(out, 4, Rf_ScalarLogical((s.ends & vp::kUpperOpen) != 0));
    SET_VECTOR_ELT(out, 5, Rf_ScalarLogical(s.nullable));
    // Without choices the element is kept and holds NULL, so every setting's list has the same
    // eight names.
    SET_VECTOR_ELT(out, 6, s.choices ? strings(s.choices, s.choice_count) : R_NilValue);
    SET_VECTOR_ELT(out, 7, setting_default(s));
    UNPROTECT(1);
    return out;
}

SEXP setting_lists() {
    SEXP out = PROTECT(Rf_allocVector(VECSXP, vp::kSettingCount));
    // The names need their own protection, since setting_list allocates on every pass before they
    // are attached to the list.
    SEXP names = PROTECT(Rf_allocVector(STRSXP, vp::kSettingCount));
    for (int i = 0; i < vp::kSettingCount; ++i) {
        SET_VECTOR_ELT(out, i, setting_list(vp::kSettings[i]));
        SET_STRING_ELT(names, i, Rf_mkChar(vp::kSettings[i].name));
    }
    Rf_setAttrib(out, R_NamesSymbol, names);
    UNPROTECT(2);
    return out;
}

}  // namespace

// .Call(C_vantor_vocabulary): list(statuses, phases, notes, settings, starts).
extern "C" SEXP vantor_vocabulary() {
    const char* names[] = {"statuses", "phases", "notes", "settings", "starts", ""};
    SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
    // Each builder returns an unprotected object, which is stored in the protected list before the
    // next builder allocates. The slot numbers must follow the order of names above.
    SET_VECTOR_ELT(out, 0, status_columns());
    SET_VECTOR_ELT(out, 1, strings(vp::kPhaseNames, vp::kPhaseCount));
    SET_VECTOR_ELT(out, 2, note_columns());
    SET_VECTOR_ELT(out, 3, setting_lists());
    SET_VECTOR_ELT(out, 4, start_columns());
    UNPROTECT(1);
    return out;
}
