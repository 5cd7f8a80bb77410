// The rendered statistics against physics, where physics says what they must be.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "sim/camera.h"

namespace {

using sim::light_kind;
using sim::material;

sim::scene uniform(material m, double lux, light_kind kind = light_kind::daylight,
                   double cct = 6504.0, double texture = 0.0) {
    sim::scene s;
    s.name = "uniform";
    s.start.background = m;
    s.start.background_texture = texture;
    s.start.light.main = {kind, cct};
    s.start.light.lux = lux;
    return s;
}

sim::camera_options flat(uint32_t exposure_us, int subsamples = 3) {
    sim::camera_options o;
    o.statistics.shading = sim::shading_mode::none;
    o.statistics.subsamples = subsamples;
    o.initial_exposure_us = exposure_us;
    return o;
}

// A lit rectangle of the given light against the scene's light.
sim::region lamp(double left, double top, double right, double bottom, double light) {
    sim::region r;
    r.left = left;
    r.top = top;
    r.right = right;
    r.bottom = bottom;
    r.surface = material::grey_90;
    r.light = light;
    r.texture = 0.0;
    return r;
}

const rgbs_grid &grid(const sim::frame &f) {
    return *f.statistics.rgbs_grids[0];
}

struct channel_means {
    double gr = 0, r = 0, b = 0, gb = 0;
};

channel_means means(const rgbs_grid &g) {
    channel_means m;
    const size_t n = size_t{g.width} * g.height;
    for (size_t i = 0; i < n; ++i) {
        m.gr += g.cells[i].gr;
        m.r += g.cells[i].r;
        m.b += g.cells[i].b;
        m.gb += g.cells[i].gb;
    }
    m.gr /= n;
    m.r /= n;
    m.b /= n;
    m.gb /= n;
    return m;
}

TEST(SimRender, AGreyCardUnderD65IsNeutralAfterTheModulesWhiteBalanceGains) {
    const sim::camera_module module;
    auto cmc = module.characterization();
    const cmc_light_sources &lights = *cmc->data()->light_sources;
    const auto d65 = std::find_if(lights.colours, lights.colours + lights.num_light_sources,
                                  [](const cmc_light_source_colour &c) { return c.light_id == 6; });
    ASSERT_NE(d65, lights.colours + lights.num_light_sources);
    for (material card : {material::grey_18, material::grey_36}) {
        SCOPED_TRACE(sim::material_name(card));
        sim::camera cam(module, uniform(card, 1000.0), 3, flat(20000));
        const channel_means m = means(grid(cam.render()));
        const double g = (m.gr + m.gb) / 2.0;
        EXPECT_GT(g, 60.0);
        EXPECT_NEAR(m.r / (d65->r_g / 256.0) / g, 1.0, 0.015);
        EXPECT_NEAR(m.b / (d65->b_g / 256.0) / g, 1.0, 0.015);
        EXPECT_NEAR(m.gr, m.gb, 0.5);
    }
}

// A chart with greys from 3 % to 90 % and a lamp bright enough to clip.
sim::scene chart_and_lamp() {
    sim::scene s = uniform(material::grey_36, 3000.0);
    sim::region chart;
    chart.kind = sim::shape::colour_chart;
    chart.left = 0.1;
    chart.top = 0.2;
    chart.right = 0.6;
    chart.bottom = 0.8;
    chart.texture = 0.0;
    s.start.regions = {chart, lamp(0.7, 0.1, 0.9, 0.4, 40.0)};
    return s;
}

TEST(SimRender, DoublingTheExposureTimeDoublesUnsaturatedCells) {
    const sim::camera_module module;
    for (uint32_t t : {2000u, 5000u, 10000u}) {
        SCOPED_TRACE(t);
        sim::camera shorter(module, chart_and_lamp(), 1, flat(t));
        sim::camera longer(module, chart_and_lamp(), 1, flat(2 * t));
        const rgbs_grid &a = grid(shorter.render());
        const rgbs_grid &b = grid(longer.render());
        int compared = 0;
        for (size_t i = 0; i < size_t{a.width} * a.height; ++i) {
            const rgbs_cell &x = a.cells[i], &y = b.cells[i];
            if (y.saturation != 0 || std::max({y.gr, y.r, y.b, y.gb}) >= 250) continue;
            for (auto [u, v] : {std::pair{x.gr, y.gr}, {x.r, y.r}, {x.b, y.b}, {x.gb, y.gb}}) {
                EXPECT_NEAR(2.0 * u, v, 1.6) << "cell " << i;
                compared += u > 10;
            }
        }
        EXPECT_GT(compared, 1000);
    }
}

TEST(SimRender, SaturationCountsAppearExactlyWhereARegionClips) {
    // A lamp over cells 20..39 x 15..29 of the 80 x 60 grid and a second one
    // that covers half of column 60 (cells 50..59 and half of 60).
    sim::scene s = uniform(material::grey_18, 500.0);
    s.start.regions = {lamp(0.25, 0.25, 0.5, 0.5, 50.0),
                       lamp(50.0 / 80.0, 0.25, 60.5 / 80.0, 0.5, 50.0)};
    const sim::camera_module module;
    sim::camera cam(module, s, 1, flat(10000, 4));
    const rgbs_grid &g = grid(cam.render());
    for (int y = 0; y < g.height; ++y) {
        for (int x = 0; x < g.width; ++x) {
            SCOPED_TRACE(testing::Message() << "cell " << x << ", " << y);
            const rgbs_cell &c = g.cells[y * g.width + x];
            const bool rows = y >= 15 && y < 30;
            if (rows && ((x >= 20 && x < 40) || (x >= 50 && x < 60))) {
                EXPECT_EQ(c.saturation, 255);
                EXPECT_EQ(c.gr, 255);
                EXPECT_EQ(c.r, 255);
                EXPECT_EQ(c.b, 255);
            } else if (rows && x == 60) {
                EXPECT_EQ(c.saturation, 128);
            } else {
                EXPECT_EQ(c.saturation, 0);
                EXPECT_LT(c.gr, 100);
            }
        }
    }
}

// Largest difference between the mean green of two grid rows, relative to
// the frame's mean green.
double band_depth(const rgbs_grid &g) {
    std::vector<double> rows(g.height, 0.0);
    double all = 0.0;
    for (int y = 0; y < g.height; ++y) {
        for (int x = 0; x < g.width; ++x) rows[y] += g.cells[y * g.width + x].gr;
        rows[y] /= g.width;
        all += rows[y];
    }
    const auto [lo, hi] = std::minmax_element(rows.begin(), rows.end());
    return (*hi - *lo) / (all / g.height);
}

// The largest change of a cell between two columns.
int moved(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    int most = 0;
    for (size_t i = 0; i < a.size(); ++i) most = std::max(most, std::abs(a[i] - b[i]));
    return most;
}

std::vector<uint8_t> column(const rgbs_grid &g) {
    std::vector<uint8_t> out;
    for (int y = 0; y < g.height; ++y) out.push_back(g.cells[y * g.width].gr);
    return out;
}

TEST(SimRender, FlickerBandsRollAndVanishAtWholePeriods) {
    struct Case {
        double hz;
        uint32_t exposure_us;
        bool banded;
    } cases[] = {
        {100.0, 10000, false}, {100.0, 20000, false}, {100.0, 5000, true}, {100.0, 13000, true},
        {120.0, 8333, false},  {120.0, 16667, false}, {120.0, 4000, true}, {120.0, 12000, true},
    };
    const sim::camera_module module;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz, " << c.exposure_us << " us");
        // About half of the full scale at every exposure time.
        sim::scene s =
            uniform(material::grey_36, 17500000.0 / c.exposure_us, light_kind::blackbody, 4100.0);
        s.start.light.flicker_hz = c.hz;
        s.start.light.flicker_depth = 0.6;
        sim::camera cam(module, s, 2, flat(c.exposure_us));
        const rgbs_grid &first = grid(cam.render());
        const double depth = band_depth(first);
        const std::vector<uint8_t> before = column(first);
        const std::vector<uint8_t> after = column(grid(cam.render()));
        if (c.banded) {
            EXPECT_GT(depth, 0.1);
            // 33 333 us frames hold 3 1/3 periods of 100 Hz light: its bands
            // move on; they hold 4 periods of 120 Hz light, whose bands stay.
            if (c.hz == 100.0)
                EXPECT_GT(moved(before, after), 10);
            else
                EXPECT_LT(moved(before, after), 3);
        } else {
            EXPECT_LT(depth, 0.015);
        }
    }
}

