// The limits of every exposure of a run, and the road that decides their
// total target exposures.
#include "ae/ae_exposure_time_step.h"
#include "ae/ae_numeric.h"
#include "ae/ae_run_steps.h"
#include "ae/ae_sensor_units.h"

namespace zo {

// Narrows the exposure limits of a run and then chooses how its total target exposures are
// decided. Time steps come first, because the limit functions take them; manual times, manual
// gains and sensor limits are then applied in turn to the same requested_limits. ae_take_road
// follows and picks the manual, given-totals or automatic path. The verdict comes from the manual
// time limits alone, and ae_run returns it only after finishing the run.
result_code ae_set_run_limits(ae_run_context &run) {
    ae_state &s = run.s;
    const ae_run_inputs &in = run.in;
    for (uint32_t i = 0; i < ae_exposures; ++i) {
        // Exposures past the caller's descriptors take the first one, and
        // with it the first one's step.
        if (i > 0 && i >= in.descriptor_count) {
            // Entry 0 is always computed before it is copied: with two descriptors, steps 0 and 1
            // are calculated and the rest repeat step 0.
            s.time_step[i] = s.time_step[0];
            continue;
        }
        const sensor_descriptor *d = descriptor_for(in.descriptors, in.descriptor_count, i);
        s.time_step[i] = calculate_exposure_time_step(d);
    }
    for (uint32_t i = 0; i < in.n; ++i) {
        // A manual array may cover only some exposures: an entry of zero or less leaves that
        // exposure's flag at 0.
        run.manual_time[i] = in.manual_times && in.manual_times[i] > 0;
        run.manual_gain[i] = (in.manual_gains && in.manual_gains[i] > 0.0f) ||
                             (in.manual_iso && in.manual_iso[i] > 0);
        run.target[i][0] = s.convergence.stabilized_total[i];
        // Copied before the calls below change requested_limits, so working_limits keeps the
        // limits as they were before this run's manual and sensor bounds.
        s.working_limits[i] = s.requested_limits[i];
    }
    const result_code verdict = set_manual_exposure_limits(
        s.sensor_timing, in.descriptor_count, in.descriptors, s.time_step, in.manual_limits,
        in.manual_times, s.ratio_limits, in.n, s.requested_limits);
    set_manual_gain_limits(s.base_iso, s.gain_stages, s.analog_stage_index, in.manual_limits,
                           in.manual_iso, in.manual_gains, in.n, run.two_exposure_state,
                           in.descriptors, s.requested_limits);
    set_sensor_exposure_limits(in.manual_gains, in.manual_iso, s.sensor_timing, in.descriptor_count,
                               in.descriptors, s.time_step, s.gain_stages, in.n,
                               s.requested_limits);
    return verdict;
}

// Only the presence of the arrays counts here, not their values. Manual gains or ISO together with
// times need a fixed iris; with a movable one the run uses the manual totals if given, otherwise
// the automatic path.
void ae_take_road(ae_run_context &run) {
    const ae_run_inputs &in = run.in;
    if ((in.manual_gains || in.manual_iso) && in.manual_times && run.fixed_iris)
        ae_manual_exposure(run);
    else if (in.manual_totals)
        ae_manual_totals(run);
    else
        ae_automatic_road(run);
}

namespace {

// A time at a total gain, as every total limit takes it.
uint32_t total_at(uint32_t time, float gain) {
    // 10000 at a gain of 1.5 gives 15000. A product beyond 32 bits is held at the maximum instead
    // of wrapping.
    return trunc_u32(float(time) * gain);
}

}  // namespace

// Shortest time at the lowest total gain, the lower end of what the limits can reach;
// largest_total is its counterpart.
uint32_t smallest_total(const exposure_limits &l) {
    return total_at(l.min_exposure_time, get_minimum_total_gain(&l));
}

uint32_t largest_total(const exposure_limits &l) {
    return total_at(l.max_exposure_time, get_maximum_total_gain(&l));
}

// Builds both limits and leaves the decision to force_converge_within. The ring and its position
// belong to the caller and must persist between calls; the ring needs ae_force_ring_length
// entries.
uint8_t force_converge_at_limits(const exposure_limits &l, uint32_t time_step, uint32_t new_total,
                                 uint32_t previous_target, uint32_t frame_total,
                                 uint32_t metered_frame_total, uint8_t *ring,
                                 int32_t *ring_position, uint8_t frozen) {
    // Takes the gains from sound_ranges_of, unlike smallest_total and largest_total, so the limits
    // here need not equal theirs.
    const sound_gain_ranges ranges = sound_ranges_of(l);
    const float gmax = ranges.maximum_total, gmin = ranges.minimum_total;
    // Each limit is paired with the total that one time step is worth at the same gain: a step of
    // 10 at gain 8 gives 80.
    const total_limit largest{total_at(l.max_exposure_time, gmax), total_at(time_step, gmax)};
    const total_limit smallest{total_at(l.min_exposure_time, gmin), total_at(time_step, gmin)};
    return force_converge_within(new_total, previous_target, frame_total, metered_frame_total,
                                 largest, smallest, ring, ring_position, ae_force_ring_length,
                                 frozen);
}

}  // namespace zo
