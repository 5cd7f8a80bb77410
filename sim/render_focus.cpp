// The AF filter responses from the sample sums.
//
// With the sensor's filters (statistics_options::af_sensor_filters) each cell reports the mean of a
// filter's cored output over the block's green pixels: |output| less a coring threshold of twice
// the noise rms the ISP expects at the pixel's level, 0 below it. Texture responds at its edges, a
// small share of the pixels where it far outweighs the threshold; elsewhere a pixel's output is
// filtered noise, of which the coring lets through only the tail: a mean of 0.017 rms, with a
// spread of 0.106 rms per pixel. So the two add, and from frame to frame only the noise's share
// moves, by that spread over the square root of the pixels: the mean of a textureless cell is a
// stable floor.
#include <algorithm>
#include <cmath>

#include "sim/camera_state.h"

namespace sim {

namespace {

// White-noise gain of each filter, as its band's centre frequency: the fine
// band-pass passes one and a half times the noise of the coarser one.
constexpr double noise_gain[2] = {1.0, 2.0 / 3.0};
// The coring threshold, in noise rms.
constexpr double coring = 2.0;
// Output gain of each filter. The module's second filter is scaled so that on
// sharp texture it reads a little under 0.6 of the first (1.69 in the ratio
// fv1 / fv2 at focus); as the texture blurs the fine filter loses more, and
// the ratio falls to about 1.56 a coarse step (26 positions) from focus, 1.37
// at two and 1.22 at three, under the 1.2464 the search takes as neutral
// before it has learnt the module's own, and towards 0.95 far out of focus.
constexpr double output_gain[2] = {1.0, 0.56};

// Fractional bits of the reported means (in sensor codes). A region of the
// default focus window sums about 230 cells of the grid the library lays it
// on; a textureless region at the exposure target (a mid-grey level of 0.2 to
// 0.4 at base gain: about 9 codes of noise rms, 0.15 codes of cored mean) then
// reads about 230 x 0.15 x 4096 = 140 000, near the module's reference
// contrast magnitude of 131 072, which is where the focus value's lowest
// percentile of a tuned module lies; a cell with texture reads thousands
// (a sharp 0.2 texture on foliage about 25 000), above the few thousand that
// scene detection takes for a flat cell.
constexpr int fraction_bits = 12;

// The earlier model's share of the pixel noise in each response, whose cell
// floor moves by 0.3 of itself from frame to frame.
constexpr double earlier_noise_share[2] = {0.3, 0.1};

// The cored noise's mean and spread per pixel, in noise rms.
struct cored_noise {
    double mean, spread;
};

cored_noise cored(double tau) {
    constexpr double inv_sqrt_2pi = 0.3989422804014327;
    const double density = inv_sqrt_2pi * std::exp(-0.5 * tau * tau);
    const double tail = 0.5 * std::erfc(tau / std::sqrt(2.0));
    const double mean = 2.0 * (density - tau * tail);
    const double square = 2.0 * ((1.0 + tau * tau) * tail - tau * density);
    return {mean, std::sqrt(std::max(square - mean * mean, 0.0))};
}

}  // namespace

void finish_focus(camera_state &st) {
    const statistics_options &so = st.options.statistics;
    const sensor_spec &ss = st.module.sensor().spec();
    const exposure_setting &e = st.plans[st.exposure_count / 2];
    const double per_electron = e.analog_gain * e.digital_gain / ss.full_well_e;
    const double read = per_electron * ss.read_noise_e;
    const double full = std::ldexp(1.0, ss.bit_depth) - 1.0 - ss.black_level;
    const double codes = full * std::ldexp(1.0, fraction_bits);
    const cored_noise floor = cored(coring);

    const size_t af_cells = size_t{so.af_width} * so.af_height;
    if (af_cells) {
        st.filter_1.resize(af_cells);
        st.filter_2.resize(af_cells);
        const uint16_t bw = static_cast<uint16_t>(ss.active_width / so.af_width);
        const uint16_t bh = static_cast<uint16_t>(ss.active_height / so.af_height);
        // Half a Bayer block's pixels are green.
        const double pixels = std::max(0.5 * bw * bh, 1.0);
        // The earlier model's responses: sums over the block's pixels.
        const double earlier_scale = static_cast<double>(bw) * bh * full / 16.0;
        for (size_t c = 0; c < af_cells; ++c) {
            const double *f = &st.focus_sums[c * 4];
            const double count = std::max(f[3], 1.0);
            const double green = f[2] / count;
            const double pixel_noise = std::sqrt(std::max(green, 0.0) * per_electron + read * read);
            int32_t *out[2] = {&st.filter_1[c], &st.filter_2[c]};
            for (int k = 0; k < 2; ++k) {
                const double texture = std::max(f[k] / count, 0.0);
                if (!so.af_sensor_filters) {
                    const double signal = f[k] / count * (1.0 + 0.01 * st.normal());
                    const double noise =
                        pixel_noise * earlier_noise_share[k] * std::fabs(1.0 + 0.3 * st.normal());
                    *out[k] = static_cast<int32_t>(
                        std::lround(std::min((signal + noise) * earlier_scale, 2e9)));
                    continue;
                }
                const double rms = pixel_noise * noise_gain[k];
                const double mean = texture + floor.mean * rms;
                const double value =
                    output_gain[k] * (mean + floor.spread * rms / std::sqrt(pixels) * st.normal());
                // A second draw per filter keeps the noise sequence of the
                // grids of later frames as with the earlier model.
                static_cast<void>(st.normal());
                *out[k] = static_cast<int32_t>(std::lround(std::clamp(value * codes, 0.0, 2e9)));
            }
        }
        st.af.width = so.af_width;
        st.af.height = so.af_height;
        st.af.block_width = bw;
        st.af.block_height = bh;
        st.af.filter_response_1 = st.filter_1.data();
        // A sensor with one filter hands in no second response.
        st.af.filter_response_2 = so.af_second_filter ? st.filter_2.data() : nullptr;
    }
}

}  // namespace sim
