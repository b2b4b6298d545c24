// R's side of presolve, for the tests: the presolved problem, the maps of
// given vectors back to the user's coordinates (and forward from them), and
// the face-reduced problem of a given z_r, so that the tests can compare
// them with the R implementation.  The C++ work runs on R's data before any
// R object is made; the result is then built under R_UnwindProtect, which
// frees the C++ state should an allocation fail, so no R error ever jumps
// over a live C++ object.
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include <R.h>
#include <Rinternals.h>

#include "glue/glue.h"
#include "pipeline/presolve.h"
#include "pipeline/presolve_steps.h"

namespace vp = vantor::pipeline;

namespace {

SEXP field(SEXP list, const char* name) {
    SEXP names = Rf_getAttrib(list, R_NamesSymbol);
    if (TYPEOF(list) != VECSXP || names == R_NilValue) return R_NilValue;
    for (R_xlen_t i = 0; i < Rf_xlength(list); ++i)
        if (std::strcmp(CHAR(STRING_ELT(names, i)), name) == 0) return VECTOR_ELT(list, i);
    return R_NilValue;
}

void require(bool ok, const char* what) {
    if (!ok) Rf_error("vantor_presolve_check: %s", what);
}

// A double vector argument (not owning); given = false for NULL.
struct Input {
    const double* data = nullptr;
    int size = 0;
    bool given = false;
};

Input vector_field(SEXP list, const char* name) {
    SEXP v = field(list, name);
    if (v == R_NilValue) return {};
    require(TYPEOF(v) == REALSXP, "double vectors expected");
    return {REAL(v), static_cast<int>(Rf_xlength(v)), true};
}

// A double matrix field: its data and dimensions (rows 0 for NULL).
Input matrix_field(SEXP list, const char* name, int* rows, int* cols) {
    SEXP M = field(list, name);
    *rows = *cols = 0;
    if (M == R_NilValue) return {};
    require(TYPEOF(M) == REALSXP && Rf_isMatrix(M), "double matrices expected");
    *rows = Rf_nrows(M);
    *cols = Rf_ncols(M);
    return {REAL(M), *rows * *cols, true};
}

// Everything read from R, checked for shape (R's errors happen here, before
// any C++ object exists).
struct Inputs {
    int n = 0, m = 0, k = 0, L = 0;
    Input f, A, b, E, g;
    const int* cones = nullptr;
    Input x, z, y, d, x0, z0, zr, fz, fy, signif;
};

Inputs read_inputs(SEXP P0, SEXP vectors) {
    Inputs in;
    int cols = 0, ecols = 0;
    in.f = vector_field(P0, "f");
    in.A = matrix_field(P0, "A", &in.m, &cols);
    in.b = vector_field(P0, "b");
    in.E = matrix_field(P0, "E", &in.k, &ecols);
    in.g = vector_field(P0, "g");
    SEXP cones = field(P0, "cones");
    require(TYPEOF(cones) == INTSXP, "cones must be an integer vector");
    in.cones = INTEGER(cones);
    in.L = static_cast<int>(Rf_xlength(cones));
    in.n = in.f.size;
    require(in.A.given && cols == in.n && in.b.size == in.m, "A, b and f do not conform");
    require(!in.E.given || (ecols == in.n && in.g.size == in.k), "E and g do not conform");
    int rows = 0;
    for (int j = 0; j < in.L; ++j) {
        require(in.cones[j] >= 1, "cone sizes must be positive");
        rows += in.cones[j];
    }
    require(rows == in.m, "the cone sizes do not sum to m");
    const char* names[] = {"x", "z", "y", "d", "x0", "z0", "zr", "fz", "fy", "signif"};
    Input* slots[] = {&in.x, &in.z, &in.y, &in.d, &in.x0, &in.z0, &in.zr, &in.fz, &in.fy,
                      &in.signif};
    for (int i = 0; i < 10; ++i) *slots[i] = vector_field(vectors, names[i]);
    return in;
}

// An optional vector of results.
struct Output {
    bool given = false;
    std::vector<double> v;
    std::vector<double>* ptr() { return given ? &v : nullptr; }
};

// Copies an input when its length is `size`; false on another length.
bool take(const Input& in, int size, Output& out) {
    out.given = in.given;
    if (!in.given) return true;
    if (in.size != size) return false;
    out.v.assign(in.data, in.data + size);
    return true;
}

struct Check {
    vp::Arena arena;
    vp::Problem P0;
    std::vector<double> row0, col0;
    vp::Presolved pre;
    std::unique_ptr<vp::Transform> face;
    Output x, z, y, d, x0, z0, fz, fy, keys;
    bool x0_ok = false, z0_ok = false;
};

void set_problem(const Inputs& in, Check& c) {
    vp::Problem& P = c.P0;
    P.n = in.n;
    P.m = in.m;
    P.A = {const_cast<double*>(in.A.data), in.m, in.n};
    P.b = {const_cast<double*>(in.b.data), in.m};
    P.f = {const_cast<double*>(in.f.data), in.n};
    P.E = {const_cast<double*>(in.E.data), in.k, in.n};
    P.g = {const_cast<double*>(in.g.data), in.k};
    P.lay = vp::make_layout(in.cones, in.L, c.arena);
    c.row0.assign(in.m, 0.0);
    c.col0.assign(in.n, 0.0);
    vp::abs_max(P.A, c.row0.data(), c.col0.data());
    P.row_max = {c.row0.data(), in.m};
    P.col_max = {c.col0.data(), in.n};
}

// The C++ side: a message on failure, null on success.
const char* run(const Inputs& in, Check& c) {
    set_problem(in, c);
    c.pre = vp::presolve(c.P0, c.arena);
    const vp::Problem& P = c.pre.problem();
    if (!take(in.x, P.n, c.x) || !take(in.z, P.m, c.z) || !take(in.y, P.E.rows, c.y) ||
        !take(in.d, P.n, c.d) || !take(in.x0, in.n, c.x0) || !take(in.z0, in.m, c.z0))
        return "a vector has the wrong length";
    // With z, the multipliers come back even when none were given (NA).
    if (c.z.given) c.y.given = true;
    vp::to_user(c.pre, c.x.ptr(), c.z.ptr(), c.y.ptr(), c.d.ptr());
    if (c.x0.given) c.x0_ok = vp::from_user_x(c.pre, c.x0.v);
    if (c.z0.given) c.z0_ok = vp::from_user_z(c.pre, c.z0.v, c.arena);
    // signif(v, 9) as the pairing's hash keys round.
    take(in.signif, in.signif.size, c.keys);
    for (double& v : c.keys.v) v = vp::signif(v, 9);
    if (!in.zr.given) return nullptr;
    if (in.zr.size != P.m) return "zr has the wrong length";
    c.face = vp::face_transform(P, in.zr.data, c.arena);
    if (!c.face || !in.fz.given) return nullptr;
    const vp::Problem& F = c.face->problem();
    if (!take(in.fz, F.m, c.fz) || !take(in.fy, F.E.rows, c.fy))
        return "fz or fy has the wrong length";
    c.face->dual_back(c.fz.v, c.fy.v);
    return nullptr;
}

// --- The result, built under R_UnwindProtect (no C++ object is made here) ---

SEXP real_vector(const double* v, std::size_t n) {
    SEXP out = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(n));
    if (n) std::memcpy(REAL(out), v, sizeof(double) * n);
    return out;
}

