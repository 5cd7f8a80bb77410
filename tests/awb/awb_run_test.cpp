// The run: missing frames, the rate gate and the caller's convergence time,
// the operation modes with their ranges and manual white points, the seed
// and the start-up ramp, lock and hold, and the records a run leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/atbx_frame.h"
#include "awb/awb_locus_view.h"
#include "awb/awb_state.h"
#include "core/config/makernote_record_ids.h"
#include "tests/support/alloc_fail.h"
#include "tests/support/awb_builder.h"
#include "tests/support/log_capture.h"
#include "tests/support/makernote_reader.h"

namespace {

namespace lv = zo::awb_locus;
using zo::debug_records;
using zo_test::awb_frame;
using zo_test::awb_grey_at;
using zo_test::awb_instance;
using zo_test::awb_tuning;

// In microseconds and rounded up from 66 666.67, so a step of this size never falls short of a
// period at 15 Hz.
constexpr uint64_t period_15hz = 66667;

// One module instance with the tuning it is built from and a 16 x 12 cell frame. The frame's
// inputs are kept from run to run, so a timestamp or caller_results pointer set once stays in
// force until a test changes it.
struct run_fixture {
    awb_tuning tuning;
    std::unique_ptr<awb_instance> awb;
    awb_frame frame{16, 12};

