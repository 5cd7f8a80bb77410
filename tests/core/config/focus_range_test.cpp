/*
 * Checks how ten lens positions are worked out from an NVM calibration, an optomechanics
 * characterization, both or neither. The table cases feed a small record to one builder or to
 * calculate_focus_range and compare the positions with numbers worked by hand from a straight line
 * of position over code. The choice test instead runs calculate_focus_range and the builder it
 * should have picked on the same input. The last tests take the line function and the builders to
 * missing inputs and to the ends of the 32-bit range.
 */
#include "core/config/focus_range.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/config/t3aplus_tuning.h"
#include "tests/support/alloc_fail.h"

namespace {

using positions = std::array<int32_t, 10>;

// The caller owns the result of calculate_focus_range and gives it back with std::free, also when
// a test stops at an ASSERT.
struct free_deleter {
    void operator()(focus_range *p) const { std::free(p); }
};
using range_ptr = std::unique_ptr<focus_range, free_deleter>;

positions of(const focus_range &r) {
    positions p{};
    for (size_t i = 0; i < p.size(); ++i) p[i] = r.lens_positions[i];
    return p;
}

// An NVM with lens positions only; the pointers point into the record.
struct nvm_fixture {
    nvm_data nvm{};
    nvm_fixture(int16_t macro, int16_t infinity, uint8_t af_valid = 1) {
        nvm.af_valid = af_valid;
        nvm.lens_positions[0] = macro;
        nvm.lens_positions[1] = infinity;
        // These addresses belong to this very object: a copied fixture would still point into its
        // source, so each test builds its own in place.
        nvm.lens_position_macro = &nvm.lens_positions[0];
        nvm.lens_position_infinity = &nvm.lens_positions[1];
    }
};

// Distance code k is 10 k (code 8 is 80); calibration codes 0 and 100.
cmc_optomechanics focus_record(int16_t p1, int16_t p2, int32_t lens_min, int32_t lens_max,
                               uint8_t kind = 1, uint16_t offset_a = 0, uint16_t offset_b = 10) {
    // p1 is the position at code 0 and the slope is (p2 - p1) / 100, so 100 and 300 give 2 code +
    // 100. The default offset B of 10 is below the margins of 40 and 80, so with kind 1 it leaves
    // no trace.
    cmc_optomechanics rec{};
    rec.actuator_kind = kind;
    rec.offset_a = offset_a;
    rec.offset_b = offset_b;
    const uint16_t codes[7] = {70, 60, 50, 40, 30, 20, 10};
    for (int i = 0; i < 7; ++i) rec.distance_codes[i] = codes[i];
    rec.distance_code_8 = 80;
    rec.calibration_code_far = 0;
    rec.calibration_code_near = 100;
    rec.calibration_position_far = p1;
    rec.calibration_position_near = p2;
    rec.lens_position_min = lens_min;
    rec.lens_position_max = lens_max;
    return rec;
}

// The line through (27, 200) and (141, 392), cut to whole numbers: code 0 gives 200 - 27 x 192 /
// 114 = 154.5, so 154. Position 0 is not on the line but 75 below position 1.
constexpr positions builtin = {79, 154, 164, 173, 179, 200, 232, 392, 457, 457};

TEST(FocusRange, WithoutAnySourceTheBuiltInRangeIsUsed) {
    const range_ptr r(calculate_focus_range(nullptr, nullptr, nullptr));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(of(*r), builtin);
    EXPECT_EQ(r->reversed, 0);
    EXPECT_EQ(r->nvm_used, 0);
}

struct nvm_only_case {
    int16_t macro, infinity;
    positions expected;
};

class FocusRangeNvmOnly : public testing::TestWithParam<nvm_only_case> {};

// nvm_used is 1 even for two equal positions that add nothing: the flag tells that the NVM was
// usable, not that it shaped the result.
TEST_P(FocusRangeNvmOnly, CalibrationPointsFromTheNvmLessTheMargin) {
    nvm_fixture f(GetParam().macro, GetParam().infinity);
    const range_ptr r(calculate_focus_range(&f.nvm, nullptr, nullptr));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(of(*r), GetParam().expected);
    EXPECT_EQ(r->nvm_used, 1);
    EXPECT_EQ(r->reversed, 0);
}

// For 400 and 150 the slope is 250 / 114 = 2.19: code 0 gives 90.8, cut to 90, and less 80 leaves
// 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, FocusRangeNvmOnly,
    testing::Values(
        // Equal positions say nothing: the built-in points, lowered by 80.
        nvm_only_case{300, 300, {25, 74, 84, 93, 99, 120, 152, 312, 377, 377}},
        // Line through (27, 150) and (141, 400); infinity 10 has no room for the margin.
        nvm_only_case{400, 150, {4, 10, 23, 34, 43, 70, 111, 320, 405, 405}},
        // The smaller position always takes the far code.
        nvm_only_case{150, 400, {4, 10, 23, 34, 43, 70, 111, 320, 405, 405}},
        // Enough room: infinity 683 less 80.
        nvm_only_case{2000, 1000, {603, 683, 735, 779, 814, 920, 1086, 1920, 2262, 2262}}));

