// A pair of the plan's exposures brought inside the sensor's ratio limits of
// exposure time and of each gain stage: the worst violation first, the
// exposure the power names moving, each moved quantity quantised to the
// sensor and pinned in the exposure's limits, then the pair's total ratio.
#include <algorithm>
#include <cmath>
#include <tuple>

#include "ae/ae_hdr_internal.h"
#include "ae/ae_numeric.h"

namespace zo {

namespace {

// Brings the time and gain-stage ratios of exposure pairs inside their limits, one quantity at a
// time. For each pair a sorted list of constraints is built, and the pair is then walked through
// that list: the smaller side is moved, quantised and pinned, the total ratio is restored, and the
// larger side is set from the result. Each exposure is handled through a view that points into the
// caller's results, limits and lock flags, so pins made for one pair bind the following ones. The
// shortest and longest exposures go first and are settled from then on; the middle ones follow in
// ascending order, each against a settled predecessor.
enum constraint_kind : uint32_t { kind_time = 0, kind_stage = 1 };

// One limited quantity of a pair, with its bounds on the ratio b / a. A bound of 0 or less
// switches that side off. `first` is set when either exposure has the quantity locked, and
// `stage_count` lets the sort recognise the last stage.
struct ratio_constraint {
    uint32_t kind;
    uint32_t stage;
    uint32_t stage_count;
    uint8_t first;
    float minimum;
    float maximum;
    float violation;
};
static_assert(sizeof(ratio_constraint) == 28);

// One time entry and one per gain stage; the stage count is bounded by the
// exposure record's four stages.
constexpr uint32_t max_constraints = 1 + max_gain_stages;

// Owns nothing: the pointers lead into the caller's arrays. `units` and `sensor` may be null, and
// the quantising steps that need them are then skipped.
struct hdr_exposure {
    exposure_parameters *parameters;
    sensor_units *units;
    exposure_limits *limits;
    const sensor_descriptor *sensor;
    uint32_t time_step;
    // A pointer, unlike the copied gain lock, because pinning the time sets the caller's flag and
    // later pairs must see it.
    uint8_t *time_locked;
    uint8_t gain_locked;
    // Set once a pair has been worked through; a settled exposure gets no further per-quantity
    // moves and its partner takes the whole correction.
    uint8_t settled;
};

struct pair_context {
    const cmc_sensor_timing *timing;
    const cmc_gain_stages *stages;
    const exposure_optics *optics;
    uint8_t frame_budget;
};

// Returns how many times over the bound the ratio is, on one scale for both sides: 16 against a
// maximum of 8 and 1 against a minimum of 2 both give 2. Within bounds it returns 0, as it does
// for a ratio that is zero, negative, infinite or NaN.
float violation_of(float r, float minimum, float maximum) {
    if (!(r > 0.0f) || !std::isfinite(r)) return 0.0f;
    if (minimum > 0.0f && r < minimum) return minimum / r;
    if (maximum > 0.0f && r > maximum) return r / maximum;
    return 0.0f;
}

float quantity(const hdr_exposure &e, const ratio_constraint &c) {
    if (c.kind == kind_time) return float(e.parameters->exposure_time);
    return e.parameters->stages[c.stage].gain;
}

// Leaves the exposure's total as it was, so the caller has to refresh it afterwards; finish does
// so in its last step. Times lose their fraction here.
void set_quantity(hdr_exposure &e, const ratio_constraint &c, float v) {
    if (c.kind == kind_time)
        e.parameters->exposure_time = trunc_u32(v);
    else
        e.parameters->stages[c.stage].gain = v;
}

// Without a stage table the count is 0 and only the time constraint remains.
uint32_t stage_count_of(const cmc_gain_stages *stages) {
    return stages && stages->stages ? std::min(stages->num_stages, max_gain_stages) : 0;
}

// Fills one time entry and m stage entries, sorts them and returns m + 1. `block` must hold three
// bounds: time, analog gain, digital gain. The order reflects the values at this moment;
// limit_pair measures each ratio again but does not sort again.
uint32_t build_constraints(const exposure_ratio_bounds *block, const cmc_gain_stages *stages,
                           const hdr_exposure &a, const hdr_exposure &b,
                           ratio_constraint (&out)[max_constraints]) {
    const uint32_t m = stage_count_of(stages);
    const float time_ratio =
        a.parameters->exposure_time == 0
            ? 0.0f
            : float(b.parameters->exposure_time) / float(a.parameters->exposure_time);
    out[0] = {kind_time,
              0,
              m,
              uint8_t(*a.time_locked || *b.time_locked),
              block[0].min,
              block[0].max,
              violation_of(time_ratio, block[0].min, block[0].max)};
    for (uint32_t j = 0; j < m; ++j) {
        const uint32_t type = stages->stages[j].type;
        // Stages of other types get -1 for both bounds, so they never count as violated but still
        // take part in the carrying and pinning.
        const exposure_ratio_bounds bounds = type == cmc_gain_stage_analog ? block[1]
                                             : type == cmc_gain_stage_digital
                                                 ? block[2]
                                                 : exposure_ratio_bounds{-1.0f, -1.0f};
        const float ga = a.parameters->stages[j].gain, gb = b.parameters->stages[j].gain;
        const float r = ga > 0.0f ? gb / ga : 0.0f;
        out[j + 1] = {kind_stage,
                      j,
                      m,
                      uint8_t(a.gain_locked ? 1 : b.gain_locked),
                      bounds.min,
                      bounds.max,
                      violation_of(r, bounds.min, bounds.max)};
    }
    // Locked entries first (stages before the time), then the larger
    // violation, then the stages but the last, the time, the last stage.
    const auto key = [](const ratio_constraint &c) {
        // With three stages, nothing locked and equal violations, the order values 0, 1, 100 and
        // 200 give stage 0, stage 1, time, stage 2.
        const int order = c.kind == kind_time           ? 100
                          : c.stage + 1 < c.stage_count ? int(c.stage)
                                                        : 200;
        return std::make_tuple(c.first ? 0 : 1, c.first ? -int(c.kind) : 0, -c.violation, order);
    };
    // An insertion sort: stable like std::stable_sort over these few
    // entries, without the temporary buffer that one takes from the heap.
    for (uint32_t i = 1; i <= m; ++i) {
        const ratio_constraint c = out[i];
        uint32_t j = i;
        for (; j > 0 && key(c) < key(out[j - 1]); --j) out[j] = out[j - 1];
        out[j] = c;
    }
    return m + 1;
}

// Limits the factor f by which a quantity is about to be multiplied, for times as well as gains.
// The result keeps the quantity in its own range and leaves the rest of the exposure enough room
// to fall in compensation.
float gain_bound(const hdr_exposure &e, const ratio_constraint &c, float f) {
    const exposure_limits &l = *e.limits;
    const exposure_parameters &p = *e.parameters;
    const float G = exposure_total_gain(p), Gmin = get_minimum_total_gain(&l);
    const float headroom = Gmin > 0.0f ? G / Gmin : 1.0f;
    const float t = float(p.exposure_time);
    const gain_stage &s = p.stages[c.kind == kind_time ? 0 : c.stage];
    const stage_gain_range &range = l.stages[c.kind == kind_time ? 0 : c.stage];
    if (c.kind == kind_time) {
        // The upper limit is raised to at least the lower one, since std::clamp is undefined for a
        // reversed range.
        if (t > 0.0f)
            f = std::clamp(f, float(l.min_exposure_time) / t,
                           std::max(float(l.min_exposure_time), float(l.max_exposure_time)) / t);
        // Stage 0's own share is taken out of the gain headroom: a total gain 8 times its minimum
        // with stage 0 at twice its minimum lets the time grow by at most 4.
        if (s.gain > 0.0f && range.gain_min > 0.0f)
            f = std::min(f, headroom / (s.gain / range.gain_min));
    } else {
        if (s.gain > 0.0f)
            f = std::clamp(f, range.gain_min / s.gain,
                           std::max(range.gain_min, range.gain_max) / s.gain);
        // A gain may grow as far as time and gain can drop together: a time at twice its minimum
        // and a headroom of 3 allow a factor of 6.
        if (l.min_exposure_time > 0) f = std::min(f, t / float(l.min_exposure_time) * headroom);
    }
    // An unusable factor becomes 1, which leaves the quantity where it is.
    return std::isfinite(f) && f > 0.0f ? f : 1.0f;
}

// Quantises, carries the whole change of this entry's quantity (the move
// and its rounding, from `before`) into the next entry's, pins what moved
// and redistributes the exposure. Carrying only the rounding would drop the
// part of the total a pinned time or stage gives up, and the later stages
// would never take it up.
void finish(hdr_exposure &e, const pair_context &ctx, ratio_constraint *entries, uint32_t k,
            uint32_t count, float before) {
    const ratio_constraint &c = entries[k];
    exposure_parameters &p = *e.parameters;
    if (c.kind == kind_stage && e.units && ctx.stages)
        convert_single_gain(ctx.stages, c.stage, &p, e.gain_locked, p.total_target_exposure,
                            e.units);
    else if (c.kind == kind_time && e.units && e.sensor)
        limit_and_redistribute_sensor_exposure_time(
            ctx.timing, e.sensor, ctx.stages, e.time_step, e.limits->frame_budget,
            e.limits->frame_budget_max, 0, *e.time_locked, &p, e.units);
    const float after = quantity(e, c);
    // If this quantity went from 4 to 2, a next one of 1.5 becomes 3 and the product is kept. The
    // last entry has no successor to carry into.
    if (k + 1 < count && before > 0.0f && after > 0.0f)
        set_quantity(e, entries[k + 1], quantity(e, entries[k + 1]) * (before / after));
    // Pinning collapses the range to the value reached, so it has to follow the quantising. The
    // redistribution afterwards then receives limits that already hold this quantity fixed.
    if (c.kind == kind_time) {
        exposure_limits &l = *e.limits;
        l.min_exposure_time = l.program_time_1 = l.program_time_2 = l.max_exposure_time =
            p.exposure_time;
        *e.time_locked = 1;
    } else {
        e.limits->stages[c.stage] = {p.stages[c.stage].gain, p.stages[c.stage].gain};
    }
    limit_and_redistribute_mode(e.limits, &p, *e.time_locked);
    update_total_target_exposure(ctx.optics, &p);
}

// Walks the sorted entries of one pair. `power` is the share of a violation that a takes: 1 moves
// a, 0 moves b, and values between split it geometrically.
void limit_pair(const pair_context &ctx, ratio_constraint *entries, uint32_t count, hdr_exposure &a,
                hdr_exposure &b, ae_ratio_range range, float power) {
    for (uint32_t k = 0; k < count; ++k) {
        const ratio_constraint &c = entries[k];
        // Roles are chosen per entry so that hi / lo is at least 1. With a = 4, b = 2 and bounds 1
        // to 8, b becomes lo, the bounds turn into 1/8 to 1, and the ratio 2 breaks the upper one.
        // The power is mirrored so that it still names the same exposure.
        bool swapped = quantity(b, c) < quantity(a, c);
        hdr_exposure &lo = swapped ? b : a, &hi = swapped ? a : b;
        const auto invert = [](float v) { return v > 0.0f ? 1.0f / v : -1.0f; };
        const float lower = swapped ? invert(c.maximum) : c.minimum;
        const float upper = swapped ? invert(c.minimum) : c.maximum;
        const float p = swapped ? 1.0f - power : power;
        // Converted before the ratio is taken, so the ratio is measured against hi's converted
        // gain.
        if (c.kind == kind_stage && !hi.settled && hi.units && ctx.stages)
            convert_single_gain(ctx.stages, c.stage, hi.parameters, hi.gain_locked,
                                hi.parameters->total_target_exposure, hi.units);
        const float qlo = quantity(lo, c);
        const float r = qlo > 0.0f ? quantity(hi, c) / qlo : 0.0f;
        const float bound = r > 0.0f ? ae_violated_bound(r, lower, upper) : 0.0f;
        const bool violated = bound > 0.0f;
        if (violated && !lo.settled) {
            const float v = r / bound;
            // For a ratio of 16 and a bound of 8, v is 2: power 1 doubles lo, power 0 gives a
            // factor of 1 and leaves the move to hi. If hi is settled, lo takes all of v.
            float f = hi.settled ? v : std::pow(v, p);
            f = gain_bound(lo, c, f);
            set_quantity(lo, c, qlo * f);
            // Must precede finish, which hands this total to the gain conversion. With a total of
            // 8000, f = 2 and a longest time of 3000, 4000 is out of range and the total becomes
            // 16000.
            if (ctx.frame_budget && c.kind == kind_stage && lo.units && ctx.stages) {
                const uint32_t total = lo.parameters->total_target_exposure;
                const uint32_t t = trunc_u32(float(total) / f);
                if (t < lo.limits->min_exposure_time || t > lo.limits->max_exposure_time)
                    lo.parameters->total_target_exposure = trunc_u32(float(total) * f);
            }
        }
        // Runs even without a violation, so an unsettled lo has each quantity quantised and pinned
        // in turn. Passing the value from before the move makes the carry cover move and rounding
        // together.
        if (!lo.settled) finish(lo, ctx, entries, k, count, qlo);
        // Takes a and b rather than lo and hi, because the total range is for b over a whichever
        // side is smaller in this quantity.
        limit_and_redistribute_total_exposure_ratio(
            ctx.optics, a.limits, *a.time_locked, a.gain_locked, a.parameters, b.limits, range.min,
            range.max, *b.time_locked, b.gain_locked, b.parameters, ctx.frame_budget);
        if (!hi.settled && (violated || ctx.frame_budget)) {
            // Read only now, since the total-ratio step may have changed hi. On a violation hi is
            // derived from lo's final value, so lo's rounding and range limits are included.
            const float before = quantity(hi, c);
            set_quantity(hi, c, (violated ? bound : 1.0f) * quantity(lo, c));
            finish(hi, ctx, entries, k, count, before);
        }
    }
    a.settled = b.settled = 1;
}

}  // namespace

}  // namespace zo

