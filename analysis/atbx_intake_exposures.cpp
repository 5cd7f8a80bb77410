// The statistics that pair with AE's exposure results: the exposures
// themselves, the RGBS grids, the weight grid resampled to them and the
// caller's histograms.
#include <cstring>

#include "analysis/atbx_intake.h"
#include "toolkit/bounded_copy.h"
#include "toolkit/histogram_buffer.h"
#include "toolkit/resize_bilinear.h"

namespace {

// Both dimensions share one word, so a grid's size can be compared in a single test: 64 by 48
// becomes 0x00300040. Height bits beyond the sixteenth are shifted out.
uint32_t packed_size(uint32_t width, uint32_t height) {
    return (width & 0xffffu) | (height << 16);
}

// The byte size passed to the bounded copies as the room in a slot's RGBS buffers. It follows from
// the toolbox limits, not from the grid being copied.
size_t cell_bytes(const atbx_state &atbx) {
    return size_t(atbx_grid_capacity(atbx)) * sizeof(rgbs_cell);
}

}  // namespace

// A result goes to the slot that its own index names, not to its position in the array. The
// exposure count is the highest index taken plus one, so results for 0 and 2 give a count of 3
// although nothing is written here for exposure 1. Parameters, units and flash are copied into the
// slot, and the frame points at those copies.
void atbx_take_exposures(atbx_intake &in, const ae_results &ae) {
    atbx_frame &frame = in.frame;
    frame.flicker_mode = ae.applied_flicker_mode;
    const uint32_t n_max = in.atbx.exposures_max;
    const uint32_t n = std::min(atbx_ae_exposure_count(&ae), n_max);
    for (uint32_t k = 0; k < n; ++k) {
        const ae_exposure_result &result = ae.exposures[k];
        const uint32_t i = result.index;
        // The index comes from the caller and addresses the slot's arrays, so one beyond the limit
        // drops that result while the rest are still taken.
        if (i >= n_max) continue;
        frame.exposure_count = std::max(frame.exposure_count, i + 1);
        atbx_exposure_slot &e = frame.exposures[i];
        atbx_exposure_copies &copies = in.slot.exposures[i];
        e.convergence_distance = result.distance;
        e.converged = result.converged;
        if (result.parameters) {
            zo_memcpy_s(&copies.parameters, sizeof copies.parameters, result.parameters,
                        sizeof *result.parameters);
            e.exposure_parameters = &copies.parameters;
            // A differing stage count is only flagged here; the copied parameters stay attached to
            // the exposure.
            if (copies.parameters.stage_count != in.atbx.config.gain_stage_count)
                in.stage_mismatch = true;
        }
        if (result.units) {
            zo_memcpy_s(&copies.units, sizeof copies.units, result.units, sizeof *result.units);
            e.sensor_units = &copies.units;
        }
    }
    if (ae.flash) {
        // The clamped count serves both the copy and the frame, so readers never run past the
        // slot's flash array.
        const uint32_t flashes = std::min(ae.flash_count, atbx_flash_limit);
        zo_memcpy_s(in.slot.flash, sizeof in.slot.flash, ae.flash, flashes * sizeof *ae.flash);
        frame.flash = in.slot.flash;
        frame.flash_count = flashes;
    }
}

