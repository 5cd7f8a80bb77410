// The AF filter responses and the phase-detection grid from the sample sums.
#include <algorithm>
#include <cmath>

#include "sim/camera_state.h"

namespace sim {

namespace {

// How much of each filter's response pixel noise makes: the fine filter
// passes more of it.
constexpr double noise_share[2] = {0.3, 0.1};
// Texture energy (green level x contrast) that gives the phase detection
// full confidence, and the defocus over which its confidence halves.
constexpr double confident_energy = 0.02;
constexpr double confidence_defocus = 400.0;

}  // namespace

void finish_focus(camera_state &st) {
    const statistics_options &so = st.options.statistics;
    const sensor_spec &ss = st.module.sensor().spec();
    const exposure_setting &e = st.plans[st.exposure_count / 2];
    const double per_electron = e.analog_gain * e.digital_gain / ss.full_well_e;
    const double read = per_electron * ss.read_noise_e;
    const double full = std::ldexp(1.0, ss.bit_depth) - 1.0 - ss.black_level;

    const size_t af_cells = size_t{so.af_width} * so.af_height;
    if (af_cells) {
        st.filter_1.resize(af_cells);
        st.filter_2.resize(af_cells);
        const uint16_t bw = static_cast<uint16_t>(ss.active_width / so.af_width);
        const uint16_t bh = static_cast<uint16_t>(ss.active_height / so.af_height);
        // Responses are sums over the block's pixels of the filter outputs.
        const double scale = static_cast<double>(bw) * bh * full / 16.0;
        for (size_t c = 0; c < af_cells; ++c) {
            const double *f = &st.focus_sums[c * 4];
            const double count = std::max(f[3], 1.0);
            const double green = f[2] / count;
            const double pixel_noise = std::sqrt(std::max(green, 0.0) * per_electron + read * read);
            int32_t *out[2] = {&st.filter_1[c], &st.filter_2[c]};
            for (int k = 0; k < 2; ++k) {
                const double signal = f[k] / count * (1.0 + 0.01 * st.normal());
                const double floor =
                    pixel_noise * noise_share[k] * std::fabs(1.0 + 0.3 * st.normal());
                *out[k] =
                    static_cast<int32_t>(std::lround(std::min((signal + floor) * scale, 2e9)));
            }
        }
        st.af.width = so.af_width;
        st.af.height = so.af_height;
        st.af.block_width = bw;
        st.af.block_height = bh;
        st.af.filter_response_1 = st.filter_1.data();
        st.af.filter_response_2 = st.filter_2.data();
    }

    const size_t depth_cells = size_t{so.depth_width} * so.depth_height;
    if (depth_cells) {
        st.defocus.resize(depth_cells);
        st.confidence.resize(depth_cells);
        for (size_t c = 0; c < depth_cells; ++c) {
            const double *d = &st.depth_sums[c * 3];
            const double energy = d[0] / std::max(d[2], 1.0);
            const double defocus = d[0] > 0.0 ? d[1] / d[0] : 0.0;
            // Flat surfaces give the phase detection nothing to match, and far
            // out of focus its pattern blurs away.
            const double confidence = std::min(1.0, energy / confident_energy) *
                                      std::exp2(-std::fabs(defocus) / confidence_defocus);
            const double sigma = 2.0 + 30.0 * (1.0 - confidence);
            st.defocus[c] = static_cast<int32_t>(std::lround(defocus + sigma * st.normal()));
            st.confidence[c] = static_cast<uint32_t>(std::lround(255.0 * confidence));
        }
        st.depth.type = 0;
        st.depth.header = st.depth_header.data();
        st.depth.defocus = st.defocus.data();
        st.depth.confidence = st.confidence.data();
        st.depth.width = so.depth_width;
        st.depth.height = so.depth_height;
    }
}

}  // namespace sim
