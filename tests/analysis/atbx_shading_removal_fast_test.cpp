// The shading removal's fast form against the plain one, and the shading's
// application's likewise, bit for bit in
// every variant the processor runs: random cells and gains with the extremes
// of both (gains of 0, 1 and 65535, bytes of 0 and 255), every fraction-bit
// count the tables may carry and grids that end inside a chunk or inside a
// run of sixteen cells.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "analysis/atbx_shading_removal_kernel.h"
#include "tests/support/kernel_variants.h"
#include "toolkit/kernel_dispatch.h"

namespace {

using zo::kernel::variant;

using shading_pass = void (*)(const atbx_shading_removal_pass &);

void expect_fast_matches_plain(shading_pass plain_form, shading_pass fast_form) {
    std::mt19937 rng(21);
    for (size_t cells : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{63}, size_t{64},
                         size_t{65}, size_t{81}, size_t{4800}}) {
        std::vector<rgbs_cell> in(cells + 1);
        for (rgbs_cell &c : in) {
            auto byte = [&] { return uint8_t(rng() % 8 == 0 ? (rng() % 2 ? 255 : 0) : rng()); };
            c = {byte(), byte(), byte(), byte(), uint8_t(rng())};
        }
        std::vector<uint16_t> gains(4 * cells + 1);
        const uint16_t odd[] = {0, 1, 2, 65535, 32768, 4095, 4096, 4097};
        for (uint16_t &g : gains)
            g = rng() % 6 == 0 ? odd[rng() % std::size(odd)] : uint16_t(rng());
        for (uint32_t shift = 0; shift <= 16; ++shift) {
            SCOPED_TRACE(testing::Message() << cells << " cells, " << shift << " fraction bits");
            // One cell more than the grid: a form writing past the grid changes it.
            auto run = [&](variant v) {
                std::vector<rgbs_cell> out(cells + 1, rgbs_cell{7, 7, 7, 7, 7});
                const uint16_t *g = gains.data();
                const atbx_shading_removal_pass pass{
                    in.data(), out.data(),    cells,         g,
                    g + cells, g + 2 * cells, g + 3 * cells, shift};
                zo::kernel::force(v);
                (v == variant::plain ? plain_form : fast_form)(pass);
                zo::kernel::reset();
                return out;
            };
            const std::vector<rgbs_cell> plain = run(variant::plain);
            for (variant v : zo_test::fast_variants()) {
                SCOPED_TRACE(zo::kernel::name(v));
                const std::vector<rgbs_cell> fast = run(v);
                EXPECT_EQ(std::memcmp(fast.data(), plain.data(), fast.size() * sizeof(rgbs_cell)),
                          0);
            }
        }
    }
}

TEST(ShadingRemovalFast, MatchesPlainOnEveryShiftSizeAndExtreme) {
    expect_fast_matches_plain(atbx_remove_shading_plain, atbx_remove_shading_fast);
}

TEST(ShadingApplicationFast, MatchesPlainOnEveryShiftSizeAndExtreme) {
    expect_fast_matches_plain(atbx_apply_shading_plain, atbx_apply_shading_fast);
}

}  // namespace
