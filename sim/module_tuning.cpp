// The tuning file and the NVM of the simulated module.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/config/tuning_view_colour.h"

#include "sim/ae_tuning_record.h"
#include "sim/camera_module.h"
#include "sim/locus_builder.h"
#include "sim/nvm_builder.h"
#include "sim/shading_truth.h"
#include "sim/tone_tuning.h"
#include "sim/tuning_writer.h"

namespace sim {

namespace {

// The warmest light the module's white balance corrects for, and the
// warmest it takes for daylight once the frame reads as outdoors.
constexpr uint16_t k_module_lowest_cct = 2700;
constexpr uint16_t k_module_lowest_daylight_cct = 5000;

// A white-balance head a camera could ship: candidate limits, convergence
// times of one second, the CCT window and the band weights.
void put_awb_head(std::vector<uint8_t> &record) {
    const auto put = [&record](size_t at, uint16_t v) { zo_test::put_u16(record, at, v); };
    put(offsetof(zo::awb_head, white_map_blend_q8), 256);
    put(offsetof(zo::awb_head, saturated_count_limit), 3);
    put(offsetof(zo::awb_head, dark_limit_base), 2);
    put(offsetof(zo::awb_head, dark_limit_slope_q8), 13);
    put(offsetof(zo::awb_head, convergence_time_1_q8), 256);
    put(offsetof(zo::awb_head, convergence_time_2_q8), 256);
    put(offsetof(zo::awb_head, convergence_time_3_q8), 256);
    put(offsetof(zo::awb_head, white_point_filter_length), 8);
    put(offsetof(zo::awb_head, min_candidate_count), 5);
    // Grey candidates within 1.28 times the outer band's reach of the locus:
    // the built-in 2.25 lets a red floor (R/G 2.4 under a 2856 K lamp) into
    // every grey-world estimate, and the white map then searches beside it.
    put(offsetof(zo::awb_head, locus_margin_q8), 328);
    put(offsetof(zo::awb_head, band1_extension_q8), 307);
    put(offsetof(zo::awb_head, band2_extension_q8), 410);
    put(offsetof(zo::awb_head, reserved_32_q8), 333);
    put(offsetof(zo::awb_head, reserved_36_q8), 102);
    put(offsetof(zo::awb_head, max_cct_window_width), 5);
    put(offsetof(zo::awb_head, min_cct_window_width), 3);
    put(offsetof(zo::awb_head, band1_weight_q16), 13107);
    // The outer band at 0.3 rather than the built-in 0.09: the CCT window
    // follows the combined estimate, which moves bluer as bright greys clip,
    // and the greys at the window's low edge then drop from the inner band
    // into the outer one. At 0.09 a tenth more exposure moved the white
    // point by 0.03 in B/G; at 0.3 by a third of that.
    put(offsetof(zo::awb_head, band2_weight_q16), 19661);
    put(offsetof(zo::awb_head, polygon_distance_low_q8), 26);
    put(offsetof(zo::awb_head, skin_radius_q8), 128);
    record[offsetof(zo::awb_head, brightness_lower)] = 10;
    record[offsetof(zo::awb_head, brightness_upper)] = 100;
}

// The AWB record with one light-source table: the sensor's blackbody locus.
std::vector<uint8_t> awb_locus_record(const std::vector<uint8_t> &entries, uint16_t entry_count) {
    zo_test::record_builder r{260, 100, {}};
    zo_test::byte_sink &b = r.body;
    b.u16(3);  // algorithm version: above 2 the NVM light-source calibration runs
    for (uint32_t at = 0x0a; at < 0x46; at += 2) {
        const uint16_t default_cct = 5000, locus_points = 32;
        b.u16(at == 0x14 ? default_cct : at == 0x2a ? locus_points : 0);
    }
    b.u16(0).u16(1).u16(0).u16(0);  // lux rows, light-source tables, skin points, adaptation rows
    b.f32(0.0f).u16(entry_count).raw(entries);
    b.zeros(8);
    std::vector<uint8_t> record = r.finish();
    put_awb_head(record);
    return record;
}

// The shading adaptor as a camera ships it: weights with light-source
// estimation, recomputed on a 9-mired move or every second, a 0.3 s
// crossfade, and the whole correction at every light level (the corners are
// corrected flat; no vignetting is left in for noise).
std::vector<uint8_t> shading_record() {
    zo_test::record_builder r{262, 103, {}};
    const uint16_t mode = 2, mired_threshold = 6553, update_interval_ms = 1000,
                   convergence_time_ms = 300;
    r.body.u16(mode).u16(mired_threshold).u16(update_interval_ms).u16(convergence_time_ms);
    r.body.u16(uint16_t(-1));       // the record's value, unread
    r.body.u16(1).u16(0).u16(100);  // luma strength 100 % from 0 lux
    return r.finish();
}

}  // namespace

std::vector<std::vector<uint8_t>> camera_module::made_tuning_records() const {
    const wavelengths &grid = sensor_.grid();
    const auto locus = [this, &grid](float cct) {
        const auto wp = white_point(light_per_lux(grid, light_kind::blackbody, cct));
        return std::array<float, 2>{static_cast<float>(wp[0]), static_cast<float>(wp[1])};
    };
    const std::vector<uint8_t> entries = zo_test::locus_entries(spec_.locus_ccts, locus);
    // Scene-change detection is off in the built-in tuning; the module
    // switches it on, with the built-in weights, so that cuts are reported.
    // The lux table admits lights from 2700 K up below 10 000 lux: the
    // module's lamps are no warmer, and foliage or brown ground under a lamp
    // pulls the estimates toward the locus's warm end, where a window
    // reaching 1900 K leaves out the grey card (10 degrees off under a
    // 2856 K lamp). Candle and sodium light are corrected only to 2700 K and
    // look warm. From 20 000 lux (between, the limit rises with the lux)
    // only daylight, 5000 K up: a frame that bright is outdoors, and where a
    // bright overcast sky clips and drops out of the estimates, the ground
    // and foliage left over read as 4300 K under D65 and the window would
    // follow them past the grey card (9 degrees off).
    const uint16_t highest = *std::max_element(spec_.locus_ccts.begin(), spec_.locus_ccts.end());
    const std::vector<lux_limit_row> rows = {{0, k_module_lowest_cct, highest},
                                             {10000, k_module_lowest_cct, highest},
                                             {20000, k_module_lowest_daylight_cct, highest}};
    return {with_estimation_lux_limits(
                awb_locus_record(entries, static_cast<uint16_t>(spec_.locus_ccts.size())), rows),
            zo_test::base_iso_record(100),
            zo_test::scd_record(1, 0, {}),
            shading_record(),
            ae_tuning_record(spec_.ae_convergence_time_q8, {}, spec_.ae_alternating_two_exposures),
            gbce_record()};
}

std::vector<uint8_t> camera_module::tuning_file() const {
    return tuning_file(tuning_records());
}

std::vector<uint8_t> camera_module::tuning_file(
    const std::vector<std::vector<uint8_t>> &records) const {
    return zo_test::kvob_container(records);
}

std::vector<uint8_t> camera_module::made_nvm() const {
    zo_test::nvm_description d;
    d.af_valid = 1;
    // The factory measured the lens before the unit's drift.
    const lens_model factory(as_characterized(spec_.lens));
    d.infinity = static_cast<int16_t>(std::lround(factory.in_focus_position(1e12, 0.0)));
    d.macro = static_cast<int16_t>(std::lround(factory.in_focus_position(100.0, 0.0)));
    const sensor_spec &s = spec_.sensor;
    const double span = std::ldexp(1.0, s.bit_depth) - 1.0 - s.black_level;
    // Each light is measured with the green channel at half of the full scale.
    const auto dn = [&](double relative) {
        return static_cast<uint16_t>(std::lround(s.black_level + 0.5 * relative * span));
    };
    const auto code = [](double v) {
        return static_cast<uint8_t>(std::clamp(std::lround((v - 0.27) / 0.22 * 255.0), 0L, 255L));
    };
    for (size_t i = 0; i < spec_.lights.size() && i < 16; ++i) {
        const reference_light &light = spec_.lights[i];
        const spectrum power = light_per_lux(sensor_.grid(), light.kind, light.cct);
        const chromaticity xy = cie_xy(sensor_.grid(), power);
        const auto wp = white_point(power);
        zo_test::nvm_light_source ls;
        ls.x_code = code(xy.x);
        ls.y_code = code(xy.y);
        // Raster order of the colour order 0: Gr R / B Gb.
        ls.channel = {dn(1.0), dn(wp[0]), dn(wp[1]), dn(1.0)};
        d.light_sources.push_back(ls);
    }
    return zo_test::build_nvm(d);
}

}  // namespace sim
