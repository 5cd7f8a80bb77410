// Whole runs in every kernel variant the processor runs give the plain
// reference's tables and hand-over values bit for bit: each costly mode over
// frames whose grids change from frame to frame, so that the curve, the
// cells' levels and the detail ratios all move, some striped black and
// clipped.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "tests/support/gtm_builder.h"
#include "tests/support/kernel_variants.h"
#include "toolkit/kernel_dispatch.h"

namespace {

using namespace zo_test;
using zo::kernel::variant;

struct forced {
    explicit forced(variant v) { zo::kernel::force(v); }
    ~forced() { zo::kernel::reset(); }
};

// What a run leaves: the table and the values handed to the other modules.
struct run_output {
    std::vector<float> table;
    float saturation = 0.0f, wdr_factor = 0.0f, min_gamma = 0.0f, last_gamma = 0.0f;

    bool operator==(const run_output &o) const {
        const auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
        return table.size() == o.table.size() &&
               std::memcmp(table.data(), o.table.data(), table.size() * sizeof(float)) == 0 &&
               same(saturation, o.saturation) && same(wdr_factor, o.wdr_factor) &&
               same(min_gamma, o.min_gamma) && same(last_gamma, o.last_gamma);
    }
};

// An 80 x 60 scene of a dark-to-bright ramp with a bright window, a textured
// patch and a little noise that the seed changes from frame to frame. With
// `grain` the short exposure's greens are noise of their own (red and blue
// black), the long one's Gr too, under an exposure ratio that is no whole
// number, so that most of the merged cells' levels differ.
void paint(gtm_scene *scene, uint32_t seed, uint32_t exposures, bool grain = false) {
    std::mt19937 rng(seed);
    std::vector<rgbs_cell> cells;
    constexpr uint16_t width = 80, height = 60;
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            int v = (row * 3 + col * 2) % 200 + static_cast<int>(rng() % 9);
            if (row > 10 && row < 25 && col > 50 && col < 70) v = 250;
            if (row > 35 && col < 30) v = (row + col) % 2 ? 20 : 120;
            // Every third frame is stripes of black and clipped rows: two
            // levels of half the cells each, whose gradients then count.
            if (seed % 3 == 0) v = row % 2 ? 255 : 0;
            const auto b = static_cast<uint8_t>(std::min(v, 255));
            cells.push_back({b, static_cast<uint8_t>(b * 3 / 4), static_cast<uint8_t>(b / 2), b,
                             static_cast<uint8_t>(v > 245 ? 60 : 0)});
        }
    }
    scene->exposures.resize(exposures);
    for (uint32_t e = 0; e < exposures; ++e) {
        gtm_test_exposure &x = scene->exposures[e];
        std::vector<rgbs_cell> own = cells;
        for (rgbs_cell &c : own) {
            if (grain && e == 0) c = {uint8_t(rng()), 0, 0, uint8_t(rng()), 0};
            if (grain && e == 1) c.gr = uint8_t(rng());
        }
        x.set_grid(width, height, own);
        x.weighted.assign(256, 0);
        for (const rgbs_cell &c : own) ++x.weighted[c.gr];
        x.total_exposure = e == 0 ? 10000 : (grain ? 16300 : 40000);
    }
    scene->facts.two_exposure_mode = exposures == 2;
    scene->faces = {gtm_test_face::at_bin(90 + seed % 7)};
    scene->bw_detection = scene->colour_detection = 1;
}

std::vector<run_output> run_frames(void (*tune)(gtm_tuning_fixture &), uint32_t exposures,
                                   bool grain = false) {
    gtm_tuning_fixture tuning;
    tune(tuning);
    gtm_instance g(tuning.config());
    EXPECT_NE(g.get(), nullptr);
    gtm_scene scene = gtm_scene::uniform({0, 0, 0, 0, 0});
    paint(&scene, 0, exposures, grain);
    g.warm_up(&scene);
    std::vector<run_output> out;
    for (uint32_t frame = 1; frame <= 12; ++frame) {
        paint(&scene.next(), frame, exposures, grain);
        EXPECT_EQ(g.run(&scene, frame == 7 ? 0.5f : 0.0f), result_ok);
        run_output o;
        o.table.assign(g.table().begin(), g.table().end());
        o.saturation = scene.flags.saturation_factor;
        o.wdr_factor = scene.flags.wdr_factor;
        o.min_gamma = scene.flags.gtm_min_gamma;
        o.last_gamma = g->last_gamma;
        out.push_back(o);
    }
    return out;
}

// Every fast variant's frames bit for bit as the plain reference's.
void expect_variants_run_as_plain(void (*tune)(gtm_tuning_fixture &), uint32_t exposures,
                                  bool grain) {
    std::vector<run_output> plain;
    {
        forced f(variant::plain);
        plain = run_frames(tune, exposures, grain);
    }
    ASSERT_EQ(plain.size(), 12u);
    for (variant v : zo_test::fast_variants()) {
        forced f(v);
        const std::vector<run_output> fast = run_frames(tune, exposures, grain);
        ASSERT_EQ(fast.size(), plain.size());
        for (size_t frame = 0; frame < plain.size(); ++frame)
            EXPECT_TRUE(fast[frame] == plain[frame])
                << zo::kernel::name(v) << ", frame " << frame + 1;
    }
}

TEST(GtmKernelVariants, EveryVariantRunsTheSameFramesAsThePlainReference) {
    struct Case {
        const char *name;
        void (*tune)(gtm_tuning_fixture &);
    };
    const Case cases[] = {
        {"the default tuning", [](gtm_tuning_fixture &) {}},
        {"local contrast", [](gtm_tuning_fixture &t) { t.flag(gtm_bit_local_contrast, true); }},
        {"WDR mode 2", [](gtm_tuning_fixture &t) { t.block.wdr_mode2_off = 0; }},
        {"local contrast and WDR mode 2 over the grid's gamma",
         [](gtm_tuning_fixture &t) {
             t.flag(gtm_bit_local_contrast, true);
             t.flag(gtm_bit_histogram_gamma, false);
             t.block.wdr_mode2_off = 0;
         }},
        {"local contrast with the white search",
         [](gtm_tuning_fixture &t) {
             t.flag(gtm_bit_local_contrast, true);
             t.flag(gtm_bit_histogram_gamma, false);
             t.block.highlight_extension_off = 0;
         }},
    };
    for (const Case &c : cases) {
        for (uint32_t exposures : {1u, 2u}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << exposures << " exposures");
            expect_variants_run_as_plain(c.tune, exposures, false);
        }
    }
}

// Two exposures whose merged cells' levels mostly differ, over the grid's
// gamma with and without the white search.
TEST(GtmKernelVariants, MergedCellsOfManyLevelsRunTheSameFrames) {
    void (*const tunes[])(gtm_tuning_fixture &) = {
        [](gtm_tuning_fixture &t) { t.flag(gtm_bit_histogram_gamma, false); },
        [](gtm_tuning_fixture &t) {
            t.flag(gtm_bit_local_contrast, true);
            t.flag(gtm_bit_histogram_gamma, false);
            t.block.highlight_extension_off = 0;
        },
    };
    for (auto *tune : tunes) expect_variants_run_as_plain(tune, 2, true);
}

}  // namespace
