// The face decisions over a run of frames: when a face becomes stable, how
// strongly it is backlit, the position factor and exit delay, and the status
// correction.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "analysis/atbx_state.h"
#include "tests/support/atbx_builder.h"
#include "tests/support/exchange_records.h"
#include "tests/support/face_grid.h"
#include "tests/support/statistics_builder.h"

namespace {

using zo_test::cell_rect;
using zo_test::painted_grid;
using zo_test::statistics_builder;
using zo_test::toolbox;

// Steps a toolbox through consecutive synthetic frames and checks face decisions, several of which
// depend on what earlier frames left behind. A test edits the statistics, the painted grid or the
// face record held by face_run, calls next() to take them as the following frame, then asks the
// function under test about that frame. Edits therefore have to come before next(), and the number
// and order of the frames are part of what is tested. Cases start from a new face_run wherever
// history from another case would change the answer.
constexpr uint64_t k_frame_us = 33333;
// In grid cells, 14 wide and 20 high. The painted ellipse has half axes 7 and 10, so it covers
// about pi x 7 x 10 = 220 cells.
constexpr cell_rect k_face{6, 5, 20, 25};

// Frames of one exposure with one face; each take is the next frame.
struct face_run {
    toolbox t;
    atbx_state *atbx = nullptr;
    // Has to stay declared before grid, whose initialiser takes s.cells[0]; members are
    // constructed in declaration order.
    statistics_builder s{1, 40, 30};
    painted_grid grid{40, 30, s.cells[0]};
    face_record face;

