// In the cone's Jordan algebra (tail last): x o y = (x_t y_h + y_t x_h,
// x'y), det x = [x,x] = x_t^2 - |x_h|^2, R = diag(-1 head, +1 tail), the
// inverse x^-1 = R x / det x and the quadratic representation
// P(a) v = 2 a (a'v) - det(a) R v, with det(P(a) v) = det(a)^2 det(v).  The
// barrier's Hessian is Hess B(x) = 2 P(x)^-1, so Hess B(w) u = z reads
// P(w/sqrt 2) z = u, whose solution is w = sqrt 2 P(r) (P(r) z)^(-1/2)
// with r = u^(1/2).  Every determinant is formed from det u and det z by
// the product rule: formed from the vectors, it would cancel near the
// boundary, where the method spends its last iterations.
#include "pipeline/engine/scaling_point.h"

#include <cmath>

namespace vantor {
namespace pipeline {
namespace engine {

namespace {

// det x as (x_t - |x_h|)(x_t + |x_h|), which keeps the relative accuracy
// of a small determinant.
double det_of(const double* x, int size) {
    double head = 0;
    for (int i = 0; i + 1 < size; ++i) head += x[i] * x[i];
    head = std::sqrt(head);
    return (x[size - 1] - head) * (x[size - 1] + head);
}

// The square root of x (det x = root_det^2): (x_h / (2s), s) with
// s^2 = (x_t + root_det) / 2.
void jordan_sqrt(const double* x, double root_det, int size, double* out) {
    const double s = std::sqrt(0.5 * (x[size - 1] + root_det));
    for (int i = 0; i + 1 < size; ++i) out[i] = x[i] / (2 * s);
    out[size - 1] = s;
}

// out = P(a) v for a of determinant det_a.
void quadratic_representation(const double* a, double det_a, const double* v, int size,
                              double* out) {
    double av = 0;
    for (int i = 0; i < size; ++i) av += a[i] * v[i];
    for (int i = 0; i + 1 < size; ++i) out[i] = 2 * a[i] * av + det_a * v[i];
    out[size - 1] = 2 * a[size - 1] * av - det_a * v[size - 1];
}

}  // namespace

bool scaling_point(const double* u, const double* z, const int* cone_sizes, int cone_count,
                   double* w, double* cone_factor, double* barrier_grad, double* scratch) {
    for (int j = 0, start = 0; j < cone_count; start += cone_sizes[j], ++j) {
        const int size = cone_sizes[j];
        const double det_u = det_of(u + start, size), det_z = det_of(z + start, size);
        if (!(det_u > 0) || !(det_z > 0) || !std::isfinite(det_u * det_z)) return false;
        double* root = scratch;
        double* image = scratch + size;
        double* inverse = scratch + 2 * size;
        const double root_u = std::sqrt(det_u);  // det r
        jordan_sqrt(u + start, root_u, size, root);
        quadratic_representation(root, root_u, z + start, size, image);
        const double det_q = root_u * std::sqrt(det_z);  // det (P(r) z)^(1/2)
        jordan_sqrt(image, det_q, size, inverse);
        for (int i = 0; i + 1 < size; ++i) inverse[i] = -inverse[i] / det_q;
        inverse[size - 1] = inverse[size - 1] / det_q;
        double* wj = w + start;
        quadratic_representation(root, root_u, inverse, size, wj);
        for (int i = 0; i < size; ++i) wj[i] *= std::sqrt(2.0);
        // det w = 2 det(r)^2 / det q = 2 sqrt(det u / det z)
        const double factor = std::sqrt(det_z / det_u);
        cone_factor[j] = factor;
        for (int i = 0; i + 1 < size; ++i) barrier_grad[start + i] = factor * wj[i];
        barrier_grad[start + size - 1] = -factor * wj[size - 1];
    }
    return true;
}

}  // namespace engine
}  // namespace pipeline
}  // namespace vantor
