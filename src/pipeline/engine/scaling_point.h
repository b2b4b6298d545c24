// The primal-dual (Nesterov-Todd) scaling point of a product of second-order
// cones: per cone the w inside it with Hess B(w) u = z, where B is the
// core's barrier -ln [u,u].  The barrier Hessian at w treats u and z alike
// (its inverse maps z back to u), so a Newton system built on it steps as
// far in z as in u, where the Hessian at u alone sees only the slack's
// distance to the boundary.
#ifndef VANTOR_PIPELINE_ENGINE_SCALING_POINT_H
#define VANTOR_PIPELINE_ENGINE_SCALING_POINT_H

namespace vantor {
namespace pipeline {
namespace engine {

// w, and the Hessian's terms there as the core stores them for u: the
// cone factor f_j = 2/[w,w]_j and the barrier gradient g = f_j (w_head,
// -w_tail).  u and z are strictly inside their cones (tail last); false,
// with the outputs unspecified, when a determinant is not positive.
// `scratch` holds 3 times the largest cone size (the iteration calls this
// every time: no allocation here).
bool scaling_point(const double* u, const double* z, const int* cone_sizes, int cone_count,
                   double* w, double* cone_factor, double* barrier_grad, double* scratch);

}  // namespace engine
}  // namespace pipeline
}  // namespace vantor

#endif