// The summed responses of all AF cells through a sweep of the lens.
std::array<int, 2> sharpest_positions(const sim::camera_module &module, const sim::scene &s,
                                      bool sensor_filters) {
    std::array<double, 2> best{-1.0, -1.0};
    std::array<int, 2> at{-1, -1};
    sim::camera_options o = flat(10000);
    o.statistics.af_sensor_filters = sensor_filters;
    sim::camera cam(module, s, 4, o);
    for (int p = 0; p <= 1023; p += 3) {
        cam.move_lens(p);
        const af_grid &af = *cam.render().statistics.af_grids[0];
        std::array<double, 2> sum{};
        for (size_t i = 0; i < size_t{af.width} * af.height; ++i) {
            sum[0] += af.filter_response_1[i];
            sum[1] += af.filter_response_2[i];
        }
        for (int k = 0; k < 2; ++k)
            if (sum[k] > best[k]) best[k] = sum[k], at[k] = p;
    }
    return at;
}

TEST(SimRender, AfResponsesPeakAtTheRegionsInFocusPosition) {
    const sim::camera_module module;
    for (double depth : {120.0, 500.0, 2000.0, 20000.0}) {
        SCOPED_TRACE(depth);
        sim::scene s = uniform(material::grey_36, 1500.0, light_kind::daylight, 6504.0, 0.4);
        s.start.background_depth_mm = depth;
        const double focus = module.lens().in_focus_position(depth, 0.0);
        for (const bool sensor_filters : {false, true}) {
            const auto at = sharpest_positions(module, s, sensor_filters);
            EXPECT_NEAR(at[0], focus, 3.0);
            EXPECT_NEAR(at[1], focus, 6.0);
        }
    }
}

