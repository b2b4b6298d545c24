// Time per iteration of the structured engine against the dense core,
// the iterations alone: socp() and StructuredEngine::run() from the same
// strictly feasible start on the sparse sum-of-norms chain (n = 4p - 1,
// 2p - 1 cones of size 3), each after a warm-up call, in one process on
// one BLAS thread.  The engine's structure (A in compressed columns, the
// symbolic analysis) is built before the clock starts, as the dense core's
// workspace is sized before it; its build time is printed on its own.
//   cmake -S . -B BUILD -DVANTOR_BENCH=ON && cmake --build BUILD --target vantor_engine_bench
//   OPENBLAS_NUM_THREADS=1 BUILD/vantor_engine_bench [p ...]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine_fixtures.h"
#include "pipeline/engine/structured_engine.h"
#include "test_support.h"

namespace {

namespace en = vantor::pipeline::engine;
using Clock = std::chrono::steady_clock;

// Above this n the core is not timed (an iteration takes over 30 s, its
// workspace over 1.3 GB).
constexpr int kLargestCore = 3200;

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Seconds per iteration of the core over `limit` iterations, after a warm-up.
double core_per_iteration(const vt::Problem& pr, int limit) {
    vt::Settings s;
    s.limit = limit;
    s.abs_tol = 1e-300;
    vt::run(pr, s);
    const Clock::time_point t0 = Clock::now();
    const vt::Result r = vt::run(pr, s);
    return seconds_since(t0) / r.iterations;
}

double engine_per_iteration(const vt::Problem& pr, int limit, double* build) {
    const Clock::time_point t_build = Clock::now();
    en::StructuredEngine engine(pr.A.data(), pr.m(), pr.n, pr.sizes.data(), pr.L());
    *build = seconds_since(t_build);
    const en::RunSettings settings{1e-300, 0.0, 0.0, 1.0, 0};
    double best = 0;
    for (int pass = 0; pass < 2; ++pass) {  // the first is the warm-up
        std::vector<double> x = pr.x, z = pr.z;
        int iterations = limit, status = 0;
        double history = 0;
        const Clock::time_point t0 = Clock::now();
        engine.run(pr.f.data(), pr.b.data(), x.data(), z.data(), settings, &iterations, &status,
                   &history);
        best = seconds_since(t0) / iterations;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> points = {50, 100, 200, 400, 800, 1600, 3200};
    if (argc > 1) points.assign(argc - 1, 0);
    for (int a = 1; a < argc; ++a) points[a - 1] = std::atoi(argv[a]);
    std::printf("%6s %6s %14s %14s %8s %12s\n", "n", "m", "core s/it", "engine s/it", "ratio",
                "analysis s");
    for (int p : points) {
        const vt::Problem pr = vt::sum_of_norms(p, 7);
        const int limit = pr.n <= 1600 ? 10 : 4;
        double build = 0;
        const double engine = engine_per_iteration(pr, limit, &build);
        if (pr.n > kLargestCore) {
            std::printf("%6d %6d %14s %14.6f %8s %12.6f\n", pr.n, pr.m(), "-", engine, "-", build);
            continue;
        }
        const double core = core_per_iteration(pr, limit);
        std::printf("%6d %6d %14.6f %14.6f %8.1f %12.6f\n", pr.n, pr.m(), core, engine,
                    core / engine, build);
    }
    return 0;
}
