// Interposers of dposvx_, dgelss_, dscal_ and ddot_ for the api tests.  The
// signatures are the reference Fortran interface as gfortran builds it: every
// argument by address, and one hidden size_t length per character argument
// after the visible ones (dposvx_ has three: fact, uplo, equed).
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include "lapack_spy.h"

#include <dlfcn.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace {

using dposvx_fn = void (*)(const char*, const char*, const int*, const int*, double*, const int*,
                           double*, const int*, char*, double*, double*, const int*, double*,
                           const int*, double*, double*, double*, double*, int*, int*, std::size_t,
                           std::size_t, std::size_t);
using dgelss_fn = void (*)(const int*, const int*, const int*, double*, const int*, double*,
                           const int*, double*, const double*, int*, double*, const int*, int*);
using dscal_fn = void (*)(const int*, const double*, double*, const int*);
using ddot_fn = double (*)(const int*, const double*, const int*, const double*, const int*);

// RTLD_NEXT starts the search after the object holding this code, so the lookup finds the
// library's routine and not the interposer itself, which would call itself forever. A missing
// symbol aborts, since there would be nothing to forward to.
template <typename Fn>
Fn next_definition(const char* name) {
    void* symbol = dlsym(RTLD_NEXT, name);
    if (symbol == nullptr) {
        std::fprintf(stderr,
                     "lapack_spy: no definition of %s after the test "
                     "executable\n",
                     name);
        std::abort();
    }
    return reinterpret_cast<Fn>(symbol);
}

// Calls are numbered from 1, because each interposer raises its count before comparing it with the
// inject call. The default inject call of 0 therefore matches no call and means no injection.
struct State {
    int dposvx_calls = 0;
    int dgelss_calls = 0;
    std::vector<int> dposvx_real_infos;
    int dposvx_inject_call = 0;
    int dposvx_inject_info = 0;
    int dgelss_inject_call = 0;
    int dgelss_inject_info = 0;
    std::vector<double> dposvx_matrix;
    std::vector<double> dgelss_matrix;
    bool multiplying_dscal = false;
    bool ddot_recording = false;
    std::vector<const double*> ddot_operands;
};

// A function-local static is built on first use, so an interposer reached during another file's
// static initialisation still finds a constructed State.
State& state() {
    static State s;
    return s;
}

// Copies the n x n part of a column-major matrix without the padding between columns: with n = 2
// and lda = 3 it takes entries 0, 1, 3 and 4. Clearing first means only the latest call's matrix
// is kept. The cast widens k * lda beyond int.
void snapshot(std::vector<double>& into, const double* a, int n, int lda) {
    into.clear();
    for (int k = 0; k < n; ++k)
        for (int i = 0; i < n; ++i) into.push_back(a[i + static_cast<std::ptrdiff_t>(k) * lda]);
}

}  // namespace

namespace spy {

// Assigns a fresh State to the same object, so vector references obtained earlier stay bound but
// now see empty vectors. It also switches off both modes and any pending injection.
void reset() { state() = State(); }
int dposvx_calls() { return state().dposvx_calls; }
int dgelss_calls() { return state().dgelss_calls; }
const std::vector<int>& dposvx_real_infos() { return state().dposvx_real_infos; }
// Holds one injection at a time; a second request replaces the first. The call number counts from
// the last reset.
void inject_dposvx_info(int call, int info) {
    state().dposvx_inject_call = call;
    state().dposvx_inject_info = info;
}
void inject_dgelss_info(int call, int info) {
    state().dgelss_inject_call = call;
    state().dgelss_inject_info = info;
}
const std::vector<double>& dposvx_matrix_on_entry() { return state().dposvx_matrix; }
const std::vector<double>& dgelss_matrix_on_entry() { return state().dgelss_matrix; }
void set_multiplying_dscal(bool on) { state().multiplying_dscal = on; }
void set_ddot_recording(bool on) { state().ddot_recording = on; }
const std::vector<const double*>& ddot_operands() { return state().ddot_operands; }

}  // namespace spy

extern "C" {

__attribute__((visibility("default"))) void dposvx_(
    const char* fact, const char* uplo, const int* n, const int* nrhs, double* a, const int* lda,
    double* af, const int* ldaf, char* equed, double* s, double* b, const int* ldb, double* x,
    const int* ldx, double* rcond, double* ferr, double* berr, double* work, int* iwork, int* info,
    std::size_t fact_len, std::size_t uplo_len, std::size_t equed_len) {
    // The lookup runs once, on the first call, and the pointer is reused afterwards.
    static const dposvx_fn real = next_definition<dposvx_fn>("dposvx_");
    State& st = state();
    ++st.dposvx_calls;
    // Taken before forwarding, because the routine may overwrite the matrix when it equilibrates.
    // Both triangles are copied, although with uplo "U" only the upper one is read.
    snapshot(st.dposvx_matrix, a, *n, *lda);
    real(fact, uplo, n, nrhs, a, lda, af, ldaf, equed, s, b, ldb, x, ldx, rcond, ferr, berr, work,
         iwork, info, fact_len, uplo_len, equed_len);
    // The genuine info is stored before any override. After inject_dposvx_info(2, 3), the second
    // call records what LAPACK returned while the caller sees 3, which sends the solver to its
    // least-squares path. The other outputs remain those of the real solve.
    st.dposvx_real_infos.push_back(*info);
    if (st.dposvx_calls == st.dposvx_inject_call) *info = st.dposvx_inject_info;
}

__attribute__((visibility("default"))) void dgelss_(const int* m, const int* n, const int* nrhs,
                                                    double* a, const int* lda, double* b,
                                                    const int* ldb, double* s, const double* rcond,
                                                    int* rank, double* work, const int* lwork,
                                                    int* info) {
    static const dgelss_fn real = next_definition<dgelss_fn>("dgelss_");
    State& st = state();
    ++st.dgelss_calls;
    // The copy must come first, since dgelss destroys its matrix. It is sized n x n, which fits
    // the solver's square system.
    snapshot(st.dgelss_matrix, a, *n, *lda);
    real(m, n, nrhs, a, lda, b, ldb, s, rcond, rank, work, lwork, info);
    if (st.dgelss_calls == st.dgelss_inject_call) *info = st.dgelss_inject_info;
}

__attribute__((visibility("default"))) void dscal_(const int* n, const double* alpha, double* x,
                                                   const int* incx) {
    static const dscal_fn real = next_definition<dscal_fn>("dscal_");
    // Multiplies every element even when alpha is 0.0, so a NaN or infinity in x becomes NaN where
    // a BLAS that stores plain zeros would hide it. Strides other than 1 still go to the library.
    if (state().multiplying_dscal && *incx == 1) {
        for (int i = 0; i < *n; ++i) x[i] = *alpha * x[i];
        return;
    }
    real(n, alpha, x, incx);
}

__attribute__((visibility("default"))) double ddot_(const int* n, const double* x, const int* incx,
                                                    const double* y, const int* incy) {
    static const ddot_fn real = next_definition<ddot_fn>("ddot_");
    // Keeps only the address of the first operand, not its values, so a test can tell which buffer
    // was passed but not what it held at the time.
    if (state().ddot_recording) state().ddot_operands.push_back(x);
    return real(n, x, incx, y, incy);
}

}  // extern "C"