// The focus truth names what the default window shows something to focus on
// in: a lit panel nearer than a textured wall is no subject (the wall is),
// a textured card of the same size is (the nearer of two that share the
// window), and with no texture anywhere the largest region stays the truth.
TEST(SimRender, TheFocusTruthIsTheNearestTexturedRegionOfTheWindow) {
    const sim::camera_module module;
    struct focus_case {
        const char *name;
        double panel_texture;
        double panel_light;
        double wall_texture;
        double truth_mm;
    };
    const focus_case cases[] = {
        {"a lit panel before a textured wall", 0.0, 6.0, 0.05, 4000.0},
        {"a textured card before a textured wall", 0.2, 1.0, 0.05, 3000.0},
        {"a lit panel before a bare wall", 0.0, 6.0, 0.0, 3000.0},
    };
    for (const focus_case &c : cases) {
        SCOPED_TRACE(c.name);
        sim::scene s =
            uniform(material::grey_60, 300.0, light_kind::daylight, 6504.0, c.wall_texture);
        s.start.background_depth_mm = 4000.0;
        sim::region panel = lamp(0.33, 0.3, 0.67, 0.7, c.panel_light);
        panel.texture = c.panel_texture;
        panel.depth_mm = 3000.0;
        s.start.regions = {panel};
        sim::camera cam(module, s, 1, flat(10000));
        EXPECT_DOUBLE_EQ(cam.render().truth.focus_position,
                         module.lens().in_focus_position(c.truth_mm, 0.0));
    }
}

