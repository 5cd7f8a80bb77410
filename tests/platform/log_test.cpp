#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/zo_log.h"
#include "tests/support/alloc_fail.h"
#include "tests/support/log_capture.h"

TEST(Log, SinkReceivesFormattedLinesWithLevel) {
    zo_test::log_capture capture;
    zo_log(log_perf, "ZOKVO: PERF: Enter: %s", "zo_kvo_ae_run");
    zo_log(log_error, "code %d", 32);
    ASSERT_EQ(capture.lines().size(), 2u);
    EXPECT_EQ(capture.lines()[0].level, log_perf);
    EXPECT_EQ(capture.lines()[0].text, "ZOKVO: PERF: Enter: zo_kvo_ae_run");
    EXPECT_EQ(capture.count("code 32"), 1u);
}

TEST(Log, OverlongLineIsCutNotOverrun) {
    zo_test::log_capture capture;
    const std::string longer(4000, 'x');
    zo_log(log_info, "%s", longer.c_str());
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_LT(capture.lines()[0].text.size(), longer.size());
}

TEST(AllocFailure, FailsTheChosenAllocationOnly) {
    zo_test::alloc_failure fail(1);
    void *first = std::malloc(8);
    void *second = std::malloc(8);
    void *third = std::malloc(8);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr);
    EXPECT_EQ(fail.attempts(), 3);
    std::free(first);
    std::free(third);
}
