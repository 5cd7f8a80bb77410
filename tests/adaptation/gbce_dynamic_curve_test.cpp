// The dynamic tone map's curve: the fast form against the plain one bit for
// bit in every variant the processor runs, over every form the shoulder's
// solve leaves, exponents inside and outside the series and shoulder
// arguments the series does not take; and the plain form's power and
// logarithm against std::pow and std::log.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "adaptation/gbce_dynamic_curve.h"
#include "adaptation/gbce_steps.h"
#include "tests/support/kernel_variants.h"
#include "toolkit/kernel_dispatch.h"

namespace {

using zo::kernel::variant;
using table = std::array<float, zo::gbce_table_size>;

// Holds one kernel variant for as long as the object lives. The destructor resets the dispatch
// however the scope ends, so an ASSERT that returns early cannot leave the variant set for the
// next test. It has to be a named local: an unnamed temporary would be destroyed at the end of its
// own statement, before the code under test runs.
struct forced {
    explicit forced(variant v) { zo::kernel::force(v); }
    ~forced() { zo::kernel::reset(); }
};

// Compares bytes, not values, so that a NaN equals the same NaN and -0.0 differs from 0.0. With ==
// a matching NaN entry would fail and a lost sign would pass.
bool same_bits(const table &a, const table &b) {
    return std::memcmp(a.data(), b.data(), sizeof a) == 0;
}

TEST(GbceDynamicCurve, FastMatchesPlainOnEveryForm) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    using form = zo::gbce_curve_form;
    struct Case {
        const char *name;
        zo::gbce_dynamic_curve c;
    };
    // The parameters are set by hand, so the straight part and the shoulder need not meet at the
    // knee. By the reference formula further down, a parameter of -0.5 makes the brightening
    // logarithm's argument negative for m below 0.5. A darkening parameter of 0.5 puts a pole at m
    // = 0.5, and one of 1.0 gives 0 / (1 - m), which is 0 / 0 at m = 1. A knee of 0 exposes nearly
    // the whole table to this.
    const Case cases[] = {
        {"power", {form::power, 0.5, 2.0, 0.1, 0.0}},
        {"gain", {form::gain, 1.0 / 3.0, 0.3, 0.6, 0.0}},
        {"brightening", {form::brightening, 1.0, 2.0, 0.0875, 0.25}},
        {"brightening, compressed", {form::brightening, 0.2, 16.0, 0.00625, 0.01}},
        {"darkening", {form::darkening, 1.0, 0.5, 0.35, 1.3}},
        // Shoulder arguments at and beyond zero, infinite and NaN.
        {"brightening below zero", {form::brightening, 1.0, 2.0, 0.0, -0.5}},
        {"darkening through the pole", {form::darkening, 1.0, 0.5, 0.0, 0.5}},
        {"darkening at the pole", {form::darkening, 1.0, 0.5, 0.0, 1.0}},
        {"NaN parameter", {form::brightening, 1.0, 2.0, 0.0, nan}},
        // Exponents the series does not take.
        {"steep exponent", {form::brightening, 20.0, 2.0, 0.0875, 0.25}},
        {"infinite exponent", {form::darkening, inf, 0.5, 0.35, 1.3}},
        {"NaN exponent", {form::gain, nan, 0.5, 0.35, 1.3}},
        {"negative exponent", {form::brightening, -2.0, 2.0, 0.5, 0.25}},
    };
    for (const Case &k : cases) {
        table plain{};
        // Both tables start from the same -1, so an entry that one form writes and the other skips
        // shows up as a difference.
        plain.fill(-1.0f);
        zo::gbce_dynamic_curve_plain(k.c, plain);
        for (variant v : zo_test::fast_variants()) {
            forced f(v);
            table fast{};
            fast.fill(-1.0f);
            zo::gbce_dynamic_curve_fast(k.c, fast);
            EXPECT_TRUE(same_bits(plain, fast)) << zo::kernel::name(v) << ": " << k.name;
        }
    }
}

