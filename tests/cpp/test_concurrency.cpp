// socp from many threads at once, and socp without heap allocation.
//
// The header promises that calls on disjoint arrays are independent and that
// the solver allocates nothing.  The first test runs a table of problems
// from 16 threads at the same time, each thread with its own arrays, and
// requires every result to be bit-identical to a serial run.  The second
// counts heap allocations in the whole process around one call, after a
// warm-up call has let the BLAS set itself up.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "alloc_counter.h"
#include "test_support.h"
#include "vantor.h"

namespace {

struct Case {
    std::string name;
    vt::Problem problem;
    vt::Settings settings;
};

vt::Settings settings(double nu, double abs_tol, double rel_tol, int limit, int mode) {
    vt::Settings s;
    s.nu = nu;
    s.abs_tol = abs_tol;
    s.rel_tol = rel_tol;
    s.limit = limit;
    s.mode = mode;
    return s;
}

// Small problems that between them take every path of an iteration: the
// Cholesky solve, the least-squares solve (zero column), size-1 cones and
// large ones, both history modes.
std::vector<Case> cases() {
    return {
        {"unit_disc", vt::unit_disc_problem(), settings(2.0, 1e-9, 0.0, 20, 2)},
        {"size_one_cone", vt::size_one_cone_problem(), settings(1.0, 1e-10, 0.0, 30, 1)},
        {"zero_column", vt::zero_column_problem(), settings(1.0, 0.0, 0.0, 6, 2)},
        {"mixed_n5", vt::random_problem({3, 3, 1, 1}, 5, 7), settings(5.0, 0.0, 1e-10, 40, 2)},
        {"orthant_n6", vt::random_problem({1, 1, 1, 1, 1, 1, 1, 1}, 6, 11),
         settings(3.0, 0.0, 1e-9, 40, 1)},
        {"large_cones_n6", vt::random_problem({8, 4}, 6, 3), settings(8.0, 1e-12, 0.0, 40, 2)},
    };
}

// Arrays sized by socp_getwork and set up once; reset() restores the start
// so that call() can be repeated without allocating.
class Prepared {
  public:
    explicit Prepared(const Case& c) : case_(c) {
        const int L = c.problem.L();
        int real_size = 0;
        int int_size = 0;
        socp_getwork(&L, c.problem.sizes.data(), &c.problem.n, &c.settings.limit, &c.settings.mode,
                     &rows_, &cols_, &real_size, &int_size);
        history_.resize(static_cast<std::size_t>(rows_ > 0 ? rows_ : 1) *
                        static_cast<std::size_t>(cols_));
        work_.resize(static_cast<std::size_t>(real_size));
        int_work_.resize(static_cast<std::size_t>(int_size));
        reset();
    }

    void reset() {
        x_ = case_.problem.x;
        z_ = case_.problem.z;
        iterations_ = case_.settings.limit;
        status_ = vt::kIntSentinel;
        ret_ = vt::kIntSentinel;
        std::fill(history_.begin(), history_.end(), vt::kSentinel);
        std::fill(work_.begin(), work_.end(), 0.0);
        std::fill(int_work_.begin(), int_work_.end(), 0);
    }

    void call() {
        const vt::Problem& pr = case_.problem;
        const vt::Settings& s = case_.settings;
        const int L = pr.L();
        ret_ = socp(&L, pr.sizes.data(), &pr.n, pr.f.data(), pr.A.data(), pr.b.data(), x_.data(),
                    z_.data(), &s.abs_tol, &s.rel_tol, &s.target, &iterations_, &s.nu, &status_,
                    &s.mode, history_.data(), work_.data(), int_work_.data());
    }

    // The same return code, iteration count, status, x, z and history,
    // byte for byte.
    bool same_as(const Prepared& other) const {
        return ret_ == other.ret_ && iterations_ == other.iterations_ && status_ == other.status_ &&
               bytes_equal(x_, other.x_) && bytes_equal(z_, other.z_) &&
               bytes_equal(history_, other.history_);
    }

    int iterations() const { return iterations_; }
    int ret() const { return ret_; }

  private:
    static bool bytes_equal(const std::vector<double>& a, const std::vector<double>& b) {
        return a.size() == b.size() &&
               std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
    }

    const Case& case_;
    int rows_ = 0;
    int cols_ = 0;
    std::vector<double> x_, z_, history_, work_;
    std::vector<int> int_work_;
    int iterations_ = 0;
    int status_ = 0;
    int ret_ = 0;
};

constexpr int kThreads = 16;
constexpr int kRoundsPerThread = 20;

TEST(Concurrency, SixteenThreadsGiveTheSerialBits) {
    const std::vector<Case> table = cases();
    std::vector<Prepared> serial;
    for (const Case& c : table) {
        serial.emplace_back(c);
        serial.back().call();
        ASSERT_EQ(serial.back().ret(), 0) << c.name;
        ASSERT_GT(serial.back().iterations(), 0) << c.name;
    }

    std::atomic<int> ready{0};
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<Prepared> mine(table.begin(), table.end());
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            // Each thread walks the table from its own offset, so that
            // different problems run side by side.
            for (int round = 0; round < kRoundsPerThread; ++round) {
                for (std::size_t k = 0; k < table.size(); ++k) {
                    const std::size_t j = (k + static_cast<std::size_t>(t)) % table.size();
                    mine[j].reset();
                    mine[j].call();
                    if (!mine[j].same_as(serial[j])) ++mismatches[static_cast<std::size_t>(t)];
                }
            }
        });
    }
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(mismatches[static_cast<std::size_t>(t)], 0) << "thread " << t;
}

TEST(Allocation, CounterSeesMallocAndNew) {
    if (!alloc_counter_available()) GTEST_SKIP() << "no allocation hook in this build";
    // Through volatile pointers, so that the compiler cannot drop the pair.
    void* (*volatile allocate)(std::size_t) = std::malloc;
    void (*volatile release)(void*) = std::free;
    alloc_counter_arm();
    void* block = allocate(64);
    int* volatile value = new int(3);
    const long count = alloc_counter_disarm();
    release(block);
    delete value;
    EXPECT_GE(count, 2);
}

TEST(Allocation, SolveMakesNoHeapAllocation) {
    if (!alloc_counter_available()) GTEST_SKIP() << "no allocation hook in this build";
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        Prepared run(c);
        run.call();  // warm-up: the BLAS may set up buffers on first use
        run.reset();
        alloc_counter_arm();
        run.call();
        const long count = alloc_counter_disarm();
        ASSERT_EQ(run.ret(), 0);
        EXPECT_GT(run.iterations(), 0);
        EXPECT_EQ(count, 0) << "heap allocations inside one socp call";
    }
}

}  // namespace
