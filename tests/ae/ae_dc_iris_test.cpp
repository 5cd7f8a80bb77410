// DC-iris control: table sizing against the arena share, offset and bounded
// table access for any scale, the ring's wrap-around at the first slots,
// the explicit commands, the level-to-position map and the open-iris test.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ae/ae_dc_iris.h"
#include "ae/ae_run_context.h"
#include "ae/ae_run_steps.h"
#include "analysis/atbx_module.h"
#include "tests/support/ae_state_builder.h"
#include "toolkit/arena.h"

namespace {

struct iris_fixture {
    alloc_arena *arena = zo_alloc_init(zo::dc_iris_arena_share());
    dc_iris_state *st = nullptr;
    aperture_result ap{};
    atbx_frame frame{};

    explicit iris_fixture(const cmc_iris_positions *scale = nullptr) {
        st = dc_iris_init(arena, 8, scale);
        ap.iris_position = st ? st->start_position : 0;
    }
    ~iris_fixture() {
        dc_iris_deinit(st);
        zo_alloc_deinit(arena);
    }
    size_t used() const { return size_t(arena->cursor - arena->base); }
    // One automatic frame 33 ms after the last.
    result_code step(float target, float current) {
        frame.timestamp += 33333;
        return calculate_dc_aperture(st, &frame, 0, &ap, target, current);
    }
};

TEST(AeDcIris, TablesAreSizedFromTheScaleOrLeftOut) {
    struct scale_case {
        cmc_iris_positions scale;
        int32_t entries;  // 0: runs without learned tables
    };
    const scale_case cases[] = {
        {{1, 250, 1000}, 1000}, {{100, 400, 1099}, 1000}, {{500, 600, 900}, 401},
        {{0, 250, 1000}, 0},    {{1, 250, 2000}, 0},      {{-32768, 0, 32767}, 0},
        {{500, 250, 100}, 0},   {{7, 7, 7}, 1},
    };
    for (const scale_case &c : cases) {
        iris_fixture fx(&c.scale);
        ASSERT_NE(fx.st, nullptr);
        EXPECT_EQ(fx.st->table_entries, c.entries) << c.scale.max_position;
        EXPECT_EQ(fx.st->response != nullptr, c.entries > 0);
        EXPECT_LE(fx.used(), zo::dc_iris_arena_share());
    }
    EXPECT_EQ(get_dc_iris_memory_size(), 5360u);
    EXPECT_LE(zo::dc_iris_arena_share(), 5360u);
}

TEST(AeDcIris, TheStartValuesFollowTheScale) {
    iris_fixture fx;
    ASSERT_NE(fx.st, nullptr);
    EXPECT_EQ(fx.st->close_limit, 170);
    EXPECT_EQ(fx.st->neutral_position, 250);
    EXPECT_EQ(fx.st->open_limit, 400);
    EXPECT_EQ(fx.st->learned_min, -1);
    EXPECT_EQ(fx.st->lag, 3);
    alloc_arena *tiny = zo_alloc_init(sizeof(dc_iris_state) - 8);
    EXPECT_EQ(dc_iris_init(tiny, 8, nullptr), nullptr);
    zo_alloc_deinit(tiny);
}

TEST(AeDcIris, TableAccessIsOffsetByTheMinimumAndBounded) {
    const cmc_iris_positions scale{500, 600, 900};
    iris_fixture fx(&scale);
    struct access_case {
        int32_t position;
        bool present;
        ptrdiff_t entry;
    };
    const access_case cases[] = {{499, false, 0},  {500, true, 0},        {520, true, 20},
                                 {900, true, 400}, {901, false, 0},       {-80, false, 0},
                                 {0, false, 0},    {INT32_MAX, false, 0}, {INT32_MIN, false, 0}};
    for (const access_case &c : cases) {
        float *r = zo::dc_iris_response(*fx.st, c.position);
        uint8_t *k = zo::dc_iris_confidence(*fx.st, c.position);
        EXPECT_EQ(r != nullptr, c.present) << c.position;
        EXPECT_EQ(k != nullptr, c.present) << c.position;
        if (r) {
            EXPECT_EQ(r - fx.st->response, c.entry);
        }
        if (k) {
            EXPECT_EQ(k - fx.st->confidence, c.entry);
        }
    }
}

// Scales whose working positions (start - 80 .. start + 150, and the maximum
// itself) lie partly outside the tables: long runs of closing and opening
// learn only inside them (ASan watches every access).
TEST(AeDcIris, LearningNeverLeavesTheTables) {
    const cmc_iris_positions scales[] = {
        {500, 600, 900}, {1, 50, 1000}, {1, 250, 1000}, {200, 210, 300}, {1, 250, 1001}};
    for (const cmc_iris_positions &scale : scales) {
        iris_fixture fx(&scale);
        float level = 200.0f;
        for (int i = 0; i < 400; ++i) {
            // The level follows the position with a lag, overshooting at times.
            const float aim = 120.0f + float(fx.ap.iris_position - scale.start_position) * 0.4f;
            level += (aim - level) * 0.3f + float((i * 37) % 11) - 5.0f;
            ASSERT_EQ(fx.step(120.0f, level), result_ok);
            if (i % 97 == 96) set_dc_iris_command(fx.st, &fx.frame, &fx.ap, 2);
        }
        const dc_iris_state &st = *fx.st;
        if (st.learned_min >= 0) {
            EXPECT_NE(zo::dc_iris_response(*fx.st, st.learned_min), nullptr);
            EXPECT_NE(zo::dc_iris_response(*fx.st, st.learned_max), nullptr);
        }
        for (int32_t i = 0; i < st.table_entries; ++i) EXPECT_LE(st.confidence[i], 10);
    }
}

// The positions commanded lag + 1 and lag calls ago, and the previous level,
// come from the end of the ring while the index is still small.
TEST(AeDcIris, TheHistoryWrapsAroundTheRing) {
    struct wrap_case {
        int32_t index;
        int32_t older_slot, newer_slot, previous_slot;
    };
    const wrap_case cases[] = {{0, 16, 17, 19}, {1, 17, 18, 0}, {3, 19, 0, 2}, {4, 0, 1, 3}};
    for (const wrap_case &c : cases) {
        iris_fixture fx;
        dc_iris_state &st = *fx.st;
        st.ring_index = c.index;
        st.command_time = 1;
        // Both commanded positions above the neutral one: a prediction from
        // 100 rising to 110 reaches 140, far enough above the target to close.
        st.position_ring[c.older_slot] = 300;
        st.position_ring[c.newer_slot] = 300;
        st.level_ring[c.previous_slot] = 100.0f;
        fx.ap.iris_position = 250;
        ASSERT_EQ(fx.step(100.0f, 110.0f), result_ok);
        EXPECT_EQ(fx.ap.iris_position, 170) << c.index;
        EXPECT_EQ(st.position_ring[c.index], 170u);
        EXPECT_EQ(st.ring_index, (c.index + 1) % 20);
    }
    // Without a history on the same side the current level alone decides:
    // 10 above the target is 10/25 of the way to the close limit.
    iris_fixture fx;
    ASSERT_EQ(fx.step(100.0f, 110.0f), result_ok);
    EXPECT_EQ(fx.ap.iris_position, 218);
}

TEST(AeDcIris, TheLevelAgainstTheTargetSetsThePosition) {
    struct level_case {
        float current;
        int32_t position;
    };
    const level_case cases[] = {{60.0f, 400},  {85.0f, 400},  {92.5f, 325}, {100.0f, 250},
                                {112.5f, 210}, {125.0f, 170}, {200.0f, 170}};
    for (const level_case &c : cases) {
        iris_fixture fx;
        ASSERT_EQ(fx.step(100.0f, c.current), result_ok);
        EXPECT_EQ(fx.ap.iris_position, c.position) << c.current;
        EXPECT_EQ(fx.ap.iris_command, 0u);
    }
}

TEST(AeDcIris, CommandsAndTheirRefusals) {
    struct command_case {
        int32_t command;
        int32_t start_position;
        uint32_t iris_command;
        int32_t position;
    };
    const command_case cases[] = {
        {1, 250, 0, 250}, {1, 300, 1, 250}, {2, 250, 2, 1000}, {3, 250, 3, 1}, {9, 300, 0, 300}};
    for (const command_case &c : cases) {
        iris_fixture fx;
        fx.ap.iris_position = c.start_position;
        fx.frame.timestamp = 777;
        EXPECT_EQ(set_dc_iris_command(fx.st, &fx.frame, &fx.ap, c.command), result_ok);
        EXPECT_EQ(fx.ap.iris_command, c.iris_command) << c.command;
        EXPECT_EQ(fx.ap.iris_position, c.position) << c.command;
        if (c.command == 2) {
            EXPECT_EQ(fx.st->close_limit, 170);
        }
        if (c.command == 1 && c.start_position != 250) {
            EXPECT_EQ(fx.st->command_time, 777u);
        }
    }
    iris_fixture fx;
    EXPECT_EQ(set_dc_iris_command(nullptr, nullptr, &fx.ap, 1), result_bad_argument);
    EXPECT_EQ(set_dc_iris_command(fx.st, nullptr, nullptr, 1), result_bad_argument);
    EXPECT_EQ(calculate_dc_aperture(fx.st, &fx.frame, 4, &fx.ap, 100.0f, 100.0f),
              result_bad_argument);
    EXPECT_EQ(calculate_dc_aperture(fx.st, &fx.frame, 3, &fx.ap, 100.0f, 100.0f), result_ok);
    EXPECT_EQ(fx.ap.iris_position, 1);
}

TEST(AeDcIris, TheOpenIrisTest) {
    iris_fixture fx;
    fx.st->position_ring[5] = 300;
    fx.st->level_ring[5] = 80.0f;
    fx.st->command_time = 5000000;
    struct open_case {
        int32_t position;
        uint64_t timestamp;
        uint8_t open;
    };
    const open_case cases[] = {{1000, 5000001, 1},
                               {999, 5000001, 0},
                               {400, 5900000, 0},
                               {400, 6000000, 1},
                               {399, 7000000, 0}};
    for (const open_case &c : cases) {
        fx.ap.iris_position = c.position;
        EXPECT_EQ(is_dc_aperture_max(fx.st, &fx.ap, c.timestamp), c.open) << c.position;
    }
    EXPECT_EQ(fx.st->position_ring[5], 0u);
    EXPECT_EQ(fx.st->level_ring[5], 0.0f);
    fx.ap.iris_position = 1000;
    EXPECT_EQ(is_dc_aperture_max(nullptr, &fx.ap, 0), 1);
    fx.ap.iris_position = 999;
    EXPECT_EQ(is_dc_aperture_max(nullptr, &fx.ap, 0), 0);
    EXPECT_EQ(is_dc_aperture_max(fx.st, nullptr, 0), 0);
}

TEST(AeDcIris, TheFirstFramesStayBetweenTheLimits) {
    iris_fixture fx;
    for (float level : {10.0f, 250.0f, 90.0f, 130.0f, 100.0f, 0.0f, 255.0f}) {
        ASSERT_EQ(fx.step(100.0f, level), result_ok);
        EXPECT_GE(fx.ap.iris_position, 170);
        EXPECT_LE(fx.ap.iris_position, 400);
    }
}

}  // namespace

