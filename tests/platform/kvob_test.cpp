// The generic saturation record parsed in place.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "core/config/tuning_view_colour.h"
#include "platform/zo_kvob.h"
#include "tests/support/tuning_writer.h"

namespace {

using namespace zo_test;

// The parser works on a malloc'd copy, as the decoder hands it one.
struct record_copy {
    // The buffer is exactly as long as the record, with no slack behind it, and malloc aligns it
    // well enough to be read as a structure.
    explicit record_copy(const bytes &b)
        : size(uint32_t(b.size())), data(static_cast<uint8_t *>(std::malloc(b.size()))) {
        std::memcpy(data, b.data(), b.size());
    }
    ~record_copy() { std::free(data); }
    uint32_t size;
    uint8_t *data;
};

// The block is read from the very buffer the record came in. The count is asserted before the
// points are indexed.
TEST(KvobParseRecord, SaturationRecordBecomesTheSaturationBlock) {
    record_copy copy(saturation_generic_record({{10.0f, 1.25f}, {500.0f, 0.75f}}, 1));
    ASSERT_EQ(zo_kvob_parse_record(copy.data, copy.size), result_ok);
    const auto *block = reinterpret_cast<const zo::saturation_tuning_record *>(copy.data);
    EXPECT_EQ(block->version, 100u);
    EXPECT_EQ(block->enable, 1u);
    ASSERT_EQ(block->count, 2u);
    // The points must start 24 bytes into the same buffer, right after the fixed part, not in
    // storage of their own.
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(block->points), copy.data + 24);
    EXPECT_FLOAT_EQ(block->points[1].lux, 500.0f);
    EXPECT_FLOAT_EQ(block->points[1].factor, 0.75f);
}

TEST(KvobParseRecord, RefusesWhatDoesNotFit) {
    struct refused {
        const char *name;
        bytes record;
        uint32_t capacity_cut;
        result_code expected;
    };
    // The good record holds one point, so each case breaks a single thing: a count of 2 already
    // runs past the end, and a size of 20 is under the 24 fixed bytes.
    const bytes good = saturation_generic_record({{10.0f, 1.0f}});
    const refused cases[] = {
        {"count beyond the record", with_u32(good, 12, 2), 0, result_bad_data},
        {"huge count", with_u32(good, 12, 0xffffffffu), 0, result_bad_data},
        {"size beyond the capacity", with_u32(good, 0, 4096), 0, result_bad_data},
        {"size below the fixed part", with_u32(good, 0, 20), 0, result_bad_data},
        {"capacity below the header", good, uint32_t(good.size() - 6), result_bad_data},
        {"other id", with_u16(good, 6, 263), 0, result_unsupported},
    };
    for (const refused &c : cases) {
        SCOPED_TRACE(c.name);
        record_copy copy(c.record);
        EXPECT_EQ(zo_kvob_parse_record(copy.data, copy.size - c.capacity_cut), c.expected);
        // Parsing rewrites in place, so a refusal must come before the first write and leave each
        // byte as it was.
        EXPECT_EQ(std::memcmp(copy.data, c.record.data(), c.record.size()), 0);
    }
    EXPECT_EQ(zo_kvob_parse_record(nullptr, 64), result_bad_argument);
    record_copy copy(good);
    // One byte on, the pointer is misaligned, which counts as a bad argument, not bad data.
    EXPECT_EQ(zo_kvob_parse_record(copy.data + 1, copy.size - 1), result_bad_argument);
}

}  // namespace
