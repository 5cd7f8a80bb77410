// Two cheap motion levels of exposure 0, each computed once per frame: the
// luminance difference to the grid of the previous computation, and the share
// of AF blocks whose contrast changed. The previous grid and block values
// belong to the toolbox, not to a slot, so a flash frame and the next
// non-flash frame are compared with each other.
#include <algorithm>
#include <cstdlib>

#include "analysis/atbx_analysis.h"
#include "analysis/atbx_motion_sums.h"
#include "toolkit/bounded_copy.h"

namespace {

// A mean difference of this many levels is full motion.
constexpr uint64_t k_full_motion_levels = 8;
constexpr uint64_t k_contrast_change_percent = 15;
constexpr uint32_t k_contrast_blocks = atbx_contrast_blocks_x * atbx_contrast_blocks_y;

}  // namespace

extern "C" uint8_t atbx_motion_level_estimate_diff_luminance(atbx_frame *frame) {
    if (!frame || !atbx_of(frame)) return 0;
    const uint8_t *current = atbx_get_luminance_grid(frame, 0);
    if (!current) return 0;
    atbx_state &atbx = *atbx_of(frame);
    atbx_frame_results &results = frame->cache->results;
    atbx_analysis_lock lock(*frame, atbx_mutex_luma_motion);
    if (results.luma_motion_done) return results.luma_motion_level;

    const atbx_shared_lock shared(atbx);
    atbx_luma_motion &motion = atbx.luma_motion;
    const rgbs_grid &grid = *frame->exposures[0].rgbs;
    // A grid of another size than the previous one has another geometry: it
    // starts the comparison again instead of being compared cell by cell.
    const bool same_geometry = grid.width == motion.grid_width && grid.height == motion.grid_height;
    const bool compare = same_geometry && filter_get_count(motion.filter) != 0;
    motion.grid_width = grid.width;
    motion.grid_height = grid.height;
    const size_t n = size_t(grid.width) * grid.height;

    const uint8_t *previous = compare ? motion.previous_grid : nullptr;
    const auto [sum, sad] = atbx_luma_difference_of(current, previous, n);
    const int32_t level = int32_t(std::min<uint64_t>(sad * 100 / (n * k_full_motion_levels), 100));
    filter_put_data(motion.filter, &level, 0, 0, 0);
    results.luma_motion_level = uint8_t(level);
    results.luma_change = sum != 0 ? float(sad) / float(sum) : 1.0f;
    results.luma_mean = float(sum) / float(n);
    zo_memcpy_s(motion.previous_grid, atbx_grid_capacity(atbx), current, n);
    results.luma_motion_done = 1;
    return results.luma_motion_level;
}

extern "C" uint8_t atbx_filtered_motion_level_estimate_diff_luminance(atbx_frame *frame) {
    atbx_state *atbx = atbx_of(frame);
    if (!atbx) return 0;
    atbx_motion_level_estimate_diff_luminance(frame);
    const atbx_shared_lock shared(*atbx);
    const temporal_filter *filter = atbx->luma_motion.filter;
    if (filter_get_count(filter) == 0) return 0;
    int32_t mean = 0;
    filter_get_data(filter, &mean);
    return uint8_t(mean);
}

extern "C" uint8_t atbx_motion_level_estimate_diff_contrast(atbx_frame *frame) {
    atbx_state *atbx = atbx_of(frame);
    if (!atbx || !frame->exposures || frame->exposure_count == 0) return 0;
    const af_grid *af = frame->exposures[0].af_grid;
    // Without its first filter's responses a grid has nothing to compare.
    if (!af || !af->filter_response_1) return 0;
    atbx_frame_results &results = frame->cache->results;
    atbx_analysis_lock lock(*frame, atbx_mutex_contrast_motion);
    if (results.contrast_motion_done) return results.contrast_motion_level;

    const atbx_shared_lock shared(*atbx);
    atbx_contrast_motion &motion = atbx->contrast_motion;
    const uint32_t w = af->width;
    const uint32_t h = af->height;
    const uint32_t cw = w / atbx_contrast_blocks_x;
    const uint32_t ch = h / atbx_contrast_blocks_y;
    // Block values of a grid of another size cover other cells.
    const bool same_geometry = w == motion.grid_width && h == motion.grid_height;
    const bool started = same_geometry && filter_get_count(motion.filter) != 0;
    uint32_t changed = 0;
    if (cw != 0 && ch != 0) {
        motion.grid_width = w;
        motion.grid_height = h;
        int64_t sums[k_contrast_blocks];
        atbx_block_response_sums(af->filter_response_1, w, cw, ch, atbx_contrast_blocks_x,
                                 atbx_contrast_blocks_y, sums);
        for (uint32_t by = 0; by < atbx_contrast_blocks_y; ++by) {
            for (uint32_t bx = 0; bx < atbx_contrast_blocks_x; ++bx) {
                // Responses are signed; their sum needs 64 bits, and a
                // negative sum is no contrast.
                const int64_t sum = 1 + sums[by * atbx_contrast_blocks_x + bx];
                const uint64_t v = uint64_t(std::max<int64_t>(sum, 0)) / (uint64_t(ch) * ch);
                const uint32_t value = uint32_t(std::min<uint64_t>(v, UINT32_MAX));
                uint32_t &previous = motion.block_values[by * atbx_contrast_blocks_x + bx];
                const uint64_t m = std::max({previous, 1u, value});
                const uint64_t n = std::min(previous, value);
                if ((m - n) * 100 / m > k_contrast_change_percent && started) ++changed;
                previous = value;
            }
        }
    }
    const int32_t level = int32_t(std::min<uint32_t>(changed * 100 / k_contrast_blocks, 100));
    filter_put_data(motion.filter, &level, 0, 0, 0);
    int32_t filtered = 0;
    filter_get_data(motion.filter, &filtered);
    results.contrast_motion_level = uint8_t(filtered);
    results.contrast_motion_done = 1;
    return results.contrast_motion_level;
}
