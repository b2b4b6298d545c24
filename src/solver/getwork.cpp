// Array sizes for socp.  All arithmetic is 32-bit signed, as the caller
// receives it; callers are expected to keep the problem within that range
// (the R layer checks it before calling).
#include <cstdint>

#include "vantor.h"

namespace {

// 32-bit two's-complement arithmetic without signed-overflow undefined
// behaviour: the same bits a plain int computation gives where it fits.
inline int wrap(std::uint32_t value) { return static_cast<int>(value); }

}  // namespace

extern "C" void socp_getwork(const int* cone_count, const int* cone_sizes, const int* var_count,
                             const int* iteration_limit, const int* history_mode, int* history_rows,
                             int* history_cols, int* real_work_size, int* int_work_size) {
    const int l = *cone_count;
    std::uint32_t m = 0;
    for (int j = 0; j < l; ++j) m += static_cast<std::uint32_t>(cone_sizes[j]);
    const std::uint32_t n = static_cast<std::uint32_t>(*var_count);
    const std::uint32_t cones = static_cast<std::uint32_t>(l);

    *history_rows = *history_mode;
    *history_cols = wrap(static_cast<std::uint32_t>(*iteration_limit) + 1u);
    const std::uint32_t per_var_squared = VANTOR_REAL_WORK_PER_VAR_SQUARED;
    const std::uint32_t per_var = VANTOR_REAL_WORK_PER_VAR;
    const std::uint32_t per_row = VANTOR_REAL_WORK_PER_ROW;
    const std::uint32_t per_cone = VANTOR_REAL_WORK_PER_CONE;
    const std::uint32_t int_per_var = VANTOR_INT_WORK_PER_VAR;
    *real_work_size = wrap(per_var_squared * n * n + per_var * n + per_row * m + per_cone * cones);
    *int_work_size = wrap(int_per_var * n);
}