    // The background goes in first because it fills the whole grid and would wipe out a face
    // painted earlier. The record list and num_faces are set together and have to agree.
    explicit face_run(rgbs_cell background = {70, 60, 110, 70, 0}) {
        atbx = t.create(40, 30, 1);
        atbx_register_precentile(atbx, percentile_slot_face, 0.5f);
        grid.fill({0, 0, 40, 30}, background);
        face = grid.face(k_face);
        s.set_faces(0, 0);
        s.face_records = {face};
        s.faces.num_faces = 1;
        // The baseline that the brightness test raises and lowers; frames that leave it alone have
        // a constant exposure.
        s.parameters[0].total_target_exposure = 10000;
    }
    // Advances the id and the time before taking, so the first frame is already one period past
    // the builder's initial timestamp. A status of 1 stands for a fresh detection, 0 for a frame
    // without one.
    atbx_frame *next(uint16_t status = 1) {
        s.faces.status = status;
        ++s.frame_id;
        s.timestamp += k_frame_us;
        return s.take_into(atbx);
    }
};

TEST(StableFace, ComesOnTheFourthFreshDetectionOrTheEleventhWithTheHeadTurned) {
    struct turn_case {
        int32_t angle;
        int first_stable;
    };
    // The angle counts by size, not sign: 29 and -29 settle on the fourth frame, while -30 already
    // needs eleven. Running to frame 12 also shows that the face stays stable once it is.
    const turn_case cases[] = {{0, 4}, {29, 4}, {-29, 4}, {35, 11}, {-30, 11}};
    for (const turn_case &c : cases) {
        SCOPED_TRACE(c.angle);
        face_run run;
        run.s.face_records[0].angle_2 = c.angle;
        for (int f = 1; f <= 12; ++f)
            EXPECT_EQ(atbx_is_there_stable_face(run.next()), f >= c.first_stable) << f;
    }
}

TEST(StableFace, WithoutFreshDetectionsWaitsForTimeSinceTheLastMove) {
    struct time_case {
        int32_t angle;
        uint64_t settle_us;  // stable once more than this has passed
    };
    const time_case cases[] = {{0, 300000}, {35, 2000000}};
    for (const time_case &c : cases) {
        SCOPED_TRACE(c.angle);
        face_run run;
        run.s.face_records[0].angle_2 = c.angle;
        // The timestamp the first frame will get, worked out before next() advances it; the
        // settling time is counted from there.
        const uint64_t start = run.s.timestamp + k_frame_us;
        // Frame f lies (f - 1) x 33333 us after the start. Frame 10 is at 299997, still short of
        // 300000, and frame 11 at 333330 is stable. For the turned head, frame 61 is at 1999980
        // and frame 62 at 2033313, so 70 frames pass both limits.
        for (int f = 1; f <= 70; ++f) {
            atbx_frame *frame = run.next(0);
            EXPECT_EQ(atbx_is_there_stable_face(frame), frame->timestamp - start > c.settle_us)
                << f;
        }
    }
}

TEST(StableFace, IsLostWhenTheFaceMovesOrLeaves) {
    face_run run;
    for (int f = 1; f <= 4; ++f) atbx_is_there_stable_face(run.next());
    ASSERT_EQ(atbx_is_there_stable_face(run.next()), 1);
    // 40 % of its width to the right.
    face_record &f = run.s.face_records[0];
    // Multiplies before dividing: 4 / 10 by itself would be 0 in integers and the face would not
    // move.
    const int32_t shift = (f.right - f.left) * 4 / 10;
    f.left += shift;
    f.right += shift;
    EXPECT_EQ(atbx_is_there_stable_face(run.next()), 0);
    EXPECT_EQ(run.atbx->stable_face.stable_count, 0u);
    // The frame of the move and these two are unstable and the next one is stable, so the moved
    // face needs four frames again, as a new face does.
    for (int k = 0; k < 2; ++k) EXPECT_EQ(atbx_is_there_stable_face(run.next()), 0);
    EXPECT_EQ(atbx_is_there_stable_face(run.next()), 1);

    run.s.faces.num_faces = 0;
    EXPECT_EQ(atbx_is_there_stable_face(run.next()), 0);
    EXPECT_EQ(run.atbx->stable_face.reference_time, 0u) << "cleared";
    // The returning face is back at its old place, yet it is unstable, because the frame without
    // faces discarded the reference it could have matched.
    run.s.faces.num_faces = 1;
    EXPECT_EQ(atbx_is_there_stable_face(run.next()), 0) << "a new reference";
    EXPECT_EQ(atbx_is_there_stable_face(nullptr), 0);
}

TEST(StableFace, ChecksTheFacesBrightnessWhenTheExposureHasNotRisen) {
    struct exposure_case {
        uint32_t total;  // against 10000 at the last detection
        uint8_t stable;  // after the face's luma halved
    };
    // A fall of any size leaves the exposure unchanged for this test: the
    // face that went dark is no longer the same face.
    const exposure_case cases[] = {{10000, 0}, {9000, 0}, {1000, 0}, {11900, 0}, {13000, 1}};
    // An exposure 19 % above the baseline still has the luma compared, and the darkened face loses
    // its stability. At 30 % above, the same darkening is accepted.
    for (const exposure_case &c : cases) {
        SCOPED_TRACE(c.total);
        face_run run;
        for (int f = 1; f <= 4; ++f) atbx_is_there_stable_face(run.next());
        ASSERT_EQ(atbx_is_there_stable_face(run.next()), 1);
        zo_test::face_colours dark;
        dark.skin = {60, 90, 50, 60, 0};
        // Repaints the cells and drops the returned record, so the face in the statistics keeps
        // its place and movement cannot be what ends the stability.
        run.grid.face(k_face, dark);
        run.s.parameters[0].total_target_exposure = c.total;
        EXPECT_EQ(atbx_is_there_stable_face(run.next()), c.stable);
    }
}

TEST(FaceBacklight, WeighsTheFramesLevelAgainstTheFacesMedian) {
    struct backlight_case {
        uint8_t background;
        float weight;
        float tolerance;
    };
    // The face (220 of the 1200 cells) has a median channel of 40: a
    // background of 250 makes the frame's mean more than 5 times that; 163
    // about 3.5 times.
    const backlight_case cases[] = {{250, 1.0f, 0.0f}, {163, 0.5f, 0.1f}, {60, 0.0f, 0.0f}};
    // With all 220 face cells at 40, a background of 250 gives a mean of (980 x 250 + 220 x 40) /
    // 1200 = 211.5, or 5.3 times the face. 163 gives 140.5, or 3.5 times, and 60 gives 56.3, or
    // 1.4 times.
    for (const backlight_case &c : cases) {
        SCOPED_TRACE(int(c.background));
        const uint8_t b = c.background;
        face_run run({b, b, b, b, 0});
        zo_test::face_colours dim;
        dim.skin = {40, 40, 40, 40, 0};
        run.grid.face(k_face, dim);
        atbx_frame *frame = run.next();
        frame_analysis *a = atbx_analyze_frame(frame, 0);
        face_analysis *faces = atbx_analyze_faces(frame, 0);
        ASSERT_NE(faces, nullptr);
        const float w = atbx_face_backlight_weight(frame, a, faces);
        EXPECT_NEAR(w, c.weight, c.tolerance);
        EXPECT_EQ(atbx_face_backlight_weight(frame, a, nullptr), w) << "once per frame";
    }
}

// The steps build on each other: a full weight is established, held, reset, and held again. Every
// step takes a new frame because the weight is settled once per frame.
TEST(FaceBacklight, HoldsOrResetsWithoutFacesAndSurvivesAHostileHistogram) {
    face_run run({250, 250, 250, 250, 0});
    zo_test::face_colours dim;
    dim.skin = {40, 40, 40, 40, 0};
    run.grid.face(k_face, dim);
    atbx_frame *frame = run.next();
    frame_analysis *a = atbx_analyze_frame(frame, 0);
    ASSERT_EQ(atbx_face_backlight_weight(frame, a, atbx_analyze_faces(frame, 0)), 1.0f);

    frame = run.next();
    // Set on the taken frame before the weight is asked for; afterwards it would be too late to
    // influence this frame's result.
    zo_test::set_exchange(frame, &ae_frame_exchange::face_hold, 1);
    EXPECT_EQ(atbx_face_backlight_weight(frame, atbx_analyze_frame(frame, 0), nullptr), 1.0f);
    frame = run.next();
    zo_test::set_exchange(frame, &ae_frame_exchange::face_hold, 0);
    EXPECT_EQ(atbx_face_backlight_weight(frame, atbx_analyze_frame(frame, 0), nullptr), 0.0f);
    frame = run.next();
    // Holding once more tells a real reset from a zero returned for one frame: had the old weight
    // been kept, this would give 1 again.
    zo_test::set_exchange(frame, &ae_frame_exchange::face_hold, 1);
    EXPECT_EQ(atbx_face_backlight_weight(frame, atbx_analyze_frame(frame, 0), nullptr), 0.0f)
        << "the filter was reset";
    EXPECT_EQ(atbx_face_backlight_weight(nullptr, a, nullptr), 0.0f);

    // A caller's histogram of one bin or none spans no levels to divide by.
    for (uint32_t bins : {0u, 1u, 2u, UINT32_MAX}) {
        frame = run.next();
        // Works on a copy so that the histogram pointer in the toolbox's own analysis stays as it
        // was. The copy points at the local h, which outlives the call.
        frame_analysis copy = *atbx_analyze_frame(frame, 0);
        kvo_histogram h{};
        h.bins = bins;
        copy.weighted_histogram = &h;
        const float w = atbx_face_backlight_weight(frame, &copy, atbx_analyze_faces(frame, 0));
        EXPECT_TRUE(std::isfinite(w)) << bins;
        EXPECT_GE(w, 0.0f);
        EXPECT_LE(w, 1.0f);
    }
}

TEST(FacePosition, ScalesTheExitDelayByHowCentralTheFaceIs) {
    struct position_case {
        const char *name;
        int32_t left, top, right, bottom;
        float factor;
    };
    // The room on an axis is (8192 - 2048) / 2 = 3072. In the between case the centre is 5325,
    // which is 1229 from 4096, so o = 1843 / 3072 = 0.6 and the factor 0.4 + 0.2 / 0.4 x 0.6 =
    // 0.7. The centred face has o = 1, where the same line would give 1.3, so the result is capped
    // at 1.
    const position_case cases[] = {
        {"centred", 3072, 3072, 5120, 5120, 1.0f},
        {"corner", 0, 0, 2048, 2048, 0.4f},
        // G = 3072, m = 1229: o = 0.6.
        {"between", 4301, 3072, 6349, 5120, 0.4f + (1843.0f / 3072.0f - 0.4f) / 0.4f * 0.6f},
        {"whole frame", 0, 0, 8192, 8192, 0.4f},
        {"hostile", INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0.4f},
        {"inverted hostile", INT_MAX, INT_MAX, INT_MIN, INT_MIN, 0.4f},
    };
    for (const position_case &c : cases) {
        face_run run;
        run.s.face_records[0] = {};
        face_record &f = run.s.face_records[0];
        f.left = c.left, f.top = c.top, f.right = c.right, f.bottom = c.bottom;
        atbx_frame *frame = run.next();
        EXPECT_NEAR(atbx_analysis_face_position(frame), c.factor, 1e-5f) << c.name;
        EXPECT_EQ(atbx_get_face_detection_exit_delay(frame, 1000000),
                  uint64_t(1000000.0 * double(atbx_analysis_face_position(frame))))
            << c.name;
    }

    face_run run;
    run.s.face_records[0] = {};
    // Left and top stay 0 from the cleared record, which makes this the corner face with factor
    // 0.4. Asking for the delay is enough to store that factor; no separate position call is
    // needed.
    run.s.face_records[0].right = run.s.face_records[0].bottom = 2048;
    EXPECT_EQ(atbx_get_face_detection_exit_delay(run.next(), 1000000), 400000u);
    run.s.faces.num_faces = 0;
    EXPECT_EQ(atbx_get_face_detection_exit_delay(run.next(), 500000), 200000u)
        << "the factor of the last frame with faces";
    // Without a frame the delay is a fixed 1000000, whatever base was passed in.
    EXPECT_EQ(atbx_get_face_detection_exit_delay(nullptr, 5), 1000000u);
    EXPECT_EQ(atbx_analysis_face_position(nullptr), 0.4f);
}

TEST(FaceStatus, TakesTheFacesStatusForTheOwnDetectorKind) {
    struct status_case {
        uint32_t kind;
        uint16_t faces_status;
        uint8_t given;
        uint8_t result;
    };
    // For kind 7, status 0x0203 comes back as its low byte, 3, but only in place of a given 0; a
    // given 5 wins. Kinds 8 and 0 leave the given value alone.
    const status_case cases[] = {
        {7, 0x0203, 0, 3}, {7, 0x0203, 5, 5}, {8, 0x0203, 0, 0}, {0, 0x0001, 0, 0}};
    for (const status_case &c : cases) {
        face_run run;
        run.s.faces.face_data_kind = c.kind;
        atbx_frame *frame = run.next(c.faces_status);
        EXPECT_EQ(check_face_rec_correct(frame, c.given), c.result) << c.kind;
    }
    EXPECT_EQ(check_face_rec_correct(nullptr, 4), 4);
}

}  // namespace
