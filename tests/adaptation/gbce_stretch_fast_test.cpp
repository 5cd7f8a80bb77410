// The gamma table's stretch, fast against plain bit for bit in every variant
// the processor runs: random curves of 2 to 4096 entries with their extremes,
// every black and white index range, and blend weights inside 0..1024, at its
// ends and outside it.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "adaptation/gbce_steps.h"
#include "tests/support/kernel_variants.h"
#include "toolkit/kernel_dispatch.h"

namespace {

using zo::gbce_table_size;
using zo::kernel::variant;

// Runs the plain stretch once per trial as the reference, then forces each fast variant in turn on
// the same curves, indices and weight and compares the whole tables byte by byte. The generator
// has a fixed seed, so a failing trial comes back on the next run.
TEST(GbceStretchFast, MatchesPlainOnRandomCurvesIndicesAndWeights) {
    std::mt19937 rng(5);
    const uint32_t lengths[] = {2, 3, 256, 1024, 1025, 4096};
    const int32_t weights[] = {0, 1, 512, 1023, 1024, -1, 1025, -70000, 70000};
    for (uint32_t length : lengths) {
        std::vector<std::vector<uint16_t>> curves(3, std::vector<uint16_t>(length));
        // About one value in eight is 0 or 65535, so steep jumps between the extremes turn up in
        // most curves.
        for (auto &curve : curves)
            for (uint16_t &v : curve)
                v = rng() % 8 == 0 ? uint16_t(rng() % 2 ? 65535 : 0) : uint16_t(rng());
        zo::gbce_config config{};
        config.curve_length = length;
        config.curve_count = 3;
        // The config only points at the curves, so the vectors must outlive every call that uses
        // it.
        for (size_t i = 0; i < 3; ++i) config.curves[i] = curves[i].data();
        for (int trial = 0; trial < 12; ++trial) {
            zo::gbce_curve_choice choice;
            // Trial 0 takes the widest range, 0..2048, and trial 1 the narrowest, 256..512. Random
            // trials stay within these bounds, so white is at least 256 above black.
            choice.black_index = trial == 0 ? 0 : trial == 1 ? 256 : rng() % 257;
            choice.white_index = trial == 0 ? 2048 : trial == 1 ? 512 : 512 + rng() % 1537;
            choice.curve = rng() % 3;
            choice.weight = trial < 9 ? weights[trial] : int32_t(rng() % 1025);
            SCOPED_TRACE(testing::Message() << length << " entries, " << choice.black_index << ".."
                                            << choice.white_index << ", weight " << choice.weight);
            std::array<float, gbce_table_size> plain, fast;
            plain.fill(7.0f);
            zo::gbce_stretch_curves_plain(config, choice, plain);
            for (variant v : zo_test::fast_variants()) {
                SCOPED_TRACE(zo::kernel::name(v));
                // A different filler from the plain table's, so an entry that one side leaves
                // unwritten shows up as a mismatch.
                fast.fill(-7.0f);
                zo::kernel::force(v);
                zo::gbce_stretch_curves(config, choice, fast);
                zo::kernel::reset();
                EXPECT_EQ(std::memcmp(fast.data(), plain.data(), sizeof plain), 0);
            }
        }
    }
}

}  // namespace
