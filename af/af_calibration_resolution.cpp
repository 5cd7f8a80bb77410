// What AF learns per AF-grid resolution: the histograms of the regions'
// in-focus ratios and focus values, and from their low percentiles the
// in-focus offset, the contrast that counts as in focus and the width of a
// focus-value bin.
#include <algorithm>
#include <cmath>

#include "af/af_frame.h"
#include "af/af_numeric.h"
#include "af/af_search.h"
#include "af/af_self_calibration.h"
#include "af/af_tuning.h"

namespace zo {

namespace {

// count_sample tests the total before adding to it, so a total comes to rest at 16777216, which is
// 2^24 and still exact when update_calibration_parameters converts it to float.
constexpr uint32_t histogram_cap = 16777215;
// Forty bins of this width cover ratio plus offset from 1.2464 up to 1.74496; the end bins also
// take what falls outside.
constexpr float ratio_bin_width = 0.012464f;

// The count comes from stored bytes, so it is held to the 16 slots that exist. A negative index,
// such as the -1 of a full table, is refused here as well.
bool known(const af_calibration_sections &c, int16_t res) {
    return res >= 0 && res < static_cast<int32_t>(std::min<uint32_t>(c.resolution_count(), 16));
}

// Expects bin below 40. Once the total is full nothing changes any more, so the bins, their total
// and the lowest used bin keep describing the same set of samples.
void count_sample(af_calibration_sections &c, af_histogram h, uint32_t res, uint32_t bin) {
    const uint32_t total = c.histogram_total(h, res);
    if (total > histogram_cap) return;
    c.set_histogram(h, res, bin, c.histogram(h, res, bin) + 1);
    c.set_histogram_total(h, res, total + 1);
    c.set_histogram_lowest(h, res, std::min<uint16_t>(c.histogram_lowest(h, res), bin));
}

// The lowest bin has to go back to 40 together with the counts: count_sample only ever lowers it,
// and percentile_bin starts its walk there.
void clear_histogram(af_calibration_sections &c, af_histogram h, uint32_t res) {
    for (uint32_t b = 0; b < af_histogram_bins; ++b) c.set_histogram(h, res, b, 0);
    c.set_histogram_total(h, res, 0);
    c.set_histogram_lowest(h, res, af_histogram_none);
}

// Bins count up from the neutral offset: a sum of 1.3 lies 0.0536 above it, which is 4.3 widths
// and so bin 4. Sums below the neutral offset land in bin 0, large ones in bin 39.
uint32_t ratio_bin(float ratio_plus_offset) {
    const float x = (ratio_plus_offset - af_neutral_in_focus_offset) / ratio_bin_width;
    return static_cast<uint32_t>(std::clamp(saturate_i32(static_cast<double>(x)), 0, 39));
}

// Walks up from the lowest used bin until the running count exceeds both the wanted share and the
// count of the next bin, so it does not stop just before a larger bin. With 100 samples, fraction
// 0.1 and counts 4, 5, 20, 15 from bin 3 on, the running counts 4 and 9 go on and 29 stops at bin
// 5.
uint16_t percentile_bin(const af_calibration_sections &c, af_histogram h, uint32_t res,
                        float fraction) {
    uint32_t b = c.histogram_lowest(h, res);
    // An empty histogram hands its 40 through to the caller; for 39 there is no next bin to
    // compare with.
    if (b >= af_histogram_bins - 1) return static_cast<uint16_t>(b);
    const uint64_t share = static_cast<uint64_t>(
        std::max(0.0, static_cast<double>(fraction) * c.histogram_total(h, res)));
    uint64_t s = c.histogram(h, res, b);
    while (b < af_histogram_bins - 1 &&
           s <= std::max<uint64_t>(share, c.histogram(h, res, b + 1))) {
        ++b;
        s += c.histogram(h, res, b);
    }
    return static_cast<uint16_t>(b);
}

// Moves v toward target by |v - target| x rate, never past it.
float approach(float v, float target, float rate) {
    return v + (target - v) * std::min(rate, 1.0f);
}

}  // namespace

// The view needs writable spans even for reading, so const is cast away here. Callers that hold a
// const state keep the view const, which bars its setters.
af_calibration_sections af_sections(const af_state &af) {
    af_state &sections_of = const_cast<af_state &>(af);
    return af_calibration_sections(record_bytes(&sections_of), parameters_bytes(&sections_of),
                                   af.lens_bins);
}

// Fills every learned field of slot res and raises the count last, since known() accepts a slot
// only once the count covers it. Here res must equal the current count, or slots would be skipped
// or dropped.
void register_resolution(af_state &af, uint32_t res, const af_grid &grid) {
    af_calibration_sections c = af_sections(af);
    c.set_resolution_key(res, {grid.width, grid.height, grid.block_width, grid.block_height});
    clear_histogram(c, af_histogram::in_focus_ratio, res);
    clear_histogram(c, af_histogram::focus_value, res);
    c.set_offset(res, af_neutral_in_focus_offset);
    // A tuning value of 0 means none is given and 131072 is used. The scale then becomes 16384,
    // which puts the starting contrast at the lower edge of bin 8.
    const uint32_t contrast = std::min(af.tuning.reference_min_contrast_magnitude
                                           ? af.tuning.reference_min_contrast_magnitude
                                           : 131072u,
                                       af_contrast_limit);
    c.set_contrast(res, contrast);
    // A scale of 0 would end the focus-value sampling for good.
    c.set_scale(res, std::max<uint32_t>(contrast / 8, 1));
    // Twice the region's area at the time of learning, for example 512 for 16 by 16 blocks. It is
    // held at 65535 because the field has 16 bits.
    const uint32_t norm = 2u * af.window.region_width * af.window.region_height;
    c.set_normalisation(res, static_cast<uint16_t>(std::min<uint32_t>(norm, 0xFFFF)));
    c.set_resolution_count(static_cast<uint16_t>(res + 1));
}

// Selects the grid's slot, registering it if new, and loads its learned contrast into the
// thresholds. The result is the region area at learning over the present one: 512 learned against
// 8 by 16 blocks now gives 512 / 256 = 2. Without a usable slot or window it is 1.
float af_apply_resolution_calibration(af_state &af, const af_grid *grid) {
    af.resolution_index = grid ? find_matching_resolution_in(af, *grid) : 0;
    af.depth_layout_changed = 1;
    const af_calibration_sections c = af_sections(af);
    if (!known(c, af.resolution_index)) return 1.0f;
    const uint32_t res = static_cast<uint32_t>(af.resolution_index);
    const uint32_t v = c.contrast(res);
    // A stored contrast of 0 leaves the thresholds as they are.
    if (v != 0) set_fv_thresholds(af.tuning.fv_thresholds, std::min(v, af_contrast_limit));
    const af_window &w = af.window;
    const uint16_t norm = c.normalisation(res);
    if (norm == 0 || w.region_width == 0 || w.region_height == 0 || w.overlap_factor == 0)
        return 1.0f;
    return static_cast<float>(norm) / (2.0f * w.region_width * w.region_height);
}

// All four grid fields must match exactly. A grid not seen before takes the next free slot, so
// this lookup can write to the calibration; with all slots taken it returns -1.
int16_t find_matching_resolution_in(af_state &af, const af_grid &grid) {
    af_calibration_sections c = af_sections(af);
    const uint32_t count = std::min<uint32_t>(c.resolution_count(), af_resolutions);
    for (uint32_t r = 0; r < count; ++r) {
        const af_calibration_sections::resolution_key_fields key = c.resolution_key(r);
        if (key.width == grid.width && key.height == grid.height &&
            key.block_width == grid.block_width && key.block_height == grid.block_height)
            return static_cast<int16_t>(r);
    }
    // Sharing the last slot would mix the calibration of two resolutions.
    if (count >= af_resolutions) return -1;
    register_resolution(af, count, grid);
    return static_cast<int16_t>(count);
}

// Falls back to the neutral offset for an unknown slot and for a stored infinity or NaN.
float af_in_focus_offset(const af_state &af) {
    const af_calibration_sections c = af_sections(af);
    if (!known(c, af.resolution_index)) return af_neutral_in_focus_offset;
    const float offset = c.offset(static_cast<uint32_t>(af.resolution_index));
    return std::isfinite(offset) ? offset : af_neutral_in_focus_offset;
}

}  // namespace zo

