// The toolbox's debug records: the colour matrices of a tuning bind and the
// faces of a frame. A record that does not apply to the current tuning or
// frame is deleted rather than left from an earlier one.
#include <algorithm>
#include <array>
#include <cstring>

#include "analysis/atbx_intake.h"
#include "core/config/makernote_record_ids.h"

namespace {

// Packs colour matrices and face data into flat debug records on a makernote. On a tuning bind,
// three writers run in turn over one scratch buffer, each filling it from the front with nine
// floats per matrix and passing on only the length it wrote. The faces writer instead places
// little-endian fields at fixed offsets in a byte array.
constexpr float k_q16 = 65536.0f;
constexpr uint32_t k_matrix_values = 9;
// Light sources by (base + sectors) matrices.
using matrix_buffer =
    std::array<float, atbx_light_source_limit *(atbx_acm_sector_limit + 1) * k_matrix_values>;

// Dividing by 65536 turns Q16 into a plain factor: 65536 becomes 1.0 and -32768 becomes -0.5.
void put_q16(float *out, const int32_t *q16) {
    for (uint32_t k = 0; k < k_matrix_values; ++k) out[k] = float(q16[k]) / k_q16;
}

void write_light_source_matrices(makernote *mkn, const atbx_config &config, matrix_buffer &buffer) {
    const cmc_light_sources *lights = config.light_sources;
    // A missing table counts as no lights, which deletes the record; the cap keeps the writes
    // below inside the buffer.
    const uint32_t count = lights && lights->colours ? std::min<uint32_t>(lights->num_light_sources,
                                                                          atbx_light_source_limit)
                                                     : 0;
    if (count == 0) return zo::delete_record(mkn, zo::debug_records.light_source_matrices);
    // Only the first matrix of each light is stored, back to back, so light 2 starts at float 18.
    // Every float up to the stored length is written, so the buffer needs no clearing first.
    for (uint32_t i = 0; i < count; ++i)
        put_q16(&buffer[i * k_matrix_values], lights->colours[i].ccm_q16[0]);
    zo::add_record(mkn, zo::debug_records.light_source_matrices, buffer.data(),
                   count * k_matrix_values);
}

void write_characterization_acm(makernote *mkn, const atbx_config &config, matrix_buffer &buffer) {
    const cmc_acm *acm = config.characterization_acm;
    const uint32_t count =
        acm && acm->lights ? std::min(acm->num_light_sources, atbx_light_source_limit) : 0;
    if (count == 0) return zo::delete_record(mkn, zo::debug_records.advanced_colour_matrices);
    const uint32_t sectors = std::min(acm->num_sectors, atbx_acm_sector_limit);
    // The buffer still holds the previous writer's floats, and a light without sector matrices
    // leaves its sector places unwritten; the fill makes those read as zero.
    buffer.fill(0.0f);
    float *out = buffer.data();
    for (uint32_t i = 0; i < count; ++i) {
        const cmc_acm_light &light = acm->lights[i];
        put_q16(out, light.base_q16);
        out += k_matrix_values;
        // The output position moves on even when nothing is copied, so each light takes the same
        // (1 + sectors) * 9 floats. With 3 sectors, light 1 starts at float 36.
        for (uint32_t s = 0; s < sectors; ++s, out += k_matrix_values)
            if (light.sectors_q16) put_q16(out, light.sectors_q16[s]);
    }
    zo::add_record(mkn, zo::debug_records.advanced_colour_matrices, buffer.data(),
                   uint32_t(out - buffer.data()));
}

void write_tuning_acm(makernote *mkn, const atbx_config &config, matrix_buffer &buffer) {
    const uint32_t count = config.has_acm ? config.acm_light_count : 0;
    if (count == 0) return zo::delete_record(mkn, zo::debug_records.acm_tuning_matrices);
    buffer.fill(0.0f);
    float *out = buffer.data();
    for (uint32_t i = 0; i < count; ++i) {
        const atbx_acm_light &light = config.acm_lights[i];
        // These matrices are already floats and are copied unscaled, in the same layout of base
        // first, then sectors.
        std::copy_n(light.base, k_matrix_values, out);
        out += k_matrix_values;
        for (uint32_t s = 0; s < config.acm_sector_count; ++s, out += k_matrix_values)
            std::copy_n(light.sectors[s], k_matrix_values, out);
    }
    zo::add_record(mkn, zo::debug_records.acm_tuning_matrices, buffer.data(),
                   uint32_t(out - buffer.data()));
}

// Little-endian stores into the faces record.
void put_u16(uint8_t *at, uint16_t v) {
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
}
void put_u32(uint8_t *at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
}

}  // namespace

void atbx_write_tuning_records(const atbx_state &atbx, const atbx_config &config) {
    makernote *mkn = atbx.makernote;
    if (!mkn) return;
    matrix_buffer buffer{};
    write_light_source_matrices(mkn, config, buffer);
    write_characterization_acm(mkn, config, buffer);
    write_tuning_acm(mkn, config, buffer);
}

void atbx_write_faces_record(makernote *mkn, const face_state &faces) {
    if (!mkn) return;
    // Zeroed at the start, so the gaps between header fields and the places of absent faces are
    // stored as zeros.
    std::array<uint8_t, atbx_faces_record_size> record{};
    const uint32_t written = std::min<uint32_t>(uint32_t(faces.num_faces), atbx_faces_in_record);
    put_u32(&record[0], written);
    put_u16(&record[4], faces.status);
    put_u32(&record[16], faces.face_data_kind);
    for (uint32_t k = 0; k < written; ++k) {
        const face_record &face = faces.faces[k];
        // Faces start at byte 40 and lie 52 bytes apart, so face 2 starts at 144. The nine values
        // fill 36 bytes and the other 16 stay zero.
        uint8_t *at = &record[40 + 52 * k];
        // The order of this list is the byte order of the record; moving an entry changes the
        // layout.
        const uint32_t values[] = {uint32_t(face.left),
                                   uint32_t(face.top),
                                   uint32_t(face.right),
                                   uint32_t(face.bottom),
                                   face.attribute,
                                   uint32_t(face.angle_1),
                                   uint32_t(face.angle_2),
                                   uint32_t(face.confidence),
                                   face.flags};
        for (uint32_t v : values) {
            put_u32(at, v);
            at += 4;
        }
    }
    // The size is fixed whatever the count, and a frame without faces still gets a record, with a
    // count of 0.
    zo::add_record(mkn, zo::debug_records.faces, record.data(), atbx_faces_record_size);
}
