// Solves of the whole pipeline from many threads at once give the bits of
// one solve alone (each thread with its own arena and state; the pipeline
// keeps no state of its own).  Built without the LAPACK interposers, which
// keep counts that threads would share.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "pipeline_fixtures.h"

namespace {

TEST(Pipeline, SolvesFromManyThreadsAtOnceWithTheSameBits) {
    vp::Arena arena;
    UserFixture fx = scaled_disc_with_equality();
    const vp::Result alone = solve_user(fx, arena);
    constexpr int kThreads = 8;
    std::vector<vp::Result> results(kThreads);
    std::vector<std::thread> pool;
    for (int t = 0; t < kThreads; ++t)
        pool.emplace_back([&results, t] {
            vp::Arena own;
            UserFixture mine = scaled_disc_with_equality();
            results[t] = solve_user(mine, own);
        });
    for (std::thread& th : pool) th.join();
    for (const vp::Result& r : results) {
        EXPECT_EQ(r.code, alone.code);
        EXPECT_EQ(r.x, alone.x);
        EXPECT_EQ(r.z, alone.z);
        EXPECT_EQ(r.y, alone.y);
    }
}

}  // namespace
