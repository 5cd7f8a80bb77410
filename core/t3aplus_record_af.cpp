// Records 257 (opaque, kept as it is) and 259 (auto focus: kept, with its
// version parts laid out beside it).
#include "core/t3aplus_decode.h"

namespace zo {

namespace {

// The version 101 part has no size test of its own, so this floor is what leaves at least 6 bytes
// (34 to 39) behind its pointer.
constexpr uint32_t af_min_size = 40;

void read_face_set(byte_reader &in, af_face_set &set) {
    in.read(set.size_change_pct);
    in.read(set.size_change_pct_rotated);
    in.read(set.face_multiplier);
    in.read(set.exit_delay_us);
}

}  // namespace

// Takes the buffer over from the record: clearing record.bytes leaves the set as its one holder.
// The payload points into that same buffer, so it lives only as long as opaque_record.
int t3aplus_decode_opaque(tuning_record &record, t3aplus_tuning *set) {
    t3aplus_release(set->opaque_record);
    set->opaque_record = record.bytes;
    set->opaque_size = record.size;
    set->opaque_payload = record.bytes + tuning_record_header_size;
    record.bytes = nullptr;
    return result_ok;
}

// Parts 101 to 103 are only cleared because they point into af_record; 104 to 106 are allocations
// of their own and are released one by one.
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
    // A new AF record replaces the whole group: the pointer parts of the
    // earlier one point into the copy that goes now.
    t3aplus_free_af_part(set);
    // Returns before the buffer is taken, so the record still holds its bytes, but the earlier AF
    // group is already gone.
    if (record.size < af_min_size) return t3aplus_unknown_record;
    uint8_t *const rec = record.bytes;
    const uint32_t size = record.size;
    const uint8_t version = record.version;
    set->af_record = rec;
    set->af_record_size = size;
    record.bytes = nullptr;

    if (version > 100) set->af_part_101 = reinterpret_cast<const af_region_grid *>(rec + 34);
    if (version > 101 && size >= 48) set->af_part_102 = rec + 38;
    // Exactly 103, because from version 104 on the face sets start at byte 43.
    if (version == 103 && size > 43) set->af_part_103 = rec + 43;
    byte_reader in(rec, size);
    if (version >= 104 && size >= 64) {
        // A failed allocation leaves the part null and the result still ok.
        if (auto *faces = t3aplus_alloc<af_face_block>(1)) {
            in.seek(43);
            read_face_set(in, faces->still);
            read_face_set(in, faces->video);
            set->af_part_104 = faces;
        }
    }
    // A version 105 record of 62 bytes gets this part but not 104, which needs 64.
    if (version >= 105 && size > 61) {
        if (auto *position = t3aplus_alloc<af_default_position>(1)) {
            position->index = rec[61];
            set->af_part_105 = position;
        }
    }
    if (version >= 106 && size >= 80) {
        if (auto *depth = t3aplus_alloc<af_depth_block>(1)) {
            byte_reader at = in.sub(62, 14);
            for (float &value : depth->values) at.read(value);
            at.read(depth->flag_a);
            at.read(depth->flag_b);
            set->af_part_106 = depth;
        }
    }
    return result_ok;
}

}  // namespace zo
