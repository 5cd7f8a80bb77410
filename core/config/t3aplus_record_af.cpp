// Records 257 (opaque, kept as it is) and 259 (auto focus: kept, with its
// version parts laid out beside it).
#include "core/config/t3aplus_decode.h"

namespace zo {

namespace {

constexpr uint32_t af_min_size = 40;

// The version-103 part is the record's single u32 exit delay.
constexpr uint32_t af_part_103_end = 43 + 4;

void read_face_set(byte_reader &in, af_face_set &set) {
    in.read(set.size_change_pct);
    in.read(set.size_change_pct_rotated);
    in.read(set.rotation_limit);
    in.read(set.face_multiplier);
    in.read(set.exit_delay_us);
}

// Replaces an unpacked part only when the new one could be had.
template <typename T>
void replace_part(T *&slot, T *part) {
    if (!part) return;
    t3aplus_release(slot);
    slot = part;
}

}  // namespace

int t3aplus_decode_opaque(tuning_record &record, t3aplus_tuning *set) {
    t3aplus_release(set->opaque_record);
    set->opaque_record = record.bytes;
    set->opaque_size = record.size;
    set->opaque_payload = record.bytes + tuning_record_header_size;
    record.bytes = nullptr;
    return result_ok;
}

void t3aplus_free_af_part(t3aplus_tuning *set) {
    t3aplus_release(set->af_record);
    set->af_record_size = 0;
    set->af_part_101 = nullptr;
    set->af_part_102 = nullptr;
    set->af_part_103 = nullptr;
    t3aplus_release(set->af_part_104);
    t3aplus_release(set->af_part_105);
    t3aplus_release(set->af_part_106);
}

int t3aplus_decode_af(tuning_record &record, t3aplus_tuning *set) {
    if (record.size < af_min_size) {
        t3aplus_free_af_part(set);
        return t3aplus_unknown_record;
    }
    // The pointer parts of an earlier record point into the copy that goes
    // now. Its unpacked parts stay until this record brings its own, as the
    // later fields of an older record do elsewhere.
    t3aplus_release(set->af_record);
    set->af_part_101 = nullptr;
    set->af_part_102 = nullptr;
    set->af_part_103 = nullptr;
    uint8_t *const rec = record.bytes;
    const uint32_t size = record.size;
    const uint8_t version = record.version;
    set->af_record = rec;
    set->af_record_size = size;
    record.bytes = nullptr;

    if (version > 100) set->af_part_101 = reinterpret_cast<const af_region_grid *>(rec + 34);
    if (version > 101 && size >= 48) set->af_part_102 = rec + 38;
    if (version == 103 && size >= af_part_103_end) set->af_part_103 = rec + 43;
    byte_reader in(rec, size);
    if (version >= 104 && size >= 64) {
        auto *faces = t3aplus_alloc<af_face_block>(1);
        if (faces) {
            in.seek(43);
            read_face_set(in, faces->video);
            read_face_set(in, faces->still);
        }
        replace_part(set->af_part_104, faces);
    }
    if (version >= 105 && size > 61) {
        auto *position = t3aplus_alloc<af_default_position>(1);
        if (position) position->index = rec[61];
        replace_part(set->af_part_105, position);
    }
    if (version >= 106 && size >= 80) {
        auto *depth = t3aplus_alloc<af_depth_block>(1);
        if (depth) {
            byte_reader at = in.sub(62, 14);
            for (float &value : depth->values) at.read(value);
            at.read(depth->flag_a);
            at.read(depth->flag_b);
        }
        replace_part(set->af_part_106, depth);
    }
    return result_ok;
}

}  // namespace zo
