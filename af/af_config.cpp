// The one place that knows how the decoded record set holds record 259.
#include "af/af_config.h"

#include "core/config/t3aplus_tuning.h"
#include "core/config/tuning_configuration.h"
#include "toolkit/byte_reader.h"

namespace zo {

namespace {

constexpr size_t general_fields_offset = 8;
// Covers bytes 8 to 33. The reads below take 25 of these 26 bytes, and the reserved byte at 33
// stays unread.
constexpr size_t general_fields_size = 26;

// The reads run in record order and each takes the width of its destination field, so reordering
// them or changing a field's type shifts every value after it. The single byte at 28 puts the next
// field at odd offset 29.
void read_general_fields(const t3aplus_tuning &set, af_tuning_source &out) {
    byte_reader in = byte_reader(set.af_record, set.af_record_size)
                         .sub(general_fields_offset, general_fields_size);
    in.read(out.flag_word);
    in.read(out.search_start_still_multiplier);
    in.read(out.search_start_video_multiplier);
    in.read(out.scene_change_multiplier);
    in.read(out.reference_min_contrast_magnitude);
    in.read(out.step_scaling_still);
    in.read(out.step_scaling_video);
    in.read(out.step_scaling_auto);
    in.read(out.min_lux_caf_suspend_video);
    in.read(out.max_af_iter_still_request);
    in.read(out.assist_lux_flash_auto);
    in.read(out.assist_lux_flash_on);
    // The decoder keeps no record shorter than these fields.
    out.record_present = in.ok();
}

// The values are matched by position, so their order must follow the declaration of
// af_tuning_face_set.
af_tuning_face_set face_set(const af_face_set &in) {
    return {in.size_change_pct, in.size_change_pct_rotated, in.rotation_limit, in.face_multiplier,
            in.face_exit_delay_us};
}

}  // namespace

// The general fields come from the record's bytes, the version blocks from separate pointers in
// the set.
af_tuning_source af_read_tuning(const tuning_configuration *tuning) {
    af_tuning_source out{};
    if (!tuning || !tuning->record_set || !tuning->record_set->af_record) return out;
    const t3aplus_tuning &set = *tuning->record_set;
    read_general_fields(set, out);
    // A failed read may have filled some fields already, so a fresh zeroed source is returned
    // instead of a partial one.
    if (!out.record_present) return af_tuning_source{};

    // Each block is optional on its own. Its has_ flag tells an absent block from one whose values
    // are zero.
    if (const af_region_grid *grid = set.af_region_grid) {
        out.has_region_grid = true;
        out.columns = grid->columns;
        out.rows = grid->rows;
        out.window_width_pct = grid->window_width_pct;
        out.window_height_pct = grid->window_height_pct;
    }
    if (set.af_face_exit_delay_us) {
        out.has_exit_delay = true;
        out.exit_delay_us = *set.af_face_exit_delay_us;
    }
    if (const af_face_block *faces = set.af_face_tracking) {
        out.has_face_sets = true;
        out.face_video = face_set(faces->video);
        out.face_still = face_set(faces->still);
    }
    if (const af_default_position *position = set.af_default_position) {
        out.has_default_position = true;
        out.default_position_index = position->index;
    }
    // The array order is fixed here: idle gain, search gain, minimum confidence; then centre
    // first, with faces.
    if (const af_depth_block *depth = set.af_depth_search) {
        out.has_depth = true;
        out.depth_values[0] = depth->depth_gain_idle;
        out.depth_values[1] = depth->depth_gain_search;
        out.depth_values[2] = depth->depth_min_confidence;
        out.depth_flags[0] = depth->depth_centre_first;
        out.depth_flags[1] = depth->depth_with_faces;
    }
    return out;
}

}  // namespace zo
