// Record 268: the GTM block and its four gain tables.
#include <cstring>

#include "core/config/t3aplus_decode.h"

namespace zo {

namespace {

struct field_move {
    uint16_t from;  // record offset
    uint16_t to;    // block offset
    uint8_t bytes;
};

// Record-to-block moves of the base layout; the 32-bit values are not in
// block order in the file.
constexpr field_move base_moves[] = {
    {8, 0, 2},    {10, 4, 4},   {14, 8, 4},    {18, 12, 4},   {38, 16, 4},
    {42, 20, 4},  {22, 24, 4},  {26, 28, 4},   {30, 32, 4},   {34, 36, 4},
    {46, 40, 4},  {50, 44, 4},  {54, 48, 4},   {58, 52, 8},   {66, 80, 8},
    {74, 88, 4},  {78, 92, 4},  {82, 96, 4},   {86, 100, 4},  {94, 104, 4},
    {90, 108, 4}, {98, 112, 4}, {102, 116, 4}, {106, 120, 4}, {110, 124, 4},
};
constexpr field_move v101_moves[] = {{114, 128, 2}, {120, 130, 2}, {116, 132, 2}, {118, 134, 2}};
constexpr field_move v102_moves[] = {{122, 136, 16}};
constexpr field_move v103_moves[] = {{142, 152, 16}, {158, 168, 4}};
constexpr field_move v104_moves[] = {{162, 60, 16}, {178, 76, 4}};
// Tail moves, offsets from the first tail byte.
constexpr field_move v105_tail[] = {
    {0, 172, 1},  {1, 176, 4},  {5, 180, 4},  {9, 184, 4},  {13, 188, 4}, {17, 192, 4},
    {21, 196, 4}, {29, 200, 4}, {33, 204, 4}, {37, 208, 4}, {41, 212, 4}, {25, 216, 4},
    {45, 220, 1}, {46, 224, 4}, {50, 228, 4}, {54, 232, 4}, {58, 236, 4}, {62, 240, 4},
};
constexpr field_move v106_tail[] = {{66, 244, 1}, {67, 248, 16}, {83, 264, 8}, {91, 272, 4}};
constexpr uint32_t v105_tail_size = 66;
constexpr uint32_t v106_tail_size = 95;

template <size_t N>
bool apply(const byte_reader &in, size_t base, const field_move (&moves)[N], uint8_t *block) {
    for (const field_move &m : moves) {
        byte_reader at = in.sub(base + m.from, m.bytes);
        if (!at.read_bytes(block + m.to, m.bytes)) return false;
    }
    return true;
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

float *read_floats(byte_reader &in, uint32_t count) {
    if (!count) return nullptr;
    auto *out = t3aplus_alloc<float>(count);
    if (!out) return nullptr;
    for (uint32_t i = 0; i < count; ++i) in.read(out[i]);
    return out;
}

}  // namespace

void t3aplus_free_gtm(t3aplus_tuning *set) {
    t3aplus_release(set->gtm);
    for (float *&table : set->gtm_tables) t3aplus_release(table);
}

int t3aplus_decode_gtm(tuning_record &record, t3aplus_tuning *set) {
    const uint8_t v = record.version;
    if (record.size <= min_size_exclusive(v)) return result_bad_data;
    const byte_reader in = record.reader();
    gtm_tuning_record block{};
    if (set->gtm) block = *set->gtm;
    auto *bytes = reinterpret_cast<uint8_t *>(&block);
    bool ok = apply(in, 0, base_moves, bytes);
    if (v >= 101) ok = ok && apply(in, 0, v101_moves, bytes);
    if (v >= 102) ok = ok && apply(in, 0, v102_moves, bytes);
    if (v >= 103) ok = ok && apply(in, 0, v103_moves, bytes);
    if (v >= 104) ok = ok && apply(in, 0, v104_moves, bytes);
    if (!ok) return result_bad_data;

    const uint32_t n = block.table_length, m = block.lux_table_length;
    const uint32_t gain_tables = v <= 100 ? 1 : 3;
    const uint64_t start = tables_offset(v);
    const uint64_t tail = start + 4ull * (uint64_t{gain_tables} * n + m);
    if (round8(tail) > record.size) return result_bad_data;
    // The tail is read only when it lies inside the record.
    if (v >= 105) {
        const uint32_t tail_size = v >= 106 ? v106_tail_size : v105_tail_size;
        if (tail + tail_size > record.size) return result_bad_data;
        ok = apply(in, static_cast<size_t>(tail), v105_tail, bytes);
        if (v >= 106) ok = ok && apply(in, static_cast<size_t>(tail), v106_tail, bytes);
        if (!ok) return result_bad_data;
    }

    auto *new_block = t3aplus_alloc<gtm_tuning_record>(1);
    float *tables[4] = {};
    byte_reader data = in.sub(static_cast<size_t>(start), static_cast<size_t>(tail - start));
    ok = new_block != nullptr;
    for (uint32_t t = 0; ok && t < gain_tables; ++t) {
        tables[t] = read_floats(data, n);
        ok = tables[t] || !n;
    }
    for (uint32_t t = gain_tables; ok && t < 3; ++t) {
        tables[t] = n ? t3aplus_alloc<float>(n) : nullptr;
        ok = tables[t] || !n;
        if (ok && n) std::memcpy(tables[t], tables[0], size_t{n} * sizeof(float));
    }
    if (ok) {
        tables[3] = read_floats(data, m);
        ok = tables[3] || !m;
    }
    if (!ok) {
        std::free(new_block);
        for (float *table : tables) std::free(table);
        return result_out_of_memory;
    }
    t3aplus_free_gtm(set);
    *new_block = block;
    set->gtm = new_block;
    for (int t = 0; t < 4; ++t) set->gtm_tables[t] = tables[t];
    return result_ok;
}

}  // namespace zo
