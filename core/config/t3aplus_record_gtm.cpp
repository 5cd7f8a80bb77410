// Record 268: the GTM block and its four tables.
#include <algorithm>

#include "core/config/t3aplus_decode.h"

namespace zo {

namespace {

// One field of the block and the record offset it comes from.
struct field_move {
    uint16_t from;
    block_field to;
};

#define GTM(member) ZO_BLOCK_FIELD(gtm_tuning_record, member)
#define GTM_AT(member, index)                                \
    block_field {                                            \
        offsetof(gtm_tuning_record, member) + 4 * (index), 4 \
    }
#define GTM_U16_AT(member, index)                            \
    block_field {                                            \
        offsetof(gtm_tuning_record, member) + 2 * (index), 2 \
    }

// Moves of the base layout; the 32-bit values are not in block order in the
// file.
constexpr field_move base_moves[] = {
    {8, GTM(flags)},
    {10, GTM(dark_fraction_q16)},
    {14, GTM(bright_fraction_q16)},
    {18, GTM(knee_gain_q16)},
    {38, GTM(knee_min_q16)},
    {42, GTM(knee_max_q16)},
    {22, GTM_AT(reserved_24, 0)},
    {26, GTM_AT(reserved_24, 1)},
    {30, GTM_AT(reserved_24, 2)},
    {34, GTM_AT(reserved_24, 3)},
    {46, GTM(lux_low_q16)},
    {50, GTM(lux_high_q16)},
    {54, GTM(cap_lux_q16)},
    {58, GTM(white_cap_q20)},
    {62, GTM(black_cap_q20)},
    {66, GTM(gamma_max_q16)},
    {70, GTM(gamma_min_q16)},
    {74, GTM(table_length)},
    {76, GTM(lux_table_length)},
    {78, GTM(local_contrast_strength_q16)},
    {82, GTM(boundary_gain_max_q16)},
    {86, GTM(boundary_gain_scale_q16)},
    {94, GTM(local_contrast_min_mean_q16)},
    {90, GTM(shadow_log_slope_q16)},
    {98, GTM(target_bias_q16)},
    {102, GTM(face_weight_q16)},
    {106, GTM(face_low_bright_q16)},
    {110, GTM(face_high_bright_q16)},
};
constexpr field_move v101_moves[] = {
    {114, GTM_U16_AT(table_lux, 0)},
    {120, GTM_U16_AT(table_lux, 1)},
    {116, GTM_U16_AT(table_lux, 2)},
    {118, GTM_U16_AT(table_lux, 3)},
};
constexpr field_move v102_moves[] = {
    {122, GTM(flat_span_q16)},
    {126, GTM(min_gamma_offset_q16)},
    {130, GTM(face_low_dark_q16)},
    {134, GTM(face_high_dark_q16)},
};
constexpr field_move v103_moves[] = {
    {142, GTM(face_ratio_low_q16)},    {146, GTM(face_ratio_high_q16)},
    {150, GTM(face_weight_scale_q16)}, {154, GTM(face_lux_high_q16)},
    {158, GTM(face_lux_low_q16)},
};
constexpr field_move v104_moves[] = {
    {162, GTM(cap_lux_a_q16)},    {166, GTM(cap_lux_b_q16)},    {170, GTM(cap_lux_c_q16)},
    {174, GTM(cap_weight_a_q16)}, {178, GTM(cap_weight_b_q16)},
};
// Tail moves, offsets from the first tail byte.
constexpr field_move v105_tail[] = {
    {0, GTM(wdr_mode1_off)},
    {1, GTM(wdr_noise_level_a)},
    {5, GTM(wdr_noise_level_b)},
    {9, GTM(wdr_step_down)},
    {13, GTM(reserved_188)},
    {17, GTM(wdr_restore_scale)},
    {21, GTM(wdr_sat_weight)},
    {29, GTM_AT(reserved_200, 0)},
    {33, GTM_AT(reserved_200, 1)},
    {37, GTM_AT(reserved_200, 2)},
    {41, GTM_AT(reserved_200, 3)},
    {25, GTM(wdr_gamma_floor)},
    {45, GTM(highlight_extension_off)},
    {46, GTM(extension_white_fraction)},
    {50, GTM(extension_shoulder)},
    {54, GTM(extension_target_weight)},
    {58, GTM(extension_lux_low)},
    {62, GTM(extension_lux_high)},
};
constexpr field_move v106_tail[] = {
    {66, GTM(wdr_mode2_off)},  {67, GTM(wdr_sat_low)},   {71, GTM(wdr_sat_high)},
    {75, GTM(wdr_gain_low)},   {79, GTM(wdr_gain_high)}, {83, GTM(wdr_dark_ratio)},
    {87, GTM(wdr_face_ratio)}, {91, GTM(wdr_floor)},
};
constexpr uint32_t v105_tail_size = 66;
constexpr uint32_t v106_tail_size = 95;

#undef GTM
#undef GTM_AT
#undef GTM_U16_AT

template <size_t N>
bool apply(const byte_reader &in, size_t base, const field_move (&moves)[N],
           gtm_tuning_record &block) {
    return std::all_of(std::begin(moves), std::end(moves), [&](const field_move &m) {
        byte_reader at = in.sub(base + m.from, m.to.bytes);
        return t3aplus_read_field(at, block, m.to);
    });
}

uint32_t min_size_exclusive(uint8_t version) {
    return version <= 100 ? 102 : version == 101 ? 110 : 130;
}

uint32_t tables_offset(uint8_t version) {
    return version <= 100   ? 114
           : version == 101 ? 122
           : version == 102 ? 142
           : version == 103 ? 162
                            : 182;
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
    if (record.size <= min_size_exclusive(v)) return record_refused("shorter than its block");
    const byte_reader in = record.reader();
    gtm_tuning_record block = set->gtm ? *set->gtm : gtm_tuning_record{};
    bool ok = apply(in, 0, base_moves, block);
    if (v >= 101) ok = ok && apply(in, 0, v101_moves, block);
    if (v >= 102) ok = ok && apply(in, 0, v102_moves, block);
    if (v >= 103) ok = ok && apply(in, 0, v103_moves, block);
    if (v >= 104) ok = ok && apply(in, 0, v104_moves, block);
    if (!ok) return record_refused("fields run past the record");

    const uint32_t n = block.table_length, m = block.lux_table_length;
    const uint32_t gain_tables = v <= 100 ? 1 : 3;
    const uint64_t start = tables_offset(v);
    const uint64_t tail = start + 4ull * (uint64_t{gain_tables} * n + m);
    if (round8(tail) > record.size) return record_refused("tables run past the record");
    // The tail is read only when it lies inside the record.
    if (v >= 105) {
        const uint32_t tail_size = v >= 106 ? v106_tail_size : v105_tail_size;
        if (tail + tail_size > record.size) return record_refused("tail runs past the record");
        ok = apply(in, static_cast<size_t>(tail), v105_tail, block);
        if (v >= 106) ok = ok && apply(in, static_cast<size_t>(tail), v106_tail, block);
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
    if (!new_block || (n && !(tables[0] && tables[1] && tables[2])) || (m && !tables[3]))
        return record_out_of_memory();
    t3aplus_free_gtm(set);
    *new_block = block;
    new_block.give_to(set->gtm);
    for (size_t t = 0; t < 4; ++t) tables[t].give_to(set->*gtm_tables[t]);
    return record_taken();
}

}  // namespace zo
