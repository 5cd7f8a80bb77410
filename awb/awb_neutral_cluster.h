// A neutral in view that lies off the locus: a tight cluster of grey
// candidates of one chromaticity, found where the white map's bands hold
// none. A card under a lamp the locus does not describe (a tri-band
// fluorescent, a white LED, seen by a camera whose filters put its white
// well off the locus) is such a cluster, and nothing in the bands then
// says where the light is.
#pragma once

#include "awb/awb_state.h"

namespace zo {

// The share of the frame whose candidates make a neutral that decides,
// whatever colour dominates the rest: a card on a tenth of the frame, less
// its border cells, which mix with its neighbours (a tenth of an 80 x 60
// grid is 24 x 20 cells, 84 of them on the border).
inline constexpr float awb_neutral_share = 0.08f;

// Cells of the region of interest the last statistics pass scanned.
int64_t awb_region_cells(const awb_frame_inputs &in, const awb_tuning_block &b);

// The mean chromaticity of the tight cluster of candidates, of at least the
// neutral share of the region, that lies within the locus' CCT span and
// within a few band widths of it; false when no cluster does, or when more
// than one does: two such clusters could each be the white, and the bands
// that would tell them apart hold neither.
bool awb_neutral_cluster(const awb_frame_inputs &in, const awb_state &awb, polygon_vertex &out);

}  // namespace zo
