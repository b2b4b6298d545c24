// The reduced problem the phases solve, the solve's controls and its state.
//
// The phases work on  minimise f'v  subject to  A v + b in K, where A (m x n)
// has full column rank and unit columns (the reduction's output); the
// objective differs from the user's by the constant c0.
#ifndef VANTOR_PIPELINE_PROBLEM_H
#define VANTOR_PIPELINE_PROBLEM_H

#include <vector>

#include "pipeline/arena.h"
#include "pipeline/cones.h"
#include "pipeline/numeric.h"

namespace vantor {
namespace pipeline {

struct Reduced {
    Mat A;
    Vec b;
    Vec f;
    Layout lay;
    int n = 0;
    int m = 0;
    double c0 = 0;
    // The upper Cholesky factor of A'A when A is well conditioned (the least
    // squares of the cheap start); empty otherwise.
    Mat gram_chol;
    // The QR factorisation of A, formed on first use (qr_of()) and kept
    // outside the arena, since it outlives the frame that first needs it.
    bool has_qr = false;
    QR qr;
    std::vector<double> qr_factors, qr_tau;
};
const QR& qr_of(Reduced& Q, Arena& arena);

}  // namespace pipeline
}  // namespace vantor

#endif
