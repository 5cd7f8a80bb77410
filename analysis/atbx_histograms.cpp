// The histogram record's clearing, the percentile walk every histogram
// analysis shares, and the rectangle histograms of region and face metering.
#include <algorithm>
#include <cstring>

#include "analysis/atbx_analysis.h"
#include "analysis/atbx_percentile_walk.h"
#include "analysis/atbx_region_cells.h"
#include "analysis/atbx_region_counts.h"
#include "core/config/makernote_record_ids.h"

namespace {

// A rectangle limited to the grid: never beyond it, never inverted.
zo_coordinate_rect within(const zo_coordinate_rect &r, uint32_t width, uint32_t height) {
    const int32_t w = int32_t(width), h = int32_t(height);
    zo_coordinate_rect out;
    // The left and top edges come first because they are the lower bounds for right and bottom,
    // and std::clamp needs its lower bound not above its upper. With a width of 64, left 50 and
    // right 20 become 50 and 50, an empty rectangle.
    out.left = std::clamp(r.left, 0, w);
    out.top = std::clamp(r.top, 0, h);
    out.right = std::clamp(r.right, out.left, w);
    out.bottom = std::clamp(r.bottom, out.top, h);
    return out;
}

// Region metering writes these three arrays only, so a histogram without r, g and b is accepted.
bool has_region_arrays(const kvo_histogram *out) {
    return out && out->sum && out->channels && out->luma;
}

// The count is a weight total, not a number of cells. Each cell enters sum and luma once but
// channels three times, once per colour, hence the factor.
void set_region_counts(kvo_histogram &out, uint32_t count) {
    out.sum_count = out.luma_count = count;
    out.channels_count = 3 * count;
}

}  // namespace

// Clears the first bins entries of the arrays that exist, so each of them must hold at least that
// many. Entries past bins keep their old values, and readers have to stop at histogram->bins.
extern "C" void init_kvo_histogram(kvo_histogram *histogram, uint32_t bins) {
    if (!histogram) return;
    for (uint32_t *array : {histogram->r, histogram->g, histogram->b, histogram->sum,
                            histogram->channels, histogram->luma})
        if (array) std::fill(array, array + bins, 0u);
    histogram->bins = bins;
    histogram->r_count = histogram->g_count = histogram->b_count = 0;
    histogram->sum_count = histogram->channels_count = histogram->luma_count = 0;
}

extern "C" result_code analyze_histogram(const percentile_registry_slot *slot, const uint32_t *bins,
                                         uint32_t total, uint32_t bin_count, float *percentiles,
                                         float *mean) {
    if (!bins) return result_bad_argument;
    // Without a slot or an output array no fraction is asked for, which leaves a walk for the mean
    // alone. The cap bounds what is written to percentiles, so that array needs room for at most
    // percentile_fractions_max values.
    const uint32_t fractions =
        slot && percentiles ? std::min(slot->count, percentile_fractions_max) : 0;
    atbx_percentile_walk(slot, fractions, bins, total, bin_count, percentiles, mean);
    return result_ok;
}

// Covers everything that does not read the plain sum array, so it can run before that array is
// filled. A missing weighted histogram leaves the weighted fields as they were.
void atbx_compute_level_percentiles(const percentile_registry &registry, frame_analysis &analysis) {
    if (!analysis.histogram) return;
    const percentile_registry_slot *slot = &registry.slots[percentile_slot_frame];
    const kvo_histogram &h = *analysis.histogram;
    analyze_histogram(slot, h.luma, h.luma_count, h.bins, analysis.luma_percentiles,
                      &analysis.luma_mean);
    if (const kvo_histogram *w = analysis.weighted_histogram) {
        analyze_histogram(slot, w->sum, w->sum_count, w->bins, analysis.weighted_sum_percentiles,
                          nullptr);
        analyze_histogram(slot, w->channels, w->channels_count, w->bins,
                          analysis.weighted_channel_percentiles, nullptr);
        // The null slot asks for no percentiles; only the mean of the weighted luma is wanted.
        analyze_histogram(nullptr, w->luma, w->luma_count, w->bins, nullptr,
                          &analysis.weighted_luma_mean);
    }
}

