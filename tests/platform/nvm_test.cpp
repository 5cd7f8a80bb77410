/*
 * Checks how zo_nvm_parse turns a binary block into an nvm_data and which blocks it refuses. Each
 * test starts from an nvm_description, changes some of its fields, and lets build_nvm turn it into
 * bytes, so that one property at a time is wrong or unusual. The helper parse hands over those
 * bytes and owns the result, where null means refused. Optional sections may be missing, but
 * inconsistent sizes, counts or versions reject the whole block.
 */
#include "platform/zo_nvm.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/alloc_fail.h"
#include "tests/support/nvm_builder.h"

namespace {

using zo_test::nvm_description;

struct nvm_deleter {
    void operator()(nvm_data *p) const { zo_nvm_deinit(p); }
};
using nvm_ptr = std::unique_ptr<nvm_data, nvm_deleter>;

// The bytes are taken by value and are gone when this returns, while the tests go on reading the
// result. The parsed data must therefore not point into the block.
nvm_ptr parse(std::vector<uint8_t> bytes) {
    binary_data block{bytes.data(), static_cast<uint32_t>(bytes.size())};
    return nvm_ptr(zo_nvm_parse(&block));
}

// The values include the ends of their ranges, 0 and 255 for the codes and 65535 for a channel,
// and a negative lens position, so that a wrong width or sign shows up.
nvm_description three_light_sources() {
    nvm_description d;
    d.af_valid = 1;
    d.macro = 420;
    d.infinity = -12;
    d.light_sources = {{10, 20, {100, 200, 210, 110}},
                       {128, 64, {300, 400, 410, 310}},
                       {255, 0, {1000, 2000, 2010, 65535}}};
    return d;
}

TEST(NvmParse, ValidBlockGivesEveryField) {
    const nvm_ptr nvm = parse(zo_test::build_nvm(three_light_sources()));
    ASSERT_NE(nvm, nullptr);
    EXPECT_EQ(nvm->af_valid, 1);
    ASSERT_NE(nvm->lens_position_macro, nullptr);
    ASSERT_NE(nvm->lens_position_infinity, nullptr);
    EXPECT_EQ(*nvm->lens_position_macro, 420);
    EXPECT_EQ(*nvm->lens_position_infinity, -12);
    ASSERT_EQ(nvm->light_source_count, 3);
    const uint8_t x[] = {10, 128, 255}, y[] = {20, 64, 0};
    // The result is stored by channel and then by light source, the other way round from the
    // description. The last row, for example, collects the fourth channel of the three sources:
    // 110, 310, 65535.
    const uint16_t ch[4][3] = {
        {100, 300, 1000}, {200, 400, 2000}, {210, 410, 2010}, {110, 310, 65535}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(nvm->x_code[i], x[i]);
        EXPECT_EQ(nvm->y_code[i], y[i]);
        for (int c = 0; c < 4; ++c) EXPECT_EQ(nvm->channel[c][i], ch[c][i]) << c << "," << i;
    }
}

TEST(NvmParse, AbsentSectionsLeaveTheirFieldsEmpty) {
    nvm_description no_lens = three_light_sources();
    no_lens.has_lens_positions = false;
    const nvm_ptr a = parse(zo_test::build_nvm(no_lens));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->lens_position_macro, nullptr);
    EXPECT_EQ(a->lens_position_infinity, nullptr);
    // The description still sets af_valid to 1, but without the lens section the flag must read 0.
    EXPECT_EQ(a->af_valid, 0);
    EXPECT_EQ(a->light_source_count, 3);

    nvm_description no_light = three_light_sources();
    no_light.has_light_sources = false;
    const nvm_ptr b = parse(zo_test::build_nvm(no_light));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->light_source_count, 0);
    ASSERT_NE(b->lens_position_macro, nullptr);
    EXPECT_EQ(*b->lens_position_macro, 420);
}

