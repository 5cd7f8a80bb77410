// The AF filter responses from the sample sums.
#include <algorithm>
#include <cmath>

#include "sim/camera_state.h"

namespace sim {

namespace {

// How much of each filter's response pixel noise makes: the fine filter
// passes more of it.
constexpr double noise_share[2] = {0.3, 0.1};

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
}

}  // namespace sim
