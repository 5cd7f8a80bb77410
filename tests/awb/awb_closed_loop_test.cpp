// White balance in a loop of frames whose grids are rendered from the
// sensor's grey under one light, with coloured surfaces beside the greys: it
// lands on that light's white point, holds it, follows a change of light
// without lurching, and allocates nothing once running. Then the same on the
// simulator, through the library.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <functional>
#include <string>
#include <tuple>
#include <utility>

#include "awb/awb_state.h"
#include "core/config/makernote_record_ids.h"
#include "sim/awb_skin_tuning.h"
#include "sim/loop.h"
#include "sim/presets.h"
#include "sim/tuning_writer.h"
#include "tests/support/alloc_fail.h"
#include "tests/support/awb_builder.h"
#include "tests/support/makernote_reader.h"

namespace {

using zo_test::awb_frame;
using zo_test::awb_grey_at;
using zo_test::awb_instance;
using zo_test::awb_tuning;
using zo_test::grey_cell;

enum class scene { greys, foliage, red_wall };

// How far the white point wandered over a run of frames, per ratio.
struct white_span {
    float lo[2] = {1e9f, 1e9f};
    float hi[2] = {-1e9f, -1e9f};
    void take(float r_per_g, float b_per_g) {
        lo[0] = std::min(lo[0], r_per_g);
        hi[0] = std::max(hi[0], r_per_g);
        lo[1] = std::min(lo[1], b_per_g);
        hi[1] = std::max(hi[1], b_per_g);
    }
    void expect_within(float width) const {
        EXPECT_LT(hi[0] - lo[0], width);
        EXPECT_LT(hi[1] - lo[1], width);
    }
};

// Surfaces reflect the light scaled per channel: foliage keeps little red
// and blue, a red wall much red.
void render(awb_frame &frame, scene s, float cct, uint32_t seed = 1) {
    const auto light = awb_grey_at(cct);
    frame.render_grey(light[0], light[1], seed);
    if (s == scene::foliage)
        frame.paint(0, 0, 20, 24, grey_cell(light[0] * 0.5f, light[1] * 0.4f, 120));
    if (s == scene::red_wall)
        frame.paint(0, 0, 16, 24, grey_cell(light[0] * 2.2f, light[1] * 0.7f, 80));
}

result_code run(awb_instance &awb, awb_frame &frame) {
    const awb_frame_inputs &in = frame.next();
    return awb->config.block.algorithm_version == 4
               ? zo::awb_run_dynamic(in, *awb.state, 0, nullptr, nullptr, 1.0f)
               : zo::awb_run_plain(in, *awb.state, 0, nullptr, nullptr, 1.0f);
}

struct light_case {
    scene surfaces;
    float cct;
    uint16_t algorithm_version;
};

class SingleLight : public testing::TestWithParam<light_case> {};

TEST_P(SingleLight, LandsOnTheWhitePointAndHoldsIt) {
    const light_case c = GetParam();
    zo_test::awb_tuning_layout layout;
    layout.algorithm_version = c.algorithm_version;
    awb_tuning tuning(layout);
    awb_instance awb(tuning.config(), 32, 24);
    ASSERT_NE(awb.state, nullptr);
    awb_frame frame(32, 24);
    render(frame, c.surfaces, c.cct);
    for (int i = 0; i < 120; ++i) ASSERT_EQ(run(awb, frame), result_ok);
    const awb_results &r = awb->results;
    const auto truth = awb_grey_at(c.cct);
    EXPECT_NEAR(r.final_r_per_g, truth[0], 0.03f);
    EXPECT_NEAR(r.final_b_per_g, truth[1], 0.03f);
    EXPECT_NEAR(double(r.cct), double(c.cct), 0.1 * c.cct);
    EXPECT_LT(r.distance_from_convergence, 0.05f);
    // Still scene, fresh noise every frame: no drift beyond it.
    white_span span;
    span.take(r.final_r_per_g, r.final_b_per_g);
    for (int i = 0; i < 90; ++i) {
        render(frame, c.surfaces, c.cct, 2 + i % 5);
        ASSERT_EQ(run(awb, frame), result_ok);
        span.take(r.final_r_per_g, r.final_b_per_g);
    }
    span.expect_within(0.005f);
}

std::string light_name(const testing::TestParamInfo<light_case> &info) {
    const char *names[] = {"greys", "foliage", "red_wall"};
    return std::string(names[int(info.param.surfaces)]) + "_" +
           std::to_string(int(info.param.cct)) + "K_v" +
           std::to_string(info.param.algorithm_version);
}

std::vector<light_case> light_cases() {
    std::vector<light_case> cases;
    for (uint16_t version : {3, 4})
        for (scene s : {scene::greys, scene::foliage, scene::red_wall})
            for (float cct : {2800.0f, 4000.0f, 5000.0f, 6500.0f})
                cases.push_back({s, cct, version});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Blackbody, SingleLight, testing::ValuesIn(light_cases()), light_name);

TEST(WhiteBalanceLoop, FollowsAChangeOfLightWithoutLurching) {
    awb_tuning tuning;
    awb_instance awb(tuning.config(), 32, 24);
    ASSERT_NE(awb.state, nullptr);
    awb_frame frame(32, 24);
    render(frame, scene::greys, 3000.0f);
    for (int i = 0; i < 120; ++i) ASSERT_EQ(run(awb, frame), result_ok);
    const awb_results &r = awb->results;
    ASSERT_LT(r.distance_from_convergence, 0.05f);
    render(frame, scene::greys, 6500.0f);
    float peak = 0.0f, previous = r.final_r_per_g;
    for (int i = 0; i < 240; ++i) {
        ASSERT_EQ(run(awb, frame), result_ok);
        peak = std::max(peak, r.distance_from_convergence);
        // R/G falls toward the hotter light and never turns back.
        EXPECT_LE(r.final_r_per_g, previous + 1e-4f) << i;
        previous = r.final_r_per_g;
    }
    EXPECT_GT(peak, 0.2f);
    EXPECT_LT(r.distance_from_convergence, 0.05f);
    const auto truth = awb_grey_at(6500.0f);
    EXPECT_NEAR(r.final_r_per_g, truth[0], 0.03f);
    EXPECT_NEAR(r.final_b_per_g, truth[1], 0.03f);
}

TEST(WhiteBalanceLoop, RunsWithoutAllocating) {
    for (uint16_t version : {3, 4}) {
        zo_test::awb_tuning_layout layout;
        layout.algorithm_version = version;
        awb_tuning tuning(layout);
        awb_instance awb(tuning.config(), 32, 24);
        ASSERT_NE(awb.state, nullptr);
        awb_frame frame(32, 24);
        frame.af_responses(0, 32, 24);
        render(frame, scene::foliage, 4000.0f);
        for (int i = 0; i < 10; ++i) ASSERT_EQ(run(awb, frame), result_ok);
        const long allocations = zo_test::count_allocations([&] {
            for (int i = 0; i < 60; ++i) {
                render(frame, scene::foliage, i < 30 ? 4000.0f : 6000.0f, i);
                run(awb, frame);
            }
        });
        EXPECT_EQ(allocations, 0) << "version " << version;
    }
}

}  // namespace

