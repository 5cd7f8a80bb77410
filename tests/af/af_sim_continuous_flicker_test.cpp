// Continuous focus on scenes whose light flickers from frame to frame: the
// flicker moves every region's focus value with its brightness, by far more
// than the frame-to-frame noise once the change common to all regions is
// taken out, so a scene without texture swings as a textured one does. A
// search there has no peak to prove and reports no success, with the
// exposure held or ramping under it; a textured scene under the same light
// still finds its focus.
#include <gtest/gtest.h>

#include <cstdint>

#include "sim/af_families.h"

namespace {

constexpr uint64_t seed = 1;

// On the old code about a third of these searches reported success, most
// stopped by the flicker before the noise was measured, the rest with the
// light's swing taken for texture.
TEST(AfSimContinuousFlicker, ATexturelessSceneGetsNoSuccess) {
    constexpr int draws = 60;
    for (const bool ramp : {false, true}) {
        SCOPED_TRACE(ramp ? "exposure ramping" : "exposure held");
        const sim::af_family_rates r =
            sim::run_af_family(sim::af_family::textureless_flicker, draws, seed, {},
                               sim::af_family_variant{ramp, true});
        SCOPED_TRACE(sim::af_family_table_header() + "\n" + sim::af_family_table_row(r));
        ASSERT_EQ(r.requests, draws);
        EXPECT_EQ(r.successes, 0);
    }
}

}  // namespace