    explicit run_fixture(const zo_test::awb_tuning_layout &layout = {}) : tuning(layout) { make(); }
    // A test that edits the tuning calls this again to get an instance built from it. The new
    // instance starts with fresh state, while the shared frame is drawn again as a 5000 K grey and
    // its clock goes back to 1 333 340 us.
    void make() {
        awb = std::make_unique<awb_instance>(tuning.config());
        const auto grey = awb_grey_at(5000.0f);
        frame.render_grey(grey[0], grey[1]);
        // A first frame on a whole rate period: no carry.
        frame.inputs().timestamp_us = 20 * period_15hz;
    }
    // Dereferences the instance's state unchecked, which is why the tests first assert that the
    // pointer is not null.
    awb_state &state() { return *awb->state; }
    // Writes the timestamp into the shared inputs, where the next run_after() counts from it.
    // Range and coordinate default to null; of the modes, 8 takes the caller's range and 9 the
    // coordinate.
    result_code run_at(uint64_t timestamp, uint32_t mode = 0, float t = 1.0f,
                       const awb_cct_range *range = nullptr,
                       const awb_white_coordinate *coordinate = nullptr) {
        awb_frame_inputs &in = frame.inputs();
        in.timestamp_us = timestamp;
        return zo::awb_run_plain(in, state(), mode, range, coordinate, t);
    }
    // Steps on from the last run's timestamp. A step of 0 straight after make() runs at the
    // timestamp make() set, which the rate gate lets through as a first run.
    result_code run_after(uint64_t step, uint32_t mode = 0, float t = 1.0f) {
        return run_at(frame.inputs().timestamp_us + step, mode, t);
    }
    template <typename T>
    std::vector<T> record(zo::makernote_record r) {
        return zo_test::makernote_reader(awb->mkn).values<T>(r.type, r.id);
    }
    // The values the tests meet: 0 for no estimate, 1 for a full one, 2 for the middle of the
    // mode's range and 3 for a tracked frame. 99 means the makernote holds no status record at
    // all.
    uint32_t status() {
        const auto v = record<uint32_t>(debug_records.awb_status);
        return v.empty() ? 99u : v[0];
    }
};

TEST(AwbRun, AMissingFrameIsRefusedOnceARunHasCompleted) {
    run_fixture f;
    ASSERT_NE(f.awb->state, nullptr);
    // Before any run has completed, a null frame is accepted and does nothing that counts: the
    // frame counter checked after the first real run is 1, not 2.
    EXPECT_EQ(awb_run(nullptr, f.awb->state, 0, nullptr, nullptr, 1.0f), result_ok);
    // A null state is refused by all three entry points, even at the stage where a null frame
    // alone would pass.
    EXPECT_EQ(awb_run(nullptr, nullptr, 0, nullptr, nullptr, 1.0f), result_bad_argument);
    EXPECT_EQ(awb_run_wo_dynamic_optimization(nullptr, nullptr, 0, nullptr, nullptr, 1.0f),
              result_bad_argument);
    EXPECT_EQ(awb_run_dynamic_optimization(nullptr, nullptr, 0, nullptr, nullptr, 1.0f),
              result_bad_argument);
    ASSERT_EQ(f.run_after(0), result_ok);
    EXPECT_EQ(f.state().frame_counter, 1u);
    EXPECT_EQ(awb_run(nullptr, f.awb->state, 0, nullptr, nullptr, 1.0f), result_bad_argument);
    EXPECT_EQ(awb_run_dynamic_optimization(nullptr, f.awb->state, 0, nullptr, nullptr, 1.0f),
              result_bad_argument);
}

// A frame that tells nothing (no grids): no estimate, and in a mode with a
// range the middle of that range.
TEST(AwbRun, AFrameWithoutGridsFallsBackToTheRange) {
    run_fixture f;
    ASSERT_NE(f.awb->state, nullptr);
    atbx_frame empty{};
    atbx_frame *frame = &empty;
    ASSERT_EQ(awb_run(frame, f.awb->state, 0, nullptr, nullptr, 1.0f), result_ok);
    EXPECT_EQ(f.status(), 0u);
    // Mode 4 spans 2700 to 5500 K, so the fallback is the locus point at 4100 K. A convergence
    // time of 0 leaves the current one as it is.
    ASSERT_EQ(awb_run(frame, f.awb->state, 4, nullptr, nullptr, 0.0f), result_ok);
    EXPECT_EQ(f.status(), 2u);
    float middle[2];
    ASSERT_TRUE(lv::segment_middle(*f.tuning.chromaticity(), (2700 + 5500) / 2, middle));
    EXPECT_FLOAT_EQ(f.state().results.accurate_r_per_g, middle[0]);
    EXPECT_FLOAT_EQ(f.state().results.final_b_per_g, middle[1]);
}

// The second run comes 30 000 us after the first, inside the period, and must leave output and
// history alone. The third comes just 36 667 us after the second but a whole period after the
// first, so a skipped run must not restart the period. Skipped runs still count as frames, hence
// the counter of 3.
TEST(AwbRun, EstimatesAtTheTunedRate) {
    run_fixture f;
    ASSERT_NE(f.awb->state, nullptr);
    const uint64_t start = f.frame.inputs().timestamp_us;
    ASSERT_EQ(f.run_at(start), result_ok);
    EXPECT_EQ(f.status(), 1u);
    const float output[2] = {f.state().previous_output[0], f.state().previous_output[1]};
    const uint32_t stored = f.state().history_filled;
    ASSERT_EQ(f.run_at(start + 30000), result_ok);
    EXPECT_EQ(f.status(), 0u);
    EXPECT_EQ(f.state().previous_output[0], output[0]);
    EXPECT_EQ(f.state().previous_output[1], output[1]);
    EXPECT_EQ(f.state().history_filled, stored);
    ASSERT_EQ(f.run_at(start + period_15hz), result_ok);
    EXPECT_EQ(f.status(), 1u);
    EXPECT_EQ(f.state().history_filled, stored + 1);
    EXPECT_EQ(f.state().frame_counter, 3u);
}

// A tuned rate of 0 would have no period: it runs at 1 Hz.
TEST(AwbRun, ARateOfZeroRunsOnceASecond) {
    run_fixture f;
    f.tuning.set_run_rate(0);
    f.make();
    ASSERT_NE(f.awb->state, nullptr);
    EXPECT_EQ(f.state().config.block.run_rate_hz, 1u);
    // A whole multiple of the 1 s period. The timestamp make() leaves is a multiple of the 15 Hz
    // period and would fall partway through a second here.
    const uint64_t start = 20000000;
    ASSERT_EQ(f.run_at(start), result_ok);
    ASSERT_EQ(f.run_at(start + 500000), result_ok);
    EXPECT_EQ(f.status(), 0u);
    ASSERT_EQ(f.run_at(start + 1000000), result_ok);
    EXPECT_EQ(f.status(), 1u);
    // A rate of 0 gives the same period as 1 Hz instead of dividing by zero, and 9 Hz gives 111
    // 111.1 us cut to whole microseconds.
    EXPECT_EQ(zo::awb_rate_period_us(0), 1000000u);
    EXPECT_EQ(zo::awb_rate_period_us(9), 111111u);
}

// The filter holds 34 samples for each second of convergence time, so 0.5 s gives 17 and the 8 s
// ceiling 272. The steps build on each other: NaN and -1 must keep the 17 set before them, and the
// final 0 must keep the 272.
TEST(AwbRun, TheCallersConvergenceTimeSetsTheFilterLength) {
    run_fixture f;
    ASSERT_NE(f.awb->state, nullptr);
    const auto length = [&] { return filter_get_filter_length(f.state().white_point_filter); };
    ASSERT_EQ(length(), 34u);
    struct step {
        float t;
        uint32_t length;
    };
    // A change below 0.01 s keeps the filter; NaN and negative keep the
    // current time; a huge time is held at the ceiling, 8 s for the 1 s tuned.
    for (const step &s : {step{1.005f, 34}, step{0.5f, 17}, step{std::nanf(""), 17},
                          step{-1.0f, 17}, step{1e30f, 272}, step{0.0f, 272}}) {
        ASSERT_EQ(f.run_after(period_15hz, 0, s.t), result_ok);
        EXPECT_EQ(length(), s.length) << s.t;
    }
}

// The filter has room for the ceiling, the tuned time or 8 s whichever is
// longer: a run's time within it re-sizes the filter without memory, one
// beyond it is held at it and the first such is logged.
TEST(AwbConvergenceTime, ATimeBeyondTheCeilingIsHeldAtItAndLoggedOnce) {
    // The tuned time has eight fractional bits, so 256 is 1 s and 20 * 256 is 20 s. At 34 samples
    // a second the room is 8 x 34 = 272 for the first, where the 8 s floor applies, and 20 x 34 =
    // 680 for the second. The expected line quotes the first time beyond the ceiling, which is the
    // ceiling plus 0.5 s.
    struct tuned_case {
        uint16_t time_q8;  // convergence time 2
        uint32_t room;
        const char *line;
    };
    for (const tuned_case &c :
         {tuned_case{256, 272, "AWB: convergence time 8.50 s held at 8.00 s"},
          tuned_case{20 * 256, 680, "AWB: convergence time 20.50 s held at 20.00 s"}}) {
        SCOPED_TRACE(c.room);
        run_fixture f;
        f.tuning.head().convergence_time_2_q8 = c.time_q8;
        f.make();
        ASSERT_NE(f.awb->state, nullptr);
        EXPECT_EQ(zo::filter_get_capacity(f.state().white_point_filter), c.room);
        const float ceiling = float(c.room) / 34.0f;
        struct step {
            float t;
            uint32_t length;
            size_t logged;  // lines so far
        };
        // The first step stays 0.02 s under the ceiling: 7.98 x 34 = 271.3 gives 271 samples, and
        // the gap is wide enough that moving on to the ceiling is not ignored as a change below
        // 0.01 s. After the line is logged at the third step, the later overshoots are held
        // silently, even the last one, which follows a time back within the ceiling.
        const step steps[] = {
            {ceiling - 0.02f, c.room - 1, 0},
            {ceiling, c.room, 0},
            {ceiling + 0.5f, c.room, 1},
            {1e9f, c.room, 1},
            {2.0f, 68, 1},
            {300.0f, c.room, 1},
        };
        // The first run's records take their room in the makernote.
        ASSERT_EQ(f.run_after(period_15hz), result_ok);
        // Starts after the warm-up run, so the final count of one line covers the steps alone and
        // also shows that nothing else was logged.
        zo_test::log_capture log;
        for (const step &s : steps) {
            SCOPED_TRACE(s.t);
            // The assertion inside the lambda leaves just the lambda when it fails; the checks
            // after it still run for that step.
            const long allocations = zo_test::count_allocations(
                [&] { ASSERT_EQ(f.run_after(period_15hz, 0, s.t), result_ok); });
            EXPECT_EQ(allocations, 0);
            EXPECT_EQ(filter_get_filter_length(f.state().white_point_filter), s.length);
            // The state keeps the held time, not the one asked for, so a later run compares its
            // time with what the filter really uses.
            EXPECT_EQ(f.state().convergence_times[0], std::min(s.t, ceiling));
            EXPECT_EQ(log.count(c.line), s.logged);
        }
        EXPECT_EQ(log.lines().size(), 1u);
    }
}

// Re-tuning onto a longer ceiling takes the room first; when that or a later
// step fails the module stays on its configuration, the filter with its
// length, samples and ceiling (and perhaps the room). Re-tuning onto a shorter one gives the room
// back.
TEST(AwbConvergenceTime, RetuningTakesTheRoomBeforeItChangesAnything) {
    run_fixture f;
    ASSERT_NE(f.awb->state, nullptr);
    // Runs at 2 s give the filter samples and a length of 68, different from the tuned 34, so a
    // re-tuning that reset the filter before failing would show.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(f.run_after(period_15hz, 0, 2.0f), result_ok);
    // Length and sample count are compared, not the sample values. The room is left out because a
    // failed attempt may already have enlarged it.
    const auto filter_bytes = [&] {
        const temporal_filter *w = f.state().white_point_filter;
        return std::vector<uint32_t>{filter_get_filter_length(w), filter_get_count(w)};
    };
    const std::vector<uint32_t> before = filter_bytes();
    ASSERT_EQ(before[0], 68u);
    ASSERT_EQ(zo::filter_get_capacity(f.state().white_point_filter), 272u);
    f.tuning.head().convergence_time_2_q8 = 20 * 256;
    long fail_at = 0;
    // Each turn lets the failure strike one allocation later, until the update gets through. After
    // every refusal the filter must match the snapshot taken before the loop, so each attempt
    // starts from the same configuration. The bound of 100 ends the loop if the update never
    // succeeds.
    for (;; ++fail_at) {
        zo_test::alloc_failure failure(fail_at, true);
        const result_code r = awb_update_tuning(f.awb->state, f.tuning.config(), nullptr);
        if (r == result_ok) break;
        // A canonical gamut's hull that cannot be had leaves the mapping
        // without area, which is refused as such (32); every other failure is 4.
        ASSERT_TRUE(r == result_out_of_memory || r == result_bad_argument) << fail_at;
        EXPECT_EQ(filter_bytes(), before) << fail_at;
        EXPECT_EQ(f.state().convergence_time_ceiling, 8.0f);
        ASSERT_LT(fail_at, 100);
    }
    // Shows that at least one attempt was refused; otherwise the checks inside the loop would
    // never have run.
    EXPECT_GT(fail_at, 0);
    EXPECT_EQ(zo::filter_get_capacity(f.state().white_point_filter), 680u);
    EXPECT_EQ(f.state().convergence_time_ceiling, 20.0f);
    f.tuning.head().convergence_time_2_q8 = 256;
    ASSERT_EQ(awb_update_tuning(f.awb->state, f.tuning.config(), nullptr), result_ok);
    EXPECT_EQ(zo::filter_get_capacity(f.state().white_point_filter), 272u);
}

struct mode_case {
    uint32_t mode;
    awb_cct_range range;  // {1, 2}: left as it was
};

TEST(AwbModes, GiveTheirCctRanges) {
    run_fixture f;
    ASSERT_NE(f.awb->state, nullptr);
    // Modes 0, 9, 12, 15 and the unknown 0xffffffff have no range here and must not write to the
    // output, which the odd {1, 2} makes visible. Mode 8 hands back the caller's range; the
    // caller's range is passed for the other modes too and must not leak into them.
    const mode_case cases[] = {
        {0, {1, 2}},           {1, {5000, 7000}},   {2, {5500, 9000}},   {3, {6000, 7000}},
        {4, {2700, 5500}},     {5, {2700, 3100}},   {6, {2700, 3000}},   {7, {2700, 6000}},
        {8, {3300, 4400}},     {9, {1, 2}},         {10, {2700, 6500}},  {11, {1800, 2000}},
        {12, {1, 2}},          {13, {5000, 12000}}, {14, {5000, 10000}}, {15, {1, 2}},
        {0xffffffffu, {1, 2}},
    };
    const awb_cct_range caller{3300, 4400};
    for (const mode_case &c : cases) {
        awb_cct_range out{1, 2};
        awb_mode_cct_range(f.awb->state, c.mode, &caller, &out);
        EXPECT_EQ(out.min_cct, c.range.min_cct) << c.mode;
        EXPECT_EQ(out.max_cct, c.range.max_cct) << c.mode;
    }
    awb_cct_range out{1, 2};
    // Mode 8 without a caller's range has nothing to give and leaves the output untouched.
    awb_mode_cct_range(f.awb->state, 8, nullptr, &out);
    EXPECT_EQ(out.min_cct, 1u);
}

TEST(AwbModes, TheTunedPresetsReachTheirModes) {
    run_fixture f;
    zo::awb_mode_settings part{};
    // Each preset gets values of its own, so a mode that reads its neighbour's entry is caught.
    for (uint16_t i = 0; i < 8; ++i) part.presets[i] = {uint16_t(3000 + i), uint16_t(4000 + i)};
    f.tuning.set_mode_settings(part);
    f.make();
    ASSERT_NE(f.awb->state, nullptr);
    for (uint32_t mode : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 10u}) {
        awb_cct_range out{};
        awb_mode_cct_range(f.awb->state, mode, nullptr, &out);
        // Modes 1 to 7 use presets 0 to 6 and mode 10 uses the last, 7. Mode 4, for example, reads
        // preset 3 and gives 3003 to 4003 K.
        const uint32_t preset = mode == 10 ? 7 : mode - 1;
        EXPECT_EQ(out.min_cct, 3000 + preset) << mode;
        EXPECT_EQ(out.max_cct, 4000 + preset) << mode;
    }
    awb_cct_range out{};
    awb_mode_cct_range(f.awb->state, 11, nullptr, &out);
    // Mode 11 has no preset: its lower end stays 1800 K although all eight presets were replaced.
    EXPECT_EQ(out.min_cct, 1800u);
}

