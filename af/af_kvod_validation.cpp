// Whether a loaded calibration section is one this module could have
// written for its lens bins: every count, bin, list and value the
// calibration indexes or multiplies with lies where the calibration keeps it.
#include "af/af_kvod_validation.h"

#include <cmath>

#include "af/af_calibration_sections.h"

namespace zo {

namespace {

// Values that the defaults and the empty lists leave in bin fields.
constexpr uint16_t unset_bin = 0x7F7F;
constexpr uint16_t empty_far_extreme = 8191;
constexpr uint32_t unset_weighted_mean = 0x01010101;
constexpr uint16_t max_ring_average = 255;

// A value below n passes without a look at the sentinels, so a sentinel matters only where it lies
// at or above n. With n = 1024, bin 1023 passes, 2000 fails, and 0x7F7F (32639) passes only for a
// field that lists it.
bool bin_or(uint32_t value, uint32_t n, std::initializer_list<uint32_t> sentinels) {
    if (value < n) return true;
    for (uint32_t s : sentinels)
        if (value == s) return true;
    return false;
}

bool finite_non_negative(float v) {
    return std::isfinite(v) && v >= 0.0f;
}

// Index k picks one of two lists, whose 16-bit lengths lie next to each other. The length is
// checked before the loop because it bounds the entries read; a length equal to m is a full list
// and still passes.
bool list_sound(const af_calibration_sections &c, const af_calibration_sections::list_fields &l,
                int k, std::span<const uint8_t> parameters) {
    const uint32_t n = c.n(), m = c.m();
    const uint16_t length = section_get<uint16_t>(parameters, l.length + 2 * k);
    if (length > m) return false;
    for (uint32_t i = 0; i < length; ++i)
        if (c.entry(l, k, i) >= n) return false;
    // The end index has no sentinel, so it must be below m even when the list is empty.
    return c.raw(l.end_index, k) < m && bin_or(c.raw(l.end, k), n, {unset_bin}) &&
           bin_or(c.raw(l.extreme, k), n, {unset_bin, empty_far_extreme}) &&
           bin_or(c.u32_field(l.mean, k), n, {unset_weighted_mean});
}

}  // namespace

// The caller must have matched the record's size first, since fields are read at fixed offsets.
// The parameters span is empty here, so only accessors of the record may be used.
bool calibration_record_sound(std::span<uint8_t> record, const af_lens_bins &bins) {
    const af_calibration_sections c(record, {}, bins);
    const uint32_t n = bins.bins;
    // This must come before the histogram loop, which runs up to this count.
    if (c.resolution_count() > af_resolutions) return false;
    const uint16_t final_bins[] = {
        section_get<uint16_t>(record, 120), section_get<uint16_t>(record, 122),
        section_get<uint16_t>(record, 124), section_get<uint16_t>(record, 126)};
    for (uint16_t b : final_bins)
        if (b >= n) return false;
    if (!finite_non_negative(c.weight_sum()) || !finite_non_negative(c.weighted_bin_sum()))
        return false;
    // A ring sum can't exceed af_ring_length entries of 255 each, the same cap that the averages
    // have.
    for (uint32_t b = 0; b < n; ++b)
        if (c.average(b) > max_ring_average || c.ring_sum(b) > af_ring_length * max_ring_average)
            return false;
    for (uint32_t r = 0; r < c.resolution_count(); ++r)
        for (af_histogram h : {af_histogram::in_focus_ratio, af_histogram::focus_value})
            if (c.histogram_lowest(h, r) > af_histogram_none) return false;
    return true;
}

bool calibration_parameters_sound(std::span<uint8_t> parameters, const af_lens_bins &bins,
                                  int64_t lens_positions) {
    const af_calibration_sections c({}, parameters, bins);
    const uint32_t n = bins.bins;
    for (int k = 0; k < 2; ++k) {
        if (!list_sound(c, c.far_list(), k, parameters) ||
            !list_sound(c, c.near_list(), k, parameters))
            return false;
        const uint16_t estimates[] = {c.far_estimate_raw(k), c.far_stop_raw(k),
                                      c.near_estimate_raw(k), c.near_stop_raw(k)};
        for (uint16_t e : estimates)
            if (!bin_or(e, n, {unset_bin})) return false;
    }
    // The resolution count lies in the record, which isn't at hand here, so all slots are checked;
    // an unregistered one passes with contrast and scale both 0.
    for (uint32_t r = 0; r < af_resolutions; ++r) {
        const uint32_t contrast = c.contrast(r), scale = c.scale(r);
        if (contrast > af_contrast_limit || scale > af_contrast_limit) return false;
        // A registered resolution has both; a scale of 0 would stop its
        // focus-value sampling for good.
        if ((contrast == 0) != (scale == 0)) return false;
        if (!std::isfinite(c.offset(r))) return false;
    }
    const focus_range learned =
        learned_base_range(reinterpret_cast<const af_calibration_parameters *>(parameters.data()));
    // Positions may lie outside the travel by a margin: for 1024 lens positions, -2048 to 2048 is
    // accepted.
    for (int32_t p : learned.lens_positions)
        if (p < -2 * lens_positions || p > 2 * lens_positions) return false;
    return learned.reversed <= 1 && learned.nvm_used <= 1;
}

}  // namespace zo
