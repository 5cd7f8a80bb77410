// Builds tuning files for tests: the container, one builder per record id in
// the file layout the decoder reads, and a mutilation layer that breaks a
// built file in the ways outside files break.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <span>

#include "core/config/tuning_view_tone.h"
#include "zo_kvo.h"

namespace zo_test {

using bytes = std::vector<uint8_t>;

// Little-endian appends and patches.
struct byte_sink {
    bytes out;
    byte_sink &u8(uint8_t v);
    byte_sink &u16(uint16_t v);
    byte_sink &u32(uint32_t v);
    byte_sink &f32(float v);
    byte_sink &zeros(size_t n);
    byte_sink &raw(const bytes &b);
};
void put_u16(bytes &b, size_t at, uint16_t v);
void put_u32(bytes &b, size_t at, uint32_t v);

// A record: header (size, version, spare, id) and the body that follows it.
// finish() writes the size, padded to a multiple of 8 unless exact is set.
struct record_builder {
    uint16_t id;
    uint8_t version;
    byte_sink body;
    bytes finish(bool exact = false) const;
};

// The container: "KVOB", total size, the rest of the 24-byte header, records.
bytes kvob_container(const std::vector<bytes> &records);
binary_data as_blob(bytes &file);

// Record builders. Field values follow a pattern (index-derived) so that
// tests can check where each lands.
struct ae_record_layout {
    uint8_t version = 101;
    uint8_t sets = 1;                                 // L
    uint8_t selections = 1;                           // H
    uint32_t rows = 1;                                // N, version 117 on
    uint16_t sets_v118 = 1;                           // L'
    uint16_t sets_v119 = 1;                           // L''
    std::vector<std::pair<uint16_t, bytes>> entries;  // version 114: (index, element size, data)
    uint16_t entry_element_size = 32;
};
bytes ae_record(const ae_record_layout &layout);
bytes gbce_record(uint8_t version, uint16_t n, uint16_t x, uint16_t c);
// Record 258 of version 103 holding this head and one tone curve of
// head.curve_length entries; the curve's x-values stay the built-in ones.
bytes gbce_record_of(const zo::gbce_head &head, std::span<const uint16_t> curve);
// The same with several curves of one length, in order (0 base, 1 bright
// high-contrast scene, 2 dark scene, 3 face).
bytes gbce_record_of(const zo::gbce_head &head, std::span<const std::span<const uint16_t>> curves);
bytes af_record(uint8_t version, uint32_t size);
struct awb_record_layout {
    uint8_t version = 100;
    uint16_t lux_rows = 1;
    std::vector<uint16_t> table_entries = {2};  // k per light-source table
    uint16_t skin_points = 1;
    uint16_t adaptation_rows = 1;
    uint16_t preference_rows = 1;  // version 104
};
bytes awb_record(const awb_record_layout &layout);
bytes sa_record(uint8_t version, uint16_t list_count);
bytes saturation_compact_record(const std::vector<std::pair<uint16_t, uint16_t>> &pairs,
                                uint16_t enable = 1);
bytes saturation_generic_record(const std::vector<std::pair<float, float>> &points,
                                uint32_t enable = 1);
bytes acm_record(uint8_t version, uint16_t lights, uint16_t sectors);
bytes ir_record(uint8_t version, uint16_t lights, uint16_t channels);
bytes gtm_record(uint8_t version, uint16_t n, uint16_t m, uint16_t flags = 0x54);
// Record 268 of the newest layout holding this block and its tables: the
// three gain tables hold block.table_length entries, the lux table
// block.lux_table_length.
bytes gtm_record_of(const zo::gtm_tuning_record &block, std::span<const float> mid,
                    std::span<const float> low, std::span<const float> high,
                    std::span<const float> lux);
struct scd_entry {
    uint8_t slot;
    float radial_weight;
    uint8_t smoothing_length;
    float ramps[4][3];  // per feature in file order (low, high, weight)
};
bytes scd_record(uint8_t enable, uint8_t interval, const std::vector<scd_entry> &entries);
bytes feature_flags_record(uint32_t enable, uint32_t flags, uint32_t first_value);
bytes base_iso_record(uint16_t iso);
bytes opaque_record(uint16_t id, uint32_t payload_size);

// Mutilations of a whole file; offsets count from the container start.
inline constexpr size_t first_record = 24;
bytes truncated(bytes file, size_t size);
bytes with_u16(bytes file, size_t at, uint16_t v);
bytes with_u32(bytes file, size_t at, uint32_t v);
bytes with_record_size(bytes file, size_t record_at, uint32_t size);
bytes with_total(bytes file, uint32_t total);

}  // namespace zo_test
