// Typed access to every field of the two self-calibration sections, which
// stay in their stored little-endian layout in memory. Every lens-position
// bin read from a section comes back within the n bins: the stored defaults
// and the empty-list values are sentinels beyond them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "af/af_calibration.h"

namespace zo {

// The stored layout depends on this and on the bin count: the offsets further down are literal
// numbers that leave room for exactly 16 slots of 40 bins.
inline constexpr uint32_t af_resolutions = 16;
inline constexpr uint32_t af_histogram_bins = 40;
// One past the last bin, so the first sample's bin is always the smaller one when count_sample
// takes the minimum.
inline constexpr uint16_t af_histogram_none = 40;  // lowest used bin of an empty histogram
inline constexpr uint32_t af_ring_length = 20;
// Serves as the start value of a new slot, as the fallback for an unusable one and as the lower
// edge of the ratio histogram.
inline constexpr float af_neutral_in_focus_offset = 1.2464f;
// The calibrated contrast and the focus-value scale stay below this, so that
// 32 times either fits the 32-bit thresholds.
inline constexpr uint32_t af_contrast_limit = 0x7FFFFFFF / 32;

// Which histogram of a resolution.
enum class af_histogram { in_focus_ratio, focus_value };

// A view that owns no bytes: getters decode from the two spans and setters write straight back
// into them, so the memory behind the spans must outlive it. Fields at a fixed place use literal
// offsets, the others add to a base offset kept in the view. The inline accessors do not check
// res, bin or k; callers must keep them in range.
class af_calibration_sections {
public:
    af_calibration_sections(std::span<uint8_t> record, std::span<uint8_t> parameters,
                            const af_lens_bins &bins);

    const af_lens_bins &bins() const { return bins_; }
    uint32_t n() const { return bins_.bins; }
    uint32_t m() const { return bins_.list_length; }
    // A bin within [0, n - 1].
    uint32_t clamp_bin(int64_t bin) const;

    // Record: final positions.
    float weight_sum() const { return get<float>(record_, 8); }
    void set_weight_sum(float v) { put(record_, 8, v); }
    float weighted_bin_sum() const { return get<float>(record_, 12); }
    void set_weighted_bin_sum(float v) { put(record_, 12, v); }
    uint32_t final_count() const { return get<uint32_t>(record_, 88); }
    void set_final_count(uint32_t v) { put(record_, 88, v); }
    // The raw value lets a caller see a stored sentinel, which the clamped getter below would turn
    // into the last bin.
    uint16_t lowest_final_bin_raw() const { return get<uint16_t>(record_, 120); }
    uint32_t lowest_final_bin() const { return clamp_bin(lowest_final_bin_raw()); }
    // Bin setters go through put_bin, so they cannot store a value beyond the last bin, and hence
    // no sentinel either.
    void set_lowest_final_bin(uint32_t v) { put_bin(record_, 120, v); }
    uint32_t highest_final_bin() const { return clamp_bin(get<uint16_t>(record_, 122)); }
    void set_highest_final_bin(uint32_t v) { put_bin(record_, 122, v); }
    uint32_t mean_final_bin() const { return clamp_bin(get<uint16_t>(record_, 124)); }
    void set_mean_final_bin(uint32_t v) { put_bin(record_, 124, v); }
    uint32_t infinity_estimate() const { return clamp_bin(get<uint16_t>(record_, 126)); }
    void set_infinity_estimate(uint32_t v) { put_bin(record_, 126, v); }
    uint16_t resolution_count() const { return get<uint16_t>(record_, 128); }
    // The parameter's type sets the width of the write; a wider type here would spill into the
    // bytes after the count.
    void set_resolution_count(uint16_t v) { put(record_, 128, v); }

    // Record: per bin.
    uint8_t *ring(uint32_t bin) { return record_.data() + ring_at_ + size_t{af_ring_length} * bin; }
    uint32_t pushes(uint32_t bin) const { return get<uint32_t>(record_, pushes_at_ + 4 * bin); }
    void set_pushes(uint32_t bin, uint32_t v) { put(record_, pushes_at_ + 4 * bin, v); }
    uint16_t average(uint32_t bin) const { return get<uint16_t>(record_, average_at_ + 2 * bin); }
    void set_average(uint32_t bin, uint16_t v) { put(record_, average_at_ + 2 * bin, v); }
    uint32_t ring_sum(uint32_t bin) const { return get<uint32_t>(record_, sum_at_ + 4 * bin); }
    void set_ring_sum(uint32_t bin, uint32_t v) { put(record_, sum_at_ + 4 * bin, v); }
    uint32_t finals(uint32_t bin) const { return get<uint32_t>(record_, finals_at_ + 4 * bin); }
    void set_finals(uint32_t bin, uint32_t v) { put(record_, finals_at_ + 4 * bin, v); }

