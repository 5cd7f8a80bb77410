// Small histogram and grid facts that auto exposure and the lux estimate read:
// the saturated share, a percentile raised by it, the stitched flag and the
// mean bin count of a luma segment. None takes a lock or keeps a state.
#include <algorithm>
#include <cmath>

#include "analysis/atbx_analysis.h"

extern "C" float atbx_calculate_saturation(const kvo_histogram *histogram) {
    // An empty histogram has no saturated share, and no last bin to read.
    if (!histogram || histogram->bins == 0 || !histogram->channels ||
        histogram->channels_count == 0)
        return 0.0f;
    return float(histogram->channels[histogram->bins - 1]) / float(histogram->channels_count);
}

extern "C" int32_t atbx_estimate_percentile_with_saturation(atbx_frame *frame,
                                                            const kvo_histogram *histogram,
                                                            uint32_t slot, const float *percentiles,
                                                            float factor, float fraction) {
    return raise_by_saturation(atbx_get_percentile(frame, slot, percentiles, fraction), histogram,
                               factor);
}

int32_t raise_by_saturation(int32_t bin, const kvo_histogram *histogram, float factor) {
    const float share = atbx_calculate_saturation(histogram);
    const int32_t result = bin + int32_t(std::trunc(0.5f + share * factor));
    return result == 0 ? 1 : result;
}

extern "C" uint8_t atbx_is_stitched_stats(atbx_frame *frame, uint32_t exposure_index) {
    const atbx_state *atbx = atbx_of(frame);
    if (!atbx || !frame->exposures || exposure_index >= frame->exposure_count ||
        exposure_index >= atbx->exposures_max)
        return 0;
    const rgbs_grid *grid = frame->exposures[exposure_index].rgbs;
    return grid ? grid->stitched : 0;
}

extern "C" float atbx_calculate_segment_size(atbx_frame *frame, uint16_t first_bin,
                                             uint16_t last_bin, uint16_t exposures) {
    // No exposures or a segment that ends before it starts has no mean.
    if (exposures == 0 || last_bin < first_bin) return 0.0f;
    uint64_t sum = 0;
    for (uint32_t i = 0; i < exposures; ++i) {
        const kvo_histogram *h = frame_analysis_histogram(atbx_analyze_frame_levels(frame, i));
        if (!h || !h->luma || h->bins == 0) continue;
        const uint32_t last = std::min<uint32_t>(last_bin, h->bins - 1);
        for (uint32_t b = first_bin; b <= last; ++b) sum += h->luma[b];
    }
    return float(sum) / (float(uint32_t(last_bin) - first_bin + 1) * float(exposures));
}
