// The level powers: the plain form against the exact power (long double)
// and std::pow over the levels and exponents GTM takes, its exact cases, and
// the fast forms against the plain one bit for bit in every variant the
// processor runs, with 0, negatives, NaN, infinities and subnormals among
// the levels and at counts around the lane width; and the sums over levels
// given as entries of a table of distinct logarithms.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "adaptation/gtm_power_kernel.h"
#include "tests/support/kernel_variants.h"
#include "toolkit/kernel_dispatch.h"

namespace {

using zo::kernel::variant;

struct forced {
    explicit forced(variant v) { zo::kernel::force(v); }
    ~forced() { zo::kernel::reset(); }
};

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Float steps between a and b, both finite and of one sign.
int64_t steps_apart(float a, float b) {
    const int64_t d = int64_t(std::bit_cast<int32_t>(a)) - int64_t(std::bit_cast<int32_t>(b));
    return d < 0 ? -d : d;
}

bool same_bits(const std::vector<float> &a, const std::vector<float> &b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(GtmPower, CorrectlyRoundedNearlyEverywhereAndWithinAStepOfPow) {
    std::mt19937 rng(481);
    std::uniform_real_distribution<float> level(0.0f, 1.0f), exponent(0.05f, 4.0f);
    int64_t misrounded = 0;
    const int64_t trials = 200000;
    for (int64_t t = 0; t < trials; ++t) {
        float x = level(rng);
        if (t % 4 == 0) x = std::ldexp(x, -int(rng() % 140));  // deep shadows, subnormals
        if (!(x > 0.0f)) continue;
        const float p = t % 8 == 1 ? 1.0f / exponent(rng) : exponent(rng);
        const float ours = zo::gtm_power(x, p);
        const long double exact =
            std::pow(static_cast<long double>(x), static_cast<long double>(p));
        const float rounded = static_cast<float>(exact);
        EXPECT_LE(steps_apart(ours, std::pow(x, p)), 1) << x << "^" << p;
        EXPECT_LE(steps_apart(ours, rounded), 1) << x << "^" << p;
        misrounded += ours != rounded;
    }
    // Only powers within about 1e-12 of a midpoint may round the other way.
    EXPECT_LE(misrounded, trials / 10000);
}

TEST(GtmPower, ExactCases) {
    std::mt19937 rng(482);
    std::uniform_real_distribution<float> level(0.0f, 4.0f);
    for (int t = 0; t < 10000; ++t) {
        float x = level(rng);
        if (t % 3 == 0) x = std::ldexp(x, -int(rng() % 150));
        if (!(x > 0.0f)) continue;
        EXPECT_EQ(zo::gtm_power(x, 1.0f), x) << x;
        EXPECT_EQ(zo::gtm_power(x, 0.0f), 1.0f) << x;
        EXPECT_EQ(zo::gtm_power(1.0f, level(rng)), 1.0f);
    }
    EXPECT_EQ(zo::gtm_power(0.5f, 2.0f), 0.25f);
    EXPECT_EQ(zo::gtm_power(0.25f, 0.5f), 0.5f);
    EXPECT_EQ(zo::gtm_power(std::numeric_limits<float>::max(), 2.0f), inf);
    EXPECT_EQ(zo::gtm_power(std::numeric_limits<float>::denorm_min(), 2.0f), 0.0f);
}

TEST(GtmPower, OtherLevelsAndExponentsTakePow) {
    const float levels[] = {0.0f, -0.0f, -0.5f, -2.0f, nan, inf, -inf, 0.5f};
    const float exponents[] = {0.0f, 1.0f, 2.0f, 0.45f, -1.0f, inf, -inf, nan};
    for (float x : levels) {
        for (float p : exponents) {
            if (zo::gtm_power_ordinary(x, p)) continue;
            const float ours = zo::gtm_power(x, p), libm = std::pow(x, p);
            EXPECT_EQ(std::bit_cast<uint32_t>(ours), std::bit_cast<uint32_t>(libm))
                << x << "^" << p;
        }
    }
}

// Random levels with some specials; the first eight are finite.
std::vector<float> random_levels(std::mt19937 &rng, size_t n, uint32_t specials_taken = 12) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float specials[] = {0.0f,
                              -0.0f,
                              1.0f,
                              -0.5f,
                              1.5f,
                              std::nextafter(1.0f, 0.0f),
                              std::numeric_limits<float>::denorm_min(),
                              1e-30f,
                              3e4f,
                              nan,
                              inf,
                              -inf};
    std::vector<float> x(n);
    for (float &v : x) v = rng() % 5 == 0 ? specials[rng() % specials_taken] : unit(rng);
    return x;
}

const int32_t counts[] = {0, 1, 3, 7, 8, 9, 15, 16, 17, 255, 2047, 4800};
const float exponents[] = {0.45f, 1.0f, 2.2f, 0.0f, -0.7f, 37.0f, nan, inf};

TEST(GtmPower, FastPowersMatchPlain) {
    std::mt19937 rng(483);
    for (int32_t count : counts) {
        const std::vector<float> x = random_levels(rng, size_t(count) + 1);
        for (float p : exponents) {
            std::vector<float> plain(x.size(), -1.0f), fast = plain;
            zo::gtm_powers_plain(x.data(), count, p, plain.data());
            for (variant v : zo_test::fast_variants()) {
                forced f(v);
                std::fill(fast.begin(), fast.end(), -1.0f);
                zo::gtm_powers_fast(x.data(), count, p, fast.data());
                EXPECT_TRUE(same_bits(plain, fast))
                    << zo::kernel::name(v) << ", " << count << " levels, p " << p;
                // In place, as the tone curve takes them.
                std::vector<float> in_place = x;
                zo::gtm_powers_fast(in_place.data(), count, p, in_place.data());
                in_place.back() = -1.0f;
                EXPECT_TRUE(same_bits(plain, in_place)) << zo::kernel::name(v) << ", in place";
            }
        }
    }
}

// Same bits; of two NaN sums only that both are NaN: which of two NaNs an
// addition passes on depends on the operand order the compiler picks, which
// neither form fixes.
bool same_sum(double a, double b) {
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b) ||
           (std::isnan(a) && std::isnan(b));
}

