// Record 268: the GTM block and its four tables.
#include <algorithm>

#include "core/config/t3aplus_record_gtm_layout.h"

namespace zo {

namespace {

// Builds the block in a local copy by applying one list of field moves per version step, then
// reads the float tables and, from version 105, the tail behind them. The table lengths come from
// the block itself, so the base moves must run before any table offset is computed. The set is
// changed only after every check and allocation has succeeded.
template <size_t N>
bool apply(const byte_reader &in, size_t base, const gtm_field_move (&moves)[N],
           gtm_tuning_record &block) {
    // Each move gets a reader of its own, so the lists need not follow file order. The walk stops
    // at the first field that fails, leaving the block partly filled; callers pass a local copy
    // and drop it then.
    return std::all_of(std::begin(moves), std::end(moves), [&](const gtm_field_move &m) {
        byte_reader at = in.sub(base + m.from, m.to.bytes);
        return t3aplus_read_field(at, block, m.to);
    });
}

// The four tables in their order in the set.
constexpr float *t3aplus_tuning::*gtm_tables[] = {
    &t3aplus_tuning::gtm_mid_table,
    &t3aplus_tuning::gtm_low_table,
    &t3aplus_tuning::gtm_high_table,
    &t3aplus_tuning::gtm_lux_table,
};

}  // namespace

void t3aplus_free_gtm(t3aplus_tuning *set) {
    release_block(set->gtm);
    for (auto table : gtm_tables) release_block(set->*table);
}

record_outcome t3aplus_decode_gtm(tuning_record &record, t3aplus_tuning *set) {
    const uint8_t v = record.version;
    if (record.size <= gtm_min_size_exclusive(v)) return record_refused("shorter than its block");
    const byte_reader in = record.reader();
    // Starting from the block already in the set keeps its values for fields that this record's
    // version does not carry.
    gtm_tuning_record block = set->gtm ? *set->gtm : gtm_tuning_record{};
    bool ok = apply(in, 0, gtm_base_moves, block);
    // The steps add up: a version-103 record goes through the base, 101, 102 and 103 moves.
    if (v >= 101) ok = ok && apply(in, 0, gtm_v101_moves, block);
    if (v >= 102) ok = ok && apply(in, 0, gtm_v102_moves, block);
    if (v >= 103) ok = ok && apply(in, 0, gtm_v103_moves, block);
    if (v >= 104) ok = ok && apply(in, 0, gtm_v104_moves, block);
    if (!ok) return record_refused("fields run past the record");

    const uint32_t n = block.table_length, m = block.lux_table_length;
    const uint32_t gain_tables = v <= 100 ? 1 : 3;
    const uint64_t start = gtm_tables_offset(v);
    // With version 102, n = 10 and m = 5 the tail begins at 142 + 4 * (3 * 10 + 5) = 282.
    const uint64_t tail = start + 4ull * (uint64_t{gain_tables} * n + m);
    if (round8(tail) > record.size) return record_refused("tables run past the record");
    // The tail is read only when it lies inside the record.
    if (v >= 105) {
        // The version-106 size covers the version-105 fields as well, since both move lists count
        // from the same first tail byte.
        const uint32_t tail_size = v >= 106 ? gtm_v106_tail_size : gtm_v105_tail_size;
        if (tail + tail_size > record.size) return record_refused("tail runs past the record");
        ok = apply(in, static_cast<size_t>(tail), gtm_v105_tail, block);
        if (v >= 106) ok = ok && apply(in, static_cast<size_t>(tail), gtm_v106_tail, block);
        if (!ok) return record_refused("tail runs past the record");
    }

    owned_array<gtm_tuning_record> new_block = make_owned_array<gtm_tuning_record>(1);
    owned_array<float> tables[4];
    byte_reader data = in.sub(static_cast<size_t>(start), static_cast<size_t>(tail - start));
    // A base record's one gain table serves all three.
    for (uint32_t t = 0; t < 3; ++t) {
        if (t < gain_tables) {
            tables[t] = t3aplus_read_array<float>(data, n);
        } else if (tables[0] && (tables[t] = make_owned_array<float>(n))) {
            std::copy_n(tables[0].get(), n, tables[t].get());
        }
    }
    tables[3] = t3aplus_read_array<float>(data, m);
    // A null table is a failure only when its length is not zero.
    if (!new_block || (n && !(tables[0] && tables[1] && tables[2])) || (m && !tables[3]))
        return record_out_of_memory();
    t3aplus_free_gtm(set);
    *new_block = block;
    new_block.give_to(set->gtm);
    for (size_t t = 0; t < 4; ++t) tables[t].give_to(set->*gtm_tables[t]);
    return record_taken();
}

}  // namespace zo
