// The scene-change score of one grid against the previous one: the global and
// block luminance differences and SSIM, each through its tuned ramp, weighed
// into one score from 0 to 1.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "analysis/atbx_motion_sums.h"
#include "analysis/scd_state.h"
#include "toolkit/bounded_copy.h"

namespace {

struct block_layout {
    uint32_t width;  // cells per block, rounded up
    uint32_t height;
};

block_layout blocks_of(const scd_tuning &t, uint32_t width, uint32_t height) {
    return {uint32_t(std::ceil(float(width) / float(t.grid_cols))),
            uint32_t(std::ceil(float(height) / float(t.grid_rows)))};
}

// Whether frame_id is one the run interval computes; the others repeat.
bool computed(uint32_t interval, uint64_t frame_id) {
    if (interval == 0) return true;
    if (interval == 1) return frame_id % 2 == 0;
    return frame_id % (uint64_t(interval) + 1) == 2;
}

float ramp(const scd_feature &f, float x) {
    if (f.high == f.low) return f.rising ? (x > f.low ? 1.0f : 0.0f) : (x < f.low ? 1.0f : 0.0f);
    const float along = (x - f.low) / (f.high - f.low);
    const float r = f.rising ? along : 1.0f - along;
    return r <= 0.0f ? 0.0f : (r < 1.0f ? r : 1.0f);
}

// The absolute differences of n bytes, summed: a sum of integers, which the
// luminance motion's kernel adds in any order with the same result.
uint64_t absolute_differences(const uint8_t *current, const uint8_t *previous, size_t n) {
    return atbx_luma_difference_of(current, previous, n).sad;
}

// The global mean absolute difference; block_sad gets each block's own mean,
// or the global mean in every block without a radial weight.
float differences(const uint8_t *current, const uint8_t *previous, uint32_t width, uint32_t height,
                  const scd_tuning &t, float *block_sad) {
    const uint32_t blocks = t.grid_cols * t.grid_rows;
    if (t.radial_weight == 0.0f) {
        const uint64_t sum = absolute_differences(current, previous, size_t(width) * height);
        const float mean = float(sum) / float(uint64_t(width) * height);
        std::fill_n(block_sad, blocks, mean);
        return mean;
    }
    const block_layout b = blocks_of(t, width, height);
    uint64_t total = 0;
    for (uint32_t i = 0; i < t.grid_rows; ++i) {
        for (uint32_t j = 0; j < t.grid_cols; ++j) {
            const uint64_t y0 = uint64_t(i) * b.height;
            const uint64_t x0 = uint64_t(j) * b.width;
            const uint64_t y1 = std::min<uint64_t>(y0 + b.height, height);
            const uint64_t x1 = std::min<uint64_t>(x0 + b.width, width);
            uint64_t sum = 0;
            for (uint64_t y = y0; y < y1 && x1 > x0; ++y)
                sum += absolute_differences(current + y * width + x0, previous + y * width + x0,
                                            x1 - x0);
            const uint64_t cells = (y1 > y0 && x1 > x0) ? (y1 - y0) * (x1 - x0) : 0;
            block_sad[i * t.grid_cols + j] = cells ? float(sum) / float(cells) : 0.0f;
            total += sum;
        }
    }
    return float(total) / float(uint64_t(width) * height);
}

// Blocks away from the centre weigh 1 + k r^2, r relative to the half
// diagonal.
void block_weights(uint32_t width, uint32_t height, const scd_tuning &t, float *weights) {
    const uint32_t blocks = t.grid_cols * t.grid_rows;
    std::fill_n(weights, blocks, 1.0f);
    const float half_w = float(width) / 2.0f;
    const float half_h = float(height) / 2.0f;
    const float radius = std::sqrt(half_w * half_w + half_h * half_h);
    if (radius == 0.0f) return;
    const block_layout b = blocks_of(t, width, height);
    for (uint32_t i = 0; i < t.grid_rows; ++i) {
        for (uint32_t j = 0; j < t.grid_cols; ++j) {
            const float dx = ((float((2 * j + 1) * b.width) - 1.0f) / 2.0f - half_w) / radius;
            const float dy = ((float((2 * i + 1) * b.height) - 1.0f) / 2.0f - half_h) / radius;
            weights[i * t.grid_cols + j] = 1.0f + t.radial_weight * (dx * dx + dy * dy);
        }
    }
}

// The block weights depend on the grid and the tuning only: they are worked
// out again only when one of those differs from the last computation's.
const float *cached_block_weights(scd_state &scd, uint32_t width, uint32_t height) {
    const scd_tuning &t = scd.tuning;
    const scd_weights_key key{width, height, t.grid_cols, t.grid_rows,
                              std::bit_cast<uint32_t>(t.radial_weight)};
    if (!scd.weights_valid || std::memcmp(&key, &scd.weights_key, sizeof key) != 0) {
        block_weights(width, height, t, scd.block_weights);
        scd.weights_key = key;
        scd.weights_valid = 1;
    }
    return scd.block_weights;
}

float weighted_mean(const float *values, const float *weights, uint32_t blocks) {
    if (blocks == 0) return 0.0f;
    float sum = 0.0f;
    float weight_sum = 0.0f;
    for (uint32_t k = 0; k < blocks; ++k) {
        sum += weights[k] * values[k];
        weight_sum += weights[k];
    }
    return weight_sum != 0.0f ? sum / weight_sum : sum;
}

// The grid fits the previous-grid buffer and the SSIM planes of the state.
bool fits(const scd_state &scd, uint32_t width, uint32_t height) {
    return width > 0 && height > 0 && width <= uint32_t(scd.context_storage.max_width) &&
           height <= uint32_t(scd.context_storage.max_height);
}

// The noise taken off the local variances, but not off the covariance, can
// carry a pixel's SSIM below -1 in dark, noisy cells; SSIM itself lies in
// [-1, 1].
float within_ssim_range(float v) {
    return v >= -1.0f ? v : -1.0f;
}

void keep_reference(uint8_t *previous, const uint8_t *current, uint32_t width, uint32_t height) {
    const size_t n = size_t(width) * height;
    zo_memcpy_s(previous, n, current, n);
}

}  // namespace

