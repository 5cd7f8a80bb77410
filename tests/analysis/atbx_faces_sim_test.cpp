// The face analyses on the simulator's faces: a rendered face's skin mask
// against the geometry the simulator drew, and the analysis over a closed
// loop with the detector's jitter and misses.
#include <gtest/gtest.h>

#include <cmath>

#include "analysis/atbx_state.h"
#include "sim/camera.h"
#include "sim/loop.h"
#include "sim/presets.h"
#include "tests/support/atbx_builder.h"
#include "tests/support/face_probe.h"
#include "tests/support/statistics_builder.h"

namespace {

sim::region area(sim::shape kind, double l, double t, double r, double b, sim::material m) {
    sim::region g;
    g.kind = kind;
    g.left = l, g.top = t, g.right = r, g.bottom = b;
    g.surface = m;
    g.texture = 0.02;
    g.depth_mm = 1000.0;
    return g;
}

// Where a cell's centre lies in a region's own unit coordinates.
struct unit_point {
    double u, v;
};
unit_point unit_of(const sim::region &g, int x, int y, int w, int h) {
    const double cx = (g.left + g.right) / 2, cy = (g.top + g.bottom) / 2;
    const double rx = (g.right - g.left) / 2, ry = (g.bottom - g.top) / 2;
    return {((x + 0.5) / w - cx) / rx, ((y + 0.5) / h - cy) / ry};
}

TEST(FacesOnTheSimulator, TheSkinMaskCoversARenderedFaceAndLeavesTheOrangeBesideItOut) {
    constexpr int w = 80, h = 60;
    sim::scene s;
    s.name = "face_beside_orange";
    s.start.background = sim::material::grey_36;
    s.start.light.main = {sim::light_kind::daylight, 6504.0};
    s.start.light.lux = 500.0;
    const sim::region orange =
        area(sim::shape::rectangle, 0.55, 0.15, 0.85, 0.85, sim::material::orange);
    const sim::region face =
        area(sim::shape::face, 0.33, 0.2, 0.57, 0.8, sim::material::skin_light);
    s.start.regions = {orange, face};
    s.face_miss_rate = 0.0;

    for (uint64_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        const sim::camera_module module;
        sim::camera_options options;
        options.statistics.shading = sim::shading_mode::none;
        options.initial_exposure_us = 8000;
        sim::camera camera(module, s, seed, options);
        zo_test::toolbox t;
        atbx_state *atbx = t.create(w, h, 1);
        ASSERT_NE(atbx, nullptr);
        const sim::frame &frame = camera.render();
        atbx_frame *taken = zo_test::take_statistics(atbx, frame.statistics);
        ASSERT_NE(taken, nullptr);
        const face_analysis *a = atbx_analyze_faces(taken, 0);
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(a->face_count, 1u);
        const face_entry &e = a->entries[0];

        uint32_t skin = 0, skin_marked = 0, orange_cells = 0, orange_marked = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t m = e.skin_mask.data[size_t(y) * w + size_t(x)];
                const unit_point f = unit_of(face, x, y, w, h);
                const unit_point o = unit_of(orange, x, y, w, h);
                // Cells wholly on skin, away from the face's outline: the
                // eyes and the mouth are the face too.
                if (f.u * f.u + f.v * f.v < 0.7) {
                    ++skin;
                    skin_marked += m != 0;
                }
                // Orange cells clear of the face's outline.
                if (std::fabs(o.u) < 0.9 && std::fabs(o.v) < 0.9 && f.u * f.u + f.v * f.v > 1.3) {
                    ++orange_cells;
                    orange_marked += m != 0;
                }
            }
        EXPECT_GT(skin, 200u);
        EXPECT_GE(skin_marked, skin * 95 / 100) << skin_marked << " of " << skin;
        EXPECT_GT(orange_cells, 200u);
        EXPECT_EQ(orange_marked, 0u);
        // The face's rectangle reaches into the orange: it did not leave it
        // out by its geometry alone.
        EXPECT_GT(e.face_rect.x1, int32_t(0.55 * w) + 1);
    }
}

TEST(FacesOnTheSimulator, AClosedLoopRecordsTheFaceAnalysisAndFindsTheFaceStable) {
    sim::loop_options options;
    options.face_probe = zo_test::face_probe;
    const sim::scene s = sim::preset("backlit_face");
    const sim::run r = sim::run_loop(s, 60, /*seed*/ 5, options);
    ASSERT_TRUE(r.created);
    ASSERT_EQ(r.size(), 60u);
    int analysed = 0, stable_late = 0, late = 0;
    for (size_t f = 0; f < r.size(); ++f) {
        const std::optional<sim::face_sample> &faces = r[f].faces;
        if (!faces) continue;
        ++analysed;
        EXPECT_EQ(faces->mapped, faces->detected) << f;
        if (faces->mapped == 0) continue;
        // The skin ellipse fills most of the rectangle.
        EXPECT_GT(faces->skin_cells, faces->face_cells / 2) << f;
        if (f < 3) {
            EXPECT_FALSE(faces->stable) << "not before the fourth frame";
        }
        if (f >= 20) {
            ++late;
            stable_late += faces->stable;
        }
    }
    // The detector misses a face now and then: those frames have none.
    EXPECT_GT(analysed, 50);
    EXPECT_GT(stable_late, late * 3 / 4);
}

}  // namespace
