/*
 * Smooths a row profile and measures the distance between its alternating low and high points. The
 * search walks the profile once: a fall after a rise opens a new numbered slot, and each turn may
 * complete a valley or a peak whose distances join a rise and a fall series. The means of both
 * series then give the half period, or -1 when the series, the amplitudes or the covered length do
 * not agree. Work area, sums and counts belong to the caller; the counts and sums are not cleared
 * here, so a new series needs them at zero.
 */
#include "ae/ae_flicker_extrema.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ae/ae_numeric.h"

namespace zo {

// Keeps a running sum, so the cost does not grow with the window. The two spans must not overlap,
// because source[k] is subtracted after destination[k] has been written.
uint32_t flicker_moving_average(std::span<const int32_t> source, std::span<int32_t> destination,
                                uint32_t start, uint32_t stop, uint32_t window) {
    if (window == 0 || stop > source.size() || stop > destination.size() || start > stop ||
        stop - start < window) {
        return 0;
    }
    // With start 0, stop 5 and window 3 this is 3: the averages land at 0, 1 and 2, and the rows
    // after them keep their old contents.
    const uint32_t produced = stop - start - window + 1;
    int64_t sum = 0;
    for (uint32_t k = start; k < start + window; ++k) sum += source[k];
    for (uint32_t k = start;; ++k) {
        destination[k] = static_cast<int32_t>(truncated_quotient(sum, window));
        // Leaving here, before the sum is moved on, keeps source[k + window] below stop.
        if (k + window >= stop) break;
        sum += int64_t{source[k + window]} - source[k];
    }
    return produced;
}

namespace {

constexpr int32_t unset_minimum = 16843009;  // every byte 1

// trunc(x) held to +-1e18; the profile's magnitudes stay far below.
int64_t trunc_i64(double x) {
    // Well inside the int64_t range, since converting a double beyond that range is undefined.
    constexpr double bound = 1e18;
    if (std::isnan(x)) return 0;
    return int64_t(std::clamp(x, -bound, bound));
}

enum class phase { none, rising, falling };

// One walk over a profile: the alternating extrema in numbered slots, and the
// rise and fall distances measured each time a valley or a peak is complete.
class extremum_walk {
public:
    // The caller must have checked that start < end and that the length fits the slots, because
    // the first value is read at once.
    extremum_walk(flicker_extremum_work &work, std::span<const int32_t> profile, uint32_t start,
                  uint32_t end, const flicker_search_parameters &search,
                  const flicker_band_measure &out)
        : w_(work), v_(profile), start_(start), end_(end), s_(search), out_(out) {
        n_ = end - start;
        // Set when the expected spacing exceeds half the profile, so that few complete valleys or
        // peaks can fit; the partial swing at the start may then be measured too. With 101 rows
        // the limit is 50.
        late_ = s_.expected_spacing > float(n_ / 2);
        open_slot(0);
        w_.minima[0] = v_[start_];
    }

    float run() {
        for (uint32_t i = start_ + 1; i < end_; ++i)
            if (!step(i)) break;
        return result();
    }

private:
    int32_t value(uint32_t i) const { return v_[i]; }

    // The walk reads no slot past the current one, so each slot is set up
    // when the walk reaches it rather than the whole profile's up front.
    void open_slot(uint32_t j) {
        // Slot j holds a minimum and the maximum that follows it. The minimum starts high so that
        // an ordinary value replaces it, while the maximum starts at 0, so only positive values
        // are recorded as peaks.
        w_.minima[j] = unset_minimum;
        w_.maxima[j] = 0;
        w_.minimum_positions[j] = w_.maximum_positions[j] = 0.0f;
    }