// Mode 12 gets no range from awb_mode_cct_range(), so the 5500 to 6500 K in the search range
// record comes from the run itself. Status 1 shows that a full estimate was made instead of a
// fixed white point being taken.
TEST(AwbModes, TheFlashModeWithoutAFlashPointEstimatesInTheFlashRange) {
    run_fixture f;
    // A characterization without a flash white map.
    f.tuning.cmc().data()->flash_white_point = nullptr;
    f.tuning.rebuild();
    f.make();
    ASSERT_NE(f.awb->state, nullptr);
    ASSERT_EQ(f.run_after(0, 12), result_ok);
    EXPECT_EQ(f.status(), 1u);
    EXPECT_EQ(f.record<uint32_t>(debug_records.awb_cct_search_range),
              (std::vector<uint32_t>{5500, 6500}));
}

// Coordinates run from 0 to 8191 across the frame whatever its grid, so the two used here land on
// the first cell and on the last, (15, 11). The first cell's values give 70 / 100 = 0.7 for red
// and 90 / 100 = 0.9 for blue; the last has 250 in each channel and counts as clipped.
TEST(AwbModes, TheManualCoordinateTakesItsCell) {
    run_fixture f;
    ASSERT_NE(f.awb->state, nullptr);
    f.frame.at(0, 0) = {100, 70, 90, 100, 0};
    f.frame.at(15, 11) = {250, 250, 250, 250, 0};
    const awb_white_coordinate grey{0, 0}, clipped{8191, 8191};
    ASSERT_EQ(f.run_at(f.frame.inputs().timestamp_us, 9, 1.0f, nullptr, &grey), result_ok);
    EXPECT_FLOAT_EQ(f.state().results.accurate_r_per_g, 0.7f);
    EXPECT_FLOAT_EQ(f.state().results.final_b_per_g, 0.9f);
    EXPECT_EQ(f.status(), 99u);  // no estimate ran
    // A coordinate on a clipped cell runs a full estimate.
    ASSERT_EQ(f.run_at(f.frame.inputs().timestamp_us + period_15hz, 9, 1.0f, nullptr, &clipped),
              result_ok);
    EXPECT_EQ(f.status(), 1u);
    const auto grey_5000 = awb_grey_at(5000.0f);
    EXPECT_NEAR(f.state().results.final_r_per_g, grey_5000[0], 0.1f);
    // No coordinate: the neutral white point.
    ASSERT_EQ(f.run_at(f.frame.inputs().timestamp_us + period_15hz, 9), result_ok);
    EXPECT_EQ(f.state().results.accurate_r_per_g, 1.0f);
    EXPECT_EQ(f.state().results.final_b_per_g, 1.0f);
}