// The first and second filters' responses summed over the AF grid, frame by
// frame, at a fixed exposure and lens position.
std::vector<std::array<double, 2>> af_totals(const sim::scene &s, float gain, int32_t lens,
                                             int frames) {
    const sim::camera_module module;
    // The same picture level at every gain.
    sim::camera_options o = flat(static_cast<uint32_t>(10000 / gain));
    o.initial_gain = gain;
    o.initial_lens_position = lens;
    o.statistics.af_sensor_filters = true;
    sim::camera cam(module, s, 5, o);
    std::vector<std::array<double, 2>> out;
    for (int f = 0; f < frames; ++f) {
        const af_grid &af = *cam.render().statistics.af_grids[0];
        std::array<double, 2> sum{};
        for (size_t i = 0; i < size_t{af.width} * af.height; ++i) {
            sum[0] += af.filter_response_1[i];
            sum[1] += af.filter_response_2[i];
        }
        out.push_back(sum);
    }
    return out;
}

// Pixel noise sums over a cell's tens of thousands of pixels: a textureless
// scene gives each filter a floor that hardly moves from frame to frame, and
// that rises with the gain as the noise does.
TEST(SimRender, AfResponsesOfATexturelessSceneAreAStableNoiseFloor) {
    const sim::scene s = uniform(material::grey_36, 1500.0);
    const auto base = af_totals(s, 1.0f, 150, 12);
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        double mean = 0.0, square = 0.0;
        for (const auto &t : base) mean += t[k] / base.size();
        for (const auto &t : base) square += (t[k] - mean) * (t[k] - mean) / base.size();
        EXPECT_GT(mean, 0.0);
        EXPECT_LT(std::sqrt(square) / mean, 0.005);
    }
    // Shot noise at the same level: eight times the gain, about sqrt(8) times
    // the noise (read noise adds a little).
    const auto gained = af_totals(s, 8.0f, 150, 1);
    const double rise = gained[0][0] / base[0][0];
    EXPECT_GT(rise, 2.5);
    EXPECT_LT(rise, 3.5);
}

// A defocus disc keeps some of a texture's fine detail far out of focus: the
// fine filter still reads the texture above the noise floor there.
TEST(SimRender, AFarDefocusedTextureStaysAboveTheFineFiltersFloor) {
    const sim::camera_module module;
    sim::scene textured = uniform(material::grey_36, 1500.0, light_kind::daylight, 6504.0, 0.3);
    textured.start.background_depth_mm = 150.0;
    const sim::scene plain = uniform(material::grey_36, 1500.0);
    const int32_t far_off = static_cast<int32_t>(module.lens().in_focus_position(150.0, 0.0)) - 300;
    const double seen = af_totals(textured, 1.0f, far_off, 1)[0][0];
    const double floor = af_totals(plain, 1.0f, far_off, 1)[0][0];
    EXPECT_GT(seen, 1.5 * floor);
}

TEST(SimRender, PhaseDetectionReportsTheDefocusWhereThereIsTexture) {
    const sim::camera_module module;
    struct Case {
        double texture;
        int lens;
        bool confident;
    } cases[] = {{0.4, 150, true}, {0.4, 400, true}, {0.0, 150, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.texture << " at " << c.lens);
        sim::scene s = uniform(material::grey_36, 1500.0, light_kind::daylight, 6504.0, c.texture);
        s.start.background_depth_mm = 300.0;
        sim::camera cam(module, s, 4, flat(10000));
        cam.move_lens(c.lens);
        const depth_grid &d = *cam.render().statistics.depth_grids[0];
        const double wanted = module.lens().in_focus_position(300.0, 0.0) - c.lens;
        double defocus = 0.0, confidence = 0.0;
        const size_t n = size_t{d.width} * d.height;
        for (size_t i = 0; i < n; ++i) {
            defocus += d.defocus[i];
            confidence += d.confidence[i];
        }
        if (c.confident) {
            EXPECT_NEAR(defocus / n, wanted, 3.0);
            EXPECT_GT(confidence / n, 128.0);
        } else {
            EXPECT_LT(confidence / n, 5.0);
        }
    }
}

