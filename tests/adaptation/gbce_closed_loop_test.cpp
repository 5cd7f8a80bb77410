// The default tone module in closed loop on the simulator: on a still scene
// its gamma curve settles and then stays (no pumping), and after a step in
// the light it moves to a new curve within its smoothing window and settles
// again there; a large face takes the tuning's face curve.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/config/t3aplus_tuning.h"
#include "sim/loop.h"
#include "sim/presets.h"
#include "sim/tone_tuning.h"
#include "tests/support/face_probe.h"
#include "tests/support/shading_rig.h"

namespace {

// The largest frame-to-frame change of the curve's mid value over [from, to).
float largest_change(const sim::run &r, int from, int to) {
    float largest = 0.0f;
    for (int f = from + 1; f < to; ++f) {
        const auto &a = r[f - 1].tone.value, &b = r[f].tone.value;
        if (!a || !b) return INFINITY;
        largest = std::max(largest, std::fabs(b->gamma_mid - a->gamma_mid));
    }
    return largest;
}

TEST(GbceSimulator, OnAStillSceneTheCurveSettlesAndStays) {
    const sim::run r = sim::run_loop(sim::preset("daylight_office"), 120, 1);
    ASSERT_TRUE(r.created);
    for (int f = 0; f < 120; ++f) ASSERT_TRUE(r[f].tone.value) << f;
    EXPECT_GT(r[119].tone.value->gamma_mid, 0.0f);
    EXPECT_LT(r[119].tone.value->gamma_mid, 1.0f);
    // Once settled, only the sensor's noise moves the curve.
    EXPECT_LT(largest_change(r, 60, 120), 0.002f);
}

// The tone module smooths over the AE record's convergence time: on the
// built-in one second the curve is still by frame 120 (on the simulated
// module's 0.1 s it follows the sensor's noise by a level of 1/255).
TEST(GbceSimulator, AfterALightStepTheCurveMovesAndSettlesAgain) {
    sim::loop_options options;
    options.module.ae_convergence_time_q8 = sim::builtin_ae_convergence_time_q8;
    const sim::run r = sim::run_loop(sim::preset("dark_to_bright"), 150, 1, options);
    ASSERT_TRUE(r.created);
    for (int f = 0; f < 150; ++f) ASSERT_TRUE(r[f].tone.value) << f;
    const float before = r[59].tone.value->gamma_mid;
    const float after = r[149].tone.value->gamma_mid;
    EXPECT_GT(std::fabs(after - before), 0.01f);
    EXPECT_LT(largest_change(r, 120, 150), 0.002f);
}

}  // namespace

namespace {

// An 18 % grey card filling the frame: no highlight, hardly any contrast.
sim::scene grey_card() {
    sim::scene s = zo_test::grey_wall(sim::light_kind::daylight, 5003.0);
    s.start.background = sim::material::grey_18;
    return s;
}

// The settled curve's output at the level of the card in the grid.
float card_output(const sim::loop_options &base) {
    sim::loop_options o = base;
    std::vector<float> lut;
    o.outputs = [&lut](const sim::frame_outputs &x) {
        if (x.tone && x.tone->gamma_lut_g)
            lut.assign(x.tone->gamma_lut_g, x.tone->gamma_lut_g + x.tone->gamma_lut_size);
    };
    const sim::run r = sim::run_loop(grey_card(), 90, 1, o);
    if (!r.created || lut.empty()) return NAN;
    const double level = r[89].truth.picture_level;
    return lut[size_t(level * double(lut.size() - 1) + 0.5)];
}

// Measured: the card at 0.39 of full scale comes out at 0.71 unstretched,
// 0.74 with the module's margin and 0.89 with the built-in one.
TEST(GbceSimulator, AGreyCardFillingTheFrameKeepsTheCurvesOwnBrightness) {
    sim::loop_options unstretched;
    unstretched.gbce_level = 0;
    const float plain = card_output(unstretched);
    ASSERT_FALSE(std::isnan(plain));
    EXPECT_NEAR(card_output({}), plain, 0.05f);

    sim::loop_options built_in;
    built_in.tuning_records.push_back(sim::gbce_record(9175));
    EXPECT_GT(card_output(built_in), plain + 0.15f) << "the built-in margin stretches it";
}

}  // namespace

