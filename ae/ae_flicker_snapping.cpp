/*
 * Rounds an exposure time to whole flicker periods and scales the stage-0 gain by the inverse
 * ratio, so that time times gain is kept. The rounded time passes through a fixed chain of
 * corrections: the near-miss window of a first exposure, the period lock, the move one period up,
 * and the window of a second exposure. Only then is the gain checked against the limits, and the
 * parameters are written only if the result is taken. The bookkeeping carries the lock and the
 * previous times from run to run.
 */
#include "ae/ae_flicker_snapping.h"

#include <algorithm>

#include "ae/ae_numeric.h"

namespace zo {

namespace {

struct flicker_period {
    uint32_t period;        // us
    uint32_t upper_window;  // us below the next period that keep an unsnapped time
    uint32_t lower_window;  // us below the next period that move a second exposure up
};

// Lamps flicker at twice the mains frequency, hence 1/100 s and 1/120 s. Any other mode returns
// false and nothing is snapped.
bool period_of(uint32_t mode, flicker_period &out) {
    if (mode == flicker_mode_50hz) {
        out = {10000, 1100, 750};
    } else if (mode == flicker_mode_60hz) {
        out = {8333, 916, 624};
    } else {
        return false;
    }
    return true;
}

// A multi-exposure plan whose next exposure confirms the flicker of this one
// locks this exposure one period below the frame's first exposure time.
void lock_to_period(const flicker_frame_facts &frame, const flicker_detector *detector,
                    const exposure_parameters &p, const exposure_limits &l, flicker_bookkeeping &b,
                    uint32_t n, uint32_t k, uint32_t period, uint32_t &snapped) {
    const uint32_t next = std::min(k + 1, n - 1);
    // A first exposure time of 20100 us at a period of 10000 gives whole = 2 and nearest = 20000,
    // so the lock aims at 10000.
    const uint32_t whole = round_u32(float(frame.first_exposure_time) / float(period));
    const uint64_t nearest = uint64_t{whole} * period;
    // Once locked, the previous run's time stands unless the checks below all pass again and set a
    // new one.
    if (b.period_locked) snapped = b.flicker_times[k];
    // The detector is asked only while the next exposure is undecided and this one already ran at
    // exactly the nearest multiple, in the mode the frame was set with.
    if (b.flicker_class[next] == flicker_none && frame.applied_flicker_mode == b.flicker_class[k] &&
        b.flicker_times[k] == nearest && detector && detector->estimate) {
        b.flicker_class[next] =
            detector->estimate(detector->context, b.frame_time, b.flicker_class[k], n, next);
    }
    if (b.flicker_class[next] != b.flicker_class[k] || nearest <= period) return;
    const uint64_t below = nearest - period;
    if (below < std::max(period, l.min_exposure_time)) return;
    // The shortened time must still reach the target total at the highest gain, otherwise no lock
    // is taken.
    if (float(below) * get_maximum_total_gain(&l) < float(p.total_target_exposure)) return;
    b.period_locked = 1;
    b.flicker_class[next] = flicker_none;
    if (detector && detector->reset) detector->reset(detector->context, next);
    snapped = saturate_u32(int64_t(below));
}

// Whether a time snapped down is better moved one period up: most of a
// period would be lost, or the gain needed for the lost time passes the top.
bool move_up(const exposure_parameters &p, const exposure_limits &l, uint32_t previous,
             uint32_t period) {
    const uint32_t t = p.exposure_time;
    const uint32_t r = t % period;
    const float g = exposure_total_gain(p);
    const sound_gain_ranges ranges = sound_ranges_of(l);
    const float gmin = ranges.minimum_total, gmax = ranges.maximum_total;
    // Moving up shortens the gain by t / (t - r + period), which is at least 0.9 here, so a gain
    // of gmin / 0.9 or more cannot fall under the minimum. The 0.8 case below works the same way,
    // but only for a time falling from a whole multiple, which holds the longer period a little
    // longer.
    if (float(r) >= 0.9f * float(period) && g >= gmin / 0.9f) return true;
    if (float(r) >= 0.8f * float(period) && g >= gmin / 0.8f && t < previous &&
        previous % period == 0) {
        return true;
    }
    return t > period && float(t) / (float(t - r) + 1e-4f) * g - gmax > 1e-4f;
}

}  // namespace

uint8_t snap_to_flicker_period(const flicker_frame_facts *frame, const flicker_detector *detector,
                               uint32_t flicker_mode, exposure_parameters *parameters,
                               const exposure_limits *limits, flicker_bookkeeping *bookkeeping,
                               uint32_t n, uint32_t exposure_index) {
    flicker_period fp{};
    if (!period_of(flicker_mode, fp) || parameters == nullptr || limits == nullptr ||
        bookkeeping == nullptr || bookkeeping->flicker_class == nullptr ||
        bookkeeping->flicker_times == nullptr) {
        return 0;
    }
    const uint32_t k = exposure_index;
    n = std::min(n, ZO_KVO_AE_MAX_EXPOSURES);
    if (k >= std::max(n, 1u)) return 0;
    exposure_parameters &p = *parameters;
    const exposure_limits &l = *limits;
    flicker_bookkeeping &b = *bookkeeping;
    const uint32_t period = fp.period;
    const uint32_t t = p.exposure_time;
    if (period >= p.total_target_exposure) return 0;

    // 23400 us becomes 20000 at 50 Hz. A time under one period is raised to the period, never cut
    // to zero.
    uint32_t snapped = t >= period ? t - t % period : period;
    if (frame && frame->two_exposure && frame->two_exposure_index == 0 &&
        uint64_t{snapped} + period - t < fp.upper_window) {
        snapped = t;
    }
    if (frame && n >= 2 && k != n - 1 && frame->analysis_available)
        lock_to_period(*frame, detector, p, l, b, n, k, period, snapped);
    if (!b.period_locked) {
        // The next multiple may pass the top by up to 200 us: 30000 still fits a top of 29800.
        const int64_t top = std::min(l.max_exposure_time, l.frame_budget_max);
        if (int64_t{period} + snapped - top <= 200 && move_up(p, l, b.flicker_times[k], period))
            snapped = add_u32(snapped, period);
    }
    // At 50 Hz, 19300 us snapped to 20000 - 10000 lies 700 us under the next multiple, inside the
    // 750 window, and goes up if 20000 is below the frame budget. A time already moved up is
    // outside the window and does not move twice.
    if (frame && frame->two_exposure && frame->two_exposure_index != 0 &&
        uint64_t{snapped} + period - t < fp.lower_window &&
        uint64_t{snapped} + period < l.frame_budget) {
        snapped += period;
    }
    if (snapped == 0) return 0;  // a locked time from a run that applied none

    // For 23400 us snapped to 20000, q is 1.17 and the gain rises by 17 percent.
    const float q = float(t) / float(snapped);
    const float g = exposure_total_gain(p) * q;
    const sound_gain_ranges ranges = sound_ranges_of(l);
    const float gmin = ranges.minimum_total, gmax = ranges.maximum_total;
    if (g >= gmin && g <= gmax) {
        p.exposure_time = snapped;
        p.stages[0].gain *= q;
        return 1;
    }
    // A two-exposure frame takes the snapped time even when the compensating gain passes the top.
    // In other cases the parameters stay as they came, though a lock taken above remains set.
    if (frame && frame->two_exposure && g > gmax) {
        p.exposure_time = snapped;
        p.stages[0].gain = gmax;
        return 1;
    }
    return 0;
}

}  // namespace zo
