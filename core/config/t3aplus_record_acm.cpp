// Record 264: advanced colour matrices, kept. Each light source's head and
// base matrix are decoded beside the copy; its sector matrices are seen in
// the copy.
#include "core/config/t3aplus_decode.h"

namespace zo {

namespace {

// The sector table of 4 bytes per sector starts here, and the light sources follow it. The light
// and sector counts sit before it, at bytes 10 and 12.
constexpr uint32_t acm_payload_offset = 16;
// Nine floats.
constexpr uint32_t acm_matrix_size = 36;
// Records up to version 101 end the head before its CCT word.
constexpr uint32_t acm_head_size_without_cct = 20;
constexpr uint32_t acm_head_size = 24;

// Results of the reads go unchecked because the caller has already shown that every light source
// fits the record. A head without a CCT word gets 0.
void read_head(byte_reader in, bool has_cct, acm_light_head &head) {
    in.read(head.id);
    in.read(head.chromaticity[0]);
    in.read(head.chromaticity[1]);
    in.read(head.reserved_12[0]);
    in.read(head.reserved_12[1]);
    head.cct = has_cct ? in.get<uint32_t>().value_or(0) : 0;
}

}  // namespace

// The sector table and the sector matrices point into the record copy, so they are dropped
// together with it.
void t3aplus_free_acm_part(t3aplus_tuning *set) {
    release_block(set->acm_record);
    set->acm_record_size = 0;
    set->acm_sector_table = nullptr;
    release_block(set->acm_light_sources);
    release_block(set->acm_light_heads);
    set->acm_light_source_count = 0;
}

// Everything is checked and built aside first, so a refusal or lack of memory leaves the set's
// earlier matrices as they were.
record_outcome t3aplus_decode_acm(tuning_record &record, t3aplus_tuning *set) {
    const byte_reader in = record.reader();
    const auto lights = in.peek<uint16_t>(10);
    const auto sectors = in.peek<uint16_t>(12);
    if (!lights || !sectors || record.size < acm_payload_offset)
        return record_refused("shorter than its head");
    const bool has_cct = record.version > 101;
    const uint64_t head_size = has_cct ? acm_head_size : acm_head_size_without_cct;
    // With 2 sectors at version 102 a light source takes 24 + 36 + 72 = 132 bytes, and the first
    // starts at 16 + 8 = 24. The sums are in 64 bits, as two 16-bit counts multiplied by 36 can
    // exceed 32.
    const uint64_t light_size = head_size + acm_matrix_size + uint64_t{acm_matrix_size} * *sectors;
    const uint64_t first = acm_payload_offset + 4ull * *sectors;
    // Every light source, with its sector matrices, must lie inside the
    // record before anything is taken from it.
    if (first + light_size * *lights > record.size)
        return record_refused("light sources run past the record");

    owned_array<acm_light_source> sources = make_owned_array<acm_light_source>(*lights);
    owned_array<acm_light_head> heads = make_owned_array<acm_light_head>(*lights);
    // No light sources is a valid record, so empty arrays count as a failure only when there are
    // some.
    if (*lights && (!sources || !heads)) return record_out_of_memory();
    const auto sector_table = in.view<uint8_t>(acm_payload_offset, 4ull * *sectors);
    if (!sector_table) return record_refused("sector table runs past the record");
    uint64_t u = first;
    for (uint16_t i = 0; i < *lights; ++i) {
        read_head(in.sub(static_cast<size_t>(u), static_cast<size_t>(head_size)), has_cct,
                  heads[i]);
        sources[i].head = &heads[i];
        byte_reader matrix = in.sub(static_cast<size_t>(u + head_size), acm_matrix_size);
        for (float &value : sources[i].matrix) matrix.read(value);
        // The size was settled above, so what can still fail here is the alignment a float view
        // needs.
        const auto sector_matrices =
            in.view<float[9]>(static_cast<size_t>(u + head_size + acm_matrix_size), *sectors);
        if (!sector_matrices) return record_refused("sector matrices are not aligned");
        sources[i].sector_matrices = sector_matrices->data();
        u += light_size;
    }
    // Nothing from here on returns early, so the old matrices go only once their replacements are
    // complete.
    t3aplus_free_acm_part(set);
    set->acm_record_size = record.size;
    set->acm_sector_table = sector_table->data();
    sources.give_to(set->acm_light_sources);
    heads.give_to(set->acm_light_heads);
    set->acm_light_source_count = *lights;
    // The set must keep the copy: the walk would otherwise release it and leave the sector
    // pointers dangling.
    record.bytes.give_to(set->acm_record);
    return record_taken();
}

}  // namespace zo
