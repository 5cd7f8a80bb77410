// The statistics taken with or without AE results: depth grids, faces and
// the IR grid of RGB-IR sensors.
#include "analysis/atbx_intake.h"
#include "core/config/makernote_record_ids.h"
#include "toolkit/bounded_copy.h"

namespace {

// Faces of this kind are written to the makernote.
constexpr uint32_t k_faces_to_makernote = 8;
// Face coordinates are clamped to 0 through this value, both ends included.
constexpr int32_t k_face_space = 8192;

// Zero means that both dimensions are zero, which is how a cleared depth entry is recognised.
uint32_t packed_size(const depth_grid &grid) {
    return uint32_t(grid.width) | (uint32_t(grid.height) << 16);
}

int32_t clamp_to_space(int32_t v) {
    return std::clamp(v, 0, k_face_space);
}

}  // namespace

// Grids are matched to exposures by their position in the array, not through AE's results. A null
// array leaves the frame as it was, while a null entry clears the stored size at its position.
void atbx_take_depth_grids(atbx_intake &in, const depth_grid *const *grids, uint32_t count) {
    if (!grids) return;
    const uint32_t n = std::min(count, in.atbx.exposures_max);
    const size_t capacity = atbx_grid_capacity(in.atbx);
    for (uint32_t i = 0; i < n; ++i) {
        depth_grid &stored = in.slot.depth[i];
        const depth_grid *grid = grids[i];
        // A grid beyond the buffers is taken as none.
        const size_t cells = grid ? size_t(grid->width) * grid->height : 0;
        if (!grid || cells > capacity) {
            // Losing a grid is a change of geometry only if the slot held one; an entry that was
            // already empty raises nothing.
            if (packed_size(stored) != 0) in.frame.geometry_changed = 1;
            stored.width = stored.height = 0;
            continue;
        }
        // This comparison has to come before the stored size is overwritten below.
        if (packed_size(*grid) != packed_size(stored)) in.frame.geometry_changed = 1;
        if (grid->width != 0) {
            // Arrays the caller leaves out read as zero.
            zo_memcpy_s(stored.defocus, capacity * sizeof(int32_t), grid->defocus,
                        cells * sizeof(int32_t));
            zo_memcpy_s(stored.confidence, capacity * sizeof(uint32_t), grid->confidence,
                        cells * sizeof(uint32_t));
            zo_memcpy_s(in.slot.depth_headers[i], atbx_depth_header_size, grid->header,
                        atbx_depth_header_size);
            stored.type = grid->type;
            stored.width = grid->width;
            stored.height = grid->height;
        }
    }
    in.frame.depth_grids = in.slot.depth;
    // The count never shrinks here: after a call with three grids, one with two still leaves it at
    // 3.
    in.frame.depth_grid_count = std::max(in.frame.depth_grid_count, n);
}

// The records are copied into the slot and clamped there, so the caller's faces stay untouched.
// The makernote record is then either rewritten or deleted, which keeps it from describing the
// faces of an earlier frame.
void atbx_take_faces(atbx_intake &in, const face_state *faces) {
    if (!faces || faces->num_faces <= 0 || !faces->faces) {
        // A new frame without faces has no record of them.
        if (in.reset) zo::delete_record(in.atbx.makernote, zo::debug_records.faces);
        return;
    }
    face_state &copy = in.slot.faces;
    // The cast cannot turn a negative count into a huge one, because counts of zero or less have
    // returned above.
    const uint32_t n = std::min<uint32_t>(uint32_t(faces->num_faces), atbx_face_limit);
    zo_memcpy_s(in.slot.face_records, sizeof in.slot.face_records, faces->faces,
                n * sizeof(face_record));
    for (uint32_t k = 0; k < n; ++k) {
        face_record &face = in.slot.face_records[k];
        face.left = clamp_to_space(face.left);
        face.top = clamp_to_space(face.top);
        // The left edge is clamped first and then bounds the right one, so an inverted box
        // collapses instead of getting a negative width: left 9000 and right 100 both become 8192.
        face.right = std::max(face.left, clamp_to_space(face.right));
        face.bottom = std::max(face.top, clamp_to_space(face.bottom));
    }
    copy.num_faces = int32_t(n);
    copy.faces = in.slot.face_records;
    copy.status = faces->status;
    copy.face_data_kind = faces->face_data_kind;
    in.frame.faces = &copy;
    if (copy.face_data_kind == k_faces_to_makernote)
        atbx_write_faces_record(in.atbx.makernote, copy);
    else
        zo::delete_record(in.atbx.makernote, zo::debug_records.faces);
}

// The slot may have no IR buffer, in which case the grid is ignored. An unusable grid returns
// before anything is written, so the slot and the frame keep what they had.
void atbx_take_ir_grid(atbx_intake &in, const ir_grid *ir) {
    ir_grid *copy = in.slot.ir;
    if (!copy || !ir || !ir->data || !atbx_grid_fits(in.atbx, ir->width, ir->height)) return;
    const size_t capacity = size_t(atbx_grid_capacity(in.atbx)) * sizeof(uint16_t);
    zo_memcpy_s(copy->data, capacity, ir->data, size_t(ir->width) * ir->height * sizeof(uint16_t));
    copy->width = ir->width;
    copy->height = ir->height;
    copy->ir_level = ir->ir_level;
    copy->gain_factor = ir->gain_factor;
    // AE's smoothed level was that of the grid replaced.
    in.slot.exchange.ae.ir_level = 0.0f;
    in.slot.exchange.ae.ir_level_smoothed = 0;
    in.frame.ir_grid = copy;
    // Raised for each grid taken, even one of the same size as before.
    in.frame.geometry_changed = 1;
}
