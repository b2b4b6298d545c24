// R's entry to a batch of solves on threads of this process.  Each thread
// takes the next problem, solves it with its own arena and record, and
// stores the result; R is touched only by the calling thread, which reads
// the problems before the threads start, watches for an interrupt while
// they run (the threads stop at their next chunk when it comes) and builds
// the results after they have finished.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "glue/convert.h"
#include "glue/glue.h"

namespace vg = vantor::glue;
namespace vp = vantor::pipeline;

namespace {

// Between chunks: go on unless the calling thread has seen an interrupt.
class StopFlag : public vp::Observer {
  public:
    explicit StopFlag(const std::atomic<bool>& stop) : stop_(stop) {}
    bool chunk(const vp::ChunkReport&) override { return !stop_.load(); }
    bool still_wanted() override { return !stop_.load(); }

  private:
    const std::atomic<bool>& stop_;
};

struct Batch {
    std::vector<vg::UserData> inputs;
    std::vector<vp::Result> results;
    std::vector<vp::SolveInfo> infos;
    vp::Control ctrl;
    vp::FlopRates rates;
    std::atomic<int> next{0};
    std::atomic<int> done{0};
    std::atomic<bool> stop{false};
    // Signalled when the last problem is done, so that the calling thread
    // returns at once rather than at its next check for an interrupt, 5 ms
    // apart: a call on a few small problems takes well under that.
    std::mutex mutex;
    std::condition_variable finished;
};

void work(Batch& batch) {
    vp::Arena arena;
    StopFlag flag(batch.stop);
    const int count = static_cast<int>(batch.inputs.size());
    for (int i = batch.next++; i < count; i = batch.next++) {
        vp::SolveInfo& info = batch.infos[i];
        info.start(batch.ctrl, batch.rates);
        if (batch.stop.load()) {
            batch.results[i] = vg::not_started();  // an interrupt came first
        } else {
            vp::Arena::Frame frame(arena);
            std::vector<double> store[2];
            vp::Problem P0 = vp::problem_view(batch.inputs[i].arrays, store, arena);
            batch.results[i] = vp::solve_with_follow_ups(P0, batch.inputs[i].form, nullptr, nullptr,
                                                         {batch.ctrl, info, &flag}, arena);
            batch.results[i].seconds = info.budget.elapsed();
        }
        if (++batch.done == count) {
            std::lock_guard<std::mutex> lock(batch.mutex);
            batch.finished.notify_all();
        }
    }
}

// Runs the workers and watches for an interrupt until every problem is done.
void run(Batch& batch, int threads) {
    std::vector<std::thread> pool;
    try {
        for (int t = 0; t < threads; ++t) pool.emplace_back(work, std::ref(batch));
    } catch (const std::exception&) {
        // Fewer threads than asked for: the ones that started do the work
        // (or this thread, when none did).
        if (pool.empty()) work(batch);
    }
    const int count = static_cast<int>(batch.inputs.size());
    std::unique_lock<std::mutex> lock(batch.mutex);
    while (!batch.finished.wait_for(lock, std::chrono::milliseconds(5),
                                    [&batch, count] { return batch.done.load() == count; })) {
        lock.unlock();
        if (!batch.stop.load() && !vg::no_interrupt_pending()) batch.stop = true;
        lock.lock();
    }
    lock.unlock();
    for (std::thread& t : pool) t.join();
}

}  // namespace

// .Call(C_vantor_solve_batch, problems, ctrl, budget, threads): problems a
// list of checked problems (f, A, b, cones, E, g, lift_rows, cone_order),
// ctrl the control fields, budget R's terms (read_budget(); each problem's
// time limit runs from its own start), threads the number of threads.
extern "C" SEXP vantor_solve_batch(SEXP problems, SEXP ctrl, SEXP budget, SEXP threads) {
    Batch batch;
    const R_xlen_t count = Rf_xlength(problems);
    batch.inputs.reserve(count);
    for (R_xlen_t i = 0; i < count; ++i)
        batch.inputs.push_back(vg::read_problem(VECTOR_ELT(problems, i)));
    batch.results.resize(count);
    batch.infos.resize(count);
    batch.ctrl = vg::read_control(ctrl);
    batch.rates = vg::read_budget(budget).rates;
    run(batch, Rf_asInteger(threads));
    SEXP out = PROTECT(Rf_allocVector(VECSXP, count));
    for (R_xlen_t i = 0; i < count; ++i)
        SET_VECTOR_ELT(out, i,
                       vg::result_list(batch.results[i], batch.infos[i], batch.ctrl, R_NilValue));
    UNPROTECT(1);
    return out;
}

// .Call(C_vantor_not_started, ctrl): the result of a problem that a loop
// in R did not start because the user interrupted it (R/batch.R).
extern "C" SEXP vantor_not_started(SEXP ctrl_r) {
    const vp::Control ctrl = vg::read_control(ctrl_r);
    vp::SolveInfo info;
    info.start(ctrl);
    return vg::result_list(vg::not_started(), info, ctrl, R_NilValue);
}