// The same loop through the library on the simulator: the camera renders the
// grids under a blackbody light and the white balance's results go back as
// the ISP's gains with the next statistics.
namespace {

// Record 260 of the simulated module with its head filled as the white-balance
// fixture fills it; the module's locus tables stay as the module wrote them.
std::vector<uint8_t> sim_awb_record(const sim::module_spec &spec) {
    std::vector<uint8_t> record = sim::camera_module(spec).tuning_records()[0];
    awb_tuning fixture;
    const zo::awb_head &h = fixture.head();
    const auto put = [&](size_t at, uint16_t v) { zo_test::put_u16(record, at, v); };
#define ZO_AWB_HEAD_FIELD(f) put(offsetof(zo::awb_head, f), static_cast<uint16_t>(h.f))
    ZO_AWB_HEAD_FIELD(white_map_blend_q8);
    ZO_AWB_HEAD_FIELD(saturated_count_limit);
    ZO_AWB_HEAD_FIELD(dark_limit_base);
    ZO_AWB_HEAD_FIELD(dark_limit_slope_q8);
    ZO_AWB_HEAD_FIELD(convergence_time_2_q8);
    ZO_AWB_HEAD_FIELD(convergence_time_1_q8);
    ZO_AWB_HEAD_FIELD(convergence_time_3_q8);
    ZO_AWB_HEAD_FIELD(white_point_filter_length);
    ZO_AWB_HEAD_FIELD(min_candidate_count);
    ZO_AWB_HEAD_FIELD(band1_extension_q8);
    ZO_AWB_HEAD_FIELD(band2_extension_q8);
    ZO_AWB_HEAD_FIELD(reserved_32_q8);
    ZO_AWB_HEAD_FIELD(reserved_36_q8);
    ZO_AWB_HEAD_FIELD(max_cct_window_width);
    ZO_AWB_HEAD_FIELD(min_cct_window_width);
    ZO_AWB_HEAD_FIELD(band1_weight_q16);
    ZO_AWB_HEAD_FIELD(band2_weight_q16);
    ZO_AWB_HEAD_FIELD(polygon_distance_low_q8);
    ZO_AWB_HEAD_FIELD(skin_radius_q8);
#undef ZO_AWB_HEAD_FIELD
    record[offsetof(zo::awb_head, brightness_lower)] = h.brightness_lower;
    record[offsetof(zo::awb_head, brightness_upper)] = h.brightness_upper;
    return record;
}

sim::loop_options sim_awb_options() {
    sim::loop_options options;
    options.tuning_records = {sim_awb_record(options.module)};
    return options;
}

// A grey wall with a darker grey panel, a white card and a plant under one
// blackbody light.
sim::scene blackbody_room(double cct) {
    sim::scene s;
    s.name = "blackbody_" + std::to_string(int(cct));
    s.start.background = sim::material::grey_60;
    sim::region panel;
    panel.left = 0.1;
    panel.top = 0.15;
    panel.right = 0.4;
    panel.bottom = 0.6;
    panel.surface = sim::material::grey_36;
    sim::region card = panel;
    card.left = 0.55;
    card.right = 0.75;
    card.surface = sim::material::grey_90;
    sim::region plant = panel;
    plant.kind = sim::shape::ellipse;
    plant.left = 0.2;
    plant.top = 0.65;
    plant.right = 0.45;
    plant.bottom = 0.95;
    plant.surface = sim::material::foliage;
    s.start.regions = {panel, card, plant};
    s.start.light.main = {sim::light_kind::blackbody, cct};
    s.start.light.lux = 400.0;
    return s;
}

// A frame's white point against the truth: each ratio within 0.03, the CCT
// within a tenth.
void expect_on_the_truth(const sim::frame_record &frame) {
    ASSERT_TRUE(frame.awb.value.has_value()) << frame.frame;
    const sim::awb_sample &awb = *frame.awb.value;
    EXPECT_NEAR(awb.final_r_g, frame.truth.r_g, 0.03) << frame.frame;
    EXPECT_NEAR(awb.final_b_g, frame.truth.b_g, 0.03) << frame.frame;
    EXPECT_NEAR(double(awb.cct), frame.truth.cct, 0.1 * frame.truth.cct) << frame.frame;
}

class SimBlackbody : public testing::TestWithParam<double> {};

TEST_P(SimBlackbody, LandsOnTheLightAndStaysThere) {
    const sim::run r = sim::run_loop(blackbody_room(GetParam()), 150, 7, sim_awb_options());
    ASSERT_TRUE(r.created);
    expect_on_the_truth(r.frames.back());
    EXPECT_LT(r.awb_frames_to_converge(0.02), 60);
    // Still scene: the white point holds within the noise from frame 90 on.
    white_span span;
    for (size_t i = 90; i < r.size(); ++i) {
        ASSERT_TRUE(r[i].awb.value.has_value()) << i;
        span.take(r[i].awb.value->final_r_g, r[i].awb.value->final_b_g);
    }
    span.expect_within(0.005f);
}

INSTANTIATE_TEST_SUITE_P(Simulator, SimBlackbody, testing::Values(2800.0, 4000.0, 5000.0, 6500.0),
                         [](const testing::TestParamInfo<double> &info) {
                             return std::to_string(int(info.param)) + "K";
                         });

// Scenes whose colour is not grey on average: a hedge of foliage over half
// the frame, or a red wall over its left half, each beside grey surfaces.
enum class dominant { foliage, red_wall };

sim::scene coloured_room(dominant d, double cct) {
    sim::scene s = blackbody_room(cct);
    sim::region wall;
    wall.left = 0.0;
    wall.top = 0.0;
    wall.bottom = 1.0;
    wall.right = 0.5;
    wall.texture = 0.2;
    wall.surface = d == dominant::foliage ? sim::material::foliage : sim::material::red;
    s.start.regions.insert(s.start.regions.begin(), wall);
    return s;
}

class SimColourDominated : public testing::TestWithParam<std::tuple<dominant, double>> {};

TEST_P(SimColourDominated, LandsOnTheLightDespiteTheColour) {
    const auto [d, cct] = GetParam();
    const sim::run r = sim::run_loop(coloured_room(d, cct), 120, 5, sim_awb_options());
    ASSERT_TRUE(r.created);
    expect_on_the_truth(r.frames.back());
    EXPECT_LT(r.awb_frames_to_converge(0.03), 60);
}

INSTANTIATE_TEST_SUITE_P(Simulator, SimColourDominated,
                         testing::Combine(testing::Values(dominant::foliage, dominant::red_wall),
                                          testing::Values(2800.0, 4000.0, 5000.0, 6500.0)),
                         [](const testing::TestParamInfo<std::tuple<dominant, double>> &info) {
                             return std::string(std::get<0>(info.param) == dominant::foliage
                                                    ? "foliage_"
                                                    : "red_wall_") +
                                    std::to_string(int(std::get<1>(info.param))) + "K";
                         });

TEST(SimWhiteBalance, FollowsAStepFrom3000To6500K) {
    sim::scene s = blackbody_room(3000.0);
    s.start.light.changes = {{90, 400.0, 6500.0, 0}};
    const sim::run r = sim::run_loop(s, 240, 11, sim_awb_options());
    ASSERT_TRUE(r.created);
    expect_on_the_truth(r[89]);
    EXPECT_LT(r.awb_frames_to_converge(0.02, 90), 90);
    expect_on_the_truth(r.frames.back());
}

}  // namespace

