/*
 * Narrows a total-ratio range and moves exposure times until long over short lies inside the
 * sensor's time-ratio limits. The two time helpers take their arguments in the same order, long
 * then short, but each moves only the one it is named for. The manual-time check chains them,
 * passing the adjusted short time on to the long one. A ratio limit of 0 or less switches that
 * side off.
 */
#include "ae/ae_exposure_ratio_limits.h"

#include <algorithm>
#include <limits>

#include "toolkit/saturating_cast.h"

namespace {

int32_t saturate_i32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

int32_t trunc_i32(float v) {
    return zo::saturating_trunc<int32_t>(v);
}

}  // namespace

extern "C" void set_total_exposure_ratio_sensor_limits(const float *block, float *min_ratio,
                                                       float *max_ratio) {
    if (block == nullptr || min_ratio == nullptr || max_ratio == nullptr) return;
    // Minima sit at the even places and maxima at the odd ones. One unset factor leaves the
    // product without meaning as a bound, so that side is then skipped.
    if (block[0] > 0.0f && block[2] > 0.0f && block[4] > 0.0f) {
        const float p = block[0] * block[2] * block[4];
        *min_ratio = *min_ratio <= 0.0f ? p : std::max(*min_ratio, p);
    }
    if (block[1] > 0.0f && block[3] > 0.0f && block[5] > 0.0f) {
        const float q = block[1] * block[3] * block[5];
        *max_ratio = *max_ratio <= 0.0f ? q : std::min(*max_ratio, q);
    }
}

extern "C" int32_t limit_long_te_by_exposure_ratio(int32_t long_time, int32_t short_time,
                                                   const exposure_ratio_limits *limits) {
    if (limits == nullptr || short_time <= 0) return long_time;
    // With a minimum of 4, 6000 over 2000 gives r = 3 and the long time becomes 4 x 6000 / 3 =
    // 8000.
    const float r = float(long_time) / float(short_time);
    // r stays the ratio taken first, also after the minimum raised the time.
    if (limits->min_time_ratio > 0.0f && limits->min_time_ratio > r && r > 0.0f)
        long_time = trunc_i32(limits->min_time_ratio * float(long_time) / r);
    if (limits->max_time_ratio > 0.0f && r > limits->max_time_ratio)
        return trunc_i32(float(long_time) * limits->max_time_ratio / r);
    return long_time;
}

extern "C" int32_t limit_short_te_by_exposure_ratio(int32_t long_time, int32_t short_time,
                                                    const exposure_ratio_limits *limits) {
    if (limits == nullptr || short_time == 0 || long_time <= 0) return short_time;
    const float r = float(long_time) / float(short_time);
    // Too small a ratio shortens the short time: 6000 over 2000 with a minimum of 4 gives 2000 x 3
    // / 4 = 1500.
    if (limits->min_time_ratio > 0.0f && r < limits->min_time_ratio)
        short_time = trunc_i32(float(short_time) * r / limits->min_time_ratio);
    if (limits->max_time_ratio > 0.0f && r > limits->max_time_ratio)
        return trunc_i32(float(short_time) * r / limits->max_time_ratio);
    return short_time;
}

extern "C" result_code limit_and_redistribute_manual_et(const int64_t *manual_times,
                                                        const exposure_ratio_limits *limits,
                                                        uint32_t n, uint32_t exposure_index,
                                                        int64_t *time) {
    // Only the last two indices pass. In a plan of three, index 1 gets the verdict but its time is
    // left alone.
    if (n <= 1 || manual_times == nullptr || limits == nullptr || time == nullptr ||
        exposure_index >= n || exposure_index + 2 < n) {
        return result_ok;
    }
    // The ratio limits work in 32-bit times; a longer manual time saturates.
    const int32_t first = saturate_i32(manual_times[0]);
    const int32_t last = saturate_i32(manual_times[n - 1]);
    // The short time moves first and the long one is checked against the result, which catches
    // what truncation left over. With a maximum of 30, times 10 and 1000 give a short time of 33;
    // 1000 / 33 is still above 30, so the long time drops to about 990.
    const int32_t s = limit_short_te_by_exposure_ratio(last, first, limits);
    const int32_t l = limit_long_te_by_exposure_ratio(last, s, limits);
    if (exposure_index == n - 1) {
        *time = l;
    } else if (exposure_index == 0) {
        *time = s;  // only a plan of two reaches here with index 0
    }
    return first > 0 && last > 0 && (s != first || l != last) ? result_bad_argument : result_ok;
}
