#include "core/frame/legacy_black_levels.h"

#include "platform/zo_cmc.h"
#include "toolkit/color_order.h"

namespace zo {

namespace {

// Site (x, y) of the 4x4 black-level tile; sites come from the colour-order
// table, so they lie inside the 2x2 or 4x2 pattern.
float at(const pa_results_v1 &results, const color_site &site) {
    return results.black_level[4 * (site.y & 3) + (site.x & 3)];
}

}  // namespace

std::array<float, 4> legacy_black_levels(const pa_results_v1 &results, const cmc_data *cmc) {
    color_order_sites sites[2] = {};
    const bool known =
        cmc && cmc->sensor && check_color_order(cmc->sensor->color_order, sites) == 0;
    if (!known) {
        // Without a known colour order the 2x2 corner is taken in raster
        // order: (row 0, col 0), (0, 1), (1, 0), (1, 1).
        sites[0].gr = {0, 0};
        sites[0].r = {1, 0};
        sites[0].b = {0, 1};
        sites[0].gb = {1, 1};
    }
    return {at(results, sites[0].gr), at(results, sites[0].r), at(results, sites[0].b),
            at(results, sites[0].gb)};
}

}  // namespace zo
