/*
 * Checks the arithmetic that ties lens positions to focus distances, and the ranges that
 * arithmetic rests on. A lens_model comes from the built-in values or from a characterization, and
 * a focus_range supplies the positions; together they give a straight line from position to lens
 * extension, from which distances follow in both directions. The later tests cover how tilt shifts
 * a range, which of the learned, configured and built-in ranges is used, and how the caller's
 * positions map to the search's. Extreme and degenerate inputs recur throughout, because the
 * conversions divide and scale.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "af/af_calibration.h"
#include "af/af_lens_model.h"
#include "af/af_module.h"
#include "af/af_state.h"
#include "core/config/tuning_configuration.h"
#include "tests/support/af_builder.h"
#include "tests/support/cmc_builder.h"

namespace {

using zo_test::af_fixture;

// The built-in lens: F = 4390 um, e100 = 202, e1200 = 16, range 100..430.
lens_model default_lens() {
    // Without a tuning configuration the update fills in the built-in values, so these tests need
    // no characterization data.
    lens_model lens{};
    update_optomechanics_parameters(&lens, nullptr);
    return lens;
}

// Positions not given stay 0, and the flags do too. The list must not be longer than
// lens_positions.
focus_range range_of(std::initializer_list<int32_t> positions) {
    focus_range r{};
    int k = 0;
    for (int32_t p : positions) r.lens_positions[k++] = p;
    return r;
}

TEST(AfLensModel, BuiltInLens) {
    const lens_model lens = default_lens();
    // In hundredths of a millimetre, while the extensions are in micrometres: 439 stands for 4390
    // um.
    EXPECT_EQ(lens.focal_length, 439);
    EXPECT_EQ(lens.extension[1], 202);
    EXPECT_EQ(lens.hyperfocal_mm, 1800);
    EXPECT_EQ(lens.min_distance_mm, 100);
    EXPECT_EQ(lens.movement_time_us, 24000u);
    EXPECT_EQ(lens.range_max, 1023);
    EXPECT_EQ(lens.range_min, 0);
}

TEST(AfLensModel, FocusDistanceOfPositions) {
    const lens_model lens = default_lens();
    const focus_range range = zo::builtin_focus_range();
    // Position 380 has an extension of 0.202 mm. Focal length plus its square over the extension
    // gives 4.39 + 19.27 / 0.202 = 99.8, reported as 100 mm. At infinity or beyond it the result
    // stays at 10000.
    const struct {
        int32_t position;
        uint16_t mm;
    } cases[] = {{100, 10000}, {175, 10000}, {176, 10000}, {380, 100}, {INT32_MIN, 10000}};
    for (const auto &c : cases)
        EXPECT_EQ(calculate_focus_distance(&lens, c.position, range), c.mm) << c.position;
    // Nearer with every step, down to the focal length itself.
    EXPECT_LT(calculate_focus_distance(&lens, 430, range), 100);
    // The extension is huge here, so the quotient vanishes and 4.39 mm remains, given as 4. A null
    // lens yields the far value.
    EXPECT_EQ(calculate_focus_distance(&lens, INT32_MAX, range), 4);
    EXPECT_EQ(calculate_focus_distance(nullptr, 300, range), 10000);
}

TEST(AfLensModel, DistanceToPositionAndBack) {
    const lens_model lens = default_lens();
    const focus_range range = zo::builtin_focus_range();
    // Below the nearest focusing distance the nearest distance counts.
    EXPECT_EQ(calculate_lens_position_from_focus_distance(&lens, 10, range),
              calculate_lens_position_from_focus_distance(&lens, 100, range));
    const int32_t p100 = calculate_lens_position_from_focus_distance(&lens, 100, range);
    // The tolerance absorbs rounding: 100 mm needs an extension of 19272 / 95.61 = 201.6 um,
    // slightly less than the 202 um that belongs to position 380.
    EXPECT_NEAR(p100, 380, 2);
    EXPECT_EQ(calculate_lens_position_from_focus_distance(&lens, 1000000000, range), 175);
    // A focal distance equal to the focal length means no extension, so the lens stands at its
    // infinity position, 175. Smaller and negative values end there as well.
    EXPECT_EQ(calculate_lens_position_from_focal_distance(&lens, 4390, range), 175);
    EXPECT_EQ(calculate_lens_position_from_focal_distance(&lens, -5, range), 175);
    // 186 um is the difference of the built-in extensions, 202 - 16, and corresponds to 190
    // positions: 175 + 190 = 365.
    EXPECT_EQ(calculate_lens_position_from_focal_distance(&lens, 4390 + 186, range), 365);
    EXPECT_EQ(calculate_focal_distance_from_lens_position(175, &range, &lens), 4390);
    EXPECT_EQ(calculate_focal_distance_from_lens_position(380, &range, &lens), 4390 + 202);
    // Scaled by 186 / 190 the result is about 2.1 thousand million, which still fits an int32_t,
    // but the product before the division does not.
    EXPECT_GT(calculate_focal_distance_from_lens_position(INT32_MAX, &range, &lens), 2000000000);
}

// Degenerate lines would divide by zero: the built-in range or extensions
// stand in for them.
TEST(AfLensModel, DegenerateLinesFallBackToTheBuiltInOnes) {
    const lens_model lens = default_lens();
    const focus_range builtin = zo::builtin_focus_range();
    const focus_range flat = range_of({0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(calculate_focus_distance(&lens, 380, flat),
              calculate_focus_distance(&lens, 380, builtin));
    EXPECT_EQ(calculate_lens_position_from_focus_distance(&lens, 500, flat),
              calculate_lens_position_from_focus_distance(&lens, 500, builtin));
    EXPECT_EQ(calculate_lens_position_from_focal_distance(&lens, 5000, flat),
              calculate_lens_position_from_focal_distance(&lens, 5000, builtin));
    // The exception among these conversions: with a flat range it returns the bare focal length
    // and does not turn to the built-in range.
    EXPECT_EQ(calculate_focal_distance_from_lens_position(300, &flat, &lens), 4390);
    lens_model equal_extensions = lens;
    // Entries 1 and 5 are the two ends of the extension line. When equal they give it no slope, so
    // the result has to match that of the built-in lens.
    equal_extensions.extension[1] = equal_extensions.extension[5] = 50;
    EXPECT_EQ(calculate_focus_distance(&equal_extensions, 380, builtin),
              calculate_focus_distance(&lens, 380, builtin));
    // A backwards range gives no negative distances.
    const focus_range backwards = range_of({430, 175, 181, 380, 197, 207, 230, 190, 400, 100});
    EXPECT_EQ(calculate_focus_distance(&lens, 300, backwards), 10000);
}

TEST(AfLensModel, LongFocalLengthsDoNotWrap) {
    lens_model lens = default_lens();
    lens.focal_length = 7000;  // 70 mm
    const focus_range range = zo::builtin_focus_range();
    // 3.72 mm of extension behind a 70 mm lens: about 1.39 m.
    const uint16_t near = calculate_focus_distance(&lens, 3975, range);
    EXPECT_GT(near, 1300);
    EXPECT_LT(near, 1500);
    EXPECT_LT(calculate_focus_distance(&lens, 10000, range), near);
}

TEST(AfLensModel, FromTheCharacterization) {
    zo_test::cmc_builder cmc;
    cmc.optomechanics().min_distance_cm = 7000;  // beyond 16 bits in mm
    cmc.optomechanics().offset_a = 30;
    cmc.optomechanics().offset_b = 60;
    cmc.aperture().fnumber_x100 = 0;
    af_fixture f({}, cmc.data());
    ASSERT_NE(f.af(), nullptr);
    const lens_model &lens = f.af()->lens;
    // 70000 mm is held at the largest 16-bit value; wrapping would have turned it into 4464 mm, a
    // plausible but wrong distance.
    EXPECT_EQ(lens.min_distance_mm, 65535);
    EXPECT_EQ(lens.offset_up_to_horz, 30);
    EXPECT_EQ(lens.offset_horz_to_down, 60);
    EXPECT_EQ(lens.hyperfocal_mm, 1800);  // no F-number: the limit
    EXPECT_EQ(0, std::memcmp(&lens.configured_range, f.tuning()->focus_range, sizeof(focus_range)));
}

TEST(AfLensModel, HyperfocalDistanceFromTheAperture) {
    zo_test::cmc_builder cmc;
    cmc.optomechanics().focal_length = 300;
    cmc.optomechanics().pixel_size = 100;
    cmc.aperture().fnumber_x100 = 560;
    lens_model lens{};
    af_fixture f({}, cmc.data());
    update_optomechanics_parameters(&lens, f.tuning());
    // The quotient is 803.57 and the fraction is dropped. The focal length of 300 is squared in
    // hundredths of a millimetre.
    EXPECT_EQ(lens.hyperfocal_mm, 803);  // 90000 / (100 x 0.002 x 560)
    // The second update reads the same characterization again, so the change takes effect. The
    // stored F-number of 560 no longer counts; 240 gives 90000 / 48 = 1875, which is cut to the
    // limit of 1800.
    cmc.optomechanics().has_aperture = 0;
    update_optomechanics_parameters(&lens, f.tuning());
    EXPECT_EQ(lens.hyperfocal_mm, 1800);  // F/2.4: 1875
}

TEST(AfLensModel, EqualExtensionsTakeTheBuiltInTable) {
    zo_test::cmc_builder cmc;
    cmc.optomechanics().lens_extension_um[1] = 40;
    cmc.optomechanics().lens_extension_um[5] = 40;
    af_fixture f({}, cmc.data());
    ASSERT_NE(f.af(), nullptr);
    // Both entries are replaced, not just one, so that the line keeps a consistent pair of end
    // points.
    EXPECT_EQ(f.af()->lens.extension[1], 202);
    EXPECT_EQ(f.af()->lens.extension[5], 16);
}

TEST(AfLensModel, TiltOffsetsThePositions) {
    const lens_model lens = default_lens();
    const focus_range base = zo::builtin_focus_range();
    const struct {
        float tilt;
        int32_t shift;
    } cases[] = {{0.5f, 40}, {-0.5f, -40}, {0.0f, 0}, {1.0f, 80}, {std::nanf(""), 0}};
    for (const auto &c : cases) {
        focus_range out{};
        out.reversed = 1;
        // A full tilt moves each position by 80 and a half tilt by 40; NaN counts as no tilt. Just
        // the positions are written, so the flag set in the output beforehand must survive.
        offset_focus_range_parameters(&base, &out, &lens, c.tilt);
        for (int k = 0; k < 10; ++k)
            EXPECT_EQ(out.lens_positions[k], base.lens_positions[k] + c.shift) << c.tilt;
        EXPECT_EQ(out.reversed, 1);
    }
    // At the ends of the integer range the shift of 80 has to saturate, as wrapping would throw
    // the lens to the opposite end.
    focus_range edge = range_of({INT32_MAX, INT32_MIN});
    focus_range out{};
    offset_focus_range_parameters(&edge, &out, &lens, 1.0f);
    EXPECT_EQ(out.lens_positions[0], INT32_MAX);
    offset_focus_range_parameters(&edge, &out, &lens, -1.0f);
    EXPECT_EQ(out.lens_positions[1], INT32_MIN);
}

TEST(AfLensModel, RangesAtCreation) {
    focus_range a{}, b{};
    a.nvm_used = 1;
    init_focus_range_parameters(nullptr, nullptr, &a, &b);
    EXPECT_EQ(a.lens_positions[1], 175);
    EXPECT_EQ(a.nvm_used, 1);
    // b began with nvm_used at 0, so equality shows that it ends up with the flag of a as well as
    // the built-in positions.
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
}

struct learned_case {
    const char *name;
    focus_range learned;
    bool taken;
};

class AfLearnedRange : public testing::TestWithParam<learned_case> {};

TEST_P(AfLearnedRange, CountsOnlyWhenItIsARange) {
    af_fixture f;
    // The fixture is needed just for the section's size. The section starts as zeros, so it
    // contains no learned range until the next call stores one.
    std::vector<uint8_t> section(f.af()->calibration_parameters_size);
    auto *params = reinterpret_cast<af_calibration_parameters *>(section.data());
    zo::set_learned_base_range(params, GetParam().learned);
    focus_range configured = zo::builtin_focus_range();
    // Differs from the built-in range in one position, so the comparisons can tell a configured
    // result from a built-in one.
    configured.lens_positions[1] = 150;
    tuning_configuration tuning{};
    tuning.focus_range = &configured;
    focus_range a{}, b{};
    init_focus_range_parameters(params, &tuning, &a, &b);
    EXPECT_EQ(0, std::memcmp(&b, &configured, sizeof b));
    const focus_range &expected = GetParam().taken ? GetParam().learned : configured;
    EXPECT_EQ(0, std::memcmp(&a, &expected, sizeof a));
    // The range that is not learned becomes the base.
    const focus_range base = zo::learned_base_range(params);
    // A refused learned range is replaced in the section too, so later learning starts from the
    // configured positions and the bad values are not met again.
    EXPECT_EQ(0, std::memcmp(&base, &expected, sizeof base));
}

// Each refused row breaks one condition: first and last position must differ, the first must not
// be negative, the last must be above 0, and positions 3 and 7, the ends of the line, must not
// coincide.
INSTANTIATE_TEST_SUITE_P(
    Af, AfLearnedRange,
    testing::Values(
        learned_case{"learned", range_of({90, 170, 180, 190, 200, 210, 240, 380, 400, 420}), true},
        learned_case{"start_equals_end", range_of({90, 170, 180, 190, 200, 210, 240, 380, 400, 90}),
                     false},
        learned_case{"negative_start", range_of({-1, 170, 180, 190, 200, 210, 240, 380, 400, 420}),
                     false},
        learned_case{"end_not_positive", range_of({0, 170, 180, 190, 200, 210, 240, 380, 400, 0}),
                     false},
        learned_case{"flat_line", range_of({90, 170, 180, 300, 200, 210, 240, 300, 400, 420}),
                     false},
        learned_case{"nothing", focus_range{}, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(AfLensModel, AnUnusableConfiguredRangeTakesTheBuiltInPositions) {
    af_fixture f;
    std::vector<uint8_t> section(f.af()->calibration_parameters_size);
    auto *params = reinterpret_cast<af_calibration_parameters *>(section.data());
    focus_range configured{};  // equal calibration codes leave positions at 0
    configured.nvm_used = 1;
    tuning_configuration tuning{};
    tuning.focus_range = &configured;
    focus_range a{}, b{};
    init_focus_range_parameters(params, &tuning, &a, &b);
    EXPECT_EQ(a.lens_positions[7], 380);
    EXPECT_EQ(b.lens_positions[7], 380);
    // Just the positions are exchanged for the built-in ones; the flag of the configured range is
    // kept.
    EXPECT_EQ(b.nvm_used, 1);
}

// The caller's positions and the search's.
struct units_case {
    const char *name;
    int32_t min;
    int32_t max;
    bool reversed;
    int32_t caller;
    int32_t internal;
};

class AfLensUnits : public testing::TestWithParam<units_case> {};

TEST_P(AfLensUnits, ConvertBothWaysWithinTheRange) {
    const units_case &c = GetParam();
    af_fixture f;
    af_state &af = *f.af();
    af.lens.range_min = c.min;
    af.lens.range_max = c.max;
    af.range_a.reversed = c.reversed;
    EXPECT_EQ(zo::to_internal_position(af, c.caller), c.internal);
    const int32_t back = zo::to_caller_position(af, c.internal);
    // The way back gives the caller's value limited to the range, so 5000 returns as 1023. The
    // lower limit is the minimum when that is negative and 0 otherwise.
    EXPECT_EQ(back, std::clamp(c.caller, std::min(c.min, 0), c.max));
}

// With a minimum of -100 and a maximum of 923, caller position 900 becomes 900 + 100 = 1000 and,
// reversed, 1023 - 1000 = 23. The most negative input must be limited before it is mirrored, since
// subtracting it would overflow.
INSTANTIATE_TEST_SUITE_P(
    Af, AfLensUnits,
    testing::Values(units_case{"plain", 0, 1023, false, 300, 300},
                    units_case{"negative_minimum", -100, 923, false, -50, 50},
                    units_case{"reversed", 0, 1023, true, 300, 723},
                    units_case{"reversed_negative_minimum", -100, 923, true, 900, 23},
                    units_case{"beyond_the_range", 0, 1023, false, 5000, 1023},
                    units_case{"below_the_range", 0, 1023, false, -5000, 0},
                    units_case{"most_negative", 0, 1023, true, INT32_MIN, 1023}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
