// Presolve of the linear part: bound propagation on the half-lines and the
// equalities, as LP presolvers do it.
#ifndef VANTOR_PIPELINE_LP_PRESOLVE_H
#define VANTOR_PIPELINE_LP_PRESOLVE_H

#include <memory>
#include <vector>

#include "pipeline/transforms/presolve.h"

namespace vantor {
namespace pipeline {

// What the propagation found on a problem.
struct LpPresolveCounts {
    int tightened = 0;  // variable bounds derived or tightened
    int tight = 0;      // half-lines found tight at every feasible point
    int redundant = 0;  // half-lines dropped: the parallel copies of a tighter one
    int parallel = 0;   // of which parallel copies of a tighter half-line
};

struct LpPresolved {
    // The new problem and its maps back; null when nothing changed or the
    // problem was found infeasible.
    std::unique_ptr<Transform> step;
    // An infeasibility certificate z on P's rows (empty when none was found):
    // z >= 0 on half-lines, 0 on other blocks, and for some multipliers y of
    // E x = g, A'z + E'y = 0 with b'z - g'y < 0.
    std::vector<double> infeasible_z;
    LpPresolveCounts counts;
};

// Bound propagation over the half-lines and the rows of E of P (cones of
// size > 1 are left as they are).  Half-lines whose slack the others force
// to 0 become equalities; half-lines the others imply are dropped; bounds
// that contradict each other give a certificate.
LpPresolved lp_presolve(const Problem& P);

}  // namespace pipeline
}  // namespace vantor

#endif
