// Facial reduction: a presolve step taken after a feasibility phase that
// found no interior.
#ifndef VANTOR_PIPELINE_FACE_H
#define VANTOR_PIPELINE_FACE_H

#include <memory>

#include "pipeline/transforms/presolve.h"

namespace vantor {
namespace pipeline {

// Facial reduction: z_r in K with A'z_r = 0 and b'z_r = 0 (the feasibility
// phase's dual point when min s = 0) names the blocks that are tight at
// every feasible point; null when none is.
std::unique_ptr<Transform> face_transform(const Problem& P, const double* zr, Arena& arena);

}  // namespace pipeline
}  // namespace vantor

#endif
