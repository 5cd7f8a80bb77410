// From the sample sums to the statistics records: the ISP's shading
// correction, shot and read noise of each cell's pixels, 8-bit RGBS cells
// with their saturated share, the stitched HDR grid, histograms and IR.
#include <algorithm>
#include <cmath>

#include "sim/camera_state.h"
#include "toolkit/color_order.h"

namespace sim {

namespace {

// Nearest 8-bit value; NaN reads 0.
uint8_t to_u8(double v) {
    // The tests run so that the cast never sees a value outside 0..255, where it would be
    // undefined: NaN fails the first comparison, and the cap comes before the half is added. 12.6
    // becomes 13.1 and truncates to 13.
    return static_cast<uint8_t>(v > 0.0 ? (v < 255.0 ? v + 0.5 : 255.0) : 0.0);
}

// Squared distance of a cell's centre from the image centre, as a share of the squared half
// diagonal: 0 in the middle, towards 1 at the corners. It works in pixels so that an oblong image
// keeps true distances. For 4000 x 3000 pixels and a 16 x 12 grid, cell (0, 0) has dx -1875 and dy
// -1375, so 5406250 / 6250000 = 0.865.
double cell_radius2(const camera_state &st, size_t x, size_t y) {
    const statistics_options &so = st.options.statistics;
    const sensor_spec &ss = st.module.sensor().spec();
    const double w = ss.active_width, h = ss.active_height;
    const double dx = ((x + 0.5) / so.grid_width - 0.5) * w;
    const double dy = ((y + 0.5) / so.grid_height - 0.5) * h;
    return (dx * dx + dy * dy) / ((w * w + h * h) / 4.0);
}

// A table value at a point of the image (0..1 each way), bilinear between cells.
double table_gain(const sa_results &t, int site, double fx, double fy) {
    const uint16_t *table = t.tables[site];
    // An absent or empty table means no correction, hence the neutral gain.
    if (!table || t.width == 0 || t.height == 0) return 1.0;
    const double x = fx * (t.width - 1), y = fy * (t.height - 1);
    // Stopping one short of the last column leaves a right-hand neighbour at fx = 1, where ax
    // becomes 1. A table one column wide uses column 0 for both neighbours.
    const int x0 = std::min(static_cast<int>(x), std::max(t.width - 2, 0));
    const int y0 = std::min(static_cast<int>(y), std::max(t.height - 2, 0));
    const int x1 = std::min(x0 + 1, t.width - 1), y1 = std::min(y0 + 1, t.height - 1);
    const double ax = x - x0, ay = y - y0;
    const auto at = [&](int cx, int cy) { return static_cast<double>(table[cy * t.width + cx]); };
    const double v = (at(x0, y0) * (1 - ax) + at(x1, y0) * ax) * (1 - ay) +
                     (at(x0, y1) * (1 - ax) + at(x1, y1) * ax) * ay;
    // Entries are fixed point: with 10 fraction bits, 1536 reads 1.5.
    return v / std::ldexp(1.0, static_cast<int>(std::min<uint32_t>(t.fraction_bits, 30)));
}

}  // namespace

// Fills st.correction with one gain per channel and cell, row by row, which finish_grids
// multiplies into its means. The work is repeated only when the source of the gains or the number
// of cells changes.
void prepare_correction(camera_state &st) {
    const statistics_options &so = st.options.statistics;
    const size_t cells = size_t{so.grid_width} * so.grid_height;
    if (so.shading != shading_mode::corrected) {
        if (st.correction.size() != cells) st.correction.assign(cells, rgb{1.0, 1.0, 1.0});
        return;
    }
    // The tables of the shading adaptor when it gave any, otherwise those of
    // the characterized light nearest to the scene's.
    const uint64_t version = st.has_isp_shading ? (1ull << 63) | st.isp_shading_version
                                                : static_cast<uint64_t>(st.nearest_reference_cct);
    // The top bit marks the adaptor's tables, so its version 5000 and a light of 5000 K make
    // different keys.
    if (version == st.correction_version && st.correction.size() == cells) return;
    st.correction_version = version;
    st.correction.assign(cells, rgb{1.0, 1.0, 1.0});
    if (st.has_isp_shading) {
        color_order_sites sites[2] = {};
        // With a colour order that does not pass, the neutral gains just assigned stay. The
        // version is already stored, so later calls return early until it changes.
        if (check_color_order(st.isp_shading.color_order, sites) != result_ok) return;
        // Tables are numbered by the site's position, four to a row: x 1, y 1 is table 5. The gr
        // site's gain serves for both greens.
        const auto index = [](color_site s) { return s.x + 4 * s.y; };
        for (size_t y = 0; y < so.grid_height; ++y) {
            for (size_t x = 0; x < so.grid_width; ++x) {
                const double fx = (x + 0.5) / so.grid_width, fy = (y + 0.5) / so.grid_height;
                st.correction[y * so.grid_width + x] = {
                    table_gain(st.isp_shading, index(sites[0].r), fx, fy),
                    table_gain(st.isp_shading, index(sites[0].gr), fx, fy),
                    table_gain(st.isp_shading, index(sites[0].b), fx, fy)};
            }
        }
        return;
    }
    const sensor_model &sensor = st.module.sensor();
    // Blackbody holds unless one of the module's lights has this colour temperature.
    light_kind kind = light_kind::blackbody;
    for (const reference_light &l : st.module.lights())
        if (l.cct == st.nearest_reference_cct) kind = l.kind;
    const auto shading =
        sensor.shading(light_per_lux(sensor.grid(), kind, st.nearest_reference_cct));
    for (size_t y = 0; y < so.grid_height; ++y) {
        for (size_t x = 0; x < so.grid_width; ++x) {
            // The shading curve is spaced evenly in squared radius, from centre to corner. With 11
            // entries, 0.865 would give 8.65: entry 8 and 0.65 of the way to entry 9. Capping i
            // keeps entry i + 1 inside the curve at the very corner.
            const double at = std::clamp(cell_radius2(st, x, y), 0.0, 1.0) * (shading_radii - 1);
            const int i = std::min(static_cast<int>(at), shading_radii - 2);
            const double f = at - i;
            const rgb &a = shading[i], &b = shading[i + 1];
            // The gain undoes the falloff: where 0.8 of the light arrives, it is 1.25.
            st.correction[y * so.grid_width + x] = {1.0 / (a.r + (b.r - a.r) * f),
                                                    1.0 / (a.g + (b.g - a.g) * f),
                                                    1.0 / (a.b + (b.b - a.b) * f)};
        }
    }
}

// Needs the sums of render_cells and the gains of prepare_correction for the same grid. The
// records it fills point into vectors of st, so they hold only while those vectors are not
// reallocated.
void finish_grids(camera_state &st) {
    const statistics_options &so = st.options.statistics;
    const sensor_spec &ss = st.module.sensor().spec();
    const uint32_t n = st.exposure_count;
    const size_t cells = size_t{so.grid_width} * so.grid_height;
    const double samples = static_cast<double>(so.subsamples) * so.subsamples;
    const double per_sample = 1.0 / samples;
    // Pixels of one channel site (R, Gr, Gb or B) in a cell.
    const double pixels =
        std::max(1.0, static_cast<double>(ss.active_width) * ss.active_height / cells / 4.0);
    const uint8_t corrected = so.shading != shading_mode::uncorrected;

    // The position in the noise sequence is carried through all exposures and cells and stored
    // back after the loop, so the next call continues from it.
    uint32_t draw = st.normal_index;
    for (uint32_t k = 0; k < n; ++k) {
        const exposure_setting &e = st.plans[k];
        const double gain = e.analog_gain * e.digital_gain;
        // Variance of a cell's mean in full-scale units: shot noise grows
        // with the signal, read noise does not; both shrink with its pixels.
        const double electron = gain / ss.full_well_e;
        // With gain 2, a full well of 10000 e, read noise of 2 e and 1000 pixels, electron is
        // 0.0002, shot 2e-7 and read 1.6e-10. A mean of 0.5 then has a sigma of about 0.00032, or
        // 0.08 of an 8-bit step.
        const double shot = electron / pixels;
        const double read = electron * ss.read_noise_e * electron * ss.read_noise_e / pixels;
        const auto sigma = [&](double mean) {
            return std::sqrt(std::max(mean, 0.0) * shot + read);
        };
        std::vector<rgbs_cell> &out = st.cells[k];
        out.resize(cells);
        for (size_t c = 0; c < cells; ++c) {
            const cell_sums &sum = st.sums[k * cells + c];
            const rgb &gain_c = st.correction[c];
            const double r = sum.r * per_sample, g = sum.g * per_sample, b = sum.b * per_sample;
            const double sg = sigma(g);
            // Noise is added before the shading gain, so the correction amplifies it along with
            // the signal. Both greens share a mean but take separate draws.
            out[c].r = to_u8((r + sigma(r) * st.next_normal(draw)) * 255.0 * gain_c.r);
            out[c].gr = to_u8((g + sg * st.next_normal(draw)) * 255.0 * gain_c.g);
            out[c].gb = to_u8((g + sg * st.next_normal(draw)) * 255.0 * gain_c.g);
            out[c].b = to_u8((b + sigma(b) * st.next_normal(draw)) * 255.0 * gain_c.b);
            // render_cells counts green twice, so a fully clipped sample adds 4. With 16 samples,
            // a sum of 16 is a quarter: 63.75, stored as 64.
            out[c].saturation = to_u8(sum.saturated / (4.0 * samples) * 255.0);
        }
        rgbs_grid &grid = st.grids[k];
        grid.cells = out.data();
        grid.width = so.grid_width;
        grid.height = so.grid_height;
        grid.shading_corrected = corrected;
        grid.stitched = 0;
    }
    st.normal_index = draw;

    if (n > 1) {
        const double full = std::ldexp(1.0, ss.bit_depth) - 1.0;
        // The stitched sums are in the longest exposure's scale and reach up to this ratio, so the
        // record needs more bits than the sensor. 10 bits and a ratio of 16 give log2(1023 * 16 +
        // 1), just under 14, hence 14 bits.
        const double ratio =
            st.plans[0].total() > 0.0 ? st.plans[n - 1].total() / st.plans[0].total() : 1.0;
        const uint8_t bits =
            static_cast<uint8_t>(std::min(31.0, std::ceil(std::log2(full * ratio + 1.0))));
        const double top = std::ldexp(1.0, bits) - 1.0;
        st.hdr_cells.resize(cells);
        for (size_t c = 0; c < cells; ++c) {
            const double *h = &st.hdr_sums[c * 4];
            const rgb &gain_c = st.correction[c];
            // A mean of 2.5 at 10 bits with a gain of 1.2 becomes 2.5 * 1023 * 1.2 = 3069. The
            // clamp to top keeps a gained value within the announced bit depth.
            const auto value = [&](double sum, double g) {
                return static_cast<uint32_t>(std::clamp(sum / samples * full * g, 0.0, top) + 0.5);
            };
            hdr_rgbs_cell &cell = st.hdr_cells[c];
            cell.r = value(h[0], gain_c.r);
            cell.gr = cell.gb = value(h[1], gain_c.g);
            cell.b = value(h[2], gain_c.b);
            cell.saturation = to_u8(h[3] / (4.0 * samples) * 255.0);
        }
        st.hdr.cells = st.hdr_cells.data();
        st.hdr.width = so.grid_width;
        st.hdr.height = so.grid_height;
        st.hdr.bit_depth = bits;
        st.hdr.shading_corrected = corrected;
    }

    if (so.histograms) {
        const uint32_t total = static_cast<uint32_t>(cells * samples);
        for (uint32_t k = 0; k < n; ++k) {
            // These offsets must match the ones render_cells counts into: six blocks of 256 bins.
            // The channels block takes three counts per sample, hence its tripled total.
            uint32_t *bins = st.histogram_storage[k].data();
            kvo_histogram &h = st.histograms[k];
            h.bins = 256;
            h.r = bins;
            h.g = bins + 256;
            h.b = bins + 512;
            h.sum = bins + 768;
            h.channels = bins + 1024;
            h.luma = bins + 1280;
            h.r_count = h.g_count = h.b_count = h.sum_count = h.luma_count = total;
            h.channels_count = 3 * total;
        }
    }

    if (so.ir_grid) {
        // The middle exposure, chosen as in render_cells: index 1 of three, 0 of one.
        const uint32_t main = n / 2;
        st.ir_values.resize(cells);
        double ir = 0.0, green = 0.0;
        for (size_t c = 0; c < cells; ++c) {
            const cell_sums &sum = st.sums[main * cells + c];
            st.ir_values[c] =
                static_cast<uint16_t>(std::clamp(sum.ir / samples * 65535.0, 0.0, 65535.0) + 0.5);
            ir += sum.ir;
            green += sum.g;
        }
        st.ir.data = st.ir_values.data();
        st.ir.width = so.grid_width;
        st.ir.height = so.grid_height;
        // Infrared relative to green over the whole grid; a frame without green reads 0 instead of
        // dividing by zero.
        st.ir.ir_level = green > 0.0 ? static_cast<float>(ir / green) : 0.0f;
        st.ir.gain_factor = 1.0f;
    }
}

}  // namespace sim
