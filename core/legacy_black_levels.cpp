#include "core/legacy_black_levels.h"

namespace zo {

namespace {

// Site (x, y) of the 4x4 black-level tile.
float at(const pa_results_v1 &results, int x, int y) {
    return results.black_level[4 * y + x];
}

}  // namespace

std::array<float, 4> legacy_black_levels(const pa_results_v1 &results, const cmc_data *cmc) {
    // Until the sensor's colour order can be read from the characterization,
    // the 2x2 corner is taken in raster order, which is the order for a
    // colour order that is not known.
    (void)cmc;
    return {at(results, 0, 0), at(results, 1, 0), at(results, 0, 1), at(results, 1, 1)};
}

}  // namespace zo
