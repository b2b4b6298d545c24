// R's side of the pipeline's reduction, for the tests: runs reduce() on a
// presolved problem given as an R list and returns the reduced problem, the
// reduction's fields and its maps applied to given vectors, so that they can
// be compared with the R pipeline's .reduce() bit for bit.  The inputs are
// checked before any C++ object exists, the R objects of the result are made
// under R_ToplevelExec, and an error is signalled only once the C++ objects
// are gone, so that no long jump skips a destructor.
#include <R.h>
#include <Rinternals.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "glue/glue.h"
#include "pipeline/reduce.h"

namespace vp = vantor::pipeline;

namespace {

void require(bool ok, const char* what) {
    if (!ok) Rf_error("vantor_reduce_check: %s", what);
}

SEXP field(SEXP list, const char* name) {
    SEXP names = Rf_getAttrib(list, R_NamesSymbol);
    if (names == R_NilValue) return R_NilValue;
    for (R_xlen_t i = 0; i < Rf_xlength(list); ++i)
        if (std::strcmp(CHAR(STRING_ELT(names, i)), name) == 0) return VECTOR_ELT(list, i);
    return R_NilValue;
}

// A double vector of the given length (any length for -1).
vp::Vec vector_field(SEXP list, const char* name, int length) {
    SEXP v = field(list, name);
    require(TYPEOF(v) == REALSXP && (length < 0 || Rf_xlength(v) == length), name);
    return {REAL(v), static_cast<int>(Rf_xlength(v))};
}

// A double matrix, or none (0 x cols) for NULL when allowed.
vp::Mat matrix_field(SEXP list, const char* name, int cols, bool optional) {
    SEXP M = field(list, name);
    if (optional && M == R_NilValue) return {nullptr, 0, cols};
    require(TYPEOF(M) == REALSXP && Rf_isMatrix(M) && (cols < 0 || Rf_ncols(M) == cols), name);
    return {REAL(M), Rf_nrows(M), Rf_ncols(M)};
}

// The maps' arguments: each NULL (not mapped) or a double vector.
struct Arguments {
    const double* v = nullptr;
    const double* d = nullptr;
    const double* x = nullptr;
    const double* z = nullptr;
    int nv = 0, nd = 0, nx = 0, nz = 0;
};

const double* optional_vector(SEXP list, const char* name, int* length) {
    SEXP v = field(list, name);
    if (v == R_NilValue) return nullptr;
    require(TYPEOF(v) == REALSXP, name);
    *length = static_cast<int>(Rf_xlength(v));
    return REAL(v);
}

// The presolved problem's views of R's storage; cones are read later.
vp::Problem read_problem(SEXP P) {
    require(TYPEOF(P) == VECSXP, "P must be a list");
    vp::Problem out;
    out.n = Rf_asInteger(field(P, "n"));
    out.m = Rf_asInteger(field(P, "m"));
    require(out.n >= 0 && out.m > 0, "n and m");
    out.f = vector_field(P, "f", out.n);
    out.A = matrix_field(P, "A", out.n, false);
    require(out.A.rows == out.m, "A must have m rows");
    out.b = vector_field(P, "b", out.m);
    out.E = matrix_field(P, "E", out.n, true);
    out.g = out.E.rows > 0 ? vector_field(P, "g", out.E.rows) : vp::Vec{};
    SEXP cones = field(P, "cones");
    require(TYPEOF(cones) == INTSXP && Rf_xlength(cones) > 0, "cones must be integers");
    int rows = 0;
    for (R_xlen_t j = 0; j < Rf_xlength(cones); ++j) {
        require(INTEGER(cones)[j] >= 1, "cone sizes must be positive");
        rows += INTEGER(cones)[j];
    }
    require(rows == out.m, "cone sizes must sum to m");
    return out;
}

// The reduction's outcome in C++ storage, then as R objects (under
// R_ToplevelExec, into holder's only slot).
struct Outcome {
    vp::Reduction* red = nullptr;
    std::vector<double> x, dx, v, z_old, z_new;
    bool has_x = false, has_dx = false, has_v = false, has_z = false;
    SEXP holder = R_NilValue;
};

SEXP doubles(const double* v, std::size_t n) {
    SEXP out = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(n));
    if (n > 0) std::memcpy(REAL(out), v, sizeof(double) * n);
    return out;
}

SEXP doubles(const std::vector<double>& v) { return doubles(v.data(), v.size()); }

SEXP maybe(bool has, const std::vector<double>& v) { return has ? doubles(v) : R_NilValue; }

SEXP matrix(const vp::Mat& M) {
    SEXP out = PROTECT(Rf_allocMatrix(REALSXP, M.rows, M.cols));
    if (M.count() > 0) std::memcpy(REAL(out), M.data, sizeof(double) * M.count());
    UNPROTECT(1);
    return out;
}

