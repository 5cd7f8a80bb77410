/*
 * Writes binary tuning records and the container that holds them, byte by byte in little-endian
 * order. Most builders fill a record_builder body through byte_sink, and finish() then adds the
 * 8-byte header and the size; the GTM writer that takes a block places its fields by offset
 * instead. Many builders write numbered patterns, so a value read from the wrong place shows.
 * Fields are appended in layout order, which makes the order of the calls part of the format. The
 * helpers at the end alter finished bytes, to make damaged or inconsistent input.
 */
#include "sim/tuning_writer.h"

#include "core/config/t3aplus_record_gtm_layout.h"

#include <cstring>
#include <stdexcept>

namespace zo_test {

byte_sink &byte_sink::u8(uint8_t v) {
    out.push_back(v);
    return *this;
}
// The low byte goes first: 0x1234 is written as 34 12.
byte_sink &byte_sink::u16(uint16_t v) {
    return u8(uint8_t(v)).u8(uint8_t(v >> 8));
}
byte_sink &byte_sink::u32(uint32_t v) {
    return u16(uint16_t(v)).u16(uint16_t(v >> 16));
}
byte_sink &byte_sink::f32(float v) {
    uint32_t bits;
    // Copies the bit pattern; a numeric conversion would lose the fraction.
    std::memcpy(&bits, &v, 4);
    return u32(bits);
}
byte_sink &byte_sink::zeros(size_t n) {
    out.insert(out.end(), n, 0);
    return *this;
}
byte_sink &byte_sink::raw(const bytes &b) {
    out.insert(out.end(), b.begin(), b.end());
    return *this;
}

void put_u16(bytes &b, size_t at, uint16_t v) {
    // A write that would run past the end is dropped silently.
    if (at + 2 > b.size()) return;
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void put_u32(bytes &b, size_t at, uint32_t v) {
    // Each half is checked on its own, so two bytes before the end only the low half is written.
    put_u16(b, at, uint16_t(v));
    put_u16(b, at + 2, uint16_t(v >> 16));
}

bytes record_builder::finish(bool exact) const {
    byte_sink r;
    // The header is a u32 size, the version, a zero byte and the u16 id, so the body starts at
    // offset 8.
    r.u32(0).u8(version).u8(0).u16(id).raw(body.out);
    if (!exact)
        while (r.out.size() % 8) r.u8(0);
    // The size is known only now and includes the padding. A 5-byte body gives 13 bytes when
    // exact, otherwise 16.
    put_u32(r.out, 0, uint32_t(r.out.size()));
    return r.out;
}

bytes kvob_container(const std::vector<bytes> &records) {
    byte_sink c;
    // The header is 4 + 4 + 16 = 24 bytes, so the first record starts at offset 24. The total at
    // offset 4 is filled in after the records are appended.
    c.u8('K').u8('V').u8('O').u8('B').u32(0).zeros(16);
    for (const bytes &r : records) c.raw(r);
    put_u32(c.out, 4, uint32_t(c.out.size()));
    return c.out;
}

binary_data as_blob(bytes &file) {
    // The result borrows the vector's memory, so `file` must outlive it and must not be resized
    // meanwhile.
    return {file.data(), uint32_t(file.size())};
}

namespace {

// A 48-byte file set: times 100 * (i + 1) .. and Q16 gains (i + 1) .. .
void file_set(byte_sink &s, uint32_t i) {
    // For i = 1 the times are 200 to 205 and the gains 2.0 to 7.0 in Q16.
    for (uint32_t k = 0; k < 6; ++k) s.u32(100 * (i + 1) + k);
    for (uint32_t k = 0; k < 6; ++k) s.u32((i + 1 + k) * 65536u);
}

}  // namespace

bytes ae_record(const ae_record_layout &layout) {
    record_builder r{261, layout.version, {}};
    byte_sink &b = r.body;
    // Each value is 0x1000 plus its offset in the record. The 31 fields fill offsets 8 to 69,
    // which puts the two counts at 70 and 71.
    for (uint32_t i = 8; i < 70; i += 2) b.u16(uint16_t(0x1000 + i));
    b.u8(layout.sets).u8(layout.selections);
    // Below version 101 the record ends here at exactly 72 bytes, without padding.
    if (layout.version < 101) return r.finish(true);
    for (uint32_t i = 0; i < layout.sets; ++i) file_set(b, i);
    for (uint32_t i = 0; i < layout.selections; ++i) b.u8(0).u8(uint8_t(i)).u16(uint16_t(i + 1));
    b.u32(0xA72A72);
    for (uint32_t i = 0; i < layout.sets; ++i) b.u32(1000 + i).u32(2000 + i).u32(3000 + i);
    const uint16_t appended[] = {2, 1, 4, 1, 0, 3, 2, 1, 3, 5, 0, 2};  // u16 counts of 102..113
    // Each version adds its fields after those of the versions before it. Version 104 adds 1040 to
    // 1043, for example; 106 and 112 have a count of 0 because they hold u32 fields and get
    // branches of their own.
    for (uint8_t v = 102; v <= 113 && v <= layout.version; ++v) {
        if (v == 106)
            b.u32(106000).u16(106);
        else if (v == 112)
            b.u32(112000).u32(112001);
        else
            for (uint16_t k = 0; k < appended[v - 102]; ++k) b.u16(uint16_t(v * 10 + k));
    }
    if (layout.version >= 114) {
        b.u16(uint16_t(layout.entries.size()));
        for (const auto &[index, data] : layout.entries) {
            // `data` must be a whole number of elements: the count rounds down, while raw() writes
            // the bytes in full.
            const uint16_t count = uint16_t(data.size() / layout.entry_element_size);
            // The index takes the low 16 bits and the element size the high 16, so index 3 with
            // 8-byte elements gives 0x00080003. A larger index would run into the size.
            b.u32(uint32_t(index) | uint32_t(layout.entry_element_size) << 16).u16(count).raw(data);
        }
    }
    if (layout.version >= 115) b.u16(1150).u16(1151);
    if (layout.version >= 117) {
        b.f32(0.5f).f32(0.6f).f32(0.7f).f32(0.8f).f32(0.9f).f32(1.1f).u32(layout.rows);
        // Numbering from 10 keeps these sets distinct from the first group as long as that has at
        // most 10 sets.
        for (uint32_t i = 0; i < layout.rows * layout.sets; ++i) file_set(b, 10 + i);
    }
    if (layout.version >= 118) {
        b.u16(layout.sets_v118);
        for (uint32_t i = 0; i < layout.sets_v118; ++i) b.u32(5000 + i).u32(6000 + i).u32(7000 + i);
        // Each block is 20 u32 values, 80 bytes, with one block per row for each of the sets_v118
        // sets.
        for (uint32_t i = 0; i < layout.sets_v118 * layout.rows; ++i)
            for (uint32_t k = 0; k < 20; ++k) b.u32(80000 + i * 100 + k);
    }
    if (layout.version >= 119) {
        b.u16(layout.sets_v119);
        for (uint32_t i = 0; i < layout.sets_v119 * layout.rows; ++i)
            b.u32(9000 + i).u16(90).u16(0);
    }
    if (layout.version >= 120) b.u16(1200).u16(1201);
    if (layout.version >= 121) b.u16(1210).u16(1211);
    if (layout.version >= 122) b.u16(1220).u16(1221).u16(1222).u32(12220).u32(12221).u32(12222);
    if (layout.version >= 123) b.u8(1).u8(2);
    if (layout.version >= 124) b.u8(3);
    return r.finish();
}

bytes gbce_record(uint8_t version, uint16_t n, uint16_t x, uint16_t c) {
    record_builder r{258, version, {}};
    byte_sink &b = r.body;
    for (uint16_t i = 0; i < 11; ++i) b.u16(uint16_t(500 + i));
    b.u16(n).u16(x).u16(c);
    // Each table takes 2 + 2n + 2x bytes. Table 1 holds 1000, 1001 and so on, then 1500, 1501 and
    // so on, so the two runs stay apart while n is at most 500.
    for (uint16_t t = 0; t < c; ++t) {
        b.u16(0xdead);
        for (uint16_t i = 0; i < n; ++i) b.u16(uint16_t(t * 1000 + i));
        for (uint16_t i = 0; i < x; ++i) b.u16(uint16_t(t * 1000 + 500 + i));
    }
    if (version > 100)
        for (uint16_t i = 0; i < 8; ++i) b.u16(uint16_t(1010 + i));
    if (version > 101) b.u16(1020).u16(1021);
    if (version > 102) b.u16(1030).f32(0.75f);
    return r.finish();
}

bytes gbce_record_of(const zo::gbce_head &head, std::span<const uint16_t> curve) {
    const std::span<const uint16_t> curves[] = {curve};
    // The explicit span type selects the overload for several curves.
    return gbce_record_of(head, std::span<const std::span<const uint16_t>>(curves));
}

bytes gbce_record_of(const zo::gbce_head &h, std::span<const std::span<const uint16_t>> curves) {
    if (curves.empty()) throw std::invalid_argument("a GBCE record needs a curve");
    const size_t n = curves[0].size();
    // The record stores one curve length for all of its curves, so a differing one could not be
    // described.
    for (std::span<const uint16_t> c : curves)
        if (c.size() != n) throw std::invalid_argument("GBCE curves of different lengths");
    record_builder r{258, 103, {}};
    byte_sink &b = r.body;
    // The order of this list is the order of the fields in the record, not an arbitrary one.
    for (uint16_t v :
         {h.default_level, h.white_fraction_spread_q16, h.white_fraction_compact_q16,
          h.white_margin_high, h.white_margin_low, h.min_white_point, h.black_fraction_q16,
          h.black_allowance, h.max_black_point, h.white_lux_low, h.white_lux_high})
        b.u16(v);
    b.u16(uint16_t(n)).u16(h.base_gamma_length).u16(uint16_t(curves.size()));
    for (std::span<const uint16_t> c : curves) {
        b.u16(0);
        for (uint16_t v : c) b.u16(v);
        // The head's base_gamma_length is written to the record, so each curve is followed by that
        // many entries, filled with zeros.
        b.zeros(2 * size_t{h.base_gamma_length});
    }
    for (uint16_t v : {h.contrast_low, h.contrast_high, h.bright_lux_low, h.bright_lux_high,
                       h.dark_lux_low, h.dark_lux_high, h.reserved_40, h.reserved_42})
        b.u16(v);
    b.u16(h.michelson_contrast_low).u16(h.michelson_contrast_high);
    b.u16(h.default_tone_map_level).f32(h.tone_map_target_bias);
    return r.finish();
}

bytes af_record(uint8_t version, uint32_t size) {
    record_builder r{259, version, {}};
    byte_sink &b = r.body;
    b.u16(0x0e);
    // Each byte holds the low 8 bits of its own offset. `size` counts the whole record with its
    // header; below 10 the result is still 10 bytes.
    for (uint32_t i = 10; i < size; ++i) b.u8(uint8_t(i));
    return r.finish(true);
}

bytes awb_record(const awb_record_layout &layout) {
    record_builder r{260, layout.version, {}};
    byte_sink &b = r.body;
    b.u16(3);
    // Each field holds its own offset, 10 to 68. The four counts follow at 70 to 77 and the tables
    // start at 78, the same offsets that with_estimation_lux_limits() in sim/shading_truth.cpp
    // edits.
    for (uint32_t i = 10; i < 70; i += 2) b.u16(uint16_t(i));
    b.u16(layout.lux_rows)
        .u16(uint16_t(layout.table_entries.size()))
        .u16(layout.skin_points)
        .u16(layout.adaptation_rows);
    for (uint16_t i = 0; i < layout.lux_rows; ++i) b.u32(100u * i).u16(2000).u16(7000);
    for (size_t t = 0; t < layout.table_entries.size(); ++t) {
        // Each table has a 6-byte head and then 26 bytes per entry. Entry 2 of table 1 is filled
        // with (16 + 2) % 63 + 1 = 19.
        b.f32(float(t) + 0.5f).u16(layout.table_entries[t]);
        // Each entry's bytes are its table and index, counted from 1 and held
        // below 64 so that every CCT and chromaticity lies where the decoder
        // takes it.
        for (uint16_t e = 0; e < layout.table_entries[t]; ++e)
            for (int k = 0; k < 26; ++k) b.u8(uint8_t((t * 16 + e) % 63 + 1));
    }
    for (uint16_t i = 0; i < layout.skin_points; ++i)
        b.u16(uint16_t(400 + i)).u16(uint16_t(500 + i));
    // A row is 18 bytes: two u32 bounds, then five u16 values.
    for (uint16_t i = 0; i < layout.adaptation_rows; ++i)
        b.u32(10u + i).u32(20u + i).u16(uint16_t(3000 + i)).u16(1).u16(2).u16(3).u16(4);
    if (layout.version >= 101)
        for (int i = 0; i < 23; ++i) b.u16(uint16_t(1010 + i));
    if (layout.version >= 102) b.u16(1020);
    // Stored as 65433, which reads back as -103 only if the decoder takes the field as signed.
    if (layout.version >= 103) b.u16(uint16_t(-103));
    if (layout.version >= 104) {
        b.u16(1040).u16(layout.preference_rows);
        for (uint16_t i = 0; i < layout.preference_rows; ++i)
            b.u32(1u + i).u32(2u + i).u16(uint16_t(5000 + i)).u16(1).u16(2).u16(3).u16(4);
    }
    if (layout.version >= 105) b.u32(uint32_t(-105));
    if (layout.version >= 106) b.u32(106);
    b.zeros(8);  // keeps the head's "fits" test strict
    return r.finish();
}

bytes sa_record(uint8_t version, uint16_t list_count) {
    record_builder r{262, version, {}};
    byte_sink &b = r.body;
    b.u16(2).u16(20).u16(100).u16(500);
    // Version 102 adds nothing here, so its body equals that of 101.
    if (version >= 101) b.u16(uint16_t(-7));
    if (version >= 103) {
        b.u16(list_count);
        for (uint16_t i = 0; i < list_count; ++i) b.u16(uint16_t(i * 10)).u16(uint16_t(100 - i));
    }
    return r.finish();
}

bytes saturation_compact_record(const std::vector<std::pair<uint16_t, uint16_t>> &pairs,
                                uint16_t enable) {
    record_builder r{263, 100, {}};
    r.body.u16(enable).u16(uint16_t(pairs.size()));
    for (const auto &[lux, factor] : pairs) r.body.u16(lux).u16(factor);
    return r.finish();
}

bytes saturation_generic_record(const std::vector<std::pair<float, float>> &points,
                                uint32_t enable) {
    record_builder r{267, 100, {}};
    // The points start at offset 24, after the header, two u32 fields and 8 zero bytes. Each takes
    // 8 bytes, against 4 for a pair in the compact record.
    r.body.u32(enable).u32(uint32_t(points.size())).zeros(8);
    for (const auto &[lux, factor] : points) r.body.f32(lux).f32(factor);
    return r.finish();
}

bytes acm_record(uint8_t version, uint16_t lights, uint16_t sectors) {
    record_builder r{264, version, {}};
    byte_sink &b = r.body;
    b.u16(1).u16(lights).u16(sectors).u16(0);
    for (uint16_t s = 0; s < sectors; ++s) b.u32(s * 10u);
    for (uint16_t l = 0; l < lights; ++l) {
        // A light takes 20 bytes, 4 more from version 102 on, then 36 for its matrix and 36 per
        // sector. Version 102 with 3 sectors gives 24 + 36 + 108 = 168.
        b.u32(100u + l).f32(0.3f).f32(0.4f).u32(0).u32(0);
        if (version > 101) b.u32(5000u + l);
        for (int k = 0; k < 9; ++k) b.f32(float(l * 10 + k));
        for (uint16_t s = 0; s < sectors; ++s)
            for (int k = 0; k < 9; ++k) b.f32(float(s + k));
    }
    return r.finish();
}

bytes ir_record(uint8_t version, uint16_t lights, uint16_t channels) {
    record_builder r{266, version, {}};
    byte_sink &b = r.body;
    for (int i = 0; i < 16; ++i) b.u8(uint8_t(i % 4 == 0 ? 0 : 0xff));
    b.u16(lights).u16(channels);
    // `head` is the offset where the lights begin. The mask and the two counts already reach
    // offset 28, so version 100 adds no floats, 101 adds three and versions above 103 add
    // thirteen, each holding its own offset.
    const uint32_t head = version <= 100   ? 28
                          : version == 101 ? 40
                          : version == 102 ? 44
                          : version == 103 ? 60
                                           : 80;
    for (uint32_t at = 28; at < head; at += 4) b.f32(float(at));
    for (uint16_t l = 0; l < lights; ++l) {
        b.u32(l).f32(1.0f).f32(2.0f).f32(3.0f).u32(0).u32(0);
        for (uint16_t c = 0; c < channels; ++c)
            for (int k = 0; k < 6; ++k) b.u16(uint16_t(l * 100 + c * 10 + k));
    }
    return r.finish();
}

bytes gtm_record(uint8_t version, uint16_t n, uint16_t m, uint16_t flags) {
    record_builder r{268, version, {}};
    byte_sink &b = r.body;
    b.u16(flags);
    // These words hold their own offsets, 10 to 70, which puts n at 74 and m at 76. The second run
    // fills 78 to 113.
    for (uint32_t at = 10; at < 74; at += 4) b.u32(at);
    b.u16(n).u16(m);
    for (uint32_t at = 78; at < 114; at += 4) b.u32(at);
    // The tables begin at 114 in version 100, at 122 in 101, and 20 bytes later with each version
    // from 102 to 104.
    if (version >= 101) b.u16(114).u16(116).u16(118).u16(120);
    if (version >= 102) b.zeros(20);
    if (version >= 103) b.zeros(20);
    if (version >= 104) b.zeros(20);
    // Version 100 has one gain table, later versions have three. Table t starts at the value t, so
    // a mix-up of tables shows.
    const int gain_tables = version <= 100 ? 1 : 3;
    for (int t = 0; t < gain_tables; ++t)
        for (uint16_t i = 0; i < n; ++i) b.f32(float(t) + float(i) / 1000.0f);
    for (uint16_t i = 0; i < m; ++i) b.f32(float(i) / 100.0f);
    // Version 105 appends 86 bytes after the tables and 106 another 29, so their floats are not
    // aligned.
    if (version >= 105) {
        b.u8(7);
        for (int i = 0; i < 16; ++i) b.f32(float(i));
        b.u8(9);
        for (int i = 0; i < 5; ++i) b.f32(float(i));
    }
    if (version >= 106) b.u8(6).zeros(24).f32(0.25f);
    return r.finish();
}

namespace {

// Copies each moved field of the block to its place in the record.
template <size_t N>
void place(bytes &record, size_t base, const zo::gtm_field_move (&moves)[N],
           const zo::gtm_tuning_record &block) {
    const auto *from = reinterpret_cast<const uint8_t *>(&block);
    // Nothing is checked against the record's size, so the caller must have sized it for the
    // moves. `base` is 0 for the head's fields and the start of the tail for the tail's.
    for (const zo::gtm_field_move &m : moves)
        std::memcpy(record.data() + base + m.from, from + m.to.offset, m.to.bytes);
}

}  // namespace

bytes gtm_record_of(const zo::gtm_tuning_record &block, std::span<const float> mid,
                    std::span<const float> low, std::span<const float> high,
                    std::span<const float> lux) {
    constexpr uint8_t version = 106;
    const size_t tables = zo::gtm_tables_offset(version);
    const size_t tail = tables + 4 * (mid.size() + low.size() + high.size() + lux.size());
    // The full size is allocated up front because place() writes by offset. Bytes that no move
    // covers stay zero.
    bytes record(tail + zo::gtm_v106_tail_size, 0);
    record[4] = version;
    put_u16(record, 6, 268);
    place(record, 0, zo::gtm_base_moves, block);
    place(record, 0, zo::gtm_v101_moves, block);
    place(record, 0, zo::gtm_v102_moves, block);
    place(record, 0, zo::gtm_v103_moves, block);
    place(record, 0, zo::gtm_v104_moves, block);
    place(record, tail, zo::gtm_v105_tail, block);
    place(record, tail, zo::gtm_v106_tail, block);
    size_t at = tables;
    // The tables follow one another in this order without gaps, and their lengths have to agree
    // with those used for `tail` above.
    for (std::span<const float> table : {mid, low, high, lux}) {
        std::memcpy(record.data() + at, table.data(), table.size_bytes());
        at += table.size_bytes();
    }
    while (record.size() % 8) record.push_back(0);
    // Written after the padding, so that the size covers it.
    put_u32(record, 0, uint32_t(record.size()));
    return record;
}

bytes scd_record(uint8_t enable, uint8_t interval, const std::vector<scd_entry> &entries) {
    record_builder r{270, 100, {}};
    byte_sink &b = r.body;
    // The count is a single byte, so more than 255 entries would wrap.
    b.u8(enable).u8(interval).u8(uint8_t(entries.size()));
    for (const scd_entry &e : entries) {
        b.u8(e.slot).f32(e.radial_weight).u8(e.smoothing_length);
        for (const auto &ramp : e.ramps) b.f32(ramp[0]).f32(ramp[1]).f32(ramp[2]);
    }
    return r.finish();
}

bytes feature_flags_record(uint32_t enable, uint32_t flags, uint32_t first_value) {
    record_builder r{272, 100, {}};
    // The body is 24 bytes, so the record comes to 32 and needs no padding.
    r.body.u32(enable).u32(flags).u32(first_value).u32(2).u32(3).u32(4);
    return r.finish();
}

bytes base_iso_record(uint16_t iso) {
    record_builder r{273, 100, {}};
    r.body.u16(iso);
    return r.finish();
}

bytes opaque_record(uint16_t id, uint32_t payload_size) {
    record_builder r{id, 100, {}};
    // The pattern repeats after 256 bytes. No padding is added, so the size is exactly 8 +
    // payload_size.
    for (uint32_t i = 0; i < payload_size; ++i) r.body.u8(uint8_t(i));
    return r.finish(true);
}

bytes truncated(bytes file, size_t size) {
    // Only ever shortens. The size fields inside keep their old values, so the header claims more
    // bytes than remain.
    if (size < file.size()) file.resize(size);
    return file;
}
bytes with_u16(bytes file, size_t at, uint16_t v) {
    // `file` is a copy, so the caller's bytes stay as they were, and an offset past the end
    // changes nothing.
    put_u16(file, at, v);
    return file;
}
bytes with_u32(bytes file, size_t at, uint32_t v) {
    put_u32(file, at, v);
    return file;
}
bytes with_record_size(bytes file, size_t record_at, uint32_t size) {
    // Only the size field at the record's start changes, not its bytes; the first record of a
    // container has record_at 24.
    return with_u32(std::move(file), record_at, size);
}
bytes with_total(bytes file, uint32_t total) {
    // Offset 4 is where kvob_container() puts the total.
    return with_u32(std::move(file), 4, total);
}

}  // namespace zo_test
