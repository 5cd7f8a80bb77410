// The colour variation's fast walk along the locus against the plain
// placement, bit for bit in every variant the processor runs: random loci of
// every length around the vector widths (lines in any direction, so that the
// first line passed need not be the one the order suggests), points on the
// lines' starts, far away, infinite and NaN; and a locus too long to hold.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "analysis/atbx_lse_locus_walk.h"
#include "core/config/colour_science.h"
#include "tests/support/kernel_variants.h"
#include "toolkit/kernel_dispatch.h"

namespace {

using zo_test::fast_variants;

struct placement {
    result_code rc;
    float index;
    uint32_t cct;
    float weight;

    bool operator==(const placement &o) const {
        return rc == o.rc && std::memcmp(&index, &o.index, sizeof index) == 0 && cct == o.cct &&
               std::memcmp(&weight, &o.weight, sizeof weight) == 0;
    }
};

std::vector<locus_point> random_locus(std::mt19937 &rng, uint32_t count) {
    std::uniform_real_distribution<float> at(0.2f, 1.2f), run(-0.3f, 0.3f);
    std::vector<locus_point> points(count);
    for (uint32_t j = 0; j < count; ++j) {
        locus_point &p = points[j];
        p.x = at(rng);
        p.y = at(rng);
        p.cct = int32_t(2000 + 300 * j);
        p.tangent.slope = run(rng);
        p.tangent.intercept = run(rng);
        directed_edge &e = p.isotemperature;
        e.x0 = p.x + run(rng);
        e.y0 = p.y + run(rng);
        e.x1 = e.x0 + run(rng);
        e.y1 = e.y0 + run(rng);
    }
    return points;
}

std::vector<std::array<float, 2>> points_for(std::mt19937 &rng,
                                             const std::vector<locus_point> &locus) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<std::array<float, 2>> out = {{0.0f, 0.0f}, {inf, 0.5f}, {0.5f, -inf},
                                             {nan, 0.5f},  {0.5f, nan}, {1e30f, -1e30f}};
    std::uniform_real_distribution<float> near(0.0f, 1.5f);
    for (int i = 0; i < 200; ++i) out.push_back({near(rng), near(rng)});
    // On a line's start the side value is 0, which passes.
    for (const locus_point &p : locus) out.push_back({p.isotemperature.x0, p.isotemperature.y0});
    return out;
}

placement plain_of(const std::vector<locus_point> &locus, const std::array<float, 2> &at) {
    placement p{};
    p.rc = awb_sensor_rgb_to_cct_segment(locus.data(), at.data(), int32_t(locus.size()), &p.index,
                                         &p.cct, &p.weight);
    return p;
}

placement fast_of(const lse_locus_walk &walk, const std::vector<locus_point> &locus,
                  const std::array<float, 2> &at) {
    placement p{};
    p.rc = lse_place_on_locus_fast(walk, locus.data(), at.data(), int32_t(locus.size()), &p.index,
                                   &p.cct, &p.weight);
    return p;
}

TEST(LseLocusWalkFast, PlacesAsThePlainWalkOnEveryLocusLength) {
    std::mt19937 rng(48);
    for (uint32_t count :
         {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u, 100u}) {
        for (int trial = 0; trial < 4; ++trial) {
            const std::vector<locus_point> locus = random_locus(rng, count);
            lse_locus_walk walk;
            lse_hold_locus_walk(locus.data(), int32_t(count), walk);
            EXPECT_EQ(walk.count, count <= lse_locus_walk_limit ? count : 0u);
            for (const auto &at : points_for(rng, locus)) {
                const placement plain = plain_of(locus, at);
                for (zo::kernel::variant v : fast_variants()) {
                    zo::kernel::force(v);
                    const placement fast = fast_of(walk, locus, at);
                    zo::kernel::reset();
                    ASSERT_TRUE(fast == plain) << count << " lines, point " << at[0] << ", "
                                               << at[1] << ", " << zo::kernel::name(v) << ": index "
                                               << fast.index << " against " << plain.index;
                }
            }
        }
    }
}

// A walk held for another locus length is not used: the placement is the
// plain one.
TEST(LseLocusWalkFast, AWalkOfAnotherLengthFallsBackToThePlainWalk) {
    std::mt19937 rng(49);
    const std::vector<locus_point> locus = random_locus(rng, 12);
    lse_locus_walk walk;
    lse_hold_locus_walk(locus.data(), 5, walk);
    for (const auto &at : points_for(rng, locus))
        EXPECT_TRUE(fast_of(walk, locus, at) == plain_of(locus, at));
}

}  // namespace
