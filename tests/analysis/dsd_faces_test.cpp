// The face modes: which face mode a frame with faces decides for each mask.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/dsd_builder.h"

namespace {

using zo_test::af_at_distance;
using zo_test::dsd_test_frame;
using zo_test::dsd_test_state;
using zo_test::face_box;

// Describes one frame with faces, the enabled modes and the mode expected from it. The table test
// sends each row through the whole run, where faces, lux, luma motion and AF distance together
// pick a face mode. Later tests call dsd_detect_faces directly to see its answer without the
// decision ring, and dsd_face_is_close to check the geometry behind the close mode.
struct face_case {
    std::string name;
    std::vector<face_record> faces;
    float lux;
    uint8_t motion;
    std::optional<uint16_t> distance_mm;
    uint32_t mask;
    int32_t decided;
};

// The boxes are given as corner, width and height. A side of 2048 makes a face large and 2047 does
// not, so far_large and small sit on the two sides of that limit.
const face_record large = face_box(1000, 1000, 3000, 3000);
const face_record far_large = face_box(1000, 1000, 2048, 2048);
const face_record small = face_box(1000, 1000, 2047, 2047);

TEST(DsdFaces, DecideAsTheirMaskAndLightSay) {
    // A large face that fails the enabled special mode still decides dsd_mode_face, even if the
    // mask lacks that bit; a small one decides none. With 150 lux and motion 20, the plain face
    // test comes before the moving one, so face wins when both are enabled, but adding the dark
    // mode skips that test and lets the moving face through. The moving mode accepts 100 and 150
    // lux but not 200.
    const std::vector<face_case> cases = {
        // 3000 x 3000 at 100 mm: 900 per mm2, close.
        {"close_face", {large}, 300, 5, 100, dsd_mode_face_close, dsd_mode_face_close},
        {"close_face_moving", {large}, 300, 11, 100, dsd_mode_face_close, dsd_mode_face},
        {"close_face_without_af",
         {large},
         300,
         5,
         std::nullopt,
         dsd_mode_face_close,
         dsd_mode_face},
        {"close_face_at_0_mm", {large}, 300, 5, 0, dsd_mode_face_close, dsd_mode_face},
        {"close_face_beyond_1500_mm", {large}, 300, 5, 1501, dsd_mode_face_close, dsd_mode_face},
        // 2048 x 2048 at 20 mm: 10486 per mm2, not close; the face itself decides.
        {"face_not_close_is_a_face", {far_large}, 300, 5, 20, dsd_mode_face_close, dsd_mode_face},
        {"dark_face", {large}, 99, 0, std::nullopt, dsd_mode_face_dark, dsd_mode_face_dark},
        {"face_at_100_lux_is_not_dark",
         {large},
         100,
         0,
         std::nullopt,
         dsd_mode_face_dark,
         dsd_mode_face},
        // Once 0x4 is enabled the 0x1 test is skipped.
        {"dark_enabled_moving_face",
         {large},
         150,
         20,
         std::nullopt,
         dsd_mode_face_dark | dsd_mode_face | dsd_mode_face_motion,
         dsd_mode_face_motion},
        {"face_before_moving_face",
         {large},
         150,
         20,
         std::nullopt,
         dsd_mode_face | dsd_mode_face_motion,
         dsd_mode_face},
        {"moving_face_needs_moderate_light",
         {large},
         200,
         20,
         std::nullopt,
         dsd_mode_face_dark | dsd_mode_face_motion,
         dsd_mode_face},
        {"moving_face_needs_motion_above_15",
         {large},
         150,
         15,
         std::nullopt,
         dsd_mode_face_dark | dsd_mode_face_motion,
         dsd_mode_face},
        {"small_moving_face",
         {small},
         100,
         20,
         std::nullopt,
         dsd_mode_face_motion,
         dsd_mode_face_motion},
        {"small_face_is_no_face", {small}, 100, 20, std::nullopt, dsd_mode_face, dsd_mode_none},
        {"small_face_still", {small}, 100, 10, std::nullopt, dsd_mode_face_motion, dsd_mode_none},
        // The widest face decides the size; on equal widths the later one.
        {"widest_face_decides",
         {small, face_box(0, 0, 2048, 10)},
         300,
         0,
         std::nullopt,
         dsd_mode_face,
         dsd_mode_face},
        {"later_face_wins_equal_widths",
         {face_box(0, 0, 2047, 4000), small},
         300,
         0,
         std::nullopt,
         dsd_mode_face,
         dsd_mode_none},
        {"earlier_tall_face_of_equal_width",
         {small, face_box(0, 0, 2047, 4000)},
         300,
         0,
         std::nullopt,
         dsd_mode_face,
         dsd_mode_face},
        // Any face that passes makes the close mode, not only the largest.
        {"any_face_close",
         {face_box(0, 0, 3000, 3000), face_box(0, 0, 100, 100)},
         300,
         0,
         30,
         dsd_mode_face_close,
         dsd_mode_face_close},
        {"faces_without_face_modes",
         {large},
         50,
         0,
         std::nullopt,
         dsd_mode_low_light,
         dsd_mode_none},
    };
    for (const face_case &c : cases) {
        // A new state for each row keeps one row's decisions out of the next row's ring.
        dsd_test_state dsd;
        dsd_test_frame frame;
        frame.face_list = c.faces;
        frame.lux = c.lux;
        // The face modes react to luma motion, not to the contrast motion that dsd_detect_motion
        // uses.
        frame.luma_motion = c.motion;
        const af_results af = af_at_distance(c.distance_mm.value_or(0));
        // Passing null for a row without a distance keeps missing AF results apart from results
        // that report 0 mm. Eight calls are needed before the ring reports the decision.
        EXPECT_EQ(dsd_run_times(*dsd, frame, c.distance_mm ? &af : nullptr, c.mask, 8), c.decided)
            << c.name;
    }
}

TEST(DsdFaces, ALargeFaceFailingClosenessDecidesFace) {
    dsd_test_state dsd;
    dsd_test_frame frame;
    frame.face_list = {far_large};
    frame.luma_motion = 0;
    const af_results af = af_at_distance(20);
    // The detector takes no state, so it answers on the first call and must repeat that answer on
    // the others.
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(dsd_detect_faces(frame.facts(), &af, dsd_mode_face_close), dsd_mode_face);
}

TEST(DsdFaces, CountsBeyondTheTenFacesAreNotRead) {
    dsd_test_state dsd;
    dsd_test_frame frame;
    frame.face_list.assign(10, small);
    frame.face_list.push_back(large);  // the eleventh is never used
    frame.lux = 300;
    // No value means that no face mode was decided, which is not the same answer as dsd_mode_none.
    EXPECT_EQ(dsd_detect_faces(frame.facts(), nullptr, dsd_mode_face), std::nullopt);
    frame.face_list.back() = small;
    // Index 9 is the last one read, so moving the large face there from index 10 is enough to
    // change the answer.
    frame.face_list[9] = large;
    EXPECT_EQ(dsd_detect_faces(frame.facts(), nullptr, dsd_mode_face), dsd_mode_face);
}

face_record with_landmarks(face_point mouth, face_point eye_1, face_point eye_2) {
    face_record f = face_box(0, 0, 3000, 3000);
    // Valid landmarks replace the box in the closeness test. At a distance of 200 this 3000 x 3000
    // box gives 225 and would pass, yet the row with the eyes at 200 expects a refusal.
    f.landmarks_valid = 1;
    f.mouth = mouth;
    f.eye_1 = eye_1;
    f.eye_2 = eye_2;
    return f;
}

TEST(DsdFaces, ClosenessByBoxEyesOrMouthTriangle) {
    struct closeness_case {
        std::string name;
        face_record face;
        uint32_t d;
        bool close;
    };
    // Each limit is strict, so the pairs differ by one step of d. For the box, 9000000 / 39² is
    // about 5917 and passes, while 38 gives about 6233. For the eyes, 300 / 200 is exactly 1.5 and
    // fails, and for the triangle 60000 / 10² is exactly 600 and fails. In these rows the eye
    // distance decides when the mouth's x lies outside the eyes, at 0 or 500, and the triangle
    // decides when it lies between them, at 250. The huge box has an area of 4e18, which needs
    // 64-bit arithmetic.
    const std::vector<closeness_case> cases = {
        // 9e6 / d^2 < 6000 while d > 38.7.
        {"box_far", face_box(0, 0, 3000, 3000), 39, true},
        {"box_near", face_box(0, 0, 3000, 3000), 38, false},
        // Eyes 300 apart: 300 / d < 1.5 while d > 200.
        {"eyes_far", with_landmarks({0, 500}, {100, 100}, {400, 100}), 201, true},
        {"eyes_at_200", with_landmarks({500, 0}, {100, 100}, {400, 100}), 200, false},
        // Triangle of area 300 x 400 / 2 = 60000: 60000 / d^2 < 600 while d > 10.
        {"triangle_far", with_landmarks({250, 500}, {100, 100}, {400, 100}), 11, true},
        {"triangle_at_10", with_landmarks({250, 500}, {100, 100}, {400, 100}), 10, false},
        // Coordinates beyond the face space do not overflow.
        {"huge_box", face_box(-2000000000, -2000000000, 2000000000, 2000000000), 65535, false},
    };
    for (const closeness_case &c : cases)
        EXPECT_EQ(dsd_face_is_close(c.face, c.d), c.close) << c.name;
}

}  // namespace
