// Auto focus through the library's entry points.
#include <gtest/gtest.h>

#include "platform/zo_mkn.h"
#include "tests/support/af_builder.h"
#include "tests/support/tuning_writer.h"
#include "zo_kvo.h"

namespace {

// Gives each test a live library handle built from an in-memory tuning container, so auto focus is
// exercised only through the zo_kvo calls. The constructor serialises the layout into file, wraps
// it as tuning and passes that to zo_kvo_init along with mkn. Members initialise in declaration
// order, so file must stay declared ahead of tuning, which is built from it.
struct instance {
    zo_test::bytes file;
    binary_data tuning;
    makernote *mkn = zo_mkn_init(0, 1 << 20, 0);
    zo_kvo_handle *handle = nullptr;

    explicit instance(const zo_test::af_tuning_layout &layout)
        : file(zo_test::kvob_container({zo_test::af_tuning_record(layout)})),
          tuning(zo_test::as_blob(file)) {
        handle = zo_kvo_init(&tuning, nullptr, nullptr, 32, 24, 2, nullptr, mkn);
    }
    ~instance() {
        // The handle was given mkn at init, so it is torn down while mkn still exists.
        zo_kvo_deinit(handle);
        zo_mkn_uninit(mkn);
    }
};

TEST(AfEntry, FlagBit0LeavesTheInstanceWithoutAutoFocus) {
    zo_test::af_tuning_layout layout;
    // 0x0f has bit 0 set; init must still succeed, and only the run reports the absence, leaving
    // out null.
    layout.flag_word = 0x0f;
    instance i(layout);
    ASSERT_NE(i.handle, nullptr);
    af_run_input input{};
    af_results *out = nullptr;
    EXPECT_EQ(zo_kvo_af_run(i.handle, &input, &out), result_bad_data);
    EXPECT_EQ(out, nullptr);
}

TEST(AfEntry, RunsBracketsAndAnswersDistances) {
    instance i({});
    ASSERT_NE(i.handle, nullptr);
    const manual_focus_params manual{0, 300, 0, 2};
    const focus_rectangle rect{1000, 1000, 500, 3000};  // right < left: no width
    af_run_input input{};
    input.focus_mode = 3;
    input.lens_position = 200;
    input.manual_focus_parameters = &manual;
    input.focus_rect = &rect;
    af_results *out = nullptr;
    EXPECT_EQ(zo_kvo_af_run(i.handle, &input, &out), result_ok);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->status, 3);
    // The lens starts at 200 and the manual parameters carry 300, which must come back as the next
    // position despite the rectangle without width.
    EXPECT_EQ(out->next_lens_position, 300);
    EXPECT_EQ(out->lens_action, 1);

    focus_bracketing_input bracket{};
    bracket.num_images = 3;
    bracket.start_lens_position = 300;
    focus_bracketing_results *positions = nullptr;
    EXPECT_EQ(zo_kvo_af_bracket(i.handle, &bracket, &positions), result_ok);
    ASSERT_NE(positions, nullptr);
    // With three images, the middle one, index 1, stays at the start position.
    EXPECT_EQ(positions->positions[1], 300);
    bracket.num_images = 13;
    EXPECT_EQ(zo_kvo_af_bracket(i.handle, &bracket, &positions), result_bad_argument);

    int32_t mm = 0;
    EXPECT_EQ(zo_kvo_calculate_focus_distance(i.handle, 0, &mm), result_ok);
    EXPECT_EQ(mm, 10000);
    // Distance falls as the lens position rises: 10000 at 0, under 100 at 1000.
    EXPECT_EQ(zo_kvo_calculate_focus_distance(i.handle, 1000, &mm), result_ok);
    EXPECT_LT(mm, 100);
}

TEST(AfEntry, ARetuningMovesAutoFocusToTheNewRecord) {
    instance i({});
    zo_test::af_tuning_layout layout;
    layout.columns = 3;
    layout.rows = 2;
    zo_test::bytes file = zo_test::kvob_container({zo_test::af_tuning_record(layout)});
    binary_data tuning = zo_test::as_blob(file);
    EXPECT_EQ(zo_kvo_set_tuning(i.handle, &tuning), result_ok);
    af_run_input input{};
    af_results *out = nullptr;
    EXPECT_EQ(zo_kvo_af_run(i.handle, &input, &out), result_ok);
}

}  // namespace
