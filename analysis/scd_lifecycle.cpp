// Creation, re-tuning and destruction of scene-change detection. One heap
// block holds the state, the SSIM planes and the scaled grid, sized once for
// the largest grid.
#include <cmath>
#include <cstdlib>
#include <new>

#include "analysis/scd_state.h"
#include "core/config/t3aplus_tuning.h"
#include "core/config/tuning_configuration.h"

namespace {

constexpr size_t k_storage_alignment = 16;

size_t state_bytes() {
    return (sizeof(scd_state) + k_storage_alignment - 1) & ~(k_storage_alignment - 1);
}

}  // namespace

extern "C" void set_default_scd_cal_params(scd_tuning *tuning) {
    if (!tuning) return;
    *tuning = {};
    tuning->run_interval = 0;
    tuning->grid_cols = 8;
    tuning->grid_rows = 6;
    tuning->features[0] = {0.25f, 0.0f, 0.15f, 1};
    tuning->features[1] = {0.25f, 0.0f, 0.15f, 1};
    tuning->features[2] = {0.25f, 0.92f, 0.97f, 0};
    tuning->features[3] = {0.25f, 0.92f, 0.97f, 0};
    tuning->radial_weight = 0.0f;
    tuning->smoothing_length = scd_default_smoothing_length;
}

extern "C" result_code scd_update_tuning(scd_state *scd, tuning_configuration *tuning) {
    if (!scd || !tuning || !tuning->record_set || !tuning->record_set->scd)
        return result_bad_argument;
    const zo::scd_tuning_record &record = *tuning->record_set->scd;
    // The per-block work arrays hold scd_block_limit blocks, and a grid of no
    // blocks has no block measures to weigh: such a record is refused.
    const uint64_t blocks = uint64_t(record.grid_cols) * record.grid_rows;
    if (blocks == 0 || blocks > scd_block_limit) return result_bad_argument;
    // The weights are shares of the score: none negative and their sum
    // positive, so that the score stays within 0..1.
    float weight_sum = 0.0f;
    for (uint32_t f = 0; f < scd_feature_count; ++f) {
        if (!(record.ramps[f][0].weight >= 0.0f)) return result_bad_argument;
        weight_sum += record.ramps[f][0].weight;
    }
    if (!(weight_sum > 0.0f) || !std::isfinite(weight_sum)) return result_bad_argument;

    scd_tuning &t = scd->tuning;
    scd->enabled = record.enable;
    t.run_interval = record.run_interval;
    t.grid_cols = record.grid_cols;
    t.grid_rows = record.grid_rows;
    t.smoothing_length = record.smoothing_length[0];
    t.radial_weight = record.radial_weight[0];
    static constexpr uint8_t rising[scd_feature_count] = {1, 1, 0, 0};
    for (uint32_t f = 0; f < scd_feature_count; ++f) {
        const zo::scd_ramp &ramp = record.ramps[f][0];
        t.features[f] = {ramp.weight / weight_sum, ramp.low, ramp.high, rising[f]};
    }
    return result_ok;
}

extern "C" scd_state *scd_init(tuning_configuration *tuning, uint32_t grid_width,
                               uint32_t grid_height, makernote *, const char *) {
    if (!tuning || !tuning->record_set) return nullptr;
    // The toolbox keeps no grid beyond its limits, so neither does SCD.
    const int32_t width = int32_t(std::min(grid_width, scd_grid_side_limit));
    const int32_t height = int32_t(std::min(grid_height, scd_grid_side_limit));
    const size_t planes = zo::ssim_context_storage_bytes(width, height);
    if (planes == 0) return nullptr;
    const size_t grid_cells = size_t(width) * size_t(height);
    // The scaled grid and the clipped flags of both references and of the
    // current grid.
    constexpr size_t grid_buffers = 2 + scd_slot_count;
    void *block = std::calloc(1, state_bytes() + planes + grid_buffers * grid_cells);
    if (!block) return nullptr;
    auto *scd = new (block) scd_state{};
    float noise[256];
    zo::ssim_noise_variance_table(noise);
    if (zo::ssim_context_layout(&scd->context_storage,
                                static_cast<uint8_t *>(block) + state_bytes(), planes, width,
                                height, noise) != result_ok) {
        std::free(block);
        return nullptr;
    }
    scd->context = &scd->context_storage;
    uint8_t *grids = static_cast<uint8_t *>(block) + state_bytes() + planes;
    scd->scaled_grid = grids;
    for (uint32_t slot = 0; slot < scd_slot_count; ++slot)
        scd->reference_clipped[slot] = grids + (1 + slot) * grid_cells;
    scd->current_clipped = grids + (1 + scd_slot_count) * grid_cells;
    scd->scaled_capacity = grid_cells;
    scd->enabled = 0;
    scd->results = {-1.0f, -1.0f, -1.0f, -1.0f};
    for (scd_slot_reference &r : scd->references) r.saved_ssim = r.saved_score = -1.0f;
    scd->statistics_slot = -1;
    set_default_scd_cal_params(&scd->tuning);
    scd->filter = filter_create_f(filter_type_mean, scd->tuning.smoothing_length, nullptr, 1);
    if (scd_update_tuning(scd, tuning) != result_ok) {
        scd_deinit(scd);
        return nullptr;
    }
    return scd;
}

extern "C" void scd_deinit(scd_state *scd) {
    if (!scd) return;
    scd->enabled = 0;
    filter_destroy(scd->filter);
    scd->~scd_state();
    std::free(scd);
}

extern "C" scd_results *scd_get_results(scd_state *scd) {
    return scd ? &scd->results : nullptr;
}