// The phase-detection grid's own errors: the module's bias shifts every
// reading, low light (the same exposure reached with gain) and a sensor that
// is never sure lower the confidence, and the noise is the seed's.
TEST(SimRender, PhaseDetectionReadsTheBiasAndLosesConfidenceInLowLight) {
    const sim::camera_module module;
    struct Case {
        const char *name;
        double bias;
        double lux;
        float gain;
        double scale;
        double confidence_low, confidence_high;
    } cases[] = {
        {"bright", 0.0, 1500.0, 1.0f, 1.0, 200.0, 255.0},
        {"biased", 12.0, 1500.0, 1.0f, 1.0, 200.0, 255.0},
        {"dark, high gain", 0.0, 15.0, 64.0f, 1.0, 0.0, 150.0},
        {"never sure", 0.0, 1500.0, 1.0f, 0.0, 0.0, 0.0},
    };
    const double wanted = module.lens().in_focus_position(300.0, 0.0) - 250.0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sim::scene s = uniform(material::grey_36, c.lux, light_kind::daylight, 6504.0, 0.4);
        s.start.background_depth_mm = 300.0;
        sim::camera_options o = flat(10000);
        o.initial_gain = c.gain;
        o.statistics.depth.bias_positions = c.bias;
        o.statistics.depth.confidence_scale = c.scale;
        sim::camera cam(module, s, 4, o);
        cam.move_lens(250);
        const depth_grid &d = *cam.render().statistics.depth_grids[0];
        double defocus = 0.0, confidence = 0.0;
        const size_t n = size_t{d.width} * d.height;
        for (size_t i = 0; i < n; ++i) {
            defocus += d.defocus[i];
            confidence += d.confidence[i];
        }
        EXPECT_GE(confidence / n, c.confidence_low);
        EXPECT_LE(confidence / n, c.confidence_high);
        if (c.scale > 0.0 && c.confidence_low > 0.0) {
            EXPECT_NEAR(defocus / n, wanted + c.bias, 2.0);
        }
    }
    // The same seed reads the same grid.
    sim::scene s = uniform(material::grey_36, 300.0, light_kind::daylight, 6504.0, 0.4);
    sim::camera a(module, s, 9, flat(10000)), b(module, s, 9, flat(10000));
    const depth_grid &da = *a.render().statistics.depth_grids[0];
    const depth_grid &db = *b.render().statistics.depth_grids[0];
    for (size_t i = 0; i < size_t{da.width} * da.height; ++i)
        EXPECT_EQ(da.defocus[i], db.defocus[i]);
}

// The library computes lux as K / (exposure x ISO) x luma mean / 255.
TEST(SimRender, TheTruthsTargetPutsMidGreyAtItsLevelAndTheLuxFormulaReadsTheTruth) {
    const sim::camera_module module;
    for (auto [kind, cct, lux] : {std::tuple{light_kind::daylight, 6504.0, 700.0},
                                  std::tuple{light_kind::daylight, 6504.0, 60.0},
                                  std::tuple{light_kind::blackbody, 2856.0, 300.0}}) {
        SCOPED_TRACE(testing::Message() << cct << " K, " << lux << " lux");
        const sim::scene s = uniform(material::grey_18, lux, kind, cct);
        sim::camera probe(module, s, 1, flat(10000));
        const double target = probe.render().truth.target_total_exposure;
        ASSERT_GT(target, 0.0);
        sim::camera_options o = flat(static_cast<uint32_t>(std::min(target, 60000.0)));
        o.initial_gain = static_cast<float>(std::max(1.0, target / 60000.0));
        sim::camera cam(module, s, 1, o);
        const sim::frame &f = cam.render();
        const channel_means m = means(grid(f));
        const double luma = (m.gr + m.r + m.b + m.gb) / 4.0 / 255.0;
        EXPECT_NEAR(f.settings.exposures[0].total() / target, 1.0, 0.01);
        if (kind == light_kind::daylight) {
            // Under D65 the sensor's luma is calibrated to the photometric one.
            EXPECT_NEAR(luma, 0.18, 0.005);
            EXPECT_NEAR(7758375424.0 / (f.settings.exposures[0].total() * 100.0) * luma, lux,
                        0.03 * lux);
        }
        // Whatever the light, the target puts the grey's luma at the target level.
        EXPECT_NEAR(luma * target / f.settings.exposures[0].total(), 0.18, 0.005);
    }
}