SEXP reduced_list(vp::Reduced& Q) {
    const char* names[] = {"A", "b", "f", "cones", "c0", "gram_chol", ""};
    SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
    SET_VECTOR_ELT(out, 0, matrix(Q.A));
    SET_VECTOR_ELT(out, 1, doubles(Q.b.data, Q.b.size));
    SET_VECTOR_ELT(out, 2, doubles(Q.f.data, Q.f.size));
    SEXP cones = Rf_allocVector(INTSXP, Q.lay.count);
    SET_VECTOR_ELT(out, 3, cones);
    int* sizes = INTEGER(cones);
    for (int j = 0; j < Q.lay.count; ++j) sizes[j] = Q.lay.sizes[j];
    SET_VECTOR_ELT(out, 4, Rf_ScalarReal(Q.c0));
    SET_VECTOR_ELT(out, 5, Q.gram_chol.count() > 0 ? matrix(Q.gram_chol) : R_NilValue);
    UNPROTECT(1);
    return out;
}

void build_list(void* data) {
    auto* o = static_cast<Outcome*>(data);
    vp::Reduction& red = *o->red;
    const char* names[] = {"Q", "xp", "consistent", "eq_cert", "d_null", "rank", "smin",
                           "smax", "col_scale", "to_x", "to_dx", "to_v", "to_z", "from_z",
                           ""};
    SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
    SET_VECTOR_ELT(out, 0, reduced_list(red.reduced()));
    SET_VECTOR_ELT(out, 1, doubles(red.xp));
    SET_VECTOR_ELT(out, 2, Rf_ScalarLogical(red.consistent));
    SET_VECTOR_ELT(out, 3, maybe(!red.consistent, red.eq_cert));
    SET_VECTOR_ELT(out, 4, maybe(red.has_d_null, red.d_null));
    SET_VECTOR_ELT(out, 5, Rf_ScalarInteger(red.rank));
    SET_VECTOR_ELT(out, 6, Rf_ScalarReal(red.smin));
    SET_VECTOR_ELT(out, 7, Rf_ScalarReal(red.smax));
    SET_VECTOR_ELT(out, 8, doubles(red.col_scale));
    SET_VECTOR_ELT(out, 9, maybe(o->has_x, o->x));
    SET_VECTOR_ELT(out, 10, maybe(o->has_dx, o->dx));
    SET_VECTOR_ELT(out, 11, maybe(o->has_v, o->v));
    SET_VECTOR_ELT(out, 12, maybe(o->has_z, o->z_old));
    SET_VECTOR_ELT(out, 13, maybe(o->has_z, o->z_new));
    SET_VECTOR_ELT(o->holder, 0, out);
    UNPROTECT(1);
}

// The maps applied to the arguments whose lengths fit; false (with a
// message) for one that does not.
bool apply_maps(vp::Reduction& red, const vp::Problem& P, const Arguments& a,
                Outcome& o, char* message, std::size_t size) {
    const int n = red.reduced().n, m = P.m;
    if ((a.v && a.nv != n) || (a.d && a.nd != n) || (a.x && a.nx != P.n) ||
        (a.z && a.nz != m)) {
        std::snprintf(message, size, "v and d need %d entries, x %d and z %d", n, P.n, m);
        return false;
    }
    if ((o.has_x = a.v != nullptr)) red.to_x(a.v, o.x);
    if ((o.has_dx = a.d != nullptr)) red.to_dx(a.d, o.dx);
    if ((o.has_v = a.x != nullptr)) red.to_v(a.x, o.v);
    if ((o.has_z = a.z != nullptr)) {
        o.z_old.assign(a.z, a.z + m);
        o.z_new = o.z_old;
        red.to_z(o.z_old);
        red.from_z(o.z_new);
    }
    return true;
}

}  // namespace

// .Call(C_vantor_reduce_check, P, vectors): P the presolved problem (f, A,
// b, cones, E or NULL, g, n, m; doubles and integer cone sizes), vectors a
// list (v, d, x, z) of vectors to map, each NULL or a double vector.
extern "C" SEXP vantor_reduce_check(SEXP P, SEXP vectors) {
    const vp::Problem view = read_problem(P);
    SEXP cones = field(P, "cones");
    require(TYPEOF(vectors) == VECSXP, "vectors must be a list");
    Arguments a;
    a.v = optional_vector(vectors, "v", &a.nv);
    a.d = optional_vector(vectors, "d", &a.nd);
    a.x = optional_vector(vectors, "x", &a.nx);
    a.z = optional_vector(vectors, "z", &a.nz);
    SEXP holder = PROTECT(Rf_allocVector(VECSXP, 1));
    char message[256] = "";
    bool built = false;
    {
        vp::Arena arena;
        vp::Problem Pc = view;
        Pc.lay = vp::make_layout(INTEGER(cones), static_cast<int>(Rf_xlength(cones)), arena);
        try {
            std::unique_ptr<vp::Reduction> red = vp::reduce(Pc, arena);
            Outcome o;
            o.red = red.get();
            o.holder = holder;
            if (apply_maps(*red, Pc, a, o, message, sizeof message))
                built = R_ToplevelExec(build_list, &o) == TRUE;
            if (!built && !message[0])
                std::snprintf(message, sizeof message, "the result could not be built");
        } catch (const std::exception& e) {
            std::snprintf(message, sizeof message, "%s", e.what());
        }
    }
    if (!built) Rf_error("vantor_reduce_check: %s", message);
    UNPROTECT(1);
    return VECTOR_ELT(holder, 0);
}