    // Classifies one value as part of a rise or a fall and returns false when no slot is left,
    // which ends the walk with what has been measured so far.
    bool step(uint32_t i) {
        const int32_t u = v_[i], w = v_[i - 1];
        const int32_t a = s_.threshold;
        bool rise = false, open = false;
        if (s_.mode == flicker_search_mode::temporal_difference) {
            // A flat step continues a rise; without one in progress it counts as a fall.
            rise = u > w || (u == w && phase_ == phase::rising);
            open = !rise && u < w && phase_ == phase::rising;
        } else {
            const int32_t h = w_.minima[j_], e = w_.maxima[j_];
            const int32_t before = w_.maxima[j_ == 0 ? 0 : j_ - 1];
            // True when a fall may be accepted: the slot's minimum has not passed -a, its maximum
            // has reached a, or the value itself lies below -a. With a = 10, minimum -20 and
            // maximum 5, a step from 5 to 4 leaves this false and the rise goes on, whereas a drop
            // to -12 makes it true and opens a new slot.
            const bool d = h >= -a || e >= a || (std::min(e, u) < -a && (h >= u || e >= -a));
            if (u == w && phase_ != phase::rising) {
                // After a peak of at least a, an upward step still below a does not count here, so
                // a small bump on the way down does not end the fall by itself.
                rise = !d;
            } else if ((u > w || (u == w && phase_ == phase::rising)) && (before < a || u >= a)) {
                rise = true;
            } else if (d) {
                open = phase_ == phase::rising;
            } else {
                rise = true;
            }
        }
        if (rise) {
            rise_step(i, u, w);
            return true;
        }
        if (open) {
            // A profile of n values has at most n / 2 valleys.
            if (j_ + 1 >= std::min(n_, flicker_extremum_slots)) return false;
            // Must come before fall_step, which writes the new minimum into the current slot.
            open_slot(++j_);
        }
        fall_step(i, u, w);
        return true;
    }

    // A plateau at the extremum: its position follows the values before it;
    // values before the profile's start count as different.
    void plateau(uint32_t i, int32_t w, float p, float &position) const {
        // Equal values on rows 4 and 5 give 5, a third on row 6 leaves 5, and a fourth on row 7
        // gives 7 - 1.5 = 5.5, the middle of the last four.
        if (i < start_ + 2 || value(i - 2) != w) {
            position = p;
        } else if (i >= start_ + 3 && value(i - 3) == w) {
            position = p - 1.5f;
        }
    }

    void rise_step(uint32_t i, int32_t u, int32_t w) {
        const float p = float(i - start_);
        if (u > w_.maxima[j_]) {
            w_.maxima[j_] = u;
            w_.maximum_positions[j_] = p;
        } else if (u == w && w == w_.maxima[j_]) {
            plateau(i, w, p, w_.maximum_positions[j_]);
        }
        // The first rise after a fall completes the minimum of the current slot. In slot 0 there
        // is no earlier peak to measure from, so only the falling start is remembered.
        if (phase_ == phase::falling) {
            if (j_ >= 1)
                close_minimum();
            else
                started_low_ = true;
        }
        phase_ = phase::rising;
    }

    void fall_step(uint32_t i, int32_t u, int32_t w) {
        const float p = float(i - start_);
        if (u < w_.minima[j_]) {
            w_.minima[j_] = u;
            w_.minimum_positions[j_] = p;
        } else if (u == w && w == w_.minima[j_]) {
            plateau(i, w, p, w_.minimum_positions[j_]);
        }
        // A fall that follows a rise has just opened slot j, so the completed peak is in slot j -
        // 1 and the one before it in j - 2, hence j > 1.
        if (phase_ == phase::rising && j_ > 1) {
            close_maximum();
        } else if (started_low_ && late_ && j_ >= 1) {
            first_rise();
            started_low_ = false;
        }
        phase_ = phase::falling;
    }

    // Sub-row position of an extremum from its two neighbours; a neighbour
    // outside the profile counts as equal to the extremum.
    float refine(float position, int32_t extremum) const {
        const int64_t at = int64_t(start_) + int64_t(position);
        const auto distance = [&](int64_t k) -> float {
            if (k < int64_t(start_) || k >= int64_t(end_)) return 0.0f;
            return float(std::llabs(int64_t{v_[size_t(k)]} - extremum));
        };
        const float d1 = distance(at + 1), d2 = distance(at - 1);
        const float m = std::max(d1, d2);
        if (m == 0.0f) return position;
        // Moves by at most half a row towards the neighbour closer in value. For an extremum at
        // row 5 with distances 2 after and 6 before, the result is 5 - (2 - 6) / 12 = 5.33.
        return position - (d1 - d2) / (2.0f * m);
    }

    float refine_first(float position, int32_t extremum) const {
        // An extremum on the first row stays put; the absent value before it would count as
        // distance 0 and pull the position to -0.5.
        return int32_t(position) > 0 ? refine(position, extremum) : position;
    }

    // The series rule: a new distance joins while it stays near the mean.
    void take(float &sum, uint32_t &count, float x) const {
        if (count == 0) {
            sum += x;
            // With tolerance 0.2 and two distances of mean 10, a new 11 joins because 31 / 3 * 0.2
            // = 2.07 exceeds 1, but 14 fails because 2.27 is less than 4. The sum then becomes -1
            // and stays there, which rules the series out in result().
            count = 1;
        } else if (sum > 0.0f && (sum + x) / float(count + 1) * s_.tolerance >
                                     std::fabs(x - sum / float(count))) {
            sum += x;
            ++count;
        } else {
            sum = -1.0f;
        }
    }

