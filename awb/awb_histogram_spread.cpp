// How far the grey candidates' level histograms spread over the levels and
// how alike their three channels are: a confidence in the estimates of the
// pass.
#include <algorithm>

#include "awb/awb_state.h"

namespace zo {

float awb_spread_confidence(const awb_state &awb) {
    const uint32_t n = awb.buffers.histogram_bins;
    const uint32_t *hist = awb.buffers.level_histograms;
    if (!hist || n == 0) return 0.0f;
    const uint32_t *r = hist, *g = hist + n, *b = hist + 2 * n;
    // The lowest and highest level any channel holds, found from each end
    // (levels reach only the first 256 of at least 256 bins).
    uint32_t first = n, last = 0;
    for (const uint32_t *h : {r, g, b}) {
        uint32_t i = 0;
        while (i < first && !h[i]) ++i;
        first = std::min(first, i);
        uint32_t j = n;
        while (j > last + 1 && !h[j - 1]) --j;
        if (j > 0 && h[j - 1]) last = std::max(last, j - 1);
    }
    if (first >= last) return 0.0f;
    float spread = 0.0f, total = 0.0f;
    uint32_t used = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const float s =
            static_cast<float>(r[i]) + static_cast<float>(g[i]) + static_cast<float>(b[i]);
        if (!(s > 2.0f)) continue;
        ++used;
        const float m = s * 0.33333331f;
        const float dr = static_cast<float>(r[i]) - m, dg = static_cast<float>(g[i]) - m,
                    db = static_cast<float>(b[i]) - m;
        spread += (dr * dr + dg * dg + db * db) / s;
        total += s;
    }
    if (total == 0.0f || !(spread > 0.0f)) return 0.0f;
    const awb_tuning_block &t = awb.config.block;
    const float coverage =
        static_cast<float>(used) / ((static_cast<float>(n) + 1.0f) * t.used_bin_fraction);
    const float c = std::max(1.0f, spread * t.spread_scale / total);
    return coverage > 1.0f ? 1.0f / c : coverage / c;
}

}  // namespace zo

extern "C" float awb_histogram_spread_confidence(const awb_state *awb) {
    return awb ? zo::awb_spread_confidence(*awb) : 0.0f;
}