// A white point that is not positive (here from a caller that seeds the
// filter with one) is not handed out: the results of the last sound run stay,
// the run counts as not completed, and it says so.
TEST(AwbRun, AWhitePointThatIsNotPositiveIsRefusedAndTheLastSoundOneStays) {
    run_fixture f;
    ASSERT_NE(f.awb->state, nullptr);
    // No run has completed yet, so what must survive is the results the new instance starts with.
    const awb_results sound = f.state().results, copy = f.state().results_copy;
    const awb_results hostile{-1000.0f, -1000.0f, -1000.0f, -1000.0f, 5000, 0.0f};
    f.frame.inputs().caller_results = &hostile;
    // The second pass shows that a refused run does not leave the seed behind as something the
    // next run would accept.
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(f.run_after(period_15hz), result_bad_data);
        EXPECT_EQ(std::memcmp(&f.state().results, &sound, sizeof sound), 0);
        EXPECT_EQ(std::memcmp(&f.state().results_copy, &copy, sizeof copy), 0);
        EXPECT_EQ(f.state().frame_counter, 0u);
    }
    f.frame.inputs().caller_results = nullptr;
    // Recovery needs no new instance: once the caller's pointer is cleared, the same state yields
    // a positive white point, so nothing of the negative seed remains in the filter's output.
    EXPECT_EQ(f.run_after(period_15hz), result_ok);
    EXPECT_EQ(f.state().frame_counter, 1u);
    EXPECT_GT(f.state().results.accurate_r_per_g, 0.0f);
}

