// Counting of heap allocations made anywhere in the process (the module,
// the BLAS and LAPACK, the C++ runtime) while the counter is armed.
//
// Plain build: the test executable defines and exports malloc, calloc,
// realloc, free and the aligned variants, so every shared library's calls
// resolve to them; each forwards to glibc's __libc_* routine.  operator new
// reaches them through libstdc++'s malloc.  Sanitized build: AddressSanitizer
// owns malloc, so the counter is its allocation hook instead
// (__sanitizer_install_malloc_and_free_hooks), which sees the same calls.
// Memory mapped directly with mmap (OpenBLAS's buffer pool) is not a heap
// allocation and is not counted.
#ifndef VANTOR_TESTS_ALLOC_COUNTER_H
#define VANTOR_TESTS_ALLOC_COUNTER_H

#ifdef __cplusplus
extern "C" {
#endif

// Starts counting from zero.
void alloc_counter_arm(void);

// Stops counting; returns the number of allocations since the arm.
long alloc_counter_disarm(void);

// 1 when the counter works in this build (the interposers or the hook are
// in place), else 0.
int alloc_counter_available(void);

#ifdef __cplusplus
}
#endif

#endif  // VANTOR_TESTS_ALLOC_COUNTER_H
