#include "pipeline/engine/newton_system.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace vantor {
namespace pipeline {
namespace engine {

namespace {

int nonzeros_in(const cholmod_sparse* s, int column) {
    const int* p = static_cast<const int*>(s->p);
    return p[column + 1] - p[column];
}

}  // namespace

NewtonSystem::NewtonSystem(const cholmod_sparse* A, const int* cone_sizes, int cone_count,
                           const NewtonOptions& options)
    : options_(options),
      A_(A),
      n_(static_cast<int>(A->ncol)),
      m_(static_cast<int>(A->nrow)),
      sizes_(cone_sizes, cone_sizes + cone_count) {
    cholmod_common* c = cholmod_.get();
    for (int j = 0, start = 0; j < cone_count; start += sizes_[j], ++j) starts_.push_back(start);
    rows_ = cholmod_transpose(const_cast<cholmod_sparse*>(A), 1, c);
    if (rows_ == nullptr) return;
    classify();
    build_pattern();
    if (F_ == nullptr) return;
    factor_ = cholmod_analyze(F_, c);
    const std::size_t k = terms_.size();
    U_.assign(static_cast<std::size_t>(n_) * k, 0.0);
    Z_.assign(U_.size(), 0.0);
    K_.assign(k * k, 0.0);
    small_.assign(k, 0.0);
    scratch_m_.assign(2 * static_cast<std::size_t>(m_), 0.0);
    scratch_n_.assign(4 * static_cast<std::size_t>(n_), 0.0);
}

NewtonSystem::~NewtonSystem() {
    cholmod_common* c = cholmod_.get();
    cholmod_free_dense(&solve_x_, c);
    cholmod_free_dense(&solve_y_, c);
    cholmod_free_dense(&solve_e_, c);
    cholmod_free_factor(&factor_, c);
    cholmod_free_sparse(&F_, c);
    cholmod_free_sparse(&rows_, c);
}

// A cone is split when it is large, or one of its rows is dense, or its rows
// together reach a dense row's worth of columns (its block A_j'H_j A_j would
// be dense); each split cone's rank-one terms become columns of U.
void NewtonSystem::classify() {
    const double limit = std::max(static_cast<double>(options_.dense_row_minimum),
                                  options_.dense_row_factor * std::sqrt(static_cast<double>(n_)));
    dense_row_.assign(m_, 0);
    for (int i = 0; i < m_; ++i) dense_row_[i] = nonzeros_in(rows_, i) > limit;
    split_.assign(sizes_.size(), 0);
    std::vector<int> mark(n_, -1);
    const int* p = static_cast<const int*>(rows_->p);
    const int* index = static_cast<const int*>(rows_->i);
    for (std::size_t j = 0; j < sizes_.size(); ++j) {
        int reached = 0;
        bool dense = sizes_[j] > options_.small_cone;
        for (int i = starts_[j]; i < starts_[j] + sizes_[j]; ++i) {
            dense = dense || dense_row_[i];
            for (int k = p[i]; k < p[i + 1]; ++k)
                if (mark[index[k]] != static_cast<int>(j)) mark[index[k]] = j, ++reached;
        }
        split_[j] = dense || reached > limit;
        if (!split_[j]) continue;
        const int cone = static_cast<int>(j);
        const int tail = starts_[j] + sizes_[j] - 1;
        terms_.push_back({cone, -1, 1.0});
        for (int i = starts_[j]; i < tail; ++i)
            if (dense_row_[i]) terms_.push_back({cone, i, 1.0});
        terms_.push_back({cone, tail, dense_row_[tail] ? -1.0 : -2.0});
    }
    // With many low-rank terms the correction (k solves for Z, a k x k
    // factor) costs more than the dense rows and cones cost in F: then
    // every cone enters F whole, and F F' = A' Hess B(u) A exactly.
    const double most_terms =
        std::max(static_cast<double>(options_.low_rank_minimum),
                 options_.low_rank_factor * std::sqrt(static_cast<double>(n_)));
    if (terms_.size() > most_terms) {
        terms_.clear();
        std::fill(dense_row_.begin(), dense_row_.end(), 0);
        std::fill(split_.begin(), split_.end(), 0);
    }
}

// F's pattern: a split cone's sparse rows as they are, a small cone's
// rows as `size` columns over the union of their patterns.
void NewtonSystem::build_pattern() {
    std::vector<int> p(1, 0), index;
    const int* rp = static_cast<const int*>(rows_->p);
    const int* ri = static_cast<const int*>(rows_->i);
    for (std::size_t j = 0; j < sizes_.size(); ++j) {
        if (!split_[j]) {
            build_block(static_cast<int>(j), static_cast<int>(p.size()) - 1);
            for (int k = 0; k < sizes_[j]; ++k) split_row_of_column_.push_back(-1);
            p.resize(split_row_of_column_.size() + 1);
            for (int k = 0; k < sizes_[j]; ++k) {
                index.insert(index.end(), blocks_.back().columns.begin(),
                             blocks_.back().columns.end());
                p[p.size() - sizes_[j] + k] = static_cast<int>(index.size());
            }
            continue;
        }
        for (int i = starts_[j]; i < starts_[j] + sizes_[j]; ++i) {
            if (dense_row_[i]) continue;
            index.insert(index.end(), ri + rp[i], ri + rp[i + 1]);
            split_row_of_column_.push_back(i);
            p.push_back(static_cast<int>(index.size()));
        }
    }
    const std::size_t columns = split_row_of_column_.size();
    for (std::size_t c = 0; c < columns; ++c) {
        const double count = p[c + 1] - p[c];
        assembly_flops_ += count * count;
    }
    F_ = cholmod_allocate_sparse(n_, columns, std::max<std::size_t>(1, index.size()), 1, 1, 0,
                                 CHOLMOD_REAL, cholmod_.get());
    if (F_ == nullptr) return;
    std::copy(p.begin(), p.end(), static_cast<int*>(F_->p));
    std::copy(index.begin(), index.end(), static_cast<int*>(F_->i));
    std::fill(static_cast<double*>(F_->x), static_cast<double*>(F_->x) + F_->nzmax, 0.0);
}

// A small cone's union of column patterns (sorted) and its rows of A there.
void NewtonSystem::build_block(int cone, int first_column) {
    const int* rp = static_cast<const int*>(rows_->p);
    const int* ri = static_cast<const int*>(rows_->i);
    const double* rx = static_cast<const double*>(rows_->x);
    Block block{cone, first_column, {}, {}};
    const int start = starts_[cone], size = sizes_[cone];
    for (int i = start; i < start + size; ++i)
        block.columns.insert(block.columns.end(), ri + rp[i], ri + rp[i + 1]);
    std::sort(block.columns.begin(), block.columns.end());
    block.columns.erase(std::unique(block.columns.begin(), block.columns.end()),
                        block.columns.end());
    const std::size_t width = block.columns.size();
    block.local.assign(static_cast<std::size_t>(size) * width, 0.0);
    for (int l = 0; l < size; ++l) {
        for (int k = rp[start + l]; k < rp[start + l + 1]; ++k) {
            const std::size_t t =
                std::lower_bound(block.columns.begin(), block.columns.end(), ri[k]) -
                block.columns.begin();
            block.local[static_cast<std::size_t>(l) + t * size] = rx[k];
        }
    }
    blocks_.push_back(std::move(block));
}

int NewtonSystem::split_cone_count() const {
    return static_cast<int>(std::count(split_.begin(), split_.end(), 1));
}

double NewtonSystem::factor_nonzeros() const { return cholmod_.get()->lnz; }

double NewtonSystem::factor_flops() const { return cholmod_.get()->fl; }

}  // namespace engine
}  // namespace pipeline
}  // namespace vantor
