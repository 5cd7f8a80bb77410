// What the searches teach about each lens-position bin: how strongly the
// focus values change when the lens passes it. Bins whose change is small
// (low) or large (high) are counted on the infinity or the near side of the
// lens range and kept in short lists of the farthest and nearest bins of
// each class, from which the learned range takes its evidence.
#include <algorithm>
#include <cstdlib>

#include "af/af_numeric.h"
#include "af/af_search.h"
#include "af/af_self_calibration.h"

namespace zo {

namespace {

constexpr uint16_t low_limit = 7;  // averages up to this are low
// Averages from 8 up to this are high, and a larger one puts the bin in neither class. push()
// averages bytes, so what it stores stays at 255 or below.
constexpr uint16_t class_limit = 10000;
// Lies above every bin index, since there are at most 1024 bins. While a far list is empty this
// stands as its smallest bin, so the downward scan in leave_class() ends before its first step.
constexpr uint16_t empty_far_extreme = 8191;

using list_fields = af_calibration_sections::list_fields;

uint32_t add_saturated(uint32_t a, uint64_t b) {
    return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{a} + b, UINT32_MAX));
}

uint32_t sub_saturated(uint32_t a, uint32_t b) {
    return a > b ? a - b : 0;
}

// Class of a sampled bin by its average: 0 low, 1 high, -1 neither.
int class_of(const af_calibration_sections &c, uint32_t bin) {
    // A bin without samples has no class, whatever average is stored for it.
    if (c.pushes(bin) == 0) return -1;
    const uint16_t g = c.average(bin);
    return g <= low_limit ? 0 : g <= class_limit ? 1 : -1;
}

int find_entry(const af_calibration_sections &c, const list_fields &l, int k, uint32_t bin) {
    const uint32_t len = c.length(l, k);
    for (uint32_t i = 0; i < len; ++i)
        if (c.entry(l, k, i) == bin) return static_cast<int>(i);
    return -1;
}

// Closes the gap by moving later entries forward, so the list order is kept: removing 9 from 4, 9,
// 12 leaves 4, 12 and a zeroed slot, with length 2. If the removed entry was the list's end, the
// end fields still describe it until the caller sets them again.
bool remove_entry(af_calibration_sections &c, const list_fields &l, int k, uint32_t bin) {
    const int at = find_entry(c, l, k, bin);
    if (at < 0) return false;
    const uint32_t len = c.length(l, k);
    for (uint32_t i = static_cast<uint32_t>(at); i + 1 < len; ++i)
        c.set_entry(l, k, i, c.entry(l, k, i + 1));
    c.set_entry(l, k, len - 1, 0);
    c.set_length(l, k, len - 1);
    // The end's index follows the entries that moved forward.
    const uint16_t end_index = c.raw(l.end_index, k);
    if (end_index > at && end_index > 0) c.set_u16_field(l.end_index, k, end_index - 1);
    return true;
}

// Appends bin when it is not in the list; its index either way (-1 when the
// list is full and lacks it).
int append(af_calibration_sections &c, const list_fields &l, int k, uint32_t bin) {
    const int at = find_entry(c, l, k, bin);
    if (at >= 0) return at;
    const uint32_t len = c.length(l, k);
    // The lists have a fixed room of m entries in the section; a full one is handled by
    // replacement in enter_class().
    if (len >= c.m()) return -1;
    c.set_entry(l, k, len, bin);
    c.set_length(l, k, len + 1);
    return static_cast<int>(len);
}

// The end is a list's inner edge: the smallest bin of a near list, the largest of a far list. Bin
// and index are written together because enter_class() overwrites the entry at that index when the
// list is full.
void set_end(af_calibration_sections &c, const list_fields &l, int k, uint32_t bin, uint32_t i) {
    c.set_bin_field(l.end, k, bin);
    c.set_u16_field(l.end_index, k, static_cast<uint16_t>(i));
}

// The smallest (or largest) entry, the first of equal ones; false when empty.
bool extreme_entry(const af_calibration_sections &c, const list_fields &l, int k, bool smallest,
                   uint32_t &bin, uint32_t &index) {
    const uint32_t len = c.length(l, k);
    // The outputs stay untouched for an empty list, so callers load them with the value an empty
    // list should get.
    if (len == 0) return false;
    bin = c.entry(l, k, 0);
    index = 0;
    for (uint32_t i = 1; i < len; ++i) {
        const uint32_t e = c.entry(l, k, i);
        if (smallest ? e < bin : e > bin) bin = e, index = i;
    }
    return true;
}

