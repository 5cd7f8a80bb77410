// The curve's stretch, fast against plain bit for bit in every variant the
// processor runs: black and span pairs that clip both ways, spans of 0,
// below 0, NaN and infinite, over runs that start and end around the vector
// widths; entries outside the run stay as they were.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "adaptation/gtm_config.h"
#include "adaptation/gtm_stretch_kernel.h"
#include "tests/support/kernel_variants.h"
#include "toolkit/kernel_dispatch.h"

namespace {

using zo::kernel::variant;

struct forced {
    explicit forced(variant v) { zo::kernel::force(v); }
    ~forced() { zo::kernel::reset(); }
};

TEST(GtmStretchFast, EntriesMatchPlain) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float pairs[][2] = {{0.0f, 1.0f}, {0.1f, 0.5f},  {0.9f, 0.001f}, {-0.2f, 3.0f},
                              {0.3f, 0.0f}, {0.3f, -0.4f}, {0.2f, nan},    {nan, 0.5f},
                              {0.1f, inf},  {-inf, 1.0f}};
    const uint32_t runs[][2] = {{1, 2048}, {0, 2048},  {1, 1}, {3, 12},
                                {7, 2040}, {100, 101}, {1, 9}};
    for (const auto &pair : pairs) {
        for (const auto &run : runs) {
            std::vector<float> plain(zo::gtm_table_size, -7.0f), fast = plain;
            zo::gtm_stretch_entries_plain(pair[0], pair[1], run[0], run[1], plain.data());
            for (variant v : zo_test::fast_variants()) {
                forced f(v);
                std::fill(fast.begin(), fast.end(), -7.0f);
                zo::gtm_stretch_entries_fast(pair[0], pair[1], run[0], run[1], fast.data());
                EXPECT_EQ(std::memcmp(plain.data(), fast.data(), plain.size() * sizeof(float)), 0)
                    << zo::kernel::name(v) << ", black " << pair[0] << ", span " << pair[1]
                    << ", run " << run[0] << ".." << run[1];
            }
        }
    }
}

}  // namespace
