// Presolve: the user's problem made into one the phases can start on.
//
// Each step is a transform: it holds the new problem and the maps that take
// a primal point x, a dual pair (z, y) and a recession direction d of the
// new problem back to the old one, and a user's start forward.  presolve()
// chains them and to_user() undoes the chain in reverse, so every result
// reaches the user in the coordinates of the data as given.
//
// The steps: constant blocks that hold and bounds at 1e20 or beyond are
// dropped; rows and columns are equilibrated (scaling.h); opposite
// half-lines become equalities; bound propagation on the linear rows
// (lp_presolve.h); and, after a feasibility phase that found no interior,
// facial reduction (face.h).
#ifndef VANTOR_PIPELINE_PRESOLVE_H
#define VANTOR_PIPELINE_PRESOLVE_H

#include <memory>
#include <vector>

#include "pipeline/base/problem.h"

namespace vantor {
namespace pipeline {

class Transform {
  public:
    virtual ~Transform() = default;
    const Problem& problem() const { return out_.view; }
    // Back to the previous problem's coordinates, in place (x and d have
    // the previous n; z the previous m; y the previous k).
    virtual void x_back(std::vector<double>& x) const { (void)x; }
    virtual void d_back(std::vector<double>& d) const { (void)d; }
    virtual void dual_back(std::vector<double>& z, std::vector<double>& y) const = 0;
    // A user's start forward into this problem's coordinates; false when it
    // does not carry over (then the solve starts without it).
    virtual bool x_in(std::vector<double>& x) const {
        (void)x;
        return true;
    }
    virtual bool z_in(std::vector<double>& z) const = 0;
    // Cone blocks found tight at every feasible point (facial reduction).
    virtual int tight() const { return 0; }
    // The factors this step puts on the right-hand sides (b, g) and on f
    // (scaling.cpp): the new objective is their product times the old one.
    virtual double rhs_factor() const { return 1; }
    virtual double cost_factor() const { return 1; }

  protected:
    ProblemStorage out_;
};

struct Presolved {
    std::vector<std::unique_ptr<Transform>> steps;
    const Problem* original = nullptr;
    const Problem& problem() const { return steps.empty() ? *original : steps.back()->problem(); }
    // c with f'x of the last problem = c times the user's f'x.
    double objective_factor() const;
    // Data whose solution would be too large to represent (after
    // equilibration about max|b| max|f|): the figures for the message.
    bool scale_out_of_range = false;
    double scale_size = 0, scale_b = 0, scale_f = 0;
    // Half-lines were dropped as far bounds that only a relaxation may drop
    // (presolve() at a distance ratio below kFarBound): the solution must be
    // checked against them.
    bool relaxed = false;
    // An infeasibility certificate on the last problem's rows that bound
    // propagation found (lp_presolve.h); empty when none.
    std::vector<double> infeasible_z;
};

// A half-line whose bound is this many times farther than every other
// constraint's stands for no bound, as in LP codes: it is dropped for good.
constexpr double kFarBound = 1e20;
// From this ratio on, a far bound is dropped for a first solve of the
// relaxed problem, which is kept when its solution satisfies the bound.
constexpr double kRelaxedFarBound = 1e6;

// The chain for P0 (which must outlive the result); half-lines whose bounds
// are far_bound times farther than the rest are dropped.
Presolved presolve(const Problem& P0, Arena& arena, double far_bound = kFarBound);

// Results of the last problem of the chain, back to the user's coordinates;
// any of the pointers may be null (not mapped).  y has the user's k rows
// on return (empty when the user gave no E).
void to_user(const Presolved& pre, std::vector<double>* x, std::vector<double>* z,
             std::vector<double>* y, std::vector<double>* d);
// A user's start forward through the chain; false when it does not carry
// over (z must also be strictly inside the presolved cones).
bool from_user_x(const Presolved& pre, std::vector<double>& x);
bool from_user_z(const Presolved& pre, std::vector<double>& z, Arena& arena);

}  // namespace pipeline
}  // namespace vantor

#endif