namespace {

// The AE makes the controller inside its own arena (the instance's arena is
// exactly the module's size) for a DC iris of any scale, and keeps it on
// re-tuning.
TEST(AeDcIris, TheModuleMakesItsControllerInsideItsShare) {
    struct module_case {
        uint16_t kind;
        cmc_iris_positions scale;
        bool controller;
        int32_t entries;
    };
    const module_case cases[] = {{cmc_iris_fixed, {1, 250, 1000}, false, 0},
                                 {cmc_iris_dc, {1, 250, 1000}, true, 1000},
                                 {cmc_iris_dc, {-32768, 0, 32767}, true, 0},
                                 {cmc_iris_dc, {900, 100, 10}, true, 0}};
    for (const module_case &c : cases) {
        zo_test::ae_instance ae([&](zo_test::cmc_builder &b) {
            b.optomechanics().iris_kind = c.kind;
            b.optomechanics().iris = c.scale;
        });
        ae_state *s = ae.get();
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->dc_iris != nullptr, c.controller) << c.kind;
        if (!s->dc_iris) continue;
        EXPECT_EQ(s->dc_iris->table_entries, c.entries);
        dc_iris_state *before = s->dc_iris;
        ASSERT_EQ(ae_update_tuning(nullptr, s, nullptr, ae.block(), ae.cmc()), result_ok);
        EXPECT_EQ(s->dc_iris, before);
    }
}

}  // namespace