// A flash frame on the simulator: the frames before it set the tungsten
// room's white point; the flash frame mixes it with the flash's by how much
// the flash brightened the frame.
namespace {

struct flash_outcome {
    double before_r_g, before_b_g;  // the frame before the flash
    double flash_r_g, flash_b_g;    // the flash frame
};

flash_outcome flash_frame_white_point(uint8_t power) {
    sim::scene s = sim::preset("flash_in_tungsten");
    s.flashes = {{60, power}};
    // The room exposed as auto exposure settles on it before the flash fires.
    const sim::run r = sim::run_loop(s, 62, 3, sim::settled_start(s, sim_awb_options()));
    EXPECT_TRUE(r.created);
    const sim::awb_sample &before = *r[59].awb.value;
    const sim::awb_sample &flash = *r[60].awb.value;
    return {before.final_r_g, before.final_b_g, flash.final_r_g, flash.final_b_g};
}

TEST(SimWhiteBalance, AFlashFrameMixesInTheFlashByItsBrightnessGain) {
    // The flash's own white point: the module's map is centred on it.
    const sim::module_spec spec;
    const auto characterization = sim::camera_module(spec).characterization();
    const cmc_flash_white_point &flash_point = *characterization->data()->flash_white_point;
    const double fr = flash_point.r / 1024.0, fb = flash_point.b / 1024.0;
    // Off, a glimmer (gain below 1.3), one between, and a full flash that
    // lights the 40 lux room several times over (gain above 3.2).
    const flash_outcome off = flash_frame_white_point(0);
    const flash_outcome glimmer = flash_frame_white_point(3);
    const flash_outcome mid = flash_frame_white_point(20);
    const flash_outcome full = flash_frame_white_point(100);
    EXPECT_NEAR(off.flash_r_g, off.before_r_g, 0.01);
    EXPECT_NEAR(glimmer.flash_r_g, glimmer.before_r_g, 1e-4);
    EXPECT_NEAR(glimmer.flash_b_g, glimmer.before_b_g, 1e-4);
    EXPECT_NEAR(full.flash_r_g, fr, 0.06);
    EXPECT_NEAR(full.flash_b_g, fb, 0.06);
    // Between the limits the point lies strictly between the two.
    const double span = full.flash_r_g - full.before_r_g;
    const double share = (mid.flash_r_g - mid.before_r_g) / span;
    EXPECT_GT(share, 0.1);
    EXPECT_LT(share, 0.9);
}

}  // namespace

