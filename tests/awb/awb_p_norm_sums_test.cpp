// The p-norm's powers of a run of cells at once against the plain sums, bit
// for bit, in every kernel variant: runs of every length (whole groups of
// eight lanes and a remainder), failing cells among passing ones, products
// of every magnitude and the extremes, from chains that already hold sums.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "awb/awb_p_norm_sums.h"
#include "tests/support/kernel_variants.h"
#include "toolkit/kernel_dispatch.h"

namespace {

struct cell {
    uint32_t r, g, b;
    int32_t response;
    bool passes;
};

using run = std::vector<cell>;

// Chains that hold sums already, as from earlier runs.
zo::awb_p_norm_sums started() {
    zo::awb_p_norm_sums s;
    for (int c = 0; c < 3; ++c)
        for (uint32_t l = 0; l < zo::awb_chain_count; ++l)
            s.chains[c][l] = c * 12345678.0 + l * 1.5;
    return s;
}

// The chains as the plain pass builds them cell by cell, then as the run
// kernel does, the run cut into pieces of 64 cells as the pass's runs are.
void expect_same_chains(const run &cells, uint32_t p, const char *what) {
    zo::awb_p_norm_sums plain = started();
    for (size_t i = 0; i < cells.size(); ++i)
        if (cells[i].passes)
            plain.add(static_cast<uint32_t>(i), cells[i].r, cells[i].g, cells[i].b,
                      static_cast<uint32_t>(cells[i].response), p);
    std::vector<uint32_t> r, g, b, keep;
    std::vector<int32_t> response;
    for (const cell &c : cells) {
        r.push_back(c.r);
        g.push_back(c.g);
        b.push_back(c.b);
        keep.push_back(c.passes ? ~0u : 0u);
        response.push_back(c.response);
    }
    for (zo::kernel::variant v : zo_test::fast_variants()) {
        zo::kernel::force(v);
        zo::awb_p_norm_sums fast = started();
        for (size_t first = 0; first < cells.size(); first += 64) {
            const uint32_t n = static_cast<uint32_t>(std::min<size_t>(64, cells.size() - first));
            zo::awb_p_norm_add_run(fast, r.data() + first, g.data() + first, b.data() + first,
                                   keep.data() + first, response.data() + first, n, p);
        }
        for (int c = 0; c < 3; ++c)
            for (uint32_t l = 0; l < zo::awb_chain_count; ++l)
                EXPECT_EQ(std::bit_cast<uint64_t>(fast.chains[c][l]),
                          std::bit_cast<uint64_t>(plain.chains[c][l]))
                    << what << ": " << zo::kernel::name(v) << " p " << p << " channel " << c
                    << " chain " << l << " of " << cells.size() << " cells";
    }
    zo::kernel::reset();
}

const uint32_t exponents[] = {0, 1, 2, 3, 7};

TEST(PNormRun, SumsRunsOfEveryLengthAsThePlainPass) {
    std::mt19937 rng32(3);
    const auto rng = [&rng32] { return static_cast<uint32_t>(rng32()); };
    for (uint32_t p : exponents)
        for (size_t length : {size_t{0}, size_t{1}, size_t{3}, size_t{7}, size_t{8}, size_t{9},
                              size_t{63}, size_t{64}, size_t{65}, size_t{130}, size_t{1001}}) {
            run cells(length);
            for (cell &c : cells)
                c = {rng() % 256, rng() % 256, rng() % 256,
                     static_cast<int32_t>(rng() >> (rng() % 32)), rng() % 4 != 0};
            expect_same_chains(cells, p, "random");
        }
}

TEST(PNormRun, SumsTheExtremesAsThePlainPass) {
    const uint32_t levels[] = {0, 1, 2, 127, 128, 254, 255};
    const uint32_t responses[] = {0u,          1u,          3u,         (1u << 13) + 1,
                                  1u << 26,    94906265u,   94906267u,  0x7fffffffu,
                                  0x80000000u, 0xfffffffeu, 0xffffffffu};
    run cells;
    for (uint32_t r : levels)
        for (uint32_t g : levels)
            for (uint32_t k : responses)
                cells.push_back({r, g, 255 - r, static_cast<int32_t>(k), (r + g + k) % 5 != 0});
    for (uint32_t p : exponents) expect_same_chains(cells, p, "extremes");
}

// A run of failing cells only adds nothing: every chain keeps its bits.
TEST(PNormRun, FailingCellsLeaveTheChainsAsTheyAre) {
    run cells(64, cell{200, 150, 100, 0x7fffffff, false});
    for (uint32_t p : exponents) expect_same_chains(cells, p, "failing");
}

}  // namespace
