// The average a frame would have after a gain, its brightest bins clipping.
#include <algorithm>
#include <cmath>

#include "ae/ae_metering_internal.h"

namespace zo {

float ae_shares::between(uint32_t first, uint32_t last) const {
    float sum = 0.0f;
    for (uint32_t i = first; i <= last && i <= top; ++i) sum += at(i);
    return sum;
}

float clipped_average_after_gain(const kvo_histogram &weighted, uint32_t top, float c, float r) {
    if (std::isnan(r)) return c;
    if (r <= 1.0f) return r * c;
    // Beyond a gain of N every lit bin clips; a larger one changes nothing
    // but would turn r x (c - M) into infinity times zero.
    r = std::min(r, 1.0e6f);
    const ae_shares p{weighted.luma, weighted.luma_count, top};
    const float N = float(top);
    const uint32_t k = std::min(top, uint32_t(std::ceil(N / r)));
    float S = 0.0f;
    float M = 0.0f;
    for (uint32_t i = k; i <= top; ++i) {
        S += p.at(i);
        M += float(i) / N * p.at(i);
    }
    return r * (c - M) + S;
}

}  // namespace zo