// Reads the plain sum array and its count, so both must be complete before this call. It writes
// sum_percentiles alone, a field the level half leaves untouched.
void atbx_compute_channel_percentiles(const percentile_registry &registry,
                                      frame_analysis &analysis) {
    if (!analysis.histogram) return;
    const kvo_histogram &h = *analysis.histogram;
    analyze_histogram(&registry.slots[percentile_slot_frame], h.sum, h.sum_count, h.bins,
                      analysis.sum_percentiles, nullptr);
}

extern "C" void atbx_compute_frame_percentiles(const percentile_registry *registry,
                                               frame_analysis *analysis) {
    if (!registry || !analysis || !analysis->histogram) return;
    atbx_compute_channel_percentiles(*registry, *analysis);
    atbx_compute_level_percentiles(*registry, *analysis);
}

// The output is cleared before the inputs are checked, so a refused call leaves an empty histogram
// with zero counts rather than the previous region's. The gains are three values and the matrix
// nine.
extern "C" void calculate_histograms_roi(const rgbs_grid *grid, const atbx_byte_grid *mask,
                                         const zo_coordinate_rect *rect, const float *gains,
                                         const float *matrix, const atbx_byte_grid *weights,
                                         kvo_histogram *out) {
    init_kvo_histogram(out, atbx_histogram_bins);
    if (!grid || !grid->cells || !rect || !gains || !matrix || !has_region_arrays(out)) return;
    const atbx_colour colour{gains[0], gains[1], gains[2], matrix};
    const zo_coordinate_rect r = within(*rect, grid->width, grid->height);
    set_region_counts(*out, atbx_count_region(*grid, r, mask, weights, colour, *out));
}

// The order is green, red, blue, then the matrix. It serves both as the key compared with
// corrected_colour and as the gains argument of calculate_histograms_roi, so a change here has to
// reach both.
void atbx_colour_values(const atbx_colour &colour, float out[12]) {
    out[0] = colour.gain_g;
    out[1] = colour.gain_r;
    out[2] = colour.gain_b;
    std::copy_n(colour.matrix, 9, out + 3);
}

// Gives the cached colour-corrected planes only if they were made with exactly these gains and
// this matrix. The comparison is bitwise, so an equal value with other bits, such as -0.0 against
// 0.0, counts as a mismatch and merely sends the caller down the longer route.
const uint8_t *const *atbx_corrected_levels(atbx_frame &frame, uint32_t e,
                                            const atbx_colour &colour) {
    if (!atbx_analyze_frame_levels(&frame, e)) return nullptr;
    const atbx_exposure_analysis &cached = frame.cache->exposure_analyses[e];
    float values[12];
    atbx_colour_values(colour, values);
    if (!cached.corrected_ready || std::memcmp(values, cached.corrected_colour, sizeof values) != 0)
        return nullptr;
    return frame.cache->buffers->exposures[e].corrected;
}

// Takes the cached planes if they match the frame's colour, and otherwise corrects the cells again
// through calculate_histograms_roi. The exposure and frame.pa are read unchecked, so e must be a
// valid index and both pointers set.
void atbx_frame_region_histograms(atbx_frame &frame, uint32_t e, const atbx_byte_grid *mask,
                                  const zo_coordinate_rect &rect, const atbx_byte_grid *weights,
                                  kvo_histogram &out) {
    const rgbs_grid *grid = frame.exposures[e].rgbs;
    const atbx_colour colour = atbx_colour_of(*frame.pa);
    // The grid and the arrays are tested first so that no frame analysis is started for a region
    // that cannot be counted.
    const uint8_t *const *planes = grid && grid->cells && has_region_arrays(&out)
                                       ? atbx_corrected_levels(frame, e, colour)
                                       : nullptr;
    if (planes) {
        init_kvo_histogram(&out, atbx_histogram_bins);
        uint32_t count = 0;
        // The planes already hold corrected bins under the grid's own cell index, so only the
        // weight and the three bins are needed here.
        atbx_region::for_each_index(grid->width, within(rect, grid->width, grid->height), mask,
                                    weights, [&](size_t i, uint32_t w) {
                                        atbx_region::count_cell(out, planes[0][i], planes[1][i],
                                                                planes[2][i], w);
                                        count += w;
                                    });
        return set_region_counts(out, count);
    }
    float values[12];
    atbx_colour_values(colour, values);
    calculate_histograms_roi(grid, mask, &rect, values, colour.matrix, weights, &out);
}

