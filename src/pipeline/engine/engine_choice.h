// The choice between the dense core and the structured engine for a
// reduced problem, made once from the cost of one iteration of each.
//
// The phases hand the core the reduced problem with the bounding cone
// ||v|| <= R over its columns (n + 1 rows [I 0]), so both estimates are of
// that problem.  The dense core's is cost.h's: the Newton matrix's dsyrk
// and rank-one updates and its Cholesky factorisation, whatever A's
// sparsity.  The engine's comes from its symbolic analysis (the split of
// the cones, F's pattern and CHOLMOD's ordering and count of the factor):
// the numeric factorisation and the forming of F F', the Woodbury
// correction's solves and small matrix, and the refined solves and
// products with A.  Both are turned into seconds at fixed nominal rates
// rather than the machine's measured ones, so that the choice, and with it
// every bit of the result, is the same from run to run; the figures
// reported besides are at the measured rates.
//
// The dense core is the reference and stays the choice unless the engine
// is clearly cheaper: a problem whose dense iteration is small, or whose A
// is mostly nonzero (its Newton matrix is dense whatever the engine does),
// is given to the dense core without the analysis.
#ifndef VANTOR_PIPELINE_ENGINE_ENGINE_CHOICE_H
#define VANTOR_PIPELINE_ENGINE_ENGINE_CHOICE_H

#include <string>

#include "pipeline/base/arena.h"
#include "pipeline/base/cones.h"
#include "pipeline/base/cost.h"
#include "pipeline/vocabulary.h"

namespace vantor {
namespace pipeline {
namespace engine {

// Why an engine was chosen.
enum class EngineReason {
    kNotChosen,    // no reduced problem reached the iterations (yet)
    kForced,       // socp_control(engine = ...) names it
    kStep,         // socp_control(step = "symmetric"), which the engine alone takes
    kSmall,        // the dense iteration is too cheap to be worth an analysis
    kDenseMatrix,  // A is mostly nonzero: the Newton matrix is dense
    kCheaper,      // the estimates compared
    kNoAnalysis    // the engine's analysis failed (memory): the dense core
};

// The structured engine's symbolic analysis, in the counts the estimate uses.
struct StructuredShape {
    double n = 0, m = 0;
    double a_nonzeros = 0;       // A's, the bounding cone's rows included
    double factor_nonzeros = 0;  // CHOLMOD's L
    double factor_flops = 0;     // one numeric factorisation
    double assembly_flops = 0;   // forming F F'
    double low_rank = 0;         // columns of the Woodbury correction
};

struct EngineChoice {
    bool structured = false;
    EngineReason reason = EngineReason::kNotChosen;
    double nonzero_share = 1;  // A's nonzeros over m n (NaN when not counted)
    // One iteration: nominal flop-seconds (the choice's unit), then the
    // seconds at the measured rates (NaN when they are unknown) and the
    // working memory of each engine in bytes.  The engine's are NaN when it
    // was not analysed.
    double dense_cost = 0, structured_cost = 0;
    double dense_seconds = 0, structured_seconds = 0;
    double dense_bytes = 0, structured_bytes = 0;
    StructuredShape shape;
    // "dense" or "structured"; "none" before a choice.
    const char* name() const;
    // The reason in words, with the figures it rests on.
    std::string reason_text() const;
};

// The choice for the reduced problem (A, cones) under the setting.
EngineChoice choose_engine(const Mat& A, const Layout& lay, EngineSetting setting,
                           const FlopRates& rates);
// The same under the step setting too: the symmetric step runs on the
// structured engine whatever the engine setting.
EngineChoice choose_engine(const Mat& A, const Layout& lay, EngineSetting setting,
                           bool symmetric_step, const FlopRates& rates);

// The engine's estimate of one iteration from its analysis: flops at the
// sparse rate, as nominal seconds, and its working memory in bytes.
double structured_iteration_cost(const StructuredShape& s);
double structured_iteration_seconds(const StructuredShape& s, const FlopRates& rates);
double structured_bytes(const StructuredShape& s);

}  // namespace engine
}  // namespace pipeline
}  // namespace vantor

#endif
