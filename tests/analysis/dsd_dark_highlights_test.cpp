// Dark frames with bright highlights: each call that reaches the detector is
// classified, and the mode needs 25 dark calls in a row with more than 7 of
// the 24 before the current one showing highlights.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/dsd_builder.h"

namespace {

using zo_test::af_at_distance;
using zo_test::dsd_test_frame;
using zo_test::dsd_test_state;

// Checks the dark-highlight detector in layers, from one classification up to the whole run.
// dsd_dark_class gives a class of 0, 1 or 2, dsd_enter_dark_class adds a class to the state's
// history and tells whether the mode fires, and dsd_detect_dark_highlights starts from a frame's
// facts and the AF results. The history lives in the state, so each sequence begins with a fresh
// dsd_test_state.
constexpr dsd_histogram_percentiles dark_with_highlights{true, 5, 10, 200, 250};

// Class 2 needs lux below 700 and d above 700 besides the highlights: 699 with 701 passes, while
// 700 for either gives 0. Class 1 shows up at 99 lux, even with absent or unusable percentiles,
// and is gone at 100.
TEST(DsdDarkHighlights, ClassifiesEachCall) {
    struct class_case {
        std::string name;
        std::optional<dsd_histogram_percentiles> percentiles;
        float lux;
        uint32_t d;
        int32_t dark_class;
    };
    const std::vector<class_case> cases = {
        {"highlights", dark_with_highlights, 699, 701, 2},
        {"bright_lux", dark_with_highlights, 700, 701, 0},
        {"near_focus", dark_with_highlights, 100, 700, 0},
        {"no_highlights", dsd_histogram_percentiles{true, 5, 10, 200, 240}, 100, 1000, 0},
        {"bright_middle", dsd_histogram_percentiles{true, 5, 20, 200, 250}, 100, 1000, 0},
        {"all_dark", dsd_histogram_percentiles{true, 1, 2, 10, 19}, 99, 0, 1},
        {"all_dark_at_100_lux", dsd_histogram_percentiles{true, 1, 2, 10, 19}, 100, 0, 0},
        {"no_analysis", std::nullopt, 99, 0, 1},
        {"no_weighted_histogram", dsd_histogram_percentiles{false, 5, 10, 200, 250}, 99, 1000, 1},
    };
    for (const class_case &c : cases)
        EXPECT_EQ(dsd_dark_class(c.percentiles, c.lux, c.d), c.dark_class) << c.name;
}

TEST(DsdDarkHighlights, FiresOnTheTwentyFifthDarkCallWithEnoughHighlights) {
    struct history_case {
        std::string name;
        std::vector<int32_t> classes;
        bool fires_last;
    };
    auto repeat = [](std::vector<int32_t> v, int32_t c, size_t n) {
        v.insert(v.end(), n, c);
        return v;
    };
    // Eight 2s and seventeen 1s leave 8 + 16 classes before the last call, and 8 is more than 7;
    // seven 2s are too few. After a 0, twenty-four 2s still have that 0 among the last 25 classes,
    // and one more call pushes it out.
    const std::vector<history_case> cases = {
        {"25_with_highlights", repeat({}, 2, 25), true},
        {"24_with_highlights", repeat({}, 2, 24), false},
        {"8_highlights_before", repeat(repeat({}, 2, 8), 1, 17), true},
        {"7_highlights_before", repeat(repeat({}, 2, 7), 1, 18), false},
        {"dark_without_highlights", repeat({}, 1, 40), false},
        {"one_bright_call_blocks", repeat(repeat(repeat({}, 2, 30), 0, 1), 2, 24), false},
        {"unblocked_after_24", repeat(repeat(repeat({}, 2, 30), 0, 1), 2, 25), true},
    };
    for (const history_case &c : cases) {
        dsd_test_state dsd;
        bool fired = false;
        for (const int32_t k : c.classes) fired = dsd_enter_dark_class(*dsd, k);
        EXPECT_EQ(fired, c.fires_last) << c.name;
    }
}

TEST(DsdDarkHighlights, ThroughTheRun) {
    dsd_test_state dsd;
    dsd_test_frame frame;
    frame.lux = 300;
    frame.percentiles = dark_with_highlights;
    frame.luma_motion = 0;
    const af_results far = af_at_distance(5000);
    for (int call = 1; call <= 24; ++call)
        EXPECT_FALSE(dsd_detect_dark_highlights(*dsd, frame.facts(), &far)) << call;
    EXPECT_TRUE(dsd_detect_dark_highlights(*dsd, frame.facts(), &far));
    // The history is already full of highlight calls, so these eight calls decide the mode at once
    // and only have to fill the decision ring.
    EXPECT_EQ(dsd_run_times(*dsd, frame, &far, dsd_mode_dark_highlights, 8),
              dsd_mode_dark_highlights);
}

TEST(DsdDarkHighlights, FacesOrAMissingInputLeaveTheHistoryAlone) {
    dsd_test_frame with_faces;
    with_faces.lux = 10;
    with_faces.face_list = {zo_test::face_box(0, 0, 100, 100)};
    dsd_test_frame without_lux;
    const af_results far = af_at_distance(5000);
    struct skip_case {
        std::string name;
        const dsd_test_frame *frame;
        const af_results *af;
    };
    dsd_test_frame dark;
    // At 10 lux the frame would count as dark, so only the null AF results keep it out of the
    // history.
    dark.lux = 10;
    const skip_case cases[] = {{"faces", &with_faces, &far},
                               {"no_lux", &without_lux, &far},
                               {"no_af_results", &dark, nullptr}};
    for (const skip_case &c : cases) {
        dsd_test_state dsd;
        EXPECT_FALSE(dsd_detect_dark_highlights(*dsd, c.frame->facts(), c.af)) << c.name;
        // One call could not fire in either case, so the index is what proves that nothing was
        // stored.
        EXPECT_EQ(dsd->dark_index, 0u) << c.name;
    }
}

}  // namespace
