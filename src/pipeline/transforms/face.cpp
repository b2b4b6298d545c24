// Facial reduction.
//
// A z_r in K with A'z_r = 0 and b'z_r = 0 (the feasibility phase's dual point
// when min s = 0) gives u'z_r = 0 for every feasible slack u = A x + b, so
// u_j'z_rj = 0 in every block: where z_rj is nonzero, u_j lies on the face
// of its cone orthogonal to z_rj.  A half-line is then an equality; a block
// with z_rj inside its cone is zero (N_j equalities); a block with z_rj on
// the boundary lies on the ray of d = (-h_r/||h_r||, 1), that is O'u_j = 0
// for an orthonormal basis O of d's complement and d'u_j >= 0 (N_j - 1
// equalities and one half-line).  The reduced problem has the same feasible
// set, with an interior when this was the only obstacle.  Its duals map back
// as z_j = y_j (or O y_j + w d), which need not lie in the cones; but
// z + c z_r (c >= 0) keeps A'z and b'z, and a large enough c brings every
// reduced block in.
//
// The phases find z_r with b'z_r = eps >= 0 small, not 0: then u'z_r = eps
// for every feasible u, and the feasible set is a sliver of width about eps
// around the face (a slab 0 <= a'x + b1 <= w has eps = w/2), itself empty
// when eps > 0.  The face is therefore stated for the nearest data on which
// it is exact, b - (eps / z_r'z_r) z_r (b changes only in the tight blocks,
// by eps / ||z_r|| in norm): the equalities of the tight blocks are then
// consistent, and the solution lies in the middle of the sliver, feasible
// for the data as given when the sliver is a slab.  The dual point is mapped
// back to the data as given, so the gap the user sees is measured there.
#include <algorithm>
#include <cmath>
#include <vector>

#include "pipeline/base/cones.h"
#include "pipeline/transforms/face.h"
#include "pipeline/transforms/presolve_steps.h"
#include "pipeline/transforms/scaling.h"

namespace vantor {
namespace pipeline {

namespace {

// A block is tight when its z_r tail exceeds kFaceTol times the largest
// tail, and on a ray when ||h_r|| is within kFaceTol t_r of its tail.
const double kFaceTol = 1e-6;
// The dual shift starts at kShiftStart max|z| / max|z_r| and doubles.
const double kShiftStart = 1e-12;
const int kShiftDoublings = 200;

enum class FaceKind { kFree, kZero, kRay };

struct FaceBlock {
    FaceKind kind = FaceKind::kFree;
    int cone_rows = 0;          // rows in the reduced A
    int eq_rows = 0;            // rows in the reduced E
    std::vector<double> ray;    // d (N)
    std::vector<double> basis;  // O (N x N-1)
};

// The kind of each block; false when none is tight.
bool classify_blocks(const Problem& P, const double* zr, std::vector<FaceBlock>& blocks,
                     Arena& arena) {
    Arena::Frame frame(arena);
    const ConeParts pp = cone_parts(zr, P.lay, arena);
    const double largest = max_value(pp.t.data, pp.t.size);
    bool any = false;
    blocks.assign(P.lay.count, FaceBlock());
    for (int j = 0; j < P.lay.count; ++j) {
        const int N = P.lay.sizes[j];
        FaceBlock& bl = blocks[j];
        const double t = pp.t[j];
        if (!(t > kFaceTol * largest)) {
            bl.cone_rows = N;
            continue;
        }
        any = true;
        const bool ray = N > 1 && t - std::sqrt(pp.hs[j]) <= kFaceTol * t;
        bl.kind = ray ? FaceKind::kRay : FaceKind::kZero;
        bl.cone_rows = ray ? 1 : 0;
        bl.eq_rows = ray ? N - 1 : N;
    }
    return any;
}

// d = c(-h / ||h||, 1) / sqrt(2) and an orthonormal basis O of its
// complement: the last N - 1 columns of the Householder reflector that
// takes d to a multiple of e_1 (LAPACK's QR of d).  Any orthonormal basis
// of the complement states the same face; this one costs one reflector.
void ray_basis(const double* h, int N, FaceBlock& bl, Arena& arena) {
    Arena::Frame frame(arena);
    const double hn = std::sqrt(sum_squares(h, N - 1));
    const double root2 = std::sqrt(2.0);
    bl.ray.resize(N);
    for (int i = 0; i < N - 1; ++i) bl.ray[i] = (-h[i] / hn) / root2;
    bl.ray[N - 1] = 1 / root2;
    const QR q = qr({bl.ray.data(), N, 1}, arena);
    Mat O = arena.matrix(N, N - 1);
    for (int i = 0; i < N - 1; ++i) O(i + 1, i) = 1;
    qr_qy(q, O, arena);
    bl.basis.assign(O.data, O.data + O.count());
}

// Appends the rows of src below the first `at` rows of the rows x n
// column-major M.
void put_rows(std::vector<double>& M, int rows, int at, const Mat& src) {
    for (int j = 0; j < src.cols; ++j)
        for (int i = 0; i < src.rows; ++i)
            M[static_cast<std::size_t>(j) * rows + at + i] = src(i, j);
}

class Face : public Transform {
  public:
    Face(const Problem& P, const double* zr, std::vector<FaceBlock> blocks, Arena& arena);
    void dual_back(std::vector<double>& z, std::vector<double>& y) const override;
    bool z_in(std::vector<double>& z) const override {
        (void)z;
        return false;
    }
    int tight() const override { return tight_; }

