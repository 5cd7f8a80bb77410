// The shading the user sees, in closed loop on the simulator: the lens
// vignettes to about 45 % in the corners, with a colour fall-off that
// depends on the light. The shading adaptor's tables, applied by the ISP,
// leave a grey wall flat under an incandescent lamp and under daylight, where
// the other light's tables would leave a colour gradient; and when the light
// changes the tables move to the new light's over several frames instead of
// at once. Fixed seeds; frames 33 ms apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "sim/camera.h"
#include "sim/loop.h"
#include "sim/presets.h"
#include "sim/shading_truth.h"
#include "sim/tuning_writer.h"
#include "tests/support/shading_rig.h"

namespace {

constexpr size_t k_incandescent = 1;  // "A" of the module's lights
constexpr size_t k_daylight = 5;      // "D65"
constexpr uint64_t k_seed = 5;
// Corner against centre: the level within 3 %, the colour within 1.5 %. The
// 17 x 13 tables, interpolated between their nodes, lift the corners by about
// 1 %; the other light's tables tilt red against green by 3 %.
constexpr double k_level_tolerance = 0.03;
constexpr double k_colour_tolerance = 0.015;
constexpr int k_red_site = 1;  // colour order 0: Gr R / B Gb

struct shading_seen {
    double level = 0.0;  // green, corner over centre
    double red = 0.0;    // R/G, corner over centre
    double blue = 0.0;   // B/G, corner over centre
};

shading_seen seen(const zo_test::corner_ratios &q) {
    return {q.g, q.r / q.g, q.b / q.g};
}

// The mean over frames, to average out the sensor's noise.
shading_seen mean_of(const std::vector<shading_seen> &frames) {
    shading_seen m;
    for (const shading_seen &s : frames) {
        m.level += s.level / double(frames.size());
        m.red += s.red / double(frames.size());
        m.blue += s.blue / double(frames.size());
    }
    return m;
}

void expect_flat(const shading_seen &s) {
    EXPECT_NEAR(s.level, 1.0, k_level_tolerance);
    EXPECT_NEAR(s.red, 1.0, k_colour_tolerance);
    EXPECT_NEAR(s.blue, 1.0, k_colour_tolerance);
}

// A frame of the wall at its target exposure, corrected with fixed tables.
shading_seen fixed_frame(const sim::scene &s, const sa_results &tables) {
    const sim::camera_module module;
    sim::camera_options options;
    options.statistics.faces = false;
    sim::camera camera(module, s, k_seed, options);
    camera.set_isp(nullptr, nullptr, &tables);
    const sim::frame &first = camera.render();
    camera.set_exposure(uint32_t(first.truth.target_total_exposure), 1.0f);
    camera.render();
    return seen(zo_test::corner_to_centre(*camera.render().statistics.rgbs_grids[0]));
}

struct light_case {
    const char *name;
    sim::light_kind kind;
    double cct;
    size_t light;  // the module's light of that kind
    size_t other;
};

class ShadingClosedLoop : public testing::TestWithParam<light_case> {};

// Measured over frames 60 to 89: green 1.010 under both lights, R/G 1.003
// and B/G 1.005 under the lamp, 1.003 and 1.001 under daylight; the other
// light's tables give R/G 0.970 and 1.031.
TEST_P(ShadingClosedLoop, TheCorrectedWallIsFlatOnceTheTablesSettle) {
    const light_case &c = GetParam();
    const sim::scene wall = zo_test::grey_wall(c.kind, c.cct);
    zo_test::shading_rig rig(wall, k_seed);
    ASSERT_TRUE(rig.created());
    std::vector<shading_seen> settled;
    double first_level = 0.0;
    for (int f = 0; f < 90; ++f) {
        const sim::frame &frame = rig.step();
        const shading_seen q = seen(zo_test::corner_to_centre(*frame.statistics.rgbs_grids[0]));
        if (f == 0) first_level = q.level;
        if (f >= 60) settled.push_back(q);
    }
    // The ISP's first tables correct nothing: the first frame shows the lens.
    EXPECT_LT(first_level, 0.6);
    ASSERT_NE(rig.tables(), nullptr);
    expect_flat(mean_of(settled));

    // The other light's tables would leave a red tilt.
    const sim::light_source_tables other(rig.module(), c.other);
    EXPECT_GT(std::fabs(fixed_frame(wall, other.tables()).red - 1.0), 2 * k_colour_tolerance);
}

INSTANTIATE_TEST_SUITE_P(Lights, ShadingClosedLoop,
                         testing::Values(light_case{"incandescent", sim::light_kind::blackbody,
                                                    2856.0, k_incandescent, k_daylight},
                                         light_case{"daylight", sim::light_kind::daylight, 6504.0,
                                                    k_daylight, k_incandescent}),
                         [](const auto &info) { return std::string(info.param.name); });

// The lamp replaces the daylight on frame 60: white balance follows within
// about a second, and the tables follow white balance in crossfades of three
// steps, so the red corner gain moves over many frames, none of them more
// than half of the way, and the wall ends flat again. (Measured: 15 frames
// move the tables, the largest by 203 of 532.)
TEST(ShadingClosedLoopChange, TheTablesCrossfadeToTheNewLightWithoutAJump) {
    sim::scene s = zo_test::grey_wall(sim::light_kind::blackbody, 6504.0);
    s.start.light.changes.push_back({60, 400.0, 2856.0, 0});
    zo_test::shading_rig rig(s, k_seed);
    ASSERT_TRUE(rig.created());
    std::vector<shading_seen> before, after;
    std::vector<int> red_corner;  // the red table's corner value in effect per frame
    for (int f = 0; f < 180; ++f) {
        const sim::frame &frame = rig.step();
        const shading_seen q = seen(zo_test::corner_to_centre(*frame.statistics.rgbs_grids[0]));
        if (f >= 30 && f < 60) before.push_back(q);
        if (f >= 150) after.push_back(q);
        ASSERT_NE(rig.tables(), nullptr);
        ASSERT_NE(rig.tables()->tables[k_red_site], nullptr);
        red_corner.push_back(rig.tables()->tables[k_red_site][0]);
    }
    expect_flat(mean_of(before));
    expect_flat(mean_of(after));

    // From near the daylight's corner gain to near the lamp's.
    const sim::light_source_tables lamp(rig.module(), k_incandescent);
    const sim::light_source_tables daylight(rig.module(), k_daylight);
    const int lamp_gain = lamp.tables().tables[k_red_site][0];
    const int daylight_gain = daylight.tables().tables[k_red_site][0];
    const int gap = lamp_gain - daylight_gain;
    ASSERT_GT(gap, 0) << "red shades more under the lamp";
    EXPECT_LT(std::abs(red_corner[59] - daylight_gain), gap / 5);
    EXPECT_LT(std::abs(red_corner.back() - lamp_gain), gap / 5);

    const int moved = red_corner.back() - red_corner[59];
    int changes = 0, largest = 0;
    for (size_t f = 60; f < red_corner.size(); ++f) {
        const int step = std::abs(red_corner[f] - red_corner[f - 1]);
        if (step) ++changes;
        largest = std::max(largest, step);
    }
    EXPECT_GE(changes, 6);
    EXPECT_LE(largest, moved / 2);
    // The weights are refreshed every second, also under a steady light.
    EXPECT_LT(std::abs(red_corner[59] - red_corner[30]), gap / 10);
}

}  // namespace

