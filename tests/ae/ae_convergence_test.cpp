// Convergence of the total target exposure: the brightness-ratio step and its
// cap, the EV distance with the sensor's dead zone, forced convergence at a
// limit, the WDR scaling and the convergence time's filters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "ae/ae_convergence.h"
#include "tests/support/alloc_fail.h"
#include "tests/support/log_capture.h"

namespace {

constexpr uint32_t u32_max = std::numeric_limits<uint32_t>::max();
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

// The arguments put the two averages first, while the record itself is filled as low, high,
// current, target. Most cases can then leave out the dark and bright bounds of the band.
convergence_record record(float current, float target, float low = 0.02f, float high = 0.8f) {
    return {low, high, current, target};
}

// The factor on the total is target / current while that is below 7. From 7 up it depends on where
// the current average lies against the band: 0.01 with a low bound of 0.02 gives 12 - 5 x 0.5 =
// 9.5, so 1000 becomes 9500. The result is held between 1 and the largest 32-bit value, so a total
// never falls to 0, from which no factor could raise it.
TEST(AeTotalTarget, StepsByTheBrightnessRatioWithACapFromDarkFrames) {
    struct Case {
        const char *name;
        convergence_record r;
        uint32_t total;
        uint32_t expected;
    } cases[] = {
        {"ratio below 7 is the factor", record(0.1f, 0.2f), 1000, 2000},
        {"darker than the band: 12 - 5 x current / low", record(0.01f, 0.5f), 1000, 9500},
        {"at the low bound: 7", record(0.02f, 0.5f), 1000, 7000},
        {"black frame: 12", record(0.0f, 0.5f), 1000, 12000},
        // (7 x 0.03 + 0.03 x 10) / 0.06
        {"inside the band: blend of 7 and the ratio", record(0.05f, 0.5f, 0.02f, 0.08f), 1000,
         8500},
        {"above the band: the ratio", record(0.1f, 0.9f, 0.02f, 0.08f), 1000, 9000},
        {"nothing metered (both 0) keeps the total", record(0.0f, 0.0f), 1000, 1000},
        {"NaN average keeps the total", record(nan_f, 0.2f), 1000, 1000},
        {"target 0 gives the smallest total", record(0.3f, 0.0f), 1000, 1},
        {"a product beyond 32 bits saturates", record(0.1f, 0.6f), u32_max / 2, u32_max},
        {"12 x a huge total saturates", record(0.0f, 0.5f), u32_max, u32_max},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        zo::ae_debug_history h{};
        EXPECT_EQ(zo::calculate_total_target_exposure(h, c.r, c.total), c.expected);
    }
}

// The slot written is the one before the index, and index 0 wraps round to slot 4. The second call
// uses a ratio of 3 instead of 2, so its value can't be mistaken for the first one.
TEST(AeTotalTarget, KeepsTheTotalInTheRingSlotBeforeTheIndex) {
    zo::ae_debug_history h{};
    zo::calculate_total_target_exposure(h, record(0.1f, 0.2f), 1000);
    EXPECT_EQ(h.total_target[4], 2000u);
    h.index = 2;
    zo::calculate_total_target_exposure(h, record(0.1f, 0.3f), 1000);
    EXPECT_EQ(h.total_target[1], 3000u);
}

// The distance is log2(current / target), then shrunk twice: within four grey levels by the
// difference over four levels, and for a total under ten sensor steps by total / (10 x step). A
// total of 50 with a step of 10 gives 50 / 100, so 1 EV reads as 0.5.
TEST(AeConvergence, DistanceInEvWithTheSensorsDeadZone) {
    struct Case {
        const char *name;
        convergence_record r;
        uint32_t total, step;
        float distance;
    } cases[] = {
        {"brighter than the target is positive", record(0.4f, 0.2f), 10000, 1, 1.0f},
        {"darker is negative", record(0.2f, 0.4f), 10000, 1, -1.0f},
        {"a step as long as the total hides a grey level", record(0.5f, 0.5f + 0.5f / 255), 5, 5,
         0.0f},
        {"two grey levels scale by d / (4/255)", record(0.5f, 0.5f - 2.0f / 255), 10000, 1,
         0.5f * std::log2(0.5f / (0.5f - 2.0f / 255))},
        {"beyond four grey levels the distance stands", record(0.5f, 0.25f), 10000, 1, 1.0f},
        {"a total of five steps shrinks it to half", record(0.4f, 0.2f), 50, 10, 0.5f},
        {"a step past a tenth of 32 bits does not wrap", record(0.4f, 0.2f), 1000, u32_max,
         1000.0f / (10.0f * float(u32_max))},
        {"no step and no total keeps it", record(0.4f, 0.2f), 0, 0, 1.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The fourth argument is the force flag, off here, and the last is the threshold in EV;
        // this test looks at the distance alone.
        const convergence_result out = convergence(&c.r, c.total, c.step, 0, 0.032f);
        EXPECT_NEAR(out.distance, c.distance, 2e-5f);
    }
}

// Near the target a larger difference never gives a smaller distance, also
// below one grey level, on a mid-grey target and on a dark one of a few
// levels.
TEST(AeConvergence, TheDistanceGrowsWithTheDifference) {
    // On the 0 to 255 scale these targets are 127.5 and 2.55 levels. Below the dark one the
    // average turns negative from i = 21 (2.625 levels), so the order must hold past zero as well.
    for (float target : {0.5f, 0.01f}) {
        for (float sign : {1.0f, -1.0f}) {
            SCOPED_TRACE(testing::Message() << "target " << target << ", sign " << sign);
            float previous = 0.0f;
            // Steps of an eighth of a level run up to 8 levels and cross both one level and four,
            // where the shrink changes its form and a jump back would show.
            for (int i = 1; i <= 64; ++i) {
                const float d = float(i) / 8.0f / 255.0f;
                const convergence_record r = record(target + sign * d, target);
                const float distance = std::fabs(convergence(&r, 10000, 1, 0, 0.032f).distance);
                // Equal neighbours are allowed, since a bounded distance may stay flat; only a
                // fall is an error.
                EXPECT_GE(distance, previous) << "difference " << d * 255.0f << " levels";
                previous = distance;
            }
        }
    }
}

// The shrink within four grey levels is for dark targets, where a level is
// more than the threshold: on a brighter one it takes for converged no
// reading both more than a level off and further than half the threshold
// beyond it, and on a dark one it keeps a reading within a level converged.
TEST(AeConvergence, TheShrinkForgivesAtMostALevelOrHalfTheThresholdMore) {
    constexpr float level = 1.0f / 255.0f;
    // In the first case the distance is 0.058 EV and the shrink 2.09 / 4 would bring it to 0.030,
    // under the threshold. It must still count as not converged, because it is more than a level
    // off and beyond 1.5 x 0.032 = 0.048. The second case, at 0.042 EV, stays under that bound and
    // converges. With the wide threshold the bound is 0.288: two levels under 12 are 0.263 EV and
    // pass, three are 0.415 and do not.
    struct Case {
        const char *name;
        float target, difference_levels, threshold;
        uint8_t converged;
    } cases[] = {
        {"two levels under a target of 53 (0.058 EV)", 53.2f * level, -2.09f, 0.032f, 0},
        {"two levels over a target of 67 (0.042 EV)", 67.4f * level, 2.0f, 0.032f, 1},
        {"one level over a target of 53", 53.2f * level, 1.0f, 0.032f, 1},
        {"a level under a target of 2.5, wide threshold", 2.5f * level, -0.9f, 0.192f, 1},
        {"three levels under a target of 12, wide threshold", 12.0f * level, -3.0f, 0.192f, 0},
        {"two levels under a target of 12, wide threshold", 12.0f * level, -2.0f, 0.192f, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const convergence_record r = record(c.target + c.difference_levels * level, c.target);
        EXPECT_EQ(convergence(&r, 10000, 1, 0, c.threshold).converged, c.converged);
    }
    // Under a target of less than a level every reading lies within one:
    // the shrink stands whole, and a threshold of no use leaves it too.
    const convergence_record faint = record(0.3f * level, 0.8f * level);
    // The averages differ by half a level, yet the expected factor is 1/4 and not 1/8: below one
    // level the difference counts as a whole level in the shrink.
    const float whole = std::log2(0.3f / 0.8f);
    EXPECT_NEAR(convergence(&faint, 10000, 1, 0, 0.032f).distance, whole / 4.0f, 1e-5f);
    // Zero, negative, NaN and infinite thresholds can't bound the shrink, so two levels give the
    // plain factor 2 / 4.
    for (float threshold : {0.0f, -1.0f, nan_f, std::numeric_limits<float>::infinity()}) {
        const convergence_record mid = record(0.5f - 2.0f * level, 0.5f);
        const float d = convergence(&mid, 10000, 1, 0, threshold).distance;
        EXPECT_NEAR(d, 0.5f * std::log2((0.5f - 2.0f * level) / 0.5f), 1e-5f) << threshold;
    }
}

TEST(AeConvergence, AveragesOfZeroOrNanGiveAFiniteDistance) {
    // The order matters, as the checks after the loop pick the first three by index: a black
    // frame, a target of 0, and both 0.
    const convergence_record cases[] = {record(0.0f, 0.2f), record(0.2f, 0.0f), record(0.0f, 0.0f),
                                        record(nan_f, 0.2f),
                                        record(std::numeric_limits<float>::infinity(), 0.2f)};
    for (const convergence_record &r : cases) {
        const convergence_result out = convergence(&r, 10000, 1, 0, 0.032f);
        EXPECT_TRUE(std::isfinite(out.distance));
    }
    // Beyond 10 EV means a ratio of more than 1024, so whatever stands in for a zero average must
    // be smaller than about 0.0002. Two zero averages count as equal and give exactly 0.
    EXPECT_LT(convergence(&cases[0], 10000, 1, 0, 0.032f).distance, -10.0f);
    EXPECT_GT(convergence(&cases[1], 10000, 1, 0, 0.032f).distance, 10.0f);
    EXPECT_EQ(convergence(&cases[2], 10000, 1, 0, 0.032f).distance, 0.0f);
}

// A target 2 % off is 0.029 EV, inside the threshold of 0.032; 0.2 against 0.3 is 0.58 EV. The
// by-force flag is set only when the force decided the result, so a reading already within the
// threshold leaves it at 0. With a total of 0 even equal averages don't count as converged.
TEST(AeConvergence, ConvergedWithinTheThresholdOrByForce) {
    struct Case {
        const char *name;
        convergence_record r;
        uint32_t total;
        uint8_t forced;
        uint8_t converged, by_force;
    } cases[] = {
        {"within", record(0.2f, 0.2f * 1.02f), 10000, 0, 1, 0},
        {"outside", record(0.2f, 0.3f), 10000, 0, 0, 0},
        {"outside but forced", record(0.2f, 0.3f), 10000, 1, 1, 1},
        {"within and forced is not by force", record(0.2f, 0.2f), 10000, 1, 1, 0},
        {"no total: only force counts", record(0.2f, 0.2f), 0, 0, 0, 0},
        {"no total, forced", record(0.2f, 0.3f), 0, 1, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const convergence_result out = convergence(&c.r, c.total, 1, c.forced, 0.032f);
        EXPECT_EQ(out.converged, c.converged);
        EXPECT_EQ(out.converged_by_force, c.by_force);
    }
    // Without a record there are no averages to compare: the distance is 0, and with the force
    // flag passed as 1 the result is converged.
    const convergence_result none = convergence(nullptr, 10000, 1, 1, 0.032f);
    EXPECT_EQ(none.distance, 0.0f);
    EXPECT_EQ(none.converged, 1);
}

// Keeps the ring and its position from one call to the next, as the decision needs the hits of
// earlier runs. The limits are fixed at 100000 for the largest total and 100 for the smallest.
struct force_ring {
    uint8_t ring[3] = {};
    int32_t pos = 0;
    uint8_t run(uint32_t new_total, uint32_t previous, uint32_t frame, uint32_t metered,
                uint8_t frozen = 0, uint32_t length = 3) {
        return force_converge(new_total, previous, frame, metered, 100000, 100, ring, &pos, length,
                              frozen);
    }
};

// The new total equals the previous one and lies well inside the limits, so only the repeat can
// count as a hit. The position goes 0, 1, 2 and back to 0 after the third run.
TEST(AeForceConverge, ThreeRunsRepeatingTheTargetForce) {
    force_ring f;
    EXPECT_EQ(f.run(5000, 5000, 4000, 3000), 0);
    EXPECT_EQ(f.run(5000, 5000, 4000, 3000), 0);
    EXPECT_EQ(f.run(5000, 5000, 4000, 3000), 1);
    EXPECT_EQ(f.pos, 0);
}

TEST(AeForceConverge, AMissOrAFrozenFrameClearsTheRing) {
    struct Case {
        const char *name;
        uint32_t new_total;
        uint8_t frozen;
    } cases[] = {{"a different target", 6000, 0}, {"frozen", 5000, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        force_ring f;
        f.run(5000, 5000, 4000, 3000);
        f.run(5000, 5000, 4000, 3000);
        // Two hits are already in the ring, so a third would force here. The miss has to empty all
        // three slots, not just its own; otherwise the good run that follows could force on old
        // hits.
        EXPECT_EQ(f.run(c.new_total, 5000, 4000, 3000, c.frozen), 0);
        EXPECT_EQ(f.ring[0] + f.ring[1] + f.ring[2], 0);
        EXPECT_EQ(f.run(5000, 5000, 4000, 3000), 0);
    }
}

TEST(AeForceConverge, AFrameStuckAtALimitCounts) {
    struct Case {
        const char *name;
        uint32_t new_total, frame, metered;
        uint8_t hit;
    } cases[] = {
        {"above the largest, frame at it", 200000, 100000, 100000, 1},
        {"below the smallest, frame at it", 50, 100, 100, 1},
        {"frame moved since the last metering", 200000, 100000, 90000, 0},
        {"frame away from the limits", 200000, 50000, 50000, 0},
        {"no frame total", 200000, 0, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        force_ring f;
        // The previous total of 1 differs from each new total, which rules out a hit by
        // repetition. What remains is the limit: the target lies beyond it, and the frame sits at
        // it with the same total as at the last metering.
        f.run(c.new_total, 1, c.frame, c.metered);
        f.run(c.new_total, 1, c.frame, c.metered);
        EXPECT_EQ(f.run(c.new_total, 1, c.frame, c.metered), c.hit);
    }
}

TEST(AeForceConverge, AStrayPositionOrAShortRingStaysInside) {
    // A position from outside may be past the ring or negative, and the smallest int32 can't be
    // negated without overflow. Each must be brought into 0 to 2 before it indexes the ring.
    for (int32_t pos : {7, -5, std::numeric_limits<int32_t>::min()}) {
        SCOPED_TRACE(pos);
        // The ring is passed as three long; the fourth byte is a guard that shows a write past its
        // end.
        uint8_t ring[4] = {0, 0, 0, 0xaa};
        int32_t p = pos;
        for (int k = 0; k < 3; ++k) force_converge(1, 1, 0, 0, 10, 0, ring, &p, 3, 0);
        EXPECT_EQ(ring[3], 0xaa);
        EXPECT_GE(p, 0);
        EXPECT_LT(p, 3);
    }
    // Forcing takes three hits, which a ring of two can't hold, so even four repeats in a row give
    // 0. A null ring gives 0 too.
    uint8_t ring[2] = {};
    int32_t p = 0;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(force_converge(1, 1, 0, 0, 10, 0, ring, &p, 2, 0), 0);
    EXPECT_EQ(force_converge(1, 1, 0, 0, 10, 0, nullptr, &p, 3, 0), 0);
}

// The product is held between 1 and the largest 32-bit value. Zero, negative and NaN factors all
// end at 1, and so does 3 x 0.1, which would otherwise be cut to 0.
TEST(AeWdr, ScalesTheTotalHeldTo32Bits) {
    struct Case {
        uint32_t total;
        float factor;
        uint32_t expected;
    } cases[] = {
        {1000, 0.5f, 500}, {1000, 0.0f, 1},          {1000, -1.0f, 1},
        {1000, nan_f, 1},  {u32_max, 2.0f, u32_max}, {3, 0.1f, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.factor);
        EXPECT_EQ(update_total_target_exposure_with_wdr(c.total, c.factor), c.expected);
    }
}

// Sets a threshold of 32 thousandths and a time of 256 in 8.8 format, which is 1 s, and
// initialises the state from them. No filter exists yet: a test calls the sizing itself, so that
// it can choose the room or make allocations fail.
struct convergence_fixture {
    zo::ae_config config{};
    zo::ae_convergence_state state{};
    convergence_fixture() {
        config.convergence_threshold = 32 / 1000.0f;
        config.convergence_time_q8 = 256;
        zo::ae_convergence_state_init(state, config);
    }
    // Also runs after a sizing that failed, so it has to cope with filters that were never
    // created.
    ~convergence_fixture() { zo::ae_convergence_destroy_filters(state); }
};

// The steps run one after another on the same state, so each starts from the time the last one
// left. A length is 34 samples per second, rounded down and at least 1: 0.5 s is 128 and gives 17,
// 8 s is 2048 and gives 272.
TEST(AeConvergenceTime, TheTunedTimeUntilACallerTimeResizesTheFilters) {
    convergence_fixture f;
    EXPECT_FLOAT_EQ(f.state.convergence_threshold[9], 0.032f);
    EXPECT_EQ(f.state.time_budget, 1000000u);
    ASSERT_EQ(zo::ae_convergence_size_filters(f.state, zo::ae_stabilize_filter_length(256),
                                              zo::ae_convergence_time_ceiling_q8(256)),
              result_ok);
    EXPECT_EQ(filter_get_filter_length(f.state.stabilize_filter[0]), 34u);
    // Three samples are enough to see later which ones the resizing keeps.
    for (int32_t v : {10, 20, 30}) filter_put_data(f.state.stabilize_filter[0], &v, 0, 1000000, 1);

    struct Step {
        float seconds;
        uint32_t q8;
        uint32_t length;
    } steps[] = {
        {-1.0f, 256, 34},                      // the tuned time; filters untouched
        {-1.0f, 256, 34},                      // a set time stays
        {0.5f, 128, 17},                       // resizes, newest samples kept
        {0.505f, 128, 17},                     // within 0.01 s: nothing changes
        {0.0f, 0, 1},      {8.0f, 2048, 272},  // the ceiling of a 1 s tuning
        {1e9f, 2048, 272},                     // beyond it: held at it
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.seconds);
        zo::ae_update_convergence_time(f.state, f.config, s.seconds);
        EXPECT_EQ(f.state.convergence_time_q8, s.q8);
        EXPECT_EQ(filter_get_filter_length(f.state.stabilize_filter[3]), s.length);
        EXPECT_EQ(filter_get_filter_length(f.state.face_target_filter[3]), s.length);
    }
    EXPECT_EQ(filter_get_count(f.state.stabilize_filter[0]), 1u);  // length 1 keeps the newest
    int32_t newest = 0;
    // The step to 0 s cut the filter to one sample, and growing back to 272 did not bring the
    // older two back; 30, the newest, came through every resize.
    filter_get_last_unfiltered_data(f.state.stabilize_filter[0], &newest);
    EXPECT_EQ(newest, 30);
}

// The ceiling of a tuning of the longest 8.8 time: room for every time a run
// may ask.
constexpr uint32_t kLongestQ8 = 0xffff;

// Convergence times a run may hand in, one after another: each re-sizes the
// filters during the frame.
struct run_time {
    float seconds;
    uint32_t length;
};
// The times go up and down so that both growing and shrinking are met. A time of 1e9 is held at
// the ceiling of almost 256 s, where 65535 x 34 / 256 rounds down to 8703; 0.04 s gives 1.33 and
// so 1.
constexpr run_time kRunTimes[] = {
    {0.5f, 17}, {2.0f, 68}, {255.99f, 8703}, {0.0f, 1}, {1e9f, 8703}, {0.04f, 1}, {1.0f, 34},
};

// Puts 40 samples into each filter, more than the lengths 1, 17 and 34 hold and fewer than 68 or
// 8703, so full and part-filled filters both occur. The clock is passed by reference so that
// timestamps keep rising over several calls.
void feed(zo::ae_convergence_state &s, uint64_t &ts, int32_t first) {
    for (int32_t v = first; v < first + 40; ++v) {
        const float face = float(v) * 0.01f;
        ts += 33333;
        for (uint32_t i = 0; i < zo::ae_exposure_slots; ++i) {
            // Each slot gets its own multiple of the value, so a mix-up between slots changes what
            // is read back.
            const int32_t sample = v * int32_t(i + 1);
            filter_put_data(s.stabilize_filter[i], &sample, ts, 1000000, 1);
            filter_put_data_f(s.face_target_filter[i], &face, ts, 700000, 1);
        }
    }
}

// A frame that changes the time takes no memory: with every allocation
// failing the filters still take the new length, keeping their newest
// samples, and nothing asks for memory.
TEST(AeConvergenceTime, ARunTimeResizesTheFiltersWithoutMemory) {
    convergence_fixture f;
    // The room for the longest time is taken here, before allocations are made to fail; the
    // resizes in the loop have to fit into it.
    ASSERT_EQ(zo::ae_convergence_size_filters(f.state, 34, kLongestQ8), result_ok);
    uint64_t ts = 0;
    for (const run_time &t : kRunTimes) {
        SCOPED_TRACE(t.seconds);
        // Starting from the length gives most rounds other values than the round before, so a
        // stale newest sample is likely to show.
        feed(f.state, ts, int32_t(t.length));
        int32_t newest = 0;
        filter_get_last_unfiltered_data(f.state.stabilize_filter[9], &newest);
        long attempts = 0;
        {
            // The failure lasts only for this block, because the test's own checks may need
            // memory. The number of attempts is copied out and checked after it ends.
            zo_test::alloc_failure every_allocation_fails(0, /*sticky*/ true);
            zo::ae_update_convergence_time(f.state, f.config, t.seconds);
            attempts = every_allocation_fails.attempts();
        }
        EXPECT_EQ(attempts, 0);
        for (uint32_t i = 0; i < zo::ae_exposure_slots; ++i) {
            EXPECT_EQ(filter_get_filter_length(f.state.stabilize_filter[i]), t.length);
            EXPECT_EQ(filter_get_filter_length(f.state.face_target_filter[i]), t.length);
        }
        int32_t kept = 0;
        filter_get_last_unfiltered_data(f.state.stabilize_filter[9], &kept);
        EXPECT_EQ(kept, newest);
    }
}

// What the filters give after such a frame is what filters moved into blocks
// of exactly that length give, bit for bit.
TEST(AeConvergenceTime, ResizedFiltersReadAsFiltersOfThatLength) {
    // One state has room for the longest time and resizes in place. The other gets filters made by
    // hand, with the types the comparison relies on, and moves them into blocks of the exact
    // length.
    convergence_fixture reserved;
    convergence_fixture exact;
    ASSERT_EQ(zo::ae_convergence_size_filters(reserved.state, 34, kLongestQ8), result_ok);
    for (uint32_t i = 0; i < zo::ae_exposure_slots; ++i) {
        exact.state.stabilize_filter[i] = filter_create(filter_type_decaying_mean, 34, nullptr, 1);
        exact.state.face_target_filter[i] =
            filter_create_f(filter_type_timed_trimmed_mean, 34, nullptr, 1);
    }
    // Each state has its own clock, but both are fed in step, so the two sets of filters see the
    // same timestamps.
    uint64_t ts_reserved = 0, ts_exact = 0;
    for (const run_time &t : kRunTimes) {
        SCOPED_TRACE(t.seconds);
        feed(reserved.state, ts_reserved, int32_t(t.length));
        feed(exact.state, ts_exact, int32_t(t.length));
        zo::ae_update_convergence_time(reserved.state, reserved.config, t.seconds);
        for (uint32_t i = 0; i < zo::ae_exposure_slots; ++i) {
            // References to the stored pointers, since a reinit returns the filter to use from
            // then on; the state must hold that one for later reads and for the destructor.
            temporal_filter *&s = exact.state.stabilize_filter[i];
            temporal_filter *&g = exact.state.face_target_filter[i];
            s = filter_reinit(s, t.length);
            g = filter_reinit_f(g, t.length);
            ASSERT_EQ(filter_get_filter_length(s), t.length);
        }
        // The 120 samples after each resize overwrite the kept ones in the shorter filters, so the
        // ring's wrap at the new length is compared as well as the moved samples.
        for (int round = 0; round < 3; ++round) {
            feed(reserved.state, ts_reserved, round);
            feed(exact.state, ts_exact, round);
            for (uint32_t i = 0; i < zo::ae_exposure_slots; ++i) {
                // The two start values differ, so a read that writes nothing to either can't pass
                // as equal.
                int32_t a = -1, b = -2;
                filter_get_data(reserved.state.stabilize_filter[i], &a);
                filter_get_data(exact.state.stabilize_filter[i], &b);
                EXPECT_EQ(a, b);
                float fa = -1.0f, fb = -2.0f;
                filter_get_data_f(reserved.state.face_target_filter[i], &fa);
                filter_get_data_f(exact.state.face_target_filter[i], &fb);
                EXPECT_EQ(std::memcmp(&fa, &fb, sizeof fa), 0);
            }
        }
    }
}

// Creation still takes one block per filter; any of them failing gives 4.
TEST(AeConvergenceFilters, AFailedAllocationAtCreationGivesOutOfMemory) {
    // The count covers the fixture too. As it equals two filters per slot, initialising the state
    // takes no memory of its own.
    const long needed = zo_test::count_allocations([] {
        convergence_fixture f;
        EXPECT_EQ(zo::ae_convergence_size_filters(f.state, 34, 256), result_ok);
    });
    EXPECT_EQ(needed, 2 * long{zo::ae_exposure_slots});
    for (long k = 0; k < needed; ++k) {
        SCOPED_TRACE(k);
        convergence_fixture f;
        // Set up after the fixture, so k counts the allocations of the sizing from zero and each
        // one fails in turn. Wherever it stops, the fixture's destructor still has to release what
        // was created.
        zo_test::alloc_failure fail(k);
        EXPECT_EQ(zo::ae_convergence_size_filters(f.state, 34, 256), result_out_of_memory);
    }
}

// The filters hold room for the ceiling's length, not for the longest time
// any caller might ask: a tuning's own longer time is its ceiling.
TEST(AeConvergenceFilters, HoldRoomForTheCeilingOfTheTunedTime) {
    // Times up to 2048, which is 8 s, share that ceiling and a room of 272 samples. A longer tuned
    // time is its own ceiling: 2560 is 10 s and needs 2560 x 34 / 256 = 340.
    struct Case {
        uint32_t tuned_q8;
        uint32_t ceiling_q8;
        uint32_t room;
    } cases[] = {
        {0, 2048, 272},    {26, 2048, 272},   {256, 2048, 272},
        {2048, 2048, 272}, {2560, 2560, 340}, {0xffff, 0xffff, 8703},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tuned_q8);
        EXPECT_EQ(zo::ae_convergence_time_ceiling_q8(c.tuned_q8), c.ceiling_q8);
        convergence_fixture f;
        ASSERT_EQ(zo::ae_convergence_size_filters(
                      f.state, zo::ae_stabilize_filter_length(c.tuned_q8), c.ceiling_q8),
                  result_ok);
        for (uint32_t i = 0; i < zo::ae_exposure_slots; ++i) {
            EXPECT_EQ(zo::filter_get_capacity(f.state.stabilize_filter[i]), c.room);
            EXPECT_EQ(zo::filter_get_capacity(f.state.face_target_filter[i]), c.room);
        }
    }
}

// A run asking for more than the ceiling gets the ceiling, logged once, and
// takes no memory; a time within it afterwards is taken as asked.
TEST(AeConvergenceTime, ATimeBeyondTheCeilingIsHeldAtItAndLoggedOnce) {
    convergence_fixture f;
    ASSERT_EQ(zo::ae_convergence_size_filters(f.state, 34, zo::ae_convergence_time_ceiling_q8(256)),
              result_ok);
    // 7.99 s is 2045 in 8.8 format and gives 271 samples, just under the ceiling. The step back to
    // 2 s checks that the later 300 s is still not logged: coming within the ceiling does not arm
    // the message again.
    struct Step {
        float seconds;
        uint32_t q8;
        uint32_t length;
        size_t logged;  // lines so far
    } steps[] = {
        {7.99f, 2045, 271, 0}, {8.0f, 2048, 272, 0}, {8.5f, 2048, 272, 1},
        {1e9f, 2048, 272, 1},  {2.0f, 512, 68, 1},   {300.0f, 2048, 272, 1},
    };
    zo_test::log_capture log;
    for (const Step &s : steps) {
        SCOPED_TRACE(s.seconds);
        const long allocations = zo_test::count_allocations(
            [&] { zo::ae_update_convergence_time(f.state, f.config, s.seconds); });
        EXPECT_EQ(allocations, 0);
        EXPECT_EQ(f.state.convergence_time_q8, s.q8);
        EXPECT_EQ(filter_get_filter_length(f.state.stabilize_filter[0]), s.length);
        EXPECT_EQ(filter_get_filter_length(f.state.face_target_filter[9]), s.length);
        // The text names the first time that was too long. The check of all lines after the loop
        // also rules out a message with another time.
        EXPECT_EQ(log.count("AE: convergence time 8.50 s held at 8.00 s"), s.logged);
    }
    EXPECT_EQ(log.lines().size(), 1u);
}

// Re-tuning onto a longer ceiling takes new room; when that fails every filter
// keeps its length and samples, and the time its ceiling.
TEST(AeConvergenceFilters, AFailedRoomAtRetuningLeavesEveryFilterAsItWas) {
    // Brings the filters to 272 samples of length, the whole room of a 1 s tuning, and fills them
    // with 40 samples. A second sizing therefore has both a length and contents to lose.
    const auto sized = [](convergence_fixture &f) {
        ASSERT_EQ(
            zo::ae_convergence_size_filters(f.state, 34, zo::ae_convergence_time_ceiling_q8(256)),
            result_ok);
        uint64_t ts = 0;
        feed(f.state, ts, 100);
        zo::ae_update_convergence_time(f.state, f.config, 8.0f);
    };
    // The difference of two counts leaves only the allocations of the second sizing, again one per
    // filter.
    const long needed =
        zo_test::count_allocations([&] {
            convergence_fixture f;
            sized(f);
            EXPECT_EQ(zo::ae_convergence_size_filters(f.state, 17, kLongestQ8), result_ok);
        }) -
        zo_test::count_allocations([&] {
            convergence_fixture f;
            sized(f);
        });
    EXPECT_EQ(needed, 2 * long{zo::ae_exposure_slots});
    for (long k = 0; k < needed; ++k) {
        SCOPED_TRACE(k);
        convergence_fixture f;
        sized(f);
        int32_t newest = 0;
        filter_get_last_unfiltered_data(f.state.stabilize_filter[9], &newest);
        uint32_t counts[zo::ae_exposure_slots] = {};
        for (uint32_t i = 0; i < zo::ae_exposure_slots; ++i)
            counts[i] = filter_get_count(f.state.face_target_filter[i]);
        {
            zo_test::alloc_failure fail(k);
            // This asks for a shorter length and a longer ceiling at once. For k above 0 some new
            // blocks were already granted when one fails, so no filter may change before all of
            // them are there.
            EXPECT_EQ(zo::ae_convergence_size_filters(f.state, 17, kLongestQ8),
                      result_out_of_memory);
        }
        for (uint32_t i = 0; i < zo::ae_exposure_slots; ++i) {
            EXPECT_EQ(filter_get_filter_length(f.state.stabilize_filter[i]), 272u);
            EXPECT_EQ(filter_get_filter_length(f.state.face_target_filter[i]), 272u);
            EXPECT_GT(counts[i], 0u);
            EXPECT_EQ(filter_get_count(f.state.face_target_filter[i]), counts[i]);
        }
        int32_t kept = 0;
        filter_get_last_unfiltered_data(f.state.stabilize_filter[9], &kept);
        EXPECT_EQ(kept, newest);
        EXPECT_EQ(f.state.convergence_time_q8, 2048u);
        // 30 s would be 7680 under the new ceiling. That it stays at 2048 shows the failed call
        // left the old ceiling in force.
        zo::ae_update_convergence_time(f.state, f.config, 30.0f);
        EXPECT_EQ(f.state.convergence_time_q8, 2048u);
    }
    // The same sizing without a failure, to show that the new values do arrive: room for 8703
    // samples, a length of 17, and 30 s taken as asked.
    convergence_fixture f;
    sized(f);
    ASSERT_EQ(zo::ae_convergence_size_filters(f.state, 17, kLongestQ8), result_ok);
    EXPECT_EQ(zo::filter_get_capacity(f.state.stabilize_filter[0]), 8703u);
    EXPECT_EQ(filter_get_filter_length(f.state.stabilize_filter[0]), 17u);
    zo::ae_update_convergence_time(f.state, f.config, 30.0f);
    EXPECT_EQ(f.state.convergence_time_q8, 7680u);
}

// The factor is 4 - 3 x elapsed / delay, held between 1 and 4: half the delay gives 2.5, and a
// negative elapsed time counts as 0. The last case takes the largest value of each type, whose
// quotient is about a half, so the arithmetic must not overflow on the way.
TEST(AeFaceExitSlowdown, FallsFromFourToOneOverTheExitDelay) {
    struct Case {
        int64_t elapsed;
        uint64_t delay;
        float expected;
    } cases[] = {
        {0, 100000, 4.0f},
        {-5, 100000, 4.0f},
        {50000, 100000, 2.5f},
        {100000, 100000, 1.0f},
        {200000, 100000, 1.0f},
        {10, 0, 1.0f},  // no delay: the hold is over, nothing divides by it
        {std::numeric_limits<int64_t>::max(), std::numeric_limits<uint64_t>::max(), 2.5f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.elapsed);
        EXPECT_FLOAT_EQ(zo::ae_face_exit_slowdown(c.elapsed, c.delay), c.expected);
    }
}

}  // namespace
