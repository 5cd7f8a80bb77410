/*
 * Checks the conversions between an exposure time and a sensor's coarse (lines) and fine (pixels)
 * pair, and between a gain and a stage's codes. The tests rest largely on round trips: a time or
 * gain goes to sensor units, and what those units read back as is compared with the request. Tests
 * that need an unusual descriptor or stage change fields on a copy of their own, so none depends
 * on another. Refused input must also leave fixed values in the outputs, which are preset to
 * something else so that the write shows.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/zo_exc.h"
#include "tests/support/cmc_builder.h"

namespace {

// One line lasts 4896 / 266.4 = 18.38 us. The shortest pair, 2 lines and 8 pixels, takes (2 * 4896
// + 8) / 266.4 = 36.8 us, and fine reaches at most 4896 - 16 = 4880. Expected values further down
// are worked from these numbers, so a change here moves them too.
sensor_descriptor make_descriptor() {
    sensor_descriptor d{};
    d.pixel_clock_mhz = 266.4f;
    d.line_length_pixels = 4896;
    d.frame_length_lines = 3200;
    d.vertical_blanking_lines = 40;
    d.fine_integration_min = 8;
    d.fine_integration_margin = 16;
    d.coarse_integration_min = 2;
    d.coarse_integration_margin = 8;
    return d;
}

// The first number caps the frame in lines: with the coarse margin of 8 taken off, the largest
// coarse value is 16383 - 8 = 16375.
constexpr cmc_sensor_timing timing{16383, 32760};

// Sends a time through both conversions and returns the time its pair really gives, with the pair
// itself on request. It uses EXPECT because gtest's ASSERT macros cannot be used in a function
// that returns a value.
uint32_t realised(const sensor_descriptor &d, uint32_t time_us, uint16_t *coarse = nullptr,
                  uint16_t *fine = nullptr) {
    uint16_t c = 0xFFFF, f = 0xFFFF;
    EXPECT_EQ(zo_exc_exposure_time_to_sensor_units(&timing, &d, time_us, &c, &f), result_ok);
    uint32_t back = 0;
    EXPECT_EQ(zo_exc_sensor_units_to_exposure_time(&d, c, f, &back), result_ok);
    if (coarse != nullptr) *coarse = c;
    if (fine != nullptr) *fine = f;
    return back;
}

// Fine steps are 1 / 266.4 us, and the stretch no pair can reach, from pixel 4880 of one line to
// pixel 8 of the next, is 24 pixels or about 0.09 us. Rounding to whole microseconds is thus the
// main error. For example, 100 us is 26640 pixels: 5 lines and 2160 pixels.
TEST(ExcExposureTime, RealisesTheAskedTimeAndReadsBackStably) {
    const sensor_descriptor d = make_descriptor();
    for (uint32_t t :
         {40u, 66u, 100u, 999u, 1000u, 8333u, 10000u, 16667u, 33333u, 66666u, 100000u, 250001u}) {
        SCOPED_TRACE(t);
        const uint32_t back = realised(d, t);
        // The smaller is taken from the larger because the unsigned difference would wrap the
        // other way round.
        EXPECT_LE(back > t ? back - t : t - back, 1u);
        // Asking again for what was realised gives the same time: AE's
        // read-back and one-step corrections depend on it.
        EXPECT_EQ(realised(d, back), back);
    }
}

// Times of 0 and 1 us lie under the 36.8 us of the shortest pair, and the largest 32-bit time lies
// far over the roughly 0.3 s of the longest. Both ends are held at the limit and still return
// result_ok.
TEST(ExcExposureTime, HoldsPairsInsideTheSensorLimits) {
    const sensor_descriptor d = make_descriptor();
    struct Case {
        uint32_t time_us;
        uint16_t coarse;
        uint16_t fine;
    } cases[] = {
        {0, 2, 8},  // below the shortest pair
        {1, 2, 8},
        {std::numeric_limits<uint32_t>::max(), 16375, 4880},  // largest frame less the margin
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.time_us);
        uint16_t coarse = 0, fine = 0;
        realised(d, c.time_us, &coarse, &fine);
        EXPECT_EQ(coarse, c.coarse);
        EXPECT_EQ(fine, c.fine);
    }
}

// The timing record is optional. Without it, 4000000000 us asks for some 217 million lines, and
// coarse must stop at 65535 instead of keeping the low 16 bits.
TEST(ExcExposureTime, WithoutTimingRecordCoarseSaturatesToSixteenBits) {
    const sensor_descriptor d = make_descriptor();
    uint16_t coarse = 0, fine = 0;
    EXPECT_EQ(zo_exc_exposure_time_to_sensor_units(nullptr, &d, 4000000000u, &coarse, &fine),
              result_ok);
    EXPECT_EQ(coarse, 0xFFFF);
    // 4 lines less the margin of 8 would be negative, so the minimum of 2 has to win over the
    // upper limit.
    const cmc_sensor_timing tiny{4, 0};  // smaller than minimum plus margin
    EXPECT_EQ(zo_exc_exposure_time_to_sensor_units(&tiny, &d, 100000, &coarse, &fine), result_ok);
    EXPECT_EQ(coarse, d.coarse_integration_min);
}

// With a margin of 4896 - 8 = 4888 the largest fine value equals the smallest, 8, so only coarse
// can follow the time.
TEST(ExcExposureTime, FixedFineIntegrationStepsWholeLines) {
    sensor_descriptor d = make_descriptor();
    d.fine_integration_margin =
        static_cast<uint16_t>(d.line_length_pixels - d.fine_integration_min);
    const double line_us = d.line_length_pixels / static_cast<double>(d.pixel_clock_mhz);
    for (uint32_t t : {1000u, 1010u, 33333u}) {
        SCOPED_TRACE(t);
        uint16_t coarse = 0, fine = 0;
        const uint32_t back = realised(d, t, &coarse, &fine);
        EXPECT_EQ(fine, d.fine_integration_min);
        // The nearest whole line is at most half a line away, 9.19 us, and 1 us more allows for
        // rounding. Asking 1000 us gives 54 lines and 8 pixels, 992.5 us; 55 lines would be
        // further off.
        EXPECT_LE(std::fabs(static_cast<double>(back) - t), line_us / 2 + 1);
    }
}

// A line must have a finite length that does not round to 0 us, and a whole frame must fit 32 bits
// of microseconds. A line of 100 pixels lasts 0.375 us and is refused; 1100 lines of 4 s make
// 4.4e9 us, over the limit of about 4.29e9. Both directions must refuse the same descriptors.
TEST(ExcExposureTime, DegenerateDescriptorsAreRefused) {
    struct Case {
        const char *name;
        float pixel_clock;
        uint16_t line_length;
        uint16_t frame_length;
    } cases[] = {
        {"zero clock", 0.0f, 4896, 3200},
        {"negative clock", -10.0f, 4896, 3200},
        {"nan clock", std::numeric_limits<float>::quiet_NaN(), 4896, 3200},
        {"infinite clock", std::numeric_limits<float>::infinity(), 4896, 3200},
        {"zero line", 266.4f, 0, 3200},
        {"line of no time", std::numeric_limits<float>::max(), 4896, 3200},
        {"line under half a microsecond", 266.4f, 100, 3200},
        {"frame of no lines", 266.4f, 4896, 0},
        {"line beyond 32 bits of microseconds", 1e-30f, 4896, 3200},
        // A line of 4 s fits; 1100 lines of it do not.
        {"frame beyond 32 bits of microseconds", 4896.0f / 4.0e6f, 4896, 1100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sensor_descriptor d = make_descriptor();
        d.pixel_clock_mhz = c.pixel_clock;
        d.line_length_pixels = c.line_length;
        d.frame_length_lines = c.frame_length;
        // Starting at 7 proves that the refusal itself writes the zeros.
        uint16_t coarse = 7, fine = 7;
        uint32_t time = 7;
        EXPECT_EQ(zo_exc_exposure_time_to_sensor_units(&timing, &d, 1000, &coarse, &fine),
                  result_bad_argument);
        EXPECT_EQ(coarse, 0);
        EXPECT_EQ(fine, 0);
        EXPECT_EQ(zo_exc_sensor_units_to_exposure_time(&d, 10, 10, &time), result_bad_argument);
        EXPECT_EQ(time, 0u);
    }
    const sensor_descriptor d = make_descriptor();
    uint16_t out = 0;
    uint32_t time = 0;
    EXPECT_EQ(zo_exc_exposure_time_to_sensor_units(&timing, nullptr, 1000, &out, &out),
              result_bad_argument);
    EXPECT_EQ(zo_exc_exposure_time_to_sensor_units(&timing, &d, 1000, nullptr, &out),
              result_bad_argument);
    EXPECT_EQ(zo_exc_sensor_units_to_exposure_time(nullptr, 1, 1, &time), result_bad_argument);
    EXPECT_EQ(zo_exc_sensor_units_to_exposure_time(&d, 1, 1, nullptr), result_bad_argument);
}

// A line of 4 s and a frame of 1000 of them fit 32 bits of microseconds;
// 65 535 lines of it do not.
TEST(ExcExposureTime, LongestUnitsSaturateNotWrap) {
    sensor_descriptor d = make_descriptor();
    d.pixel_clock_mhz = 4896.0f / 4.0e6f;
    d.frame_length_lines = 1000;
    uint32_t time = 0;
    // 65535 lines of 4000000 us come to about 2.6e11 us, so the result must stop at the 32-bit
    // maximum although the descriptor is accepted.
    EXPECT_EQ(zo_exc_sensor_units_to_exposure_time(&d, 0xFFFF, 0xFFFF, &time), result_ok);
    EXPECT_EQ(time, std::numeric_limits<uint32_t>::max());
}

// Keeps the table of a stepped stage beside the stage, since the stage holds only a pointer and a
// length for it.
struct StageCase {
    const char *name;
    cmc_gain_stage stage;
    std::vector<float> steps;  // stepped stages only
};

// One stage for each conversion, plus a linear one whose codes start at 4, so that code and
// distance from the first code differ. The stepped stage covers codes 0 to 6 and therefore needs
// seven gains. Its table pointer stays unset here, because building the returned vector copies
// each case and its steps to new storage.
std::vector<StageCase> stage_cases() {
    using zo_test::cmc_builder;
    cmc_gain_stage stepped{};
    stepped.type = cmc_gain_stage_analog;
    stepped.conversion = cmc_gain_stepped;
    stepped.code_min = 0;
    stepped.code_max = 6;
    return {
        {"ratio", cmc_builder::ratio_stage(cmc_gain_stage_analog, 256, 256, 4096), {}},
        {"linear", cmc_builder::linear_stage(cmc_gain_stage_digital, 1.0f, 1.0f / 256, 0, 768), {}},
        {"linear offset",
         cmc_builder::linear_stage(cmc_gain_stage_digital, 0.5f, 0.125f, 4, 60),
         {}},
        {"stepped", stepped, {1.0f, 1.5f, 2.0f, 3.0f, 4.0f, 6.0f, 8.0f}},
    };
}

// Points the stage at the table in the case's present place. Call it only once the case has
// stopped moving, and keep the case alive as long as the stage: the loops below do so, as the
// vector they range over lives until the loop ends.
cmc_gain_stage wired(StageCase &c) {
    cmc_gain_stage s = c.stage;
    if (!c.steps.empty()) {
        s.steps = c.steps.data();
        s.num_steps = static_cast<uint16_t>(c.steps.size());
    }
    return s;
}

float gain_of(const cmc_gain_stage &s, uint32_t code) {
    float g = 0.0f;
    EXPECT_EQ(zo_exc_sensor_units_to_gain(&s, static_cast<uint16_t>(code), &g), result_ok);
    return g;
}

// Neighbouring codes must give gains distinct enough in float for the way back to find the same
// code, over the full range of each stage.
TEST(ExcGain, EveryCodeReadsBackAsItself) {
    for (StageCase &c : stage_cases()) {
        SCOPED_TRACE(c.name);
        const cmc_gain_stage s = wired(c);
        for (uint32_t code = s.code_min; code <= s.code_max; ++code) {
            uint16_t back = 0;
            ASSERT_EQ(zo_exc_gain_to_sensor_units(&s, gain_of(s, code), &back), result_ok);
            ASSERT_EQ(back, code);
        }
    }
}

TEST(ExcGain, PicksTheNearestCode) {
    for (StageCase &c : stage_cases()) {
        SCOPED_TRACE(c.name);
        const cmc_gain_stage s = wired(c);
        // Multiplying by 1.0137 spaces the requests evenly in ratio, from 0.25 to just under 20,
        // which passes both ends of the ratio stage's 1 to 16.
        for (float g = 0.25f; g < 20.0f; g *= 1.0137f) {
            uint32_t best = s.code_min;
            for (uint32_t code = s.code_min; code <= s.code_max; ++code) {
                if (std::fabs(gain_of(s, code) - g) < std::fabs(gain_of(s, best) - g)) best = code;
            }
            uint16_t code = 0;
            ASSERT_EQ(zo_exc_gain_to_sensor_units(&s, g, &code), result_ok);
            // Distances are compared and not codes, since two codes may be equally near: 2.5 lies
            // midway between the stepped gains 2 and 3, and either is right.
            ASSERT_FLOAT_EQ(std::fabs(gain_of(s, code) - g), std::fabs(gain_of(s, best) - g))
                << "gain " << g;
        }
        // Unusual gains are no error: NaN and negative values take the lowest code, infinity the
        // highest.
        uint16_t code = 1;
        EXPECT_EQ(zo_exc_gain_to_sensor_units(&s, std::numeric_limits<float>::quiet_NaN(), &code),
                  result_ok);
        EXPECT_EQ(code, s.code_min);
        EXPECT_EQ(zo_exc_gain_to_sensor_units(&s, std::numeric_limits<float>::infinity(), &code),
                  result_ok);
        EXPECT_EQ(code, s.code_max);
        EXPECT_EQ(zo_exc_gain_to_sensor_units(&s, -5.0f, &code), result_ok);
        EXPECT_EQ(code, s.code_min);
    }
}

// The middle code has room on both sides. At an end the step is absorbed with result_ok, and a
// code above the range is brought down to the top.
TEST(ExcGain, NeighboursStepOneCodeInsideTheRange) {
    for (StageCase &c : stage_cases()) {
        SCOPED_TRACE(c.name);
        const cmc_gain_stage s = wired(c);
        const uint16_t lo = s.code_min, hi = s.code_max;
        const uint16_t mid = static_cast<uint16_t>((lo + hi) / 2);
        struct Case {
            uint16_t code;
            int32_t step;
            uint16_t expected;
        } cases[] = {{mid, 1, static_cast<uint16_t>(mid + 1)},
                     {mid, -1, static_cast<uint16_t>(mid - 1)},
                     {lo, -1, lo},
                     {hi, 1, hi},
                     {static_cast<uint16_t>(hi + 1), 1, hi}};
        for (const Case &k : cases) {
            uint16_t out = 0;
            EXPECT_EQ(zo_exc_get_gain_code(&s, k.code, k.step, &out), result_ok);
            EXPECT_EQ(out, k.expected) << k.code << " step " << k.step;
        }
        uint16_t up = 0;
        zo_exc_get_gain_code(&s, mid, 1, &up);
        EXPECT_GT(gain_of(s, up), gain_of(s, mid));
        // Only steps of 1 and -1 are accepted; otherwise the output is the code that was passed
        // in.
        for (int32_t bad : {0, 2, -2}) {
            uint16_t out = 0;
            EXPECT_EQ(zo_exc_get_gain_code(&s, mid, bad, &out), result_bad_argument);
            EXPECT_EQ(out, mid);
        }
    }
}

// Gain here is code / 256 after clamping: 0 becomes 256 for 1.0, and 65535 becomes 4096 for 16.0.
TEST(ExcGain, OutOfRangeCodesRealiseTheClampedGain) {
    const cmc_gain_stage s =
        zo_test::cmc_builder::ratio_stage(cmc_gain_stage_analog, 256, 256, 4096);
    EXPECT_FLOAT_EQ(gain_of(s, 0), 1.0f);
    EXPECT_FLOAT_EQ(gain_of(s, 65535), 16.0f);
}

// A usable stage has an ordered code range and a gain that strictly rises with the code. A stepped
// one also needs an entry for each code, so three entries fall short when the top code is 3.
TEST(ExcGain, DegenerateStagesAreRefused) {
    const float rising[] = {1.0f, 2.0f, 4.0f};
    const float flat[] = {1.0f, 2.0f, 2.0f};
    const float with_nan[] = {1.0f, std::numeric_limits<float>::quiet_NaN(), 4.0f};
    auto linear = [](float min, float step) {
        return zo_test::cmc_builder::linear_stage(cmc_gain_stage_analog, min, step, 0, 10);
    };
    auto stepped = [](const float *steps, uint16_t n, uint16_t max) {
        cmc_gain_stage s{};
        s.conversion = cmc_gain_stepped;
        s.code_max = max;
        s.steps = steps;
        s.num_steps = n;
        return s;
    };
    cmc_gain_stage inverted = linear(1.0f, 0.1f);
    inverted.code_min = 11;
    cmc_gain_stage unknown = linear(1.0f, 0.1f);
    unknown.conversion = 7;
    struct Case {
        const char *name;
        cmc_gain_stage stage;
    } cases[] = {
        {"inverted range", inverted},
        {"zero step", linear(1.0f, 0.0f)},
        {"negative step", linear(1.0f, -0.1f)},
        {"nan minimum", linear(std::numeric_limits<float>::quiet_NaN(), 0.1f)},
        {"zero scale", zo_test::cmc_builder::ratio_stage(cmc_gain_stage_analog, 0, 1, 10)},
        {"no table", stepped(nullptr, 0, 2)},
        {"short table", stepped(rising, 3, 3)},
        {"flat table", stepped(flat, 3, 2)},
        {"nan in table", stepped(with_nan, 3, 2)},
        {"unknown conversion", unknown},
    };
    // All three functions must refuse each stage, leaving outputs a caller can still apply: code
    // 0, gain 1.0, and for the neighbour the code it passed in.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        uint16_t code = 9;
        float gain = 9.0f;
        uint16_t neighbour = 0;
        EXPECT_EQ(zo_exc_gain_to_sensor_units(&c.stage, 2.0f, &code), result_bad_argument);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(zo_exc_sensor_units_to_gain(&c.stage, 2, &gain), result_bad_argument);
        EXPECT_EQ(gain, 1.0f);
        EXPECT_EQ(zo_exc_get_gain_code(&c.stage, 2, 1, &neighbour), result_bad_argument);
        EXPECT_EQ(neighbour, 2);
    }
    uint16_t code = 0;
    float gain = 0.0f;
    EXPECT_EQ(zo_exc_gain_to_sensor_units(nullptr, 1.0f, &code), result_bad_argument);
    EXPECT_EQ(zo_exc_sensor_units_to_gain(nullptr, 1, &gain), result_bad_argument);
    EXPECT_EQ(zo_exc_get_gain_code(nullptr, 1, 1, &code), result_bad_argument);
    const cmc_gain_stage ok = linear(1.0f, 0.1f);
    EXPECT_EQ(zo_exc_gain_to_sensor_units(&ok, 1.0f, nullptr), result_bad_argument);
    EXPECT_EQ(zo_exc_sensor_units_to_gain(&ok, 1, nullptr), result_bad_argument);
    EXPECT_EQ(zo_exc_get_gain_code(&ok, 1, 1, nullptr), result_bad_argument);
}

}  // namespace
