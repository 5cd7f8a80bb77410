/*
 * Checks two descriptions of a sensor's colour pattern against each other: the sites from
 * check_color_order and the 4x4 id map from set_color_id_4x4. kFamilies says which id each colour
 * carries, and kPatterns spells out patterns by hand as an independent source. Buffers are
 * prefilled with marker values so that fields a call leaves alone can be recognised. Further tests
 * cover unsupported codes, ids shifted by exposure flags and the byte layout of the sensor record.
 */
#include "toolkit/color_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

using id_map = std::array<int32_t, 16>;

// The colour id each family puts on each colour's site, and how many
// times each id appears in the 4x4 map.
struct family {
    const char *name;
    std::vector<uint32_t> codes;
    // Ids have meaning only within a family: 3 is Gb for bayer codes but IR for the 2x2 rgb-ir
    // codes, where Gr and Gb share id 0.
    int32_t r, gr, gb, b, ir;  // ir < 0: the family has no IR site
    std::array<int, 5> id_counts;
};

const family kFamilies[] = {
    {"bayer 2x2", {0, 1, 2, 3}, 1, 0, 3, 2, -1, {4, 4, 4, 4, 0}},
    {"rgb-ir 2x2", {4, 5, 6, 7, 8, 9, 10, 11}, 1, 0, 0, 2, 3, {4, 4, 4, 4, 0}},
    {"two sites 4x2", {128, 129, 130, 131}, 1, 0, 3, 2, -1, {4, 4, 4, 4, 0}},
    {"rgb-ir 4x4", {256, 257, 258, 259, 260, 261, 262, 263}, 1, 0, 3, 2, 4, {4, 2, 2, 4, 4}},
};

// The 0x5a fill gives the remaining fields a non-zero value, so a result that depended on them
// would be noticed. Equal flags mean a single exposure, which keeps the ids unshifted.
sensor_layout make_sensor(uint16_t code, uint8_t flag = 1) {
    sensor_layout s;
    std::memset(&s, 0x5a, sizeof s);
    s.color_order = code;
    std::fill(std::begin(s.exposure_flags), std::end(s.exposure_flags), flag);
    return s;
}

// A value no id uses marks entries left unwritten. EXPECT is used because gtest's fatal ASSERT
// works only in functions returning void.
id_map color_ids(const sensor_layout &s) {
    id_map out;
    out.fill(-99);
    EXPECT_EQ(set_color_id_4x4(&s, out.data()), result_ok) << s.color_order;
    return out;
}

// The map repeats with the period of the pattern, so every repetition of a
// site in the 4x4 map must carry the colour's id.
void expect_id_at_site(const id_map &map, color_site site, int32_t id, uint32_t period_x,
                       uint32_t period_y, const char *colour, uint32_t code) {
    // Also catches a site that was not filled in, since its coordinates are still 0xff. A failure
    // leaves only this helper, and the calling test goes on.
    ASSERT_LT(site.x, 4) << code;
    ASSERT_LT(site.y, 4) << code;
    for (uint32_t y = site.y; y < 4; y += period_y)
        for (uint32_t x = site.x; x < 4; x += period_x)
            EXPECT_EQ(map[4 * y + x], id)
                << colour << " of code " << code << " at " << x << "," << y;
}

