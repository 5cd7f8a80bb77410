/*
 * Checks what a log call delivers to a caller's sink and to the default one, and that the
 * allocation-failure helper fails just the allocation it was told to. The sink is shared by the
 * whole process, so the tests either capture it for a scope or reset it with a null sink before
 * they look at stderr.
 */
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

// A message longer than the logger holds still arrives as one line, only shorter. The exact limit
// is left open.
TEST(Log, OverlongLineIsCutNotOverrun) {
    zo_test::log_capture capture;
    const std::string longer(4000, 'x');
    zo_log(log_info, "%s", longer.c_str());
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_LT(capture.lines()[0].text.size(), longer.size());
}

// Every level reaches a caller's sink formatted, whatever the default sink
// would keep; the default sink, also once restored, writes the errors alone.
TEST(Log, CallerSinkReceivesEveryLevelAndTheDefaultWritesOnlyErrors) {
    struct level_case {
        int level;
        bool default_writes;
    };
    const level_case cases[] = {
        {log_error, true}, {log_info, false}, {log_perf, false}, {7, false}};
    for (const level_case &c : cases) {
        SCOPED_TRACE(c.level);
        {
            // The capture lives in its own block so that it has ended before stderr is examined:
            // the first pass below expects the default sink to be back without a reset.
            zo_test::log_capture capture;
            zo_log(c.level, "ZOKVO: PERF: Exit: %s %d", "zo_kvo_dsd_run", c.level);
            ASSERT_EQ(capture.lines().size(), 1u);
            EXPECT_EQ(capture.lines()[0].level, c.level);
            EXPECT_EQ(capture.lines()[0].text,
                      "ZOKVO: PERF: Exit: zo_kvo_dsd_run " + std::to_string(c.level));
        }
        // The second pass sets a null sink explicitly, which must behave just like the default
        // left in place after the capture.
        for (bool restored : {false, true}) {
            if (restored) zo_log_set_sink(nullptr, nullptr);
            testing::internal::CaptureStderr();
            zo_log(c.level, "line %d", c.level);
            const std::string written = testing::internal::GetCapturedStderr();
            EXPECT_EQ(written, c.default_writes ? "line " + std::to_string(c.level) + "\n" : "");
        }
    }
}

// The default sink writes one message a line: a newline ends each message
// that has none, and a message that ends in one gets no second.
TEST(Log, DefaultSinkWritesOneMessageALine) {
    zo_log_set_sink(nullptr, nullptr);
    const std::string longer(4000, 'x');
    testing::internal::CaptureStderr();
    zo_log(log_error, "ZOKVO: first");
    zo_log(log_error, "ZOKVO: second\n");
    // An empty message still makes a line, which is the second newline after "second" in the
    // expected text.
    zo_log(log_error, "%s", "");
    zo_log(log_error, "%s", longer.c_str());
    zo_log(log_error, "ZOKVO: last");
    const std::string written = testing::internal::GetCapturedStderr();
    // The length of the cut is measured from the output, from the first x to the last. This works
    // because no other message here contains an x.
    const std::string cut =
        written.substr(written.find('x'), written.rfind('x') + 1 - written.find('x'));
    EXPECT_LT(cut.size(), longer.size());
    EXPECT_EQ(written, "ZOKVO: first\nZOKVO: second\n\n" + cut + "\nZOKVO: last\n");
}

// The index counts from 0, so 1 picks the second malloc. The failed attempt counts too, giving 3.
// The three calls run back to back so that no other allocation on this path takes the chosen
// place.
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
