// The exposure program: in which order time and gain grow with the total, and
// the total that a time and its gains realise.
#include "ae/ae_exposure_program.h"

#include <algorithm>

#include "ae/ae_numeric.h"

namespace zo {

// Clearing the record first leaves 0 for whichever part is absent, and
// update_total_target_exposure takes a 0 as no factor.
bool exposure_optics_of(const cmc_data &cmc, exposure_optics &out) {
    out = {};
    if (cmc.aperture) out.lens_fnumber_x100 = cmc.aperture->fnumber_x100;
    if (cmc.optomechanics) out.nd_transmittance = cmc.optomechanics->nd_transmittance;
    return cmc.aperture != nullptr || cmc.optomechanics != nullptr;
}

}  // namespace zo

// Walks a staircase on which time and gain grow in turn, and stops at the first row whose end
// reaches the total. With t1 = 10000, gmin = 1 and g1 = 4, a total of 20000 passes the first row
// (10000) and stops at the second (40000): time 10000, gain 2.
extern "C" void calculate_distribution(const exposure_limits *limits, uint32_t total,
                                       exposure_parameters *parameters) {
    using namespace zo;
    if (limits == nullptr || parameters == nullptr) return;
    // Both products are positive and finite (sound stage ranges), so every
    // division below has a divisor; the times divide only once a row has
    // shown them to be non-zero.
    const sound_gain_ranges ranges = sound_ranges_of(*limits);
    const float gmin = ranges.minimum_total, gmax = ranges.maximum_total;
    const uint32_t t1 = limits->program_time_1, t2 = limits->program_time_2;
    const uint32_t tmax = limits->max_exposure_time;
    const float g1 = limits->program_gain_1, g2 = limits->program_gain_2;
    const float t = float(total);

    // These values stay when no row reaches the total, so a request beyond tmax x gmax gets the
    // longest time at full gain.
    uint32_t time = tmax;
    float gain = gmax;
    // A total of 0 ends here with time 0, since min_exposure_time is not applied in this function.
    if (round_u32(float(t1) * gmin) >= total) {
        time = trunc_u32(t / gmin);
        gain = gmin;
    } else if (round_u32(g1 * float(t1)) >= total) {
        time = t1;
        gain = t / float(t1);
    } else if (round_u32(g1 * float(t2)) >= total && usable_divisor(g1)) {
        time = round_u32(t / g1);
        gain = g1;
    } else if (round_u32(g2 * float(t2)) >= total) {
        time = t2;
        gain = t / float(t2);
    } else if (round_u32(g2 * float(tmax)) >= total && usable_divisor(g2)) {
        time = round_u32(t / g2);
        gain = g2;
    } else if (round_u32(float(tmax) * gmax) >= total) {
        time = tmax;
        // The row test rounds, so the quotient can pass gmax: 1000 us at gmax 1.0006 admits a
        // total of 1001, whose gain of 1.001 is cut to 1.0006.
        gain = std::min(gmax, t / float(tmax));
    }
    parameters->exposure_time = time;
    parameters->total_target_exposure = total;
    // Stage 0 carries the whole gain, even past its own range; limit_and_redistribute_mode spreads
    // it over the stages.
    parameters->stages[0].gain = gain;
    for (uint32_t k = 1; k < stage_count(*parameters); ++k) parameters->stages[k].gain = 1.0f;
}

extern "C" void update_total_target_exposure(const exposure_optics *optics,
                                             exposure_parameters *parameters) {
    using namespace zo;
    if (parameters == nullptr) return;
    float aperture = 1.0f, nd = 1.0f;
    if (optics) {
        const float f = parameters->aperture_fnumber;
        if (f > 0.0f && optics->lens_fnumber_x100 != 0) {
            const float lens = float(optics->lens_fnumber_x100) / 100.0f;
            // Light falls with the square of the F-number: an F2 lens set to F4 gives 4 / 16 =
            // 0.25.
            aperture = lens * lens / (f * f);
        }
        if (parameters->nd_filter && optics->nd_transmittance != 0)
            nd = float(optics->nd_transmittance) / float(cmc_nd_transmittance_unity);
    }
    parameters->total_target_exposure = round_u32(float(parameters->exposure_time) *
                                                  exposure_total_gain(*parameters) * aperture * nd);
}

extern "C" void copy_gains(const exposure_parameters *from, exposure_parameters *to) {
    if (from == nullptr || to == nullptr) return;
    // The count comes from the source, so stages of the target beyond it keep their gains.
    for (uint32_t k = 0; k < zo::stage_count(*from); ++k) to->stages[k].gain = from->stages[k].gain;
}
