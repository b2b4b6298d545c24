// Duality gap and deviation from centrality of a primal-dual pair.
//
// deviation = 2L (ln gap - ln L) - sum_j (ln [z,z]_j + ln [u,u]_j)
//
// For u, z strictly inside their cones u_j'z_j >= sqrt([u,u]_j [z,z]_j) and
// the arithmetic-geometric mean inequality over the L products make it
// non-negative; it vanishes exactly on the central path.
#include <cmath>

#include "vantor.h"
#include "../blas_lapack.h"

extern "C" void dgapdev(int total_size, int cone_count, const int* cone_sizes, const double* u,
                        const double* z, double* gap, double* deviation) {
    const int one = 1;
    const int m = total_size;
    // The gap is stored before any logarithm, so it is right whatever the
    // logarithms make of the deviation.
    *gap = ddot_(&m, u, &one, z, &one);

    const double two_l = static_cast<double>(2 * cone_count);
    *deviation = two_l * (std::log(*gap) - std::log(static_cast<double>(cone_count)));
    if (cone_count <= 0) return;

    std::ptrdiff_t start = 0;
    for (int j = 0; j < cone_count; ++j) {
        const std::ptrdiff_t tail = start + cone_sizes[j] - 1;
        // Cone determinants: head squares subtracted from 0.0 in order,
        // tail square added last, as everywhere in the solver.
        double u_sum = 0.0;
        double z_sum = 0.0;
        for (std::ptrdiff_t i = start; i < tail; ++i) {
            u_sum = u_sum - u[i] * u[i];
            z_sum = z_sum - z[i] * z[i];
        }
        const double u_det = u[tail] * u[tail] + u_sum;
        const double z_det = z[tail] * z[tail] + z_sum;
        *deviation = *deviation - (std::log(z_det) + std::log(u_det));
        start = tail + 1;
    }
}
