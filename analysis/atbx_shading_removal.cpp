// The RGBS and HDR grids as the sensor saw them: the frame's lens-shading
// gains divided out of the ISP's corrected statistics, once per frame, into
// the second grid buffers of the frame's own slot. Grids that came
// uncorrected were kept aside by intake and are only handed out. Beside it,
// the plain references of the shading kernels: the removal's, and the
// application's to a grid handed over uncorrected.
#include <algorithm>

#include "analysis/atbx_frame_slot.h"
#include "analysis/atbx_intake.h"
#include "analysis/atbx_shading_gains.h"
#include "analysis/atbx_shading_removal.h"
#include "analysis/atbx_shading_removal_kernel.h"
#include "analysis/atbx_shading_resize.h"
#include "toolkit/color_order.h"
#include "toolkit/kernel_dispatch.h"

namespace {

struct channel_tables {
    const uint16_t *gr;
    const uint16_t *r;
    const uint16_t *b;
    const uint16_t *gb;
};

const uint16_t *table_at(const shading_table_set &set, color_site site) {
    const uint32_t position = site.x + 4u * site.y;
    return position < atbx_shading_sites ? set.tables[position] : nullptr;
}

// The slot's tables brought to the grid's size, one per channel; false when
// they cannot be had or hold a 1.0 that does not fit their 16 bits. The
// grids that wait for their division take it before the copy is resized.
bool tables_for(atbx_frame_storage &slot, uint16_t width, uint16_t height, channel_tables &out) {
    shading_table_set &copy = *slot.shading;
    if (copy.fraction_bits > atbx_max_fraction_bits) return false;
    if (copy.width != width || copy.height != height) atbx_finish_uncorrected_grids(slot);
    if (resize_lsc_table_set(&copy, width, height, slot.shading_scratch, slot.shading_capacity,
                             slot.shading_capacity) != result_ok)
        return false;
    if (copy.width != width || copy.height != height) return false;
    color_order_sites sites[2] = {};
    if (check_color_order(copy.color_order, sites) != result_ok) return false;
    out = {table_at(copy, sites[0].gr), table_at(copy, sites[0].r), table_at(copy, sites[0].b),
           table_at(copy, sites[0].gb)};
    return out.gr && out.r && out.b && out.gb;
}

// A gain of 0 says nothing about what the ISP did to the value: it stays.
// Gains below 1.0 can raise a value beyond what its channel holds: it
// saturates there.
uint8_t removed(uint8_t value, uint16_t gain, uint32_t shift) {
    if (gain == 0) return value;
    const uint32_t one = 1u << shift;
    return uint8_t(std::min<uint32_t>(((uint32_t(value) << shift) + one - 1) / gain, UINT8_MAX));
}

uint32_t removed(uint32_t value, uint16_t gain, uint32_t shift) {
    if (gain == 0) return value;
    return uint32_t(std::min<uint64_t>((uint64_t(value) << shift) / gain, UINT32_MAX));
}

template <typename Cell>
void remove_shading(const Cell *in, Cell *out, size_t cells, const channel_tables &t,
                    uint32_t shift) {
    for (size_t i = 0; i < cells; ++i) {
        out[i].gr = removed(in[i].gr, t.gr[i], shift);
        out[i].r = removed(in[i].r, t.r[i], shift);
        out[i].b = removed(in[i].b, t.b[i], shift);
        out[i].gb = removed(in[i].gb, t.gb[i], shift);
        out[i].saturation = in[i].saturation;
    }
}

// The frame's slot when it has a shading copy of a known colour order.
atbx_frame_storage *shading_slot(atbx_frame *frame) {
    atbx_frame_storage *slot = frame ? atbx_slot_of(*frame) : nullptr;
    if (!slot || !slot->shading) return nullptr;
    color_order_sites sites[2] = {};
    return check_color_order(slot->shading->color_order, sites) == result_ok ? slot : nullptr;
}

}  // namespace

void atbx_remove_shading_plain(const atbx_shading_removal_pass &p) {
    remove_shading(p.in, p.out, p.cells, channel_tables{p.gr, p.r, p.b, p.gb}, p.shift);
}

void atbx_apply_shading_plain(const atbx_shading_removal_pass &p) {
    atbx_apply_gains(p.in, p.out, p.cells, {p.gr, p.r, p.b, p.gb}, p.shift, UINT8_MAX);
}