// The whole map, the shoulder solved as a run solves it.
TEST(GbceDynamicCurve, TheMapIsTheSameInEveryVariant) {
    struct Case {
        float exponent, gain, target;
    };
    // Gains above and below one, with exponents from 1 to 5, so that the solve meets both
    // brightening and darkening maps.
    for (const Case &c : {Case{1, 2, 0.175f}, Case{1, 16, 0.1f}, Case{1, 0.5f, 0.175f},
                          Case{2, 4, 0.25f}, Case{5, 1.5f, 0.175f}, Case{2, 0.9f, 0.175f},
                          Case{3, 0.3f, 0.175f}, Case{1, 256, 0.25f}}) {
        table plain{};
        {
            // The reference comes through the same dispatched entry point as the fast tables, with
            // the plain variant forced. The inner block ends that force before the loop sets
            // another.
            forced f(variant::plain);
            zo::gbce_dynamic_tone_map(c.exponent, c.gain, c.target, plain);
        }
        for (variant v : zo_test::fast_variants()) {
            forced f(v);
            table fast{};
            zo::gbce_dynamic_tone_map(c.exponent, c.gain, c.target, fast);
            EXPECT_TRUE(same_bits(plain, fast))
                << zo::kernel::name(v) << ": exponent " << c.exponent << ", gain " << c.gain;
        }
    }
}

TEST(GbceDynamicCurve, ThePowerAndTheLogarithmHoldTheirAccuracy) {
    double worst_power = 0.0, worst_log = 0.0;
    for (double e : {1.0, 0.5, 1.0 / 3.0, 0.45, 0.2, 0.7}) {
        // Starts at 1 because x = 0 gives an exact power of 0, and the relative error would divide
        // by it.
        for (uint32_t i = 1; i < zo::gbce_table_size; ++i) {
            const double x = double(i) / 2047.0;
            const double exact = std::pow(x, e);
            worst_power =
                std::max(worst_power, std::fabs(zo::gbce_curve_power(x, e) - exact) / exact);
        }
    }
    for (double z = 1e-300; z < 1e300; z *= 1.37) {
        // Besides z itself, two probes close in on 1, where the logarithm nears zero and a
        // relative error is hardest to hold. The second runs from 1 up to about 1e10, the third
        // from 1 down to about 0.9.
        for (double near : {z, 1.0 + z * 1e-290, 1.0 - z * 1e-301}) {
            const double exact = std::log(near);
            // For small z the added term is lost in rounding and the probe is exactly 1. Its
            // logarithm is 0, which allows no relative error, so an exact zero is asked for
            // instead.
            if (exact == 0.0) {
                EXPECT_EQ(zo::gbce_curve_log(near), 0.0);
                continue;
            }
            worst_log =
                std::max(worst_log, std::fabs(zo::gbce_curve_log(near) - exact) / std::fabs(exact));
        }
    }
    // Both bounds lie far below the relative spacing of a float, which is about 6e-8 at its
    // finest. That leaves room for the map to be held to a single float step.
    EXPECT_LT(worst_power, 1e-11);
    EXPECT_LT(worst_log, 1e-12);
    // What the series does not take goes to std::pow and std::log.
    EXPECT_EQ(zo::gbce_curve_power(0.5, 20.0), std::pow(0.5, 20.0));
    EXPECT_TRUE(std::isnan(zo::gbce_curve_log(-1.0)));
    EXPECT_EQ(zo::gbce_curve_log(0.0), -std::numeric_limits<double>::infinity());
    // The smallest subnormal double, with a logarithm near -744.44. It must agree exactly, not
    // just within the bound above.
    EXPECT_EQ(zo::gbce_curve_log(5e-324), std::log(5e-324));
}