TEST(SimRender, LensShadingDiffersByChannelAndLightAndTheIspCorrectsIt) {
    const sim::camera_module module;
    struct falloff {
        double r, g, b;
    };
    // Corner cell over centre cell, per channel.
    const auto measure = [&](light_kind kind, double cct, sim::shading_mode mode) {
        sim::camera_options o = flat(20000);
        o.statistics.shading = mode;
        sim::camera cam(module, uniform(material::grey_60, 500.0, kind, cct), 1, o);
        const rgbs_grid &g = grid(cam.render());
        EXPECT_EQ(g.shading_corrected, mode == sim::shading_mode::corrected);
        const rgbs_cell &corner = g.cells[0], &centre = g.cells[30 * g.width + 40];
        return falloff{double(corner.r) / centre.r, double(corner.gr) / centre.gr,
                       double(corner.b) / centre.b};
    };
    const falloff day = measure(light_kind::daylight, 6504.0, sim::shading_mode::uncorrected);
    const falloff lamp = measure(light_kind::blackbody, 2856.0, sim::shading_mode::uncorrected);
    EXPECT_LT(day.g, 0.7);
    EXPECT_LT(day.r, day.g - 0.03);
    EXPECT_LT(lamp.r, day.r - 0.01);
    // Under a characterized light the ISP's tables take the shading out.
    const falloff fixed = measure(light_kind::daylight, 6504.0, sim::shading_mode::corrected);
    for (double v : {fixed.r, fixed.g, fixed.b}) EXPECT_NEAR(v, 1.0, 0.03);
}

TEST(SimRender, AMultiExposureFrameStitchesWhatTheLongExposureClips) {
    sim::scene s = uniform(material::grey_18, 500.0);
    // The lamp's surface gives 40 times the background's light.
    s.start.regions = {lamp(0.25, 0.25, 0.5, 0.5, 8.0)};
    sim::camera_options o = flat(10000);
    o.statistics.exposures = 3;
    o.statistics.exposure_ratio = 4.0;
    const sim::camera_module module;
    sim::camera cam(module, s, 1, o);
    const sim::frame &f = cam.render();
    ASSERT_EQ(f.statistics.num_rgbs_grids, 3u);
    ASSERT_NE(f.statistics.hdr_rgbs_grid, nullptr);
    const ae_results &ae = *f.statistics.ae_results;
    ASSERT_EQ(ae.exposure_count, 3u);
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(ae.exposures[k].index, k);
        EXPECT_NEAR(ae.exposures[k].parameters[0].exposure_time, 10000.0 * std::pow(4.0, k - 1.0),
                    1.0);
    }
    const size_t background = 5 * 80 + 5, inside = 20 * 80 + 30;
    const rgbs_grid &longest = *f.statistics.rgbs_grids[2];
    EXPECT_EQ(longest.cells[inside].saturation, 255);
    EXPECT_EQ(f.statistics.rgbs_grids[0]->cells[inside].saturation, 0);
    const hdr_rgbs_cell *hdr = f.statistics.hdr_rgbs_grid->cells;
    EXPECT_NEAR(double(hdr[inside].gr) / hdr[background].gr, 40.0, 1.2);
    EXPECT_NEAR(hdr[background].gr, longest.cells[background].gr * 1023.0 / 255.0, 4.0);
    EXPECT_LT(hdr[inside].gr, 1u << f.statistics.hdr_rgbs_grid->bit_depth);
}