  private:
    void add_block(const Problem& P, int j, Arena& arena);
    double shift(const std::vector<double>& z) const;

    std::vector<FaceBlock> blocks_;
    int k0_, m_old_, tight_ = 0;
    int a_rows_ = 0, e_rows_ = 0, at_a_ = 0, at_e_ = 0;
    std::vector<double> exact_face_offset(const Problem& P) const;

    std::vector<double> zr_;     // z_r, 0 outside the tight blocks
    std::vector<double> bface_;  // b on which the face is exact
    // Scratch for the cone tests of dual_back() and the previous layout.
    mutable Arena scratch_;
    Layout lay_;
};

Face::Face(const Problem& P, const double* zr, std::vector<FaceBlock> blocks, Arena& arena)
    : blocks_(std::move(blocks)), k0_(P.E.rows), m_old_(P.m), zr_(zr, zr + P.m) {
    lay_ = make_layout(P.lay.sizes.data, P.lay.count, scratch_);
    for (const FaceBlock& bl : blocks_) {
        a_rows_ += bl.cone_rows;
        e_rows_ += bl.eq_rows;
        tight_ += bl.kind != FaceKind::kFree;
    }
    const int n = P.n, k = k0_ + e_rows_;
    out_.A.assign(static_cast<std::size_t>(a_rows_) * n, 0.0);
    out_.E.assign(static_cast<std::size_t>(k) * n, 0.0);
    put_rows(out_.E, k, 0, P.E);
    out_.g = copy_of(P.g.data, k0_);
    at_e_ = k0_;
    for (int i = 0; i < P.m; ++i)
        if (blocks_[P.lay.group[i]].kind == FaceKind::kFree) zr_[i] = 0;
    bface_ = exact_face_offset(P);
    for (int j = 0; j < P.lay.count; ++j) add_block(P, j, arena);
    out_.f.assign(P.f.begin(), P.f.end());
    int m = a_rows_;
    if (m == 0) {
        // Every block is tight: x is fixed by equalities alone.  The phases
        // need a cone, so one constant half-line 1 >= 0 stands in (its dual
        // is 0).
        m = 1;
        out_.A.assign(n, 0.0);
        out_.b = {1.0};
        out_.sizes = {1};
    }
    bind_with_abs_max(out_, n, m, k);
}

// b - (b'z_r / z_r'z_r) z_r: b'z_r = 0 for it, so that the face it states
// is exact (z_r is 0 outside the tight blocks).
std::vector<double> Face::exact_face_offset(const Problem& P) const {
    std::vector<double> b(P.b.begin(), P.b.end());
    const double zz = dot(zr_.data(), zr_.data(), P.m);
    const double c = dot(P.b.data, zr_.data(), P.m) / zz;
    if (!std::isfinite(c)) return b;
    for (int i = 0; i < P.m; ++i) b[i] = b[i] - c * zr_[i];
    return b;
}

// Block j's rows: kept (A_j, b_j), equalities (A_j x = -b_j), or the ray's
// half-line d'A_j x + d'b_j >= 0 and equalities O'A_j x = -O'b_j.
void Face::add_block(const Problem& P, int j, Arena& arena) {
    Arena::Frame frame(arena);
    FaceBlock& bl = blocks_[j];
    const int N = P.lay.sizes[j], start = P.lay.starts[j], n = P.n;
    const int k = k0_ + e_rows_;
    Mat Aj = arena.matrix(N, n);
    for (int c = 0; c < n; ++c)
        for (int i = 0; i < N; ++i) Aj(i, c) = P.A(start + i, c);
    const double* bj = (bl.kind == FaceKind::kFree ? P.b.data : bface_.data()) + start;
    if (bl.kind == FaceKind::kFree) {
        put_rows(out_.A, a_rows_, at_a_, Aj);
        out_.b.insert(out_.b.end(), bj, bj + N);
        out_.sizes.push_back(N);
    } else if (bl.kind == FaceKind::kZero) {
        put_rows(out_.E, k, at_e_, Aj);
        for (int i = 0; i < N; ++i) out_.g.push_back(-bj[i]);
    } else {
        ray_basis(zr_.data() + start, N, bl, arena);
        const Mat d = {bl.ray.data(), N, 1}, O = {bl.basis.data(), N, N - 1};
        Mat dA = arena.matrix(1, n), OA = arena.matrix(N - 1, n), Ob = arena.matrix(N - 1, 1);
        gemm_t(d, Aj, dA);
        gemm_t(O, Aj, OA);
        gemm_t(O, {const_cast<double*>(bj), N, 1}, Ob);
        put_rows(out_.A, a_rows_, at_a_, dA);
        out_.b.push_back(dot(bl.ray.data(), bj, N));
        out_.sizes.push_back(1);
        put_rows(out_.E, k, at_e_, OA);
        for (int i = 0; i < N - 1; ++i) out_.g.push_back(-Ob[i]);
    }
    at_a_ += bl.cone_rows;
    at_e_ += bl.eq_rows;
}

void Face::dual_back(std::vector<double>& z, std::vector<double>& y) const {
    std::vector<double> zo(m_old_, 0.0), Oy;
    std::size_t at_z = 0, at_y = k0_;
    for (int j = 0; j < lay_.count; ++j) {
        const FaceBlock& bl = blocks_[j];
        const int N = lay_.sizes[j], start = lay_.starts[j];
        if (bl.kind == FaceKind::kFree) {
            for (int i = 0; i < N; ++i) zo[start + i] = entry_or_nan(z, at_z + i);
        } else if (bl.kind == FaceKind::kZero) {
            for (int i = 0; i < N; ++i) zo[start + i] = entry_or_nan(y, at_y + i);
        } else {
            std::vector<double> yj(N - 1);
            for (int i = 0; i < N - 1; ++i) yj[i] = entry_or_nan(y, at_y + i);
            Oy.resize(N);
            gemv({const_cast<double*>(bl.basis.data()), N, N - 1}, yj.data(), Oy.data());
            const double w = entry_or_nan(z, at_z);
            for (int i = 0; i < N; ++i) zo[start + i] = Oy[i] + w * bl.ray[i];
        }
        at_z += bl.cone_rows;
        at_y += bl.eq_rows;
    }
    const double c = shift(zo);
    for (int i = 0; i < m_old_; ++i) zo[i] = zo[i] + c * zr_[i];
    z.swap(zo);
    first_rows(y, k0_);
}

// The least c >= 0, to a factor of 2, that brings z + c z_r into the cones.
double Face::shift(const std::vector<double>& z) const {
    if (!(cone_violation(z.data(), lay_, scratch_) > 0)) return 0;
    double c = kShiftStart * max_abs(z.data(), m_old_) / max_abs(zr_.data(), m_old_);
    std::vector<double> w(m_old_);
    for (int k = 0; k < kShiftDoublings; ++k) {
        for (int i = 0; i < m_old_; ++i) w[i] = z[i] + c * zr_[i];
        if (!(cone_violation(w.data(), lay_, scratch_) > 0)) return c;
        c = 2 * c;
    }
    return 0;
}

}  // namespace

std::unique_ptr<Transform> face_transform(const Problem& P, const double* zr, Arena& arena) {
    std::vector<FaceBlock> blocks;
    if (!classify_blocks(P, zr, blocks, arena)) return nullptr;
    return std::unique_ptr<Transform>(new Face(P, zr, std::move(blocks), arena));
}

}  // namespace pipeline
}  // namespace vantor
