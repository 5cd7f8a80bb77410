// The records every run leaves in the makernote: the history ring, the white
// points with their distance and CCT, and which exposure each cell's grey
// came from.
#include <algorithm>

#include "awb/awb_state.h"
#include "core/config/makernote_record_ids.h"

namespace zo {

void awb_write_records(const awb_frame_inputs &in, awb_state &awb, const awb_results &w) {
    makernote *mkn = awb.mkn;
    if (awb.white_point_filter && awb.buffers.history)
        add_record(mkn, debug_records.awb_history, awb.buffers.history,
                   2 * awb.buffers.history_length);
    const int32_t filled = static_cast<int32_t>(awb.history_filled);
    const int32_t index = static_cast<int32_t>(awb.history_index);
    add_record(mkn, debug_records.awb_history_count, &filled, 1);
    add_record(mkn, debug_records.awb_history_index, &index, 1);
    const float white_points[4] = {w.accurate_r_per_g, w.accurate_b_per_g, w.final_r_per_g,
                                   w.final_b_per_g};
    add_record(mkn, debug_records.awb_white_points, white_points, 4);
    add_record(mkn, debug_records.awb_convergence_distance, &w.distance_from_convergence, 1);
    add_record(mkn, debug_records.awb_cct, &w.cct, 1);
    const rgbs_grid *grid = awb_default_grid(in);
    if (grid && awb.usage_map) {
        // The map holds the cells the state was sized for; a larger grid was
        // never scanned.
        const uint64_t cells = uint64_t{grid->width} * grid->height;
        add_record(mkn, debug_records.awb_usage_map, awb.usage_map,
                   static_cast<uint32_t>(std::min<uint64_t>(cells, awb.cell_capacity)));
    } else {
        delete_record(mkn, debug_records.awb_usage_map);
    }
}

}  // namespace zo

extern "C" void awb_write_result_records(atbx_frame *frame, awb_state *awb,
                                         const awb_results *working) {
    if (awb && working)
        zo::awb_write_records(awb_read_frame_inputs(zo::frame_view(frame)), *awb, *working);
}
