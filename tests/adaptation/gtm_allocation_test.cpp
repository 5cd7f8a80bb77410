// Per-frame code only computes: a GTM run allocates nothing, whatever path
// it takes, once its debug records exist.
#include <gtest/gtest.h>

#include "tests/support/alloc_fail.h"
#include "tests/support/gtm_builder.h"

namespace {

using namespace zo_test;

// Counts allocations during GTM runs over tunings and scenes chosen to reach different paths. Each
// case runs two instances, one with a makernote and one without; both are warmed up and one
// uncounted frame is run so that the debug records exist before counting starts. Sixty frames
// follow, then a null frame and a refused one.
gtm_scene busy() {
    gtm_scene s = gtm_scene::uniform({0, 0, 0, 0, 0});
    s.exposures[0].set_grid(96, 54, colour_chart_cells({}));
    s.exposures[0].weighted.assign(256, 0);
    for (int i = 10; i < 240; ++i) s.exposures[0].weighted[i] = 7;
    s.faces = {gtm_test_face::at_bin(110)};
    s.bw_detection = s.colour_detection = 1;
    return s;
}

// The second exposure is a copy of the first with its own total exposure. The flag decides whether
// the pair is handled as two exposures or as one.
gtm_scene two_exposures(bool mode) {
    gtm_scene s = busy();
    s.exposures.push_back(s.exposures[0]);
    s.exposures[1].total_exposure = 80000;
    s.facts.two_exposure_mode = mode;
    return s;
}

TEST(GtmAllocation, ARunAllocatesNothing) {
    struct Case {
        const char *name;
        // Plain function pointers suffice, since none of the lambdas in the table captures
        // anything.
        gtm_scene (*scene)();
        void (*tune)(gtm_tuning_fixture &);
    };
    const Case cases[] = {
        {"the default tuning", busy, [](gtm_tuning_fixture &) {}},
        {"local contrast and both WDR modes", busy,
         [](gtm_tuning_fixture &t) {
             t.flag(gtm_bit_local_contrast, true);
             t.block.wdr_mode2_off = 0;
         }},
        {"WDR mode 1 on the grid's cells", busy,
         [](gtm_tuning_fixture &t) {
             t.flag(gtm_bit_histogram_gamma, false);
             t.block.wdr_mode1_off = 0;
         }},
        {"two exposures with the white search", [] { return two_exposures(true); },
         [](gtm_tuning_fixture &t) {
             t.flag(gtm_bit_histogram_gamma, false);
             t.flag(gtm_bit_local_contrast, true);
             t.block.highlight_extension_off = 0;
         }},
        {"two exposures as one of 16 bits", [] { return two_exposures(false); },
         [](gtm_tuning_fixture &t) { t.flag(gtm_bit_histogram_gamma, false); }},
        {"the plain stretch", busy,
         [](gtm_tuning_fixture &t) { t.flag(gtm_bit_linear_stretch, true); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gtm_tuning_fixture tuning;
        c.tune(tuning);
        makernote_ptr mkn = new_makernote();
        gtm_instance g(tuning.config(), mkn.get());
        gtm_instance silent(tuning.config());
        ASSERT_NE(g.get(), nullptr);
        gtm_scene scene = c.scene();
        // Copied and emptied here because building a scene allocates, which must not happen inside
        // the counted part.
        gtm_scene refused = scene;
        refused.exposures.clear();
        g.warm_up(&scene);
        silent.warm_up(&scene);
        ASSERT_EQ(g.run(&scene.next()), result_ok);
        for (int frame = 0; frame < 60; ++frame) {
            // The scene moves on outside the counted call, so only the runs themselves are
            // measured.
            scene.next();
            EXPECT_EQ(count_allocations([&] {
                          // Frames 5, 16, 27, 38 and 49 pass 1 instead of 0, so changes of this
                          // argument are covered in mid-sequence.
                          EXPECT_EQ(g.run(&scene, frame % 11 == 5 ? 1.0f : 0.0f), result_ok);
                          EXPECT_EQ(silent.run(&scene), result_ok);
                      }),
                      0)
                << frame;
        }
        // Early exits count too: neither a missing frame nor one without exposures may allocate.
        EXPECT_EQ(count_allocations([&] {
                      EXPECT_EQ(silent.run(nullptr), result_ok);
                      EXPECT_EQ(silent.run(&refused), result_bad_data);
                  }),
                  0);
    }
}

}  // namespace