extern "C" int16_t find_matching_resolution(const atbx_frame *frame, af_state *af) {
    // The view only reads; the toolbox's accessors take the frame as their cache.
    const af_grid *grid = zo::frame_view(const_cast<atbx_frame *>(frame)).af(0);
    if (!af || !grid) return 0;
    return zo::find_matching_resolution_in(*af, *grid);
}

// Adds at most one sample per unmasked region to each histogram. The offset and scale are read
// once before the loop, so all regions of a call are binned alike.
extern "C" void add_focus_calibration_data(af_state *af, int16_t resolution) {
    using namespace zo;
    if (!af) return;
    af_calibration_sections c = af_sections(*af);
    if (!known(c, resolution)) return;
    const uint32_t res = static_cast<uint32_t>(resolution);
    const af_region_statistics &rs = af->region_statistics;
    const int32_t n = af_search_regions(*af);
    const int32_t threshold = af->tuning.fv_thresholds[2];
    const float offset = c.offset(res);
    const uint32_t scale = c.scale(res);
    for (int32_t r = 0; r < n; ++r) {
        if (af_mask_test(af->layout.mask, r)) continue;
        const int32_t f = rs.fv1[r];
        // The ratio counts only where the second filter has run and the focus value passes the
        // threshold; the focus value itself needs neither.
        if (f > threshold && rs.has_filter2)
            count_sample(c, af_histogram::in_focus_ratio, res,
                         ratio_bin(af->scene_descriptors.in_focus_ratio[r] + offset));
        // Both tests guard the division: a negative value would turn huge as unsigned, and a scale
        // of 0 cannot divide. At scale 16384 a value of 100000 goes to bin 6, and everything from
        // 638976 up to bin 39.
        if (f > 0 && scale != 0)
            count_sample(c, af_histogram::focus_value, res,
                         std::min<uint32_t>(static_cast<uint32_t>(f) / scale, 39));
    }
}