    // Record: side counters; side 0 the infinity side, 1 the near side; class
    // 0 low, 1 high.
    uint32_t side_counter(int side, int cls) const {
        // Four 32-bit counters lie side by side, sorted by side and then class: side 1, class 0
        // sits 8 bytes in. Together they take 16 bytes, which is where the first histogram begins.
        return get<uint32_t>(record_, counters_at_ + 8 * side + 4 * cls);
    }
    void set_side_counter(int side, int cls, uint32_t v) {
        put(record_, counters_at_ + 8 * side + 4 * cls, v);
    }

    // Record: per resolution.
    uint32_t histogram(af_histogram h, uint32_t res, uint32_t bin) const {
        // The bins of one resolution lie together: resolution 2, bin 5 is entry 85, 340 bytes in.
        // A bin of 40 would hit bin 0 of the next resolution.
        return get<uint32_t>(record_, histogram_at(h) + 4 * (res * af_histogram_bins + bin));
    }
    void set_histogram(af_histogram h, uint32_t res, uint32_t bin, uint32_t v) {
        put(record_, histogram_at(h) + 4 * (res * af_histogram_bins + bin), v);
    }
    // The total is stored apart from the bins, so whoever changes a bin must change it too;
    // percentile_bin takes its share from it.
    uint32_t histogram_total(af_histogram h, uint32_t res) const {
        return get<uint32_t>(record_, total_at(h) + 4 * res);
    }
    void set_histogram_total(af_histogram h, uint32_t res, uint32_t v) {
        put(record_, total_at(h) + 4 * res, v);
    }
    // Returned unclamped, because af_histogram_none is a valid answer here and means an empty
    // histogram.
    uint16_t histogram_lowest(af_histogram h, uint32_t res) const {
        return get<uint16_t>(record_, lowest_at(h) + 2 * res);
    }
    void set_histogram_lowest(af_histogram h, uint32_t res, uint16_t v) {
        put(record_, lowest_at(h) + 2 * res, v);
    }
    // The AF-grid shape a resolution's calibration was learned on; setting it
    // zeroes the bytes after it.
    struct resolution_key_fields {
        uint16_t width, height, block_width, block_height;
    };
    resolution_key_fields resolution_key(uint32_t res) const;
    void set_resolution_key(uint32_t res, const resolution_key_fields &key);

    // Parameters: marks and estimates (class 1 is the one computed).
    uint32_t far_mark() const { return get<uint32_t>(parameters_, 104); }
    void set_far_mark(uint32_t v) { put(parameters_, 104, v); }
    uint32_t near_mark() const { return get<uint32_t>(parameters_, 108); }
    void set_near_mark(uint32_t v) { put(parameters_, 108, v); }
    // The estimate and stop arrays start 8 bytes apart, which is room for four classes: k = 4 here
    // would already read the first far stop.
    uint16_t far_estimate_raw(int k) const { return get<uint16_t>(parameters_, 256 + 2 * k); }
    void set_far_estimate(int k, uint32_t v) { put_bin(parameters_, 256 + 2 * k, v); }
    uint16_t far_stop_raw(int k) const { return get<uint16_t>(parameters_, 264 + 2 * k); }
    void set_far_stop(int k, uint32_t v) { put_bin(parameters_, 264 + 2 * k, v); }
    uint16_t near_estimate_raw(int k) const { return get<uint16_t>(parameters_, 272 + 2 * k); }
    void set_near_estimate(int k, uint32_t v) { put_bin(parameters_, 272 + 2 * k, v); }
    uint16_t near_stop_raw(int k) const { return get<uint16_t>(parameters_, 280 + 2 * k); }
    void set_near_stop(int k, uint32_t v) { put_bin(parameters_, 280 + 2 * k, v); }

