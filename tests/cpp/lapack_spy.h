// Test-only interposers of the BLAS and LAPACK routines that the solver
// module calls.  The api test executable defines dposvx_, dgelss_, dscal_ and
// ddot_ itself and exports them, so the module's calls resolve to these
// definitions first; each forwards to the real routine (found with
// dlsym(RTLD_NEXT, ...)) and lets a test see or steer what happened.
#ifndef VANTOR_TESTS_LAPACK_SPY_H
#define VANTOR_TESTS_LAPACK_SPY_H

#include <vector>

namespace spy {

// Clears every count, injection, snapshot and mode below.
void reset();

// Calls since the last reset().
int dposvx_calls();
int dgelss_calls();

// The info that the real dposvx returned, one entry per call (before any
// injection replaced it).
const std::vector<int>& dposvx_real_infos();

// At the call-th call (1-based, counted since reset) of the routine, the real
// routine runs and then its info is replaced by `info`.
void inject_dposvx_info(int call, int info);
void inject_dgelss_info(int call, int info);

// Copy of the n x n matrix argument (leading dimension n) as it was on entry
// to the latest call, before the routine touched it.
const std::vector<double>& dposvx_matrix_on_entry();
const std::vector<double>& dgelss_matrix_on_entry();

// With this on, dscal_ multiplies every entry by alpha as the reference BLAS
// does (so 0.0 times NaN or Inf stays NaN), whatever the BLAS in use does
// for alpha = 0.
void set_multiplying_dscal(bool on);

// With this on, the x operand of every ddot_ call is recorded, in order.
void set_ddot_recording(bool on);
const std::vector<const double*>& ddot_operands();

}  // namespace spy

#endif  // VANTOR_TESTS_LAPACK_SPY_H
