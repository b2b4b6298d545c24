/* blascount.so: an LD_PRELOAD shim that counts the dcopy calls of a process
 * by their length and forwards every call to the real BLAS.
 *
 * The benchmark uses it to learn how many plane-search tries and dgrad
 * evaluations an iteration of the core makes: every try copies two vectors
 * of length m (u and z) and every dgrad evaluation four of length L, while
 * the rest of an iteration makes three length-m copies of its own. Only
 * unit-stride copies are counted (the strided ones mirror the Newton matrix
 * on the least-squares path). At exit the counts are written to
 * $BLASCOUNT_OUT as "length count" lines.
 *
 *   cc -O2 -shared -fPIC -o blascount.so blascount.c -ldl
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#define SLOTS 4096
static int len_of[SLOTS];
static long count_of[SLOTS];
static int used;

typedef void (*dcopy_fn)(const int*, const double*, const int*, double*, const int*);
static dcopy_fn real_dcopy;

void dcopy_(const int* n, const double* x, const int* incx, double* y, const int* incy) {
  if (!real_dcopy) real_dcopy = (dcopy_fn)dlsym(RTLD_NEXT, "dcopy_");
  if (*incx != 1 || *incy != 1) { real_dcopy(n, x, incx, y, incy); return; }
  int i;
  for (i = 0; i < used; ++i)
    if (len_of[i] == *n) break;
  if (i == used && used < SLOTS) { len_of[used] = *n; count_of[used] = 0; ++used; }
  if (i < SLOTS) ++count_of[i];
  real_dcopy(n, x, incx, y, incy);
}

__attribute__((destructor)) static void dump(void) {
  const char* out = getenv("BLASCOUNT_OUT");
  if (!out) return;
  FILE* fh = fopen(out, "w");
  if (!fh) return;
  for (int i = 0; i < used; ++i) fprintf(fh, "%d %ld\n", len_of[i], count_of[i]);
  fclose(fh);
}