// Every entry of the map lies within a float step of the map taken with
// std::pow and std::log.
TEST(GbceDynamicCurve, TheMapStaysWithinAFloatStepOfTheLibraryFunctions) {
    using form = zo::gbce_curve_form;
    for (const zo::gbce_dynamic_curve &c :
         {zo::gbce_dynamic_curve{form::brightening, 1.0, 2.0, 0.0875, 0.25},
          zo::gbce_dynamic_curve{form::darkening, 0.5, 0.5, 0.35, 1.3},
          zo::gbce_dynamic_curve{form::gain, 0.2, 3.0, 0.1, 0.0}}) {
        table map{};
        zo::gbce_dynamic_curve_plain(c, map);
        // Entry 0 is left out because y / x would be 0 / 0 there.
        for (uint32_t i = 1; i < zo::gbce_table_size; ++i) {
            const double x = double(i) / 2047.0;
            const double m = std::pow(x, c.inverse_exponent);
            double y = c.gain * m;
            // At m = 1 the logarithm is 0, so the shoulder ends at exactly 1. Its slope at the
            // knee is gain x (knee + parameter) / (knee + parameter), which is the gain, so it
            // leaves the straight part without a change of slope.
            if (c.form == form::brightening && m > c.knee)
                y = 1 + c.gain * (c.knee + c.parameter) *
                            std::log((m + c.parameter) / (1 + c.parameter));
            // The mirrored shoulder: it too reaches 1 at m = 1 and has the gain as its slope at
            // the knee. The parameter has to exceed 1 to keep the pole at m = parameter outside
            // the range.
            if (c.form == form::darkening && m > c.knee)
                y = 1 + c.gain * (c.parameter - c.knee) *
                            std::log((c.parameter - 1) / (c.parameter - m));
            // The map holds the factor y / x to apply to a level, not the output level itself.
            const float expected = static_cast<float>(y / x);
            // The tolerance follows the size of the entry. In the gain case the factors fall from
            // about 1337 at i = 1 towards 3 as x nears 1, so no fixed tolerance would suit both
            // ends.
            ASSERT_LE(std::fabs(map[i] - expected),
                      std::fabs(std::nextafter(expected, 0.0f) - expected))
                << i;
        }
    }
}

}  // namespace

namespace {

TEST(GbceLevelPowers, FastMatchesPlainOnEveryLevel) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> x;
    // Levels in steps of 93 / 65025, from 0 to about 0.9997.
    for (int i = 0; i < 700; ++i) x.push_back(double(i) / 65025.0 * 93.0);
    // The length grows with each insertion, so the odd values land at different places: 700 % 11 =
    // 7 puts the first at index 259, the next goes to 296. This mixes them with ordinary levels
    // instead of leaving them in a group at one end.
    for (double odd : {0.0, -0.0, -1.0, 5e-324, 1e-310, inf, nan, 1.0, 2.0, 1e300})
        x.insert(x.begin() + 37 * int(x.size() % 11), odd);
    for (double p : {1.0, 0.5, 0.7, 1.0 / 3.0, 2.0, 16.0, 17.0, -0.5, 0.0, inf, nan}) {
        std::vector<double> plain(x.size(), -1.0);
        zo::gbce_level_powers_plain(x.data(), int32_t(x.size()), p, plain.data());
        for (variant v : zo_test::fast_variants()) {
            forced f(v);
            // Starting three doubles in shifts input and output alike and changes the count from
            // 710 to 707, so a kernel that works in blocks meets another alignment and another
            // remainder.
            for (size_t from : {size_t{0}, size_t{3}}) {
                // The filler differs from the plain one on purpose: an entry that neither form
                // writes then fails the comparison too.
                std::vector<double> fast(x.size(), -2.0);
                zo::gbce_level_powers_fast(x.data() + from, int32_t(x.size() - from), p,
                                           fast.data() + from);
                EXPECT_EQ(std::memcmp(plain.data() + from, fast.data() + from,
                                      (x.size() - from) * sizeof(double)),
                          0)
                    << zo::kernel::name(v) << ": power " << p << " from " << from;
            }
        }
    }
}

TEST(GbceLevelPowers, TheFirstPowerIsTheLevelAndTheRestHoldTheSeriesAccuracy) {
    double worst = 0.0;
    for (int i = 1; i < 65025; i += 7) {
        const double x = double(i) / 65025.0;
        // Power 1 has to return the level itself with no rounding, hence the exact comparison. The
        // other powers are held to a relative bound.
        EXPECT_EQ(zo::gbce_level_power(x, 1.0), x);
        for (double p : {0.5, 0.7, 0.35}) {
            const double exact = std::pow(x, p);
            worst = std::max(worst, std::fabs(zo::gbce_level_power(x, p) - exact) / exact);
        }
    }
    EXPECT_LT(worst, 1e-11);
    // Zero is checked by itself because the loop above starts at 1 to keep its divisor nonzero.
    EXPECT_EQ(zo::gbce_level_power(0.0, 0.5), 0.0);
    EXPECT_EQ(zo::gbce_level_power(0.5, 20.0), std::pow(0.5, 20.0));
}

}  // namespace
