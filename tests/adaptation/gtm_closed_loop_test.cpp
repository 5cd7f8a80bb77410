// The wide-dynamic-range tone module in closed loop on the simulator, chosen
// by the tuning the way a camera maker chooses it: its gain table appears
// after the warm-up, keeps every level's output in order, and settles on a
// still scene instead of pumping, and lifts a dark face.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "sim/loop.h"
#include "sim/presets.h"
#include "sim/tone_tuning.h"
#include "tests/support/face_probe.h"

namespace {

sim::loop_options selecting_gtm() {
    sim::loop_options o;
    o.tuning_records = {sim::gtm_selecting_record()};
    return o;
}

// Output level (level x gain) never falls from one entry to the next.
bool monotone_output(const std::vector<float> &table) {
    for (size_t i = 1; i < table.size(); ++i)
        if (float(i) * table[i] < float(i - 1) * table[i - 1]) return false;
    return true;
}

// The largest frame-to-frame change of any level's output, as a share of the
// output range, over [from, to).
float largest_change(const sim::run &r, int from, int to) {
    float largest = 0.0f;
    for (int f = from + 1; f < to; ++f) {
        const auto &a = r[f - 1].tone.value->tone_map, &b = r[f].tone.value->tone_map;
        if (a.size() != b.size() || a.empty()) return INFINITY;
        for (size_t i = 0; i < a.size(); ++i)
            largest = std::max(largest, float(i) * std::fabs(b[i] - a[i]) / float(a.size()));
    }
    return largest;
}

TEST(GtmSimulator, TheTuningSelectsItAndItsTableAppearsOnTheEleventhRun) {
    const sim::run r = sim::run_loop(sim::preset("wide_range"), 40, 3, selecting_gtm());
    ASSERT_TRUE(r.created);
    for (int f = 0; f < 40; ++f) {
        SCOPED_TRACE(f);
        ASSERT_EQ(r[f].tone.rc, result_ok);
        ASSERT_TRUE(r[f].tone.value);
        // GTM hands out no gamma curves: that is how it differs from GBCE here.
        EXPECT_EQ(r[f].tone.value->gamma_lut_size, 0u);
        EXPECT_EQ(r[f].tone.value->tone_map.empty(), f < 10);
    }
}

TEST(GtmSimulator, OnAWideRangeSceneTheTableIsOrderedAndSettles) {
    const sim::run r = sim::run_loop(sim::preset("wide_range"), 120, 3, selecting_gtm());
    ASSERT_TRUE(r.created);
    for (int f = 10; f < 120; ++f) {
        SCOPED_TRACE(f);
        ASSERT_TRUE(r[f].tone.value);
        const std::vector<float> &table = r[f].tone.value->tone_map;
        ASSERT_FALSE(table.empty());
        // Level 0 has no gain to give; every other level gets a finite one.
        EXPECT_TRUE(std::all_of(table.begin() + 1, table.end(),
                                [](float g) { return std::isfinite(g) && g > 0.0f; }));
        EXPECT_TRUE(monotone_output(table));
    }
    // Shadows are lifted and the top of the range stays where it is.
    const std::vector<float> &last = r[119].tone.value->tone_map;
    EXPECT_GT(last[last.size() / 16], 2.0f);
    EXPECT_NEAR(last.back(), 1.0f, 0.01f);
    // Once settled, only the sensor's noise moves the table.
    EXPECT_LT(largest_change(r, 80, 120), 0.005f);
}

TEST(GtmSimulator, WithoutTheRecordTheDefaultToneModuleRuns) {
    const sim::run r = sim::run_loop(sim::preset("wide_range"), 12, 3);
    ASSERT_TRUE(r.created);
    ASSERT_TRUE(r[11].tone.value);
    EXPECT_GT(r[11].tone.value->gamma_lut_size, 0u);
}

}  // namespace

namespace {

// The backlit face under GTM: the settled table and the face's level.
struct face_run {
    std::vector<float> table;
    float face_level = NAN;  // the first face's mean level, 0..1
};

face_run backlit_face(bool faces) {
    sim::loop_options o = selecting_gtm();
    o.camera.statistics.faces = faces;
    o.face_probe = zo_test::face_probe;
    const sim::run r = sim::run_loop(sim::preset("backlit_face"), 90, 1, o);
    face_run out;
    if (!r.created || !r[89].tone.value) return out;
    out.table = r[89].tone.value->tone_map;
    for (int f = 89; f >= 60 && std::isnan(out.face_level); --f)
        if (r[f].faces && r[f].faces->mapped) out.face_level = r[f].faces->luma_mean / 255.0f;
    return out;
}

float output_at(const std::vector<float> &table, float level) {
    const size_t i = size_t(std::clamp(level, 0.0f, 1.0f) * float(table.size() - 1) + 0.5f);
    return float(i) / float(table.size() - 1) * table[i];
}

// A face darker than the tuned face floor pulls the gamma down towards it:
// the same scene without the face detector leaves the face nearly black.
TEST(GtmSimulator, ADarkFaceLiftsTheToneCurveAtTheFace) {
    const face_run with = backlit_face(true);
    ASSERT_EQ(with.table.size(), 2048u);
    ASSERT_FALSE(std::isnan(with.face_level));
    const face_run without = backlit_face(false);
    ASSERT_EQ(without.table.size(), 2048u);
    const float lifted = output_at(with.table, with.face_level);
    const float plain = output_at(without.table, with.face_level);
    // Measured: 0.039 against 0.004 at a face level of 0.030.
    EXPECT_GT(lifted, plain + 0.02f) << "face level " << with.face_level;
}

}  // namespace
