// Record 262: the shading adaptor's head, value and luma list.
#include "core/config/t3aplus_decode.h"

namespace zo {

namespace {

// Applies the record in stages, each stored in the set as soon as it is read: the head, from
// version 101 the value, from version 103 the luma list. A refusal in a later stage therefore
// leaves the earlier stages updated. Parts that the version lacks keep what the set already held.
constexpr const char *past_record = "runs past the record; what came before it stays";

}  // namespace

void t3aplus_free_sa(t3aplus_tuning *set) {
    release_block(set->sa);
    release_block(set->sa_value);
    release_block(set->sa_list);
    // Zeroed together with the list, so that no count outlives its entries.
    set->sa_list_count = 0;
}

record_outcome t3aplus_decode_sa(tuning_record &record, t3aplus_tuning *set) {
    if (record.version < 100) return record_refused("version below the base layout");
    byte_reader in = record.reader();
    sa_tuning_record head{};
    in.read(head.record_size);
    in.read(head.record_version);
    in.read(head.reserved_5);
    in.read(head.record_id);
    in.read(head.mode);
    in.read(head.mired_threshold);
    in.read(head.update_interval_ms);
    in.read(head.convergence_time_ms);
    // One check covers all the head reads; the set is still untouched here.
    if (!in.ok()) return record_refused("shorter than its head");
    if (!set->sa && !(set->sa = allocate_array<sa_tuning_record>(1))) return record_out_of_memory();
    *set->sa = head;

    if (record.version >= 101) {
        const auto value = in.get<int16_t>();
        if (!value) return record_refused(past_record);
        if (!set->sa_value && !(set->sa_value = allocate_array<int16_t>(1)))
            return record_out_of_memory();
        *set->sa_value = *value;
    }
    if (record.version >= 103) {
        if (record.size < 24) return record_refused(past_record);
        const uint16_t count = in.get<uint16_t>().value_or(0);
        // The list must lie inside the record; one that does not keeps the
        // earlier list.
        if (!in.fits(uint64_t{count} * sizeof(uint32_t)))
            return record_refused("luma list runs past the record; the earlier list stays");
        owned_array<sa_luma_entry> list = make_owned_array<sa_luma_entry>(count);
        if (count && !list) return record_out_of_memory();
        for (uint16_t i = 0; i < count; ++i) {
            in.read(list[i].lux);
            in.read(list[i].strength_pct);
        }
        list.give_to(set->sa_list);
        set->sa_list_count = count;
    }
    return record_taken();
}

}  // namespace zo
