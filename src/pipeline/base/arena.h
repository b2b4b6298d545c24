// Working memory of one solve.  The stages' vectors and matrices of
// problem size come from one arena: blocks are taken from the top and given
// back in reverse order (a Frame gives back everything taken since it was
// opened), and a thread that solves many problems reuses the same blocks
// (src/glue/batch_entry.cpp).  The arena itself allocates little: one
// 64 KB block and its list on a small problem.  The stages' own containers
// (std::vector, the transforms, the results) are heap-allocated besides, so
// a solve is not free of allocations: with a malloc interposer like
// tests/cpp/alloc_counter.c, solve_problem() on the README's disc makes 52
// (the whole native call from socp() 61), and the native call makes about
// 260 on the shipped 8-asset portfolio and 5,200 on a 200-asset one: the
// count grows with the problem and its iterations.
#ifndef VANTOR_PIPELINE_ARENA_H
#define VANTOR_PIPELINE_ARENA_H

#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

namespace vantor {
namespace pipeline {

// A view of n contiguous values (not owning).
template <typename T>
struct Span {
    T* data = nullptr;
    int size = 0;
    T& operator[](int i) const { return data[i]; }
    T* begin() const { return data; }
    T* end() const { return data + size; }
};
using Vec = Span<double>;
using IVec = Span<int>;

// A column-major rows x cols matrix view (not owning); ld = rows.
struct Mat {
    double* data = nullptr;
    int rows = 0;
    int cols = 0;
    double& operator()(int i, int j) const { return data[static_cast<std::size_t>(j) * rows + i]; }
    double& operator[](std::size_t k) const { return data[k]; }
    double* col(int j) const { return data + static_cast<std::size_t>(j) * rows; }
    std::size_t count() const { return static_cast<std::size_t>(rows) * cols; }
};

class Arena {
  public:
    // Zero-filled buffers.
    Vec doubles(int n) { return {take<double>(n), n}; }
    IVec ints(int n) { return {take<int>(n), n}; }
    Mat matrix(int rows, int cols) {
        return {take<double>(static_cast<std::size_t>(rows) * cols), rows, cols};
    }
    Vec copy(const double* v, int n) {
        Vec out = doubles(n);
        if (n > 0) std::memcpy(out.data, v, sizeof(double) * n);
        return out;
    }
    IVec copy_ints(const int* v, int n) {
        IVec out = ints(n);
        if (n > 0) std::memcpy(out.data, v, sizeof(int) * n);
        return out;
    }
    Mat copy(const Mat& M) {
        Mat out = matrix(M.rows, M.cols);
        if (M.count() > 0) std::memcpy(out.data, M.data, sizeof(double) * M.count());
        return out;
    }

    // Everything taken after a Frame was opened is given back when it closes.
    class Frame {
      public:
        explicit Frame(Arena& a) : arena_(a), block_(a.block_), used_(a.used_) {}
        ~Frame() {
            arena_.block_ = block_;
            arena_.used_ = used_;
        }
        Frame(const Frame&) = delete;
        Frame& operator=(const Frame&) = delete;

      private:
        Arena& arena_;
        std::size_t block_;
        std::size_t used_;
    };

  private:
    static constexpr std::size_t kAlign = 64;
    // Blocks of at least 64 KB: below the C library's threshold for mapping
    // memory with mmap (128 KB by default), so that a small solve's block
    // comes from the heap rather than from a mapping of its own.
    static constexpr std::size_t kMinBlock = std::size_t(1) << 16;

    template <typename T>
    T* take(std::size_t n) {
        std::size_t bytes = (n * sizeof(T) + kAlign - 1) / kAlign * kAlign;
        if (bytes == 0) bytes = kAlign;
        // The current block, or the next one that is large enough.
        while (block_ < blocks_.size() && used_ + bytes > blocks_[block_].size) {
            ++block_;
            used_ = 0;
        }
        if (block_ == blocks_.size()) {
            std::size_t size = bytes > kMinBlock ? bytes : kMinBlock;
            blocks_.push_back({std::unique_ptr<unsigned char[]>(new unsigned char[size]), size});
            used_ = 0;
        }
        unsigned char* p = blocks_[block_].bytes.get() + used_;
        used_ += bytes;
        std::memset(p, 0, bytes);
        return reinterpret_cast<T*>(p);
    }

    struct Block {
        std::unique_ptr<unsigned char[]> bytes;
        std::size_t size;
    };
    std::vector<Block> blocks_;
    std::size_t block_ = 0;
    std::size_t used_ = 0;
};

}  // namespace pipeline
}  // namespace vantor

#endif
