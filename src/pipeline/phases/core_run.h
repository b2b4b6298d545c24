// Runs of the native core in chunks.
//
// The core cannot be interrupted inside a call, so a run is made of calls of
// at most `chunk` iterations each, every call resuming from the last iterate
// of the one before.  Between calls the clock is checked (time limit), the
// caller's hook is told (log, progress, interrupts) and the phase's own test
// may end the run early.  The state the core carries from one iteration to
// the next is x and z, so a chunked run follows the same iterates, bit for
// bit, as one uninterrupted call (after a failed Cholesky factorisation the
// core switches to least squares for the rest of that call only).
#ifndef VANTOR_PIPELINE_CORE_RUN_H
#define VANTOR_PIPELINE_CORE_RUN_H

#include <functional>
#include <vector>

#include "pipeline/solve.h"

namespace vantor {
namespace pipeline {

// A problem in the core's form: minimise f'x subject to A x + b in K.
struct CoreProblem {
    Mat A;
    Vec b;
    Vec f;
    IVec cones;
    Layout lay;
    double c0 = 0;  // added to f'x and -b'z in the log
};

struct Tolerance {
    double abs;
    double rel;
    double target;
};

// A phase's test between chunks: true ends the run (kRunEarly).  What the
// test found is the phase's own business, typed by it and kept by it.
using EarlyTest = std::function<bool(const double* x, const double* z)>;

enum RunOutcome {
    kRunStopped,
    kRunLapack,
    kRunIterationLimit,
    kRunTimeLimit,
    kRunEarly,
    kRunBadStart
};

struct RunResult {
    RunOutcome outcome = kRunStopped;
    int status = 0;
    int info = 0;
    std::vector<double> x, z;
};

// Thrown when the caller's hook asks to stop, with the phase and the last
// iterate of the run it stopped; the solve's top level turns it into the
// interrupted outcome.
struct Interrupted {
    Phase phase;
    std::vector<double> x, z;
};

// nu is the potential weight, read before each call of the core: the
// optimisation phase's test between chunks adapts it.
RunResult core_run(const CoreProblem& prob, const double* x, const double* z, const Tolerance& tol,
                   const double& nu, SolveContext cx, Phase phase, const EarlyTest& early,
                   int chunk, Arena& arena);

// A problem plus one cone: the cones of (A, b) (b null: zero) in `cols`
// columns, A's first, and one more cone of `size` rows after them.  The
// new rows and columns, their offsets and f (cols entries) are zero: the
// caller fills them.
CoreProblem plus_cone(const Mat& A, const double* b, const Layout& lay, int cols, int size,
                      Arena& arena);

// A problem plus the ball ||x|| <= R on A's columns as its cone (rows
// [I 0], offset [0; R]) in `cols` >= A.cols columns.
CoreProblem plus_ball(const Mat& A, const double* b, const Layout& lay, int cols, double R,
                      Arena& arena);

// The bounded problem: the cones of (A, b) and ||x|| <= R as one more cone.
CoreProblem bounded_problem(const Mat& A, const Vec& b, const Vec& f, const Layout& lay, double R,
                            Arena& arena);

}  // namespace pipeline
}  // namespace vantor

#endif
