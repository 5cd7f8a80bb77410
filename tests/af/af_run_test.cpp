/*
 * Drives the autofocus step of a frame and checks what it leaves in the state and in the
 * makernote: the focus window, the next lens position, the search status and the debug records. An
 * af_fixture supplies the state, an af_frame_builder the frame and af_request the caller's wishes.
 * The first two tests call af_run itself, the others go through af_run_on_view. The state carries
 * over between runs on the same fixture, so in tests with several runs their order is part of the
 * test.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "af/af_lens_model.h"
#include "af/af_module.h"
#include "af/af_run.h"
#include "af/af_state.h"
#include "core/config/makernote_record_ids.h"
#include "tests/support/af_builder.h"
#include "tests/support/cmc_builder.h"
#include "tests/support/makernote_reader.h"

namespace {

using zo_test::af_fixture;
using zo_test::af_frame_builder;
using zo_test::af_request;

constexpr const zo::debug_record_ids &ids = zo::debug_records;
// With this mode a run still picks the window, lays out regions and decides on the assist light
// but leaves the next lens position alone, so those parts can be tested without a lens move.
constexpr uint32_t no_lens_control = 4;

// Passes a place for the frame's focus distance and discards it; tests that check the distance
// call af_run_on_view directly.
result_code run(af_state *af, af_frame_builder &frame, const zo::af_run_request &q) {
    int32_t distance = -1;
    return zo::af_run_on_view(*af, frame.view(), q, &distance);
}

// An empty view stands for a frame without statistics, and there is nowhere to store a focus
// distance either.
result_code run_without_frame(af_state *af, const zo::af_run_request &q) {
    return zo::af_run_on_view(*af, zo::af_frame_view{}, q, nullptr);
}

// The order is x, y, width, height, not two corners as the face builder takes them. A vector lets
// one comparison cover, and print, the whole rectangle.
std::vector<uint32_t> rect_of(const af_window_rect &r) {
    return {r.x, r.y, r.width, r.height};
}

TEST(AfRun, NeedsAState) {
    EXPECT_EQ(af_run(nullptr, nullptr, 0, 0, 0, 0, 0, nullptr, 0, 0, nullptr, 0),
              result_bad_argument);
}

TEST(AfRun, RunsWithoutAFrame) {
    af_fixture f(af_fixture::without_configuration);
    // Without a makernote or frame the direct modes still work: the results are those of the
    // infinity row of AfDirectMode, from 300 to 175.
    EXPECT_EQ(af_run(nullptr, f.af(), 0, 1, 0, 0, 0, nullptr, 300, 0, nullptr, 0), result_ok);
    EXPECT_EQ(f.af()->results.status, 3);
    EXPECT_EQ(f.af()->results.next_lens_position, 175);
    EXPECT_EQ(f.af()->results.lens_action, 1);
}

// The window follows the user's rectangle, then a face, then the default
// once the face has been gone for the exit delay.
TEST(AfRun, WindowFollowsTheUserThenAFaceThenTheDefault) {
    af_fixture f;
    af_state *af = f.af();
    zo::af_run_request q = af_request(no_lens_control);
    const af_focus_window user{1000, 1000, 2000, 2000};
    q.rect = &user;
    af_frame_builder frame;
    run(af, frame, q);
    EXPECT_EQ(af->window.user_window, 1);
    EXPECT_EQ(rect_of(af->window.rect), (std::vector<uint32_t>{1000, 1000, 2000, 2000}));
    // The window a run has chosen must also be the one it records as applied.
    EXPECT_EQ(rect_of(af->applied_window), rect_of(af->window.rect));

    q.rect = nullptr;
    af_frame_builder with_face;
    // The corners 3000 and 5000 become a window at 3000 with sides of 2000.
    with_face.face(3000, 3000, 5000, 5000).time(2000000);
    run(af, with_face, q);
    EXPECT_EQ(af->window.user_window, 0);
    EXPECT_EQ(af->window.face_window, 1);
    EXPECT_EQ(af->face_id, 1);
    EXPECT_EQ(rect_of(af->window.rect), (std::vector<uint32_t>{3000, 3000, 2000, 2000}));

    // The delay counts from the first frame without the face, 3000000, not from the last one with
    // it, 2000000. It is 167000 us long: at 3166999 the window still holds, and at 3167000 it
    // falls back to the default, the middle half of the 8192 space in each direction.
    const struct {
        uint64_t time_us;
        uint8_t holding;
        std::vector<uint32_t> rect;
    } later[] = {{3000000, 1, {3000, 3000, 2000, 2000}},
                 {3100000, 1, {3000, 3000, 2000, 2000}},
                 {3166999, 1, {3000, 3000, 2000, 2000}},
                 {3167000, 0, {2048, 2048, 4096, 4096}}};
    for (const auto &l : later) {
        af_frame_builder no_face;
        no_face.time(l.time_us);
        run(af, no_face, q);
        EXPECT_EQ(rect_of(af->window.rect), l.rect) << l.time_us;
        // The reader is made anew after each run, and the record must hold exactly one value, that
        // of the run just made.
        zo_test::makernote_reader records(f.mkn());
        EXPECT_EQ(records.values<uint8_t>(mkn_data_u8, ids.af_face_window_state.id),
                  std::vector<uint8_t>{l.holding})
            << l.time_us;
    }
    EXPECT_EQ(af->window.face_window, 0);
}

TEST(AfRun, AnEmptyUserRectangleDropsTheUserWindow) {
    af_fixture f;
    zo::af_run_request q = af_request(no_lens_control);
    const af_focus_window user{1000, 1000, 2000, 2000};
    // One side of zero is enough to make the rectangle empty, even with a height of 2000.
    const af_focus_window empty{1000, 1000, 0, 2000};
    q.rect = &user;
    run_without_frame(f.af(), q);
    ASSERT_EQ(f.af()->window.user_window, 1);
    q.rect = &empty;
    run_without_frame(f.af(), q);
    EXPECT_EQ(f.af()->window.user_window, 0);
    EXPECT_EQ(rect_of(f.af()->window.rect), (std::vector<uint32_t>{2048, 2048, 4096, 4096}));
}

TEST(AfRun, ANewUserRectangleRestartsTheSearchInMeteringMode1) {
    af_fixture f;
    zo::af_run_request q = af_request(no_lens_control);
    const af_focus_window user{1000, 1000, 2000, 2000};
    q.rect = &user;
    q.metering_mode = 1;
    // A status other than 0 is set first, so that the reset to 0 can be seen. It is set again
    // before the second run, where an unchanged rectangle must leave it at 4.
    f.af()->results.status = 4;
    run_without_frame(f.af(), q);
    EXPECT_EQ(f.af()->results.status, 0);
    EXPECT_EQ(f.af()->restart_pending_count, 6u);
    f.af()->results.status = 4;
    run_without_frame(f.af(), q);  // the same rectangle again
    EXPECT_EQ(f.af()->results.status, 4);
}

// Face 0 moved elsewhere; face 1 sits where the window is.
struct keep_case {
    const char *name;
    std::vector<int32_t> face0;
    std::vector<int32_t> face1;
    bool kept;
};

class AfFaceKeeps : public testing::TestWithParam<keep_case> {};

TEST_P(AfFaceKeeps, TheWindowWhenComparableInSize) {
    const keep_case &c = GetParam();
    af_fixture f;
    zo::af_run_request q = af_request(no_lens_control);
    // The first frame shows face 1 alone, which puts the window on it. The second lists face 0
    // first, so keeping the window means passing over the first face in the list.
    af_frame_builder first;
    first.face(c.face1[0], c.face1[1], c.face1[2], c.face1[3]);
    run(f.af(), first, q);
    const std::vector<uint32_t> before = rect_of(f.af()->window.rect);
    af_frame_builder both;
    both.face(c.face0[0], c.face0[1], c.face0[2], c.face0[3])
        .face(c.face1[0], c.face1[1], c.face1[2], c.face1[3]);
    run(f.af(), both, q);
    // A window that is not kept moves to face 0, whose corners are turned into a position and a
    // size here.
    if (c.kept)
        EXPECT_EQ(rect_of(f.af()->window.rect), before);
    else
        EXPECT_EQ(rect_of(f.af()->window.rect),
                  (std::vector<uint32_t>{uint32_t(c.face0[0]), uint32_t(c.face0[1]),
                                         uint32_t(c.face0[2] - c.face0[0]),
                                         uint32_t(c.face0[3] - c.face0[1])}));
}

// The limit is on the ratio of areas. In a_third, 1000 x 1000 against 577 x 577 is 3.0, over the
// limit of 2. For the large face 0 of 4096 x 4096, a face 1 of 3604 x 3604 gives 1.29 and keeps
// the window, while 3304 x 3304 gives 1.54 and loses it to face 0.
INSTANTIATE_TEST_SUITE_P(
    Af, AfFaceKeeps,
    testing::Values(
        keep_case{"equal_size", {5000, 5000, 6000, 6000}, {1000, 1000, 2000, 2000}, true},
        // One third of face 0's area: ratio 3 exceeds 2 for faces below 5 %.
        keep_case{"a_third", {5000, 5000, 6000, 6000}, {1000, 1000, 1577, 1577}, false},
        // Face 0 at 25 % of the space may be at most 1.42 times face 1.
        keep_case{"large_within_the_limit", {0, 0, 4096, 4096}, {4096, 4096, 7700, 7700}, true},
        keep_case{"large_beyond_the_limit", {0, 0, 4096, 4096}, {4096, 4096, 7400, 7400}, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(AfRun, NoFaceWindowWhileASearchRuns) {
    af_fixture f;
    // Status 2 is a search in progress. Moving the window now would change the cells being
    // compared from one lens position to the next.
    f.af()->results.status = 2;
    af_frame_builder frame;
    frame.face(3000, 3000, 5000, 5000);
    run(f.af(), frame, af_request(no_lens_control));
    EXPECT_EQ(f.af()->window.face_window, 0);
}

TEST(AfRun, HostileFacesStayInsideTheSpace) {
    af_fixture f;
    af_frame_builder frame;
    // The first face spans the whole int32 range, so its width does not fit in 32 signed bits; it
    // must be cut to the space of 8192. The second has its left and right edges swapped.
    frame.face(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX).face(INT32_MAX, 0, INT32_MIN, 5);
    run(f.af(), frame, af_request(no_lens_control));
    EXPECT_EQ(rect_of(f.af()->window.rect), (std::vector<uint32_t>{0, 0, 8192, 8192}));
    af_frame_builder backwards;
    // With the right edge left of the left one the size becomes 0 instead of wrapping to a huge
    // unsigned number, and the position stays at 6000.
    backwards.face(6000, 6000, 1000, 1000);
    run(f.af(), backwards, af_request(no_lens_control));
    EXPECT_EQ(rect_of(f.af()->window.rect), (std::vector<uint32_t>{6000, 6000, 0, 0}));
}

// The direct modes: where the lens goes, in the caller's units.
struct mode_case {
    const char *name;
    uint32_t mode;
    // Filled in the order distance, lens position, focal distance, action. The action selects the
    // field that counts: 1 the distance, 3 the focal distance, 0 none, so that the lens stays. The
    // other actions in the table, 2, 7 and 257, take the lens position.
    manual_focus_params manual;
    int32_t lens_position;
    // Held to the actuator's 0..1023: a requested 5000 ends at 1023 and -5000 at 0.
    int32_t next;
    // 1 when next differs from the present position, 0 when the lens is already there.
    int32_t lens_action;
};

class AfDirectMode : public testing::TestWithParam<mode_case> {};

TEST_P(AfDirectMode, DrivesTheLens) {
    const mode_case &c = GetParam();
    af_fixture f(af_fixture::without_configuration);
    zo::af_run_request q = af_request(c.mode, c.lens_position);
    q.manual = &c.manual;
    af_frame_builder frame;
    EXPECT_EQ(run(f.af(), frame, q), result_ok);
    EXPECT_EQ(f.af()->results.next_lens_position, c.next);
    EXPECT_EQ(f.af()->results.lens_action, c.lens_action);
    // Direct modes report status 3 at once, also in the rows where the lens still has to move.
    EXPECT_EQ(f.af()->results.status, 3);
}

// The built-in lens and range (no configuration): infinity 175; 100 mm at 380; the hyperfocal
// distance (1800 mm) at 185; an image distance F + 186 um at 365.
INSTANTIATE_TEST_SUITE_P(
    Af, AfDirectMode,
    testing::Values(mode_case{"infinity", 1, {}, 300, 175, 1},
                    mode_case{"infinity_reached", 1, {}, 175, 175, 0},
                    mode_case{"hyperfocal", 2, {}, 300, 185, 1},
                    mode_case{"manual_keeps", 3, {5000, 0, 0, 0}, 300, 300, 0},
                    mode_case{"manual_distance", 3, {100, 0, 0, 1}, 300, 380, 1},
                    mode_case{"manual_near_limit", 3, {0, 0, 0, 1}, 300, 380, 1},
                    mode_case{"manual_focal_distance", 3, {0, 0, 4390 + 186, 3}, 300, 365, 1},
                    mode_case{"manual_huge_focal_distance", 3, {0, 0, UINT32_MAX, 3}, 300, 1023, 1},
                    mode_case{"manual_position", 3, {0, 250, 0, 2}, 300, 250, 1},
                    mode_case{"manual_position_reached", 3, {0, 300, 0, 7}, 300, 300, 0},
                    // An action past a byte is a position, not action 1 (257 & 0xFF).
                    mode_case{"manual_wide_action", 3, {100, 250, 0, 257}, 300, 250, 1},
                    mode_case{"manual_beyond_the_actuator", 3, {0, 5000, 0, 2}, 300, 1023, 1},
                    mode_case{"manual_below_the_actuator", 3, {0, -5000, 0, 2}, 300, 0, 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(AfRun, NoLensControlLeavesTheLens) {
    af_fixture f(af_fixture::without_configuration);
    af_frame_builder frame;
    // Puts a known target into the results first, so that the later runs have something to leave
    // unchanged.
    run(f.af(), frame, af_request(1, 300));
    ASSERT_EQ(f.af()->results.next_lens_position, 175);
    run(f.af(), frame, af_request(no_lens_control, 300));
    EXPECT_EQ(f.af()->results.next_lens_position, 175);
    // A mode number outside the direct and automatic ones leaves the target alone just as mode 4
    // does.
    run(f.af(), frame, af_request(9, 300));
    EXPECT_EQ(f.af()->results.next_lens_position, 175);
}

TEST(AfRun, TheManualRequestStaysWithoutNewParameters) {
    af_fixture f(af_fixture::without_configuration);
    af_frame_builder frame;
    zo::af_run_request q = af_request(3, 300);
    const manual_focus_params manual{0, 250, 0, 2};
    q.manual = &manual;
    run(f.af(), frame, q);
    // No parameters on this frame and the lens now at 250: the request kept in the state is
    // already met, so the target stays and the action drops to 0.
    q.manual = nullptr;
    q.lens_position = 250;
    run(f.af(), frame, q);
    EXPECT_EQ(f.af()->results.next_lens_position, 250);
    EXPECT_EQ(f.af()->results.lens_action, 0);
}

TEST(AfRun, ReportsTheFocusDistanceOfTheLens) {
    af_fixture f(af_fixture::without_configuration);
    af_frame_builder frame;
    // Starts at -1 so that a distance left unwritten cannot pass for a result.
    int32_t frame_distance = -1;
    zo::af_run_on_view(*f.af(), frame.view(), af_request(3, 380), &frame_distance);
    EXPECT_EQ(f.af()->results.focus_distance_mm, 100);
    EXPECT_EQ(frame_distance, 100);  // the lens stays at 380
    // Agrees with the thin lens equation for a focal length of 4390 um and an object at 100 mm:
    // 4390 x 100000 / (100000 - 4390) is 4592 rounded, 202 more than the focal length.
    EXPECT_EQ(f.af()->results.focal_distance, 4390 + 202);
    // The distance belongs to the position the lens is sent to, not to the 380 where it still
    // stands.
    zo::af_run_on_view(*f.af(), frame.view(), af_request(1, 380), &frame_distance);
    EXPECT_EQ(frame_distance, 10000);  // on its way to infinity
}

// A module whose positions fall towards near focus: the search's positions are
// mirrored back into the caller's.
TEST(AfRun, AReversedModuleGetsMirroredPositions) {
    zo_test::cmc_builder cmc;
    cmc.set_focus_calibration(10, 700, 140, 200, 0, 1023);
    af_fixture f({}, cmc.data());
    ASSERT_NE(f.af(), nullptr);
    ASSERT_EQ(f.af()->range_a.reversed, 1);
    af_frame_builder frame;
    run(f.af(), frame, af_request(1, 1023));
    // The range holds positions as the search counts them, rising towards near focus. The caller's
    // position is 1023 minus that.
    const int32_t infinity = f.af()->range_a.lens_positions[1];
    EXPECT_EQ(f.af()->results.next_lens_position, 1023 - infinity);
    EXPECT_EQ(f.af()->results.lens_action, 1);
    // Handing the mirrored target back as the present position must count as having arrived. This
    // shows that the input is mirrored as well as the output.
    run(f.af(), frame, af_request(1, 1023 - infinity));
    EXPECT_EQ(f.af()->results.lens_action, 0);
}

struct assist_case {
    const char *name;
    float lux;
    uint32_t flash_mode;
    uint32_t frame_use;
    uint8_t assist;
};

class AfAssistLight : public testing::TestWithParam<assist_case> {};

TEST_P(AfAssistLight, FollowsLuxAndFlashMode) {
    const assist_case &c = GetParam();
    af_fixture f;
    af_frame_builder frame;
    frame.lux(c.lux);
    // The assist light is decided in this mode too, so no search is needed to test it.
    zo::af_run_request q = af_request(no_lens_control);
    q.flash_mode = c.flash_mode;
    q.frame_use = c.frame_use;
    run(f.af(), frame, q);
    EXPECT_EQ(f.af()->results.use_assist_light, c.assist);
}

// The level itself does not count as dark: in flash mode 0, 49.9 asks for the light and 50.0 does
// not. Flash mode 1 has a higher level, as 74.0 still asks. A hugely negative lux is treated as
// darkness.
INSTANTIATE_TEST_SUITE_P(Af, AfAssistLight,
                         testing::Values(assist_case{"auto_just_below", 49.9f, 0, 0, 1},
                                         assist_case{"auto_at_the_level", 50.0f, 0, 0, 0},
                                         assist_case{"on_below_its_level", 74.0f, 1, 0, 1},
                                         assist_case{"other_flash_mode", 1.0f, 2, 0, 0},
                                         assist_case{"video_never_asks", 1.0f, 0, 3, 0},
                                         assist_case{"hostile_lux", -1e30f, 0, 0, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(AfRun, AStillRequestStartsANewSearch) {
    af_fixture f;
    af_frame_builder dark;
    dark.lux(10.0f);
    zo::af_run_request q = af_request(no_lens_control, 300);
    // A frame use of 1 is the still request. In the dark it asks for the assist light as well as a
    // new search.
    q.frame_use = 1;
    run(f.af(), dark, q);
    EXPECT_EQ(f.af()->assist_requested, 1);
    EXPECT_EQ(f.af()->restart_pending_count, 6u);
    EXPECT_EQ(f.af()->frame_use, 1u);
    // This is not a copy of the request's frame use: the run with use 1 leaves 2 here, while the
    // run with use 0 further down leaves 0.
    EXPECT_EQ(f.af()->last_frame_use, 2u);

    af_fixture g;
    af_frame_builder bright;
    // Cleared so that the 6 checked below must come from this run and not from the fixture's
    // start.
    g.af()->restart_pending_count = 0;
    run(g.af(), bright, q);
    EXPECT_EQ(g.af()->assist_requested, 0);
    EXPECT_EQ(g.af()->restart_pending_count, 6u);
    q.frame_use = 0;
    run(g.af(), bright, q);
    EXPECT_EQ(g.af()->last_frame_use, 0u);
}

TEST(AfRun, ANewSearchAndAChangeToAutoResetAsOne) {
    af_fixture f, g;
    for (af_fixture *x : {&f, &g}) {
        // Any mode other than 0 will do, as it makes the request for mode 0 a change to auto.
        x->af()->focus_mode = 1;
        x->af()->results.status = 3;
        x->af()->still_iterations = 4;
    }
    zo::af_run_request both = af_request(0);
    // The first state gets two reasons to reset in one frame, the second only the mode change.
    // Equal states afterwards mean that the second reason adds nothing, such as another count of
    // the restart.
    both.start_new_search = 1;
    run_without_frame(f.af(), both);
    run_without_frame(g.af(), af_request(0));
    EXPECT_EQ(f.af()->results.status, g.af()->results.status);
    EXPECT_EQ(f.af()->still_iterations, g.af()->still_iterations);
    EXPECT_EQ(f.af()->restart_pending_count, g.af()->restart_pending_count);
}

struct tilt_case {
    const char *name;
    float x;
    float y;
    int32_t shift;
};

class AfTilt : public testing::TestWithParam<tilt_case> {};

TEST_P(AfTilt, ShiftsBothRanges) {
    const tilt_case &c = GetParam();
    af_fixture f;
    // Taken before the run, because the tilt shifts the ranges in place. Both ranges are compared
    // with this one copy, so they must start out equal.
    const focus_range before = f.af()->range_a;
    af_frame_builder frame;
    frame.tilt(c.x, c.y);
    run(f.af(), frame, af_request(no_lens_control));
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(f.af()->range_a.lens_positions[k], before.lens_positions[k] + c.shift);
        EXPECT_EQ(f.af()->range_b.lens_positions[k], before.lens_positions[k] + c.shift);
    }
}

// The rows fit a shift of -80 times x / y, with the ratio held to -1..1: -0.5 / 1 gives 40, and 9
// / 0.001 is held to 1 and gives -80. A ratio of -0.04 would give 3 but counts as noise. With y at
// 0 the sign of x decides, and two zeros give no shift.
INSTANTIATE_TEST_SUITE_P(Af, AfTilt,
                         testing::Values(tilt_case{"up_by_half", -0.5f, 1.0f, 40},
                                         tilt_case{"down_by_half", 0.5f, 1.0f, -40},
                                         tilt_case{"within_the_noise", -0.04f, 1.0f, 0},
                                         tilt_case{"vertical_is_at_most_one_unit", -1.0f, 0.0f, 80},
                                         tilt_case{"no_ratio", 0.0f, 0.0f, 0},
                                         tilt_case{"steep", 9.0f, 0.001f, -80}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(AfRun, LaysOutTheRegionsAndRecordsThem) {
    af_fixture f;
    af_frame_builder frame;
    frame.grid(16, 12, [](uint32_t, uint32_t) { return 1; });
    run(f.af(), frame, af_request(no_lens_control));
    EXPECT_EQ(f.af()->window.layout_pending, 0);
    // Equal to the cells in one region block, 2 wide and 3 high.
    EXPECT_EQ(f.af()->fv_descriptors.luma_scale, 6u);
    EXPECT_EQ(f.af()->region_statistics.present, 1);
    zo_test::makernote_reader records(f.mkn());
    // Five region columns of 2 cells plus the block by which the last one overlaps take 12 of the
    // 16 columns. Centred, they run from column 2 to 14, recorded as fractions of the grid width.
    EXPECT_EQ(records.values<float>(mkn_data_float, ids.af_window_left.id),
              std::vector<float>{2.0f / 16});
    EXPECT_EQ(records.values<float>(mkn_data_float, ids.af_window_right.id),
              std::vector<float>{14.0f / 16});
    // Starts with the AF grid's 16 x 12 cells and ends with the 5 x 3 regions.
    EXPECT_EQ(records.values<uint16_t>(mkn_data_u16, ids.af_grid_layout.id),
              (std::vector<uint16_t>{16, 12, 16, 16, 5, 3}));
    EXPECT_EQ(records.values<uint8_t>(mkn_data_u8, ids.af_face_enlarged_window.id),
              std::vector<uint8_t>{0});
}

TEST(AfRun, WritesItsRecordsEveryFrame) {
    af_fixture f(af_fixture::without_configuration);
    af_frame_builder frame;
    frame.grid(16, 12, [](uint32_t, uint32_t) { return 3; });
    run(f.af(), frame, af_request(1, 300));
    zo_test::makernote_reader records(f.mkn());
    EXPECT_EQ(records.values<int32_t>(mkn_data_s32, ids.af_next_lens_position.id),
              std::vector<int32_t>{175});
    EXPECT_EQ(records.values<uint32_t>(mkn_data_u32, ids.af_focus_distance_mm.id),
              std::vector<uint32_t>{f.af()->results.focus_distance_mm});
    EXPECT_EQ(records.values<uint16_t>(mkn_data_u16, ids.af_scene_change_multiplier.id),
              std::vector<uint16_t>{256});
    const std::vector<int32_t> positions =
        records.values<int32_t>(mkn_data_s32, ids.af_lens_positions.id);
    // One entry for each of the last 24 frames, newest first, so entry 0 is the position this run
    // was given.
    ASSERT_EQ(positions.size(), 24u);
    EXPECT_EQ(positions[0], 300);
    EXPECT_EQ(records.values<int32_t>(mkn_data_s32, ids.af_next_positions.id)[0], 175);
    EXPECT_EQ(records.values<int32_t>(mkn_data_s32, ids.af_statuses.id)[0], 3);
    const std::vector<int32_t> ring =
        records.values<int32_t>(mkn_data_s32, ids.af_filter_1_ring.id);
    // 24 frames of 15 regions each. Entry 0 is region 0 of this frame: 12 cells of value 3 make
    // 36.
    ASSERT_EQ(ring.size(), 24u * 15);
    EXPECT_EQ(ring[0], 4 * 3 * 3);  // two blocks of 2 x 3 cells
    // The grid was built with one filter, so the ring of the second is left out rather than
    // written as zeros.
    EXPECT_EQ(records.find(mkn_data_s32, ids.af_filter_2_ring.id), nullptr);
    EXPECT_EQ(records.values<int32_t>(mkn_data_s32, ids.af_filter_1_peaks.id).size(), 15u);
}

TEST(AfRun, ASettledLensWritesNoRings) {
    af_fixture f(af_fixture::without_configuration);
    af_frame_builder frame;
    run(f.af(), frame, af_request(1, 175));  // at infinity already: settled
    zo_test::makernote_reader records(f.mkn());
    // The position rings are dropped once the lens has settled, but the next position is still
    // recorded, so a reader must expect the rings to be absent.
    EXPECT_EQ(records.find(mkn_data_s32, ids.af_lens_positions.id), nullptr);
    EXPECT_NE(records.find(mkn_data_s32, ids.af_next_lens_position.id), nullptr);
}

TEST(AfRun, PeakSummaryOfASingleRegion) {
    zo_test::af_tuning_layout layout;
    layout.columns = 1;
    layout.rows = 1;
    af_fixture f({zo_test::af_tuning_record(layout)});
    ASSERT_NE(f.af(), nullptr);
    // The bits above the low 16 are set on purpose: 0x70000 + 250 must be read as a peak at 250.
    f.af()->peak_state.peak1[0] = 0x70000 + 250;  // low 16 bits
    run_without_frame(f.af(), af_request(no_lens_control));
    // With a single region the lowest and the highest peak are the same one.
    EXPECT_EQ(f.af()->peak_state.lowest_peak, 250);
    EXPECT_EQ(f.af()->peak_state.highest_peak, 250);
    // The configuration's built-in range: 500 mm at 200, infinity 154, end 457.
    EXPECT_EQ(f.af()->peak_summary.near_limit, 200);
    // Raised to the near limit plus a fifth of infinity to end of travel.
    EXPECT_EQ(f.af()->peak_summary.far_limit, 200 + 60);
}

// The automatic modes wait for a moving lens and for a lost face.
TEST(AfRun, AutoModeWaitsWhileTheLensMoves) {
    af_fixture f;
    af_frame_builder frame;
    frame.grid(16, 12, [](uint32_t, uint32_t) { return 1; }).time(1000000);
    // Stands for a move ordered on the frame before. While the lens travels the run must clear it,
    // so that the same move is not ordered twice.
    f.af()->results.lens_action = 1;
    zo::af_run_request q = af_request(0, 300);
    q.lens_move_time_us = 990000;  // 10 ms ago, the lens needs 24
    run(f.af(), frame, q);
    EXPECT_EQ(f.af()->lens_moving, 1);
    EXPECT_EQ(f.af()->lens_moving_count, 1u);
    EXPECT_EQ(f.af()->results.lens_action, 0);
    // Now 100 ms have passed since the move, more than the 24 needed, and both the flag and its
    // count go back to 0.
    q.lens_move_time_us = 900000;
    f.af()->results.lens_action = 1;
    run(f.af(), frame, q);
    EXPECT_EQ(f.af()->lens_moving, 0);
    EXPECT_EQ(f.af()->lens_moving_count, 0u);
}

TEST(AfRun, AutoModeHoldsForALostFace) {
    af_fixture f;
    af_frame_builder frame;
    frame.grid(16, 12, [](uint32_t, uint32_t) { return 1000; }).time(1100000);
    // The face was lost at 1000000 and the delay ends at 1167000. The first frame, at 1100000,
    // falls inside it and keeps the found focus; the second, at 1200000, falls after it.
    f.af()->window.face_lost_time_us = 1000000;
    f.af()->window.face_exit_delay_us = 167000;
    f.af()->results.status = 3;
    run(f.af(), frame, af_request(0, 300));
    EXPECT_EQ(f.af()->results.status, 3);
    af_frame_builder later;
    later.grid(16, 12, [](uint32_t, uint32_t) { return 1000; }).time(1200000);
    run(f.af(), later, af_request(0, 300));
    // The reset drops the found focus, and the contrast driver starts a new
    // search at once.
    EXPECT_EQ(f.af()->results.status, 1);
    // Zero means that no lost face is being waited for. The saved face window goes back to the
    // whole space with it.
    EXPECT_EQ(f.af()->window.face_lost_time_us, 0u);
    EXPECT_EQ(rect_of(f.af()->face_window_saved), (std::vector<uint32_t>{0, 0, 8192, 8192}));
}

// Outside values of the request never leave the lens range.
TEST(AfRun, HostileRequestsStayInRange) {
    af_fixture f;
    af_frame_builder frame;
    // Three by two cells are fewer than the 5 x 3 regions, so the layout meets a grid it cannot
    // divide.
    frame.grid(3, 2, [](uint32_t x, uint32_t) { return int32_t(x) * 1000; }).time(5);
    const af_focus_window rects[] = {{-5, -5, 100, 100},
                                     {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
                                     {8000, 8000, 500, 500},
                                     {0, 0, 8192, 8192}};
    const int32_t positions[] = {INT32_MIN, -1, 0, 1023, INT32_MAX};
    const manual_focus_params manual[] = {{0, INT32_MIN, 0, 1},
                                          {UINT32_MAX, INT32_MAX, UINT32_MAX, 3},
                                          {UINT32_MAX, INT32_MAX, UINT32_MAX, UINT32_MAX}};
    // One state serves all 420 combinations, so each request also meets whatever the one before it
    // left behind.
    for (const auto &rect : rects)
        for (int32_t p : positions)
            for (const auto &m : manual)
                for (uint32_t mode : {0u, 1u, 2u, 3u, 4u, 5u, 0xFFFFFFFFu}) {
                    zo::af_run_request q = af_request(mode, p);
                    q.rect = &rect;
                    q.manual = &m;
                    // Later than the frame's own time of 5, so the time since the move cannot be
                    // found by a plain unsigned subtraction.
                    q.lens_move_time_us = UINT64_MAX;
                    q.frame_use = 1;
                    ASSERT_EQ(run(f.af(), frame, q), result_ok);
                    const int32_t next = f.af()->results.next_lens_position;
                    ASSERT_GE(next, 0);
                    ASSERT_LE(next, 1023);
                }
}

// A learned range from saved state is outside input too.
TEST(AfRun, AHostileLearnedRangeKeepsTheLensInRange) {
    af_fixture f;
    af_state *af = f.af();
    // The positions neither rise in order nor have differences that fit in 32 bits, so the code
    // may rely on neither.
    const int32_t extremes[10] = {0,         INT32_MIN, INT32_MAX,     INT32_MIN + 1, INT32_MAX,
                                  INT32_MIN, INT32_MAX, INT32_MAX - 1, INT32_MIN,     INT32_MAX};
    std::copy(std::begin(extremes), std::end(extremes), af->range_a.lens_positions);
    std::copy(std::begin(extremes), std::end(extremes), af->range_b.lens_positions);
    af->peak_state.peak1[0] = INT32_MIN;
    af_frame_builder frame;
    // This tilt asks for the largest shift, 80, on positions already at the ends of int32.
    frame.grid(16, 12, [](uint32_t, uint32_t) { return 1; }).tilt(-1.0f, 0.0f);
    const manual_focus_params manual[] = {{1, 0, 0, 1}, {0, 0, 5000, 3}, {0, 9, 0, 2}};
    for (uint32_t mode : {0u, 1u, 2u, 3u, 4u})
        for (const auto &m : manual) {
            zo::af_run_request q = af_request(mode, 500);
            q.manual = &m;
            ASSERT_EQ(run(af, frame, q), result_ok);
            ASSERT_GE(af->results.next_lens_position, 0);
            ASSERT_LE(af->results.next_lens_position, 1023);
            // Bracketing works from the same ranges, so it is called after each run, with 0, 1 and
            // 2 as its last argument in turn.
            EXPECT_EQ(calculate_focus_bracketing(af, 12, 500, int32_t(mode % 3)), result_ok);
        }
}

}  // namespace