SEXP maybe_vector(const Output& o, bool keep_empty) {
    if (!o.given || (o.v.empty() && !keep_empty)) return R_NilValue;
    return real_vector(o.v.data(), o.v.size());
}

SEXP real_matrix(const vp::Mat& M) {
    SEXP out = Rf_allocMatrix(REALSXP, M.rows, M.cols);
    if (M.count()) std::memcpy(REAL(out), M.data, sizeof(double) * M.count());
    return out;
}

SEXP named(const char** names, const SEXP* values, int n) {
    SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
    for (int i = 0; i < n; ++i) SET_VECTOR_ELT(out, i, values[i]);
    UNPROTECT(1);
    return out;
}

SEXP abs_max_list(const vp::Vec& row, const vp::Vec& col) {
    const char* names[] = {"row", "col", ""};
    SEXP values[] = {PROTECT(real_vector(row.data, row.size)),
                     PROTECT(real_vector(col.data, col.size))};
    SEXP out = named(names, values, 2);
    UNPROTECT(2);
    return out;
}

SEXP problem_list(const vp::Problem& P) {
    const char* names[] = {"f", "A", "b", "cones", "E", "g", "abs_max", ""};
    SEXP cones = PROTECT(Rf_allocVector(INTSXP, P.lay.count));
    int* sizes = INTEGER(cones);
    for (int j = 0; j < P.lay.count; ++j) sizes[j] = P.lay.sizes[j];
    const bool has_e = P.E.rows > 0;
    SEXP values[] = {PROTECT(real_vector(P.f.data, P.n)), PROTECT(real_matrix(P.A)),
                     PROTECT(real_vector(P.b.data, P.m)), cones,
                     has_e ? PROTECT(real_matrix(P.E)) : PROTECT(R_NilValue),
                     has_e ? PROTECT(real_vector(P.g.data, P.E.rows)) : PROTECT(R_NilValue),
                     PROTECT(abs_max_list(P.row_max, P.col_max))};
    SEXP out = named(names, values, 7);
    UNPROTECT(7);
    return out;
}

