// The grid gamma's level logarithms, fast against plain in every variant the
// processor runs: the power sums the gamma search takes of them give the same
// bits, whether the fast form held the levels by entry (grids of a few
// levels, clipped cells and an exposure change that sends levels under the
// floor) or declined and took the plain form (too many levels, or more than
// the most it may hold).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "adaptation/gtm_cell_logs.h"
#include "adaptation/gtm_power_kernel.h"
#include "tests/support/kernel_variants.h"
#include "toolkit/kernel_dispatch.h"

namespace {

using zo::kernel::variant;

constexpr float min_level = 1.0f / 65536.0f;

struct logs_case {
    const char *name;
    size_t cells;
    uint32_t levels;  // distinct values drawn, 0 for any
    float s;
    int32_t most;
    bool by_index;  // what the fast form does
};

const logs_case cases[] = {
    {"few_levels", 4800, 40, 1.0f, 2048, true},
    {"few_levels_change", 4800, 40, 1.7f, 2048, true},
    {"under_the_floor", 300, 5, 1e-6f, 150, true},
    {"one_level", 7, 1, 1.0f, 3, true},
    {"any_level", 4800, 0, 1.0f, 2048, false},
    {"more_than_most", 4800, 40, 1.0f, 10, false},
};

std::vector<float> cells_of(const logs_case &c, std::mt19937 &rng) {
    std::vector<float> palette(c.levels);
    std::uniform_real_distribution<float> level(0.0f, 1.2f);
    for (float &p : palette) p = level(rng);
    std::vector<float> cells(c.cells);
    for (float &x : cells) x = c.levels ? palette[rng() % c.levels] : level(rng);
    return cells;
}

struct held {
    bool by_index = false;
    std::vector<double> logs, distinct_logs;
    std::vector<uint16_t> index;
    std::vector<float> distinct;
    int32_t distinct_count = 0;

    held(const std::vector<float> &cells, const logs_case &c, bool fast)
        : logs(cells.size()),
          distinct_logs(zo::gtm_max_distinct_levels),
          index(cells.size()),
          distinct(zo::gtm_max_distinct_levels) {
        const zo::gtm_cell_logs_pass p{cells.data(),        cells.size(),    c.s,
                                       min_level,           c.most,          logs.data(),
                                       index.data(),        distinct.data(), &distinct_count,
                                       distinct_logs.data()};
        by_index = fast ? zo::gtm_cell_logs.fast()(p) : zo::gtm_cell_logs_plain(p);
    }

    double power_sum(float p) {
        const int32_t n = static_cast<int32_t>(logs.size());
        std::vector<float> powers(zo::gtm_max_distinct_levels);
        return by_index ? zo::gtm_indexed_log_power_sum_fast(distinct_logs.data(), distinct_count,
                                                             index.data(), n, p, powers.data())
                        : zo::gtm_log_power_sum(nullptr, logs.data(), nullptr, n, p);
    }
};

TEST(GtmCellLogsFast, PowerSumsMatchPlainWhetherHeldByEntryOrNot) {
    std::mt19937 rng(45);
    for (const logs_case &c : cases) {
        const std::vector<float> cells = cells_of(c, rng);
        zo::kernel::force(variant::plain);
        held plain(cells, c, false);
        ASSERT_FALSE(plain.by_index) << c.name;
        std::vector<double> expected;
        for (float p : {0.45f, 1.0f, 2.2f}) expected.push_back(plain.power_sum(p));
        for (variant v : zo_test::fast_variants()) {
            zo::kernel::force(v);
            held fast(cells, c, true);
            EXPECT_EQ(fast.by_index, c.by_index) << c.name << " " << zo::kernel::name(v);
            size_t k = 0;
            for (float p : {0.45f, 1.0f, 2.2f}) {
                const double got = fast.power_sum(p);
                EXPECT_EQ(std::memcmp(&got, &expected[k++], sizeof got), 0)
                    << c.name << " p " << p << " " << zo::kernel::name(v);
            }
        }
        zo::kernel::reset();
    }
}

}  // namespace
