// Per-frame code only computes: a run allocates nothing once its debug
// records exist.
#include <gtest/gtest.h>

#include "tests/support/alloc_fail.h"
#include "tests/support/gbce_builder.h"

namespace {

using namespace zo_test;

gbce_scene one_exposure() {
    gbce_scene s = gbce_scene::with_histogram(flat_histogram(20, 220));
    s.exposures[0].uniform_grid(4, 4, rgbs_cell{60, 50, 40, 60, 0});
    s.faces = {{0.02f, 90.0f}};
    return s;
}

// Starts from the single-exposure scene and copies its exposure before editing, so the two share
// grid and histogram and differ only in total exposure and luma entry 255.
gbce_scene two_exposures() {
    gbce_scene s = one_exposure();
    s.exposures.push_back(s.exposures[0]);
    s.exposures[1].total_exposure = 40000;
    s.exposures[1].luma[255] = 3000;
    return s;
}

TEST(GbceAllocation, ARunAllocatesNothing) {
    struct Case {
        const char *name;
        // A builder, not a scene, so each case gets a fresh one, built outside the counted calls.
        gbce_scene (*scene)();
        int32_t level, tone_map_level;
    };
    const Case cases[] = {
        {"dynamic tone map", one_exposure, 2, 2},
        {"two exposures", two_exposures, 2, 2},
        {"split tone map", one_exposure, 2, 1},
        {"stretch only", one_exposure, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gbce_tuning_fixture tuning(4);
        // Declared outside the inner block so that it outlives the instance holding its raw
        // pointer.
        makernote_ptr mkn = new_makernote();
        {
            gbce_instance g(tuning.config(), mkn.get());
            gbce_instance silent(tuning.config());
            gbce_scene scene = c.scene();
            // Uncounted warm-up for g alone; silent, which has no makernote, is counted from its
            // very first run.
            ASSERT_EQ(g.run(&scene, c.level, c.tone_map_level), result_ok);
            for (int frame = 1; frame < 40; ++frame) {
                // Steps of 33333 us, about 30 frames a second: frame 39 lands at 1299987 us.
                scene.timestamp_us = frame * 33333u;
                EXPECT_EQ(count_allocations([&] {
                              EXPECT_EQ(g.run(&scene, c.level, c.tone_map_level), result_ok);
                              EXPECT_EQ(silent.run(&scene, c.level, c.tone_map_level), result_ok);
                          }),
                          0)
                    << frame;
            }
            // A null scene must also succeed without allocating, here after 39 ordinary runs.
            EXPECT_EQ(count_allocations([&] { EXPECT_EQ(silent.run(nullptr), result_ok); }), 0);
        }
    }
}

}  // namespace