// Computes a list's total weight, weighted mean bin and outermost bin. Bins 10 and 20 with 1 and 3
// samples, below the ring length, give weight 4 and mean 70 / 4 = 17. An empty list gives weight 0
// and mean 0.
void summarise(af_calibration_sections &c, const list_fields &l, int k, bool far) {
    const uint32_t len = c.length(l, k);
    uint64_t weight = 0, weighted = 0;
    uint32_t extreme = far ? empty_far_extreme : 0;
    for (uint32_t i = 0; i < len; ++i) {
        const uint32_t bin = c.clamp_bin(c.entry(l, k, i));
        // The cap stops a bin that is passed very often from outweighing the others: beyond a full
        // ring, more samples add no weight.
        const uint64_t w = std::min<uint32_t>(c.pushes(bin), af_ring_length);
        weight += w;
        weighted += w * bin;
        extreme = far ? std::min(extreme, bin) : std::max(extreme, bin);
    }
    c.set_u32_field(l.weight, k, static_cast<uint32_t>(std::min<uint64_t>(weight, UINT32_MAX)));
    c.set_u32_field(l.mean, k, static_cast<uint32_t>(weighted / std::max<uint64_t>(weight, 1)));
    c.set_u16_field(l.extreme, k, static_cast<uint16_t>(extreme));
}

// The sum is taken over the ring's values in use rather than carried along,
// so that a stored sum that does not match its ring cannot drift further.
void push(af_calibration_sections &c, uint32_t bin, uint8_t v) {
    const uint32_t b = c.pushes(bin);
    uint8_t *ring = c.ring(bin);
    // The sample count doubles as the write position, so a full ring loses its oldest value first.
    ring[b % af_ring_length] = v;
    const uint32_t count = add_saturated(b, 1);
    // Until the ring has filled once, only the slots written so far count. With room for them, 4,
    // 9 and 10 sum to 23 and average 7 by truncation, which is still low. The new sample makes
    // this at least 1, so the division below is defined.
    const uint32_t used = std::min(count, af_ring_length);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < used; ++i) sum += ring[i];
    c.set_pushes(bin, count);
    c.set_ring_sum(bin, sum);
    c.set_average(bin, static_cast<uint16_t>(sum / used));
}

// The largest relative change of the candidates' focus values, in percent.
uint8_t change_value(const af_state &af) {
    const int32_t n = af_search_regions(af);
    int64_t largest = -1;
    for (int32_t r = 0; r < n; ++r) {
        // Regions outside the candidate mask have no say, and with no candidate at all the result
        // is 0.
        if (!af_mask_test(af.search.candidate_mask, r)) continue;
        const int64_t a = af.region_statistics.fv1[r];
        const int64_t q = af.fv_descriptors.previous_fv1[r];
        int64_t v = 1;
        // The change is measured against the larger of the two values: 100 falling to 80 gives 20.
        // A candidate counts as at least 1, even when unchanged or without a positive value, which
        // keeps it apart from the 0 of a frame without candidates.
        if (a > 0) v = std::max<int64_t>(std::llabs(q - a) * 100 / std::max(a, q), 1);
        largest = std::max(largest, v);
    }
    return static_cast<uint8_t>(std::clamp<int64_t>(largest, 0, 255));
}

// Bins at or below this lie on the infinity side.
int64_t infinity_limit(const af_state &af, const af_calibration_sections &c) {
    // The larger of the stored estimate and the current range's own infinity decides. An infinity
    // of 400 with an offset of 40 and a step of 8 gives bin 55.
    const int64_t own = (int64_t{af.range_a.lens_positions[1]} + af.lens.offset_up_to_horz) /
                        int64_t{std::max<uint32_t>(c.bins().step, 1)};
    return std::max<int64_t>(c.infinity_estimate(), own);
}

