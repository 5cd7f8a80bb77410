// A uniform card among the clusters of grey candidates near the locus: the
// white where the white map's bands hold nothing or a surface whose cells
// scatter, under lamps whose white the locus does not describe.
#include "awb/awb_neutral_cluster.h"

#include <algorithm>
#include <cmath>

#include "toolkit/polygon_geometry.h"

namespace zo {

namespace {

// Three of the clusters' bins (0.05 in log R/G and B/G) apart.
constexpr float split_reach = 0.15f;

// A cluster beside the card may be the same surface split between blocks (a
// wall under a gradient of light), whose scatter says nothing of it.
bool split_beside(const awb_placed_cluster *placed, int32_t count, int32_t card) {
    const awb_placed_cluster &c = placed[card];
    for (int32_t j = 0; j < count; ++j)
        if (j != card && std::fabs(std::log(placed[j].mean.x / c.mean.x)) < split_reach &&
            std::fabs(std::log(placed[j].mean.y / c.mean.y)) < split_reach)
            return true;
    return false;
}

bool within(const awb_placed_cluster &c, const polygon_vertex &support, float near) {
    const float a[2] = {c.mean.x, c.mean.y}, b[2] = {support.x, support.y};
    return euclidean_distance(a, b) <= near;
}

// The brightest cluster as the card, where no other cluster as bright, nor
// one nearer the locus whose tightness is above `scattered`, could be the
// white instead.
bool brightest_card(const awb_placed_cluster *placed, int32_t count, const polygon_vertex *support,
                    float near, float scattered, polygon_vertex &out) {
    if (count < 2 || (support && !(near > 0.0f))) return false;
    int32_t brightest = 0;
    float largest = 0.0f;
    for (int32_t j = 0; j < count; ++j) {
        largest = std::max(largest, placed[j].share);
        if (placed[j].mean.value > placed[brightest].mean.value) brightest = j;
    }
    const awb_placed_cluster &c = placed[brightest];
    if (!(c.tightness >= awb_card_tightness) || !(c.share < largest) ||
        (support && within(c, *support, near)))
        return false;
    for (int32_t j = 0; j < count; ++j) {
        const awb_placed_cluster &o = placed[j];
        if (j != brightest && (!(o.mean.value < c.mean.value) ||
                               (o.tightness > scattered && !(o.locus_offset > c.locus_offset))))
            return false;
    }
    out = c.mean;
    return true;
}

// A grey card reflects the light over the whole spectrum, and lit as the
// surfaces about it reads a fifth brighter than any of them on all but the
// darkest greys; a surface of a colour as bright may then be the card.
constexpr float card_brightness_margin = 1.2f;

}  // namespace

bool awb_uniform_cluster(const awb_placed_cluster *placed, int32_t count,
                         const polygon_vertex *support, float near, polygon_vertex &out) {
    if (count < 1 || (support && !(near > 0.0f))) return false;
    const auto by_support = [&](const awb_placed_cluster &c) { return within(c, *support, near); };
    int32_t on = 0, uniform_on = 0, card = -1, cards = 0;
    for (int32_t j = 0; j < count; ++j) {
        const awb_placed_cluster &c = placed[j];
        const bool uniform = c.tightness > awb_scattered_tightness;
        if (support && by_support(c)) {
            ++on;
            uniform_on += uniform ? 1 : 0;
        } else if (uniform) {
            card = j;
            ++cards;
        }
    }
    if (cards != 1) return false;
    const awb_placed_cluster &c = placed[card];
    if (split_beside(placed, count, card)) return false;
    // Beside the surface the map rests on, which must scatter (a uniform one
    // may be the card itself), the card must read as one.
    if (support && (on == 0 || uniform_on != 0 || !(c.tightness >= awb_card_tightness)))
        return false;
    out = c.mean;
    return true;
}

bool awb_card_on_locus(const awb_placed_cluster *placed, int32_t count,
                       const polygon_vertex &support, float near, polygon_vertex &out) {
    if (count < 2 || !(near > 0.0f)) return false;
    // The surface the map rests on: the heaviest cluster within reach of its
    // mean (the clusters come heaviest first).
    int32_t surface = -1;
    for (int32_t j = 0; j < count && surface < 0; ++j)
        if (within(placed[j], support, near)) surface = j;
    if (surface < 0) return false;
    const awb_placed_cluster &s = placed[surface];
    if (!(s.tightness > awb_scattered_tightness) || !(s.locus_offset >= awb_off_locus_surface))
        return false;
    int32_t card = -1, cards = 0;
    for (int32_t j = 0; j < count; ++j) {
        const awb_placed_cluster &c = placed[j];
        if (j == surface || within(c, support, near)) continue;
        if (c.tightness >= awb_card_tightness && c.locus_offset <= awb_on_locus_card &&
            c.share < s.share) {
            card = j;
            ++cards;
        }
    }
    if (cards != 1 || split_beside(placed, count, card)) return false;
    out = placed[card].mean;
    return true;
}

bool awb_brightest_card(const awb_placed_cluster *placed, int32_t count,
                        const polygon_vertex *support, float near, polygon_vertex &out) {
    // The brightest must stand alone, and nothing uniform nearer the locus
    // may be the white instead.
    return brightest_card(placed, count, support, near, awb_scattered_tightness, out);
}

bool awb_brightest_card_on_dim(const awb_placed_cluster *placed, int32_t count,
                               const polygon_vertex &support, float near, polygon_vertex &out) {
    if (count < 2 || !(near > 0.0f)) return false;
    // Without a cluster under the map's mean the map may hold the white
    // itself, in cells too few or too spread to make a cluster.
    bool rests = false;
    for (int32_t j = 0; j < count; ++j) rests = rests || within(placed[j], support, near);
    // A textured surface (skin, brick) reads about the scattered tightness
    // frame to frame: nearer the locus it forbids the card however its cells
    // scatter, so that the choice cannot turn on it.
    return rests && brightest_card(placed, count, &support, near, 0.0f, out);
}

bool awb_brightest_card_beside_surface(const awb_placed_cluster *placed, int32_t count,
                                       const polygon_vertex &support, float near,
                                       polygon_vertex &out) {
    if (count < 2 || !(near > 0.0f)) return false;
    // The surface the map rests on (the clusters within reach of its mean:
    // one surface may split between blocks, and which part is the heavier
    // turns frame to frame) must be the colour that dominates the frame.
    // Near the locus it may be the white itself (a grey wall under a lamp
    // the locus describes, beside a brighter window); half the offset a
    // uniform colour under such a lamp reads, as the map's off-locus gate
    // takes it.
    int32_t brightest = 0;
    float surface = 0.0f;
    for (int32_t j = 0; j < count; ++j) {
        if (within(placed[j], support, near)) {
            if (!(placed[j].locus_offset >= 0.5f * awb_off_locus_surface)) return false;
            surface += placed[j].share;
        }
        if (placed[j].mean.value > placed[brightest].mean.value) brightest = j;
    }
    const awb_placed_cluster &c = placed[brightest];
    if (!(surface >= awb_dominant_share) || !(c.tightness > awb_scattered_tightness) ||
        within(c, support, near))
        return false;
    for (int32_t j = 0; j < count; ++j) {
        if (j == brightest) continue;
        const awb_placed_cluster &o = placed[j];
        if (!(o.mean.value * card_brightness_margin <= c.mean.value)) return false;
        // The surface may read nearer the locus than the card: the light
        // puts the card off it.
        if (within(o, support, near)) continue;
        if (!(o.share < surface) ||
            (o.tightness > awb_scattered_tightness && !(o.locus_offset > c.locus_offset)))
            return false;
    }
    // The card itself covers less of the frame than the surface, and does
    // not dominate the frame as well (a window onto the sky may).
    if (!(c.share < surface) || !(c.share < awb_dominant_share)) return false;
    out = c.mean;
    return true;
}

bool awb_brightest_card_beside_largest(const awb_placed_cluster *placed, int32_t count,
                                       polygon_vertex &out) {
    if (count < 2) return false;
    int32_t largest = 0;
    for (int32_t j = 1; j < count; ++j)
        if (placed[j].share > placed[largest].share) largest = j;
    // With nothing in the map's bands, the surface is the largest cluster
    // alone: a part of it split off must pass as any other cluster does.
    constexpr float itself = 1e-6f;
    return awb_brightest_card_beside_surface(placed, count, placed[largest].mean, itself, out);
}

}  // namespace zo