TEST(SimRender, TheFlashLightsNearSurfacesOnTheFramesAeAsksFor) {
    // 20 lux of lamps; the flash adds 4000 lux at 60 cm and 15 lux at 10 m.
    sim::scene s = uniform(material::grey_60, 20.0, light_kind::blackbody, 2856.0);
    s.start.background_depth_mm = 10000.0;
    sim::region near = lamp(0.3, 0.3, 0.7, 0.7, 1.0);
    near.surface = material::grey_60;
    near.depth_mm = 600.0;
    s.start.regions = {near};
    sim::camera_options o = flat(30000);
    o.exposure_latency = 0;
    const sim::camera_module module;
    sim::camera cam(module, s, 1, o);
    const sim::frame &before = cam.render();
    const uint8_t near_before = grid(before).cells[30 * 80 + 40].gr;
    const uint8_t far_before = grid(before).cells[5 * 80 + 5].gr;
    const double cct_before = before.truth.cct;

    exposure_parameters p[4]{};
    p[0].exposure_time = 30000;
    p[0].analog_gain = p[0].digital_gain = 1.0f;
    ae_exposure_result e{};
    e.parameters = p;
    flash_result flash[2] = {{3, 100}, {0, 0}};
    ae_results ae{};
    ae.exposures = &e;
    ae.exposure_count = 1;
    ae.flash = flash;
    ae.flash_count = 1;
    cam.apply_ae(ae);
    const sim::frame &lit = cam.render();
    EXPECT_EQ(lit.settings.flash_status, 3u);
    EXPECT_EQ(lit.statistics.ae_results->flash[0].status, 3u);
    EXPECT_GT(grid(lit).cells[30 * 80 + 40].gr, 4 * near_before);
    EXPECT_LT(grid(lit).cells[5 * 80 + 5].gr, 2 * far_before + 2);
    EXPECT_GT(lit.truth.cct, cct_before + 1000.0);
}

TEST(SimRender, APanMovesTheSceneAcrossTheGrid) {
    sim::scene s = uniform(material::grey_18, 500.0);
    s.start.regions = {lamp(10.0 / 80.0, 0.25, 20.0 / 80.0, 0.5, 50.0)};
    s.pan_x = 1.0 / 80.0;
    const sim::camera_module module;
    sim::camera cam(module, s, 1, flat(10000));
    for (int f = 0; f < 4; ++f) {
        const rgbs_grid &g = grid(cam.render());
        int first = -1;
        for (int x = 0; x < g.width && first < 0; ++x)
            if (g.cells[20 * g.width + x].saturation == 255) first = x;
        EXPECT_EQ(first, 10 + f);
    }
}

TEST(SimRender, HistogramsAndTheIrGridFollowTheScene) {
    const sim::camera_module module;
    sim::camera_options o = flat(10000);
    o.statistics.histograms = true;
    o.statistics.ir_grid = true;
    float ir_level[2] = {};
    int i = 0;
    for (auto [kind, cct] :
         {std::pair{light_kind::daylight, 6504.0}, std::pair{light_kind::blackbody, 2856.0}}) {
        sim::scene s = chart_and_lamp();
        s.start.light.main = {kind, cct};
        sim::camera cam(module, s, 1, o);
        const sim::frame &f = cam.render();
        ASSERT_EQ(f.statistics.num_histograms, 1u);
        const kvo_histogram &h = *f.statistics.histograms[0];
        const rgbs_grid &g = grid(f);
        EXPECT_EQ(h.bins, 256u);
        EXPECT_EQ(h.g_count, uint32_t{g.width} * g.height * 9);
        double mean = 0.0;
        for (uint32_t b = 0; b < h.bins; ++b) mean += double(b) * h.g[b];
        EXPECT_NEAR(mean / h.g_count, means(g).gr, 1.0);
        ASSERT_NE(f.statistics.ir_grid, nullptr);
        ir_level[i++] = f.statistics.ir_grid->ir_level;
    }
    // Lamps are rich in the near infrared, daylight much less so.
    EXPECT_GT(ir_level[0], 0.0f);
    EXPECT_GT(ir_level[1], 2.0f * ir_level[0]);
}

