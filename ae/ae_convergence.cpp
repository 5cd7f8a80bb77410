// Convergence of the total target exposure: the step from the brightness
// ratio, the distance in EV with the sensor's dead zone, and forced
// convergence at a limit.
#include "ae/ae_convergence.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ae/ae_numeric.h"

namespace {

// The averages convergence divides and takes logarithms of: a zero, a NaN or
// an infinity would make the distance infinite or NaN, and no test would
// ever call it converged. Far below one histogram level and far above the
// range, the held values change no decision.
constexpr float average_floor = 1.0f / 65536.0f;
constexpr float average_ceiling = 65536.0f;

float held_average(float v) {
    return std::clamp(std::fmax(v, average_floor), average_floor, average_ceiling);
}

// What one grey level beside the target is worth in EV, on the side of the
// reading: the finest difference the metered average can tell there. Below
// a target of a level or less it is without bound.
float one_level_ev(float target, bool below) {
    constexpr float level = 1.0f / 255.0f;
    if (!below) return std::log2(1.0f + level / target);
    return target > level ? std::log2(target / (target - level)) : INFINITY;
}

// The factor of the total for a brightness ratio, with the cap on large steps
// up from a dark frame.
float total_factor(const convergence_record &R) {
    const float r = R.target_average / R.current_average;
    // Both averages 0 (or NaN) give no ratio: keep the total.
    if (std::isnan(r)) return 1.0f;
    if (r < 7.0f) return r;
    const float c = R.current_average;
    if (c <= R.low_bound) {
        if (c == R.low_bound) return 7.0f;
        if (c <= 0.0f) return 12.0f;
        return 12.0f - 5.0f * c / R.low_bound;
    }
    if (c < R.high_bound)
        return (7.0f * (R.high_bound - c) + (c - R.low_bound) * r) / (R.high_bound - R.low_bound);
    return r;
}

bool within_slack(uint32_t total, zo::total_limit limit) {
    const uint32_t gap = total > limit.total ? total - limit.total : limit.total - total;
    return gap <= limit.slack;
}

}  // namespace

extern "C" uint32_t update_total_target_exposure_with_wdr(uint32_t total, float factor) {
    return std::max(1u, zo::trunc_u32(float(total) * factor));
}

extern "C" convergence_result convergence(const convergence_record *record, uint32_t total,
                                          uint32_t time_step, uint8_t forced, float threshold) {
    convergence_result out{0.0f, forced, forced};
    if (!record) return out;
    const float current = held_average(record->current_average);
    const float target = held_average(record->target_average);
    const float d = std::fabs(current - target);
    float L = std::log(current / target) / 0.6931472f;
    const uint64_t ten_steps = 10 * uint64_t{time_step};
    if (time_step >= total && d <= 1.0f / 255.0f) {
        L = 0.0f;
    } else if (ten_steps < total) {
        // Within four grey levels the distance shrinks with the difference,
        // and at one level or less as at one: left whole there, a difference
        // of one level moved the exposure more than one of two and never
        // counted as converged, and a plan metered on a dark target of a few
        // levels pumped on it. The shrink is for targets where a level is
        // more than the threshold holds; it takes for converged no reading
        // both more than a level off and further than half the threshold
        // beyond it. Unbounded, on a target of 53 levels it took two levels
        // under (0.058 EV) for converged and the exposure stood there.
        if (d <= 4.0f / 255.0f) {
            float shrink = std::fmax(d, 1.0f / 255.0f) / (4.0f / 255.0f);
            const float widest =
                std::fmax(1.5f * threshold, one_level_ev(target, current < target));
            if (std::fabs(L) > widest) shrink = std::fmax(shrink, threshold / widest);
            L = L * shrink;
        }
    } else if (ten_steps != 0) {
        // A total of a few steps cannot be set finer than a step: the
        // distance shrinks with it. With no step and no total it stays.
        L = L * float(total) / float(ten_steps);
    }
    out.distance = L;
    if (total == 0) return out;
    const bool within = std::fabs(L) <= threshold;
    out.converged = within || forced;
    out.converged_by_force = forced && !within;
    return out;
}

extern "C" uint8_t force_converge(uint32_t new_total, uint32_t previous_target,
                                  uint32_t frame_total, uint32_t metered_frame_total,
                                  uint32_t largest_total, uint32_t smallest_total, uint8_t *ring,
                                  int32_t *ring_position, uint32_t ring_length, uint8_t frozen) {
    return zo::force_converge_within(new_total, previous_target, frame_total, metered_frame_total,
                                     {largest_total, 0}, {smallest_total, 0}, ring, ring_position,
                                     ring_length, frozen);
}

namespace zo {

float step_threshold(float threshold, uint32_t frame_total, uint32_t time_step) {
    if (frame_total == 0) return threshold;
    return std::fmax(threshold, std::log2(1.0f + float(time_step) / float(frame_total)));
}

uint8_t force_converge_within(uint32_t new_total, uint32_t previous_target, uint32_t frame_total,
                              uint32_t metered_frame_total, total_limit largest,
                              total_limit smallest, uint8_t *ring, int32_t *ring_position,
                              uint32_t ring_length, uint8_t frozen) {
    const uint32_t largest_total = largest.total, smallest_total = smallest.total;
    if (!ring) return 0;
    constexpr uint32_t slots = zo::ae_force_ring_length;
    const uint32_t c = frame_total;
    float m = 0.0f;
    if (c != 0) {
        const float to_high = std::fabs(float(int64_t{c} - largest_total) / float(c));
        const float to_low = std::fabs(float(int64_t{c} - smallest_total) / float(c));
        m = std::min(to_high, to_low);
    }
    // The sensor sets the time in steps, so a frame pinned at a limit may sit
    // up to a step's worth of total beside it.
    const bool near_limit = m < 0.001f || within_slack(c, largest) || within_slack(c, smallest);
    const bool at_limit = (new_total > largest_total || new_total < smallest_total) &&
                          c == metered_frame_total && near_limit;
    const bool hit = new_total == previous_target || at_limit;
    if (!hit || frozen || !ring_position || ring_length < slots) {
        std::fill_n(ring, ring_length, uint8_t{0});
        return 0;
    }
    // A position from an older or damaged state still names a slot.
    const int32_t pos = int32_t((int64_t{*ring_position} % slots + slots) % slots);
    ring[pos] = 1;
    *ring_position = int32_t((pos + 1) % slots);
    return ring[0] && ring[1] && ring[2];
}

uint32_t calculate_total_target_exposure(ae_debug_history &history,
                                         const convergence_record &record, uint32_t total) {
    const uint32_t result = std::max(1u, trunc_u32(float(total) * total_factor(record)));
    history.total_target[ae_history_previous_slot(history)] = result;
    return result;
}

}  // namespace zo