TEST(ColorOrder, SiteTableAgreesWithTheIdMapForEveryCode) {
    for (const auto &f : kFamilies) {
        for (uint32_t code : f.codes) {
            color_order_sites s[2];
            std::memset(s, 0xff, sizeof s);
            ASSERT_EQ(check_color_order(code, s), result_ok) << code;
            const id_map map = color_ids(make_sensor(static_cast<uint16_t>(code)));
            const bool two_sites = is_md_sensor(code) == 1;
            const bool small = code < 128;
            // The pattern repeats every 2x2 sites for codes below 128, every 4 across and 2 down
            // for the two-site codes, and every 4x4 otherwise. For code 128 the first R site (2,0)
            // is therefore checked at (2,0) and (2,2).
            const uint32_t px = small ? 2 : 4, py = small || two_sites ? 2 : 4;
            // Two-site codes fill a second record, because each colour appears twice side by side
            // in one pattern.
            for (int rec = 0; rec < (two_sites ? 2 : 1); ++rec) {
                expect_id_at_site(map, s[rec].r, f.r, px, py, "R", code);
                expect_id_at_site(map, s[rec].gr, f.gr, px, py, "Gr", code);
                expect_id_at_site(map, s[rec].gb, f.gb, px, py, "Gb", code);
                expect_id_at_site(map, s[rec].b, f.b, px, py, "B", code);
            }
            if (f.ir >= 0) {
                expect_id_at_site(map, s[0].ir, f.ir, px, py, "IR", code);
            } else {
                // Without an IR site the pair keeps the 0xff set above, which shows that the call
                // did not write it.
                EXPECT_EQ(s[0].ir.x, 0xff) << code;
                EXPECT_EQ(s[0].ir.y, 0xff) << code;
            }
            EXPECT_EQ(s[1].ir.x, 0xff) << code;
            if (!two_sites) {
                EXPECT_EQ(s[1].r.x, 0xff) << code;
            }
            // The site checks look only at reported positions, so the counts catch a wrong id
            // elsewhere. In the 4x4 rgb-ir family red appears twice, but one site is reported.
            for (int32_t id = 0; id < 5; ++id)
                EXPECT_EQ(std::count(map.begin(), map.end(), id), f.id_counts[id])
                    << f.name << " code " << code << " id " << id;
        }
    }
}

// The patterns as written row by row; a single G names the one green site
// that RGB-IR orders report as both Gr and Gb. An independent spelling of the
// site table, since the 2x2 id maps are built from that table itself.
struct pattern_case {
    uint32_t code;
    std::vector<std::vector<const char *>> rows;
};

const pattern_case kPatterns[] = {
    {0, {{"Gr", "R"}, {"B", "Gb"}}},
    {1, {{"R", "Gr"}, {"Gb", "B"}}},
    {2, {{"B", "Gb"}, {"Gr", "R"}}},
    {3, {{"Gb", "B"}, {"R", "Gr"}}},
    {4, {{"G", "R"}, {"B", "IR"}}},
    {5, {{"IR", "R"}, {"B", "G"}}},
    {6, {{"R", "G"}, {"IR", "B"}}},
    {7, {{"R", "IR"}, {"G", "B"}}},
    {8, {{"B", "G"}, {"IR", "R"}}},
    {9, {{"B", "IR"}, {"G", "R"}}},
    {10, {{"G", "B"}, {"R", "IR"}}},
    {11, {{"IR", "B"}, {"R", "G"}}},
    {128, {{"Gr", "Gr", "R", "R"}, {"B", "B", "Gb", "Gb"}}},
    {129, {{"R", "R", "Gr", "Gr"}, {"Gb", "Gb", "B", "B"}}},
    {130, {{"B", "B", "Gb", "Gb"}, {"Gr", "Gr", "R", "R"}}},
    {131, {{"Gb", "Gb", "B", "B"}, {"R", "R", "Gr", "Gr"}}},
};

TEST(ColorOrder, SitesMatchTheWrittenPatterns) {
    for (const auto &p : kPatterns) {
        color_order_sites s[2];
        std::memset(s, 0xff, sizeof s);
        ASSERT_EQ(check_color_order(p.code, s), result_ok) << p.code;
        // The sites named for a colour, in record order (first, then second).
        auto expect_sites = [&](const char *colour, const char *alias, color_site first,
                                color_site second) {
            // Collected row by row from the left, which is the order of the records: for code 128,
            // Gb gives (2,1) and then (3,1).
            std::vector<color_site> want;
            for (uint8_t y = 0; y < p.rows.size(); ++y)
                for (uint8_t x = 0; x < p.rows[y].size(); ++x)
                    if (std::strcmp(p.rows[y][x], colour) == 0 ||
                        (alias && std::strcmp(p.rows[y][x], alias) == 0))
                        want.push_back({x, y});
            ASSERT_FALSE(want.empty()) << colour << " of " << p.code;
            EXPECT_EQ(first.x, want[0].x) << colour << " of " << p.code;
            EXPECT_EQ(first.y, want[0].y) << colour << " of " << p.code;
            // Where a colour has one site there is nothing to compare, and second may still hold
            // the 0xff fill.
            if (want.size() > 1) {
                EXPECT_EQ(second.x, want[1].x) << colour << " of " << p.code;
                EXPECT_EQ(second.y, want[1].y) << colour << " of " << p.code;
            }
        };
        expect_sites("R", nullptr, s[0].r, s[1].r);
        // With the alias, the G at (0,0) of code 4 must be reported as both Gr and Gb.
        expect_sites("Gr", "G", s[0].gr, s[1].gr);
        expect_sites("Gb", "G", s[0].gb, s[1].gb);
        expect_sites("B", nullptr, s[0].b, s[1].b);
        // Other patterns have no IR entry, so the list of wanted sites would be empty and the
        // ASSERT in the lambda would fail.
        if (is_ir_sensor(p.code)) expect_sites("IR", nullptr, s[0].ir, s[1].ir);
    }
}