TEST(SimRender, TheSameSeedGivesTheSameFrames) {
    const sim::camera_module module;
    sim::scene s = chart_and_lamp();
    sim::region face;
    face.kind = sim::shape::face;
    face.left = 0.62;
    face.top = 0.5;
    face.right = 0.78;
    face.bottom = 0.9;
    face.surface = material::skin_light;
    s.start.regions.push_back(face);
    s.start.background_texture = 0.2;
    s.face_miss_rate = 0.3;
    const auto frames = [&](uint64_t seed) {
        sim::camera cam(module, s, seed, flat(4000));
        std::vector<uint8_t> bytes;
        for (int f = 0; f < 6; ++f) {
            const statistics_input &in = cam.render().statistics;
            const rgbs_grid &g = *in.rgbs_grids[0];
            const auto *c = reinterpret_cast<const uint8_t *>(g.cells);
            bytes.insert(bytes.end(), c, c + size_t{g.width} * g.height * sizeof(rgbs_cell));
            const af_grid &af = *in.af_grids[0];
            const auto *a = reinterpret_cast<const uint8_t *>(af.filter_response_1);
            bytes.insert(bytes.end(), a, a + size_t{af.width} * af.height * 4);
            const depth_grid &d = *in.depth_grids[0];
            const auto *p = reinterpret_cast<const uint8_t *>(d.defocus);
            bytes.insert(bytes.end(), p, p + size_t{d.width} * d.height * 4);
            bytes.push_back(static_cast<uint8_t>(in.faces ? in.faces->num_faces : 0));
            if (in.faces && in.faces->num_faces > 0) {
                const auto *r = reinterpret_cast<const uint8_t *>(in.faces->faces);
                bytes.insert(bytes.end(), r, r + sizeof(face_record));
            }
        }
        return bytes;
    };
    EXPECT_EQ(frames(11), frames(11));
    EXPECT_NE(frames(11), frames(12));
}

}  // namespace

// The ratio of the first filter's response to the second's over the AF grid
// of a textured scene at a lens position.
double filter_ratio(const sim::camera_module &module, const sim::scene &s, int32_t lens) {
    sim::camera_options o = flat(10000);
    o.statistics.af_sensor_filters = true;
    o.initial_lens_position = lens;
    sim::camera cam(module, s, 6, o);
    const af_grid &af = *cam.render().statistics.af_grids[0];
    std::array<double, 2> sum{};
    for (size_t i = 0; i < size_t{af.width} * af.height; ++i) {
        sum[0] += af.filter_response_1[i];
        sum[1] += af.filter_response_2[i];
    }
    return sum[0] / sum[1];
}

// The sensor's filter pair reads as the focus search expects of a module: a
// sharp texture's fv1 / fv2 lies well above the ratio the search takes as
// neutral (1.2464) before it has calibrated, as high as it can learn (1.73),
// stays above the in-focus mark (0.35 over neutral for a strong texture) a
// fine step or two from focus and above the near-focus one (0.2 over) a
// coarse step (26) away, and falls to neutral and below as the texture blurs,
// on either side of focus alike.
TEST(SimRender, TheFilterRatioIsHighAtFocusAndFallsWithBlur) {
    const sim::camera_module module;
    for (double depth : {150.0, 1500.0, 4000.0}) {
        SCOPED_TRACE(depth);
        sim::scene s = uniform(material::grey_36, 1500.0, light_kind::daylight, 6504.0, 0.3);
        s.start.background_depth_mm = depth;
        const int focus =
            static_cast<int>(std::lround(module.lens().in_focus_position(depth, 0.0)));
        const double sharp = filter_ratio(module, s, focus);
        EXPECT_GT(sharp, 1.6);
        EXPECT_LT(sharp, 1.7325);
        for (int side : {-1, 1}) {
            SCOPED_TRACE(side);
            const int at[] = {12, 26, 72, 150};
            std::array<double, 4> r{};
            for (int i = 0; i < 4; ++i) r[i] = filter_ratio(module, s, focus + side * at[i]);
            EXPECT_GT(r[0], 1.6);
            EXPECT_GT(r[1], 1.45);
            EXPECT_LT(r[2], 1.2464);
            EXPECT_LT(r[3], r[2]);
            EXPECT_LT(r[0], sharp);
            EXPECT_LT(r[1], r[0]);
            EXPECT_LT(r[2], r[1]);
        }
    }
}
