// Reads of the frame view change nothing: over the simulator's frames, two
// toolboxes take the same statistics and records, and one is read accessor
// by accessor in one order, the other in the reverse order. Every value must
// come out the same, the analyses that advance a filter on their first read
// included.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "analysis/atbx_faces.h"
#include "analysis/atbx_module.h"
#include "analysis/frame_view.h"
#include "sim/camera.h"
#include "sim/presets.h"
#include "tests/support/atbx_builder.h"
#include "tests/support/exchange_records.h"
#include "tests/support/statistics_builder.h"

namespace {

using readings = std::vector<double>;

double sum_of(const uint8_t *cells, size_t n) {
    return cells ? std::accumulate(cells, cells + n, 0.0) : -1.0;
}

readings of_analysis(const frame_analysis *a) {
    if (!a) return {-1.0};
    return {a->luma_mean, a->weighted_luma_mean, double(a->max_bin), a->luma_percentiles[0]};
}

readings of_faces(const face_analysis *faces) {
    if (!faces) return {-1.0};
    readings out{double(faces->face_count)};
    for (uint32_t i = 0; i < std::min(faces->face_count, zo::frame_view_max_faces); ++i)
        out.insert(out.end(), {faces->entries[i].luma_mean, faces->entries[i].area_ratio});
    return out;
}

// One accessor, or one family of them read together, as numbers.
struct accessor {
    const char *name;
    std::function<readings(const zo::frame_view &)> read;
};

const std::vector<accessor> &accessors() {
    static const std::vector<accessor> table = {
        {"lux", [](const zo::frame_view &v) { return readings{v.lux().value_or(-1.0f)}; }},
        {"filtered_lux", [](const zo::frame_view &v) { return readings{v.filtered_lux()}; }},
        {"low_light",
         [](const zo::frame_view &v) {
             return readings{double(v.low_light().value_or(false)),
                             double(v.low_light().has_value())};
         }},
        {"nonflash_lux", [](const zo::frame_view &v) { return readings{v.nonflash_lux()}; }},
        {"lux_scene_changed",
         [](const zo::frame_view &v) {
             return readings{double(v.lux_scene_changed(0, 0, 50.0f, 3.0f))};
         }},
        {"motion_level",
         [](const zo::frame_view &v) { return readings{double(v.motion_level())}; }},
        {"filtered_motion",
         [](const zo::frame_view &v) {
             return readings{double(v.filtered_motion_level().value_or(255)),
                             double(v.filtered_motion_or_zero())};
         }},
        {"contrast_motion",
         [](const zo::frame_view &v) {
             return readings{double(v.contrast_motion_level().value_or(255))};
         }},
        {"stable_face", [](const zo::frame_view &v) { return readings{double(v.stable_face())}; }},
        {"analysis",
         [](const zo::frame_view &v) {
             readings out;
             for (uint32_t e = 0; e < v.exposure_count(); ++e) {
                 const readings a = of_analysis(v.analysis(e));
                 out.insert(out.end(), a.begin(), a.end());
                 out.push_back(double(v.total_exposure(e)));
             }
             return out;
         }},
        {"percentiles",
         [](const zo::frame_view &v) {
             const frame_analysis *a = v.analysis(0);
             if (!a) return readings{-1.0};
             return readings{v.percentile_f(percentile_slot_frame, a->luma_percentiles, 0.5f),
                             v.analysis_percentile(0, &frame_analysis::luma_percentiles, 0.5f)};
         }},
        {"luminance_grid",
         [](const zo::frame_view &v) {
             const rgbs_grid *grid = v.rgbs(0);
             const size_t n = grid ? size_t(grid->width) * grid->height : 0;
             return readings{sum_of(v.luminance_grid(0), n)};
         }},
        {"faces",
         [](const zo::frame_view &v) {
             readings out = of_faces(v.analysed_faces(0));
             zo::frame_view_face faces[zo::frame_view_max_faces];
             const uint32_t n = v.tone_faces(faces, zo::frame_view_max_faces);
             out.push_back(double(n));
             for (uint32_t i = 0; i < n; ++i) out.push_back(faces[i].mean_luma);
             out.push_back(double(v.face_exit_delay_us(500000)));
             return out;
         }},
        {"hdr_and_ir",
         [](const zo::frame_view &v) {
             readings out = of_analysis(v.hdr_analysis());
             out.push_back(v.ir_analysis() ? 1.0 : 0.0);
             out.push_back(v.ir_level());
             return out;
         }},
        {"region",
         [](const zo::frame_view &v) {
             const int32_t rect[4] = {2048, 2048, 6144, 6144};
             const atbx_roi_entry *roi = v.region(rect);
             return readings{roi ? 1.0 : 0.0};
         }},
        {"records",
         [](const zo::frame_view &v) {
             const ae_frame_exchange ae = v.from_ae();
             return readings{double(ae.two_exposure_mode), double(ae.two_exposure_index),
                             double(ae.face_hold), double(ae.lux_scene_changed),
                             double(v.from_awb().face_corrected)};
         }},
    };
    return table;
}

// The frames: a face before a bright window, two exposures that AE
// alternates, every fifth frame a main flash, the lux scene change on some.
struct read_order_run {
    sim::camera_module module;
    sim::camera camera;
    zo_test::toolbox forward_toolbox, reverse_toolbox;
    atbx_state *forward = nullptr;
    atbx_state *reverse = nullptr;

