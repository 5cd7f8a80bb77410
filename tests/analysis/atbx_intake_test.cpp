// Statistics intake: which slot a frame goes to, merge against reset, what
// survives a new frame, rejection, and the copy of each statistic.
#include <gtest/gtest.h>

#include <cstring>

#include "analysis/atbx_state.h"
#include "analysis/frame_view.h"
#include "tests/support/atbx_builder.h"
#include "tests/support/exchange_records.h"
#include "tests/support/makernote_reader.h"
#include "tests/support/statistics_builder.h"

namespace {

using zo_test::statistics_builder;
using zo_test::toolbox;

// Compares whole cells bytewise with the builder's pattern, which depends on the exposure and the
// cell index, so a grid of another exposure or one shifted by a cell is told apart. No grid is a
// mismatch; a grid without cells passes, as there is nothing to compare.
bool holds_pattern(const rgbs_grid *grid, uint32_t exposure) {
    if (!grid) return false;
    for (uint32_t k = 0; k < uint32_t(grid->width) * grid->height; ++k) {
        const rgbs_cell want = statistics_builder::pattern(exposure, k);
        if (std::memcmp(&grid->cells[k], &want, sizeof want) != 0) return false;
    }
    return true;
}

// A toolbox for 80x60 grids and three exposures, built anew for every test. Slot 0 takes ordinary
// frames and slot 1 flash frames. The order of the members matters, since each initializer uses
// the one before it.
struct Intake : testing::Test {
    toolbox t;
    atbx_state *atbx = t.create(80, 60, 3);
    atbx_frame_storage &slot_0 = *atbx->storage[0];
    atbx_frame_storage &slot_1 = *atbx->storage[1];
};

TEST_F(Intake, FlashFramesGoToTheFlashSlot) {
    // Status 2 and 3 select the flash slot, but only if a flash entry is counted: in the last case
    // status 3 comes with a count of 0 and the frame goes to slot 0.
    const struct {
        uint32_t status;
        uint32_t flash_count;
        uint32_t slot;
    } cases[] = {{0, 1, 0}, {1, 1, 0}, {2, 1, 1}, {3, 1, 1}, {4, 1, 0}, {3, 0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        statistics_builder stats(1, 8, 6);
        stats.set_flash(c.status);
        stats.flash_count = c.flash_count;
        atbx_frame *frame = stats.take_into(atbx);
        EXPECT_EQ(frame, atbx->frames[c.slot]);
        EXPECT_EQ(atbx->last_slot, c.slot);
    }
}

// The flash frames differ from the ordinary one in grid size and cell values, so a write that
// strays into slot 0 would show in its pattern.
TEST_F(Intake, NonFlashFrameStaysReadableWhileFlashFramesArrive) {
    statistics_builder plain(1, 8, 6);
    plain.frame_id = 10;
    atbx_frame *ordinary = plain.take_into(atbx);
    ASSERT_EQ(ordinary, atbx->frames[0]);

    statistics_builder flashed(1, 16, 12);
    flashed.set_flash(3);
    // Several flash frames in a row reuse slot 1, and the ordinary frame must outlast all of them.
    for (uint64_t id = 11; id < 14; ++id) {
        flashed.frame_id = id;
        for (rgbs_cell &c : flashed.cells[0]) c = {200, 200, 200, 200, 0};
        atbx_frame *flash = flashed.take_into(atbx);
        ASSERT_EQ(flash, atbx->frames[1]);
        EXPECT_EQ(flash->frame_id, id);
        EXPECT_EQ(flash->exposures[0].rgbs->width, 16);
        EXPECT_EQ(flash->exposures[0].rgbs->cells[5].r, 200);
        // Asked from a flash frame, this returns the frame held in slot 0.
        atbx_frame *previous = atbx_get_nonflash_frame(flash);
        ASSERT_EQ(previous, ordinary);
        EXPECT_EQ(previous->frame_id, 10u);
        EXPECT_TRUE(holds_pattern(previous->exposures[0].rgbs, 0));
    }
}

// A frame is known by its id and timestamp together. While both match, a second intake merges and
// leaves the results in place; when either differs, the slot is reset except for the state that
// has to carry over.
TEST_F(Intake, MergeKeepsTheAnalysesAndAResetOnlyWhatAeAndTheTrackersKeep) {
    statistics_builder stats(1, 8, 6);
    stats.frame_id = 5;
    stats.timestamp = 100;
    stats.orientation = 2;
    stats.set_faces(1, 0);
    atbx_frame *frame = stats.take_into(atbx);
    ASSERT_NE(frame, nullptr);
    atbx_frame_cache &cache = *frame->cache;
    // Puts a recognizable value into each group of state: finished analyses, tracker state, and
    // the records exchanged with AE, AWB and AF. The checks below then tell which of them a merge
    // or a reset clears.
    const auto mark = [&] {
        cache.results.lux_done = cache.results.hdr_done = 1;
        cache.results.lux = 321.0f;
        cache.exposure_analyses[0].analysis_done = 1;
        cache.stable_face = 1;
        cache.backlight = 0.5f;
        zo_test::set_exchange(frame, &ae_frame_exchange::face_hold, 1);
        zo_test::set_exchange(frame, &ae_frame_exchange::blend_counter, 7);
        zo_test::set_exchange(frame, &awb_exchange::face_corrected, 1);
        zo_test::set_exchange(frame, &af_exchange::focus_distance_mm, 300);
        zo_test::set_exchange(frame, &ae_frame_exchange::exposure_change_ratio, 0.8f);
    };
    mark();

    // The same frame again: a merge, whatever else changed.
    stats.orientation = 3;
    stats.no_lux_update = 1;
    // A merge must not take away what the slot already holds, so the faces stay although this
    // intake brings none.
    stats.with_faces = false;
    ASSERT_EQ(stats.take_into(atbx), frame);
    EXPECT_EQ(cache.results.lux_done, 1);
    EXPECT_EQ(cache.results.lux, 321.0f);
    EXPECT_EQ(cache.exposure_analyses[0].analysis_done, 1);
    // The merged intake asked for 3, but the frame keeps the values of its first intake until the
    // reset below.
    EXPECT_EQ(frame->orientation, 2u);
    EXPECT_EQ(frame->no_lux_update, 0);
    EXPECT_EQ(zo::frame_view(frame).from_awb().face_corrected, 1);
    EXPECT_NE(frame->faces, nullptr);

    // The same id at another time is another frame.
    stats.timestamp = 133;
    ASSERT_EQ(stats.take_into(atbx), frame);
    EXPECT_EQ(cache.results.lux_done, 0);
    EXPECT_EQ(cache.results.hdr_done, 0);
    EXPECT_EQ(cache.results.lux, 0.0f);
    EXPECT_EQ(cache.exposure_analyses[0].analysis_done, 0);
    EXPECT_EQ(zo::frame_view(frame).from_awb().face_corrected, 0);
    EXPECT_EQ(zo::frame_view(frame).from_af().focus_distance_mm, 0);
    // This field shares its record with face_hold and blend_counter, which survive: the reset
    // clears the AE record in part, not as a whole.
    EXPECT_EQ(zo::frame_view(frame).from_ae().exposure_change_ratio, 0.0f);
    EXPECT_EQ(frame->orientation, 3u);
    EXPECT_EQ(frame->no_lux_update, 1);
    EXPECT_EQ(frame->timestamp, 133u);
    // The new frame brings a grid of the same size as the last, so the reset by itself is no
    // change of geometry.
    EXPECT_EQ(frame->geometry_changed, 0);
    // AE's facts and the trackers' state go on.
    EXPECT_EQ(zo::frame_view(frame).from_ae().face_hold, 1);
    EXPECT_EQ(zo::frame_view(frame).from_ae().blend_counter, 7u);
    EXPECT_EQ(cache.stable_face, 1);
    EXPECT_EQ(cache.backlight, 0.5f);
    // A statistic the new frame does not bring is absent; the colour
    // parameters show the slot's last copy.
    EXPECT_EQ(frame->faces, nullptr);
    // The frame still points into its own slot's storage after the reset.
    EXPECT_EQ(frame->pa, &slot_0.pa);
    EXPECT_EQ(frame->exposures, slot_0.exposure_slots);
    EXPECT_EQ(frame->cache, &slot_0.cache);
}

TEST_F(Intake, GainStageMismatchRejectsTheFrameAndLeavesTheSlotInvalid) {
    statistics_builder stats(1, 8, 6);
    stats.frame_id = 9;
    // The sensor of this toolbox expects two gain stages.
    stats.parameters[0].stage_count = 3;
    EXPECT_EQ(stats.take_into(atbx), nullptr);
    atbx_frame &frame = slot_0.frame;
    // The frame is refused only after its statistics were copied, so the valid flag, not the
    // contents, tells whether a slot may be used.
    EXPECT_EQ(frame.valid, 0);
    // The copies were made all the same.
    ASSERT_NE(frame.exposures[0].exposure_parameters, nullptr);
    EXPECT_EQ(frame.exposures[0].exposure_parameters->stage_count, 3u);
    EXPECT_TRUE(holds_pattern(frame.exposures[0].rgbs, 0));
    // Marks the refused frame, so that a merge into it would be seen below.
    frame.cache->results.lux_done = 1;

    // The same id again starts afresh instead of merging into the refused one.
    stats.parameters[0].stage_count = 2;
    // The id and time are the same, which would normally merge. Because the slot is not valid it
    // is reset instead, and the mark is gone.
    ASSERT_EQ(stats.take_into(atbx), &frame);
    EXPECT_EQ(frame.valid, 1);
    EXPECT_EQ(frame.cache->results.lux_done, 0);
}

TEST(IntakeSetup, WithoutAGainStageRecordTwoStagesAreExpected) {
    toolbox t;
    // The record is removed before the toolbox is created, so no stage count is there to be read.
    t.cmc().data()->gain_stages = nullptr;
    atbx_state *atbx = t.create(80, 60, 1);
    ASSERT_NE(atbx, nullptr);
    statistics_builder stats(1, 8, 6);
    EXPECT_NE(stats.take_into(atbx), nullptr);
    // Both intakes carry the same id and time, so the stage count is checked for a merge as well.
    stats.parameters[0].stage_count = 1;
    EXPECT_EQ(stats.take_into(atbx), nullptr);
}

// The counts are checked before anything is written. Frame 77 must therefore still be in slot 0,
// and valid, after each refusal.
TEST_F(Intake, TooManyStatisticsAreRefusedWithoutTouchingTheSlot) {
    statistics_builder held(1, 8, 6);
    held.frame_id = 77;
    ASSERT_NE(held.take_into(atbx), nullptr);
    const struct {
        const char *name;
        void (*change)(statistics_builder &, statistics_input &);
    } cases[] = {
        {"more AE exposure results than the limit",
         [](statistics_builder &s, statistics_input &) { s.ae.exposure_count = 4; }},
        {"more RGBS grids",
         [](statistics_builder &, statistics_input &in) { in.num_rgbs_grids = 4; }},
        {"more AF grids", [](statistics_builder &, statistics_input &in) { in.num_af_grids = 4; }},
        {"more histograms",
         [](statistics_builder &, statistics_input &in) { in.num_histograms = 9; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Built for four exposures, so the counts of four below have real entries behind them and
        // the refusal rests on the toolbox's limit of three.
        statistics_builder stats(4, 8, 6);
        stats.frame_id = 78;
        stats.set_af(4, 3, false);
        stats.set_histograms(16);
        statistics_input in = stats.input();
        stats.ae.exposure_count = 3;
        // Three of each is acceptable, so every case goes wrong only by the one count it changes.
        in.num_rgbs_grids = in.num_af_grids = in.num_histograms = 3;
        c.change(stats, in);
        EXPECT_EQ(atbx_frame_init(atbx, in.frame_id, in.frame_timestamp, 0, in.ae_results, nullptr,
                                  in.rgbs_grids, in.num_rgbs_grids, nullptr, in.af_grids,
                                  in.num_af_grids, in.histograms, in.num_histograms, nullptr, 0,
                                  nullptr, nullptr, nullptr, nullptr, 0, nullptr),
                  nullptr);
        EXPECT_EQ(slot_0.frame.frame_id, 77u);
        EXPECT_EQ(slot_0.frame.valid, 1);
    }
    // Without a state there is no slot to fill, and the result is NULL as for a refused set.
    EXPECT_EQ(
        atbx_frame_init(nullptr, 1, 1, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0,
                        nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr),
        nullptr);
}

// Entry 0 goes to exposure 2, entry 1 to exposure 0 and entry 2 nowhere. Records, grids, AF grids
// and histograms must all follow the same mapping.
TEST_F(Intake, StatisticsPairWithTheExposureIndicesOfTheAeResults) {
    statistics_builder stats(3, 8, 6);
    stats.set_af(4, 3, false);
    stats.set_histograms(16);
    // Array entry k belongs to the k-th result's exposure index.
    stats.results[0].index = 2;
    stats.results[1].index = 0;
    stats.results[2].index = 7;  // beyond the toolbox's exposures: left out
    // Entry 1 gets a size of its own, so it can be recognized under exposure 0.
    stats.grids[1].width = 4;
    stats.grids[1].height = 3;
    atbx_frame *frame = stats.take_into(atbx);
    ASSERT_NE(frame, nullptr);
    // The count spans exposures 0 to 2 although exposure 1 received nothing, so a pointer below
    // the count may still be NULL.
    EXPECT_EQ(frame->exposure_count, 3u);
    // The cells now lie under exposure 2 but carry the pattern of array entry 0.
    EXPECT_TRUE(holds_pattern(frame->exposures[2].rgbs, 0));
    EXPECT_EQ(frame->exposures[0].rgbs->width, 4);
    EXPECT_EQ(frame->exposures[1].rgbs, nullptr);
    EXPECT_EQ(frame->exposures[1].exposure_parameters, nullptr);
    // The exposure times of records 0 and 1, crossed over in the same way as the grids.
    EXPECT_EQ(frame->exposures[2].exposure_parameters->exposure_time, 10000u);
    EXPECT_EQ(frame->exposures[0].exposure_parameters->exposure_time, 20000u);
    EXPECT_EQ(frame->exposures[0].convergence_distance, 0.25f);
    // Resampled onto the RGBS grid of its exposure, column 2 of 8 from 1 of 4.
    EXPECT_EQ(frame->exposures[2].af_grid->width, 8);
    EXPECT_EQ(frame->exposures[2].af_grid->filter_response_1[2], 1);
    // This exposure's RGBS grid is 4x3 like the AF grid, so column 1 stays column 1; the 1000
    // marks array entry 1.
    EXPECT_EQ(frame->exposures[0].af_grid->filter_response_1[1], 1001);
    EXPECT_EQ(frame->exposures[0].histogram->r[0], 1u);
    EXPECT_EQ(frame->exposures[2].histogram->r[0], 0u);
}

// The exposure index comes from the AE results, so without them grids, AF grids and histograms
// belong to no exposure and are left out. HDR grid, faces and depth grids need no index and are
// taken.
TEST_F(Intake, WithoutAeResultsOnlyTheUnpairedStatisticsAreTaken) {
    statistics_builder stats(1, 8, 6);
    stats.with_ae = false;
    stats.set_af(4, 3, false);
    stats.set_histograms(16);
    stats.set_hdr(8, 6, 16, true);
    stats.set_faces(2, 0);
    stats.set_depth(4, 4);
    atbx_frame *frame = stats.take_into(atbx);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->exposure_count, 0u);
    EXPECT_EQ(frame->exposures[0].rgbs, nullptr);
    EXPECT_EQ(frame->exposures[0].af_grid, nullptr);
    EXPECT_EQ(frame->exposures[0].histogram, nullptr);
    EXPECT_NE(frame->hdr_grid, nullptr);
    EXPECT_NE(frame->faces, nullptr);
    ASSERT_NE(frame->depth_grids, nullptr);
    EXPECT_EQ(frame->depth_grids[0].width, 4);
}

TEST_F(Intake, ExposuresFlashAndColourResultsAreCopied) {
    statistics_builder stats(2, 8, 6);
    stats.flash = {flash_result{1, 40}, flash_result{0, 0}};
    // The count claims more than the two entries there are; it is cut to two.
    stats.flash_count = 5;
    stats.with_pa = true;
    // Gains 0 and 3 are the two greens. They differ so that their mean, (1 + 2) / 2 = 1.5, can be
    // told from either of them.
    stats.pa.color_gains[0] = 1.0f;
    stats.pa.color_gains[1] = 1.5f;
    stats.pa.color_gains[2] = 2.5f;
    stats.pa.color_gains[3] = 2.0f;
    stats.pa.ccm[4] = 0.75f;
    stats.with_awb = true;
    stats.awb.cct = 5100;
    stats.with_aux = true;
    stats.aux.bytes[23] = 0x5a;
    atbx_frame *frame = stats.take_into(atbx);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->flicker_mode, uint32_t(flicker_mode_50hz));
    EXPECT_EQ(frame->exposure_count, 2u);
    EXPECT_EQ(frame->exposures[1].sensor_units->coarse_integration, 101);
    EXPECT_EQ(frame->exposures[1].converged, 1);
    EXPECT_EQ(frame->flash_count, 2u);
    EXPECT_EQ(frame->flash[0].power, 40);
    // One green gain, the mean of both.
    EXPECT_EQ(frame->pa->color_gains[0], 1.5f);
    EXPECT_EQ(frame->pa->color_gains[3], 1.5f);
    EXPECT_EQ(frame->pa->color_gains[2], 2.5f);
    EXPECT_EQ(frame->pa->ccm[4], 0.75f);
    // The averaging is done on the slot's copy; the caller's record keeps its two greens.
    EXPECT_EQ(stats.pa.color_gains[0], 1.0f);
    EXPECT_EQ(frame->awb->cct, 5100u);
    EXPECT_EQ(frame->aux_record->bytes[23], 0x5a);

    // A later frame without them keeps the colour parameters it had last.
    statistics_builder next(1, 8, 6);
    next.frame_id = 2;
    frame = next.take_into(atbx);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->pa->ccm[4], 0.75f);
    // Only the colour parameters outlive their frame. The AWB and auxiliary records and the flash
    // entries belong to one frame and are gone with the next.
    EXPECT_EQ(frame->awb, nullptr);
    EXPECT_EQ(frame->aux_record, nullptr);
    EXPECT_EQ(frame->flash_count, 0u);
}

// The frame's colour parameters start as an identity matrix with unit gains, so readers have
// usable values before the first real ones arrive.
TEST_F(Intake, BeforeAnyColourResultsTheFrameSeesNeutralOnes) {
    statistics_builder stats(1, 8, 6);
    atbx_frame *frame = stats.take_into(atbx);
    ASSERT_NE(frame, nullptr);
    const pa_results_v1 &pa = *frame->pa;
    EXPECT_EQ(pa.ccm[0], 1.0f);
    EXPECT_EQ(pa.ccm[1], 0.0f);
    EXPECT_EQ(pa.ccm[8], 1.0f);
    for (float g : pa.color_gains) EXPECT_EQ(g, 1.0f);
}

TEST_F(Intake, HistogramsUpToTheirBuffersAreCopiedAndMissingArraysReadAsEmpty) {
    statistics_builder stats(1, 8, 6);
    stats.set_histograms(256);
    // The arrays are set up first and the luma pointer is cleared afterwards, so the NULL is what
    // atbx_frame_init receives.
    stats.input();
    stats.histograms[0].luma = nullptr;
    // The array of pointers below is a temporary. It lives until the end of the full expression,
    // which is long enough for the call as long as the caller's array is not used after it.
    atbx_frame *frame =
        atbx_frame_init(atbx, 1, 1, 0, &stats.ae, nullptr, nullptr, 0, nullptr, nullptr, 0,
                        std::array<const kvo_histogram *, 1>{&stats.histograms[0]}.data(), 1,
                        nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(frame, nullptr);
    const kvo_histogram *h = frame->exposures[0].histogram;
    ASSERT_NE(h, nullptr);
    // The frame points at the slot's own buffer, so the caller's arrays need not outlive the
    // intake.
    EXPECT_EQ(h, slot_0.buffers.exposures[0].weighted_histogram);
    EXPECT_EQ(h->bins, 256u);
    EXPECT_EQ(h->r_count, 256u);
    // The last of the 256 bins, so the copy reached the end of the array.
    EXPECT_EQ(h->sum[255], 3u * 256 + 255);
    EXPECT_EQ(h->luma[17], 0u);

    statistics_builder larger(1, 8, 6);
    larger.frame_id = 2;
    larger.set_histograms(512);
    frame = larger.take_into(atbx);
    ASSERT_NE(frame, nullptr);
    // 512 bins do not fit the buffer of 256. The histogram is absent, neither cut short nor left
    // showing that of frame 1.
    EXPECT_EQ(frame->exposures[0].histogram, nullptr);
}

TEST_F(Intake, DepthGridsAreCopiedWithTheirHeaderAndLeaveWhenNotGiven) {
    statistics_builder stats(2, 8, 6);
    stats.set_depth(6, 5);
    atbx_frame *frame = stats.take_into(atbx);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->depth_grid_count, 2u);
    const depth_grid &d = frame->depth_grids[1];
    EXPECT_EQ(d.type, 7u);
    EXPECT_EQ(d.width, 6);
    // The last of 6 x 5 = 30 cells.
    EXPECT_EQ(d.defocus[29], -3);
    EXPECT_EQ(d.confidence[0], 200u);
    EXPECT_EQ(d.header[15], 16);
    // The first grids to arrive count as a change, since the slot held none before.
    EXPECT_EQ(frame->geometry_changed, 1);

    stats.frame_id = 2;
    stats.input();
    stats.depth[1].defocus = nullptr;
    // A NULL entry keeps its place in the array and reads as a grid of width 0, which stops the
    // second grid of frame 1 from living on.
    const depth_grid *entries[2] = {&stats.depth[0], nullptr};
    frame = atbx_frame_init(atbx, 2, 1000, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0,
                            nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, entries, 2, nullptr);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->depth_grids[0].width, 6);
    EXPECT_EQ(frame->depth_grids[1].width, 0);
    // This frame has one depth grid less and no RGBS grid, and the loss of grids is a change as
    // well.
    EXPECT_EQ(frame->geometry_changed, 1);
}