extern "C" result_code compute_stability_metrics(uint64_t frame_id, uint8_t *previous_grid,
                                                 const uint8_t *current_grid, uint32_t width,
                                                 uint32_t height, scd_state *scd) {
    if (!scd || !previous_grid || !current_grid || !fits(*scd, width, height) ||
        scd->slot >= scd_slot_count)
        return result_bad_argument;
    const scd_tuning &t = scd->tuning;
    scd_results &out = scd->results;
    scd_slot_reference &ref = scd->references[scd->slot];
    const int32_t slot = int32_t(scd->slot);
    // The first run, or a grid of another size than the reference, only
    // stores the reference: there is nothing of the same geometry to compare.
    if (!ref.has_reference || width != ref.width || height != ref.height) {
        keep_reference(previous_grid, current_grid, width, height);
        ref.has_reference = 1;
        ref.width = width;
        ref.height = height;
        // The context's statistics, if of this slot, are of the old grid.
        if (scd->statistics_slot == slot) scd->statistics_slot = -1;
        out.ssim = 1.0f;
        out.mean_abs_diff = 0.0f;
        out.raw_score = -1.0f;
        ref.saved_ssim = ref.saved_score = -1.0f;
        return result_ok;
    }
    if (computed(t.run_interval, frame_id)) {
        const uint32_t blocks = std::min(t.grid_cols * t.grid_rows, scd_block_limit);
        float block_sad[scd_block_limit];
        float block_ssim[scd_block_limit];
        const float mean = differences(current_grid, previous_grid, width, height, t, block_sad);
        std::fill_n(block_ssim, blocks, -1.0f);
        // The statistics the context kept describe the reference only when
        // this slot's grid was the last one it measured.
        const bool recompute = t.run_interval != 0 || scd->statistics_slot != slot;
        const float global_ssim = within_ssim_range(zo::ssim_compare(
            scd->context_storage, current_grid, previous_grid, int32_t(width), int32_t(height),
            int32_t(t.grid_cols), t.radial_weight != 0.0f ? 1.0f : 0.0f, int32_t(t.grid_rows),
            recompute ? 1 : 0, block_ssim));
        scd->statistics_slot = slot;
        for (uint32_t k = 0; k < blocks; ++k) block_ssim[k] = within_ssim_range(block_ssim[k]);
        const float *weights = cached_block_weights(*scd, width, height);
        const float measures[scd_feature_count] = {
            mean / 255.0f, weighted_mean(block_sad, weights, blocks) / 255.0f, global_ssim,
            weighted_mean(block_ssim, weights, blocks)};
        float score = 0.0f;
        for (uint32_t f = 0; f < scd_feature_count; ++f)
            score += t.features[f].weight * ramp(t.features[f], measures[f]);
        out.raw_score = std::clamp(score, 0.0f, 1.0f);
        out.ssim = global_ssim;
        out.mean_abs_diff = mean;
        ref.saved_ssim = global_ssim;
        ref.saved_score = out.raw_score;
    } else {
        out.ssim = ref.saved_ssim;
        out.raw_score = ref.saved_score;
    }
    keep_reference(previous_grid, current_grid, width, height);
    scd->last_frame_id = frame_id;
    return result_ok;
}

extern "C" result_code calc_stability_metrics(uint64_t frame_id, uint8_t *previous_grid,
                                              const uint8_t *current_grid, uint32_t width,
                                              uint32_t height, scd_state *scd) {
    if (!scd) return result_bad_argument;
    if (!previous_grid || !current_grid || !fits(*scd, width, height)) {
        scd->results.raw_score = -1.0f;
        return result_bad_argument;
    }
    return compute_stability_metrics(frame_id, previous_grid, current_grid, width, height, scd);
}