// Histogram 0 selects the ratios and any other number the focus values. The result 40 stands for
// no samples as well as for an unknown resolution.
extern "C" uint16_t find_histogram_n_percent_min_ind(const af_state *af, uint32_t histogram,
                                                     int16_t resolution, float fraction) {
    using namespace zo;
    if (!af) return af_histogram_none;
    const af_calibration_sections c = af_sections(*af);
    if (!known(c, resolution)) return af_histogram_none;
    const af_histogram h =
        histogram == 0 ? af_histogram::in_focus_ratio : af_histogram::focus_value;
    return percentile_bin(c, h, static_cast<uint32_t>(resolution), fraction);
}

extern "C" float calculate_in_focus_ratio_confidence(const af_state *af) {
    using namespace zo;
    if (!af) return 0.0f;
    const af_calibration_sections c = af_sections(*af);
    const int16_t res = af->resolution_index;
    if (!known(c, res)) return 0.0f;
    // A histogram without samples has both percentiles at "none": no spread.
    const int32_t b10 = percentile_bin(c, af_histogram::in_focus_ratio, uint32_t(res), 0.1f);
    const int32_t b90 = percentile_bin(c, af_histogram::in_focus_ratio, uint32_t(res), 0.9f);
    // The spread between the percentiles counts in bins: bins 4 and 14 give 0.5, and 20 bins or
    // more give 1.
    return std::clamp(static_cast<float>(b90 - b10) / 20.0f, 0.0f, 1.0f);
}