struct cmc_case {
    const char *what;
    cmc_optomechanics rec;
    positions expected;
    uint8_t reversed;
};

class FocusRangeCmcOnly : public testing::TestWithParam<cmc_case> {};

TEST_P(FocusRangeCmcOnly, PositionsFromTheCharacterization) {
    SCOPED_TRACE(GetParam().what);
    focus_range r{};
    focus_range_cmc_no_nvm(&GetParam().rec, &r);
    EXPECT_EQ(of(r), GetParam().expected);
    EXPECT_EQ(r.reversed, GetParam().reversed);
}

// Forward at code 10: 2 x 10 + 100 = 120, raised by 20, puts 140 in position 2; position 0 is
// position 1 less the margin, 120 - 40 = 80. The margin is the larger of 40 and offset B.
// Reversed, code 0 gives 900, mirrored to 1000 - 900 = 100, and code 80 would give 420 but stops
// at 400.
INSTANTIATE_TEST_SUITE_P(
    Cases, FocusRangeCmcOnly,
    testing::Values(
        // pos = 2 code + 100, raised by -min(-20, 0); margin 0.2 x 200 = 40.
        cmc_case{"forward",
                 focus_record(100, 300, -20, 1000),
                 {80, 120, 140, 160, 180, 200, 220, 240, 260, 280},
                 0},
        cmc_case{"kind 2 lowers every position by offset A",
                 focus_record(100, 300, -20, 1000, 2, 30),
                 {50, 90, 110, 130, 150, 170, 190, 210, 230, 250},
                 0},
        cmc_case{"kind 0 raises all but the last by offset B",
                 focus_record(100, 300, -20, 1000, 0, 0, 10),
                 {90, 130, 150, 170, 190, 210, 230, 250, 270, 280},
                 0},
        cmc_case{"a large offset B is the margin",
                 focus_record(100, 300, 0, 1000, 1, 0, 100),
                 {0, 100, 120, 140, 160, 180, 200, 220, 240, 260},
                 0},
        // pos = 900 - 4 code mirrored in a range 600..1000; the ends stop at r - o.
        cmc_case{"reversed",
                 focus_record(900, 500, 600, 1000),
                 {20, 100, 140, 180, 220, 260, 300, 340, 380, 400},
                 1}));

TEST(FocusRange, EqualCalibrationCodesLeaveTheLineAtZero) {
    cmc_optomechanics rec = focus_record(100, 300, -20, 1000);
    rec.calibration_code_near = rec.calibration_code_far;
    focus_range r{};
    // A leftover value shows whether the builder overwrites the output even when it has no line to
    // fill it from.
    r.lens_positions[5] = 12345;
    focus_range_cmc_no_nvm(&rec, &r);
    // The line is undefined, so only the range shift of 20 and the margin apply.
    EXPECT_EQ(of(r), (positions{0, 20, 20, 20, 20, 20, 20, 20, 20, 20}));
}

struct cmc_nvm_case {
    const char *what;
    cmc_optomechanics rec;
    int16_t macro, infinity;
    positions expected;
};

class FocusRangeCmcNvm : public testing::TestWithParam<cmc_nvm_case> {};

TEST_P(FocusRangeCmcNvm, NvmPositionsOnTheCharacterizationCodes) {
    SCOPED_TRACE(GetParam().what);
    nvm_fixture f(GetParam().macro, GetParam().infinity);
    focus_range r{};
    focus_range_cmc_nvm(&GetParam().rec, &f.nvm, &r);
    EXPECT_EQ(of(r), GetParam().expected);
}

