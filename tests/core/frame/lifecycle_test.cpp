// Creation, re-tuning and destruction with the library's own modules (most of
// them not built yet, hence absent) and with allocation failures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/alloc_fail.h"
#include "tests/support/log_capture.h"
#include "zo_kvo.h"

namespace {

// Exercises zo_kvo_init, zo_kvo_set_tuning and zo_kvo_deinit at their edges: zero limits, empty or
// null arguments and failing allocations. A limits value supplies the width, height and set count
// for one ZeroLimit run, where a single zero is enough for a null handle. The remaining tests use
// 32 by 24 with one set and also cover the version text and its log line.
struct limits {
    uint32_t width, height, sets;
};

class ZeroLimit : public ::testing::TestWithParam<limits> {};

TEST_P(ZeroLimit, GivesNoInstanceAndDoesNothing) {
    const limits l = GetParam();
    zo_test::log_capture log;
    zo_kvo_handle *handle = nullptr;
    const long allocations = zo_test::count_allocations([&] {
        handle =
            zo_kvo_init(nullptr, nullptr, nullptr, l.width, l.height, l.sets, nullptr, nullptr);
    });
    EXPECT_EQ(handle, nullptr);
    // Together with the empty log, this shows that the limits are refused before any work starts.
    EXPECT_EQ(allocations, 0);
    EXPECT_TRUE(log.lines().empty());
}

INSTANTIATE_TEST_SUITE_P(Frame, ZeroLimit,
                         ::testing::Values(limits{0, 24, 1}, limits{32, 0, 1}, limits{32, 24, 0},
                                           limits{0, 0, 0}));

TEST(FrameLifecycle, VersionIsAPadded54CharacterText) {
    const char *version = zo_kvo_get_version();
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(std::strlen(version), 54u);
    // rfind with position 0 can match at the start alone, so this tests for a prefix.
    EXPECT_EQ(std::string(version).rfind("zo_kvo ", 0), 0u);
    // Compares the pointers, not the text: repeated calls must return the same storage.
    EXPECT_EQ(version, zo_kvo_get_version());
}

TEST(FrameLifecycle, CreationLogsTheVersionOnce) {
    zo_test::log_capture log;
    zo_kvo_handle *handle = zo_kvo_init(nullptr, nullptr, nullptr, 32, 24, 1, nullptr, nullptr);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(log.count(std::string("ZO KVO VERSION ") + zo_kvo_get_version()), 1u);
    zo_kvo_deinit(handle);
}

TEST(FrameLifecycle, EmptyInstanceIsCreatedRetunedAndDestroyed) {
    const binary_data empty{nullptr, 0};
    zo_kvo_handle *handle = zo_kvo_init(&empty, &empty, &empty, 32, 24, 1, nullptr, nullptr);
    ASSERT_NE(handle, nullptr);
    // An empty tuning block re-tunes to the built-in defaults.
    EXPECT_EQ(zo_kvo_set_tuning(handle, &empty), result_ok);
    // A null pointer to the block is an error, unlike the block with null data and size 0 above.
    EXPECT_EQ(zo_kvo_set_tuning(handle, nullptr), result_bad_argument);
    EXPECT_EQ(zo_kvo_set_tuning(nullptr, &empty), result_bad_argument);
    zo_kvo_deinit(handle);
    zo_kvo_deinit(nullptr);
}

TEST(FrameLifecycle, EveryFailedAllocationAtCreationIsClean) {
    const long needed = zo_test::count_allocations(
        [] { zo_kvo_deinit(zo_kvo_init(nullptr, nullptr, nullptr, 32, 24, 1, nullptr, nullptr)); });
    ASSERT_GT(needed, 0);
    for (long fail_at = 0; fail_at < needed; ++fail_at) {
        // Stays null if creation gives up; zo_kvo_deinit accepts that as well as a usable handle.
        zo_kvo_handle *handle = nullptr;
        {
            zo_test::alloc_failure failure(fail_at);
            handle = zo_kvo_init(nullptr, nullptr, nullptr, 32, 24, 1, nullptr, nullptr);
        }
        // Leak checking covers whatever was had before the failure.
        zo_kvo_deinit(handle);
    }
}

}  // namespace