namespace {

// The backlit face: what the face analysis saw on the last frame of the
// settled stretch that mapped a face, and the curve and exposure of that
// frame.
struct face_run {
    int frame = -1;
    std::vector<float> lut;
    float face_level = NAN;  // the first face's mean level, 0..1
    double total = NAN;      // exposure 0's time x gain on the sensor
};

face_run backlit_face(const std::vector<std::vector<uint8_t>> &records, bool faces, uint64_t seed,
                      int at = -1) {
    sim::loop_options o;
    o.tuning_records = records;
    o.camera.statistics.faces = faces;
    o.face_probe = zo_test::face_probe;
    std::vector<std::vector<float>> luts;
    o.outputs = [&luts](const sim::frame_outputs &x) {
        luts.emplace_back();
        if (x.tone && x.tone->gamma_lut_g)
            luts.back().assign(x.tone->gamma_lut_g, x.tone->gamma_lut_g + x.tone->gamma_lut_size);
    };
    const sim::run r = sim::run_loop(sim::preset("backlit_face"), 90, seed, o);
    face_run out;
    if (!r.created || luts.size() != r.frames.size()) return out;
    // The frame asked for, else the last one that mapped a face: on a frame
    // the detector misses, the curve is the plain one.
    for (int f = 89; f >= 60 && at < 0; --f)
        if (r[f].faces && r[f].faces->mapped) at = f;
    if (at < 0) return out;
    out.frame = at;
    out.lut = luts[size_t(at)];
    out.total = r[at].applied.exposures[0].total();
    if (r[at].faces && r[at].faces->mapped) out.face_level = r[at].faces->luma_mean / 255.0f;
    return out;
}

float output_at(const std::vector<float> &lut, float level) {
    return lut[size_t(std::clamp(level, 0.0f, 1.0f) * float(lut.size() - 1) + 0.5f)];
}

// A large face blends the tuning's face curve into the tone curve; the face
// of the backlit scene covers far more than 3 % of the frame, so the curve
// becomes the face curve, which lifts the face: in the picture, the face
// comes out brighter than the same face in a run without face detection,
// each read at its own level (the run without faces may settle its exposure
// elsewhere). Over the sensor noise of six seeds: the face's output is
// 1.59 to 1.64 times what it is without faces (20 or 21 levels of 255 more),
// the face at 0.023 of full scale. The white point, wrong by 0.13 to 0.37
// while a lone neutral off the locus was missed, had auto exposure settle
// the face at 0.024 to 0.031, where the lift was 1.63 to 1.75 times.
TEST(GbceSimulator, ALargeFaceTakesTheFaceCurveAndLiftsTheFace) {
    const std::vector<std::vector<uint8_t>> face_curve = {sim::gbce_record_with_face_curve(0.6)};
    t3aplus_tuning *defaults = t3aplus_default();
    ASSERT_NE(defaults, nullptr);
    const uint16_t *base = defaults->gbce_tables[0];
    const uint32_t n = defaults->gbce->curve_length;
    // The face curve: the built-in curve to the power 0.6, at a table position.
    const auto face_curve_at = [&](uint32_t i) {
        return std::lround(255.0 * std::pow(base[n * i / 2048] / 255.0, 0.6)) / 255.0;
    };
    for (uint64_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const face_run with = backlit_face(face_curve, true, seed);
        ASSERT_EQ(with.lut.size(), 2048u);
        ASSERT_FALSE(std::isnan(with.face_level));
        const face_run without = backlit_face(face_curve, false, seed, with.frame);
        ASSERT_EQ(without.lut.size(), 2048u);

        for (uint32_t i : {256u, 512u, 1024u, 1536u})
            EXPECT_NEAR(with.lut[i], face_curve_at(i), 0.01) << i;
        const uint32_t at = uint32_t(std::lround(with.face_level * 2047.0f));
        EXPECT_NEAR(with.lut[at], face_curve_at(at), 1.5 / 255.0) << "at the face";

        const float lifted = output_at(with.lut, with.face_level);
        const float plain =
            output_at(without.lut, float(double(with.face_level) * without.total / with.total));
        EXPECT_GT(lifted, 1.5f * plain) << "face level " << with.face_level;
    }
    t3aplus_parse_deinit(defaults);
}

}  // namespace