using namespace zo;

extern "C" void limit_and_redistribute_hdr_exposures(
    const ae_tuning_block *tuning, const cmc_sensor_timing *timing,
    const sensor_descriptor *descriptors, uint32_t descriptor_count,
    const cmc_gain_stages *gain_stages, const exposure_ratio_limits *ratio_limits,
    exposure_limits *limits, const exposure_optics *optics, uint8_t *time_locked,
    const uint8_t *gain_locked, uint32_t n, const uint32_t *time_steps, uint32_t plan_index,
    ae_results *results, uint8_t two_exposure) {
    ae_limit_and_redistribute_hdr(ae_ratio_tuning_of(tuning), timing, descriptors, descriptor_count,
                                  gain_stages, ratio_limits, limits, optics, time_locked,
                                  gain_locked, n, time_steps, plan_index, results, two_exposure);
}

void zo::ae_limit_and_redistribute_hdr(
    const ae_ratio_tuning &tuning, const cmc_sensor_timing *timing,
    const sensor_descriptor *descriptors, uint32_t descriptor_count,
    const cmc_gain_stages *gain_stages, const exposure_ratio_limits *ratio_limits,
    exposure_limits *limits, const exposure_optics *optics, uint8_t *time_locked,
    const uint8_t *gain_locked, uint32_t n, const uint32_t *time_steps, uint32_t plan_index,
    ae_results *results, uint8_t two_exposure) {
    if (n < 2 || n > ae_exposures || !ratio_limits || !limits || !time_locked || !gain_locked ||
        !results || !results->exposures || plan_index >= ae_plan_entries)
        return;
    hdr_exposure e[ae_exposures];
    // Builds all views before any exposure is changed, so a missing parameters pointer ends the
    // call with the plan untouched.
    for (uint32_t i = 0; i < n; ++i) {
        ae_exposure_result &r = results->exposures[i];
        if (!r.parameters) return;
        // Exposures beyond the table share descriptor 0: with two descriptors, exposure 3 uses the
        // first. A non-null table therefore needs at least one entry.
        const sensor_descriptor *d =
            descriptors ? &descriptors[i < descriptor_count ? i : 0] : nullptr;
        e[i] = {&r.parameters[plan_index],
                r.units ? &r.units[plan_index] : nullptr,
                &limits[i],
                d,
                time_steps ? std::max(time_steps[i], 1u) : 1u,
                &time_locked[i],
                gain_locked[i],
                0};
    }
    const pair_context ctx{timing, gain_stages, optics, two_exposure};
    ratio_constraint entries[max_constraints];
    const uint32_t end = n - 1;
    uint32_t count =
        build_constraints(ratio_limits->first_pair, gain_stages, e[0], e[end], entries);
    // Power 0 in two-exposure mode makes the longest exposure absorb violations; otherwise the
    // shortest does.
    limit_pair(ctx, entries, count, e[0], e[end], ae_hdr_ratio_range(tuning, *ratio_limits, true),
               two_exposure ? 0.0f : 1.0f);
    if (n <= 2) return;
    const ae_ratio_range other = ae_hdr_ratio_range(tuning, *ratio_limits, false);
    for (uint32_t i = 1; i < end; ++i) {
        // Rebuilt for every pair because the previous one changed the values and locks of e[i -
        // 1]. That exposure is settled by now, so only e[i] gets the per-quantity moves.
        count = build_constraints(ratio_limits->other_pairs, gain_stages, e[i - 1], e[i], entries);
        limit_pair(ctx, entries, count, e[i - 1], e[i], other, 0.0f);
    }
}
