// AF filter-response grids: copied, or resampled onto the exposure's RGBS
// grid so that both can be read with one cell index.
#include "analysis/atbx_intake.h"
#include "toolkit/bounded_copy.h"
#include "toolkit/resize_nearest.h"

namespace {

struct grid_size {
    uint32_t width;
    uint32_t height;
    bool operator==(const grid_size &) const = default;
};

// The size the buffer takes the grid at, or none: a grid too large for the
// buffer that cannot be resampled onto it is left out.
bool target_size(const atbx_intake &in, const af_grid &buffer, const rgbs_grid *rgbs,
                 grid_size given, grid_size &out) {
    const uint64_t cells = uint64_t(given.width) * given.height;
    const bool small = std::min(given.width, given.height) < 2;
    const grid_size current{buffer.width, buffer.height};
    const grid_size of_rgbs = rgbs ? grid_size{rgbs->width, rgbs->height} : grid_size{};
    if (small) {
        out = given;
        return cells <= atbx_grid_capacity(in.atbx);
    }
    if (rgbs) {
        out = of_rgbs;
        return true;
    }
    if (given == current) {
        out = given;
        return true;
    }
    out = cells > atbx_grid_capacity(in.atbx)
              ? grid_size{in.atbx.grid_width_max, in.atbx.grid_height_max}
              : given;
    return true;
}

// Block sizes follow the grid's scale; a scale that makes a block larger than
// the 16-bit field holds saturates there.
uint16_t scaled_block(uint32_t to, uint32_t block, uint32_t from) {
    return uint16_t(std::min<uint64_t>(UINT16_MAX, uint64_t(to) * block / from));
}

bool take_responses(int32_t *to, size_t capacity, const int32_t *from, grid_size given,
                    grid_size target) {
    if (target == given)
        return zo_memcpy_s(to, capacity, from, size_t(given.width) * given.height * sizeof *from) ==
               result_ok;
    return image_nearest_neighbor_scale_uint32(
               reinterpret_cast<const uint32_t *>(from), int32_t(given.width),
               int32_t(given.height), reinterpret_cast<uint32_t *>(to), int32_t(target.width),
               int32_t(target.height)) == result_ok;
}

}  // namespace

void atbx_take_af_grids(atbx_intake &in, const ae_results &ae, const af_grid *const *grids,
                        uint32_t count) {
    atbx_for_each_paired(in, ae, grids, count, [&](uint32_t i, const af_grid &grid) {
        atbx_exposure_copies &copies = in.slot.exposures[i];
        af_grid &buffer = copies.af;
        // Every analysis of an AF grid reads its first response; a grid
        // without one is no AF grid.
        if (!grid.filter_response_1 || grid.width == 0 || grid.height == 0) return;
        const grid_size given{grid.width, grid.height};
        grid_size target{};
        if (!target_size(in, buffer, in.frame.exposures[i].rgbs, given, target)) return;
        buffer.filter_response_1 = copies.af_responses[0];
        buffer.filter_response_2 = copies.af_responses[1];
        const size_t capacity = size_t(atbx_grid_capacity(in.atbx)) * sizeof(int32_t);
        const bool taken =
            take_responses(buffer.filter_response_1, capacity, grid.filter_response_1, given,
                           target) &&
            (!grid.filter_response_2 || take_responses(buffer.filter_response_2, capacity,
                                                       grid.filter_response_2, given, target));
        // What the buffer held is gone either way.
        in.frame.exposures[i].af_grid = nullptr;
        if (!taken) return;
        // A single filter is what the missing second array says.
        if (!grid.filter_response_2) buffer.filter_response_2 = nullptr;
        buffer.width = uint16_t(target.width);
        buffer.height = uint16_t(target.height);
        if (target == given) {
            buffer.block_width = grid.block_width;
            buffer.block_height = grid.block_height;
        } else {
            buffer.block_width = scaled_block(target.width, grid.block_width, given.width);
            buffer.block_height = scaled_block(target.height, grid.block_height, given.height);
        }
        in.frame.exposures[i].af_grid = &buffer;
    });
}
