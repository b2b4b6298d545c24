#include "pipeline/engine/engine_choice.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include "pipeline/engine/newton_system.h"
#include "pipeline/engine/sparse.h"

namespace vantor {
namespace pipeline {
namespace engine {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The nominal rates of the choice: one thread of a current x86 core (a
// dsyrk at 2.8e10 flops/s, a dsyr at 4.3e9 measured on the development
// machine), rounded down.  Sparse work, indexed and mostly out of the
// caches, runs at about a quarter of a dsyr's rate.
constexpr FlopRates kNominalRates{2e10, 4e9};
constexpr double kSparseShareOfRankOne = 0.25;
// Per iteration of the engine, whatever its size: CHOLMOD's calls, the
// allocations of its solves and the core's per-cone phases (measured at
// about 20 us on a problem of 20 variables).
constexpr double kEngineOverheadSeconds = 2e-5;
// Solves of the Newton system an iteration, the refinement's included.
constexpr double kSolvesPerIteration = 3;
// Passes over A and the rows an iteration: the slack, the gradients, the
// dual direction and the plane search.
constexpr double kPassesPerIteration = 10;
// Below this nominal time of a dense iteration the analysis is not made:
// a whole solve of 30 to 60 such iterations takes a few hundredths of a
// second, and the engine could save little of it.
constexpr double kSmallDenseSeconds = 1e-3;
// Beyond this share of nonzeros in A the Newton matrix A'HA is dense.
constexpr double kDenseShare = 0.2;
// The engine runs only when its estimate is below the dense one by this
// factor: the estimates are rough, and the dense core is the reference.
constexpr double kEngineMargin = 2;

// A's nonzeros, and the dense estimate's share of columns per cone (the
// rank-one updates skip a row's zeros), in one pass over A.
struct Counts {
    double nonzeros = 0;
    std::vector<double> share;
};

Counts count_nonzeros(const Mat& A, const Layout& lay) {
    Counts c;
    c.share.assign(lay.count, 0.0);
    std::vector<int> seen(lay.count, -1);
    for (int j = 0; j < A.cols; ++j) {
        const double* col = A.col(j);
        for (int i = 0; i < A.rows; ++i) {
            if (col[i] == 0) continue;
            c.nonzeros += 1;
            const int cone = lay.group[i];
            if (seen[cone] != j) seen[cone] = j, c.share[cone] += 1;
        }
    }
    for (double& s : c.share) s /= std::max(1, A.cols);
    return c;
}

// The phases' problem in compressed columns: A over the rows [I 0] of the
// bounding cone (its tail row empty).
cholmod_sparse* with_bounding_rows(const Mat& A, double nonzeros, cholmod_common* common) {
    const int m = A.rows, n = A.cols;
    const std::size_t entries = static_cast<std::size_t>(nonzeros) + n;
    cholmod_sparse* s =
        cholmod_allocate_sparse(m + n + 1, n, entries, 1, 1, 0, CHOLMOD_REAL, common);
    if (s == nullptr) return nullptr;
    int* p = static_cast<int*>(s->p);
    int* index = static_cast<int*>(s->i);
    double* value = static_cast<double*>(s->x);
    int next = 0;
    for (int j = 0; j < n; ++j) {
        p[j] = next;
        const double* col = A.col(j);
        for (int i = 0; i < m; ++i) {
            if (col[i] == 0) continue;
            index[next] = i;
            value[next++] = col[i];
        }
        index[next] = m + j;
        value[next++] = 1;
    }
    p[n] = next;
    return s;
}

// The engine's analysis of the phases' problem; false when it failed.
bool analyse(const Mat& A, const Layout& lay, double nonzeros, StructuredShape& shape) {
    Cholmod cholmod;
    Sparse S(with_bounding_rows(A, nonzeros, cholmod.get()), cholmod.get());
    if (S.get() == nullptr) return false;
    std::vector<int> sizes(lay.sizes.begin(), lay.sizes.end());
    sizes.push_back(A.cols + 1);
    NewtonSystem system(S.get(), sizes.data(), static_cast<int>(sizes.size()));
    if (!system.analysed()) return false;
    shape.n = A.cols;
    shape.m = A.rows + A.cols + 1;
    shape.a_nonzeros = nonzeros + A.cols;
    shape.factor_nonzeros = system.factor_nonzeros();
    shape.factor_flops = system.factor_flops();
    shape.assembly_flops = system.assembly_flops();
    shape.low_rank = system.low_rank_count();
    return true;
}

double structured_flops(const StructuredShape& s) {
    const double solve = 4 * s.factor_nonzeros + 4 * s.n * s.low_rank;
    const double apply = 4 * s.a_nonzeros + 2 * s.m;
    const double correction =
        s.low_rank * (4 * s.factor_nonzeros + 2 * s.a_nonzeros) + 2 * s.low_rank * s.low_rank * s.n;
    return s.factor_flops + s.assembly_flops + correction + kSolvesPerIteration * (solve + apply) +
           kPassesPerIteration * (s.a_nonzeros + s.m);
}

double dense_cost(const Mat& A, const Layout& lay, const double* share, const FlopRates& rates) {
    const ConeSizes cones{lay.sizes.data, lay.count, static_cast<double>(A.cols) + 1, share};
    return iteration_seconds(A.cols, cones, rates);
}

}  // namespace

double structured_iteration_seconds(const StructuredShape& s, const FlopRates& rates) {
    if (!rates.known()) return kNaN;
    return structured_flops(s) / (kSparseShareOfRankOne * rates.rank_one) + kEngineOverheadSeconds;
}

double structured_iteration_cost(const StructuredShape& s) {
    return structured_iteration_seconds(s, kNominalRates);
}

// The factor, F's values, U and Z, and A with its transpose (values and
// row indices each).
double structured_bytes(const StructuredShape& s) {
    const double entry = sizeof(double) + sizeof(int);
    const double dense = 2 * s.n * s.low_rank + s.low_rank * s.low_rank + 12 * s.m + 8 * s.n;
    return entry * (s.factor_nonzeros + 3 * s.a_nonzeros) + sizeof(double) * dense;
}

EngineChoice choose_engine(const Mat& A, const Layout& lay, EngineSetting setting,
                           const FlopRates& rates) {
    EngineChoice c;
    c.reason = EngineReason::kForced;
    c.structured = setting == EngineSetting::kStructured;
    c.nonzero_share = kNaN;
    c.structured_cost = c.structured_seconds = c.structured_bytes = kNaN;
    const double n = A.cols, m = A.rows;
    c.dense_bytes = sizeof(double) * core_work_doubles(n + 1, m + n + 2, lay.count + 1);
    if (setting != EngineSetting::kAuto) {
        c.dense_cost = dense_cost(A, lay, nullptr, kNominalRates);
        c.dense_seconds = dense_cost(A, lay, nullptr, rates);
        return c;
    }
    c.dense_cost = dense_cost(A, lay, nullptr, kNominalRates);
    c.reason = EngineReason::kSmall;
    if (c.dense_cost < kSmallDenseSeconds) {
        c.dense_seconds = dense_cost(A, lay, nullptr, rates);
        return c;
    }
    const Counts counts = count_nonzeros(A, lay);
    c.nonzero_share = counts.nonzeros / std::max(1.0, m * n);
    c.dense_cost = dense_cost(A, lay, counts.share.data(), kNominalRates);
    c.dense_seconds = dense_cost(A, lay, counts.share.data(), rates);
    c.reason = EngineReason::kDenseMatrix;
    if (c.nonzero_share > kDenseShare) return c;
    c.reason = EngineReason::kNoAnalysis;
    if (!analyse(A, lay, counts.nonzeros, c.shape)) return c;
    c.reason = EngineReason::kCheaper;
    c.structured_cost = structured_iteration_cost(c.shape);
    c.structured_seconds = structured_iteration_seconds(c.shape, rates);
    c.structured_bytes = structured_bytes(c.shape);
    c.structured = kEngineMargin * c.structured_cost < c.dense_cost;
    return c;
}

namespace {

std::string formatted(const char* format, double a, double b = 0, double c = 0, double d = 0,
                      double e = 0) {
    char text[320];
    std::snprintf(text, sizeof text, format, a, b, c, d, e);
    return text;
}

}  // namespace

const char* EngineChoice::name() const {
    if (reason == EngineReason::kNotChosen) return "none";
    return structured ? kEngineChoices[2] : kEngineChoices[1];
}

EngineChoice choose_engine(const Mat& A, const Layout& lay, EngineSetting setting,
                           bool symmetric_step, const FlopRates& rates) {
    if (!symmetric_step) return choose_engine(A, lay, setting, rates);
    EngineChoice c = choose_engine(A, lay, EngineSetting::kStructured, rates);
    c.reason = EngineReason::kStep;
    return c;
}

std::string EngineChoice::reason_text() const {
    switch (reason) {
        case EngineReason::kNotChosen:
            return "the solve ended before any iteration";
        case EngineReason::kForced:
            return std::string("set by socp_control(engine = \"") + name() + "\")";
        case EngineReason::kStep:
            return "the symmetric step (socp_control(step = \"symmetric\")) runs on it";
        case EngineReason::kSmall:
            return formatted("the dense iteration is small (about %.2g s)", dense_cost);
        case EngineReason::kDenseMatrix:
            return formatted("A is dense (%.0f%% nonzeros): so is its Newton matrix",
                             100 * nonzero_share);
        case EngineReason::kNoAnalysis:
            return "the structured engine's analysis failed";
        case EngineReason::kCheaper:
            break;
    }
    return formatted(
        "estimated per iteration: dense core %.2g s, structured engine %.2g s (sparse factor of "
        "%.3g nonzeros, %.0f low-rank terms), at nominal rates",
        dense_cost, structured_cost, shape.factor_nonzeros, shape.low_rank);
}

}  // namespace engine
}  // namespace pipeline
}  // namespace vantor