TEST(AwbRun, TheDistanceEasesInUnlessTheCallerSeedsTheWhitePoint) {
    {
        run_fixture f;
        ASSERT_NE(f.awb->state, nullptr);
        ASSERT_EQ(f.run_after(0), result_ok);
        // The start-up ramp begins at 0.4 on the first frame and must not drop to 0 in the next
        // three, even though the scene is a constant grey.
        EXPECT_FLOAT_EQ(f.state().results.distance_from_convergence, 0.4f);
        for (int i = 1; i < 4; ++i) {
            ASSERT_EQ(f.run_after(period_15hz), result_ok);
            EXPECT_GT(f.state().results.distance_from_convergence, 0.0f) << i;
        }
    }
    run_fixture f;
    ASSERT_NE(f.awb->state, nullptr);
    const auto seed = awb_grey_at(3000.0f), truth = awb_grey_at(5000.0f);
    // The seed is 3000 K while the frame shows 5000 K, far enough apart that the mean of the two
    // cannot be mistaken for either.
    const awb_results handed_back{seed[0], seed[1], seed[0], seed[1], 3000, 0.0f};
    f.frame.inputs().caller_results = &handed_back;
    ASSERT_EQ(f.run_after(0), result_ok);
    // A seeded start skips the ramp, so its counter stays at 0 and the distance is not the ramp's
    // 0.4.
    EXPECT_EQ(f.state().startup_frame_count, 0u);
    EXPECT_NE(f.state().results.distance_from_convergence, 0.4f);
    // The filter holds the seed and this frame's estimate.
    EXPECT_NEAR(f.state().results.accurate_r_per_g, 0.5f * (seed[0] + truth[0]), 0.01f);
    EXPECT_NEAR(f.state().results.accurate_b_per_g, 0.5f * (seed[1] + truth[1]), 0.01f);
}