namespace {

// The run's hand-over: a scene too bright for the shortest exposure gives the
// iris control, which closes it and holds the exposure at its minimum; a dark
// scene opens it fully and hands control back.
TEST(AeDcIris, TheIrisTakesOverBrightScenesAndHandsBackWhenOpen) {
    zo_test::ae_instance ae([](zo_test::cmc_builder &b) {
        b.optomechanics().iris_kind = cmc_iris_dc;
        b.optomechanics().iris = {1, 250, 1000};
    });
    ae_state *s = ae.get();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(ae.run({}), result_ok);
    const uint32_t tmin = zo::smallest_total(s->requested_limits[0]);
    ASSERT_GT(tmin, 0u);
    aperture_result &ap = *s->storage.aperture;
    ap.iris_position = 250;

    zo::ae_run_inputs in{};
    atbx_frame frame{};
    frame.timestamp = 1000000;
    const auto step = [&](uint32_t total, float target, float mean) {
        zo::ae_run_context run{*s, in};
        run.frame = zo::frame_view(&frame);
        run.fixed_iris = false;
        run.target[0][0] = total;
        frame.timestamp += 33333;
        zo::ae_dc_iris_step(run, target, mean);
        return run.target[0][0];
    };
    for (int i = 0; i < 30; ++i) EXPECT_LE(step(tmin / 8, 0.4f, 0.8f), tmin);
    EXPECT_EQ(s->iris_active, 1);
    EXPECT_LT(ap.iris_position, 250);

    // Darkening: the iris keeps control while it opens, then gives it back.
    int frames = 0;
    while (s->iris_active && frames < 300) {
        const uint32_t total = step(tmin * 4, 0.4f, 0.1f);
        if (s->iris_active) {
            EXPECT_LE(total, tmin);
        }
        ++frames;
    }
    EXPECT_EQ(s->iris_active, 0);
    EXPECT_EQ(ap.iris_command, 2u);
    EXPECT_EQ(ap.iris_position, 1000);
    // Control is back with the exposure: a total above the minimum stays.
    EXPECT_EQ(step(tmin * 4, 0.4f, 0.4f), tmin * 4);
}

}  // namespace
