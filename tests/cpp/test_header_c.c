/* include/vantor.h from C, as a C caller sees it: the header compiles as C
 * (the standalone build compiles this file as C99 with -pedantic), and the
 * stated constants and slice offsets describe what socp does.  On the disc
 * (minimise x1 + x2 subject to ||(x1, x2)|| <= 1, from x = 0, z = (1, 1, 2))
 * the absolute test stops the run, and the slack read at its stated offset
 * is A x + b at the returned x.  Prints what differs; exit status 0 when
 * nothing does. */
#include <math.h>
#include <stdio.h>

#include "vantor.h"

static int failures = 0;

static void expect(int holds, const char* what) {
    if (!holds) {
        printf("FAILED: %s\n", what);
        ++failures;
    }
}

int main(void) {
    const int cone_count = 1, cone_sizes[1] = {3}, var_count = 2, limit = 10;
    const int mode = VANTOR_HISTORY_GAP;
    const double cost[2] = {1, 1}, matrix[6] = {1, 0, 0, 0, 1, 0}, offset[3] = {0, 0, 1};
    const double abs_tolerance = 1e-6, rel_tolerance = 0, target = 0, nu = 2;
    double x[2] = {0, 0}, z[3] = {1, 1, 2}, history[11], real_work[64];
    int int_work[2], rows, cols, real_size, int_size, iterations = limit, status = 0, code, i;
    const int n = var_count, m = 3;

    socp_getwork(&cone_count, cone_sizes, &var_count, &limit, &mode, &rows, &cols, &real_size,
                 &int_size);
    expect(real_size == VANTOR_REAL_WORK_PER_VAR_SQUARED * n * n + VANTOR_REAL_WORK_PER_VAR * n +
                            VANTOR_REAL_WORK_PER_ROW * m + VANTOR_REAL_WORK_PER_CONE * cone_count,
           "real_work_size is the stated formula");
    expect(real_size == 64 && int_size == VANTOR_INT_WORK_PER_VAR * n && rows == 1 && cols == 11,
           "the sizes of the disc");
    expect(VANTOR_SLICE_COUNT == 23, "23 slices");

    code = socp(&cone_count, cone_sizes, &var_count, cost, matrix, offset, x, z, &abs_tolerance,
                &rel_tolerance, &target, &iterations, &nu, &status, &mode, history, real_work,
                int_work);
    expect(code == VANTOR_STOPPED, "socp returns VANTOR_STOPPED");
    expect(status == VANTOR_STATUS_ABSOLUTE_GAP, "the absolute test stops the disc");
    expect(fabs(x[0] + 1 / sqrt(2.0)) < 1e-5 && fabs(x[1] + 1 / sqrt(2.0)) < 1e-5,
           "x is -(1, 1)/sqrt(2)");
    /* slack: offset 10n, length m */
    for (i = 0; i < m; ++i) {
        const double u = matrix[i] * x[0] + matrix[m + i] * x[1] + offset[i];
        expect(real_work[VANTOR_LAPACK_WORK_PER_VAR * n + i] == u, "slack at 10n is A x + b");
    }
    return failures == 0 ? 0 : 1;
}