// Moves the offset and the contrast a little towards their percentiles, then may change the bin
// width. The contrast goes first because a new width empties the histogram it is read from.
extern "C" void update_calibration_parameters(af_state *af, int16_t resolution) {
    using namespace zo;
    if (!af) return;
    af_calibration_sections c = af_sections(*af);
    if (!known(c, resolution)) return;
    const uint32_t res = static_cast<uint32_t>(resolution);

    const uint32_t ratios = c.histogram_total(af_histogram::in_focus_ratio, res);
    if (ratios > 0) {
        const uint16_t b = percentile_bin(c, af_histogram::in_focus_ratio, res, 0.025f);
        // The target is the lower edge of the percentile's bin, the inverse of ratio_bin: bin 5
        // gives 1.30872.
        const float target =
            std::min<uint16_t>(b, 39) * ratio_bin_width + af_neutral_in_focus_offset;
        float offset = c.offset(res);
        // A NaN would otherwise survive every later step of approach.
        if (!std::isfinite(offset)) offset = af_neutral_in_focus_offset;
        // The rate grows with the logarithm of the sample count: one sample moves nothing, 1000
        // move 3.5 percent of the gap, and a full histogram about 8 percent.
        c.set_offset(res, approach(offset, target, 0.005f * std::log(static_cast<float>(ratios))));
    }

    const uint32_t m = c.histogram_total(af_histogram::focus_value, res);
    if (m == 0) return;
    const uint32_t scale = std::max<uint32_t>(c.scale(res), 1);
    const uint16_t b = percentile_bin(c, af_histogram::focus_value, res, 0.01f);
    // Taking at least bin 1 keeps the target from falling to 0 when the percentile lies in the
    // lowest bin.
    const int64_t e = std::min<int64_t>(
        int64_t{std::max<uint16_t>(std::min<uint16_t>(b, 39), 1)} * scale, af_contrast_limit);
    const int64_t contrast = c.contrast(res);
    // With 1000 samples, a contrast of 131072 and a target of 98304, the step is 1131. The
    // fraction is cut off, so a gap under 29 no longer moves at that count.
    const int64_t step = static_cast<int64_t>(static_cast<double>(std::llabs(contrast - e)) *
                                              0.005 * std::log(static_cast<double>(m)));
    const int64_t moved =
        contrast < e ? std::min(contrast + step, e) : std::max(contrast - step, e);
    // The floor of 1 matters because af_apply_resolution_calibration ignores a contrast of 0.
    c.set_contrast(res, static_cast<uint32_t>(std::clamp<int64_t>(moved, 1, af_contrast_limit)));

    // The width is judged only between these counts: fewer samples say too little about the shape,
    // and a histogram that has grown past the upper one keeps its width.
    if (m < 1024 || m >= 1048576) return;
    const auto bin = [&](uint32_t k) {
        return uint64_t{c.histogram(af_histogram::focus_value, res, k)};
    };
    uint32_t rescaled = scale;
    // Too many samples at the bottom call for narrower bins. With 2000 samples that is more than
    // 50 in bin 0 or more than 100 in bins 0 and 1, and 16384 becomes 13107.
    if (bin(0) > uint64_t{m} / 40 || bin(0) + bin(1) > uint64_t{m} / 20)
        rescaled = std::max<uint32_t>(static_cast<uint32_t>(scale / 1.25), 1);
    else if (bin(39) > static_cast<uint64_t>(0.65 * m) ||
             bin(38) + bin(39) > static_cast<uint64_t>(0.75 * m))
        // A small scale still grows by one.
        rescaled = std::min<uint32_t>(
            std::max<uint32_t>(static_cast<uint32_t>(scale * 1.25), scale + 1), af_contrast_limit);
    else
        return;
    c.set_scale(res, rescaled);
    // The old counts were made with the old width and cannot be mixed with new ones. The contrast
    // then rests until a new sample arrives.
    clear_histogram(c, af_histogram::focus_value, res);
}