// Canonical gamuts on the simulator: the module's gamuts judge the
// estimates of a scene; gamuts too sparse to cover the locus leave white
// balance as if the module had none.
namespace {

// The combined estimates of the first frames, each as its record holds it.
std::vector<float> combined_estimates(const char *preset,
                                      std::function<void(cmc_data &)> edit = {}) {
    sim::loop_options options = sim_awb_options();
    options.edit_characterization = std::move(edit);
    sim::loop_session session(sim::preset(preset), 9, options);
    EXPECT_TRUE(session.created());
    std::vector<float> out;
    for (int i = 0; i < 40; ++i) {
        session.step(nullptr);
        const auto c = zo_test::makernote_reader(session.records())
                           .values<float>(zo::debug_records.awb_combined_estimate.type,
                                          zo::debug_records.awb_combined_estimate.id);
        out.insert(out.end(), c.begin(), c.end());
    }
    return out;
}

TEST(SimWhiteBalance, SparseCanonicalGamutsLeaveTheEstimatesUnjudged) {
    // The module's first gamut alone, kept alive while the run lasts.
    static cmc_canonical_gamuts one{};
    const auto sparse = [](cmc_data &c) {
        one = {1, c.canonical_gamuts->gamuts};
        c.canonical_gamuts = &one;
    };
    const auto none = [](cmc_data &c) { c.canonical_gamuts = nullptr; };
    for (const char *preset : {"chart_wall", "green_wall"}) {
        const std::vector<float> unjudged = combined_estimates(preset, none);
        ASSERT_FALSE(unjudged.empty()) << preset;
        EXPECT_EQ(combined_estimates(preset, sparse), unjudged) << preset;
    }
    // The module's own gamuts cover its locus and judge the estimates of a
    // scene whose colours fill them.
    EXPECT_NE(combined_estimates("chart_wall"), combined_estimates("chart_wall", none));
}

// The module's seven gamuts cover its locus, so they judge every estimate.
TEST(SimWhiteBalance, ASceneThatFillsTheGamutsLandsOnTheLight) {
    const sim::run r = sim::run_loop(sim::preset("chart_wall"), 120, 9, sim_awb_options());
    ASSERT_TRUE(r.created);
    expect_on_the_truth(r.frames.back());
}

}  // namespace

