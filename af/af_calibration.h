// The two self-calibration sections as kvod_data stores them (little-endian,
// the host's order): their sizes for a lens range and the fields that creation
// and the focus ranges touch. Both sections are kept in memory in the stored
// layout. Their 8-byte reference slots and the 16 bytes after each resolution
// key are always zero in memory (a load clears them), so a section is saved
// as it stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "af/af_module.h"
#include "toolkit/byte_reader.h"
#include "toolkit/byte_writer.h"

namespace zo {

// Lens positions are counted in bins of `step` positions, at most 1024 bins.
struct af_lens_bins {
    uint32_t bins;         // n
    uint32_t step;         // lens positions per bin
    uint32_t list_length;  // m: the calibration lists' length
};

// Bins of a lens range of `positions` positions (1 or more).
af_lens_bins af_lens_bins_for(uint64_t positions);

inline constexpr uint64_t round_up_8(uint64_t v) {
    return (v + 7) / 8 * 8;
}

inline constexpr uint64_t af_calibration_record_size(const af_lens_bins &b) {
    return 5856 + round_up_8(20ull * b.bins) + round_up_8(2ull * b.bins) +
           3 * round_up_8(4ull * b.bins);
}

inline constexpr uint64_t af_calibration_parameters_size(const af_lens_bins &b) {
    return 608 + 2 * round_up_8(4ull * b.list_length);
}

// The state block: its fixed part, then the two sections.
inline constexpr uint64_t af_state_fixed_size = 8168;

inline constexpr uint64_t af_state_block_size(const af_lens_bins &b) {
    return af_state_fixed_size + af_calibration_record_size(b) + af_calibration_parameters_size(b);
}

// af_calibration_record.
namespace af_record_field {
inline constexpr size_t lowest_final_bin = 120;       // u16
inline constexpr size_t infinity_estimate_bin = 126;  // u16
inline constexpr size_t slots[] = {0, 16, 24, 32, 40, 48, 56, 64, 72, 80, 96, 104, 112, 136};
inline constexpr size_t resolution_count = 16;
inline constexpr size_t resolution_key_stride = 24;
inline constexpr size_t resolution_key_used = 8;  // four u16, then zero bytes
// Offset of the resolution keys from the start of the record.
size_t resolution_keys(const af_lens_bins &b);
}  // namespace af_record_field

// af_calibration_parameters.
namespace af_parameters_field {
inline constexpr size_t learned_base_range = 0;  // focus_range, 44 bytes
inline constexpr size_t learned_range_fields = 44;
inline constexpr size_t list_length = 232;      // u16 m
inline constexpr size_t lens_step = 234;        // u16
inline constexpr size_t module_identity = 236;  // 16 characters
inline constexpr size_t module_identity_length = 16;
inline constexpr size_t near_estimates = 272;  // u16[2]
inline constexpr size_t far_lists = 288;       // u16[2][m]
inline constexpr size_t slots[] = {48,  56,  64,  72,  80,  88,  96,  112, 120, 128, 136,
                                   144, 152, 160, 168, 176, 184, 192, 200, 208, 216, 224};
// Y: the far-list summaries after the far lists.
size_t far_list_summaries(const af_lens_bins &b);
inline constexpr size_t far_list_weighted_means = 24;  // from Y, u32[2]
inline constexpr size_t far_list_smallest_bins = 32;   // from Y, u16[2]
// Z: the near-list summaries after the near lists.
size_t near_list_summaries(const af_lens_bins &b);
inline constexpr size_t near_list_ends = 0;  // from Z, u16[2]
}  // namespace af_parameters_field

// Little-endian fields of a section, through the bounded reader and writer:
// a field beyond the section reads as zero and is not written.
template <typename T>
T section_get(std::span<const uint8_t> section, size_t offset) {
    return byte_reader(section).peek<T>(offset).value_or(T{});
}

template <typename T>
void section_put(std::span<uint8_t> section, size_t offset, T value) {
    byte_writer(section).poke(offset, value);
}

// The learned base range at the start of the parameters section.
focus_range learned_base_range(const af_calibration_parameters *section);
void set_learned_base_range(af_calibration_parameters *section, const focus_range &range);

// Clears the reference slots (and the record's resolution-key tails) of a
// section that was just loaded.
void clear_record_slots(std::span<uint8_t> record, const af_lens_bins &b);
void clear_parameters_slots(std::span<uint8_t> parameters);

// The values a section starts from when nothing usable was stored.
void write_calibration_defaults(std::span<uint8_t> record, std::span<uint8_t> parameters,
                                const af_lens_bins &b, uint16_t lowest_final_bin,
                                uint16_t infinity_estimate_bin);

}  // namespace zo
