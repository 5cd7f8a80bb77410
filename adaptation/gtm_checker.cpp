// The B/W chart's chroma and checker counts cell by cell, the plain references of their family.
#include <algorithm>
#include <cmath>

#include "adaptation/gtm_checker_kernel.h"

namespace zo {

namespace {

// Scans cells for the largest chroma and counts the two-by-two quads that look like a checker
// corner. The chroma scan reads levels from tables and carries its maximum on from `start`. The
// count slides along two rows of levels; a quad passes when its summed distance to either diagonal
// pattern is below 0.8.
bool checker_like(float tl, float tr, float bl, float br) {
    const float lo = std::min({tl, tr, bl, br});
    const float spread = std::max({tl, tr, bl, br}) - lo;
    // Flatter quads are not stretched, which also avoids dividing by zero: four equal levels
    // within 0..1 lie 2 from both patterns and fail.
    if (spread > 0.2f) {
        tl = (tl - lo) / spread;
        tr = (tr - lo) / spread;
        bl = (bl - lo) / spread;
        br = (br - lo) / spread;
    }
    const float one_way =
        std::fabs(tl) + std::fabs(tr - 1.0f) + std::fabs(bl - 1.0f) + std::fabs(br);
    const float other_way =
        std::fabs(tl - 1.0f) + std::fabs(tr) + std::fabs(bl) + std::fabs(br - 1.0f);
    return std::min(one_way, other_way) < 0.8f;
}

}  // namespace

float gtm_chroma_max_plain(const rgbs_cell *cells, int32_t count, const float *red,
                           const float *blue, float start) {
    float largest = start;
    for (int32_t k = 0; k < count; ++k) {
        const rgbs_cell &c = cells[k];
        const float r = red[c.r], g = gtm_chart_green_levels[c.gr + c.gb], b = blue[c.b];
        float chroma = 0.0f;
        if (r < 1.0f && g < 1.0f && b < 1.0f) {
            const float m = (r + g + b) / 3.0f;
            chroma = std::max({m - r, m - g, m - b});
        }
        largest = std::max(largest, chroma);
    }
    return largest;
}

// Neighbouring quads share a column, so each row must hold quads + 1 levels.
int32_t gtm_checker_count_plain(const float *upper, const float *lower, int32_t quads) {
    int32_t checkers = 0;
    for (int32_t k = 0; k < quads; ++k)
        checkers += checker_like(upper[k], upper[k + 1], lower[k], lower[k + 1]);
    return checkers;
}

}  // namespace zo