// Takes bin b out of class j's lists and refills the freed places from the sampled bins. It runs
// after b's average was updated, so class_of() no longer returns j for b and the scans cannot pick
// it up again.
void leave_class(af_calibration_sections &c, uint32_t b, int j) {
    const list_fields &near = c.near_list();
    const list_fields &far = c.far_list();
    bool removed_near = false, removed_far = false;
    // A bin beyond a list's end cannot be in that list, so the search is skipped.
    if (b >= c.bin_field(near.end, j)) removed_near = remove_entry(c, near, j, b);
    if (b <= c.bin_field(far.end, j)) removed_far = remove_entry(c, far, j, b);

    const uint32_t near_end = c.bin_field(near.end, j);
    if (near_end != 0 && c.length(near, j) < c.m() && removed_near) {
        // The class's lowest bin known to the far list bounds the scan; it goes down from the near
        // end and takes the first bin of the class it meets.
        const uint32_t lowest = c.bin_field(far.extreme, j);
        bool found = false;
        for (int64_t x = int64_t{near_end} - 1; x >= lowest && x >= 0; --x) {
            if (class_of(c, static_cast<uint32_t>(x)) != j) continue;
            const int at = append(c, near, j, static_cast<uint32_t>(x));
            if (at >= 0) set_end(c, near, j, static_cast<uint32_t>(x), static_cast<uint32_t>(at));
            found = at >= 0;
            break;
        }
        if (!found) {
            // Without a replacement the end falls back to the smallest entry left, or to the last
            // bin when the list is now empty.
            uint32_t bin = c.n() - 1, index = 0;
            extreme_entry(c, near, j, true, bin, index);
            set_end(c, near, j, bin, index);
        }
    }
    const uint32_t far_end = c.bin_field(far.end, j);
    if (far_end < c.n() - 1 && c.length(far, j) < c.m() && removed_far) {
        const uint32_t highest = c.bin_field(near.extreme, j);
        bool found = false;
        for (uint32_t x = far_end + 1; x <= highest; ++x) {
            if (class_of(c, x) != j) continue;
            // The far list does not reach past the near list's weighted mean. The first bin of the
            // class ends the scan whether it is taken or not, since later ones lie even higher.
            if (x <= c.u32_field(near.mean, j)) {
                const int at = append(c, far, j, x);
                if (at >= 0) set_end(c, far, j, x, static_cast<uint32_t>(at));
                found = at >= 0;
            }
            break;
        }
        if (!found) {
            uint32_t bin = 0, index = 0;
            extreme_entry(c, far, j, false, bin, index);
            set_end(c, far, j, bin, index);
        }
    }
    if (b >= c.bin_field(near.end, j)) af_calibration_list_summary_near(c, j);
    if (b <= c.bin_field(far.end, j)) af_calibration_list_summary_far(c, j);
}

// Offers bin b to both lists of class k. The near list keeps the highest bins and the far list the
// lowest, so while a class has few bins, the same bin can stand in both.
void enter_class(af_calibration_sections &c, uint32_t b, int k) {
    const list_fields &near = c.near_list();
    if (c.length(near, k) < c.m()) {
        const int at = append(c, near, k, b);
        // The first entry sets the end whatever value was there before; later ones only when they
        // lie further inward.
        if (b < c.bin_field(near.end, k) || c.length(near, k) == 1)
            set_end(c, near, k, b, static_cast<uint32_t>(at));
    } else if (b > c.bin_field(near.end, k) && find_entry(c, near, k, b) < 0) {
        // In a full list b takes the place of the innermost entry, then the new end is searched.
        // With m = 3, near entries 20, 15, 18 and b = 17 become 20, 17, 18 and the end moves from
        // 15 to 17.
        c.set_entry(near, k, std::min<uint32_t>(c.raw(near.end_index, k), c.m() - 1), b);
        uint32_t bin = 0, index = 0;
        extreme_entry(c, near, k, true, bin, index);
        set_end(c, near, k, bin, index);
    }
    // Also needed when b was listed already, because its new sample may have changed its weight.
    if (b >= c.bin_field(near.end, k)) af_calibration_list_summary_near(c, k);

    const list_fields &far = c.far_list();
    if (c.length(far, k) < c.m()) {
        const int at = append(c, far, k, b);
        if (b > c.bin_field(far.end, k) || c.length(far, k) == 1)
            set_end(c, far, k, b, static_cast<uint32_t>(at));
    } else if (b < c.bin_field(far.end, k) && find_entry(c, far, k, b) < 0) {
        c.set_entry(far, k, std::min<uint32_t>(c.raw(far.end_index, k), c.m() - 1), b);
        uint32_t bin = 0, index = 0;
        extreme_entry(c, far, k, false, bin, index);
        set_end(c, far, k, bin, index);
    }
    if (b <= c.bin_field(far.end, k)) af_calibration_list_summary_far(c, k);
}

}  // namespace

