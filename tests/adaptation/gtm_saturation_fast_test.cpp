// The grid's saturation counts summed, fast against plain in every variant
// the processor runs: random cells whose other bytes are random too, counts
// of 0 and 255 in runs, at cell counts around the 32 cells of a step; and
// the plain sum against the counts added one by one.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "adaptation/gtm_saturation_kernel.h"
#include "tests/support/kernel_variants.h"
#include "toolkit/kernel_dispatch.h"

namespace {

using zo::kernel::variant;

struct forced {
    explicit forced(variant v) { zo::kernel::force(v); }
    ~forced() { zo::kernel::reset(); }
};

TEST(GtmSaturationFast, SumsMatchPlainAndTheCounts) {
    std::mt19937 rng(81);
    const int32_t sizes[] = {0, 1, 4, 31, 32, 33, 63, 64, 65, 4800, 10000};
    for (int32_t count : sizes) {
        // Exactly the cells: a read past them is a fault the sanitizers see.
        std::vector<rgbs_cell> cells(static_cast<size_t>(count));
        uint64_t expected = 0;
        for (size_t i = 0; i < cells.size(); ++i) {
            const auto byte = [&] { return uint8_t(rng()); };
            const uint8_t saturation = i % 50 < 10 ? 255 : (i % 50 < 20 ? 0 : byte());
            cells[i] = {byte(), byte(), byte(), byte(), saturation};
            expected += saturation;
        }
        const uint64_t plain = zo::gtm_saturation_sum_plain(cells.data(), count);
        EXPECT_EQ(plain, expected) << count << " cells";
        for (variant v : zo_test::fast_variants()) {
            forced f(v);
            EXPECT_EQ(zo::gtm_saturation_sum_fast(cells.data(), count), plain)
                << zo::kernel::name(v) << ", " << count << " cells";
        }
    }
}

}  // namespace