// With a lock value the converged result is held: the filters are fed the
// held white point and the run returns before any estimate or record.
TEST(AwbRun, ALockedResultHoldsUntilTheModeChanges) {
    // The lock is already set by the first run. The scene then turns to 7000 K, which would pull
    // an unlocked result away, yet the results must stay identical byte for byte. Unlike runs
    // skipped by the rate gate, locked runs do not advance the frame counter.
    run_fixture f;
    f.tuning.set_face_lock(10000, 200);
    f.make();
    ASSERT_NE(f.awb->state, nullptr);
    ASSERT_EQ(f.run_after(0), result_ok);
    ASSERT_EQ(f.state().lock, 1);
    const awb_results held = f.state().results;
    const auto hot = awb_grey_at(7000.0f);
    f.frame.render_grey(hot[0], hot[1]);
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(f.run_after(period_15hz), result_ok);
        EXPECT_EQ(f.state().frame_counter, 1u);
        EXPECT_EQ(std::memcmp(&f.state().results, &held, sizeof held), 0);
    }
    // Changing to mode 1 releases the lock, and the new estimate moves toward the bluer scene,
    // which has less red per green.
    ASSERT_EQ(f.run_after(period_15hz, 1), result_ok);
    EXPECT_EQ(f.state().frame_counter, 2u);
    EXPECT_EQ(f.status(), 1u);
    EXPECT_LT(f.state().results.accurate_r_per_g, held.accurate_r_per_g);
}

