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

// At most this many clusters make the neutral share each.
inline constexpr int32_t awb_max_neutral_clusters = static_cast<int32_t>(1.0f / awb_neutral_share);

// A cluster within the locus' CCT span and reach: its mean, and how much of
// what lies about it it holds (its block's count over that of the six by
// six bins about the block): a uniform card near 1, a surface whose cells
// scatter well below; how far it lies from the locus, in band widths where
// it lies; and the share of the region its cells cover.
struct awb_placed_cluster {
    polygon_vertex mean{};
    float tightness = 0.0f;
    float locus_offset = 0.0f;
    float share = 0.0f;
};

// The tight clusters of candidates, of at least the neutral share of the
// region each, that lie within the locus' CCT span and within a few band
// widths of it, heaviest first: their count, -1 where the candidates cannot
// show one (no characterization or bounds, most of the frame clipped or
// outside the candidate box).
int32_t awb_placed_clusters(const awb_frame_inputs &in, const awb_state &awb,
                            awb_placed_cluster (&placed)[awb_max_neutral_clusters]);

// Cells of the region of interest the last statistics pass scanned.
int64_t awb_region_cells(const awb_frame_inputs &in, const awb_tuning_block &b);

// Of the clusters `awb_placed_clusters` placed (`count` of them, -1 where the
// candidates could not show one), the mean chromaticity of the one that lies
// within the locus' CCT span and reach; false when none does, or when more
// than one does: two such clusters could each be the white, and the bands
// that would tell them apart hold neither.
bool awb_neutral_cluster(const awb_placed_cluster *placed, int32_t count, polygon_vertex &out);

// How much of what lies about it a cluster holds (its block's count over
// that of the six by six bins about the block) for it to be taken for a
// uniform card, which reads 0.86 to 1 over the simulator's families; at or
// below the scattered reading a surface's cells spread over its
// neighbourhood (a textured or dark surface, or one split between blocks).
inline constexpr float awb_card_tightness = 0.95f;
inline constexpr float awb_scattered_tightness = 0.8f;

// The one cluster, of at least the neutral share, within the locus' CCT span
// and reach whose cells do not scatter, where the others there do; false
// when none or more than one is uniform. With `support` (the white map's
// mean) the cluster must lie more than `near` from it, read as a card, and
// the clusters within `near` of it (the surface the map rests on) must all
// scatter: a uniform one there may be the card itself.
// `placed` and `count` as for `awb_neutral_cluster`.
bool awb_uniform_cluster(const awb_placed_cluster *placed, int32_t count,
                         const polygon_vertex *support, float near, polygon_vertex &out);

// Within this many band widths of the locus a card is the white of a lamp
// whose spectrum the locus describes (a filament, a halogen): such lamps put
// a neutral within 0.07 of it over the simulator's drawn cameras...
inline constexpr float awb_on_locus_card = 0.1f;
// ...and off it by at least this many, a uniform surface the white map rests
// on is a colour: a sky or sand wall under such a lamp reads 0.17 to 0.45
// off (midway between the two readings).
inline constexpr float awb_off_locus_surface = 0.12f;

// The one card (a cluster that reads as one) within `awb_on_locus_card` of
// the locus, more than `near` from the white map's mean `support`, where the
// surface the map rests on (the cluster within `near` of it) is uniform,
// lies `awb_off_locus_surface` or more off the locus and covers more of the
// frame than the card: a sky or sand wall under a lamp reads as a white of
// another CCT, a uniform one as tight as the card, and only its place off
// the locus and its extent tell it for the colour that dominates; false
// otherwise. `placed` and `count` as for `awb_neutral_cluster`.
bool awb_card_on_locus(const awb_placed_cluster *placed, int32_t count,
                       const polygon_vertex &support, float near, polygon_vertex &out);

// The one card (a cluster that reads as one) that is the brightest of the
// clusters (their mean brightness), covers less of the frame than the largest
// and lies nearer the locus than every other cluster whose cells do not
// scatter; with `support` (the white map's mean) it must lie more than `near`
// from it. A grey card lit as the surfaces about it reflects the most of the
// light and keeps the light's own chromaticity, where a coloured surface
// absorbs a part of it and lies further off: under a lamp whose white the
// locus does not describe (a tri-band fluorescent, a white LED) the card lies
// off the locus as a sand, skin or sea wall may, as uniform as it, and the
// map's bands hold the colour or nothing. False otherwise. `placed` and
// `count` as for `awb_neutral_cluster`.
bool awb_brightest_card(const awb_placed_cluster *placed, int32_t count,
                        const polygon_vertex *support, float near, polygon_vertex &out);

// The same where the white map's cells are dim and rest on a surface (a
// cluster within `near` of the map's mean `support`): the card must lie
// nearer the locus than every other cluster, whether its cells scatter or
// not. Dim cells read their tightness through their noise, and a textured
// skin or brick wall reads about the scattered threshold frame to frame; a
// choice that turned on it would flip from frame to frame. False otherwise,
// and where no cluster lies under the map's mean.
bool awb_brightest_card_on_dim(const awb_placed_cluster *placed, int32_t count,
                               const polygon_vertex &support, float near, polygon_vertex &out);

// A surface on this share of the region or more, more than any other
// cluster covers, is a colour that dominates the frame: three times a
// neutral's share.
inline constexpr float awb_dominant_share = 0.3f;

// The brightest cluster, whose cells do not scatter, a fifth brighter than
// every other cluster, where the white map rests on a surface that dominates
// the frame (the clusters within `near` of the map's mean `support`, one
// surface however its cells split between blocks, on `awb_dominant_share` of
// the region or more together and on more than any other cluster, the card
// among them, each at least half `awb_off_locus_surface` off the locus: a
// grey wall under a lamp the locus describes reads nearer) and the card
// covers less than `awb_dominant_share`, lies more than `near` from that
// mean and nearer the locus than every other cluster whose cells do not
// scatter, the surface aside. Under a tri-band lamp or a white LED a sand, skin, sea or sky wall
// may read as a white near the locus while the card lies off it; the map
// then rests on the colour, and only the card's brightness and the wall's
// extent tell them apart. False otherwise. `placed` and `count` as for
// `awb_neutral_cluster`.
bool awb_brightest_card_beside_surface(const awb_placed_cluster *placed, int32_t count,
                                       const polygon_vertex &support, float near,
                                       polygon_vertex &out);

// The same where the white map's bands hold nothing: the surface is the
// largest cluster. Under a tri-band lamp a brick or skin wall may read
// nearer the locus than the card and as uniform, and nothing in the bands
// then says which is the colour; the card, a fifth brighter than every other
// cluster beside a surface that dominates the frame, does.
bool awb_brightest_card_beside_largest(const awb_placed_cluster *placed, int32_t count,
                                       polygon_vertex &out);

}  // namespace zo
