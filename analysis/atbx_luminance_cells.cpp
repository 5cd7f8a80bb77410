// The luminance grid the motion and scene-change analyses compare. Built
// under the frame analysis's mutex: the frame analysis writes the same buffer.
#include "analysis/atbx_luminance_cells.h"

const uint8_t *atbx_build_luminance_grid(atbx_frame &frame, uint32_t exposure_index) {
    const atbx_state *atbx = atbx_of(&frame);
    if (!atbx || !frame.exposures || exposure_index >= frame.exposure_count ||
        exposure_index >= atbx->exposures_max || !frame.cache->buffers)
        return nullptr;
    const rgbs_grid *grid = frame.exposures[exposure_index].rgbs;
    if (!grid || !grid->cells || grid->width == 0 || grid->height == 0) return nullptr;
    const size_t cells = size_t(grid->width) * grid->height;
    if (cells > atbx_grid_capacity(*atbx)) return nullptr;
    uint8_t *out = frame.cache->buffers->exposures[exposure_index].luminance_grid;
    if (!out) return nullptr;
    atbx_analysis_lock lock(frame, atbx_mutex_frame_analysis);
    for (size_t k = 0; k < cells; ++k) {
        const rgbs_cell &c = grid->cells[k];
        out[k] = uint8_t((uint32_t(c.gr) + c.r + c.b + c.gb) >> 2);
    }
    return out;
}