TEST_F(Intake, FacesAreCutToTenAndClampedIntoTheCoordinateSpace) {
    statistics_builder stats(1, 8, 6);
    stats.set_faces(12, 8);
    const auto place = [&](size_t k, int32_t left, int32_t top, int32_t right, int32_t bottom) {
        face_record &f = stats.face_records[k];
        f.left = left;
        f.top = top;
        f.right = right;
        f.bottom = bottom;
    };
    // Both horizontal edges lie below 0 and end at 0, which leaves a face without width; the
    // bottom is cut from 9000 to 8192.
    place(0, -50, 100, -80, 9000);
    // The edges are reversed here. Left is cut to 8192 and right, at 100, is raised to it; bottom
    // is raised from 8000 to the top at 8100. After clamping, right is not below left nor bottom
    // below top.
    place(1, 9000, 8100, 100, 8000);
    atbx_frame *frame = stats.take_into(atbx);
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(frame->faces, nullptr);
    EXPECT_EQ(frame->faces->num_faces, 10);
    EXPECT_EQ(frame->faces->status, 0x0101);
    EXPECT_EQ(frame->faces->face_data_kind, 8u);
    const face_record &a = frame->faces->faces[0];
    EXPECT_EQ(a.left, 0);
    EXPECT_EQ(a.right, 0);
    EXPECT_EQ(a.top, 100);
    EXPECT_EQ(a.bottom, 8192);
    const face_record &b = frame->faces->faces[1];
    EXPECT_EQ(b.left, 8192);
    EXPECT_EQ(b.right, 8192);
    EXPECT_EQ(b.top, 8100);
    EXPECT_EQ(b.bottom, 8100);
    // The first ten faces are kept in their order; the last two are dropped.
    EXPECT_EQ(frame->faces->faces[9].id, 10);
    // The clamping is done on the copy and leaves the caller's records alone.
    EXPECT_EQ(stats.face_records[0].left, -50);
}

