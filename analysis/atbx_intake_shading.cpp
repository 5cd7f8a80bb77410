// The lens-shading tables applied to a frame, and the correction with them of
// grids that the caller hands over uncorrected: the RGBS grids and the HDR
// grid. Each slot keeps its own copy of the tables, so that taking a frame
// into one slot never changes what the other slot's analyses read.
#include "analysis/atbx_intake.h"
#include "analysis/atbx_shading_gains.h"
#include "analysis/atbx_shading_removal_kernel.h"
#include "analysis/atbx_shading_resize.h"
#include "toolkit/bounded_copy.h"
#include "toolkit/color_order.h"
#include "toolkit/kernel_dispatch.h"
#include "toolkit/resize_bilinear.h"

namespace {

const uint16_t *table_at(const shading_table_set &set, color_site site) {
    const uint32_t position = site.x + 4u * site.y;
    return position < atbx_shading_sites ? set.tables[position] : nullptr;
}

// The gains of each cell in a table of its channel's site, or false.
bool site_tables(const shading_table_set &copy, const uint16_t *(&tables)[4]) {
    // The 4x2 orders name a second site per colour.
    color_order_sites sites[2] = {};
    if (check_color_order(copy.color_order, sites) != result_ok) return false;
    tables[0] = table_at(copy, sites[0].gr);
    tables[1] = table_at(copy, sites[0].r);
    tables[2] = table_at(copy, sites[0].b);
    tables[3] = table_at(copy, sites[0].gb);
    return tables[0] && tables[1] && tables[2] && tables[3];
}

// The slot's tables, brought to the grid's size, or NULL.
shading_table_set *tables_at(atbx_frame_storage &slot, uint16_t width, uint16_t height,
                             const uint16_t *(&tables)[4]) {
    shading_table_set *copy = slot.shading;
    if (!copy) return nullptr;
    if (resize_lsc_table_set(copy, width, height, slot.shading_scratch, slot.shading_capacity,
                             slot.shading_capacity) != result_ok)
        return nullptr;
    if (copy->width != width || copy->height != height) return nullptr;
    return site_tables(*copy, tables) ? copy : nullptr;
}

// The largest channel value of an HDR grid of that bit depth; its channels
// are 32-bit, so deeper grids saturate there.
uint64_t hdr_max_value(uint8_t bit_depth) {
    return bit_depth >= 32 ? UINT32_MAX : (uint64_t{1} << bit_depth) - 1;
}

}  // namespace

void atbx_take_shading(atbx_intake &in, const shading_table_set *given) {
    shading_table_set *copy = in.slot.shading;
    if (!copy) return;
    if (!given) {
        copy->updated = 0;
        return;
    }
    const atbx_state &atbx = in.atbx;
    const uint16_t w = uint16_t(std::min<uint32_t>(given->width, atbx.grid_width_max));
    const uint16_t h = uint16_t(std::min<uint32_t>(given->height, atbx.grid_height_max));
    // Gains whose 1.0 does not fit 16 bits mean nothing the correction could
    // apply, and would shift by more than the value has bits.
    if (w == 0 || h == 0 || given->fraction_bits > atbx_max_fraction_bits) return;
    // A set that lacks a table of the characterization's sites cannot stand
    // for the tables the copy holds.
    for (uint32_t site = 0; site < atbx_shading_sites; ++site)
        if (copy->tables[site] && !given->tables[site]) return;
    copy->updated = given->updated;
    if (in.was_valid && !given->updated) return;
    const bool fits = given->width <= atbx.grid_width_max && given->height <= atbx.grid_height_max;
    const size_t capacity = size_t(in.slot.shading_capacity) * sizeof(uint16_t);
    for (uint32_t site = 0; site < atbx_shading_sites; ++site) {
        uint16_t *to = copy->tables[site];
        const uint16_t *from = given->tables[site];
        if (!to) continue;
        if (fits) {
            zo_memcpy_s(to, capacity, from, size_t(w) * h * sizeof(uint16_t));
        } else if (resize_2d_array_uint16_v1(from, given->width, given->height, to, w, h, 1) !=
                   result_ok) {
            return;
        }
    }
    copy->width = w;
    copy->height = h;
    copy->fraction_bits = given->fraction_bits;
    copy->color_order = given->color_order;
    copy->updated = 1;
    copy->luma_shading_strength = given->luma_shading_strength;
}

bool atbx_correct_rgbs_cells(atbx_frame_storage &slot, const rgbs_grid &raw, rgbs_cell *out) {
    const uint16_t *tables[4] = {};
    const shading_table_set *copy = tables_at(slot, raw.width, raw.height, tables);
    if (!copy) return false;
    const atbx_shading_removal_pass pass{raw.cells,
                                         out,
                                         size_t(raw.width) * raw.height,
                                         tables[0],
                                         tables[1],
                                         tables[2],
                                         tables[3],
                                         copy->fraction_bits};
    atbx_apply_shading(pass);
    return true;
}

bool atbx_correct_hdr_cells(atbx_frame_storage &slot, const hdr_rgbs_grid &raw,
                            hdr_rgbs_cell *out) {
    const uint16_t *tables[4] = {};
    const shading_table_set *copy = tables_at(slot, raw.width, raw.height, tables);
    if (!copy) return false;
    atbx_apply_gains(raw.cells, out, size_t(raw.width) * raw.height, tables, copy->fraction_bits,
                     hdr_max_value(raw.bit_depth));
    return true;
}

void atbx_take_hdr_grid(atbx_intake &in, const hdr_rgbs_grid *grid) {
    if (!grid || !grid->cells || !atbx_grid_fits(in.atbx, grid->width, grid->height)) return;
    atbx_frame_storage &slot = in.slot;
    atbx_frame &frame = in.frame;
    hdr_rgbs_grid &out = slot.hdr;
    hdr_rgbs_grid &uncorrected = slot.hdr_uncorrected;
    if (out.width != grid->width || out.height != grid->height) {
        out.width = uncorrected.width = grid->width;
        out.height = uncorrected.height = grid->height;
        frame.geometry_changed = 1;
    }
    const size_t capacity = size_t(atbx_grid_capacity(in.atbx)) * sizeof(hdr_rgbs_cell);
    const size_t bytes = size_t(grid->width) * grid->height * sizeof(hdr_rgbs_cell);
    if (grid->shading_corrected) {
        zo_memcpy_s(out.cells, capacity, grid->cells, bytes);
        out.shading_corrected = 1;
        frame.hdr_uncorrected_grid = nullptr;
        slot.cache.results.hdr_uncorrected_ready = 0;
    } else {
        zo_memcpy_s(uncorrected.cells, capacity, grid->cells, bytes);
        uncorrected.bit_depth = grid->bit_depth;
        uncorrected.shading_corrected = 0;
        frame.hdr_uncorrected_grid = &uncorrected;
        slot.cache.results.hdr_uncorrected_ready = 1;
        const bool done = atbx_correct_hdr_cells(slot, uncorrected, out.cells);
        if (!done) zo_memcpy_s(out.cells, capacity, grid->cells, bytes);
        out.shading_corrected = done ? 1 : 0;
    }
    out.bit_depth = grid->bit_depth;
    frame.hdr_grid = &out;
}