// A caller who reads ir without checking is_ir_sensor gets whatever was there before the call,
// here 7 and 9.
TEST(ColorOrder, BayerSitesLeaveTheIrPair) {
    color_order_sites s[2];
    s[0].ir = {7, 9};
    ASSERT_EQ(check_color_order(1, s), result_ok);
    EXPECT_EQ(s[0].r.x, 0);
    EXPECT_EQ(s[0].r.y, 0);
    EXPECT_EQ(s[0].gr.x, 1);
    EXPECT_EQ(s[0].gr.y, 0);
    EXPECT_EQ(s[0].gb.x, 0);
    EXPECT_EQ(s[0].gb.y, 1);
    EXPECT_EQ(s[0].b.x, 1);
    EXPECT_EQ(s[0].b.y, 1);
    EXPECT_EQ(s[0].ir.x, 7);
    EXPECT_EQ(s[0].ir.y, 9);
}

// The first five values lie just outside the supported ranges. 65536 and 65537 would pass as codes
// 0 and 1 if they were cut to 16 bits.
const uint32_t kUnsupported[] = {12, 127, 132, 255, 264, 65536, 65536 + 1, UINT32_MAX};

TEST(ColorOrder, UnsupportedCodesTouchNothing) {
    for (uint32_t code : kUnsupported) {
        color_order_sites s[2];
        std::memset(s, 0x33, sizeof s);
        EXPECT_EQ(check_color_order(code, s), result_unsupported) << code;
        for (size_t m = 0; m < sizeof s; ++m)
            EXPECT_EQ(reinterpret_cast<const uint8_t *>(s)[m], 0x33) << code;
        // The sensor record holds the code in 16 bits, so larger codes can only be tried on the
        // functions that take 32.
        if (code <= UINT16_MAX) {
            const sensor_layout sensor = make_sensor(static_cast<uint16_t>(code));
            id_map out;
            out.fill(-7);
            EXPECT_EQ(set_color_id_4x4(&sensor, out.data()), result_unsupported) << code;
            EXPECT_EQ(std::count(out.begin(), out.end(), -7), 16) << code;
        }
        EXPECT_EQ(is_ir_sensor(code), 0) << code;
        EXPECT_EQ(is_md_sensor(code), 0) << code;
    }
    EXPECT_EQ(check_color_order(0, nullptr), result_bad_argument);
}