// A header of 40 bytes is followed by one entry every 52 bytes. Five faces are given and only the
// first three are written.
TEST_F(Intake, FacesOfTheMakernoteKindAreWrittenAsOneRecordOfThree) {
    statistics_builder stats(1, 8, 6);
    stats.set_faces(5, 8);
    // A negative edge shows whether the record takes the clamped faces or the caller's own.
    stats.face_records[2].left = -7;
    ASSERT_NE(stats.take_into(atbx), nullptr);
    const zo_test::makernote_reader reader(t.mkn());
    const zo_test::mkn_test_record *record = reader.find(mkn_data_u8, 257);
    ASSERT_NE(record, nullptr);
    // 40 + 3 x 52 would be 196; the last entry ends after 40 of its 52 bytes, which makes 40 + 52
    // + 52 + 40 = 184.
    ASSERT_EQ(record->data.size(), 184u);
    // Copies the bytes out, as the vector's storage promises no alignment for a 32-bit read at any
    // offset.
    const auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, &record->data[at], 4);
        return v;
    };
    EXPECT_EQ(u32(0), 3u);
    EXPECT_EQ(record->data[4] | (record->data[5] << 8), 0x0101);
    EXPECT_EQ(u32(16), 8u);
    for (uint32_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const size_t at = 40 + 52 * k;
        const face_record &f = stats.face_records[k];
        // The clamped value: the -7 of the third face arrives as 0.
        EXPECT_EQ(int32_t(u32(at)), std::max(f.left, 0));
        EXPECT_EQ(int32_t(u32(at + 12)), f.bottom);
        EXPECT_EQ(u32(at + 16), f.attribute);
        EXPECT_EQ(int32_t(u32(at + 20)), f.angle_1);
        EXPECT_EQ(int32_t(u32(at + 24)), f.angle_2);
        EXPECT_EQ(int32_t(u32(at + 28)), f.confidence);
        EXPECT_EQ(u32(at + 32), f.flags);
        // The last face's zeros end with the record.
        for (size_t z = at + 36; z < std::min<size_t>(at + 52, 184); ++z)
            EXPECT_EQ(record->data[z], 0);
    }
    // Samples the gaps between the header fields, then the first and the last byte of the final
    // entry's zeros.
    for (size_t z : {6u, 15u, 20u, 39u, 180u, 183u}) EXPECT_EQ(record->data[z], 0) << z;

    // Faces of another kind, and a new frame without faces, have none.
    stats.set_faces(2, 7);
    stats.frame_id = 2;
    ASSERT_NE(stats.take_into(atbx), nullptr);
    // The record written for the previous frame has to be removed, or these faces would be stored
    // with data that is not theirs.
    EXPECT_EQ(zo_test::makernote_reader(t.mkn()).occurrences(mkn_data_u8, 257), 0u);
    stats.set_faces(1, 8);
    stats.frame_id = 3;
    ASSERT_NE(stats.take_into(atbx), nullptr);
    EXPECT_EQ(zo_test::makernote_reader(t.mkn()).occurrences(mkn_data_u8, 257), 1u);
    stats.with_faces = false;
    stats.frame_id = 4;
    ASSERT_NE(stats.take_into(atbx), nullptr);
    EXPECT_EQ(zo_test::makernote_reader(t.mkn()).occurrences(mkn_data_u8, 257), 0u);
}