    static sim::camera_options options() {
        sim::camera_options o;
        o.statistics.exposures = 2;
        o.statistics.ir_grid = true;
        o.statistics.shading = sim::shading_mode::uncorrected;
        return o;
    }

    read_order_run() : camera(module, sim::preset("backlit_face"), 3, options()) {
        forward = forward_toolbox.create(80, 60, 2);
        reverse = reverse_toolbox.create(80, 60, 2);
        for (atbx_state *atbx : {forward, reverse})
            if (atbx)
                zo::frame_view_register_percentile(zo::frame_view_registry(atbx),
                                                   percentile_slot_frame, 0.5f);
    }

    // The frame into both toolboxes, with the records the runs before the
    // reads publish; NULL in either when a toolbox refused it.
    std::pair<atbx_frame *, atbx_frame *> take(int index) {
        const sim::frame &fr = camera.render();
        statistics_input s = fr.statistics;
        ae_results applied{};
        flash_result flash[2] = {{3, 100}, {0, 0}};
        if (s.ae_results && index % 5 == 4) {
            applied = *s.ae_results;
            applied.flash = flash;
            applied.flash_count = 1;
            s.ae_results = &applied;
        }
        atbx_frame *frames[2] = {};
        for (int k = 0; k < 2; ++k) {
            atbx_state *atbx = k == 0 ? forward : reverse;
            atbx_set_sensor_events(atbx, &fr.events);
            atbx_frame *f = zo_test::take_statistics(atbx, s);
            frames[k] = f;
            if (!f) continue;
            // AE's take of the frame, then its facts, then white balance's.
            change_exchange<ae_frame_exchange>(f, [index](ae_frame_exchange &own) {
                own.two_exposure_mode = 1;
                own.two_exposure_index = uint8_t(index % 2);
                own.face_hold = index % 4 == 1;
                own.lux_scene_changed = index % 3 == 2;
                own.ir_level = 0.25f;
                own.ir_level_smoothed = 1;
            });
            zo_test::set_exchange(f, &awb_exchange::face_corrected, uint8_t(index % 2));
        }
        return {frames[0], frames[1]};
    }
};

std::vector<readings> read_in(const zo::frame_view &view, const std::vector<size_t> &order) {
    std::vector<readings> out(accessors().size());
    for (size_t i : order) out[i] = accessors()[i].read(view);
    return out;
}

TEST(FrameViewReadOrder, EveryAccessorGivesTheSameValueInEitherOrderOverTheSimulatorsFrames) {
    read_order_run run;
    ASSERT_NE(run.forward, nullptr);
    ASSERT_NE(run.reverse, nullptr);
    std::vector<size_t> order(accessors().size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::vector<size_t> reversed(order.rbegin(), order.rend());

    int taken = 0, flash_frames = 0, with_faces = 0;
    for (int f = 0; f < 12; ++f) {
        SCOPED_TRACE(f);
        const auto [forward, reverse] = run.take(f);
        ASSERT_EQ(forward != nullptr, reverse != nullptr);
        if (!forward) continue;
        ++taken;
        const zo::frame_view a(forward), b(reverse);
        flash_frames += a.flash() && a.flash()->status == 3;
        with_faces += a.analysed_faces(0) != nullptr;
        ASSERT_EQ(a.exposure_count(), 2u);
        // Odd frames swap the orders, so that each toolbox's filters see both.
        const bool odd = f % 2 != 0;
        const std::vector<readings> first = read_in(a, odd ? reversed : order);
        const std::vector<readings> second = read_in(b, odd ? order : reversed);
        for (size_t i = 0; i < accessors().size(); ++i)
            EXPECT_EQ(first[i], second[i]) << accessors()[i].name;
    }
    // The frames held what the reads are about.
    EXPECT_GE(taken, 10);
    EXPECT_GE(flash_frames, 2);
    EXPECT_GE(with_faces, 1);
}

// A lux read before AE has taken a frame of two exposures (a run beside AE's)
// is made again once AE's two-exposure mode is on, so that AE and the runs
// after it read the lux of the mode; the low-light decision follows it.
TEST(FrameViewReadOrder, ALuxReadBeforeAeTakesTheFrameFollowsTheTwoExposureMode) {
    const sim::camera_module module;
    sim::camera_options options;
    options.statistics.exposures = 2;
    sim::camera camera(module, sim::preset("daylight_office"), 1, options);
    zo_test::toolbox early_toolbox, late_toolbox;
    atbx_state *early = early_toolbox.create(80, 60, 2);
    atbx_state *late = late_toolbox.create(80, 60, 2);
    ASSERT_NE(early, nullptr);
    ASSERT_NE(late, nullptr);
    bool differed = false;
    for (int f = 0; f < 4; ++f) {
        SCOPED_TRACE(f);
        const sim::frame &fr = camera.render();
        atbx_frame *e = zo_test::take_statistics(early, fr.statistics);
        atbx_frame *l = zo_test::take_statistics(late, fr.statistics);
        ASSERT_NE(e, nullptr);
        ASSERT_NE(l, nullptr);
        const std::optional<float> before = zo::frame_view(e).lux();
        ASSERT_TRUE(before.has_value());
        for (atbx_frame *frame : {e, l})
            change_exchange<ae_frame_exchange>(frame, [f](ae_frame_exchange &own) {
                own.two_exposure_mode = 1;
                own.two_exposure_index = uint8_t(f % 2);
            });
        const zo::frame_view read_early(e), read_late(l);
        EXPECT_EQ(read_early.lux(), read_late.lux());
        EXPECT_EQ(read_early.low_light(), read_late.low_light());
        EXPECT_EQ(read_early.lux_scene_changed(0, 0, 50.0f, 3.0f),
                  read_late.lux_scene_changed(0, 0, 50.0f, 3.0f));
        differed = differed || *before != read_late.lux();
        // Once made under the mode the lux stays: a later publication does
        // not move it.
        const std::optional<float> made = read_late.lux();
        change_exchange<ae_frame_exchange>(
            l, [f](ae_frame_exchange &own) { own.two_exposure_index = uint8_t(1 - f % 2); });
        EXPECT_EQ(read_late.lux(), made);
    }
    // The mode changes the lux of these frames: otherwise the test shows
    // nothing.
    EXPECT_TRUE(differed);
}

}  // namespace