namespace {

// Exposure e's grid with mutex 9 held: when `divide` is false, only the
// copy brought to the grid's size and the grid marked as waiting (its record
// is returned without cells that mean anything yet).
rgbs_grid *uncorrected_grid(atbx_frame_storage &slot, uint32_t exposure_index, bool divide) {
    atbx_frame &frame = slot.frame;
    atbx_exposure_slot &exposure = frame.exposures[exposure_index];
    atbx_exposure_analysis &analysis = frame.cache->exposure_analyses[exposure_index];
    if (analysis.uncorrected_ready) return exposure.rgbs_uncorrected;
    const rgbs_grid *in = exposure.rgbs;
    channel_tables tables{};
    if (!in || !tables_for(slot, in->width, in->height, tables)) return exposure.rgbs_uncorrected;
    rgbs_grid &out = slot.exposures[exposure_index].rgbs_uncorrected;
    // The frame names the record only once its cells are divided.
    out.width = in->width;
    out.height = in->height;
    out.shading_corrected = 0;
    out.stitched = in->stitched;
    if (!divide) {
        analysis.uncorrected_pending = 1;
        return &out;
    }
    analysis.uncorrected_pending = 0;
    const atbx_shading_removal_pass pass{
        in->cells, out.cells, size_t(in->width) * in->height, tables.gr, tables.r,
        tables.b,  tables.gb, slot.shading->fraction_bits};
    atbx_remove_shading(pass);
    analysis.uncorrected_ready = 1;
    exposure.rgbs_uncorrected = &out;
    return &out;
}

// The slot of a frame whose exposure e may have a shading-removed grid.
atbx_frame_storage *grid_slot(atbx_frame *frame, uint32_t exposure_index) {
    atbx_frame_storage *slot = shading_slot(frame);
    if (!slot || exposure_index >= frame->exposure_count ||
        exposure_index >= atbx_of(frame)->exposures_max)
        return nullptr;
    return slot;
}

}  // namespace

void atbx_finish_uncorrected_grids(atbx_frame_storage &slot) {
    if (!slot.shading || !slot.frame.cache || !slot.frame.exposures) return;
    const uint32_t exposures = std::min(slot.frame.exposure_count, atbx_exposure_limit);
    for (uint32_t e = 0; e < exposures; ++e) {
        uint8_t &pending = slot.frame.cache->exposure_analyses[e].uncorrected_pending;
        if (!pending) continue;
        // Cleared first: the division's own look at the copy then finds
        // nothing waiting.
        pending = 0;
        uncorrected_grid(slot, e, true);
    }
}

bool atbx_uncorrected_grid_ready(atbx_frame *frame, uint32_t exposure_index, uint16_t *width,
                                 uint16_t *height) {
    atbx_frame_storage *slot = grid_slot(frame, exposure_index);
    if (!slot) return false;
    atbx_analysis_lock lock(*frame, atbx_mutex_uncorrected_grids);
    const rgbs_grid *grid = uncorrected_grid(*slot, exposure_index, false);
    if (!grid) return false;
    if (width) *width = grid->width;
    if (height) *height = grid->height;
    return true;
}

extern "C" rgbs_grid *atbx_get_uncorrected_grid(atbx_frame *frame, uint32_t exposure_index) {
    atbx_frame_storage *slot = grid_slot(frame, exposure_index);
    if (!slot) return nullptr;
    atbx_analysis_lock lock(*frame, atbx_mutex_uncorrected_grids);
    return uncorrected_grid(*slot, exposure_index, true);
}

extern "C" hdr_rgbs_grid *atbx_get_uncorrected_hdr_grid(atbx_frame *frame) {
    atbx_frame_storage *slot = shading_slot(frame);
    if (!slot) return nullptr;
    atbx_frame_results &results = frame->cache->results;
    atbx_analysis_lock lock(*frame, atbx_mutex_uncorrected_grids);
    if (results.hdr_uncorrected_ready) return frame->hdr_uncorrected_grid;
    const hdr_rgbs_grid *in = frame->hdr_grid;
    channel_tables tables{};
    if (!in || !tables_for(*slot, in->width, in->height, tables))
        return frame->hdr_uncorrected_grid;
    hdr_rgbs_grid &out = slot->hdr_uncorrected;
    remove_shading(in->cells, out.cells, size_t(in->width) * in->height, tables,
                   slot->shading->fraction_bits);
    out.width = in->width;
    out.height = in->height;
    out.bit_depth = in->bit_depth;
    out.shading_corrected = 0;
    results.hdr_uncorrected_ready = 1;
    frame->hdr_uncorrected_grid = &out;
    return &out;
}