// Each grid ends up in the slot as a corrected copy, plus an uncorrected one when the caller has
// not applied shading. The correction reads the tables the slot holds at this moment, so a new
// table set must be taken first. The weight grid depends on first_grid, which is set here, and so
// has to be taken afterwards.
void atbx_take_rgbs_grids(atbx_intake &in, const ae_results &ae, const rgbs_grid *const *grids,
                          uint32_t count) {
    atbx_for_each_paired(in, ae, grids, count, [&](uint32_t i, const rgbs_grid &grid) {
        if (!grid.cells || !atbx_grid_fits(in.atbx, grid.width, grid.height)) return;
        atbx_exposure_copies &copies = in.slot.exposures[i];
        atbx_exposure_slot &e = in.frame.exposures[i];
        rgbs_grid &out = copies.rgbs;
        rgbs_grid &uncorrected = copies.rgbs_uncorrected;
        // Both records change size together, which is why testing one of them is enough.
        if (out.width != grid.width || out.height != grid.height) {
            out.width = uncorrected.width = grid.width;
            out.height = uncorrected.height = grid.height;
            in.frame.geometry_changed = 1;
        }
        const size_t capacity = cell_bytes(in.atbx);
        const size_t bytes = size_t(grid.width) * grid.height * sizeof(rgbs_cell);
        if (grid.shading_corrected) {
            zo_memcpy_s(out.cells, capacity, grid.cells, bytes);
            out.shading_corrected = 1;
            // The uncorrected buffer may still hold an earlier frame's cells, so the pointer and
            // both flags are cleared to keep analyses from reading them.
            e.rgbs_uncorrected = nullptr;
            in.slot.exposure_analyses[i].uncorrected_ready = 0;
            in.slot.exposure_analyses[i].uncorrected_pending = 0;
        } else {
            zo_memcpy_s(uncorrected.cells, capacity, grid.cells, bytes);
            uncorrected.shading_corrected = 0;
            uncorrected.stitched = grid.stitched;
            e.rgbs_uncorrected = &uncorrected;
            in.slot.exposure_analyses[i].uncorrected_ready = 1;
            in.slot.exposure_analyses[i].uncorrected_pending = 0;
            const bool corrected = atbx_correct_rgbs_cells(in.slot, uncorrected, out.cells);
            // Without usable tables the raw cells stand in for the corrected ones, and the flag
            // below stays 0 so readers can tell.
            if (!corrected) zo_memcpy_s(out.cells, capacity, grid.cells, bytes);
            out.shading_corrected = corrected ? 1 : 0;
        }
        out.stitched = grid.stitched;
        e.rgbs = &out;
        if (!in.first_grid) in.first_grid = &out;
    });
}

// Comparing hundreds of bytes is cheaper than redoing the resampling, so the last weights are kept
// as the caller gave them next to the resampled ones. The changed flag is raised only when new
// weights are stored.
void atbx_take_weight_grid(atbx_intake &in, const ae_results &ae) {
    if (!ae.weight_grid || !in.first_grid) return;
    const weight_grid &given = *ae.weight_grid;
    // The last weights are kept at their own size, so they must fit a grid.
    if (!given.weights || !atbx_grid_fits(in.atbx, given.width, given.height)) return;
    atbx_frame_storage &slot = in.slot;
    const uint32_t given_size = packed_size(given.width, given.height);
    const size_t cells = size_t(given.width) * given.height;
    const rgbs_grid &grid_0 = slot.exposures[0].rgbs;
    if (slot.weight_grid.size == packed_size(grid_0.width, grid_0.height) &&
        slot.raw_weight_size == given_size &&
        std::memcmp(slot.raw_weight_grid, given.weights, cells) == 0)
        return;
    const size_t capacity = atbx_grid_capacity(in.atbx);
    if (slot.weight_grid.size == given_size) {
        zo_memcpy_s(slot.weight_grid.values, capacity, given.weights, cells);
    } else {
        const rgbs_grid &first = *in.first_grid;
        if (resize_2d_array_uint8(given.weights, given.width, given.height, slot.weight_grid.values,
                                  first.width, first.height) != result_ok)
            return;
        // The size is recorded only after a successful resize. A failure returns before the raw
        // copy and the changed flag are written, so these weights do not count as taken.
        slot.weight_grid.size = packed_size(first.width, first.height);
    }
    in.frame.weight_grid_changed = 1;
    zo_memcpy_s(slot.raw_weight_grid, capacity, given.weights, cells);
    slot.raw_weight_size = given_size;
}

// The caller's arrays are copied into the slot's weighted histogram, which the frame then points
// at. A histogram with more bins than the buffers hold is skipped whole rather than cut short.
void atbx_take_histograms(atbx_intake &in, const ae_results &ae,
                          const kvo_histogram *const *histograms, uint32_t count) {
    atbx_for_each_paired(in, ae, histograms, count, [&](uint32_t i, const kvo_histogram &given) {
        if (given.bins > atbx_histogram_bins) return;
        kvo_histogram &to = *in.slot.buffers.exposures[i].weighted_histogram;
        const size_t capacity = atbx_histogram_bins * sizeof(uint32_t);
        // The same length applies to all six arrays: 128 bins copy 512 bytes into each.
        const size_t bytes = given.bins * sizeof(uint32_t);
        // An array the caller leaves out reads as empty.
        zo_memcpy_s(to.r, capacity, given.r, bytes);
        zo_memcpy_s(to.g, capacity, given.g, bytes);
        zo_memcpy_s(to.b, capacity, given.b, bytes);
        zo_memcpy_s(to.sum, capacity, given.sum, bytes);
        zo_memcpy_s(to.channels, capacity, given.channels, bytes);
        zo_memcpy_s(to.luma, capacity, given.luma, bytes);
        copy_histogram_counts(to, given);
        in.frame.exposures[i].histogram = &to;
    });
}
