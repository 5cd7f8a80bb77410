/*
 * Runs zo_memcpy_s over a table of sizes and compares the result code, the whole destination
 * buffer and the logged error line. The buffer is filled with kFill before each case, so bytes
 * that should stay untouched can be told from copied and zeroed ones. A log_capture made inside
 * the loop keeps the lines of one case apart from the next. Separate tests cover a null
 * destination and overlapping ranges.
 */
#include "toolkit/bounded_copy.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tests/support/log_capture.h"

namespace {

constexpr const char *kNullMessage = "memcpy_s: nullptr received\n";

using bytes = std::array<uint8_t, 8>;
constexpr bytes kSource = {1, 2, 3, 4, 5, 6, 7, 8};
constexpr uint8_t kFill = 0xee;

struct copy_case {
    const char *what;
    // The size told to the function. The real buffer has 8 bytes, so a write past a smaller destsz
    // stays in the buffer and shows up in expected.
    size_t destsz;
    bool null_source;
    size_t count;
    result_code result;
    bytes expected;   // the whole destination buffer afterwards
    const char *log;  // expected error line, or nullptr for none
};

// An oversized count is cut and not dropped: count 8 with destsz 5 still copies five bytes, though
// the result is an error. A null source alone is no error; it zero-fills.
const copy_case kCases[] = {
    {"whole copy", 8, false, 8, result_ok, {1, 2, 3, 4, 5, 6, 7, 8}, nullptr},
    {"part copy", 8, false, 3, result_ok, {1, 2, 3, kFill, kFill, kFill, kFill, kFill}, nullptr},
    {"nothing to copy",
     8,
     false,
     0,
     result_ok,
     {kFill, kFill, kFill, kFill, kFill, kFill, kFill, kFill},
     nullptr},
    {"count cut to destsz",
     5,
     false,
     8,
     result_bad_argument,
     {1, 2, 3, 4, 5, kFill, kFill, kFill},
     "memcpy_s: count(8) > destsz(5), downsizing count to destsz\n"},
    {"null source zero-fills count",
     8,
     true,
     3,
     result_ok,
     {0, 0, 0, kFill, kFill, kFill, kFill, kFill},
     nullptr},
    {"null source zero-fill bounded by destsz",
     2,
     true,
     6,
     result_bad_argument,
     {0, 0, kFill, kFill, kFill, kFill, kFill, kFill},
     "memcpy_s: count(6) > destsz(2), downsizing count to destsz\n"},
    {"zero-sized destination",
     0,
     false,
     4,
     result_bad_argument,
     {kFill, kFill, kFill, kFill, kFill, kFill, kFill, kFill},
     "memcpy_s: count(4) > destsz(0), downsizing count to destsz\n"},
};

TEST(BoundedCopy, CopiesAtMostTheDestinationSize) {
    for (const auto &c : kCases) {
        zo_test::log_capture log;
        bytes dst;
        dst.fill(kFill);
        EXPECT_EQ(
            zo_memcpy_s(dst.data(), c.destsz, c.null_source ? nullptr : kSource.data(), c.count),
            c.result)
            << c.what;
        EXPECT_EQ(dst, c.expected) << c.what;
        if (c.log) {
            ASSERT_EQ(log.lines().size(), 1u) << c.what;
            EXPECT_EQ(log.lines()[0].text, c.log) << c.what;
            EXPECT_EQ(log.lines()[0].level, log_error) << c.what;
        } else {
            EXPECT_TRUE(log.lines().empty()) << c.what;
        }
    }
}

TEST(BoundedCopy, NullDestinationIsRefusedAndLogged) {
    zo_test::log_capture log;
    EXPECT_EQ(zo_memcpy_s(nullptr, 8, kSource.data(), 4), result_bad_argument);
    // A null destination is reported even when there is nothing to copy.
    EXPECT_EQ(zo_memcpy_s(nullptr, 0, nullptr, 0), result_bad_argument);
    EXPECT_EQ(log.count(kNullMessage), 2u);
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST(BoundedCopy, OverlappingRangesMoveIntact) {
    bytes buf = kSource;
    // Copying 6 bytes up by 2 overwrites source bytes not yet read. A plain forward byte loop
    // would give 1, 2, 1, 2, 1, 2, 1, 2.
    EXPECT_EQ(zo_memcpy_s(buf.data() + 2, 6, buf.data(), 6), result_ok);
    EXPECT_EQ(buf, (bytes{1, 2, 1, 2, 3, 4, 5, 6}));
}

}  // namespace
