#include "pipeline/follow_up.h"

#include <algorithm>
#include <limits>

#include "pipeline/transforms/scaling.h"

namespace vantor {
namespace pipeline {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// P0 without its last variable and its last cone of `lift_rows` rows, with
// the linear part of the objective: the constraints of a lifted quadratic
// problem.
void constraints_alone(const Problem& P0, int lift_rows, ProblemStorage& s) {
    const int n = P0.n - 1, m = P0.m - lift_rows, k = P0.E.rows;
    s.A.resize(static_cast<std::size_t>(m) * n);
    for (int j = 0; j < n; ++j) std::copy(P0.A.col(j), P0.A.col(j) + m, s.A.data() + j * m);
    s.b.assign(P0.b.data, P0.b.data + m);
    s.f.assign(P0.f.data, P0.f.data + n);
    s.E.assign(P0.E.data, P0.E.data + static_cast<std::size_t>(k) * n);
    s.g.assign(P0.g.data, P0.g.data + k);
    s.sizes.assign(P0.lay.sizes.data, P0.lay.sizes.data + P0.lay.count - 1);
    bind_with_abs_max(s, n, m, k);
}

// P0's data (each cone's scalar last) with each user cone's rows read the
// other way.  With read_first, the block P0 holds as (h_1..h_k, t) is taken
// as written scalar first, (t, h_1..h_{k-1}) followed by h_k as the scalar;
// without, a block the user wrote scalar first, put scalar last for the
// solve, is read back as written, with its scalar last.  The first
// `user_cones` cones are the user's; a lifted quadratic term's cone after
// them is the solve's own and keeps its rows.
void in_other_order(const Problem& P0, int user_cones, bool read_first, ProblemStorage& s) {
    const int n = P0.n, m = P0.m, k = P0.E.rows;
    std::vector<int> from(m);
    for (int i = 0; i < m; ++i) from[i] = i;
    for (int j = 0; j < user_cones; ++j) {
        const int start = P0.lay.starts[j], size = P0.lay.sizes[j];
        for (int i = 0; i < size; ++i)
            from[start + i] = start + (read_first ? (i + 1) % size : (i + size - 1) % size);
    }
    s.A.resize(static_cast<std::size_t>(m) * n);
    s.b.resize(m);
    for (int i = 0; i < m; ++i) s.b[i] = P0.b[from[i]];
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i) s.A[j * m + i] = P0.A(from[i], j);
    s.f.assign(P0.f.data, P0.f.data + n);
    s.E.assign(P0.E.data, P0.E.data + static_cast<std::size_t>(k) * n);
    s.g.assign(P0.g.data, P0.g.data + k);
    s.sizes.assign(P0.lay.sizes.data, P0.lay.sizes.data + P0.lay.count);
    bind_with_abs_max(s, n, m, k);
}

// v with `count` copies of `value` appended.
void pad(std::vector<double>& v, int count, double value) {
    if (!v.empty()) v.insert(v.end(), count, value);
}

// The constraints' proof as the lifted problem's result: x and z padded
// with "not applicable" for t and the extra cone, the certificate with
// zeros (it is one for the lifted problem as it stands).
Result lifted_proof(Result proof, int lift_rows) {
    pad(proof.x, 1, kNaN);
    pad(proof.z, lift_rows, kNaN);
    pad(proof.cert_z, lift_rows, 0.0);
    proof.has_centred = false;
    proof.centred_x.clear();
    proof.centred_z.clear();
    return proof;
}

FollowUp record(FollowUpStage stage, const Result& res, int iterations, double seconds) {
    FollowUp f;
    f.stage = stage;
    f.code = res.code;
    f.objective = res.primal;
    f.iterations = iterations;
    f.seconds = seconds;
    return f;
}

// The constraints alone, solved on the caller's record and budget: their
// iterations are the solve's.
bool constraints_follow_up(const Problem& P0, int lift_rows, SolveContext cx, Arena& arena,
                           Result& res) {
    ProblemStorage s;
    constraints_alone(P0, lift_rows, s);
    const int used = cx.info.budget.used();
    const double t0 = cx.info.budget.elapsed();
    Result proof = solve_problem(s.view, nullptr, nullptr, cx, arena);
    const FollowUp f = record(kStageConstraints, proof, cx.info.budget.used() - used,
                              cx.info.budget.elapsed() - t0);
    if (proof.code != kInfeasible) {
        res.follow_ups.push_back(f);
        return false;
    }
    std::vector<FollowUp> earlier = std::move(res.follow_ups);
    res = lifted_proof(std::move(proof), lift_rows);
    res.follow_ups = std::move(earlier);
    res.follow_ups.push_back(f);
    return true;
}

// Passes the caller's interrupts on, and nothing else: the other order's
// solve is not the user's, so it has no log or progress of its own.
class QuietObserver : public Observer {
  public:
    explicit QuietObserver(Observer* outer) : outer_(outer) {}
    bool chunk(const ChunkReport&) override { return outer_ == nullptr || outer_->still_wanted(); }