    // Parameters: the bin lists of class k; far lists hold the lowest bins of
    // the class, near lists the highest.
    struct list_fields {
        // These are byte offsets into the parameters, not values. One set describes the far lists
        // and one the near lists, so the same accessors serve both.
        size_t entries, end, end_index, length, mean, extreme, weight;
    };
    const list_fields &far_list() const { return far_; }
    const list_fields &near_list() const { return near_; }
    uint16_t entry(const list_fields &l, int k, uint32_t i) const {
        // Each class has a row of m entries: with m = 8, entry 2 of class 1 is number 10, 20 bytes
        // in. The value comes back as stored, while set_entry clamps on writing.
        return get<uint16_t>(parameters_, l.entries + 2 * (size_t{m()} * k + i));
    }
    void set_entry(const list_fields &l, int k, uint32_t i, uint32_t bin) {
        put_bin(parameters_, l.entries + 2 * (size_t{m()} * k + i), bin);
    }
    // Steps by 2 bytes per class, whereas u32_field steps by 4. The offset passed in must belong
    // to a field of the matching width, since nothing here can tell them apart.
    uint16_t raw(size_t field, int k) const { return get<uint16_t>(parameters_, field + 2 * k); }
    uint32_t bin_field(size_t field, int k) const { return clamp_bin(raw(field, k)); }
    void set_bin_field(size_t field, int k, uint32_t v) { put_bin(parameters_, field + 2 * k, v); }
    // The raw u16 for the fields that may hold a sentinel (the far list's
    // extreme of an empty list).
    void set_u16_field(size_t field, int k, uint16_t v) { put(parameters_, field + 2 * k, v); }
    uint32_t length(const list_fields &l, int k) const;  // at most m
    void set_length(const list_fields &l, int k, uint32_t v) {
        // Only the low 16 bits are kept, and the limit of m is applied on reading, not here.
        put(parameters_, l.length + 2 * k, static_cast<uint16_t>(v));
    }
    uint32_t u32_field(size_t field, int k) const {
        return get<uint32_t>(parameters_, field + 4 * k);
    }
    void set_u32_field(size_t field, int k, uint32_t v) { put(parameters_, field + 4 * k, v); }

    // Parameters: per resolution.
    uint32_t contrast(uint32_t res) const { return get<uint32_t>(parameters_, z_ + 56 + 4 * res); }
    void set_contrast(uint32_t res, uint32_t v) { put(parameters_, z_ + 56 + 4 * res, v); }
    uint32_t scale(uint32_t res) const { return get<uint32_t>(parameters_, z_ + 120 + 4 * res); }
    void set_scale(uint32_t res, uint32_t v) { put(parameters_, z_ + 120 + 4 * res, v); }
    // Comes back as stored and may be infinite or NaN; af_in_focus_offset and
    // update_calibration_parameters test it before use.
    float offset(uint32_t res) const { return get<float>(parameters_, z_ + 184 + 4 * res); }
    void set_offset(uint32_t res, float v) { put(parameters_, z_ + 184 + 4 * res, v); }
    uint16_t normalisation(uint32_t res) const {
        return get<uint16_t>(parameters_, z_ + 248 + 2 * res);
    }
    void set_normalisation(uint32_t res, uint16_t v) { put(parameters_, z_ + 248 + 2 * res, v); }

    // The span is writable even when taken from a const view, so const on the view bars only the
    // setters.
    std::span<uint8_t> record() const { return record_; }
    std::span<uint8_t> parameters() const { return parameters_; }

private:
    template <typename T>
    static T get(std::span<const uint8_t> s, size_t at) {
        return section_get<T>(s, at);
    }
    // T follows from the argument, so the caller's type decides how many bytes are written. That
    // is why put_bin and set_length cast to 16 bits first.
    template <typename T>
    static void put(std::span<uint8_t> s, size_t at, T v) {
        section_put(s, at, v);
    }
    // Clamps before narrowing; the other way round a large bin could wrap into a valid one. With
    // 100 bins, 130 is stored as 99, and so is a negative number that was turned into unsigned.
    void put_bin(std::span<uint8_t> s, size_t at, uint32_t bin) const {
        put(s, at, static_cast<uint16_t>(clamp_bin(bin)));
    }
    // Anything but in_focus_ratio is taken as the focus-value histogram, here and in the two
    // functions like it. Each histogram takes 16 x 40 x 4 = 2560 bytes, so the ratios end at 2576,
    // where their totals begin, and the focus values at 5616.
    size_t histogram_at(af_histogram h) const {
        return counters_at_ + (h == af_histogram::in_focus_ratio ? 16 : 3056);
    }
    size_t total_at(af_histogram h) const {
        return counters_at_ + (h == af_histogram::in_focus_ratio ? 2576 : 5616);
    }
    // The keys lie between the ratio totals and the ratio histograms' lowest bins: 384 bytes from
    // 2640 to 3024, or 24 for each resolution.
    size_t resolution_key_at(uint32_t res) const {
        return counters_at_ + 2640 + af_record_field::resolution_key_stride * res;
    }
    // Sixteen 16-bit entries take 32 bytes, so the ratios' entries end at 3056, exactly where the
    // focus-value histogram starts.
    size_t lowest_at(af_histogram h) const {
        return counters_at_ + (h == af_histogram::in_focus_ratio ? 3024 : 5680);
    }

    std::span<uint8_t> record_;
    std::span<uint8_t> parameters_;
    // A copy, so a view made before the lens bins change goes on using the old bin count and list
    // length.
    af_lens_bins bins_;
    // Byte offsets into the record; z_ below is the one that counts from the start of the
    // parameters.
    size_t ring_at_, pushes_at_, average_at_, sum_at_, finals_at_, counters_at_;
    size_t z_;
    list_fields far_{}, near_{};
};

}  // namespace zo
