/*
 * Binds problem views to owned vectors and computes two residuals of the reduced problem. A
 * Reduced holds its matrix and vectors as views but owns its QR factors. qr_of() fills that cache
 * once, and off_range() projects with it.
 */
#include "pipeline/base/problem.h"

namespace vantor {
namespace pipeline {

// The three layout vectors are sized here before their addresses are taken. Growing any of the
// vectors later can leave view pointing at released memory until bind() runs again.
void ProblemStorage::bind(int n, int m, int k) {
    const int L = static_cast<int>(sizes.size());
    tails.assign(L, 0);
    starts.assign(L, 0);
    group.assign(m, 0);
    fill_layout(sizes.data(), L, starts.data(), tails.data(), group.data());
    view.n = n;
    view.m = m;
    view.A = {A.data(), m, n};
    view.b = {b.data(), m};
    view.f = {f.data(), n};
    view.E = {E.data(), k, n};
    view.g = {g.data(), k};
    view.row_max = {row_max.data(), static_cast<int>(row_max.size())};
    view.col_max = {col_max.data(), static_cast<int>(col_max.size())};
    view.lay.count = L;
    view.lay.rows = m;
    view.lay.sizes = {sizes.data(), L};
    view.lay.tails = {tails.data(), L};
    view.lay.starts = {starts.data(), L};
    view.lay.group = {group.data(), m};
}

Reduced reduced_view(const Mat& A, const Vec& b, const Vec& f, const Layout& lay) {
    Reduced Q;
    Q.A = A;
    Q.b = b;
    Q.f = f;
    Q.lay = lay;
    Q.n = A.cols;
    Q.m = A.rows;
    return Q;
}

QR qr_of(const Reduced& Q, Arena& arena) {
    QrCache& cache = Q.qr;
    // Formed once, so a later change to A's values is not seen. The vectors take copies because
    // the arena's factors last only as long as the frame.
    if (!cache.formed) {
        Arena::Frame frame(arena);
        QR q = qr(Q.A, arena);
        cache.factors.assign(q.factors.data, q.factors.data + q.factors.count());
        cache.tau.assign(q.tau.begin(), q.tau.end());
        cache.rows = q.factors.rows;
        cache.cols = q.factors.cols;
        cache.formed = true;
    }
    QR view;
    view.factors = {cache.factors.data(), cache.rows, cache.cols};
    view.tau = {cache.tau.data(), static_cast<int>(cache.tau.size())};
    return view;
}

void dual_residual(const Reduced& Q, const double* zK, double* r) {
    gemv_t(Q.A, zK, r);
    for (int i = 0; i < Q.n; ++i) r[i] = Q.f[i] - r[i];
}

void off_range(const Reduced& Q, const double* y, double* out, Arena& arena) {
    Arena::Frame frame(arena);
    const int m = Q.m, n = Q.n;
    const QR q = qr_of(Q, arena);
    Mat proj = arena.matrix(m, 1);
    std::copy(y, y + m, proj.data);
    qr_qty(q, proj, arena);
    // The first n entries of Q'y carry its part in A's range, so with m = 5 and n = 2 entries 2 to
    // 4 are cleared.
    for (int i = n; i < m; ++i) proj[i] = 0;
    qr_qy(q, proj, arena);
    for (int i = 0; i < m; ++i) out[i] = y[i] - proj[i];
}

}  // namespace pipeline
}  // namespace vantor