  private:
    Observer* outer_;
};

// The cones the user wrote: all but a lifted quadratic term's.
int user_cones(const Problem& P0, const ProblemForm& form) {
    return P0.lay.count - (form.lift_rows > 0 ? 1 : 0);
}

// The other order's solve: the same clock and time limit, an iteration
// allowance of its own, no record kept.
FollowUp other_order_follow_up(const Problem& P0, const ProblemForm& form, SolveContext cx,
                               Arena& arena) {
    ProblemStorage s;
    in_other_order(P0, user_cones(P0, form), !form.scalar_first, s);
    SolveInfo info;
    info.budget = cx.info.budget.follow_up(cx.ctrl.max_iter);
    QuietObserver quiet(cx.observer);
    const double t0 = info.budget.elapsed();
    const Result other = solve_problem(s.view, nullptr, nullptr, {cx.ctrl, info, &quiet}, arena);
    return record(kStageOtherOrder, other, info.budget.used(), info.budget.elapsed() - t0);
}

// Whether reading the user's cones the other way changes the problem:
// some cone of theirs has more than one row.
bool order_matters(const Problem& P0, const ProblemForm& form) {
    for (int j = 0; j < user_cones(P0, form); ++j)
        if (P0.lay.sizes[j] > 1) return true;
    return false;
}

// Whether the user stopped the solve: its own run or a follow-up's was
// interrupted.  (The interrupt is taken when seen, so a later solve would
// not see it again.)
bool interrupted(const Result& res) {
    if (res.code == kInterrupted) return true;
    for (const FollowUp& f : res.follow_ups)
        if (f.code == kInterrupted) return true;
    return false;
}

// Whether a result settles the problem as posed, so that no other reading
// of it need be tried: an optimum within the tolerance, an objective
// target decided, or a proof that E x = g has no solution (which no
// reading of the cones changes).  Every other outcome (an inaccurate
// optimum, a cone proof or the failure to find one, a limit, a numerical
// failure) may come from cones written in the other order.
bool settled(const Result& res) {
    return res.code == kOptimal || status_kind(res.code) == StatusKind::kTarget ||
           res.certificate == kEquality;
}

// Each follow-up runs only with time left; one not run leaves the result
// as it is.
bool time_for(SolveContext cx) { return cx.info.budget.fits(0); }

}  // namespace

Result solve_with_follow_ups(const Problem& P0, const ProblemForm& form, const double* x0,
                             const double* z0, SolveContext cx, Arena& arena) {
    Result res = solve_problem(P0, x0, z0, cx, arena);
    if (form.lift_rows > 0 && res.code == kInfeasibleInaccurate && cx.info.budget.left() > 0 &&
        time_for(cx))
        constraints_follow_up(P0, form.lift_rows, cx, arena, res);
    if (!settled(res) && !interrupted(res) && order_matters(P0, form) && time_for(cx))
        res.follow_ups.push_back(other_order_follow_up(P0, form, cx, arena));
    return res;
}

}  // namespace pipeline
}  // namespace vantor