    // The same extremum is not measured twice.
    void take_guarded(float &sum, uint32_t &count, float x, float position) const {
        // A valley and the next peak share one swing. The last recorded position tells whether the
        // shared extremum has already been measured; an empty series accepts the distance
        // regardless.
        if (count == 0 || (t_ >= 1 && int32_t(position) != int32_t(w_.used[t_ - 1])))
            take(sum, count, x);
    }

    bool record_used(float position) {
        // Callers leave before touching the series when the list is full.
        if (t_ >= flicker_used_positions) return false;
        w_.used[t_] = position;
        return true;
    }

    static int32_t third(int64_t sum_of_magnitudes) {
        return int32_t(std::clamp<int64_t>(trunc_i64(double(sum_of_magnitudes) * 0.3333), INT32_MIN,
                                           INT32_MAX));
    }

    bool spread_exceeds(int64_t spread, int64_t weighted_sum) const {
        // For minima -20 and -26 around a maximum of 30 the spread is 6 and the weighted sum 106;
        // with a regularity of 0.1 the limit is 10, so the valley passes.
        return spread > trunc_i64(double(weighted_sum) * double(s_.regularity));
    }

    // The valley minima[j-1], maxima[j-1], minima[j].
    void close_minimum() {
        const uint32_t j = j_;
        const int32_t lo0 = w_.minima[j - 1], hi = w_.maxima[j - 1], lo1 = w_.minima[j];
        const float p_lo0 = w_.minimum_positions[j - 1], p_hi = w_.maximum_positions[j - 1];
        const float p_lo1 = w_.minimum_positions[j];
        w_.refined_minima[j] = refine(p_lo1, lo1);
        w_.refined_maxima[j - 1] = refine(p_hi, hi);
        w_.refined_minima[j - 1] = refine_first(p_lo0, lo0);
        const float fall = w_.refined_minima[j] - w_.refined_maxima[j - 1];
        const float rise = w_.refined_maxima[j - 1] - w_.refined_minima[j - 1];
        const int64_t a2 = 2 * int64_t{s_.threshold};
        // Both swings must span twice the threshold and the three positions must be in order. A
        // first minimum equal to the profile's first value is refused, since the real low point
        // may lie before the start.
        const bool counts = lo0 < 0 && hi > 0 && lo1 < 0 && int64_t{hi} - lo1 >= a2 &&
                            int64_t{hi} - lo0 >= a2 && v_[start_] != lo0 && p_lo0 < p_hi &&
                            p_hi < p_lo1;
        if (counts) {
            if (!record_used(p_lo1)) return;
            *out_.amplitude = third(std::llabs(lo0) + std::llabs(lo1) + std::llabs(hi));
            take_guarded(*out_.rise_sum, *out_.rise_count, rise, p_hi);
            take(*out_.fall_sum, *out_.fall_count, fall);
            rise_total_ += rise;
            fall_total_ += fall;
            // Advanced only after take_guarded, which needs the previous event's position at t_ -
            // 1.
            ++t_;
            if (spread_exceeds(std::llabs(int64_t{lo1} - lo0),
                               std::llabs(lo0) + 2 * std::llabs(hi) + std::llabs(lo1)))
                regular_ = false;
        } else if (j == 1 && v_[start_] == w_.minima[0] && late_) {
            // The profile began at this valley's first minimum.
            if (!record_used(p_lo1)) return;
            *out_.fall_sum += fall;
            // Added without the tolerance test of take(), as is the single rise in first_rise().
            ++*out_.fall_count;
            fall_total_ += fall;
            ++t_;
        }
    }

