// Record 264: advanced colour matrices, kept, with a light-source array that
// points into the kept copy.
#include <cstring>

#include "core/config/t3aplus_decode.h"

namespace zo {

namespace {

constexpr uint32_t acm_payload_offset = 16;
constexpr uint32_t acm_matrix_size = 36;

}  // namespace

void t3aplus_free_acm_part(t3aplus_tuning *set) {
    t3aplus_release(set->acm_record);
    set->acm_record_size = 0;
    set->acm_payload = nullptr;
    t3aplus_release(set->acm_light_sources);
    set->acm_light_source_count = 0;
}

int t3aplus_decode_acm(tuning_record &record, t3aplus_tuning *set) {
    const byte_reader in = record.reader();
    const auto lights = in.peek<uint16_t>(10);
    const auto sectors = in.peek<uint16_t>(12);
    if (!lights || !sectors || record.size < acm_payload_offset) return result_bad_data;
    const uint64_t head_size = record.version <= 101 ? 20 : 24;
    const uint64_t light_size = head_size + acm_matrix_size + uint64_t{acm_matrix_size} * *sectors;
    const uint64_t first = acm_payload_offset + 4ull * *sectors;
    // Every light source, with its sector matrices, must lie inside the
    // record before anything points into it.
    if (first + light_size * *lights > record.size) return result_bad_data;

    acm_light_source *array = nullptr;
    if (*lights) {
        array = t3aplus_alloc<acm_light_source>(*lights);
        if (!array) return result_out_of_memory;
    }
    uint64_t u = first;
    for (uint16_t i = 0; i < *lights; ++i) {
        array[i].head = reinterpret_cast<const acm_light_head *>(record.bytes + u);
        byte_reader matrix = in.sub(static_cast<size_t>(u + head_size), acm_matrix_size);
        for (float &value : array[i].matrix) matrix.read(value);
        array[i].sector_matrices =
            reinterpret_cast<const float(*)[9]>(record.bytes + u + head_size + acm_matrix_size);
        u += light_size;
    }
    t3aplus_free_acm_part(set);
    set->acm_record = record.bytes;
    set->acm_record_size = record.size;
    set->acm_payload = record.bytes + acm_payload_offset;
    set->acm_light_sources = array;
    set->acm_light_source_count = *lights;
    record.bytes = nullptr;
    return result_ok;
}

}  // namespace zo