SEXP face_list(const Check& c) {
    if (!c.face) return R_NilValue;
    const char* names[] = {"problem", "tight", "z", "y", ""};
    SEXP values[] = {PROTECT(problem_list(c.face->problem())),
                     PROTECT(Rf_ScalarInteger(c.face->tight())),
                     PROTECT(maybe_vector(c.fz, true)), PROTECT(maybe_vector(c.fy, false))};
    SEXP out = named(names, values, 4);
    UNPROTECT(4);
    return out;
}

SEXP result_list(void* data) {
    const Check& c = *static_cast<const Check*>(data);
    const char* user_names[] = {"x", "z", "y", "d", ""};
    // y is mapped with z; without z it stays as given.
    SEXP user_values[] = {PROTECT(maybe_vector(c.x, true)), PROTECT(maybe_vector(c.z, true)),
                          PROTECT(maybe_vector(c.y, false)), PROTECT(maybe_vector(c.d, true))};
    SEXP user = PROTECT(named(user_names, user_values, 4));
    const char* scale_names[] = {"out_of_range", "size", "b", "f", ""};
    SEXP scale_values[] = {PROTECT(Rf_ScalarLogical(c.pre.scale_out_of_range)),
                           PROTECT(Rf_ScalarReal(c.pre.scale_size)),
                           PROTECT(Rf_ScalarReal(c.pre.scale_b)),
                           PROTECT(Rf_ScalarReal(c.pre.scale_f))};
    SEXP scale = PROTECT(named(scale_names, scale_values, 4));
    const char* names[] = {"problem", "abs_max0", "steps", "scale", "user", "x0", "z0",
                           "face", "signif", ""};
    SEXP values[] = {PROTECT(problem_list(c.pre.problem())),
                     PROTECT(abs_max_list(c.P0.row_max, c.P0.col_max)),
                     PROTECT(Rf_ScalarInteger(static_cast<int>(c.pre.steps.size()))),
                     scale, user,
                     c.x0_ok ? PROTECT(maybe_vector(c.x0, true)) : PROTECT(R_NilValue),
                     c.z0_ok ? PROTECT(maybe_vector(c.z0, true)) : PROTECT(R_NilValue),
                     PROTECT(face_list(c)), PROTECT(maybe_vector(c.keys, true))};
    SEXP out = named(names, values, 9);
    UNPROTECT(17);
    return out;
}

void discard(void* data, Rboolean jump) {
    if (jump) delete static_cast<Check*>(data);
}

}  // namespace

// .Call("vantor_presolve_check", P0, vectors): P0 as .check_problem()
// returns it, vectors a list with any of x, z, y, d (presolved
// coordinates, mapped back as .to_user() does), x0, z0 (a user's start,
// mapped forward), zr (for the face transform of the presolved problem) and
// fz, fy (the face problem's dual, mapped back); signif: values rounded
// to 9 significant digits as the pairing's keys are.
extern "C" SEXP vantor_presolve_check(SEXP P0, SEXP vectors) {
    const Inputs in = read_inputs(P0, vectors);
    Check* check = nullptr;
    const char* failure = nullptr;
    try {
        check = new Check;
        failure = run(in, *check);
    } catch (const std::exception&) {
        failure = "out of memory";
    }
    if (failure) {
        delete check;
        Rf_error("vantor_presolve_check: %s", failure);
    }
    SEXP cont = PROTECT(R_MakeUnwindCont());
    SEXP out = R_UnwindProtect(result_list, check, discard, check, cont);
    delete check;
    UNPROTECT(1);
    return out;
}
