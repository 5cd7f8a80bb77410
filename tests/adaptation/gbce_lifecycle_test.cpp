// Creation, re-tuning and destruction of GBCE, and the binding of its tuning.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "core/config/t3aplus_default_tables.h"
#include "tests/support/alloc_fail.h"
#include "tests/support/gbce_builder.h"

namespace {

using namespace zo_test;

TEST(GbceLifecycle, TakesItsStateFromTheArena) {
    // A fixed size: adding to or rearranging the state can change it, and this number then has to
    // follow.
    EXPECT_EQ(get_gbce_memory_size(), 25400u);
    gbce_tuning_fixture tuning;
    alloc_arena *arena = zo_alloc_init(get_gbce_memory_size());
    gbce_state *g = gbce_init(arena, tuning.config(), nullptr, nullptr, nullptr);
    ASSERT_NE(g, nullptr);
    // The state sits at the very start of the arena, with no header before it.
    EXPECT_EQ(static_cast<void *>(g), static_cast<void *>(arena->base));
    EXPECT_EQ(gbce_get_results(g), &g->results);
    // The arena holds exactly one state.
    EXPECT_EQ(gbce_init(arena, tuning.config(), nullptr, nullptr, nullptr), nullptr);
    // The state lives in the arena's memory, so it is torn down before the arena is released. The
    // call with null after it must do nothing.
    gbce_deinit(g);
    gbce_deinit(nullptr);
    zo_alloc_deinit(arena);
}

TEST(GbceLifecycle, BindsTheRecordAndTheSharedAeValues) {
    // Four curves of 64 entries each.
    gbce_tuning_fixture tuning(4, 64);
    tuning.ae_main.convergence_time_q8 = 384;  // 1.5 s
    // In Q16, so -32768 / 65536 gives the offset of -0.5 expected below. The convergence time is
    // in Q8: 384 / 256 = 1.5.
    tuning.ae_main.ev_bias_q16 = -32768;
    tuning.head.white_margin_high = 12451;
    tuning.head.michelson_contrast_low = 10;
    tuning.head.michelson_contrast_high = 20;
    tuning.head.default_tone_map_level = 2;
    gbce_instance g(tuning.config());
    ASSERT_NE(g.get(), nullptr);
    const zo::gbce_config &c = g->config;
    EXPECT_FLOAT_EQ(c.time_constant, 1.5f);
    // The filter window counts whole seconds only.
    EXPECT_EQ(c.filter_window_us, 1000000u);
    EXPECT_FLOAT_EQ(c.ev_offset, -0.5f);
    EXPECT_EQ(c.curve_length, 64u);
    EXPECT_EQ(c.curve_count, 4u);
    // The same pointer, not a copy: the configuration borrows the curve data, so the tuning has to
    // outlive the module.
    EXPECT_EQ(c.curves[3], tuning.curves[3].data());
    EXPECT_EQ(c.default_level, 2u);
    EXPECT_EQ(c.default_tone_map_level, 2u);
    EXPECT_EQ(c.white_margin_high, 48u);
    EXPECT_EQ(c.white_margin_low, 35u);
    EXPECT_EQ(c.min_white_point, 96u);
    EXPECT_EQ(c.black_allowance, 3u);
    EXPECT_EQ(c.max_black_point, 8u);
    EXPECT_EQ(c.contrast_range, (std::array<int32_t, 2>{5120, 15360}));
    // The record's 10 and 20 arrive multiplied by four.
    EXPECT_EQ(c.michelson_contrast_range, (std::array<int32_t, 2>{40, 80}));
    EXPECT_EQ(c.white_lux_range, (std::array<uint32_t, 2>{10, 100}));
    EXPECT_EQ(c.bright_lux_range, (std::array<uint32_t, 2>{1500, 5000}));
    EXPECT_EQ(c.dark_lux_range, (std::array<uint32_t, 2>{10, 200}));
    // The record holds fractions in Q16: 327 / 65536 is about 0.005.
    EXPECT_FLOAT_EQ(c.fractions[zo::gbce_p_black], 327 / 65536.0f);
    EXPECT_FLOAT_EQ(c.fractions[zo::gbce_p_compact], 65077 / 65536.0f);
    EXPECT_FLOAT_EQ(c.fractions[zo::gbce_p_spread], 65470 / 65536.0f);
    // Black, compact and spread white, and the fixed ones, as the registry
    // holds them: ascending.
    const std::vector<float> registered = {
        327 / 65536.0f, 0.01f, 0.1f, 0.5f, 0.9f, 0.99f, 65077 / 65536.0f, 65470 / 65536.0f, 0.999f};
    // Nine fractions in all. 65470 / 65536 is about 0.99899, just below the fixed 0.999, and both
    // are kept as separate entries.
    EXPECT_EQ(g.registry.fractions(), registered);
    EXPECT_EQ(g->knees.black, (std::array<int32_t, 2>{1228, 2457}));
}

TEST(GbceLifecycle, ResamplesTheBaseGammaUnlessTheIspTakesItsLength) {
    struct Case {
        const char *name;
        uint16_t length;
        uint16_t reported;
        uint8_t resampled;
    };
    // Lengths 1345 and 1537 are reported as they are, with no resampling; the others are reported
    // as 2048. A single entry has no interval to interpolate over, yet creation still succeeds.
    for (const Case &c : {Case{"resampled", 1024, 2048, 1}, Case{"native 1345", 1345, 1345, 0},
                          Case{"native 1537", 1537, 1537, 0}, Case{"short", 5, 2048, 1},
                          Case{"too short to resample", 1, 2048, 1}}) {
        SCOPED_TRACE(c.name);
        gbce_tuning_fixture tuning;
        tuning.base_gamma = power_curve(std::max<uint16_t>(c.length, 1), 1.0);
        tuning.head.base_gamma_length = c.length;
        gbce_instance g(tuning.config());
        ASSERT_NE(g.get(), nullptr);
        EXPECT_EQ(g->config.gamma_lut_length, c.reported);
        EXPECT_EQ(g->config.base_gamma_resampled, c.resampled);
        // The tolerance of 1 / 255 is one level of the source table, since its entries are levels
        // on a scale of 0 to 255.
        if (c.length == 1024) {
            // Linear 0..255 over 1024 entries: entry k is about k / 2047.
            for (uint32_t k : {0u, 1u, 512u, 1024u, 2046u})
                EXPECT_NEAR(g->config.base_gamma[k], k / 2047.0f, 1.0f / 255) << k;
            EXPECT_EQ(g->config.base_gamma[2047], 1.0f);
        } else if (c.length == 5) {
            // Five entries 0, 64, 128, 191, 255; step 2 in Q10, boundaries exact.
            EXPECT_EQ(g->config.base_gamma[0], 0.0f);
            // Output entry 512 at step 2 is position 1024 in Q10, exactly source entry 1, so the
            // value is 64 / 255 with no interpolation. Entry 1024 falls on source entry 2 in the
            // same way.
            EXPECT_FLOAT_EQ(g->config.base_gamma[512], 64 / 255.0f);
            EXPECT_FLOAT_EQ(g->config.base_gamma[1024], 128 / 255.0f);
        } else {
            // The native lengths and the single entry leave the resampled table at zero.
            EXPECT_EQ(g->config.base_gamma[1024], 0.0f);
        }
    }
}

TEST(GbceLifecycle, ResamplesTheBuiltInBaseGammaOfOlderRecords) {
    gbce_tuning_fixture tuning;
    tuning.built_in_base_gamma = true;
    tuning.head.base_gamma_length = zo::gbce_default_length;
    gbce_instance g(tuning.config());
    ASSERT_NE(g.get(), nullptr);
    // The top entry has to equal entry 1023 of the built-in table, scaled from 255 to 1.
    EXPECT_FLOAT_EQ(g->config.base_gamma[2047], zo::gbce_default_x_table[1023] / 255.0f);
}

// Tuning whose counts do not match the arrays they describe is refused
// before anything reads past them.
TEST(GbceLifecycle, RefusesTuningThatDoesNotHoldWhatItSays) {
    struct Case {
        const char *name;
        void (*edit)(gbce_tuning_fixture &);
    };
    const Case cases[] = {
        {"curve length 1", [](gbce_tuning_fixture &t) { t.head.curve_length = 1; }},
        {"curve length 0", [](gbce_tuning_fixture &t) { t.head.curve_length = 0; }},
        {"more curves than tables", [](gbce_tuning_fixture &t) { t.table_count = 1; }},
        {"no curve array", [](gbce_tuning_fixture &t) { t.no_table_array = true; }},
        {"a missing curve", [](gbce_tuning_fixture &t) { t.curves[1].clear(); }},
        {"base gamma past the built-in table",
         [](gbce_tuning_fixture &t) {
             t.built_in_base_gamma = true;
             // One entry more than the built-in table has, the smallest length that would read
             // past it.
             t.head.base_gamma_length = zo::gbce_default_length + 1;
         }},
        {"NaN target bias",
         [](gbce_tuning_fixture &t) {
             t.head.tone_map_target_bias = std::numeric_limits<float>::quiet_NaN();
         }},
        {"infinite target bias",
         [](gbce_tuning_fixture &t) {
             t.head.tone_map_target_bias = std::numeric_limits<float>::infinity();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gbce_tuning_fixture tuning(3, 16);
        // The edit comes before config() so that the record set is made from the changed fixture.
        c.edit(tuning);
        tuning_configuration *config = tuning.config();
        // An empty vector's data() may or may not be null, so the missing curve is set to null
        // explicitly.
        if (tuning.curves[1].empty()) config->record_set->gbce_tables[1] = nullptr;
        gbce_instance g(config);
        EXPECT_EQ(g.get(), nullptr);
    }
}

TEST(GbceLifecycle, RefusesMissingTuning) {
    gbce_tuning_fixture tuning;
    tuning_configuration *config = tuning.config();
    t3aplus_tuning *set = config->record_set;
    alloc_arena *arena = zo_alloc_init(get_gbce_memory_size());
    gbce_state *g = gbce_init(arena, config, nullptr, nullptr, nullptr);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(gbce_update_tuning(nullptr, nullptr, config), result_bad_argument);
    EXPECT_EQ(gbce_update_tuning(g, nullptr, nullptr), result_bad_argument);
    // A configuration that exists but has no record set.
    tuning_configuration empty{};
    EXPECT_EQ(gbce_update_tuning(g, nullptr, &empty), result_bad_argument);
    for (auto clear : {+[](t3aplus_tuning *s) { s->ae.main = nullptr; },
                       +[](t3aplus_tuning *s) { s->gbce = nullptr; },
                       +[](t3aplus_tuning *s) { s->gbce_tables = nullptr; },
                       +[](t3aplus_tuning *s) { s->gbce_x_table = nullptr; }}) {
        // Puts back the pointer that the previous pass cleared, so that each pass lacks just one
        // part. The loop keeps using the same record set, so config() has to fill it in place.
        tuning.config();
        clear(set);
        EXPECT_EQ(gbce_update_tuning(g, nullptr, config), result_bad_argument);
    }
    gbce_deinit(g);
    zo_alloc_deinit(arena);
    // Without an arena there is nowhere to put the state, so creation gives null even with good
    // tuning.
    EXPECT_EQ(gbce_init(nullptr, tuning.config(), nullptr, nullptr, nullptr), nullptr);
}

TEST(GbceLifecycle, ARefusedUpdateLeavesTheModuleOnItsConfiguration) {
    gbce_tuning_fixture first(3, 32);
    gbce_instance g(first.config());
    ASSERT_NE(g.get(), nullptr);
    gbce_scene scene = gbce_scene::with_histogram(flat_histogram(20, 200));
    // The face leaves 0.5 in face_area as a marker: a refused update must keep it, an accepted one
    // clears it.
    scene.faces = {{0.5f, 100.0f}};
    ASSERT_EQ(g.run(&scene), result_ok);
    EXPECT_EQ(g->face_area, 0.5f);
    const std::vector<float> before(g.gamma().begin(), g.gamma().end());
    zo::gbce_config bound;
    // Copies raw bytes because the later check is a memcmp. Plain assignment need not carry
    // padding bytes over, and the comparison could then fail on equal values.
    std::memcpy(&bound, &g->config, sizeof bound);

    // The curve length of 64 differs from the first tuning's 32, so a partly bound update would
    // show in the configuration.
    gbce_tuning_fixture second(3, 64);
    second.head.curve_length = 1;
    EXPECT_EQ(gbce_retune(g.get(), g.registry.get(), second.config()), result_bad_argument);
    second.head.curve_length = 64;
    // A registry with room for three fractions refuses the fourth.
    test_registry full;
    full.reset(3);
    // The tuning itself is good by now, so this refusal comes from the registry and has its own
    // result code. It arises after the tuning has been accepted, and still nothing may have been
    // written to the module.
    EXPECT_EQ(gbce_retune(g.get(), full.get(), second.config()), result_bad_state);
    EXPECT_EQ(std::memcmp(&bound, &g->config, sizeof bound), 0);
    EXPECT_EQ(g->face_area, 0.5f);
    scene.faces.clear();
    ASSERT_EQ(g.run(&scene), result_ok);
    // Compared value for value: the same histogram under the untouched configuration has to give
    // the same table.
    EXPECT_EQ(std::vector<float>(g.gamma().begin(), g.gamma().end()), before);

    // The same tuning goes through once the registry has room, which shows that the registry alone
    // stopped it before.
    EXPECT_EQ(gbce_retune(g.get(), g.registry.get(), second.config()), result_ok);
    EXPECT_EQ(g->config.curve_length, 64u);
    EXPECT_EQ(g->face_area, 0.0f);
}

TEST(GbceLifecycle, AFailedRegistrationFailsCreation) {
    gbce_tuning_fixture tuning;
    test_registry registry;
    // Room for eight fractions, one fewer than the nine that the default tuning registers.
    registry.reset(8);
    alloc_arena *arena = zo_alloc_init(get_gbce_memory_size());
    EXPECT_EQ(gbce_init_with_registry(arena, tuning.config(), registry.get(), nullptr, nullptr),
              nullptr);
    zo_alloc_deinit(arena);
}

// Every allocation of creation (the six filters) may fail; none leaks.
TEST(GbceLifecycle, CreationSurvivesEveryAllocationFailure) {
    gbce_tuning_fixture tuning;
    alloc_arena *arena = zo_alloc_init(get_gbce_memory_size());
    // Counts the allocations of one complete creation, so that the loop below can fail each of
    // them in turn.
    const long needed = count_allocations([&] {
        gbce_state *g = gbce_init(arena, tuning.config(), nullptr, nullptr, nullptr);
        ASSERT_NE(g, nullptr);
        gbce_deinit(g);
    });
    // Guards the loop: with a count of 0 it would run no pass and the test would show nothing.
    EXPECT_GE(needed, 6);
    for (long k = 0; k < needed; ++k) {
        SCOPED_TRACE(k);
        // The arena holds one state, and the pass before has used it. Without making room again,
        // creation would give null for lack of space and the forced failure would never be
        // reached. This comes before the failure is armed, so that its own allocations are not
        // counted.
        ASSERT_EQ(zo_alloc_reserve(arena, get_gbce_memory_size()), result_ok);
        alloc_failure fail(k);
        EXPECT_EQ(gbce_init(arena, tuning.config(), nullptr, nullptr, nullptr), nullptr);
    }
    zo_alloc_deinit(arena);
}

// The decoded record reaches GBCE through the tuning configuration.
TEST(GbceLifecycle, TheBuiltInTuningMakesAWorkingModule) {
    // With null arguments the configuration falls back on the built-in tuning, which here holds a
    // single curve of 1024 entries.
    tuning_configuration *config = tuningconfiguration_init(nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(config, nullptr);
    gbce_instance g(config);
    ASSERT_NE(g.get(), nullptr);
    EXPECT_EQ(g->config.curve_count, 1u);
    EXPECT_EQ(g->config.curve_length, 1024u);
    // Runs without any scene: the module still has to succeed and report a full table.
    EXPECT_EQ(g.run(nullptr), result_ok);
    EXPECT_EQ(g->results.gamma_lut_size, 2048u);
    tuningconfiguration_deinit(config);
}

}  // namespace
