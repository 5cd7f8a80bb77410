// The p-norm's batched powers against the plain sums, bit for bit, in every
// kernel variant: runs of every length (whole groups of four lanes and a
// remainder), products of every magnitude, the extremes, and squares on and
// next to rounding midpoints, which must fall back to pow lane by lane in
// the middle of a group whose other lanes keep their squares.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "awb/awb_p_norm_batch.h"
#include "awb/awb_p_norm_power.h"
#include "tests/support/kernel_variants.h"
#include "toolkit/kernel_dispatch.h"

namespace {

struct candidate {
    uint32_t r, g, b, response;
};

using run = std::vector<candidate>;

// The sums as the plain pass builds them, then as the batch does, from the
// same start, one batch after another.
void expect_same_sums(const run &candidates, uint32_t p, const char *what) {
    const double start[3] = {0.0, 1.5, 12345678.0};
    double plain[3] = {start[0], start[1], start[2]};
    for (const candidate &c : candidates) {
        plain[0] += zo::awb_p_norm_power_plain(c.r, c.response, p);
        plain[1] += zo::awb_p_norm_power_plain(c.g, c.response, p);
        plain[2] += zo::awb_p_norm_power_plain(c.b, c.response, p);
    }
    for (zo::kernel::variant v : zo_test::fast_variants()) {
        zo::kernel::force(v);
        double fast[3] = {start[0], start[1], start[2]};
        zo::awb_p_norm_batch batch;
        for (const candidate &c : candidates)
            zo::awb_p_norm_gather(batch, c.r, c.g, c.b, c.response, p, fast);
        if (batch.count) zo::awb_p_norm_add_powers(batch, p, fast);
        EXPECT_EQ(batch.count, 0u);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(std::bit_cast<uint64_t>(fast[c]), std::bit_cast<uint64_t>(plain[c]))
                << what << ": " << zo::kernel::name(v) << " p " << p << " channel " << c << " of "
                << candidates.size() << " candidates";
    }
    zo::kernel::reset();
}

const uint32_t exponents[] = {0, 1, 2, 3, 7};

TEST(PNormBatch, SumsRunsOfEveryLengthAsThePlainPass) {
    std::mt19937 rng32(3);
    const auto rng = [&rng32] { return static_cast<uint32_t>(rng32()); };
    for (uint32_t p : exponents)
        for (size_t length : {size_t{0}, size_t{1}, size_t{3}, size_t{4}, size_t{5}, size_t{63},
                              size_t{64}, size_t{65}, size_t{130}, size_t{1001}}) {
            run candidates(length);
            for (candidate &c : candidates)
                c = {rng() % 256, rng() % 256, rng() % 256,
                     static_cast<uint32_t>(rng() >> (rng() % 32))};
            expect_same_sums(candidates, p, "random");
        }
}

TEST(PNormBatch, SumsTheExtremesAsThePlainPass) {
    const uint32_t levels[] = {0, 1, 2, 127, 128, 254, 255};
    const uint32_t responses[] = {0u,          1u,          3u,         (1u << 13) + 1,
                                  1u << 26,    94906265u,   94906267u,  0x7fffffffu,
                                  0x80000000u, 0xfffffffeu, 0xffffffffu};
    run candidates;
    for (uint32_t r : levels)
        for (uint32_t g : levels)
            for (uint32_t k : responses) candidates.push_back({r, g, 255 - r, k});
    for (uint32_t p : exponents) expect_same_sums(candidates, p, "extremes");
}

// An odd x between 2^26.5 and 2^27 squares to a tie of double; such lanes
// sit among lanes of ordinary products.
TEST(PNormBatch, FallsBackLaneByLaneNextToRoundingMidpoints) {
    std::mt19937 rng32(17);
    const auto rng = [&rng32] { return static_cast<uint32_t>(rng32()); };
    run candidates;
    for (int i = 0; i < 4000; ++i) {
        const uint32_t odd = (94906266u + (rng() % 39311616u)) | 1u;
        const uint32_t ordinary = 100000u + rng() % 100000000u;
        const bool tie = rng() % 3 == 0;
        candidates.push_back({tie ? 1u : rng() % 256, rng() % 2 ? 2u : rng() % 256,
                              tie ? 4u : rng() % 256, tie ? odd : ordinary});
    }
    for (uint32_t response : {94906265u, 94906266u, 134217727u, 134217726u})
        candidates.push_back({1, 2, 32, response});
    int fallbacks = 0;
    for (const candidate &c : candidates) {
        double square;
        fallbacks += !zo::square_like_pow(uint64_t{c.r} * c.response, square);
    }
    ASSERT_GT(fallbacks, 500);
    for (uint32_t p : {1u, 2u}) expect_same_sums(candidates, p, "midpoints");
}

}  // namespace