TEST(ColorOrder, Classification) {
    struct kind_case {
        uint32_t code;
        int32_t ir, md;
    };
    // The lowest and highest code of each family, where an off-by-one range check would show.
    const kind_case cases[] = {{0, 0, 0},   {3, 0, 0},   {4, 1, 0},   {11, 1, 0},
                               {128, 0, 1}, {131, 0, 1}, {256, 1, 0}, {263, 1, 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(is_ir_sensor(c.code), c.ir) << c.code;
        EXPECT_EQ(is_md_sensor(c.code), c.md) << c.code;
    }
}

TEST(ColorOrder, Replicate2x2) {
    const int32_t in[4] = {1, 2, 3, 4};
    id_map out{};
    replicate_2x2_mat(in, out.data());
    // Entry (x, y) comes from in[2 * (y % 2) + x % 2], so the rows alternate between 1, 2, 1, 2
    // and 3, 4, 3, 4.
    EXPECT_EQ(out, (id_map{1, 2, 1, 2, 3, 4, 3, 4, 1, 2, 1, 2, 3, 4, 3, 4}));
}

TEST(ColorOrder, IdMapsOfReferenceCodes) {
    EXPECT_EQ(color_ids(make_sensor(0)), (id_map{0, 1, 0, 1, 2, 3, 2, 3, 0, 1, 0, 1, 2, 3, 2, 3}));
    EXPECT_EQ(color_ids(make_sensor(256)),
              (id_map{2, 3, 1, 3, 0, 4, 0, 4, 1, 3, 2, 3, 0, 4, 0, 4}));
    EXPECT_EQ(color_ids(make_sensor(128)),
              (id_map{0, 0, 1, 1, 2, 2, 3, 3, 0, 0, 1, 1, 2, 2, 3, 3}));
    // Same numbers as code 0, but here 3 stands for IR instead of Gb, so a map cannot be
    // interpreted without its code.
    EXPECT_EQ(color_ids(make_sensor(4)), (id_map{0, 1, 0, 1, 2, 3, 2, 3, 0, 1, 0, 1, 2, 3, 2, 3}));
}

TEST(ColorOrder, MultiExposureSitesShiftTheirIds) {
    const id_map plain = color_ids(make_sensor(0));
    EXPECT_EQ(color_ids(make_sensor(0, 0)), plain);  // all flags equal: one exposure

    // Flag m belongs to map entry m. Once the flags differ, entries with flag 0 get their id
    // raised by 4, so entry 0 goes from 0 to 4; with all flags 0, as above, nothing is shifted.
    sensor_layout first_short = make_sensor(0, 1);
    first_short.exposure_flags[0] = 0;
    EXPECT_EQ(is_sensor_multi_exposure(&first_short), 1);
    id_map expected = plain;
    expected[0] += 4;
    EXPECT_EQ(color_ids(first_short), expected);

    sensor_layout rows = make_sensor(1, 1);
    // The first eight flags are the upper two rows of the map.
    for (int m = 0; m < 8; ++m) rows.exposure_flags[m] = 0;
    expected = color_ids(make_sensor(1));
    for (int m = 0; m < 8; ++m) expected[m] += 4;
    EXPECT_EQ(color_ids(rows), expected);
}

TEST(ColorOrder, MultiExposureAndNullArguments) {
    EXPECT_EQ(is_sensor_multi_exposure(nullptr), 0);
    const sensor_layout same = make_sensor(0, 3);
    EXPECT_EQ(is_sensor_multi_exposure(&same), 0);
    sensor_layout last_differs = same;
    // Only the last of the 16 flags differs, so a comparison that stops early would miss it.
    // Neither 3 nor 2 is 0: any difference counts as multi-exposure.
    last_differs.exposure_flags[15] = 2;
    EXPECT_EQ(is_sensor_multi_exposure(&last_differs), 1);

    id_map out{};
    EXPECT_EQ(set_color_id_4x4(nullptr, out.data()), result_bad_argument);
    EXPECT_EQ(set_color_id_4x4(&same, nullptr), result_bad_argument);
}

TEST(ColorOrder, SensorRecordIsReadAtItsFixedOffsets) {
    // A record written as raw little-endian words, the way the
    // characterization lays it out.
    uint8_t raw[sizeof(sensor_layout)] = {};
    // The code occupies bytes 14 and 15, low byte first, and the flags start at byte 18. Moving a
    // field in sensor_layout breaks this test even if the code still compiles.
    raw[14] = 0x00;
    raw[15] = 0x01;  // code 256
    for (int m = 0; m < 16; ++m) raw[18 + m] = 1;
    raw[18] = 0;
    sensor_layout s;
    std::memcpy(&s, raw, sizeof s);
    id_map expected = color_ids(make_sensor(256));
    // Flag 0 is the odd one out, so the first id of code 256 changes from 2 to 6.
    expected[0] += 4;
    EXPECT_EQ(color_ids(s), expected);
}

}  // namespace