TEST(GtmPower, FastSumsMatchPlain) {
    std::mt19937 rng(484);
    for (int32_t count : counts) {
        for (uint32_t specials : {8u, 12u}) {
            const std::vector<float> x = random_levels(rng, size_t(count), specials);
            std::vector<uint32_t> w(x.size());
            for (uint32_t &b : w) b = rng() % 3 == 0 ? 0u : (rng() % 2 ? UINT32_MAX : rng() % 5000);
            for (float p : exponents) {
                for (const uint32_t *weights : std::vector<const uint32_t *>{nullptr, w.data()}) {
                    const double plain = zo::gtm_power_sum_plain(x.data(), weights, count, p);
                    for (variant v : zo_test::fast_variants()) {
                        forced f(v);
                        const double fast = zo::gtm_power_sum_fast(x.data(), weights, count, p);
                        EXPECT_TRUE(same_sum(plain, fast))
                            << zo::kernel::name(v) << ", " << count << " levels, p " << p
                            << (weights ? ", weighted" : "");
                    }
                }
            }
        }
    }
}

TEST(GtmPower, LogarithmsTakenOnceGiveTheSameSums) {
    std::mt19937 rng(485);
    for (int32_t count : counts) {
        for (uint32_t specials : {8u, 12u}) {
            const std::vector<float> x = random_levels(rng, size_t(count), specials);
            std::vector<double> plain_logs(x.size() + 1, -1.0), fast_logs = plain_logs;
            zo::gtm_level_logs_plain(x.data(), count, plain_logs.data());
            std::vector<uint32_t> w(x.size());
            for (uint32_t &b : w) b = rng() % 3 == 0 ? 0u : rng() % 5000;
            for (variant v : zo_test::fast_variants()) {
                forced f(v);
                std::fill(fast_logs.begin(), fast_logs.end(), -1.0);
                zo::gtm_level_logs_fast(x.data(), count, fast_logs.data());
                EXPECT_EQ(std::memcmp(plain_logs.data(), fast_logs.data(),
                                      plain_logs.size() * sizeof(double)),
                          0)
                    << zo::kernel::name(v) << ", " << count << " levels";
            }
            for (float p : exponents) {
                for (const uint32_t *weights : std::vector<const uint32_t *>{nullptr, w.data()}) {
                    const double direct = zo::gtm_power_sum_plain(x.data(), weights, count, p);
                    const double plain =
                        zo::gtm_log_power_sum_plain(x.data(), plain_logs.data(), weights, count, p);
                    EXPECT_TRUE(same_sum(direct, plain)) << count << " levels, p " << p;
                    for (variant v : zo_test::fast_variants()) {
                        forced f(v);
                        const double fast = zo::gtm_log_power_sum_fast(x.data(), plain_logs.data(),
                                                                       weights, count, p);
                        EXPECT_TRUE(same_sum(plain, fast))
                            << zo::kernel::name(v) << ", " << count << " levels, p " << p;
                    }
                }
            }
        }
    }
}

