// Scene-change detection as the frame runs it: each frame slot's grid is
// compared with the previous grid of the same slot, so a flash frame in
// between neither disturbs the non-flash sequence nor is compared with a grid
// it never had.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/atbx_state.h"
#include "analysis/scd_state.h"
#include "tests/support/atbx_builder.h"
#include "tests/support/frame_view_builder.h"
#include "tests/support/statistics_builder.h"

namespace {

using zo_test::statistics_builder;

struct ScdRuns : testing::Test {
    zo_test::toolbox t;
    atbx_state *atbx = t.create(80, 60, 1, {zo_test::scd_record(1, 0, {})});
    scd_state *scd = scd_init(t.config(), 80, 60, nullptr, nullptr);
    ~ScdRuns() override { scd_deinit(scd); }

    // Takes a frame into the slot its flash status names and runs SCD on it.
    scd_results run(statistics_builder &frame, uint64_t id) {
        frame.frame_id = id;
        frame.timestamp = 1000 * id;
        atbx_frame *f = frame.take_into(atbx);
        EXPECT_NE(f, nullptr);
        EXPECT_EQ(run_scd(f, scd), result_ok);
        return *scd_get_results(scd);
    }
};

TEST_F(ScdRuns, AFlashFrameLeavesTheStillSequenceIdentical) {
    ASSERT_NE(atbx, nullptr);
    ASSERT_NE(scd, nullptr);
    statistics_builder still(1, 80, 60);
    statistics_builder flashed(1, 80, 60);
    flashed.set_flash(3);
    // The flash lights the near part of the scene: a brighter, other picture.
    for (uint32_t k = 0; k < flashed.cells[0].size(); ++k) {
        rgbs_cell &c = flashed.cells[0][k];
        c.gr = c.gb = uint8_t(120 + (k * 7) % 100);
        c.r = uint8_t(200 - (k * 3) % 90);
        c.b = uint8_t(60 + (k * 11) % 150);
    }

    const scd_results first = run(still, 1);
    EXPECT_EQ(first.raw_score, -1.0f);
    const scd_results second = run(still, 2);
    EXPECT_EQ(second.ssim, 1.0f);
    EXPECT_EQ(second.raw_score, 0.0f);

    // The flash slot has no grid before this one: it only keeps it.
    const scd_results flash = run(flashed, 3);
    EXPECT_EQ(flash.ssim, 1.0f);
    EXPECT_EQ(flash.raw_score, -1.0f);
    EXPECT_EQ(flash.mean_abs_diff, 0.0f);

    // Compared with its own slot's last grid, the still frame is unchanged.
    const scd_results after = run(still, 4);
    EXPECT_EQ(after.ssim, 1.0f);
    EXPECT_EQ(after.raw_score, 0.0f);
    EXPECT_EQ(after.mean_abs_diff, 0.0f);

    // A second flash frame, identical to the first, is compared with it.
    const scd_results again = run(flashed, 5);
    EXPECT_EQ(again.ssim, 1.0f);
    EXPECT_EQ(again.raw_score, 0.0f);
}

TEST_F(ScdRuns, ScoresAndSsimStayInTheirRangesAcrossSlots) {
    ASSERT_NE(scd, nullptr);
    statistics_builder still(1, 80, 60);
    statistics_builder flashed(1, 80, 60);
    flashed.set_flash(2);
    for (uint64_t id = 1; id <= 12; ++id) {
        statistics_builder &frame = id % 3 == 0 ? flashed : still;
        // Dark noisy cells, where the expected noise is taken off the
        // variances, and a different pattern every frame.
        for (uint32_t k = 0; k < frame.cells[0].size(); ++k) {
            rgbs_cell &c = frame.cells[0][k];
            c.gr = c.gb = uint8_t((k * 37 + id * 91) % 23);
            c.r = uint8_t((k * 13 + id * 7) % 19);
            c.b = uint8_t((k * 29 + id * 5) % 17);
        }
        SCOPED_TRACE(id);
        const scd_results r = run(frame, id);
        EXPECT_GE(r.ssim, -1.0f);
        EXPECT_LE(r.ssim, 1.0f);
        if (r.raw_score != -1.0f) {
            EXPECT_GE(r.raw_score, 0.0f);
            EXPECT_LE(r.raw_score, 1.0f);
        }
        EXPECT_GE(r.mean_abs_diff, 0.0f);
        EXPECT_LE(r.mean_abs_diff, 255.0f);
    }
}

}  // namespace

// The run over a frame given as data: the reference grid the view hands out
// is where the previous frame's luminance lies, and a frame of no slot, or
// one whose grid would not fit the buffer, gets no score.
struct ScdRunFrame : testing::Test {
    static constexpr uint16_t width = 80, height = 60;
    zo_test::toolbox t;
    atbx_state *atbx = t.create(width, height, 1, {zo_test::scd_record(1, 0, {})});
    scd_state *scd = scd_init(t.config(), width, height, nullptr, nullptr);
    std::vector<rgbs_cell> cells = std::vector<rgbs_cell>(size_t(width) * height);
    std::vector<uint8_t> luminance = std::vector<uint8_t>(size_t(width) * height);
    std::vector<uint8_t> reference = std::vector<uint8_t>(size_t(width) * height);
    zo_test::frame_view_builder frame{1, nullptr};
    ~ScdRunFrame() override { scd_deinit(scd); }