// Code 80 gives 310, raised to 330; with a lens maximum of 300 the cap is 300 + 20 = 320. In the
// kind 2 cases 170 lies above 30 + 10, so positions 1 to 8 drop by 30, but below 100 + 100, though
// above each 100 alone, so they stay.
INSTANTIATE_TEST_SUITE_P(
    Cases, FocusRangeCmcNvm,
    testing::Values(
        // pos = 2 code + 150; [1..8] raised by 20, [9] capped at r - min(o, 0).
        cmc_nvm_case{"forward",
                     focus_record(100, 300, -20, 1000),
                     350,
                     150,
                     {130, 170, 190, 210, 230, 250, 270, 290, 310, 330}},
        cmc_nvm_case{"end of travel capped by the lens range",
                     focus_record(100, 300, -20, 300),
                     350,
                     150,
                     {130, 170, 190, 210, 230, 250, 270, 290, 310, 320}},
        cmc_nvm_case{"kind 2 shifts when infinity clears both offsets",
                     focus_record(100, 300, -20, 1000, 2, 30, 10),
                     350,
                     150,
                     {100, 140, 160, 180, 200, 220, 240, 260, 280, 330}},
        cmc_nvm_case{"kind 2 keeps positions below both offsets",
                     focus_record(100, 300, -20, 1000, 2, 100, 100),
                     350,
                     150,
                     {70, 170, 190, 210, 230, 250, 270, 290, 310, 330}},
        // Reversed module: NVM 850/450 mirrored to 150/550, pos = 4 code + 150.
        cmc_nvm_case{"reversed",
                     focus_record(900, 500, 600, 1000),
                     450,
                     850,
                     {770, 850, 810, 770, 730, 690, 650, 610, 400, 400}}));

// The source choice, checked against the builder it should have picked.
enum class source { builtin, nvm, cmc, both };

// nvm_used is listed apart from the expected source because it follows the validity of the NVM,
// not the choice.
struct choice_case {
    const char *what;
    bool has_cmc;
    uint8_t af_valid;
    bool has_af_record;
    uint16_t bits;
    source expected;
    uint8_t nvm_used;
};

class FocusRangeChoice : public testing::TestWithParam<choice_case> {};

TEST_P(FocusRangeChoice, PicksTheAllowedSources) {
    const choice_case &c = GetParam();
    SCOPED_TRACE(c.what);
    const cmc_optomechanics rec = focus_record(100, 300, -20, 1000);
    cmc_data cmc{};
    cmc.optomechanics = &rec;
    nvm_fixture f(350, 150, c.af_valid);
    std::vector<uint8_t> af(40, 0);
    // Bytes 8 and 9 hold the allowed sources, low byte first: bit 0x08 admits the NVM and bit 0x02
    // the characterization.
    af[8] = static_cast<uint8_t>(c.bits);
    af[9] = static_cast<uint8_t>(c.bits >> 8);
    t3aplus_tuning set{};
    if (c.has_af_record) {
        set.af_record = af.data();
        set.af_record_size = static_cast<uint32_t>(af.size());
    }
    const range_ptr r(calculate_focus_range(&f.nvm, c.has_cmc ? &cmc : nullptr, &set));
    ASSERT_NE(r, nullptr);

    focus_range expected{};
    // The four builders give different results for these inputs, so a wrong choice shows: position
    // 1 is 154, 22, 120 or 170 in the order of the cases.
    switch (c.expected) {
        case source::builtin:
            focus_range_no_cmc_no_nvm(&expected);
            break;
        case source::nvm:
            focus_range_no_cmc_nvm(&f.nvm, &expected);
            break;
        case source::cmc:
            focus_range_cmc_no_nvm(&rec, &expected);
            break;
        case source::both:
            focus_range_cmc_nvm(&rec, &f.nvm, &expected);
            break;
    }
    EXPECT_EQ(of(*r), of(expected));
    EXPECT_EQ(r->nvm_used, c.nvm_used);
}

// 0x05 sets only bits that do not count, so it must act like 0, which differs from having no AF
// record at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, FocusRangeChoice,
    testing::Values(choice_case{"no AF record allows both", true, 1, false, 0, source::both, 1},
                    choice_case{"both bits", true, 1, true, 0x0a, source::both, 1},
                    choice_case{"NVM bit only ignores the characterization", true, 1, true, 0x08,
                                source::nvm, 1},
                    choice_case{"characterization bit only still marks the NVM used", true, 1, true,
                                0x02, source::cmc, 1},
                    choice_case{"no bit", true, 1, true, 0x05, source::builtin, 1},
                    choice_case{"NVM not AF-valid", true, 0, false, 0, source::cmc, 0},
                    choice_case{"no characterization", false, 1, false, 0, source::nvm, 1},
                    choice_case{"nothing usable", false, 0, true, 0x0a, source::builtin, 0}));

// One missing pointer rules the NVM out, although af_valid is 1 and the infinity position is
// there.
TEST(FocusRange, NvmWithoutLensPositionsIsNotUsed) {
    nvm_fixture f(350, 150);
    f.nvm.lens_position_macro = nullptr;
    const range_ptr r(calculate_focus_range(&f.nvm, nullptr, nullptr));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(of(*r), builtin);
    EXPECT_EQ(r->nvm_used, 0);
}

TEST(FocusRange, AllocationFailureGivesNull) {
    zo_test::alloc_failure fail(0);
    EXPECT_EQ(calculate_focus_range(nullptr, nullptr, nullptr), nullptr);
}