TEST(HoldAndStore, AWeakEstimateInAutoModeKeepsTheFilteredPoint) {
    run_fixture f;
    ASSERT_NE(f.awb->state, nullptr);
    awb_state &s = f.state();
    awb_frame_inputs in = f.frame.inputs();
    const float steady[2] = {0.6f, 0.8f};
    // Fills the filter with a steady point at full confidence, in a mode other than auto, to give
    // the later hold something to return to. Point and confidence are passed by reference and may
    // be rewritten, so each call gets fresh copies.
    for (int i = 0; i < 8; ++i) {
        float wp[2] = {steady[0], steady[1]};
        float c = 1.0f;
        zo::awb_hold_and_store(in, s, 1, wp, c);
    }
    s.last_mode = 1;
    float wp[2] = {0.5f, 0.9f}, c = 0.1f;
    zo::awb_hold_and_store(in, s, 0, wp, c);
    EXPECT_EQ(s.hold, 1);  // auto mode after another
    EXPECT_EQ(c, 0.1f);
    // Puts the state back as if auto mode had been running without a hold. The same weak estimate
    // is now replaced by the filtered point: 0.5 goes back to about 0.6 and 0.9 to about 0.8. The
    // returned and recorded confidence turns negative, -0.1, to mark a held point.
    s.last_mode = 0;
    s.hold = 0;
    float weak[2] = {0.5f, 0.9f}, cw = 0.1f;
    EXPECT_EQ(zo::awb_hold_and_store(in, s, 0, weak, cw), -0.1f);
    EXPECT_NEAR(weak[0], steady[0], 0.02f);
    EXPECT_NEAR(weak[1], steady[1], 0.02f);
    EXPECT_EQ(f.record<float>(debug_records.awb_confidence), std::vector<float>{-0.1f});
    // A confidence that is already negative on entry is not treated as a weak estimate: point and
    // confidence pass through unchanged.
    float tracked[2] = {0.5f, 0.9f}, ct = -1.0f;
    zo::awb_hold_and_store(in, s, 0, tracked, ct);
    EXPECT_EQ(tracked[0], 0.5f);
    EXPECT_EQ(ct, -1.0f);
}

TEST(HoldAndStore, TheHistoryRingWraps) {
    run_fixture f;
    ASSERT_NE(f.awb->state, nullptr);
    awb_state &s = f.state();
    const uint32_t n = s.buffers.history_length;
    ASSERT_EQ(n, 34u);
    awb_frame_inputs in = f.frame.inputs();
    // Writes 37 points into 34 slots. The last, number 36, lands in slot 36 - 34 = 2, the next
    // write goes to slot 3, and that slot still holds point 3 from the first round. Red values
    // fill the first n floats and blue the next n, so the blue partner of slot 2 is at n + 2.
    for (uint32_t i = 0; i < n + 3; ++i) {
        float wp[2] = {float(i), -float(i)}, c = 1.0f;
        zo::awb_hold_and_store(in, s, 1, wp, c);
    }
    EXPECT_EQ(s.history_filled, n);
    EXPECT_EQ(s.history_index, 3u);
    EXPECT_EQ(s.buffers.history[2], float(n + 2));
    EXPECT_EQ(s.buffers.history[n + 2], -float(n + 2));
    EXPECT_EQ(s.buffers.history[3], 3.0f);
}