    result_code run(uint64_t id, uint8_t shift, zo::frame_view_reference_grid store) {
        for (size_t k = 0; k < luminance.size(); ++k) luminance[k] = uint8_t((k * 7 + shift) % 200);
        frame.data().frame_id = id;
        frame.data().luminance_grid = luminance.data();
        frame.data().reference_grid = store;
        frame.grid(0, cells, width, height);
        return zo::scd_run_frame(*scd, frame.view());
    }
};

TEST_F(ScdRunFrame, ComparesWithTheGridTheReferenceBufferKept) {
    ASSERT_NE(scd, nullptr);
    const zo::frame_view_reference_grid store{reference.data(), uint32_t(reference.size()), 0};
    ASSERT_EQ(run(1, 0, store), result_ok);
    EXPECT_EQ(scd_get_results(scd)->raw_score, -1.0f);
    EXPECT_EQ(reference, luminance);
    ASSERT_EQ(run(2, 0, store), result_ok);
    EXPECT_EQ(scd_get_results(scd)->ssim, 1.0f);
    EXPECT_EQ(scd_get_results(scd)->raw_score, 0.0f);
    ASSERT_EQ(run(3, 90, store), result_ok);
    EXPECT_GT(scd_get_results(scd)->mean_abs_diff, 0.0f);
    EXPECT_EQ(reference, luminance);
}

// One view at two exposures: the linear grid scales with the exposure, and
// what scales with it is no change of the view. A cell that clipped in the
// brighter frame is no longer in proportion, but says the light is at least
// as bright. A new view at the same step still scores, and so does a cut
// onto an all but black view that the exposure steps by a hair.
TEST_F(ScdRunFrame, AnExposureStepOnTheSameViewIsNoChange) {
    ASSERT_NE(scd, nullptr);
    const zo::frame_view_reference_grid store{reference.data(), uint32_t(reference.size()), 0};
    const auto view = [&](uint32_t total, uint32_t pattern, double brightness) {
        for (size_t k = 0; k < cells.size(); ++k) {
            const double light = brightness * (20.0 + double((k * 7 + pattern) % 160));
            const double level = std::min(255.0, std::round(light * total / 10000.0));
            const uint8_t v = uint8_t(level);
            cells[k] = {v, v, v, v, uint8_t(level >= 255.0 ? 30 : 0)};
            luminance[k] = v;
        }
        frame.data().luminance_grid = luminance.data();
        frame.data().reference_grid = store;
        frame.grid(0, cells, width, height);
        frame.exposure(0).total_exposure = total;
    };
    const struct {
        const char *what;
        uint32_t from, to;
        uint32_t pattern;
        double brightness;
        bool changed;
    } cases[] = {
        {"three times shorter", 9000, 3000, 0, 1.0, false},
        {"three times longer, clipping", 3000, 9000, 0, 1.0, false},
        {"shorter, from clipped cells", 16000, 5000, 0, 1.0, false},
        // Follows a case that scored low, so a repeated score would pass
        // for no change.
        {"a hair shorter onto a dark view", 9000, 8980, 0, 0.01, true},
        {"a new view at the step", 9000, 3000, 55, 1.0, true},
    };
    uint64_t id = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        view(c.from, 0, 1.0);
        ASSERT_EQ(zo::scd_run_frame(*scd, frame.view()), result_ok);
        frame.data().frame_id = ++id;
        view(c.to, c.pattern, c.brightness);
        frame.data().frame_id = ++id;
        ASSERT_EQ(zo::scd_run_frame(*scd, frame.view()), result_ok);
        const float score = scd_get_results(scd)->raw_score;
        if (c.changed)
            EXPECT_GT(score, 0.5f);
        else
            EXPECT_LT(score, 0.1f);
        // The frame's own grid is the next reference.
        EXPECT_EQ(reference, luminance);
    }
}

TEST_F(ScdRunFrame, GivesNoScoreWithoutASlotOrRoomForTheGrid) {
    ASSERT_NE(scd, nullptr);
    const uint32_t room = uint32_t(reference.size());
    const struct {
        const char *what;
        zo::frame_view_reference_grid store;
    } cases[] = {
        {"no buffer", {nullptr, room, 0}},
        {"no slot", {reference.data(), room, zo::frame_view_slot_count}},
        {"a buffer a cell short", {reference.data(), room - 1, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::fill(reference.begin(), reference.end(), uint8_t(3));
        EXPECT_EQ(run(1, 0, c.store), result_bad_argument);
        EXPECT_EQ(scd_get_results(scd)->raw_score, -1.0f);
        EXPECT_EQ(reference, std::vector<uint8_t>(reference.size(), uint8_t(3)));
    }
}
