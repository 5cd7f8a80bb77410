// Sizes, fields and starting values of the self-calibration sections.
#include "af/af_calibration.h"

#include "af/af_calibration_sections.h"

#include <algorithm>

#include "core/config/focus_range.h"

namespace zo {

namespace {

constexpr uint16_t unset_bin = 0x7F7F;                // bytes 0x7F
constexpr uint32_t unset_weighted_mean = 0x01010101;  // bytes of value 1

}  // namespace

// The step is the positions divided by 1024, rounded up, so there are never more than 1024 bins.
// 3000 positions give step 3 and 1000 bins; 0 positions give step 1 and still one bin, which keeps
// the clamping range valid.
af_lens_bins af_lens_bins_for(uint64_t positions) {
    constexpr uint64_t most_bins = 1024;
    af_lens_bins b{};
    const uint64_t step = positions > most_bins ? (positions + most_bins - 1) / most_bins : 1;
    const uint64_t bins = (positions + step - 1) / step;
    b.step = static_cast<uint32_t>(std::min<uint64_t>(step, UINT32_MAX));
    b.bins = static_cast<uint32_t>(std::max<uint64_t>(bins, 1));
    // One percent of the bins, cut to a whole number but at least 5: 1000 bins give 10, 400 bins
    // give 5.
    b.list_length = std::max<uint32_t>(static_cast<uint32_t>(0.01 * b.bins), 5);
    return b;
}

// Adds up the same per-bin arrays as the `af_calibration_sections` constructor, so the sum before
// the last 2640 bytes equals its `counters_at_`. For 1000 bins that is 34144, and the keys start
// at 36784. Change both places together, or the keys and arrays will overlap.
size_t af_record_field::resolution_keys(const af_lens_bins &b) {
    const uint64_t a = 144;
    const uint64_t p =
        a + round_up_8(20ull * b.bins) + 3 * round_up_8(4ull * b.bins) + round_up_8(2ull * b.bins);
    return static_cast<size_t>(p + 2640);
}

size_t af_parameters_field::far_list_summaries(const af_lens_bins &b) {
    return static_cast<size_t>(far_lists + round_up_8(4ull * b.list_length));
}

// The far list's summaries take 40 bytes, then the near list follows with 4 bytes per entry,
// padded to 8. A list length of 5 needs 24 bytes, so this lies 64 bytes past the far summaries.
size_t af_parameters_field::near_list_summaries(const af_lens_bins &b) {
    return static_cast<size_t>(far_list_summaries(b) + 40 + round_up_8(4ull * b.list_length));
}

// The range field by field, as the section stores it.
focus_range learned_base_range(const af_calibration_parameters *section) {
    focus_range range{};
    byte_reader in(section, af_parameters_field::learned_range_fields);
    // The order of these reads is the stored layout; `set_learned_base_range` must write the same
    // fields in the same order.
    for (int32_t &p : range.lens_positions) in.read(p);
    in.read(range.reversed);
    in.read(range.nvm_used);
    for (uint8_t &b : range.spare) in.read(b);
    return range;
}

void set_learned_base_range(af_calibration_parameters *section, const focus_range &range) {
    byte_writer out(section, af_parameters_field::learned_range_fields);
    for (int32_t p : range.lens_positions) out.write(p);
    out.write(range.reversed);
    out.write(range.nvm_used);
    for (uint8_t b : range.spare) out.write(b);
}

// Zeroes only 64-bit slots and leaves the data around them alone. The bins must be those the
// record was laid out with, because the resolution keys' position depends on them.
void clear_record_slots(std::span<uint8_t> record, const af_lens_bins &b) {
    for (size_t at : af_record_field::slots) section_put<uint64_t>(record, at, 0);
    const size_t keys = af_record_field::resolution_keys(b);
    for (size_t k = 0; k < af_record_field::resolution_count; ++k) {
        // Starts just past the key's used bytes, so width, height and block sizes survive the two
        // zero words written here.
        const size_t tail = keys + k * af_record_field::resolution_key_stride +
                            af_record_field::resolution_key_used;
        section_put<uint64_t>(record, tail, 0);
        section_put<uint64_t>(record, tail + 8, 0);
    }
}

// These offsets are fixed, so no bin layout is needed.
void clear_parameters_slots(std::span<uint8_t> parameters) {
    for (size_t at : af_parameters_field::slots) section_put<uint64_t>(parameters, at, 0);
}

// Writes just the fields whose starting value is given here and leaves the rest of both sections
// as it finds them.
void write_calibration_defaults(std::span<uint8_t> record, std::span<uint8_t> parameters,
                                const af_lens_bins &b, uint16_t lowest_final_bin,
                                uint16_t infinity_estimate_bin) {
    namespace pf = af_parameters_field;
    section_put(record, af_record_field::lowest_final_bin, lowest_final_bin);
    section_put(record, af_record_field::infinity_estimate_bin, infinity_estimate_bin);
    const size_t far = pf::far_list_summaries(b);
    const size_t near = pf::near_list_summaries(b);
    // Two entries per field: the weighted means are 32-bit and so 4 bytes apart, the bins 16-bit
    // and 2 bytes apart.
    for (size_t k = 0; k < 2; ++k) {
        section_put(parameters, far + pf::far_list_weighted_means + 4 * k, unset_weighted_mean);
        section_put(parameters, pf::near_estimates + 2 * k, unset_bin);
        section_put(parameters, near + pf::near_list_ends + 2 * k, unset_bin);
        section_put(parameters, far + pf::far_list_smallest_bins + 2 * k, unset_bin);
    }
    section_put(parameters, pf::list_length, static_cast<uint16_t>(b.list_length));
    section_put(parameters, pf::lens_step, static_cast<uint16_t>(b.step));
}

// Computes offsets only and neither reads nor writes the sections, so it can run before they hold
// values. Each array starts where the previous one, padded to 8 bytes, ends.
af_calibration_sections::af_calibration_sections(std::span<uint8_t> record,
                                                 std::span<uint8_t> parameters,
                                                 const af_lens_bins &bins)
    : record_(record), parameters_(parameters), bins_(bins) {
    const size_t n = bins.bins;
    ring_at_ = 144;
    pushes_at_ = ring_at_ + round_up_8(20ull * n);
    average_at_ = pushes_at_ + round_up_8(4ull * n);
    sum_at_ = average_at_ + round_up_8(2ull * n);
    finals_at_ = sum_at_ + round_up_8(4ull * n);
    counters_at_ = finals_at_ + round_up_8(4ull * n);
    const size_t y = af_parameters_field::far_list_summaries(bins);
    z_ = af_parameters_field::near_list_summaries(bins);
    // The summaries lie 8 bytes apart behind their own list, but the last field of both lists sits
    // after the near summaries, at `z_` + 40 and + 48.
    far_ = {af_parameters_field::far_lists, y, y + 8, y + 16, y + 24, y + 32, z_ + 40};
    near_ = {y + 40, z_, z_ + 8, z_ + 16, z_ + 24, z_ + 32, z_ + 48};
}

// Takes a signed 64-bit bin so that a difference below 0 lands on bin 0 instead of wrapping: with
// 1000 bins, -3 becomes 0 and 1200 becomes 999. Needs at least one bin.
uint32_t af_calibration_sections::clamp_bin(int64_t bin) const {
    return static_cast<uint32_t>(std::clamp<int64_t>(bin, 0, int64_t{n()} - 1));
}

af_calibration_sections::resolution_key_fields af_calibration_sections::resolution_key(
    uint32_t res) const {
    byte_reader in =
        byte_reader(record_).sub(resolution_key_at(res), af_record_field::resolution_key_used);
    resolution_key_fields key{};
    in.read(key.width);
    in.read(key.height);
    in.read(key.block_width);
    in.read(key.block_height);
    return key;
}

// Must write in the order `resolution_key` reads.
void af_calibration_sections::set_resolution_key(uint32_t res, const resolution_key_fields &key) {
    byte_writer out =
        byte_writer(record_).sub(resolution_key_at(res), af_record_field::resolution_key_stride);
    out.write(key.width);
    out.write(key.height);
    out.write(key.block_width);
    out.write(key.block_height);
    // The writer spans the whole stride, not just the used part, so storing a key also zeroes the
    // tail that `clear_record_slots` clears.
    out.fill(0, out.remaining());
}

uint32_t af_calibration_sections::length(const list_fields &l, int k) const {
    // The length comes from the stored section, so it is capped at `m()` to keep a larger value
    // from carrying a loop past the list's room.
    return std::min<uint32_t>(get<uint16_t>(parameters_, l.length + 2 * k), m());
}

}  // namespace zo
