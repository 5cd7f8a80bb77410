// The logarithms of the grid gamma's levels, cell by cell: the plain
// reference, a chunk of levels at a time.
#include "adaptation/gtm_cell_logs.h"

#include <algorithm>
#include <array>

#include "adaptation/gtm_numeric.h"
#include "adaptation/gtm_power_kernel.h"

namespace zo {

bool gtm_cell_logs_plain(const gtm_cell_logs_pass &p) {
    std::array<float, 256> chunk;
    const uint32_t n = static_cast<uint32_t>(p.count);
    for (uint32_t from = 0; from < n; from += chunk.size()) {
        const uint32_t m = std::min<uint32_t>(chunk.size(), n - from);
        for (uint32_t k = 0; k < m; ++k)
            chunk[k] = gtm_clamp(p.cells[from + k] * p.s, p.min_level, 1.0f);
        gtm_level_logs(chunk.data(), static_cast<int32_t>(m), p.logs + from);
    }
    return false;
}

}  // namespace zo