TEST(AwbRun, LeavesItsRecordsAndNoStaleFlashRecords) {
    run_fixture f;
    ASSERT_NE(f.awb->state, nullptr);
    // Plants flash records as an earlier flash run would have left them; a run without flash must
    // remove them, or a reader would take them for this frame's.
    const float stale[2] = {1, 2};
    zo::add_record(f.awb->mkn, debug_records.awb_flash_point, stale, 2);
    zo::add_record(f.awb->mkn, debug_records.awb_non_flash_estimate, stale, 2);
    ASSERT_EQ(f.run_after(0), result_ok);
    zo_test::makernote_reader records(f.awb->mkn);
    const awb_results &r = f.state().results;
    EXPECT_EQ(records.values<float>(mkn_data_float, debug_records.awb_white_points.id),
              (std::vector<float>{r.accurate_r_per_g, r.accurate_b_per_g, r.final_r_per_g,
                                  r.final_b_per_g}));
    EXPECT_EQ(records.values<float>(mkn_data_float, debug_records.awb_convergence_distance.id),
              std::vector<float>{r.distance_from_convergence});
    EXPECT_EQ(records.values<uint32_t>(mkn_data_u32, debug_records.awb_cct.id),
              std::vector<uint32_t>{r.cct});
    // 34 slots of red and 34 of blue are recorded whole, although one is filled after the first
    // run.
    EXPECT_EQ(records.values<float>(mkn_data_float, debug_records.awb_history.id).size(), 68u);
    EXPECT_EQ(records.values<int32_t>(mkn_data_s32, debug_records.awb_history_count.id),
              std::vector<int32_t>{1});
    EXPECT_EQ(records.values<int32_t>(mkn_data_s32, debug_records.awb_history_index.id),
              std::vector<int32_t>{1});
    EXPECT_EQ(records.values<uint8_t>(mkn_data_u8, debug_records.awb_usage_map.id).size(),
              16u * 12u);
    EXPECT_EQ(records.find(mkn_data_float, debug_records.awb_flash_point.id), nullptr);
    EXPECT_EQ(records.find(mkn_data_float, debug_records.awb_non_flash_estimate.id), nullptr);
    EXPECT_GT(records.values<float>(mkn_data_float, debug_records.awb_white_map_band.id).size(),
              0u);
}

// Status 3 marks a frame that followed the quick estimate and 1 a full one. Both must occur in the
// 40 frames, with the tracked ones in the majority, since full estimates are meant to be the rarer
// case in a dynamic run.
TEST(AwbDynamicRun, TracksTheQuickGreyWorldBetweenFullEstimates) {
    zo_test::awb_tuning_layout layout;
    layout.algorithm_version = 4;
    run_fixture f(layout);
    ASSERT_NE(f.awb->state, nullptr);
    int tracked = 0, full = 0;
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(zo::awb_run_dynamic(f.frame.next(), f.state(), 0, nullptr, nullptr, 1.0f),
                  result_ok);
        tracked += f.status() == 3;
        full += f.status() == 1;
    }
    EXPECT_GT(full, 0);
    EXPECT_GT(tracked, full);
    EXPECT_FLOAT_EQ(f.state().convergence_distance_low, 0.002f);
    // A filter too long for a whole-hertz rate still has a period (10 s is
    // held at the 8 s ceiling).
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(zo::awb_run_dynamic(f.frame.next(), f.state(), 0, nullptr, nullptr, 10.0f),
                  result_ok);
    // 8 s x 34 samples a second: the dynamic run applies the same ceiling as the plain one.
    EXPECT_EQ(filter_get_filter_length(f.state().white_point_filter), 272u);
}

}  // namespace
