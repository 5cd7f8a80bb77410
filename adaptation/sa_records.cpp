// The shading adaptor's debug records, written with every table update: they
// describe the tables in effect until the next one.
#include "adaptation/sa_state.h"
#include "core/config/makernote_record_ids.h"

namespace zo {

void sa_write_records(sa_state &sa, float strength) {
    const debug_record_ids &ids = debug_records;
    if (sa.light_count)
        add_record(sa.mkn, ids.sa_light_source_weights, sa.blend->current_weights, sa.light_count);
    add_record(sa.mkn, ids.sa_luma_shading_strength, &strength, 1);
}

}  // namespace zo
