// A uniform card among the clusters of grey candidates near the locus: the
// white where the white map's bands hold nothing or a surface whose cells
// scatter, under lamps whose white the locus does not describe.
#include "awb/awb_neutral_cluster.h"

#include <cmath>

#include "toolkit/polygon_geometry.h"

namespace zo {

namespace {

// Three of the clusters' bins (0.05 in log R/G and B/G) apart.
constexpr float split_reach = 0.15f;

}  // namespace

bool awb_uniform_cluster(const awb_placed_cluster *placed, int32_t count,
                         const polygon_vertex *support, float near, polygon_vertex &out) {
    if (count < 1 || (support && !(near > 0.0f))) return false;
    const auto by_support = [&](const awb_placed_cluster &c) {
        const float a[2] = {c.mean.x, c.mean.y}, b[2] = {support->x, support->y};
        return euclidean_distance(a, b) <= near;
    };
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
    // A cluster beside it may be the same surface split between blocks (a
    // wall under a gradient of light), whose scatter says nothing of it.
    for (int32_t j = 0; j < count; ++j)
        if (j != card && std::fabs(std::log(placed[j].mean.x / c.mean.x)) < split_reach &&
            std::fabs(std::log(placed[j].mean.y / c.mean.y)) < split_reach)
            return false;
    // Beside the surface the map rests on, which must scatter (a uniform one
    // may be the card itself), the card must read as one.
    if (support && (on == 0 || uniform_on != 0 || !(c.tightness >= awb_card_tightness)))
        return false;
    out = c.mean;
    return true;
}

}  // namespace zo
