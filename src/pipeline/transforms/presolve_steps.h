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

// A step that keeps the rows of the blocks `keep` (in order) and states the
// rows eq_rows of A, in that order after the old equalities, as equalities
// a'x = -b; x is unchanged and the dual of a dropped row is 0.  With no
// block kept, the constant half-line 1 >= 0 (dual 0) stands in: the phases
// need a cone.  The steps that make equalities of rows map their duals back
// from the multipliers y[k0 + t] of row t of eq_rows.
class RowSubset : public Transform {
  public:
    RowSubset(const Problem& P, const std::vector<int>& keep,
              std::vector<int> eq_rows = std::vector<int>());
    void dual_back(std::vector<double>& z, std::vector<double>& y) const override {
        (void)y;
        spread(z);
    }
    bool z_in(std::vector<double>& z) const override;

  protected:
    // z on the kept rows into the previous rows, 0 elsewhere.
    void spread(std::vector<double>& z) const;

    int m_old_;                 // the previous problem's rows
    int k0_;                    // and its equalities
    std::vector<int> rows_;     // the kept rows
    std::vector<int> eq_rows_;  // the rows stated as equalities
    bool stand_in_ = false;     // no row kept: the half-line 1 >= 0
};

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
