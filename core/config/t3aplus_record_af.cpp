// Records 257 (opaque, kept as it is) and 259 (auto focus: kept, with the
// blocks of its later versions beside it).
#include "core/config/t3aplus_decode.h"

namespace zo {

namespace {

constexpr uint32_t af_min_size = 40;
constexpr size_t af_region_grid_offset = 34;
constexpr size_t af_version_102_offset = 38;
constexpr size_t af_version_102_size = 10;
// The version-103 record carries a single u32 face exit delay.
constexpr size_t af_exit_delay_offset = 43;
constexpr size_t af_face_tracking_offset = 43;
constexpr size_t af_default_position_offset = 61;
constexpr size_t af_depth_offset = 62;

void read_face_set(byte_reader &in, af_face_set &set) {
    in.read(set.size_change_pct);
    in.read(set.size_change_pct_rotated);
    in.read(set.rotation_limit);
    in.read(set.face_multiplier);
    in.read(set.face_exit_delay_us);
}

// Replaces an unpacked block only when the new one could be had.
template <typename T>
void replace_block(T *&slot, owned_array<T> block) {
    if (block) block.give_to(slot);
}

}  // namespace

record_outcome t3aplus_decode_opaque(tuning_record &record, t3aplus_tuning *set) {
    const auto payload = record.reader().view<uint8_t>(tuning_record_header_size,
                                                       record.size - tuning_record_header_size);
    if (!payload) return record_refused("shorter than its header");
    set->opaque_payload = payload->data();
    set->opaque_size = record.size;
    record.bytes.give_to(set->opaque_record);
    return record_taken();
}

void t3aplus_free_af_part(t3aplus_tuning *set) {
    release_block(set->af_record);
    set->af_record_size = 0;
    set->af_region_grid = nullptr;
    set->af_version_102_bytes = nullptr;
    release_block(set->af_face_exit_delay_us);
    release_block(set->af_face_tracking);
    release_block(set->af_default_position);
    release_block(set->af_depth_search);
}

record_outcome t3aplus_decode_af(tuning_record &record, t3aplus_tuning *set) {
    if (record.size < af_min_size) {
        t3aplus_free_af_part(set);
        return {t3aplus_unknown_record, "shorter than 40 bytes; the AF slot is cleared"};
    }
    // The views of an earlier record look into the copy that goes now, and
    // its single exit delay belongs to it. Its unpacked blocks stay until
    // this record brings its own, as the later fields of an older record do
    // elsewhere.
    release_block(set->af_record);
    set->af_region_grid = nullptr;
    set->af_version_102_bytes = nullptr;
    release_block(set->af_face_exit_delay_us);
    const byte_reader in = record.reader();
    const uint32_t size = record.size;
    const uint8_t version = record.version;

    if (version > 100) {
        if (const auto grid = in.view<af_region_grid>(af_region_grid_offset, 1))
            set->af_region_grid = grid->data();
    }
    if (version > 101 && size >= 48) {
        if (const auto bytes = in.view<uint8_t>(af_version_102_offset, af_version_102_size))
            set->af_version_102_bytes = bytes->data();
    }
    if (version == 103) {
        if (const auto delay = in.peek<uint32_t>(af_exit_delay_offset)) {
            owned_array<uint32_t> block = make_owned_array<uint32_t>(1);
            if (block) *block = *delay;
            replace_block(set->af_face_exit_delay_us, std::move(block));
        }
    }
    if (version >= 104 && size >= 64) {
        owned_array<af_face_block> faces = make_owned_array<af_face_block>(1);
        if (faces) {
            byte_reader at = in.sub(af_face_tracking_offset, size - af_face_tracking_offset);
            read_face_set(at, faces->video);
            read_face_set(at, faces->still);
        }
        replace_block(set->af_face_tracking, std::move(faces));
    }
    if (version >= 105) {
        if (const auto index = in.peek<uint8_t>(af_default_position_offset)) {
            owned_array<af_default_position> position = make_owned_array<af_default_position>(1);
            if (position) position->index = *index;
            replace_block(set->af_default_position, std::move(position));
        }
    }
    if (version >= 106 && size >= 80) {
        owned_array<af_depth_block> depth = make_owned_array<af_depth_block>(1);
        if (depth) {
            byte_reader at = in.sub(af_depth_offset, 14);
            at.read(depth->depth_gain_idle);
            at.read(depth->depth_gain_search);
            at.read(depth->depth_min_confidence);
            at.read(depth->depth_centre_first);
            at.read(depth->depth_with_faces);
        }
        replace_block(set->af_depth_search, std::move(depth));
    }
    set->af_record_size = size;
    record.bytes.give_to(set->af_record);
    return record_taken();
}

}  // namespace zo