    // The peak maxima[j-2], minima[j-1], maxima[j-1].
    void close_maximum() {
        const uint32_t j = j_;
        const int32_t hi0 = w_.maxima[j - 2], lo = w_.minima[j - 1], hi1 = w_.maxima[j - 1];
        const float p_hi0 = w_.maximum_positions[j - 2], p_lo = w_.minimum_positions[j - 1];
        const float p_hi1 = w_.maximum_positions[j - 1];
        const int64_t a2 = 2 * int64_t{s_.threshold};
        // Mirrors the valley test with the signs exchanged; nothing is written for a peak that
        // fails it.
        if (!(hi0 >= 1 && lo < 0 && hi1 >= 1 && int64_t{hi0} - lo >= a2 &&
              int64_t{hi1} - lo >= a2 && p_hi0 < p_lo && p_lo < p_hi1)) {
            return;
        }
        if (!record_used(p_hi1)) return;
        w_.refined_maxima[j - 1] = refine(p_hi1, hi1);
        w_.refined_minima[j - 1] = refine(p_lo, lo);
        w_.refined_maxima[j - 2] = refine_first(p_hi0, hi0);
        const float rise = w_.refined_maxima[j - 1] - w_.refined_minima[j - 1];
        const float fall = w_.refined_minima[j - 1] - w_.refined_maxima[j - 2];
        *out_.amplitude = third(std::llabs(hi0) + std::llabs(hi1) + std::llabs(lo));
        take(*out_.rise_sum, *out_.rise_count, rise);
        // Here the fall is the swing shared with the preceding valley, so it is the guarded one.
        take_guarded(*out_.fall_sum, *out_.fall_count, fall, p_lo);
        rise_total_ += rise;
        fall_total_ += fall;
        ++t_;
        if (spread_exceeds(std::llabs(int64_t{hi0} - hi1),
                           2 * std::llabs(lo) + std::llabs(hi0) + std::llabs(hi1)))
            regular_ = false;
    }

    // The profile began by falling: its first rise is measured once.
    void first_rise() {
        const uint32_t j = j_;
        const int32_t lo = w_.minima[j - 1], hi = w_.maxima[j - 1];
        // One swing without a second to confirm it must span four thresholds instead of two: with
        // a threshold of 10, a rise from -15 to 20 is not measured.
        if (!(lo <= 0 && hi >= 0 && int64_t{hi} - lo >= 4 * int64_t{s_.threshold})) return;
        if (!record_used(w_.maximum_positions[j - 1])) return;
        w_.refined_maxima[j - 1] = refine(w_.maximum_positions[j - 1], hi);
        w_.refined_minima[j - 1] = refine(w_.minimum_positions[j - 1], lo);
        const float rise = w_.refined_maxima[j - 1] - w_.refined_minima[j - 1];
        *out_.rise_sum += rise;
        ++*out_.rise_count;
        rise_total_ += rise;
        ++t_;
    }

    // A series counts only with a positive sum, so one marked -1 drops out and the other decides
    // alone. Rise mean 12 and fall mean 10 give 11.
    float result() const {
        const bool rise_valid = *out_.rise_count > 0 && *out_.rise_sum > 0.0f;
        const bool fall_valid = *out_.fall_count > 0 && *out_.fall_sum > 0.0f;
        const float rise_mean = rise_valid ? *out_.rise_sum / float(*out_.rise_count) : 0.0f;
        const float fall_mean = fall_valid ? *out_.fall_sum / float(*out_.fall_count) : 0.0f;
        float r = -1.0f;
        if (rise_valid && fall_valid)
            r = (rise_mean + fall_mean) / 2.0f;
        else if (rise_valid)
            r = rise_mean;
        else if (fall_valid)
            r = fall_mean;
        if (!(r > 0.0f) || !regular_) return -1.0f;
        // The measured distances must cover most of the profile.
        const double periods = std::trunc(0.7 * double(n_) / double(r));
        // With 100 rows and r = 11, 70 / 11 truncates to 6, so the distances must add up to at
        // least 66 rows. When r exceeds 0.7 of the length the requirement is 0.
        if (double(rise_total_) + double(fall_total_) < periods * double(r)) return -1.0f;
        return r;
    }

    flicker_extremum_work &w_;
    std::span<const int32_t> v_;
    uint32_t start_, end_, n_ = 0;
    const flicker_search_parameters &s_;
    const flicker_band_measure &out_;
    bool late_ = false;
    // Cleared by a single uneven valley or peak and not set again, which makes the whole search
    // return -1.
    bool regular_ = true;
    bool started_low_ = false;
    phase phase_ = phase::none;
    uint32_t j_ = 0;
    // Number of events recorded, and the next free index in used.
    uint32_t t_ = 0;
    float rise_total_ = 0.0f, fall_total_ = 0.0f;
};

}  // namespace

float flicker_find_extrema(flicker_extremum_work &work, std::span<const int32_t> profile,
                           uint32_t start, uint32_t end, const flicker_search_parameters &search,
                           const flicker_band_measure &out) {
    if (!out.rise_sum || !out.rise_count || !out.fall_sum || !out.fall_count || !out.amplitude)
        return -1.0f;
    end = std::min<uint32_t>(end, uint32_t(std::min<size_t>(profile.size(), UINT32_MAX)));
    // Also keeps end - start from wrapping below zero.
    if (start >= end || end - start > flicker_extremum_slots) return -1.0f;
    return extremum_walk(work, profile, start, end, search, out).run();
}

}  // namespace zo