TEST(FocusRange, BuildersIgnoreANullOutputAndFallBackOnMissingSources) {
    focus_range_no_cmc_no_nvm(nullptr);
    focus_range_cmc_nvm(nullptr, nullptr, nullptr);
    focus_range r{};
    // With both sources missing this builder gives the built-in points lowered by 80, the same
    // list as for an NVM with equal positions; focus_range_cmc_no_nvm below gives them as they
    // are.
    focus_range_cmc_nvm(nullptr, nullptr, &r);
    EXPECT_EQ(of(r), (positions{25, 74, 84, 93, 99, 120, 152, 312, 377, 377}));
    focus_range_cmc_no_nvm(nullptr, &r);
    EXPECT_EQ(of(r), builtin);
}

TEST(LensPositions, LineThroughTwoPointsTruncatesTowardZero) {
    focus_range r{};
    r.lens_positions[0] = -7;
    // The arguments are two codes, their two positions, then the codes for positions 2 to 9.
    // Position 1 is the line at code 0, and position 0 is left alone, as the -7 shows.
    calculate_lens_positions(27, 141, 200, 392, 6, 11, 15, 27, 46, 141, 180, 180, &r);
    EXPECT_EQ(of(r), (positions{-7, 154, 164, 173, 179, 200, 232, 392, 457, 457}));
    // Falling line: (0, 10) to (3, 0) gives 10, 6.67, 3.33 -> 10, 6, 3.
    calculate_lens_positions(0, 3, 10, 0, 1, 2, 3, 4, 5, 6, 7, 8, &r);
    // Negative values are cut toward zero too: code 5 gives -6.67 and so -6, where rounding down
    // would give -7.
    EXPECT_EQ(of(r), (positions{-7, 10, 6, 3, 0, -3, -6, -10, -13, -16}));
}

// Equal codes would mean a division by zero, so the output stays as it was and the caller has to
// give it a starting value.
TEST(LensPositions, EqualCodesChangeNothing) {
    focus_range r{};
    for (int32_t &p : r.lens_positions) p = 5;
    calculate_lens_positions(40, 40, 1, 2, 1, 2, 3, 4, 5, 6, 7, 8, &r);
    for (int32_t p : r.lens_positions) EXPECT_EQ(p, 5);
    calculate_lens_positions(0, 1, 0, 1, 1, 2, 3, 4, 5, 6, 7, 8, nullptr);
}

// The two corner codes lie 2^32 - 1 apart, which no signed 32-bit number holds, so the steps in
// between need a wider type.
TEST(LensPositions, ExtremeInputsStayWithin32Bits) {
    focus_range r{};
    // The identity line through both corners of the 32-bit plane.
    calculate_lens_positions(INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, 1, 2, 3, 4, 5, 6, 7, 65535,
                             &r);
    EXPECT_EQ(of(r), (positions{0, 0, 1, 2, 3, 4, 5, 6, 7, 65535}));
    // A slope of 65535 per code overflows 32 bits and is clamped.
    calculate_lens_positions(0, 1, -32768, 32767, 65535, 1, 1, 1, 1, 1, 1, 1, &r);
    EXPECT_EQ(r.lens_positions[1], -32768);
    EXPECT_EQ(r.lens_positions[2], INT32_MAX);
}

// Position 1 is -32768 raised by 2^31 and by offset B, 65535: that is 2147516415, just above
// INT32_MAX.
TEST(FocusRange, ExtremeCharacterizationAndNvmAreClamped) {
    cmc_optomechanics rec{};
    rec.actuator_kind = 0;
    rec.offset_a = rec.offset_b = 65535;
    for (uint16_t &c : rec.distance_codes) c = 65535;
    rec.distance_code_8 = 65535;
    rec.calibration_code_far = 0;
    rec.calibration_code_near = 1;
    rec.calibration_position_far = -32768;
    rec.calibration_position_near = 32767;
    rec.lens_position_min = INT32_MIN;
    rec.lens_position_max = INT32_MAX;
    nvm_fixture f(32767, -32768);

    focus_range r{};
    focus_range_cmc_no_nvm(&rec, &r);
    for (size_t k = 1; k < 10; ++k) EXPECT_EQ(r.lens_positions[k], INT32_MAX) << k;
    EXPECT_GE(r.lens_positions[0], 0);
    focus_range_cmc_nvm(&rec, &f.nvm, &r);
    for (size_t k = 1; k < 10; ++k) EXPECT_EQ(r.lens_positions[k], INT32_MAX) << k;

    // A far position above the near one is what makes a module reversed.
    rec.calibration_position_far = 32767;
    rec.calibration_position_near = -32768;
    focus_range_cmc_no_nvm(&rec, &r);
    EXPECT_EQ(r.reversed, 1);
    focus_range_cmc_nvm(&rec, &f.nvm, &r);
    EXPECT_EQ(r.reversed, 1);
}

}  // namespace
