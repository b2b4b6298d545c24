// Helpers shared by the presolve steps (presolve.cpp, scaling.cpp,
// face.cpp, lp_presolve.cpp).
#ifndef VANTOR_PIPELINE_PRESOLVE_STEPS_H
#define VANTOR_PIPELINE_PRESOLVE_STEPS_H

#include <cstddef>
#include <memory>
#include <vector>

#include "pipeline/transforms/presolve.h"

namespace vantor {
namespace pipeline {

// The multipliers y of a step's equalities are formed only from a finite
// dual point z (finish() in result.cpp); without them y is empty when it
// reaches dual_back().  y[i], or NaN (not available) when y is shorter:
// the duals a step takes from y are then unknown, not zero.
double entry_or_nan(const std::vector<double>& y, std::size_t i);
// y cut to the previous problem's k rows (padded with NaN when short).
void first_rows(std::vector<double>& y, int k);

}  // namespace pipeline
}  // namespace vantor

#endif
