// GTM's creation in the library arena, the binding of its tuning, its
// percentile registrations, the refusal of tuning it cannot use, and what
// re-tuning keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "tests/support/alloc_fail.h"
#include "tests/support/gtm_builder.h"

namespace {

using namespace zo_test;

// Creates, re-tunes and tears down GTM states, then reads their fields directly to see what
// creation and re-tuning left there. A gtm_tuning_fixture holds the tuning and its tables,
// config() passes them on, and gtm_instance wraps the resulting state with a percentile registry.
// Tests that vary the arena size, the registry's room or the allocator build the arena and state
// by hand, and there the state goes before its arena. Bound configurations point into the
// fixture's tables, so a fixture is declared ahead of its instance and outlives it.
constexpr float nan_value = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_value = std::numeric_limits<float>::infinity();

TEST(GtmLifecycle, TheStateAndItsSevenWorkAreasFillTheReportedMemory) {
    EXPECT_EQ(get_gtm_memory_size(), 130664u);
    gtm_tuning_fixture tuning;
    alloc_arena *arena = zo_alloc_init(get_gtm_memory_size());
    test_registry registry;
    gtm_state *g = gtm_init_with_registry(arena, tuning.config(), registry.get(), nullptr, nullptr);
    ASSERT_NE(g, nullptr);
    // Byte offset from the start of the state, so the expectations below pin the order of the work
    // areas and the size of each one.
    const auto at = [g](const void *p) {
        return static_cast<const char *>(p) - reinterpret_cast<const char *>(g);
    };
    EXPECT_EQ(at(g->cell_values), 17416);
    EXPECT_EQ(at(g->detail), 17416 + 40000);
    EXPECT_EQ(at(g->delay_line), 17416 + 40000 + 8192);
    EXPECT_EQ(at(g->local_gain), 17416 + 40000 + 8192 + 480);
    EXPECT_EQ(at(g->cell_gradients), 17416 + 40000 + 8192 + 480 + 8192);
    EXPECT_EQ(at(g->level_counts), 17416 + 80000 + 8192 + 480 + 8192);
    // The last area starts at 122472 and takes 8192 bytes, which ends exactly at the reported
    // 130664. A new field or area must therefore change the reported size too.
    EXPECT_EQ(at(g->level_gradients), 17416 + 80000 + 3 * 8192 + 480);
    EXPECT_EQ(gtm_get_results(g), &g->results);
    EXPECT_EQ(g->results.gamma_lut_r, nullptr);
    EXPECT_EQ(g->results.gamma_lut_size, 0u);
    EXPECT_EQ(g->refill_pending, 1);
    EXPECT_EQ(g->lut_ramp, 0.0f);
    // The state lives in the arena, so it is torn down while that memory still exists.
    gtm_deinit(g);

    zo_alloc_deinit(arena);
    // Eight bytes short: the last work area no longer fits.
    arena = zo_alloc_init(get_gtm_memory_size() - 8);
    EXPECT_EQ(gtm_init_with_registry(arena, tuning.config(), registry.get(), nullptr, nullptr),
              nullptr);
    zo_alloc_deinit(arena);
    EXPECT_EQ(gtm_init(nullptr, tuning.config(), nullptr, nullptr, nullptr), nullptr);
}

TEST(GtmLifecycle, TheBuiltInBlockBindsToItsNamedValues) {
    gtm_tuning_fixture tuning;
    gtm_instance g(tuning.config());
    ASSERT_NE(g.get(), nullptr);
    const zo::gtm_config &c = g->config;
    struct Case {
        const char *name;
        float value, expected;
    };
    // Fixed-point values are written as raw integer over scale, because the round decimal is not
    // what gets bound: 6553 / 65536 is about 0.09999, not 0.1. The target bias is the small
    // remainder of such a quotient, about -0.000012.
    const Case cases[] = {
        {"dark fraction", c.dark_fraction, 65.0f / 65536.0f},
        {"bright fraction", c.bright_fraction, 65470.0f / 65536.0f},
        {"knee gain", c.knee_gain, 0.125f},
        {"knee min", c.knee_min, 0.0f},
        {"knee max", c.knee_max, 6553.0f / 65536.0f},
        {"lux low", c.lux_low, 0.25f},
        {"lux high", c.lux_high, 100.0f},
        {"cap lux", c.cap_lux, 50.0f},
        {"white cap", c.white_cap, 996147.0f / 1048576.0f},
        {"black cap", c.black_cap, 7864.0f / 1048576.0f},
        {"cap lux a", c.cap_lux_a, 20.0f},
        {"cap lux b", c.cap_lux_b, 7.0f},
        {"cap lux c", c.cap_lux_c, 13.0f},
        {"cap weight a", c.cap_weight_a, 8.0f},
        {"gamma max", c.gamma_max, 1.5f},
        {"gamma min", c.gamma_min, 0.0f},
        {"target bias", c.target_bias, 19660.0f / 65536.0f - 0.3f},
        {"face weight", c.face_weight, 52428.0f / 65536.0f},
        {"shadow log slope", c.shadow_log_slope, 8.0f},
        {"table lux low start", c.table_lux.low_start, 20.0f},
        {"table lux high end", c.table_lux.high_end, 1500.0f},
        {"table lux low end", c.table_lux.low_end, 80.0f},
        {"table lux high start", c.table_lux.high_start, 500.0f},
        {"flat span", c.flat_span, 19660.0f / 65536.0f},
        {"face lux low", c.face_lux_low, 10000.0f},
        {"face lux high", c.face_lux_high, 2000.0f},
        {"wdr step down", c.wdr_step_down, 0.95f},
        {"extension shoulder", c.extension_shoulder, 0.75f},
        {"wdr floor", c.wdr_floor, 0.3f},
        {"time constant", c.time_constant, 1.0f},
    };
    for (const Case &k : cases) EXPECT_FLOAT_EQ(k.value, k.expected) << k.name;
    EXPECT_EQ(c.table_length, 512);
    EXPECT_EQ(c.lux_table_length, 128);
    EXPECT_EQ(c.filter_window_us, 1000000u);
    // Flags 0x14: lux tables and histogram gamma; the WDR modes and the
    // highlight extension are off.
    EXPECT_EQ(c.lux_tables_on, 1);
    EXPECT_EQ(c.histogram_gamma_on, 1);
    // With switches of 0 or 1, a sum of 0 proves all four clear, and the sum of 3 below proves all
    // three set.
    EXPECT_EQ(c.gtm_off + c.local_contrast_on + c.levels_off + c.linear_stretch_only, 0);
    EXPECT_EQ(c.wdr_mode1_off + c.wdr_mode2_off + c.highlight_extension_off, 3);
    // The tables are bound by address, not copied, so the tuning's storage must stay in place
    // while the state uses it.
    EXPECT_EQ(c.mid_table, tuning.mid_table.data());
    EXPECT_EQ(c.lux_table, tuning.lux_table.data());
    // The state keeps its own flat span, which starts at the tuned value and can be lowered by a
    // run.
    EXPECT_EQ(g->flat_span, c.flat_span);
}

TEST(GtmLifecycle, TheTimeConstantSetsTheWindowAndTheFilterLengths) {
    struct Case {
        uint16_t t_q8;
        uint32_t window_us, length, white_search_length;
    };
    // The constant is in 1/256 s: 384 is 1.5 s, and 1 is 3906.25 us, cut to 3906. The expected
    // lengths fit 34 and 68 entries per second with a floor of 1, so 1.5 s gives 51 and 102, while
    // the two smallest constants still leave one entry.
    const Case cases[] = {
        {256, 1000000, 34, 68},
        {384, 1500000, 51, 102},
        {1, 3906, 1, 1},
        {0, 0, 1, 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.t_q8);
        gtm_tuning_fixture tuning;
        tuning.ae_main.convergence_time_q8 = k.t_q8;
        gtm_instance g(tuning.config());
        ASSERT_NE(g.get(), nullptr);
        EXPECT_EQ(g->config.filter_window_us, k.window_us);
        EXPECT_EQ(filter_get_filter_length(g->gamma_filter), k.length);
        EXPECT_EQ(filter_get_filter_length(g->white_search_filter), k.white_search_length);
        // The face and saturation filters do not follow the time constant; their length is 30 in
        // every case.
        EXPECT_EQ(filter_get_filter_length(g->face_filter), 30u);
        EXPECT_EQ(filter_get_filter_length(g->saturation_filter), 30u);
    }
}

TEST(GtmLifecycle, RegistersTheHighlightPercentileOnlyWithTheExtension) {
    for (const uint8_t off : {uint8_t{1}, uint8_t{0}}) {
        SCOPED_TRACE(int{off});
        gtm_tuning_fixture tuning;
        tuning.block.highlight_extension_off = off;
        // Set in both passes, so a missing registration in the first one comes from the switch and
        // not from an absent fraction.
        tuning.block.extension_white_fraction = 0.98f;
        gtm_instance g(tuning.config());
        ASSERT_NE(g.get(), nullptr);
        std::vector<float> expected = {g->config.dark_fraction, g->config.bright_fraction};
        if (!off) expected.push_back(0.98f);
        // 0.98 was appended last but belongs between the dark fraction, about 0.001, and the
        // bright one, about 0.999; the comparison depends on order.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(g.registry.fractions(), expected);
    }
}

TEST(GtmLifecycle, AFullRegistryFailsCreationAndReTuning) {
    gtm_tuning_fixture tuning;
    // This tuning registers two percentiles, so no room fails the first registration and room for
    // one fails the second.
    for (int room : {0, 1}) {
        alloc_arena *arena = zo_alloc_init(get_gtm_memory_size());
        test_registry registry;
        registry.reset(room);
        EXPECT_EQ(gtm_init_with_registry(arena, tuning.config(), registry.get(), nullptr, nullptr),
                  nullptr);
        zo_alloc_deinit(arena);
    }
    gtm_instance g(tuning.config());
    // Re-tuning registers the percentiles again, so it needs room for both. A full registry
    // reports result_bad_state, unlike unusable tuning, which reports result_bad_argument.
    g.registry.reset(1);
    EXPECT_EQ(gtm_retune(g.get(), g.registry.get(), tuning.config()), result_bad_state);
}

// Tuning GTM cannot use is refused at creation, and at re-tuning leaves the
// module on the configuration it had.
TEST(GtmLifecycle, RefusesTuningItCannotUse) {
    struct Case {
        const char *name;
        std::function<void(gtm_tuning_fixture &)> edit;
    };
    // Each edit spoils one thing in an otherwise usable fixture. The bad table values sit deep in
    // their tables, entry 127 being the last of 128 in the lux table, so a check of the first
    // entries alone would miss them.
    const Case cases[] = {
        {"no AE main record", [](gtm_tuning_fixture &t) { t.no_ae_main = true; }},
        {"no GTM block", [](gtm_tuning_fixture &t) { t.no_block = true; }},
        {"no gain table", [](gtm_tuning_fixture &t) { t.no_tables = true; }},
        {"gain tables of no entry", [](gtm_tuning_fixture &t) { t.block.table_length = 0; }},
        {"gain tables of one entry", [](gtm_tuning_fixture &t) { t.block.table_length = 1; }},
        {"a lux table of one entry", [](gtm_tuning_fixture &t) { t.block.lux_table_length = 1; }},
        {"NaN noise level", [](gtm_tuning_fixture &t) { t.block.wdr_noise_level_b = nan_value; }},
        {"infinite shoulder",
         [](gtm_tuning_fixture &t) { t.block.extension_shoulder = inf_value; }},
        {"NaN white fraction",
         [](gtm_tuning_fixture &t) { t.block.extension_white_fraction = nan_value; }},
        {"NaN in a gain table", [](gtm_tuning_fixture &t) { t.high_table[200] = nan_value; }},
        {"infinity in the lux table", [](gtm_tuning_fixture &t) { t.lux_table[127] = inf_value; }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        {
            gtm_tuning_fixture tuning;
            k.edit(tuning);
            gtm_instance g(tuning.config());
            EXPECT_EQ(g.get(), nullptr);
        }
        gtm_tuning_fixture good, bad;
        gtm_instance g(good.config());
        ASSERT_NE(g.get(), nullptr);
        // A copy by value; a reference would follow the state and compare it with itself.
        const zo::gtm_config before = g->config;
        // Usable changes that travel with the bad one: if re-tuning bound anything before
        // refusing, the length or the lux switch would differ below. A length of 256 still covers
        // the NaN at entry 200, and the lux table is refused even with its flag cleared.
        bad.block.table_length = 256;
        bad.block.flags = 0;
        // Applied last, so that an edit of the table length replaces the 256 set above.
        k.edit(bad);
        EXPECT_EQ(gtm_retune(g.get(), g.registry.get(), bad.config()), result_bad_argument);
        EXPECT_EQ(g->config.table_length, before.table_length);
        EXPECT_EQ(g->config.lux_tables_on, before.lux_tables_on);
        EXPECT_EQ(g->config.mid_table, before.mid_table);
    }
    gtm_tuning_fixture tuning;
    gtm_instance g(tuning.config());
    EXPECT_EQ(gtm_update_tuning(g.get(), nullptr, nullptr), result_bad_argument);
    EXPECT_EQ(gtm_update_tuning(nullptr, nullptr, tuning.config()), result_bad_argument);
}

TEST(GtmLifecycle, TheNoiseModelComesFromTheCharacterizationOrTheDefaults) {
    gtm_tuning_fixture defaults;
    gtm_instance a(defaults.config());
    ASSERT_NE(a.get(), nullptr);
    EXPECT_EQ(a->config.noise_model, zo::gtm_default_noise_model);
    EXPECT_FLOAT_EQ(a->config.noise_model[0], 0.000978886499f);
    EXPECT_FLOAT_EQ(a->config.noise_model[4], 22.3047581f);

    gtm_tuning_fixture measured;
    measured.noise = cmc_noise{{0, 0}, {0.5f, 0.25f, 0.125f, 2.0f, 4.0f}};
    gtm_instance b(measured.config());
    ASSERT_NE(b.get(), nullptr);
    // Exact equality holds because the five measured values are taken over unscaled.
    EXPECT_EQ(b->config.noise_model, (std::array<float, 5>{0.5f, 0.25f, 0.125f, 2.0f, 4.0f}));
}

TEST(GtmLifecycle, ReTuningKeepsWhatWasLearnedAndRestoresTheTunedSwitches) {
    gtm_tuning_fixture tuning;
    tuning.flag(gtm_bit_feature_switch, true);
    gtm_instance g(tuning.config());
    ASSERT_NE(g.get(), nullptr);
    EXPECT_EQ(g->feature_switch, 1);
    // A two-exposure run at exposure index 0 lowers the flat span.
    gtm_scene scene = gtm_scene::uniform({100, 90, 80, 100, 0});
    scene.exposures.push_back(scene.exposures[0]);
    // Gives the second exposure its own total, since it began as a copy of the first.
    scene.exposures[1].total_exposure = 40000;
    scene.facts.two_exposure_mode = 1;
    g.warm_up(&scene);
    ASSERT_EQ(g.run(&scene.next()), result_ok);
    EXPECT_FLOAT_EQ(g->flat_span, 0.07f);
    EXPECT_EQ(g->feature_switch, 0);  // the caller's override of the run
    // What the run has learned, recorded before re-tuning so that it can be compared exactly
    // afterwards.
    const uint32_t frames = g->frame_counter;
    const float ramp = g->lut_ramp, gamma = g->last_gamma;
    const uint32_t kept = filter_get_count(g->gamma_filter);
    // With an empty filter, the final count comparison would pass even if re-tuning cleared it.
    ASSERT_GT(kept, 0u);

    // 0x8000 / 65536 is 0.5 against the earlier 0.09999, which shows that the new tuning really
    // was bound and not ignored.
    tuning.block.knee_max_q16 = 0x8000;
    ASSERT_EQ(gtm_retune(g.get(), g.registry.get(), tuning.config()), result_ok);
    EXPECT_FLOAT_EQ(g->config.knee_max, 0.5f);
    // The run had lowered this to 0.07 and cleared the feature switch; both return to their tuned
    // values, while the counters, ramp, gamma and filter history below stay.
    EXPECT_FLOAT_EQ(g->flat_span, 19660.0f / 65536.0f);
    EXPECT_EQ(g->feature_switch, 1);
    EXPECT_EQ(g->frame_counter, frames);
    EXPECT_EQ(g->lut_ramp, ramp);
    EXPECT_EQ(g->last_gamma, gamma);
    EXPECT_EQ(filter_get_count(g->gamma_filter), kept);
}

// Every allocation creation makes may fail: the state is then absent, and
// nothing taken before stays behind (the leak check sees it).
TEST(GtmLifecycle, AFailedFilterFailsCreationWithoutALeak) {
    gtm_tuning_fixture tuning;
    long made = -1;
    // Moves the failing allocation one further on each pass until creation succeeds, so every
    // earlier failure point is visited once. The bound of 64 stops the loop if creation never
    // succeeds.
    for (long fail_at = 0; made < 0 && fail_at < 64; ++fail_at) {
        alloc_arena *arena = zo_alloc_init(get_gtm_memory_size());
        test_registry registry;
        gtm_state *g = nullptr;
        {
            // Scoped to creation alone: the arena is made before it, and teardown runs after it
            // ends.
            alloc_failure failure(fail_at);
            g = gtm_init_with_registry(arena, tuning.config(), registry.get(), nullptr, nullptr);
        }
        if (g) made = fail_at;
        // On the failing passes g is null and this does nothing, so creation itself must have
        // given back whatever it had taken.
        gtm_deinit(g);
        zo_alloc_deinit(arena);
    }
    // -1 would mean that creation never succeeded, and 0 that the injected failure never reached
    // an allocation, leaving nothing tested.
    EXPECT_GT(made, 0);
}

TEST(GtmLifecycle, NullStatesAreIgnored) {
    gtm_deinit(nullptr);
    // Returns nothing to check; the test is that the call comes back without touching the null
    // state.
    gtm_set_run_input(nullptr, 1, 1.0f);
    EXPECT_EQ(gtm_get_results(nullptr), nullptr);
    EXPECT_EQ(gtm_run(nullptr, nullptr), result_bad_argument);
}

}  // namespace
