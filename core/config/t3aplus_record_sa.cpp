// Record 262: the shading adaptor's head, value and luma list.
#include <cstring>

#include "core/config/t3aplus_decode.h"

namespace zo {

void t3aplus_free_sa(t3aplus_tuning *set) {
    t3aplus_release(set->sa);
    t3aplus_release(set->sa_value);
    t3aplus_release(set->sa_list);
    set->sa_list_count = 0;
}

int t3aplus_decode_sa(tuning_record &record, t3aplus_tuning *set) {
    if (record.version < 100) return result_ok;
    byte_reader in = record.reader();
    sa_tuning_record head{};
    in.read(head.record_size);
    in.read(head.record_version);
    in.read(head.record_spare);
    in.read(head.record_id);
    in.read(head.mode);
    in.read(head.mired_threshold);
    in.read(head.update_interval_ms);
    in.read(head.convergence_time_ms);
    if (!in.ok()) return result_bad_data;
    if (!set->sa) set->sa = t3aplus_alloc<sa_tuning_record>(1);
    if (!set->sa) return result_out_of_memory;
    *set->sa = head;

    if (record.version >= 101) {
        const auto value = in.get<int16_t>();
        if (!value) return result_bad_data;
        if (!set->sa_value) set->sa_value = t3aplus_alloc<int16_t>(1);
        if (!set->sa_value) return result_out_of_memory;
        *set->sa_value = *value;
    }
    if (record.version >= 103) {
        if (record.size < 24) return result_bad_data;
        const uint16_t count = in.get<uint16_t>().value_or(0);
        // The list must lie inside the record; one that does not keeps the
        // earlier list.
        if (!in.fits(uint64_t{count} * sizeof(uint32_t))) return result_bad_data;
        sa_luma_entry *list = nullptr;
        if (count) {
            list = t3aplus_alloc<sa_luma_entry>(count);
            if (!list) return result_out_of_memory;
            for (uint16_t i = 0; i < count; ++i) {
                in.read(list[i].lux);
                in.read(list[i].strength_pct);
            }
        }
        t3aplus_release(set->sa_list);
        set->sa_list = list;
        set->sa_list_count = count;
    }
    return result_ok;
}

}  // namespace zo