namespace {

// The office under D50, one of the characterized lights: the tables are
// D50's, and the weights the adaptor publishes beside them must say so on
// every frame, also before light-source estimation has made an estimate.
TEST(ShadingClosedLoopWeights, ThePublishedWeightsAreTheOnesThatBuiltTheTables) {
    sim::scene s = sim::preset("daylight_office");
    s.start.light.main = {sim::light_kind::daylight, 5003.0};
    constexpr size_t k_d50 = 4;
    sim::loop_options o;
    int frames = 0, wrong = 0;
    o.outputs = [&](const sim::frame_outputs &out) {
        if (!out.sa) return;
        ++frames;
        float total = 0.0f, largest = 0.0f;
        size_t at = 0;
        for (size_t j = 0; j < 7; ++j) {
            total += out.sa->light_weights[j].weight;
            if (out.sa->light_weights[j].weight > largest) {
                largest = out.sa->light_weights[j].weight;
                at = j;
            }
        }
        if (std::fabs(total - 1.0f) > 0.02f || at != k_d50) ++wrong;
    };
    sim::run_loop(s, 120, k_seed, o);
    EXPECT_EQ(frames, 120);
    EXPECT_EQ(wrong, 0) << "frames whose weights do not name D50's tables";
}

}  // namespace

namespace {

// The module's shading record with another mode: 1 weights the lights by the
// white point alone, 2 lets light-source estimation check them on the frame.
std::vector<uint8_t> shading_record_with_mode(uint16_t mode) {
    zo_test::record_builder r{262, 103, {}};
    r.body.u16(mode).u16(6553).u16(1000).u16(300);
    r.body.u16(uint16_t(-1));
    r.body.u16(1).u16(0).u16(100);  // luma strength 100 % from 0 lux
    return r.finish();
}

struct settled_tables {
    std::array<float, 7> weights{};  // published, per characterized light
    int red_corner = 0;              // the red table's first value
};

settled_tables settle(const sim::scene &s, uint16_t mode) {
    sim::loop_options o;
    o.tuning_records.push_back(shading_record_with_mode(mode));
    settled_tables t;
    o.outputs = [&t](const sim::frame_outputs &out) {
        if (!out.sa || !out.sa->tables[k_red_site]) return;
        for (size_t j = 0; j < t.weights.size(); ++j)
            t.weights[j] = out.sa->light_weights[j].weight;
        t.red_corner = out.sa->tables[k_red_site][0];
    };
    sim::run_loop(s, 120, k_seed, o);
    return t;
}

struct estimation_case {
    const char *name;
    sim::light_kind kind;
    double cct;
    // The light that the estimate settles on: the lamp itself when the
    // characterization lists it.
    size_t settled_light;
    bool moves_the_guess;
};

// Under a lamp the characterization lists (A) and under one it does not (a
// tri-band fluorescent at 4000 K), through the whole library: the adaptor
// publishes the estimate and hands the ISP the characterization's tables
// blended by it. Under A the estimate keeps the white point's guess, A
// alone; under the fluorescent it moves the guess (warm white) to cool white
// (4100 K).
TEST(ShadingClosedLoopEstimation, TheEstimateReachesTheTablesTheAdaptorBuilds) {
    const estimation_case cases[] = {
        {"known lamp", sim::light_kind::blackbody, 2856.0, k_incandescent, false},
        {"unknown lamp", sim::light_kind::tri_band, 4000.0, 3, true}};
    const sim::camera_module module;
    std::vector<int> corners;
    for (size_t j = 0; j < 7; ++j)
        corners.push_back(sim::light_source_tables(module, j).tables().tables[k_red_site][0]);
    for (const estimation_case &c : cases) {
        SCOPED_TRACE(c.name);
        const sim::scene wall = zo_test::grey_wall(c.kind, c.cct);
        const settled_tables guess = settle(wall, 1);
        const settled_tables estimate = settle(wall, 2);
        float total = 0.0f, moved = 0.0f;
        double blend = 0.0;
        for (size_t j = 0; j < 7; ++j) {
            total += estimate.weights[j];
            moved += std::fabs(estimate.weights[j] - guess.weights[j]);
            blend += double(estimate.weights[j]) * corners[j];
        }
        EXPECT_GT(estimate.weights[c.settled_light], 0.9f);
        if (c.moves_the_guess) {
            EXPECT_GT(moved, 0.5f) << "the estimate is not the white point's guess";
            EXPECT_NE(estimate.red_corner, guess.red_corner);
        } else {
            EXPECT_LT(moved, 0.05f);
        }
        EXPECT_NEAR(total, 1.0f, 0.02f);
        // Each weight is a multiple of 1/256: the blend rounds within a few
        // units of the table values.
        EXPECT_NEAR(estimate.red_corner, blend, 8.0);
    }
}

}  // namespace
