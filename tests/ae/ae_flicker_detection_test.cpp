// The flicker detector on band statistics computed from the light's
// modulation: its lifecycle in the arena, the profile kernels, the classes it
// measures, and grids and timings outside what its rings were sized for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "ae/ae_flicker_detection.h"
#include "ae/ae_flicker_extrema.h"
#include "tests/support/ae_flicker_builder.h"
#include "tests/support/alloc_fail.h"

namespace {

using zo_test::banded_rows;
using zo_test::flicker_detector_fixture;
using zo_test::flicker_frame;

constexpr uint32_t readout_us = 32500;  // 60 rows read in 32.5 ms
constexpr double interval_us = 33333.0;

// Frame `index` of a flat scene under light of light_hz (0: steady).
flicker_frame banded_frame(int index, double light_hz, uint32_t rows = 60, uint16_t width = 16,
                           double exposure_us = 2000.0, double depth = 0.2) {
    return flicker_frame(
        banded_rows(rows, 100.0, light_hz, depth, index * interval_us, readout_us, exposure_us),
        width, uint32_t(exposure_us * 4.0));
}

struct estimate {
    uint32_t previous_class = flicker_none;
    uint32_t n = 1;
    bool several = false;
    bool no_second_pass = false;
    uint32_t frame_time = readout_us;
};

uint32_t run_estimate(flicker_detection_state *s, const flicker_frame &f, const estimate &e,
                      int32_t index = -1) {
    return zo::estimate_flicker(s, f.statistics(), e.frame_time, e.previous_class, e.n, &index,
                                e.several, e.no_second_pass);
}

// Results of the first `frames` frames under light_hz.
std::vector<uint32_t> results_under(flicker_detection_state *s, double light_hz, int frames,
                                    const estimate &e = {}) {
    std::vector<uint32_t> out;
    for (int i = 0; i < frames; ++i) out.push_back(run_estimate(s, banded_frame(i, light_hz), e));
    return out;
}

int first_frame_with(const std::vector<uint32_t> &results, uint32_t value) {
    for (size_t i = 0; i < results.size(); ++i)
        if (results[i] == value) return int(i);
    return -1;
}

TEST(AeFlickerDetection, LivesInAnArenaBlockOfItsFixedSize) {
    EXPECT_EQ(get_flicker_detection_memory_size(), 86208u);
    alloc_arena *arena = zo_alloc_init(get_flicker_detection_memory_size());
    flicker_detection_state *s = flicker_detection_init(arena);
    ASSERT_NE(s, nullptr);
    for (const flicker_detection_instance &d : s->instances) {
        EXPECT_NE(d.median_filter, nullptr);
        EXPECT_EQ(d.frame_counter, 0);
        EXPECT_EQ(d.result, 0u);
    }
    // The arena holds exactly one detector.
    EXPECT_EQ(flicker_detection_init(arena), nullptr);
    flicker_detection_deinit(s);
    flicker_detection_deinit(nullptr);
    zo_alloc_deinit(arena);
    EXPECT_EQ(flicker_detection_init(nullptr), nullptr);
}

TEST(AeFlickerDetection, AFailedFilterUndoesTheFiltersMadeBefore) {
    const long needed = zo_test::count_allocations([] {
        alloc_arena *arena = zo_alloc_init(get_flicker_detection_memory_size());
        flicker_detection_deinit(flicker_detection_init(arena));
        zo_alloc_deinit(arena);
    });
    ASSERT_GT(needed, 3);
    // Every allocation after the arena's: the filters' (ASan reports a leak
    // of the ones made before a failure).
    for (long k = 2; k < needed; ++k) {
        SCOPED_TRACE(k);
        alloc_arena *arena = nullptr;
        flicker_detection_state *s = nullptr;
        {
            zo_test::alloc_failure failure(k);
            arena = zo_alloc_init(get_flicker_detection_memory_size());
            s = flicker_detection_init(arena);
        }
        EXPECT_EQ(s, nullptr);
        zo_alloc_deinit(arena);
    }
}

TEST(AeFlickerDetection, ResetEmptiesOnlyTheNamedInstanceAndIgnoresOthers) {
    flicker_detector_fixture det;
    const int32_t sample = 50;
    for (flicker_detection_instance &d : det.get()->instances)
        filter_put_data(d.median_filter, &sample, 0, 0, 1);
    flicker_detection_reset(det.get(), 1);
    // Plans of more exposures than instances name none.
    flicker_detection_reset(det.get(), 3);
    flicker_detection_reset(det.get(), std::numeric_limits<uint32_t>::max());
    flicker_detection_reset(nullptr, 0);
    EXPECT_EQ(filter_get_count(det.get()->instances[0].median_filter), 1u);
    EXPECT_EQ(filter_get_count(det.get()->instances[1].median_filter), 0u);
    EXPECT_EQ(filter_get_count(det.get()->instances[2].median_filter), 1u);
}

TEST(AeFlickerDetection, MovingAverageTruncatesTowardsZeroWithinTheRing) {
    const std::vector<int32_t> source{3, -7, 4, 10, -1, 5};
    std::vector<int32_t> out(6, 99);
    EXPECT_EQ(zo::flicker_moving_average(source, out, 1, 6, 2), 4u);
    EXPECT_EQ(out, (std::vector<int32_t>{99, -1, 7, 4, 2, 99}));
    // A window longer than the span, or a stop past the ring, writes nothing.
    EXPECT_EQ(zo::flicker_moving_average(source, out, 4, 6, 3), 0u);
    EXPECT_EQ(zo::flicker_moving_average(source, out, 0, 7, 2), 0u);
    EXPECT_EQ(zo::flicker_moving_average(source, out, 0, 6, 0), 0u);
}

struct search_result {
    float half_period;
    float rise_sum = 0.0f, fall_sum = 0.0f;
    uint32_t rise_count = 0, fall_count = 0;
    int32_t amplitude = 0;
};

search_result search(const std::vector<int32_t> &profile, float spacing, int32_t threshold = 0,
                     zo::flicker_search_mode mode = zo::flicker_search_mode::temporal_difference) {
    static zo::flicker_extremum_work work;
    search_result r{};
    const zo::flicker_band_measure out{&r.rise_sum, &r.rise_count, &r.fall_sum, &r.fall_count,
                                       &r.amplitude};
    const zo::flicker_search_parameters p{threshold, spacing, 0.25f, 0.21f, mode};
    r.half_period = zo::flicker_find_extrema(work, profile, 0, uint32_t(profile.size()), p, out);
    return r;
}

std::vector<int32_t> sine(uint32_t n, double half_period, double amplitude, double offset = 0.0,
                          double phase = 0.0) {
    std::vector<int32_t> v(n);
    for (uint32_t i = 0; i < n; ++i)
        v[i] = int32_t(std::lround(
            offset + amplitude * std::sin(3.141592653589793 * i / half_period + phase)));
    return v;
}

TEST(AeFlickerDetection, ExtremumSearchMeasuresTheHalfPeriodOfRegularBands) {
    struct Case {
        const char *name;
        double half_period;
        zo::flicker_search_mode mode;
        int32_t threshold;
    } cases[] = {
        {"temporal difference, 9.2 rows", 9.2, zo::flicker_search_mode::temporal_difference, 0},
        {"temporal difference, 7.7 rows", 7.7, zo::flicker_search_mode::temporal_difference, 0},
        {"detrended, 9.2 rows", 9.2, zo::flicker_search_mode::detrended, 16},
        {"detrended, 12.5 rows", 12.5, zo::flicker_search_mode::detrended, 16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const search_result r = search(sine(60, c.half_period, 400.0, 0.0, 0.3),
                                       float(c.half_period) * 1.5f, c.threshold, c.mode);
        EXPECT_NEAR(r.half_period, c.half_period, 0.3);
        EXPECT_GT(r.rise_count + r.fall_count, 3u);
        EXPECT_NEAR(r.amplitude, 400, 20);
    }
}

TEST(AeFlickerDetection, ExtremumSearchFindsNothingWithoutBandsAroundZero) {
    // Bands that never go negative count no valley or peak.
    EXPECT_EQ(search(sine(60, 9.0, 400.0, 1000.0), 14.0f).half_period, -1.0f);
    EXPECT_EQ(search(std::vector<int32_t>(60, 0), 14.0f).half_period, -1.0f);
    // Too few values for one valley.
    EXPECT_EQ(search({5, -5}, 1.0f).half_period, -1.0f);
    // Bands whose spacing changes along the profile are irregular.
    std::vector<int32_t> chirp(60);
    for (uint32_t i = 0; i < 60; ++i) chirp[i] = int32_t(400.0 * std::sin(0.02 * i * i));
    EXPECT_EQ(search(chirp, 14.0f).half_period, -1.0f);
}

// The plateau rule looks two and three values back, and the refinement one
// value to each side: at the profile's first values these lie before it,
// where a profile that fills its buffer has nothing (ASan reports a read).
TEST(AeFlickerDetection, ExtremumSearchReadsNothingOutsideTheProfile) {
    const std::vector<std::vector<int32_t>> profiles = {
        {-50, -50, -50, 80, 80, 80, -60, -60, 90, 90, -70, -70},
        {40, 40, 40, -80, -80, 80, -80, 80, -80, 80},
        {0, 0, 0, 0, 0, 0, 0, 0},
        {-1, -1, 1, 1, -1, -1, 1, 1, -1, -1, 1, 1, -1, -1, 1, 1},
    };
    for (const auto &p : profiles) {
        std::vector<int32_t> exact(p);  // the profile is its whole buffer
        for (zo::flicker_search_mode mode :
             {zo::flicker_search_mode::temporal_difference, zo::flicker_search_mode::detrended}) {
            const search_result r = search(exact, 20.0f, 0, mode);  // late: a first rise counts
            EXPECT_TRUE(r.half_period == -1.0f || r.half_period > 0.0f);
        }
    }
}

// Each slot of the search's work area is set up when the walk reaches it:
// whatever an earlier search of another profile left there changes nothing.
TEST(AeFlickerDetection, ExtremumSearchDoesNotDependOnItsWorkAreasContents) {
    std::mt19937 rng(17);
    for (int trial = 0; trial < 400; ++trial) {
        const uint32_t n = 2 + rng() % 99;
        std::vector<int32_t> profile(n);
        const int32_t spread = trial % 3 == 0 ? 3 : 500;
        for (int32_t &v : profile) v = int32_t(rng() % uint32_t(2 * spread + 1)) - spread;
        const float spacing = float(1 + rng() % 30);
        const int32_t threshold = trial % 2 ? 16 : 0;
        const zo::flicker_search_mode mode = trial % 2
                                                 ? zo::flicker_search_mode::detrended
                                                 : zo::flicker_search_mode::temporal_difference;
        search_result clean{}, reused{};
        const zo::flicker_search_parameters p{threshold, spacing, 0.25f, 0.21f, mode};
        auto run = [&](zo::flicker_extremum_work &work, search_result &r) {
            const zo::flicker_band_measure out{&r.rise_sum, &r.rise_count, &r.fall_sum,
                                               &r.fall_count, &r.amplitude};
            r.half_period = zo::flicker_find_extrema(work, profile, 0, n, p, out);
        };
        zo::flicker_extremum_work fresh{};
        run(fresh, clean);
        zo::flicker_extremum_work dirty;
        std::memset(&dirty, trial % 2 ? 0xa5 : 0x01, sizeof dirty);
        run(dirty, reused);
        EXPECT_EQ(reused.half_period, clean.half_period) << trial;
        EXPECT_EQ(reused.rise_sum, clean.rise_sum) << trial;
        EXPECT_EQ(reused.fall_sum, clean.fall_sum) << trial;
        EXPECT_EQ(reused.rise_count, clean.rise_count) << trial;
        EXPECT_EQ(reused.fall_count, clean.fall_count) << trial;
        EXPECT_EQ(reused.amplitude, clean.amplitude) << trial;
    }
}

// Sums of many rows far from zero, both signs, every window the detector
// takes: the means are the truncated integer quotients.
TEST(AeFlickerDetection, MovingAverageOfLargeSumsIsTheIntegerMean) {
    std::mt19937 rng(5);
    std::vector<int32_t> source(100), out(100);
    for (uint32_t window = 1; window <= 100; ++window) {
        for (int32_t &v : source)
            v = window % 3 == 0 ? (rng() % 2 ? INT32_MAX : INT32_MIN) : int32_t(rng());
        ASSERT_EQ(zo::flicker_moving_average(source, out, 0, 100, window), 101 - window);
        for (uint32_t k = 0; k + window <= 100; ++k) {
            int64_t sum = 0;
            for (uint32_t j = k; j < k + window; ++j) sum += source[j];
            ASSERT_EQ(out[k], int32_t(sum / int64_t{window})) << "window " << window << " at " << k;
        }
    }
}

TEST(AeFlickerDetection, MainsFrequencyOfRollingBandsIsClassified) {
    struct Case {
        const char *name;
        double light_hz;
        uint32_t raw_class;
    } cases[] = {
        {"50 Hz mains", 100.0, flicker_mode_50hz},
        {"60 Hz mains", 120.4, flicker_mode_60hz},  // 120 Hz bands stand still at 30 fps
        {"75 Hz", 150.0, flicker_none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        flicker_detector_fixture det;
        results_under(det.get(), c.light_hz, 8);
        EXPECT_EQ(det.first().raw_class, c.raw_class);
    }
}

// With one exposure a measurement must lie within 3 Hz of the mains
// frequency; with several, within 5 Hz.
TEST(AeFlickerDetection, FiftyThreeHertzIsFiftyOnlyWithSeveralExposures) {
    for (bool several : {false, true}) {
        SCOPED_TRACE(several);
        flicker_detector_fixture det;
        estimate e;
        e.several = several;
        results_under(det.get(), 106.0, 8, e);
        int32_t newest = 0;
        filter_get_last_unfiltered_data(det.first().median_filter, &newest);
        EXPECT_NEAR(newest, 53, 1);
        EXPECT_EQ(det.first().raw_class, several ? flicker_mode_50hz : flicker_none);
    }
}

TEST(AeFlickerDetection, TheRawClassDecidesOnlyWhenItConfirmsThePreviousClass) {
    flicker_detector_fixture undecided, decided;
    estimate known;
    known.previous_class = flicker_mode_50hz;
    const std::vector<uint32_t> fresh = results_under(undecided.get(), 100.0, 12);
    const std::vector<uint32_t> confirmed = results_under(decided.get(), 100.0, 12, known);
    // The median needs five measurements and then the same class twice.
    EXPECT_EQ(first_frame_with(fresh, flicker_mode_50hz), 5);
    // The multi-frame check agrees once three frames took part.
    EXPECT_EQ(first_frame_with(confirmed, flicker_mode_50hz), 2);
    EXPECT_EQ(confirmed.back(), flicker_mode_50hz);
}

TEST(AeFlickerDetection, SteadyLightMeasuresNothing) {
    flicker_detector_fixture det;
    const std::vector<uint32_t> r = results_under(det.get(), 0.0, 30);
    EXPECT_EQ(first_frame_with(r, flicker_mode_50hz), -1);
    EXPECT_EQ(first_frame_with(r, flicker_mode_60hz), -1);
    EXPECT_EQ(det.first().confirmed, 0);
}

TEST(AeFlickerDetection, ExposuresWithoutGridsOrBeyondThePlanChangeNothing) {
    flicker_detector_fixture det;
    const flicker_frame f = banded_frame(0, 100.0);
    EXPECT_EQ(run_estimate(det.get(), f, {}, 1), flicker_none);  // index 1 of one exposure
    EXPECT_EQ(det.first().frame_counter, 0);
    EXPECT_EQ(run_estimate(det.get(), flicker_frame::without_grid(), {}), flicker_none);
    EXPECT_EQ(det.first().frame_counter, 0);
    EXPECT_EQ(det.first().result, uint32_t(flicker_none));
    // A grid without luma is analysed with rows of 0.
    EXPECT_EQ(run_estimate(det.get(), flicker_frame::without_luma(16, 60), {}), flicker_none);
    EXPECT_EQ(det.first().frame_counter, 1);
    EXPECT_EQ(det.first().row_sums[10], 0);
    int32_t index = -1;
    EXPECT_EQ(zo::estimate_flicker(nullptr, f.statistics(), readout_us, 3, 1, &index, false, false),
              flicker_none);
    EXPECT_EQ(
        zo::estimate_flicker(det.get(), f.statistics(), readout_us, 3, 1, nullptr, false, false),
        flicker_none);
}

// The rings hold 100 rows a frame: taller grids are folded into at most 100
// rows and still measure the light's frequency.
TEST(AeFlickerDetection, TallGridsAreFoldedIntoTheRings) {
    for (uint32_t rows : {101u, 240u, 480u, 1000u}) {
        SCOPED_TRACE(rows);
        flicker_detector_fixture det;
        for (int i = 0; i < 8; ++i) run_estimate(det.get(), banded_frame(i, 100.0, rows, 4), {});
        EXPECT_LE(det.first().row_count, 100);
        EXPECT_EQ(det.first().raw_class, uint32_t(flicker_mode_50hz));
    }
    flicker_detector_fixture det;
    const flicker_frame tallest = banded_frame(0, 100.0, 65535, 1);
    run_estimate(det.get(), tallest, {});
    EXPECT_EQ(det.first().row_count, 100);
}

// Frame times of 0 and 1 us: no division by a zero frame time, and an
// expected spacing far beyond the grid (a window longer than the rows).
TEST(AeFlickerDetection, DegenerateFrameTimesMeasureNothing) {
    for (uint32_t frame_time : {0u, 1u, 100u}) {
        SCOPED_TRACE(frame_time);
        flicker_detector_fixture det;
        estimate e;
        e.frame_time = frame_time;
        const std::vector<uint32_t> r = results_under(det.get(), 100.0, 10, e);
        EXPECT_EQ(first_frame_with(r, flicker_mode_50hz), -1);
        EXPECT_EQ(first_frame_with(r, flicker_mode_60hz), -1);
    }
}

// With several exposures the temporal difference compares an exposure with
// the same exposure of the frame before: until that frame is stored there is
// nothing to compare.
TEST(AeFlickerDetection, NoReferenceBeforeTheLagsFirstFrame) {
    flicker_detector_fixture det;
    flicker_detection_instance &d = det.first();
    int32_t largest = -1;
    for (int32_t frame = 1; frame <= 3; ++frame) {
        d.frame_counter = frame;
        zo::flicker_clear_frame_slot(d, 60);
        std::fill_n(d.row_sums + 100 * frame, 60, 1600);
        EXPECT_EQ(zo::flicker_validate_period(d, 14.0f, 0.25f, 3, 16, false, &largest), -1.0f);
        EXPECT_EQ(largest, 0);
    }
    // Grid width 0 divides nothing.
    d.frame_counter = 8;
    EXPECT_EQ(zo::flicker_validate_period(d, 14.0f, 0.25f, 1, 0, false, &largest), -1.0f);
}

// A row compares with the frame before only while its mean level over the
// grid's width (the sum divided by the width, truncated) stays at 249 or
// below in both frames; a row of sum 0 in the current frame never compares.
TEST(AeFlickerDetection, RowsFromAMeanLevelOf250CarryNoDifference) {
    struct row_case {
        int32_t current, reference, diff;
    };
    constexpr int32_t width = 16;
    const row_case cases[] = {
        {249 * width + width - 1, 249 * width + width - 51, 50},  // level 249
        {250 * width, 250 * width - 50, 0},                       // level 250
        {250 * width - 50, 250 * width, 0},                       // the reference's level 250
        {249 * width + width - 1, 250 * width, 0},
        {0, -50, 0},
        {100, -5000, 5100},  // a negative sum's level is at most 0
        {-10, -60, 50},
        {std::numeric_limits<int32_t>::max(), 0, 0},
        {-2000000000, -2000000050, 50},
    };
    flicker_detector_fixture det;
    flicker_detection_instance &d = det.first();
    const uint32_t rows = uint32_t(std::size(cases));
    d.frame_counter = 11;
    zo::flicker_clear_frame_slot(d, rows);
    for (uint32_t r = 0; r < rows; ++r) d.row_sums[11 % 10 * 100 + r] = cases[r].reference;
    d.frame_counter = 12;
    zo::flicker_clear_frame_slot(d, rows);
    for (uint32_t r = 0; r < rows; ++r) d.row_sums[12 % 10 * 100 + r] = cases[r].current;
    int32_t largest = 0;
    zo::flicker_validate_period(d, 14.0f, 0.25f, 1, width, false, &largest);
    for (uint32_t r = 0; r < rows; ++r)
        EXPECT_EQ(d.row_diff[12 % 9 * 100 + r], cases[r].diff) << "row " << r;
}

TEST(AeFlickerDetection, TheFrameCounterKeepsItsRingsInStepPastItsLargestValue) {
    flicker_detector_fixture det;
    flicker_detection_instance &d = det.first();
    d.frame_counter = std::numeric_limits<int32_t>::max();
    run_estimate(det.get(), banded_frame(0, 100.0), {});
    EXPECT_EQ(d.frame_counter % 10,
              int32_t((uint32_t(std::numeric_limits<int32_t>::max()) + 1) % 10));
    EXPECT_EQ(d.frame_counter % 9,
              int32_t((uint32_t(std::numeric_limits<int32_t>::max()) + 1) % 9));
    EXPECT_GT(d.frame_counter, 9);
}

TEST(AeFlickerDetection, ThePerFrameEstimateAllocatesNothing) {
    flicker_detector_fixture det;
    std::vector<flicker_frame> frames;
    for (int i = 0; i < 12; ++i) frames.push_back(banded_frame(i, 100.0));
    const long allocations = zo_test::count_allocations([&] {
        for (const flicker_frame &f : frames) run_estimate(det.get(), f, {});
    });
    EXPECT_EQ(allocations, 0);
}

TEST(AeFlickerDetection, TheDetectorAnswersTheSnappingsPeriodLock) {
    flicker_detector_fixture det;
    const flicker_frame f = banded_frame(0, 100.0);
    zo::flicker_detector_binding binding{det.get(), &f.statistics()};
    const zo::flicker_detector d = zo::flicker_detector_of(binding);
    // With several exposures one frame's bands confirm a known class.
    EXPECT_EQ(d.estimate(d.context, readout_us, flicker_mode_50hz, 1, 0),
              uint32_t(flicker_mode_50hz));
    EXPECT_EQ(det.first().frame_counter, 1);
    const int32_t sample = 50;
    filter_put_data(det.get()->instances[1].median_filter, &sample, 0, 0, 1);
    d.reset(d.context, 1);
    EXPECT_EQ(filter_get_count(det.get()->instances[1].median_filter), 0u);
}

}  // namespace
