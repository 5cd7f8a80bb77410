// The phase-detection grid from the sample sums: per cell the defocus of the
// textures under it in lens positions, with the module's bias and a noise
// that grows as the confidence falls; the confidence falls on flat surfaces,
// far out of focus and in low light, where the pixels' noise drowns the
// texture the phase detection matches.
#include <algorithm>
#include <cmath>
#include <limits>

#include "sim/camera_state.h"

namespace sim {

namespace {

// The level of a mid grey, as a fraction of the full scale, at which the
// pixel noise is judged.
constexpr double mid_grey = 0.18;

}  // namespace

void finish_depth(camera_state &st) {
    const statistics_options &so = st.options.statistics;
    const depth_sensor_options &ds = so.depth;
    const size_t cells = size_t{so.depth_width} * so.depth_height;
    if (!cells) return;
    const sensor_spec &ss = st.module.sensor().spec();
    const exposure_setting &e = st.plans[st.exposure_count / 2];
    const double per_electron = e.analog_gain * e.digital_gain / ss.full_well_e;
    const double read = per_electron * ss.read_noise_e;
    const double pixel_noise = std::sqrt(mid_grey * per_electron + read * read);

    st.defocus.resize(cells);
    st.confidence.resize(cells);
    for (size_t c = 0; c < cells; ++c) {
        const double *d = &st.depth_sums[c * 3];
        const double energy = d[0] / std::max(d[2], 1.0);
        const double defocus = d[0] > 0.0 ? d[1] / d[0] : 0.0;
        const double snr = pixel_noise > 0.0 ? energy / pixel_noise : 0.0;
        const double texture = std::min(1.0, energy / ds.confident_energy);
        const double focus = std::exp2(-std::fabs(defocus) / ds.halving_defocus);
        const double light = snr * snr / (snr * snr + ds.halving_snr * ds.halving_snr);
        const double confidence =
            ds.fixed_confidence >= 0
                ? std::min(ds.fixed_confidence, 255) / 255.0
                : std::clamp(ds.confidence_scale * texture * focus * light, 0.0, 1.0);
        const double sigma =
            ds.noise_positions + ds.low_confidence_noise_positions * (1.0 - confidence);
        const double reading = defocus + ds.bias_positions + sigma * st.normal();
        st.defocus[c] = static_cast<int32_t>(std::lround(std::clamp(reading, -1e9, 1e9)));
        st.confidence[c] = static_cast<uint32_t>(std::lround(255.0 * confidence));
    }
    if (ds.extreme_defocus) {
        for (size_t c = 0; c < cells; ++c) {
            st.defocus[c] =
                c % 2 ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
            st.confidence[c] = 200;
        }
    }
    st.depth.type = 0;
    st.depth.header = st.depth_header.data();
    st.depth.defocus = st.defocus.data();
    st.depth.confidence = st.confidence.data();
    st.depth.width = so.depth_width;
    st.depth.height = so.depth_height;
}

}  // namespace sim