TEST(NvmParse, AcceptedVariants) {
    struct variant {
        const char *name;
        void (*apply)(nvm_description &);
    };
    // Bytes beyond the stated total are ignored as padding. Extra bytes inside the total are
    // accepted from version 2 on; the list of refused blocks has the same situation for the first
    // version.
    const variant cases[] = {
        {"page padding after the total", [](nvm_description &d) { d.padding = 64; }},
        {"later version with appended fields",
         [](nvm_description &d) {
             d.version = 2;
             d.appended = 8;
         }},
        {"largest light-source count",
         [](nvm_description &d) { d.light_sources.resize(ZO_NVM_MAX_LIGHT_SOURCES); }},
        {"no light sources", [](nvm_description &d) { d.light_sources.clear(); }},
    };
    for (const auto &c : cases) {
        nvm_description d = three_light_sources();
        c.apply(d);
        EXPECT_NE(parse(zo_test::build_nvm(d)), nullptr) << c.name;
    }
}

TEST(NvmParse, MalformedBlocksAreRefused) {
    struct variant {
        const char *name;
        void (*apply)(nvm_description &);
    };
    // The stored_ fields override what the builder would compute, so a count or total can
    // contradict the actual contents. With three sources listed, a stored count of 4 claims one
    // that is not there.
    const variant cases[] = {
        {"count beyond the listed sources",
         [](nvm_description &d) { d.stored_count = static_cast<uint8_t>(4); }},
        {"count beyond the arrays",
         [](nvm_description &d) { d.light_sources.resize(ZO_NVM_MAX_LIGHT_SOURCES + 1); }},
        {"count 255 in a short block", [](nvm_description &d) { d.stored_count = 255; }},
        {"total beyond the block", [](nvm_description &d) { d.stored_total = 1000; }},
        {"total beyond the block by one",
         [](nvm_description &d) {
             // Padding is set to 0 so that the block ends exactly at its total; one more is then
             // the smallest total that reaches past the end.
             d.padding = 0;
             d.stored_total = static_cast<uint32_t>(zo_test::build_nvm(d).size() + 1);
         }},
        {"total below the header", [](nvm_description &d) { d.stored_total = 11; }},
        {"total cutting the sections", [](nvm_description &d) { d.stored_total = 20; }},
        {"block cut by one byte", [](nvm_description &d) { d.cut = 1; }},
        {"first version with bytes after the sections", [](nvm_description &d) { d.appended = 2; }},
        {"version 0", [](nvm_description &d) { d.version = 0; }},
        {"unknown section", [](nvm_description &d) { d.extra_section_bits = 4; }},
    };
    for (const auto &c : cases) {
        nvm_description d = three_light_sources();
        c.apply(d);
        EXPECT_EQ(parse(zo_test::build_nvm(d)), nullptr) << c.name;
    }
}

TEST(NvmParse, EveryTruncationIsRefused) {
    const std::vector<uint8_t> full = zo_test::build_nvm(three_light_sources());
    for (size_t n = 0; n < full.size(); ++n) {
        // A copy of exactly n bytes, so that ASan sees any read past it.
        std::vector<uint8_t> prefix(full.begin(), full.begin() + static_cast<long>(n));
        EXPECT_EQ(parse(prefix), nullptr) << n;
    }
}

TEST(NvmParse, MissingBlocksAndWrongMagicAreRefused) {
    EXPECT_EQ(zo_nvm_parse(nullptr), nullptr);
    binary_data no_data{nullptr, 64};
    EXPECT_EQ(zo_nvm_parse(&no_data), nullptr);
    std::vector<uint8_t> bytes = zo_test::build_nvm(three_light_sources());
    // The pointer is good but the size is 0, so the parser must go by the size and not read the
    // magic.
    binary_data empty{bytes.data(), 0};
    EXPECT_EQ(zo_nvm_parse(&empty), nullptr);
    // Changing one bit of the first magic byte is enough for a refusal.
    bytes[0] ^= 1;
    EXPECT_EQ(parse(bytes), nullptr);
    // Called directly because nvm_ptr does not run its deleter on null.
    zo_nvm_deinit(nullptr);
}

TEST(NvmParse, FailedAllocationGivesNull) {
    std::vector<uint8_t> bytes = zo_test::build_nvm(three_light_sources());
    // The block is built by hand before the failure starts. Calling parse here would copy the
    // vector, and that copy would meet the failing allocation instead of the parser.
    binary_data block{bytes.data(), static_cast<uint32_t>(bytes.size())};
    zo_test::alloc_failure fail(0);
    EXPECT_EQ(zo_nvm_parse(&block), nullptr);
}

}  // namespace