// The given weights are resampled to the RGBS grid's 8x6, and the raw 4x3 grid is kept beside them
// to find out whether a later frame brings different weights.
TEST_F(Intake, TheWeightGridFollowsTheFirstRgbsGridAndReportsItsChanges) {
    statistics_builder stats(1, 8, 6);
    stats.set_weight_grid(4, 3, 9);
    atbx_frame *frame = stats.take_into(atbx);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->weight_grid_changed, 1);
    // Width in the low 16 bits, height in the high 16 bits.
    EXPECT_EQ(slot_0.weight_grid.size, 8u | (6u << 16));
    EXPECT_EQ(slot_0.weight_grid.values[47], 9);
    EXPECT_EQ(slot_0.raw_weight_size, 4u | (3u << 16));

    stats.frame_id = 2;
    frame = stats.take_into(atbx);
    // A new frame with the same weights is no change: the flag reports different contents, not a
    // new copy.
    EXPECT_EQ(frame->weight_grid_changed, 0);
    // A single differing weight is enough, as the sizes stay equal.
    stats.weights[5] = 1;
    stats.frame_id = 3;
    frame = stats.take_into(atbx);
    EXPECT_EQ(frame->weight_grid_changed, 1);
    // Without an RGBS grid taken there is nothing to weight.
    stats.with_grids = false;
    stats.weights[5] = 2;
    stats.frame_id = 4;
    frame = stats.take_into(atbx);
    EXPECT_EQ(frame->weight_grid_changed, 0);
    // The weights of frame 4 were not stored, so the value from frame 3 is still there to compare
    // with.
    EXPECT_EQ(slot_0.raw_weight_grid[5], 1);
}

