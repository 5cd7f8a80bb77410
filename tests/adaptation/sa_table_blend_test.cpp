// The fast weighted addition of a shading table against its plain reference,
// bit for bit, over every variant this processor runs.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "adaptation/sa_table_blend.h"
#include "tests/support/kernel_variants.h"

namespace {

TEST(SaTableBlendFast, MatchesThePlainFormBitForBit) {
    std::mt19937 rng(113);
    const uint32_t weights[] = {0, 1, 255, 256, 257, 4096, 65535};
    for (int trial = 0; trial < 400; ++trial) {
        const uint32_t width = 1 + rng() % 40, height = 1 + rng() % 9;
        const uint32_t stride = width + rng() % 5;
        std::vector<uint16_t> from(size_t{stride} * height);
        // Small, mid-range and full-scale entries, so that the terms and the
        // sums saturate in some cells and not in others.
        const uint32_t top = trial % 3 == 0 ? 64 : trial % 3 == 1 ? 8192 : 65536;
        for (uint16_t &v : from) v = uint16_t(rng() % top);
        std::vector<uint16_t> start(size_t{width} * height);
        for (uint16_t &v : start) v = uint16_t(trial % 4 == 0 ? 65535 - rng() % 3 : rng() % 40000);
        const uint32_t weight = trial % 2 ? weights[rng() % std::size(weights)] : rng() % 65536;
        const uint32_t shift = uint32_t(trial) % (zo::sa_blend_shift_max + 1);
        const auto run = [&](zo::kernel::variant v) {
            std::vector<uint16_t> to = start;
            const zo::sa_table_blend b{from.data(), stride, to.data(), width,
                                       height,      weight, shift};
            zo::kernel::force(v);
            if (v == zo::kernel::variant::plain)
                zo::sa_blend_table_plain(b);
            else
                zo::sa_blend_table_fast(b);
            zo::kernel::reset();
            return to;
        };
        const std::vector<uint16_t> plain = run(zo::kernel::variant::plain);
        for (zo::kernel::variant v : zo_test::fast_variants())
            ASSERT_EQ(run(v), plain) << "trial " << trial << ", " << zo::kernel::name(v)
                                     << ", weight " << weight << ", shift " << shift;
    }
}

}  // namespace
