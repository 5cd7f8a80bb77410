// The white map's numbered sums against the plain form's candidate by
// candidate additions, bit for bit, in every kernel variant: candidate counts
// of whole blocks of eight and remainders, numbers outside the map (band -1,
// weight +0) among placed ones, weights of -0 and below 0, from chains that
// already hold sums.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "awb/awb_white_map_sums.h"
#include "tests/support/kernel_variants.h"
#include "toolkit/kernel_dispatch.h"

namespace {

// Chains start unequal and the counts at 3, 2, 1, so a kernel that overwrites sums or mixes up
// chains shows. y[0] starts as -0, since -0.5 times 0 keeps the sign.
zo::awb_white_map_sums started() {
    zo::awb_white_map_sums s;
    for (uint32_t l = 0; l < zo::awb_chain_count; ++l) {
        s.x[l] = 0.25f * static_cast<float>(l);
        s.y[l] = -0.5f * static_cast<float>(l);
        s.weight[l] = static_cast<float>(l);
    }
    s.counts[0] = 3;
    s.counts[1] = 2;
    s.counts[2] = 1;
    return s;
}

// Compares bit patterns because float equality takes -0 and +0 as equal and a NaN as unequal to
// itself.
std::vector<uint32_t> bits_of(const zo::awb_white_map_sums &s) {
    std::vector<uint32_t> v;
    for (const float *chain : {s.x, s.y, s.weight})
        for (uint32_t l = 0; l < zo::awb_chain_count; ++l)
            v.push_back(std::bit_cast<uint32_t>(chain[l]));
    for (int32_t c : s.counts) v.push_back(static_cast<uint32_t>(c));
    return v;
}

TEST(WhiteMapSums, NumberedCandidatesAddAsThePlainForm) {
    const float weights[] = {0.0f, -0.0f, 1.0f, 0.2f, 0.09f, -1.5f, 0.001f, 3.0e-5f};
    // 1001 is 125 blocks of eight and one over; 0 must leave the started sums untouched.
    for (uint32_t count : {0u, 1u, 7u, 8u, 9u, 63u, 64u, 65u, 1001u}) {
        std::mt19937 rng(count);
        std::vector<::awb_level_band> placed(37);
        for (::awb_level_band &p : placed) {
            // The remainder 0 .. 3 becomes band -1 .. 2; the cast comes before the subtraction,
            // which would wrap in unsigned arithmetic.
            const int32_t band = static_cast<int32_t>(rng() % 4) - 1;
            p = {band, band < 0 ? 0.0f : weights[rng() % std::size(weights)]};
        }
        std::vector<polygon_vertex> candidates(count);
        std::vector<uint32_t> numbers(count);
        for (uint32_t i = 0; i < count; ++i) {
            numbers[i] = static_cast<uint32_t>(rng() % placed.size());
            // Braces evaluate left to right, so the draws keep their order and the seed fixes the
            // data.
            candidates[i] = {static_cast<float>(rng() % 4096) / 1024.0f,
                             static_cast<float>(rng() % 4096) / 1024.0f,
                             static_cast<float>(rng() % 256)};
        }
        zo::awb_white_map_sums plain = started();
        for (uint32_t i = 0; i < count; ++i) {
            const ::awb_level_band &at = placed[numbers[i]];
            // A skipped candidate still uses up its index, so those after it keep their own i.
            if (at.band >= 0) plain.add(i, candidates[i], at.band, at.weight);
        }
        for (zo::kernel::variant v : zo_test::fast_variants()) {
            zo::kernel::force(v);
            zo::awb_white_map_sums fast = started();
            zo::awb_white_map_add_numbered(fast, candidates.data(), numbers.data(), placed.data(),
                                           count);
            // EXPECT rather than ASSERT: a mismatch must not return before the reset below, or
            // later tests would run on the forced variant.
            EXPECT_EQ(bits_of(fast), bits_of(plain)) << zo::kernel::name(v) << " count " << count;
        }
        zo::kernel::reset();
    }
}

}  // namespace
