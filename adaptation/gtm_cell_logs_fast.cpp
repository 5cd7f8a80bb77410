// The logarithms of the grid gamma's levels by entry: the distinct levels
// found by hashing their bits, each one's logarithm taken once.
#include <array>
#include <bit>
#include <span>

#include "adaptation/gtm_cell_logs.h"
#include "adaptation/gtm_numeric.h"
#include "adaptation/gtm_power_kernel.h"

namespace zo {

namespace {

// The fast form takes each distinct level's power once a pass where at most
// half the levels differ, and no more than gtm_max_distinct_levels.
constexpr uint32_t level_slot_bits = 12;
static_assert((1u << level_slot_bits) >= 2 * gtm_max_distinct_levels);

// The passes' levels clamp(cell x s, min_level, 1) as a table of the
// distinct ones (at most `most`, in order of first appearance) and each
// cell's entry in it; false where more levels differ.
bool index_levels(std::span<const float> cells, float s, float min_level, int32_t most,
                  uint16_t *index, float *distinct, int32_t *count) {
    constexpr uint32_t slot_mask = (1u << level_slot_bits) - 1u;
    // Entry + 1 of the level in each slot, 0 where none; equal levels have
    // equal bits (none is 0 or NaN).
    std::array<uint16_t, 1u << level_slot_bits> slots{};
    int32_t d = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
        const float x = gtm_clamp(cells[i] * s, min_level, 1.0f);
        const uint32_t bits = std::bit_cast<uint32_t>(x);
        // Fewer levels than half the slots: a free slot always ends the probe.
        for (uint32_t h = (bits * 0x9e3779b1u) >> (32 - level_slot_bits);;
             h = (h + 1) & slot_mask) {
            const uint16_t e = slots[h];
            if (e == 0) {
                if (d == most) return false;
                distinct[d] = x;
                index[i] = static_cast<uint16_t>(d);
                slots[h] = static_cast<uint16_t>(++d);
                break;
            }
            if (std::bit_cast<uint32_t>(distinct[e - 1]) == bits) {
                index[i] = static_cast<uint16_t>(e - 1);
                break;
            }
        }
    }
    *count = d;
    return true;
}

}  // namespace

bool gtm_cell_logs_fast(const gtm_cell_logs_pass &p) {
    if (!index_levels({p.cells, p.count}, p.s, p.min_level, p.most, p.index, p.distinct,
                      p.distinct_count))
        return gtm_cell_logs_plain(p);
    gtm_level_logs(p.distinct, *p.distinct_count, p.distinct_logs);
    return true;
}

ZO_KVO_KERNEL_TABLE_ENTRY(gtm_cell_logs, gtm_cell_logs_plain, gtm_cell_logs_fast,
                          gtm_cell_logs_fast);

}  // namespace zo