// The preference shift on the simulator: record 260 of the simulated module
// with its version parts up to the preference table, one preference for
// every CCT, and a face before the camera.
namespace {

// The module's record with the parts 101 to 104: the default modes, and the
// preference rows.
std::vector<uint8_t> with_preference(std::vector<uint8_t> record, uint16_t strength) {
    zo_test::byte_sink parts = sim::awb_mode_part(0);
    parts.u16(15);  // run rate
    parts.u16(0);
    // White is preferred a little warm: R/G 1.1 and B/G 0.9 after correction.
    parts.u16(0).u16(2);
    for (uint16_t cct : {1500, 12000})
        parts.u32(0).u32(1000000).u16(cct).u16(1126).u16(922).u16(strength).u16(strength);
    return sim::awb_with_parts(std::move(record), {}, parts, 104);
}

// Per frame from 60 on: final over accurate white point, less 1, per ratio.
std::vector<std::array<double, 2>> shift_of(const char *preset, uint16_t strength) {
    sim::loop_options options;
    options.tuning_records = {with_preference(sim_awb_record(options.module), strength)};
    const sim::run r = sim::run_loop(sim::preset(preset), 90, 4, options);
    EXPECT_TRUE(r.created);
    std::vector<std::array<double, 2>> out;
    for (size_t i = 60; i < r.size(); ++i) {
        if (!r[i].awb.value) continue;
        const sim::awb_sample &a = *r[i].awb.value;
        out.push_back({a.final_r_g / a.accurate_r_g - 1.0, a.final_b_g / a.accurate_b_g - 1.0});
    }
    return out;
}

TEST(SimWhiteBalance, ThePreferenceShiftMovesTheFinalPointByTheTunedStrength) {
    // Strength 100 keeps the point, and without a face nothing moves.
    for (const auto &s : shift_of("backlit_face", 100)) EXPECT_EQ(s, (std::array<double, 2>{}));
    for (const auto &s : shift_of("daylight_office", 0)) EXPECT_EQ(s, (std::array<double, 2>{}));
    // With the face, strength 50 moves the point half as far as strength 0.
    const auto full = shift_of("backlit_face", 0), half = shift_of("backlit_face", 50);
    ASSERT_EQ(full.size(), half.size());
    ASSERT_FALSE(full.empty());
    for (size_t i = 0; i < full.size(); ++i) {
        for (int c = 0; c < 2; ++c) {
            EXPECT_GT(std::fabs(full[i][c]), 0.01) << i;
            EXPECT_NEAR(half[i][c], 0.5 * full[i][c], 0.02 * std::fabs(full[i][c])) << i;
        }
    }
}

}  // namespace