// Without the levels, from the logarithms of ordinary levels alone.
TEST(GtmPower, LogarithmsOfOrdinaryLevelsStandForTheLevels) {
    std::mt19937 rng(487);
    std::uniform_real_distribution<float> unit(0x1p-16f, 1.0f);
    for (int32_t count : counts) {
        std::vector<float> x(static_cast<size_t>(count));
        for (float &v : x) v = rng() % 7 == 0 ? std::ldexp(unit(rng), -120) : unit(rng);
        std::vector<double> logs(x.size());
        zo::gtm_level_logs_plain(x.data(), count, logs.data());
        for (int32_t i = 0; i < count; ++i)
            EXPECT_EQ(zo::gtm_level_of(nullptr, logs.data(), i), x[i]);
        for (float p : exponents) {
            const double direct = zo::gtm_power_sum_plain(x.data(), nullptr, count, p);
            const double plain =
                zo::gtm_log_power_sum_plain(nullptr, logs.data(), nullptr, count, p);
            EXPECT_TRUE(same_sum(direct, plain)) << count << " levels, p " << p;
            for (variant v : zo_test::fast_variants()) {
                forced f(v);
                EXPECT_TRUE(same_sum(
                    plain, zo::gtm_log_power_sum_fast(nullptr, logs.data(), nullptr, count, p)))
                    << zo::kernel::name(v) << ", " << count << " levels, p " << p;
            }
        }
    }
}

// Levels that repeat, given by their entries in a table of distinct
// logarithms (tables around the lane widths, down to a single level, with
// subnormal levels among them), against the plain sum over each level's own
// logarithm.
TEST(GtmPower, IndexedLogarithmsGiveTheSameSums) {
    std::mt19937 rng(489);
    std::uniform_real_distribution<float> unit(0x1p-16f, 1.0f);
    const int32_t tables[] = {1, 15, 16, 17, 300, 2048};
    for (int32_t count : counts) {
        for (int32_t distinct : tables) {
            std::vector<float> levels(static_cast<size_t>(distinct));
            for (float &v : levels) v = rng() % 7 == 0 ? std::ldexp(unit(rng), -120) : unit(rng);
            std::vector<double> logs(levels.size());
            zo::gtm_level_logs_plain(levels.data(), distinct, logs.data());
            std::vector<uint16_t> index(static_cast<size_t>(count));
            std::vector<double> own(index.size());
            for (size_t i = 0; i < index.size(); ++i) {
                index[i] = static_cast<uint16_t>(rng() % static_cast<uint32_t>(distinct));
                own[i] = logs[index[i]];
            }
            for (float p : exponents) {
                const double plain =
                    zo::gtm_log_power_sum_plain(nullptr, own.data(), nullptr, count, p);
                for (variant v : zo_test::fast_variants()) {
                    forced f(v);
                    std::vector<float> powers(levels.size(), -1.0f);
                    const double fast = zo::gtm_indexed_log_power_sum_fast(
                        logs.data(), distinct, index.data(), count, p, powers.data());
                    EXPECT_TRUE(same_sum(plain, fast)) << zo::kernel::name(v) << ", " << count
                                                       << " levels of " << distinct << ", p " << p;
                }
            }
        }
    }
}