TEST_F(Intake, AGridOfAnotherSizeChangesTheGeometry) {
    statistics_builder stats(1, 8, 6);
    // The first grid in an empty slot counts as a change of size.
    EXPECT_EQ(stats.take_into(atbx)->geometry_changed, 1);
    stats.frame_id = 2;
    EXPECT_EQ(stats.take_into(atbx)->geometry_changed, 0);
    // Two more columns with the same number of rows: either dimension changes the geometry.
    statistics_builder other(1, 10, 6);
    other.frame_id = 3;
    EXPECT_EQ(other.take_into(atbx)->geometry_changed, 1);
}

TEST(IntakeSetup, IrGridsAreTakenOnIrSensorsOnly) {
    toolbox ir;
    ir.cmc().set_ir(4, 3);
    atbx_state *atbx = ir.create(80, 60, 1);
    ASSERT_NE(atbx, nullptr);
    statistics_builder stats(1, 8, 6);
    stats.set_ir(8, 6);
    atbx_frame *frame = stats.take_into(atbx);
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(frame->ir_grid, nullptr);
    // The last of 8 x 6 cells, so the whole grid was copied.
    EXPECT_EQ(frame->ir_grid->data[47], 321);
    EXPECT_EQ(frame->ir_grid->gain_factor, 1.1f);
    EXPECT_EQ(frame->geometry_changed, 1);
    // A re-tuning replaces the block the copy lay in.
    ASSERT_EQ(ir.retune({}), result_ok);
    // The frame itself stays in place, but its pointer has to be cleared, or it would lead into
    // memory that was replaced.
    EXPECT_EQ(frame->ir_grid, nullptr);

    toolbox bayer;
    atbx = bayer.create(80, 60, 1);
    ASSERT_NE(atbx, nullptr);
    // The same statistics on a sensor without IR: the grid is passed over and the frame is still
    // accepted.
    frame = stats.take_into(atbx);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->ir_grid, nullptr);
}

}  // namespace