extern "C" void calculate_hdr_histograms_roi(const hdr_rgbs_grid *grid, uint32_t saturation_point,
                                             const atbx_byte_grid *mask,
                                             const zo_coordinate_rect *rect, const float *gains,
                                             const float *matrix, const atbx_byte_grid *weights,
                                             kvo_histogram *out) {
    // Without a grid there is no bit depth to derive levels from, so the output is cleared at the
    // standard bin count.
    if (!grid) return init_kvo_histogram(out, atbx_histogram_bins);
    if (!out) return;
    atbx_hdr_region_histograms(*grid, atbx_hdr_levels_of(grid->bit_depth, saturation_point), mask,
                               rect, gains, matrix, weights, *out);
}

// The output's arrays must hold levels.bins entries, which can differ from atbx_histogram_bins.
// Rejected inputs still leave it cleared at that size.
void atbx_hdr_region_histograms(const hdr_rgbs_grid &grid, const atbx_hdr_levels &levels,
                                const atbx_byte_grid *mask, const zo_coordinate_rect *rect,
                                const float *gains, const float *matrix,
                                const atbx_byte_grid *weights, kvo_histogram &out) {
    init_kvo_histogram(&out, levels.bins);
    if (!grid.cells || !rect || !gains || !matrix || !has_region_arrays(&out)) return;
    const atbx_colour colour{gains[0], gains[1], gains[2], matrix};
    const uint32_t top = levels.top();
    uint32_t count = 0;
    atbx_region::for_each_cell(
        grid.cells, grid.width, within(*rect, grid.width, grid.height), mask, weights,
        [&](const hdr_rgbs_cell &c, uint32_t w) {
            const uint32_t green = uint32_t((uint64_t{c.gr} + c.gb) >> 1);
            const atbx_rgb o =
                atbx_colour_outputs(colour, float(levels.reduce(c.r)), float(levels.reduce(green)),
                                    float(levels.reduce(c.b)), float(top));
            const uint32_t r = atbx_bin(o.r, top), g = atbx_bin(o.g, top), b = atbx_bin(o.b, top);
            // All bins here come from the corrected colours, luma included, whereas the whole-grid
            // pass takes luma from the uncorrected cell. Outputs of 100, 200 and 60 go to sum bin
            // 360 / 3 = 120 and, with green counted twice, to luma bin 560 / 4 = 140.
            out.sum[(r + g + b) / 3] += w;
            out.channels[r] += w;
            out.channels[g] += w;
            out.channels[b] += w;
            out.luma[(r + 2 * g + b) / 4] += w;
            count += w;
        });
    set_region_counts(out, count);
}

// Writes the weighted histogram only, and each array on its own, so a missing one does not hold
// back the other. It has to run after the bins are complete.
void atbx_write_histogram_records(const atbx_state &atbx, const frame_analysis &analysis) {
    const kvo_histogram *w = analysis.weighted_histogram;
    if (!atbx.makernote || !w) return;
    if (w->sum) zo::add_record(atbx.makernote, zo::debug_records.histogram_bins_3, w->sum, w->bins);
    if (w->channels)
        zo::add_record(atbx.makernote, zo::debug_records.weighted_histogram_channels, w->channels,
                       w->bins);
}
