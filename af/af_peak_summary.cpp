// Order statistics of the regions' filter-1 peaks.
#include "af/af_peak_summary.h"

#include <algorithm>

#include "af/af_numeric.h"
#include "af/af_peak_queries.h"
#include "toolkit/order_statistics.h"

namespace zo {

void summarise_peaks(af_state &af) {
    const uint32_t n = af.window.region_count;
    if (n == 0 || n > af.work.regions) return;
    af_peak_summary &s = af.peak_summary;
    af_peak_state &peaks = af.peak_state;
    // Without a search every peak stands; after one, a region whose peak the
    // search does not vouch for takes its neighbours' (or the far end).
    int32_t replaced = 0;
    const int32_t lens_maximum = lens_span(af.lens);
    for (uint32_t r = 0; r < n; ++r) {
        const int32_t region = static_cast<int32_t>(r);
        if (af.results.status == af_status_idle)
            s.peaks[r] = peaks.peak1[r] & 0xFFFF;
        else if (!af_vouched_peak(af, region, s.peaks[r]))
            s.peaks[r] = af_nearest_neighbour_peak(af, region, lens_maximum, &replaced);
    }
    const uint32_t k1 = static_cast<uint32_t>(0.01 * n);
    const int64_t k2_wanted = static_cast<int64_t>(0.99 * n - replaced);
    // The far statistic is at least the second smallest, and a real one.
    const uint32_t k2 =
        static_cast<uint32_t>(std::min<int64_t>(std::max<int64_t>(k2_wanted, 1), n - 1));
    const int32_t near = calculate_ith_smallest(s.peaks, s.scratch, 0, n, k1);
    const int32_t far = calculate_ith_smallest(s.peaks, s.scratch, 0, n, k2);
    peaks.lowest_peak = near;
    peaks.highest_peak = far;
    const int32_t *p = af.range_a.lens_positions;
    s.near_limit = std::min(near, p[5]);
    const float range = static_cast<float>(int64_t{p[9]} - p[1]);
    s.far_limit = std::max(far, saturate_i32(static_cast<double>(s.near_limit + 0.2f * range)));
    s.rows = af.window.rows;
    s.columns = af.window.columns;
}

}  // namespace zo