// The face-assisted white point on the simulator: the module's record 260
// with a skin reference table around the balanced skin of the scene's face
// and a skin mode, before a green wall that drags the grey world toward
// magenta.
namespace {

// Mean distance of the final white point from the truth over frames 60 on.
double face_scene_error(uint16_t skin_mode, double face_miss_rate) {
    sim::loop_options options;
    options.tuning_records = {
        sim::awb_with_skin(sim_awb_record(options.module), options.module, skin_mode)};
    sim::scene s = sim::preset("face_green_wall");
    s.face_miss_rate = face_miss_rate;
    const sim::run r = sim::run_loop(s, 120, 11, options);
    EXPECT_TRUE(r.created);
    double sum = 0.0;
    int n = 0;
    for (size_t i = 60; i < r.size(); ++i) {
        if (!r[i].awb.value) continue;
        const sim::awb_sample &a = *r[i].awb.value;
        sum += std::hypot(a.final_r_g - r[i].truth.r_g, a.final_b_g - r[i].truth.b_g);
        ++n;
    }
    EXPECT_GT(n, 0);
    return n ? sum / n : 1e9;
}

TEST(SimWhiteBalance, AFacePullsAColourDominatedSceneTowardTheLight) {
    // The same scene with the detector missing every face is the main road
    // alone.
    const double without = face_scene_error(1, 1.0);
    EXPECT_GT(without, 0.1);  // the wall misleads the main road
    EXPECT_EQ(face_scene_error(2, 1.0), without);
    // Corrected after the white map, the face at least halves the error.
    EXPECT_LT(face_scene_error(1, 0.0), 0.5 * without);
    // Blended into the combined estimate, the face's share is at most a half
    // when it points toward blue, and the white map searches from there. The
    // face's cells weigh by their sharpness, so the figure follows where the
    // lens stands: on the face, about 0.81 of the error without it.
    EXPECT_LT(face_scene_error(2, 0.0), 0.85 * without);
}

}  // namespace

// The simulated module's own tuning on its warm living rooms, exposed as
// auto exposure exposes them: a red floor over a third of the frame, a
// yellow panel and a face beside the grey walls must not pull the white
// point toward red, in the bright room and in the 4 lux one.
namespace {

class SimWarmRoom : public testing::TestWithParam<const char *> {};

TEST_P(SimWarmRoom, LandsOnTheLampWithAutoExposureRunning) {
    const sim::run r = sim::run_loop(sim::preset(GetParam()), 150, 3);
    ASSERT_TRUE(r.created);
    expect_on_the_truth(r.frames.back());
    EXPECT_LT(r.awb_frames_to_converge(0.03), 120);
}

INSTANTIATE_TEST_SUITE_P(Simulator, SimWarmRoom, testing::Values("tungsten_room", "low_light"),
                         [](const testing::TestParamInfo<const char *> &info) {
                             return std::string(info.param);
                         });

}  // namespace

// The simulated module's own tuning on the daylight office: as more exposure
// lets the brightest greys clip, the combined estimate moves bluer and the
// CCT window with it, and the greys at its low edge must not fall out of
// the white map's reach: the window takes the wall's segment in whole. A
// tenth more exposure moves the white point by less than 0.002 in B/G (0.009
// while the wall could fall to the outer bands), and with auto exposure
// running it holds within 0.0003 (0.0005).
namespace {

struct b_g_span {
    double mean = 0.0;
    double width = 0.0;
};

b_g_span office_b_g(uint32_t exposure_us) {
    sim::loop_options options;
    options.manual_exposure_us = exposure_us;
    if (exposure_us) options.manual_gain = 1.0f;
    const sim::run r = sim::run_loop(sim::preset("daylight_office"), 200, 3, options);
    EXPECT_TRUE(r.created);
    double lo = 1e9, hi = -1e9, sum = 0.0;
    int n = 0;
    for (size_t i = 100; i < r.size(); ++i) {
        if (!r[i].awb.value) continue;
        const double b = r[i].awb.value->accurate_b_g;
        lo = std::min(lo, b);
        hi = std::max(hi, b);
        sum += b;
        ++n;
    }
    EXPECT_GT(n, 0);
    return n ? b_g_span{sum / n, hi - lo} : b_g_span{};
}

TEST(SimWhiteBalance, AStillOfficeKeepsItsWhitePointAsTheExposureMoves) {
    const b_g_span shorter = office_b_g(10000), longer = office_b_g(11000);
    EXPECT_LT(std::abs(longer.mean - shorter.mean), 0.002);
    EXPECT_LT(office_b_g(0).width, 0.0003) << "with auto exposure running";
}

}  // namespace