void af_calibration_list_summary_far(af_calibration_sections &c, int k) {
    summarise(c, c.far_list(), k, true);
}

void af_calibration_list_summary_near(af_calibration_sections &c, int k) {
    summarise(c, c.near_list(), k, false);
}

}  // namespace zo

// Keeps four sample counters, low and high on each side of the infinity limit. Call it after
// push(), with the average the bin had before it. If a bin's fifth sample takes its average from 9
// to 7, low gains 5 and high loses 4; without a class change just the new sample is added.
extern "C" void af_calibration_classify_bin(af_state *af, uint16_t old_average, int32_t bin) {
    using namespace zo;
    if (!af) return;
    af_calibration_sections c = af_sections(*af);
    const uint32_t b = c.clamp_bin(bin);
    const int side = b <= infinity_limit(*af, c) ? 0 : 1;
    const uint32_t count = c.pushes(b);
    // The bin's earlier samples, which move with it when its class changes.
    const uint32_t earlier = (count - 1) % 65536;
    uint32_t low = c.side_counter(side, 0), high = c.side_counter(side, 1);
    if (c.average(b) <= low_limit) {
        if (old_average <= low_limit) {
            low = add_saturated(low, 1);
        } else {
            low = add_saturated(low, count);
            high = sub_saturated(high, earlier);
        }
    } else if (old_average >= 1 && old_average <= low_limit) {
        // A previous average of 0 is left out here: it does not count as a former low class, so
        // nothing is moved over from the low counter.
        high = add_saturated(high, count);
        low = sub_saturated(low, earlier);
    } else {
        high = add_saturated(high, 1);
    }
    c.set_side_counter(side, 0, low);
    c.set_side_counter(side, 1, high);
}

extern "C" void calculate_calibration_parameters(af_state *af, uint16_t old_average, int32_t bin) {
    using namespace zo;
    if (!af) return;
    af_calibration_sections c = af_sections(*af);
    const uint32_t b = c.clamp_bin(bin);
    const uint16_t now = c.average(b);
    if (now > class_limit) return;
    const int k = now <= low_limit ? 0 : 1;
    const bool left_high = k == 0 && old_average >= 8 && old_average <= class_limit;
    const bool left_low = k == 1 && old_average >= 1 && old_average <= low_limit;
    // Leaving comes first, so the old class's lists are settled before the bin is offered to those
    // of its new class.
    if (left_high || left_low) leave_class(c, b, 1 - k);
    enter_class(c, b, k);
}

extern "C" void add_calibration_data(af_state *af, int32_t p, int32_t previous_position) {
    using namespace zo;
    if (!af) return;
    af_calibration_sections c = af_sections(*af);
    const int64_t step = std::max<uint32_t>(c.bins().step, 1);
    const uint32_t f = c.clamp_bin(p / step);
    const uint32_t h = c.clamp_bin(previous_position / step);
    // Both averages are read before the pushes overwrite them; the steps below compare them with
    // the new ones to detect a class change.
    const uint16_t g_f = c.average(f);
    const uint16_t g_h = c.average(h);
    const uint8_t v = change_value(*af);
    // A frame whose two positions share a bin counts there once.
    push(c, f, v);
    if (h != f) push(c, h, v);
    // Both bins have their new sample by now, so the list scans of one bin see the other's current
    // class. With a step of 8, positions 100 and 92 teach bins 12 and 11.
    af_calibration_classify_bin(af, g_f, static_cast<int32_t>(f));
    if (h != f) af_calibration_classify_bin(af, g_h, static_cast<int32_t>(h));
    calculate_calibration_parameters(af, g_f, static_cast<int32_t>(f));
    if (h != f) calculate_calibration_parameters(af, g_h, static_cast<int32_t>(h));
}
