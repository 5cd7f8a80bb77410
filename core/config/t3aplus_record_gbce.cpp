// Record 258: GBCE head, tone curves and base gamma x-table.
#include "core/config/t3aplus_decode.h"
#include "core/config/t3aplus_default_tables.h"

namespace zo {

namespace {

// Reads the record out of file order: the head first, then the version-dependent fields behind the
// curves, and last the curve tables between them. Sizes are checked before anything is allocated,
// and new blocks stay with local owners until the whole record is decoded, so a refused record or
// a failed allocation leaves the earlier group in the set. The old group is then freed and the new
// one handed over. Because the x-table pointer may name the built-in array, freeing depends on an
// ownership test.
constexpr uint32_t gbce_min_size_exclusive = 36;
constexpr uint32_t gbce_tables_offset = 36;

// The head fields that record bytes 8..35 hold, in file order.
constexpr uint16_t gbce_head::*record_fields[] = {
    &gbce_head::default_level,
    &gbce_head::white_fraction_spread_q16,
    &gbce_head::white_fraction_compact_q16,
    &gbce_head::white_margin_high,
    &gbce_head::white_margin_low,
    &gbce_head::min_white_point,
    &gbce_head::black_fraction_q16,
    &gbce_head::black_allowance,
    &gbce_head::max_black_point,
    &gbce_head::white_lux_low,
    &gbce_head::white_lux_high,
    &gbce_head::curve_length,
    &gbce_head::base_gamma_length,
    &gbce_head::curve_count,
};
// The seven version-101 fields after the curve data.
constexpr uint16_t gbce_head::*version_101_fields[] = {
    &gbce_head::contrast_low,    &gbce_head::contrast_high, &gbce_head::bright_lux_low,
    &gbce_head::bright_lux_high, &gbce_head::dark_lux_low,  &gbce_head::dark_lux_high,
    &gbce_head::reserved_40,
};

// False for a null pointer as well as for the built-in array, which must not reach release_block.
bool owns_x_table(const t3aplus_tuning *set) {
    return set->gbce_x_table && set->gbce_x_table != gbce_default_x_table.data();
}

// An array of table blocks that frees the blocks with it unless handed on.
struct owned_tables {
    owned_array<uint16_t *> tables;
    uint16_t count = 0;
    ~owned_tables() {
        for (uint16_t i = 0; tables && i < count; ++i) release_block(tables[i]);
    }
};

}  // namespace

void t3aplus_free_table_block(t3aplus_tuning *set) {
    release_block(set->gbce);
    // The count bounds this walk, so it has to match the array and is zeroed only after the tables
    // are released.
    for (uint16_t i = 0; set->gbce_tables && i < set->gbce_table_count; ++i)
        release_block(set->gbce_tables[i]);
    release_block(set->gbce_tables);
    set->gbce_table_count = 0;
    if (owns_x_table(set))
        release_block(set->gbce_x_table);
    else
        set->gbce_x_table = nullptr;
}

record_outcome t3aplus_decode_gbce(tuning_record &record, t3aplus_tuning *set) {
    if (record.size <= gbce_min_size_exclusive) return record_refused("shorter than its head");
    byte_reader in = record.reader();
    // The fields of later versions stay as an earlier record left them.
    gbce_head head = set->gbce ? *set->gbce : gbce_head{};
    in.seek(tuning_record_header_size);
    for (auto field : record_fields) in.read(head.*field);
    const uint32_t n = head.curve_length, x = head.base_gamma_length, c = head.curve_count;
    // Each table takes one skipped word, n curve values and x x-values, 2 bytes apiece: c = 2, n =
    // 3, x = 4 gives 36 + 2 * 2 * 8 = 68. Three 16-bit counts can push the sum past 32 bits, hence
    // the 64-bit arithmetic.
    const uint64_t e = gbce_tables_offset + 2ull * c * (uint64_t{n} + x + 1);
    if (round8(e) > record.size) return record_refused("curves run past the record");
    const bool own_x = record.version > 104 && c > 0;
    // The built-in x-table is all there is for older records.
    if (!own_x && x > gbce_default_length)
        return record_refused("x-table longer than the built-in one");

    // The seven version-101 words fill 14 bytes, yet 16 are required: the version-102 pair starts
    // at e + 16.
    const uint64_t tail_needed = record.version > 102   ? e + 26
                                 : record.version > 101 ? e + 20
                                 : record.version > 100 ? e + 16
                                                        : e;
    if (tail_needed > record.size) return record_refused("later fields run past the record");
    in.seek(static_cast<size_t>(e));
    if (record.version > 100)
        for (auto field : version_101_fields) in.read(head.*field);
    if (record.version > 101) {
        in.seek(static_cast<size_t>(e + 16));
        in.read(head.michelson_contrast_low);
        in.read(head.michelson_contrast_high);
    }
    if (record.version > 102) {
        in.read(head.default_tone_map_level);
        in.read(head.tone_map_target_bias);
    }

    owned_array<gbce_head> new_head = make_owned_array<gbce_head>(1);
    owned_tables tables{make_owned_array<uint16_t *>(c), 0};
    owned_array<uint16_t> x_table;
    if (!new_head || (c && !tables.tables)) return record_out_of_memory();
    in.seek(gbce_tables_offset);
    for (uint32_t t = 0; t < c; ++t) {
        in.skip(2);
        if (n) {
            tables.tables[t] = t3aplus_read_array<uint16_t>(in, n).release();
            if (!tables.tables[t]) return record_out_of_memory();
        }
        // Raised only once table t is stored, so when the curve allocation fails at t the
        // destructor frees tables 0 to t - 1.
        tables.count = static_cast<uint16_t>(t + 1);
        if (own_x) {
            // Every table carries x-values; the last one's stay.
            x_table = t3aplus_read_array<uint16_t>(in, x);
            if (x && !x_table) return record_out_of_memory();
        } else {
            // Older records carry x-values too; stepping over them brings the reader to the next
            // table.
            in.skip(size_t{x} * 2u);
        }
    }
    // Nothing below can fail, and the old head was already copied into the local one, so the old
    // group can go.
    t3aplus_free_table_block(set);
    *new_head = head;
    new_head.give_to(set->gbce);
    tables.tables.give_to(set->gbce_tables);
    set->gbce_table_count = tables.count;
    // The set owns the curve blocks now; a zero count keeps the destructor away from them.
    tables.count = 0;
    if (own_x)
        x_table.give_to(set->gbce_x_table);
    else
        set->gbce_x_table = gbce_default_x_table.data();
    return record_taken();
}

}  // namespace zo
