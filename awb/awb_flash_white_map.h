// Where a flash frame's white point may lie: the characterization's flash
// white map (a polygon with the flash's own white point), or the gamuts of
// the flash at several flash ratios, blended for the frame's flash shares.
#pragma once

#include <cstdint>

#include "awb/awb_frame_inputs.h"
#include "awb/awb_module.h"
#include "toolkit/polygon.h"

typedef struct cmc_data cmc_data;

struct awb_flash_gamut {
    polygon_vertex point;  // the white point at this flash ratio; value 0
    polygon *gamut;        // clockwise from its left-most vertex
    polygon *working;      // the gamut moved toward its neighbour
};

struct awb_flash_white_map {
    // With edges, sized for the larger union of two neighbouring gamuts.
    polygon *map;
    polygon_vertex flash_white_point;  // (1, 1) while the map holds no point
    int32_t gamut_count;
    awb_flash_gamut *gamuts;
    int32_t *bridges;  // the union's bridge positions
    int32_t bridge_capacity;
    const cmc_data *cmc;  // whose flash record gives the shares; borrowed
};

namespace zo {

// Builds the map of a characterization into `out`: NULL without one. 0 or
// 4 (memory, `out` then NULL).
result_code awb_build_flash_white_map(const cmc_data *cmc, awb_flash_white_map *&out);
void awb_release_flash_white_map(awb_flash_white_map *map);

// Re-blends the gamuts of neighbouring flash ratios for shares in percent
// (share[0] the first flash's); nothing without gamuts.
void awb_blend_flash_gamuts(awb_flash_white_map &map, const float shares[2]);

// The shares of the characterized flashes in the light of the last frame
// without flash, in percent; 50 and 50 without one.
void awb_flash_shares(const awb_frame_inputs &in, const awb_flash_white_map &map, float out[2]);

// Whether the map holds a point: neither coordinate within 1e-6 of 1.
bool awb_flash_map_has_point(const awb_flash_white_map &map);

}  // namespace zo