// The plain sum's order: term i into running sum i mod 8, joined pairwise.
TEST(GtmPower, SumsJoinEightRunningSumsPairwise) {
    std::vector<float> x(11, 1.0f);
    std::vector<uint32_t> w = {1u << 30, 1, 1, 1, 1, 1, 1, 1, 1u << 30, 3, 5};
    // Sums: 2^30 + 2^30, 4, 6, 1, 1, 1, 1, 1; pairs 2^31 + 1, 5, 7, 2.
    EXPECT_EQ(zo::gtm_power_sum_plain(x.data(), w.data(), 11, 1.0f),
              (double(1u << 31) + 1.0 + 7.0) + (5.0 + 2.0));
}

// A histogram's power moments: the series within 1e-10 of std::pow's sums,
// the fast forms bit for bit the plain one in every variant, over bin counts
// around the step of eight, empty and full bins, and exponents at and beyond
// the series' limits (where std::pow takes over in every form).
TEST(GtmPowerMoments, FastMatchPlainAndPlainIsWithinItsAccuracy) {
    struct Case {
        const char *name;
        double e1, e2;
        bool series;
    };
    const Case cases[] = {
        {"the WDR exponents", 0.3, 1.4, true},
        {"a zero exponent gives the bin counts", 0.0, 0.45, true},
        {"negative exponents", -1.5, -0.2, true},
        {"at the limit", 16.0, -16.0, true},
        {"beyond the limit", 0.5, 16.5, false},
        {"a NaN exponent", 0.5, std::numeric_limits<double>::quiet_NaN(), false},
        {"an infinite exponent", -std::numeric_limits<double>::infinity(), 1.0, false},
    };
    std::mt19937 rng(489);
    for (uint32_t bins : {3u, 8u, 9u, 16u, 17u, 64u, 255u, 256u, 1024u, 4096u, 5000u}) {
        std::vector<uint32_t> h(bins);
        for (uint32_t &b : h)
            b = rng() % 4 == 0 ? 0u : (rng() % 9 == 0 ? UINT32_MAX : rng() % 5000);
        const double top = static_cast<double>(bins - 1);
        for (uint32_t end : {bins - 1, bins / 2 + 1}) {
            for (const Case &c : cases) {
                double low = -1.0, high = -1.0;
                zo::gtm_power_moments_plain(h.data(), end, top, c.e1, c.e2, &low, &high);
                const bool series = c.series && top <= 4095.0;
                EXPECT_EQ(zo::gtm_moments_in_series(top, c.e1, c.e2), series) << c.name;
                double pow_low = 0.0, pow_high = 0.0;
                for (uint32_t j = 1; j < end; ++j) {
                    pow_low += h[j] * std::pow(j / top, c.e1);
                    pow_high += h[j] * std::pow(j / top, c.e2);
                }
                if (std::isfinite(pow_low) && std::isfinite(pow_high)) {
                    EXPECT_NEAR(low, pow_low, 1e-10 * pow_low) << c.name << ", " << bins;
                    EXPECT_NEAR(high, pow_high, 1e-10 * pow_high) << c.name << ", " << bins;
                }
                for (variant v : zo_test::fast_variants()) {
                    forced f(v);
                    double fast_low = -2.0, fast_high = -2.0;
                    zo::gtm_power_moments_fast(h.data(), end, top, c.e1, c.e2, &fast_low,
                                               &fast_high);
                    EXPECT_TRUE(same_sum(low, fast_low) && same_sum(high, fast_high))
                        << zo::kernel::name(v) << ", " << c.name << ", " << bins << " bins to "
                        << end;
                }
            }
        }
    }
}

// The moments' order: term j into running sum (j - 1) mod 8, joined
// pairwise, and a power of 0 gives each bin's count exactly.
TEST(GtmPowerMoments, JoinEightRunningSumsPairwise) {
    std::vector<uint32_t> h = {7, 1u << 30, 1, 1, 1, 1, 1, 1, 1, 1u << 30, 3, 5, 9};
    double low = 0.0, high = 0.0;
    zo::gtm_power_moments_plain(h.data(), 12, 12.0, 0.0, 0.0, &low, &high);
    EXPECT_EQ(low, (double(1u << 31) + 1.0 + 7.0) + (5.0 + 2.0));
    EXPECT_EQ(high, low);
}

}  // namespace
