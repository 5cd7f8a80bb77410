// Argument checks, absent modules and what each entry point hands its module.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/fake_modules.h"
#include "tests/support/log_capture.h"
#include "zo_kvo.h"

namespace {

using call = std::function<result_code(zo_kvo_handle *)>;

// An instance on fake modules for the length of one test. The destructor's body runs before the
// members are destroyed, so the fakes are still there while zo_kvo_deinit works. Tests reach the
// fakes through fakes-> to set what a module answers and to read what it was given.
struct instance {
    zo_test::fake_modules fakes;
    zo_kvo_handle *handle = nullptr;
    explicit instance(std::set<std::string> absent = {}) {
        // Has to come before zo_kvo_init, so that the named modules are already absent while the
        // instance is being made.
        fakes->absent = std::move(absent);
        // One byte makes the tuning a block that is not empty. The cast is there because
        // binary_data holds a pointer to non-const data.
        const binary_data tuning{const_cast<char *>("t"), 1};
        handle = zo_kvo_init(&tuning, nullptr, nullptr, 32, 24, 2, nullptr, nullptr);
        // Forgets the calls made during creation, so that a test sees what its own entry point
        // caused.
        fakes->calls.clear();
    }
    ~instance() { zo_kvo_deinit(handle); }
};

// These stand at namespace scope so that the lambdas in the tables can use them without capturing,
// and static storage zeroes them. Outputs keep their value from one test to the next within a
// process, so a test that relies on a starting value sets it first, as is done with scd_out,
// dsd_out and distance_out.
ae_run_input_v1 ae_v1{};
ae_run_input ae_legacy{};
af_run_input af_in{};
awb_run_input_v1 awb_v1{};
awb_run_input awb_legacy{};
tone_run_input tone_in{};
dsd_run_input dsd_in{};
pa_run_input_v1 pa_in{};
sa_run_input_v1 sa_v1{};
sa_run_input sa_legacy{};
focus_bracketing_input bracket_in{};
ae_results *ae_out;
af_results *af_out;
awb_results *awb_out;
tone_results *tone_out;
dsd_results dsd_out;
pa_results_v1 *pa_v1_out;
pa_results *pa_out;
sa_results *sa_out;
scd_results *scd_out;
focus_bracketing_results *bracket_out;
int32_t distance_out;
statistics_input stats_in{};
sensor_events events_v1{};
sensor_events_legacy events_legacy{};
binary_data kvod_out;
// Stands in the table for an entry with no output pointer to look at; the check for null then
// holds by itself.
const void *no_out = nullptr;

// One call with one argument missing. The code is stored per case because the entry points do not
// agree on it: the legacy PA entry answers result_bad_data where the others answer
// result_bad_argument.
struct null_case {
    const char *name;
    call run;
    result_code expected;
};

class NullArgument : public ::testing::TestWithParam<null_case> {};

TEST_P(NullArgument, IsRefusedBeforeAnythingIsLogged) {
    instance i;
    // Created after the instance, so the lines logged during creation are not in it and an empty
    // log speaks for the refused call alone.
    zo_test::log_capture log;
    EXPECT_EQ(GetParam().run(i.handle), GetParam().expected);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(i.fakes->calls.empty());
}

// The expression refers to the lambda's parameter by the name h, so a case must use that name.
// Cases that pass a null handle leave h unused, and the cast to void keeps the compiler quiet
// about it. Commas inside the call's own parentheses do not split the macro's arguments.
#define NULL_CASE(label, expr, code) \
    null_case {                      \
        label,                       \
            [](zo_kvo_handle *h) {   \
                (void)h;             \
                return expr;         \
            },                       \
            code                     \
    }

// A NULL input to zo_kvo_sa_run_v1 cannot stand in this table: that entry logs its Enter and Exit
// lines before it fails, which would break the check for an empty log.
// PerformanceLinesPairUpInNestedCalls covers it.
INSTANTIATE_TEST_SUITE_P(
    Frame, NullArgument,
    ::testing::Values(
        NULL_CASE("ae_v1_handle", zo_kvo_ae_run_v1(nullptr, &ae_v1, &ae_out), result_bad_argument),
        NULL_CASE("ae_v1_input", zo_kvo_ae_run_v1(h, nullptr, &ae_out), result_bad_argument),
        NULL_CASE("ae_v1_out", zo_kvo_ae_run_v1(h, &ae_v1, nullptr), result_bad_argument),
        NULL_CASE("ae_handle", zo_kvo_ae_run(nullptr, &ae_legacy, &ae_out), result_bad_argument),
        NULL_CASE("ae_input", zo_kvo_ae_run(h, nullptr, &ae_out), result_bad_argument),
        NULL_CASE("ae_out", zo_kvo_ae_run(h, &ae_legacy, nullptr), result_bad_argument),
        NULL_CASE("af_handle", zo_kvo_af_run(nullptr, &af_in, &af_out), result_bad_argument),
        NULL_CASE("af_input", zo_kvo_af_run(h, nullptr, &af_out), result_bad_argument),
        NULL_CASE("af_out", zo_kvo_af_run(h, &af_in, nullptr), result_bad_argument),
        NULL_CASE("awb_v1_handle", zo_kvo_awb_run_v1(nullptr, &awb_v1, &awb_out),
                  result_bad_argument),
        NULL_CASE("awb_v1_input", zo_kvo_awb_run_v1(h, nullptr, &awb_out), result_bad_argument),
        NULL_CASE("awb_v1_out", zo_kvo_awb_run_v1(h, &awb_v1, nullptr), result_bad_argument),
        NULL_CASE("awb_handle", zo_kvo_awb_run(nullptr, &awb_legacy, &awb_out),
                  result_bad_argument),
        NULL_CASE("awb_input", zo_kvo_awb_run(h, nullptr, &awb_out), result_bad_argument),
        NULL_CASE("awb_out", zo_kvo_awb_run(h, &awb_legacy, nullptr), result_bad_argument),
        NULL_CASE("tone_handle", zo_kvo_gbce_run(nullptr, &tone_in, &tone_out),
                  result_bad_argument),
        NULL_CASE("tone_input", zo_kvo_gbce_run(h, nullptr, &tone_out), result_bad_argument),
        NULL_CASE("tone_out", zo_kvo_gbce_run(h, &tone_in, nullptr), result_bad_argument),
        NULL_CASE("dsd_handle", zo_kvo_dsd_run(nullptr, &dsd_in, &dsd_out), result_bad_argument),
        NULL_CASE("dsd_input", zo_kvo_dsd_run(h, nullptr, &dsd_out), result_bad_argument),
        NULL_CASE("dsd_out", zo_kvo_dsd_run(h, &dsd_in, nullptr), result_bad_argument),
        NULL_CASE("pa_v1_handle", zo_kvo_pa_run_v1(nullptr, &pa_in, &pa_v1_out),
                  result_bad_argument),
        NULL_CASE("pa_v1_input", zo_kvo_pa_run_v1(h, nullptr, &pa_v1_out), result_bad_argument),
        NULL_CASE("pa_v1_out", zo_kvo_pa_run_v1(h, &pa_in, nullptr), result_bad_argument),
        NULL_CASE("pa_handle", zo_kvo_pa_run(nullptr, &pa_in, &pa_out), result_bad_data),
        NULL_CASE("pa_out", zo_kvo_pa_run(h, &pa_in, nullptr), result_bad_data),
        NULL_CASE("sa_v2_handle", zo_kvo_sa_run_v2(nullptr, &sa_v1, &sa_out), result_bad_argument),
        NULL_CASE("sa_v2_input", zo_kvo_sa_run_v2(h, nullptr, &sa_out), result_bad_argument),
        NULL_CASE("sa_v2_out", zo_kvo_sa_run_v2(h, &sa_v1, nullptr), result_bad_argument),
        NULL_CASE("sa_v1_out", zo_kvo_sa_run_v1(h, &sa_v1, nullptr), result_bad_argument),
        NULL_CASE("sa_input", zo_kvo_sa_run(h, nullptr, &sa_out), result_bad_argument),
        NULL_CASE("scd_handle", zo_kvo_scd_run(nullptr, &scd_out), result_bad_argument),
        NULL_CASE("scd_out", zo_kvo_scd_run(h, nullptr), result_bad_argument),
        NULL_CASE("bracket_handle", zo_kvo_af_bracket(nullptr, &bracket_in, &bracket_out),
                  result_bad_argument),
        NULL_CASE("bracket_input", zo_kvo_af_bracket(h, nullptr, &bracket_out),
                  result_bad_argument),
        NULL_CASE("bracket_out", zo_kvo_af_bracket(h, &bracket_in, nullptr), result_bad_argument),
        NULL_CASE("distance_handle", zo_kvo_calculate_focus_distance(nullptr, 0, &distance_out),
                  result_bad_argument),
        NULL_CASE("distance_out", zo_kvo_calculate_focus_distance(h, 0, nullptr),
                  result_bad_argument),
        NULL_CASE("stats_handle", zo_kvo_statistics_set_v4(nullptr, &stats_in),
                  result_bad_argument),
        NULL_CASE("stats_input", zo_kvo_statistics_set_v4(h, nullptr), result_bad_argument),
        NULL_CASE("events_v1_handle", zo_kvo_sensor_events_set_v1(nullptr, &events_v1),
                  result_bad_argument),
        NULL_CASE("events_v1_input", zo_kvo_sensor_events_set_v1(h, nullptr), result_bad_argument),
        NULL_CASE("events_handle", zo_kvo_sensor_events_set(nullptr, &events_legacy),
                  result_bad_argument),
        NULL_CASE("events_input", zo_kvo_sensor_events_set(h, nullptr), result_bad_argument),
        NULL_CASE("kvod_handle", zo_kvo_get_kvod_data(nullptr, &kvod_out), result_bad_argument),
        NULL_CASE("kvod_out", zo_kvo_get_kvod_data(h, nullptr), result_bad_argument)),
    [](const ::testing::TestParamInfo<null_case> &info) { return std::string(info.param.name); });

// The output is held as a function because it has to be read after the run. A plain pointer would
// be fixed when the table is built, before any entry point has been called.
struct absent_case {
    const char *module;
    const char *name;
    call run;
    result_code expected;
    std::function<const void *()> out;  // the entry's output pointer afterwards
};

class AbsentModule : public ::testing::TestWithParam<absent_case> {};

TEST_P(AbsentModule, ReportsItsOwnCode) {
    const absent_case &c = GetParam();
    // Builds the set of absent names from this single one, so the other modules are present and
    // the code returned belongs to the module under test.
    instance i({c.module});
    EXPECT_EQ(c.run(i.handle), c.expected);
    EXPECT_EQ(c.out(), nullptr);
}

// Takes the output variable by name and wraps it in a lambda that reads it when called. The cast
// brings the different result types to one pointer type.
#define ABSENT_CASE(module, label, expr, code, out)                 \
    absent_case {                                                   \
        module, label, [](zo_kvo_handle *h) { return expr; }, code, \
            [] { return static_cast<const void *>(out); }           \
    }

// The code depends on what is absent. AE, AF, AWB, DSD, PA and SA give result_bad_data; GBCE, SCD
// and atbx give result_bad_argument. An absent tuning gives result_bad_argument from the current
// PA entry and from zo_kvo_sa_run_v1, but the legacy PA entry reports result_bad_data for that
// too.
INSTANTIATE_TEST_SUITE_P(
    Frame, AbsentModule,
    ::testing::Values(
        ABSENT_CASE("ae", "ae_v1", zo_kvo_ae_run_v1(h, &ae_v1, &ae_out), result_bad_data, ae_out),
        ABSENT_CASE("ae", "ae", zo_kvo_ae_run(h, &ae_legacy, &ae_out), result_bad_data, ae_out),
        ABSENT_CASE("af", "af", zo_kvo_af_run(h, &af_in, &af_out), result_bad_data, af_out),
        ABSENT_CASE("af", "bracket", zo_kvo_af_bracket(h, &bracket_in, &bracket_out),
                    result_bad_data, bracket_out),
        ABSENT_CASE("af", "distance", zo_kvo_calculate_focus_distance(h, 10, &distance_out),
                    result_bad_data, no_out),
        ABSENT_CASE("awb", "awb_v1", zo_kvo_awb_run_v1(h, &awb_v1, &awb_out), result_bad_data,
                    awb_out),
        ABSENT_CASE("awb", "awb", zo_kvo_awb_run(h, &awb_legacy, &awb_out), result_bad_data,
                    awb_out),
        ABSENT_CASE("dsd", "dsd", zo_kvo_dsd_run(h, &dsd_in, &dsd_out), result_bad_data, no_out),
        ABSENT_CASE("gbce", "tone", zo_kvo_gbce_run(h, &tone_in, &tone_out), result_bad_argument,
                    tone_out),
        ABSENT_CASE("pa", "pa_v1", zo_kvo_pa_run_v1(h, &pa_in, &pa_v1_out), result_bad_data,
                    pa_v1_out),
        ABSENT_CASE("pa", "pa", zo_kvo_pa_run(h, &pa_in, &pa_out), result_bad_data, pa_out),
        ABSENT_CASE("tuning", "pa_v1_no_tuning", zo_kvo_pa_run_v1(h, &pa_in, &pa_v1_out),
                    result_bad_argument, pa_v1_out),
        ABSENT_CASE("tuning", "pa_no_tuning", zo_kvo_pa_run(h, &pa_in, &pa_out), result_bad_data,
                    no_out),
        ABSENT_CASE("sa", "sa_v2", zo_kvo_sa_run_v2(h, &sa_v1, &sa_out), result_bad_data, sa_out),
        ABSENT_CASE("sa", "sa_v1", zo_kvo_sa_run_v1(h, &sa_v1, &sa_out), result_bad_data, sa_out),
        ABSENT_CASE("sa", "sa", zo_kvo_sa_run(h, &sa_legacy, &sa_out), result_bad_data, sa_out),
        ABSENT_CASE("tuning", "sa_no_tuning", zo_kvo_sa_run_v1(h, &sa_v1, &sa_out),
                    result_bad_argument, sa_out),
        ABSENT_CASE("scd", "scd", zo_kvo_scd_run(h, &scd_out), result_bad_argument, scd_out),
        ABSENT_CASE("atbx", "stats", zo_kvo_statistics_set_v4(h, &stats_in), result_bad_argument,
                    no_out),
        ABSENT_CASE("atbx", "events", zo_kvo_sensor_events_set_v1(h, &events_v1),
                    result_bad_argument, no_out)),
    [](const ::testing::TestParamInfo<absent_case> &info) { return std::string(info.param.name); });

TEST(EntryPoints, ScdRunsOnlyOnAFrame) {
    instance i;
    scd_out = nullptr;
    // A new instance has had no statistics yet, so there is no frame to run on and the output
    // stays null.
    EXPECT_EQ(zo_kvo_scd_run(i.handle, &scd_out), result_bad_argument);
    EXPECT_EQ(scd_out, nullptr);
    ASSERT_EQ(zo_kvo_statistics_set_v4(i.handle, &stats_in), result_ok);
    // The module now fails on a valid frame. Its code comes back unchanged and, unlike in the call
    // without a frame, the output is set all the same.
    i.fakes->run_result = result_bad_data;
    EXPECT_EQ(zo_kvo_scd_run(i.handle, &scd_out), result_bad_data);
    EXPECT_NE(scd_out, nullptr);
}

TEST(EntryPoints, RejectedStatisticsLeaveNoFrame) {
    instance i;
    ASSERT_EQ(zo_kvo_statistics_set_v4(i.handle, &stats_in), result_ok);
    EXPECT_NE(zo_kvo_get_histograms(i.handle), nullptr);
    // An accepted frame comes first, so this shows that a rejected set also takes away the frame
    // that was current. SCD, which needs one, is then refused as well.
    i.fakes->reject_statistics = true;
    EXPECT_EQ(zo_kvo_statistics_set_v4(i.handle, &stats_in), result_bad_argument);
    EXPECT_EQ(zo_kvo_get_histograms(i.handle), nullptr);
    EXPECT_EQ(zo_kvo_scd_run(i.handle, &scd_out), result_bad_argument);
    EXPECT_EQ(zo_kvo_get_histograms(nullptr), nullptr);
}

// One rule for the manual convergence time: what the caller gives and what must reach the module
// under a certain frame_use.
struct convergence_case {
    const char *name;
    uint32_t frame_use;
    float given;
    float passed;
};

TEST(EntryPoints, LegacyConvergenceRules) {
    // The legacy AE entry turns -1 into 0 only when frame_use is 1. With frame_use 0 the -1 goes
    // through, and other values such as -0.5 or 2 are left alone even when frame_use is 1.
    const convergence_case ae_cases[] = {{"ae", 1, -1.0f, 0.0f},
                                         {"ae", 1, -0.5f, -0.5f},
                                         {"ae", 0, -1.0f, -1.0f},
                                         {"ae", 1, 2.0f, 2.0f}};
    for (const convergence_case &c : ae_cases) {
        instance i;
        ae_run_input in{};
        in.frame_use = c.frame_use;
        in.manual_convergence_time = c.given;
        ASSERT_EQ(zo_kvo_ae_run(i.handle, &in, &ae_out), result_ok);
        EXPECT_EQ(i.fakes->convergence_time, c.passed) << c.frame_use << " " << c.given;
    }
    {
        // The same input through the current entry reaches the module as -1, so the replacement
        // belongs to the legacy entry and not to AE as a whole.
        instance i;
        ae_run_input_v1 in{};
        in.frame_use = 1;
        in.manual_convergence_time = -1.0f;
        ASSERT_EQ(zo_kvo_ae_run_v1(i.handle, &in, &ae_out), result_ok);
        EXPECT_EQ(i.fakes->convergence_time, -1.0f);
    }
    // AWB has a different rule: with frame_use 1 the time given is dropped, so 2 becomes 0, while
    // with 3 it is passed on.
    const convergence_case awb_cases[] = {{"awb", 1, 2.0f, 0.0f}, {"awb", 3, 2.0f, 2.0f}};
    for (const convergence_case &c : awb_cases) {
        instance i;
        awb_run_input in{};
        in.frame_use = c.frame_use;
        in.manual_convergence_time = c.given;
        ASSERT_EQ(zo_kvo_awb_run(i.handle, &in, &awb_out), result_ok);
        EXPECT_EQ(i.fakes->convergence_time, c.passed);
    }
    // For SA the time follows from frame_use alone: 1 gives 0 and 3 gives -1. The loop sets no
    // time in the input, so the given column is not used here.
    const convergence_case sa_cases[] = {{"sa", 1, 0.0f, 0.0f}, {"sa", 3, 0.0f, -1.0f}};
    for (const convergence_case &c : sa_cases) {
        instance i;
        sa_run_input in{};
        in.frame_use = c.frame_use;
        ASSERT_EQ(zo_kvo_sa_run(i.handle, &in, &sa_out), result_ok);
        EXPECT_EQ(i.fakes->convergence_time, c.passed);
        EXPECT_NE(sa_out, nullptr);
    }
}

TEST(EntryPoints, AeGetsBoundedCopiesOfTheManualArrays) {
    instance i;
    // 4000000000 lies above the largest int32_t, 2147483647, so the times must be widened as
    // unsigned values to survive. The ISO values lie outside int16_t on both sides and must stop
    // at its ends, 32767 and -32768, where plain narrowing would wrap 70000 to 4464.
    const uint32_t times[2] = {4000000000u, 33000};
    const int32_t iso[2] = {70000, -70000};
    sensor_descriptor descriptors[2] = {};
    descriptors[0].mode = 5;
    ae_run_input_v1 in{};
    in.num_exposures = 2;
    in.manual_exposure_times = times;
    in.manual_iso = iso;
    in.sensor_descriptors = descriptors;
    in.num_sensor_descriptors = 2;
    ASSERT_EQ(zo_kvo_ae_run_v1(i.handle, &in, &ae_out), result_ok);
    EXPECT_NE(ae_out, nullptr);
    EXPECT_EQ(i.fakes->manual_times, (std::vector<int64_t>{4000000000ll, 33000}));
    EXPECT_EQ(i.fakes->manual_iso, (std::vector<int16_t>{INT16_MAX, INT16_MIN}));
    // A different address shows that the module works on a copy and not on the caller's array.
    EXPECT_NE(i.fakes->descriptors, descriptors);
    ASSERT_EQ(i.fakes->descriptor_copy.size(), 2u);
    EXPECT_EQ(i.fakes->descriptor_copy[0].mode, 5u);
    EXPECT_EQ(descriptors[0].mode, 5u);  // the module's rewrite stays in its copy
    EXPECT_EQ(i.fakes->limits_num_exposures, 2u);
}

TEST(EntryPoints, AeRefusesMoreExposuresThanItCanHold) {
    instance i;
    ae_run_input_v1 in{};
    // The request is refused before any module runs, which the empty list of run calls confirms.
    // The record is handed out nevertheless, so a caller has to go by the code and not by the
    // pointer.
    in.num_exposures = 11;
    EXPECT_EQ(zo_kvo_ae_run_v1(i.handle, &in, &ae_out), result_bad_argument);
    EXPECT_NE(ae_out, nullptr);  // set before the run, as on any failure
    EXPECT_TRUE(zo_test::calls_of("run:").empty());
}

// Pairs the count a caller claims with the count the module is told. They differ once the claim
// exceeds ten.
struct descriptor_case {
    uint32_t given;   // the caller's descriptor count
    uint32_t passed;  // the count the module sees
};

TEST(EntryPoints, AeSeesTheDescriptorsItCanUse) {
    // The module reads descriptor i below the count and descriptor 0 beyond
    // it, so a count of 0 still hands it the first one, and more than ten
    // are more than any run reads.
    const descriptor_case cases[] = {{0, 0}, {1, 1}, {3, 3}, {10, 10}, {11, 10}, {UINT32_MAX, 10}};
    for (const descriptor_case &c : cases) {
        instance i;
        // The claimed count may be 0 or UINT32_MAX, so the array is sized on its own: at least 1
        // entry, because the first is read even for a count of 0, and at most 12, which is more
        // than the ten that are passed on.
        std::vector<sensor_descriptor> descriptors(std::clamp(c.given, 1u, 12u));
        // Each descriptor carries its own number, 100, 101 and so on, so the comparison below
        // notices one that is missing or out of order.
        for (size_t k = 0; k < descriptors.size(); ++k)
            descriptors[k].line_length_pixels = static_cast<uint16_t>(100 + k);
        ae_run_input_v1 in{};
        in.num_exposures = 1;
        in.sensor_descriptors = descriptors.data();
        in.num_sensor_descriptors = c.given;
        ASSERT_EQ(zo_kvo_ae_run_v1(i.handle, &in, &ae_out), result_ok) << c.given;
        EXPECT_EQ(i.fakes->descriptor_count, c.passed) << c.given;
        const std::vector<sensor_descriptor> &seen = i.fakes->descriptor_copy;
        ASSERT_EQ(seen.size(), std::max(c.passed, 1u));
        for (size_t k = 0; k < seen.size(); ++k)
            EXPECT_EQ(seen[k].line_length_pixels, 100u + k) << c.given;
    }
}

// The rectangle is given by its edges, left, top, right and bottom; the window expected from it is
// left, top, width and height.
struct rect_case {
    focus_rectangle rect;
    int32_t window[4];
};

TEST(EntryPoints, AfRectangleBecomesAWindowWithoutOverflow) {
    // The first case gives 300 - 100 = 200 wide and 500 - 200 = 300 high. When right lies before
    // left the width is 0, not negative. From INT32_MIN to INT32_MAX the true width is 4294967295,
    // which is held at INT32_MAX, so the difference must be taken in a wider type than int32_t.
    const rect_case cases[] = {
        {{100, 200, 300, 500}, {100, 200, 200, 300}},
        {{300, 200, 100, 100}, {300, 200, 0, 0}},
        {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
         {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}},
        {{INT32_MAX, 0, INT32_MIN, 8192}, {INT32_MAX, 0, 0, 8192}},
    };
    for (const rect_case &c : cases) {
        instance i;
        af_run_input in{};
        in.focus_rect = &c.rect;
        ASSERT_EQ(zo_kvo_af_run(i.handle, &in, &af_out), result_ok);
        ASSERT_TRUE(i.fakes->has_window);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(i.fakes->window[k], c.window[k]) << k;
    }
    // Without a rectangle the module gets no window at all, rather than one of size zero.
    instance i;
    af_run_input in{};
    ASSERT_EQ(zo_kvo_af_run(i.handle, &in, &af_out), result_ok);
    EXPECT_FALSE(i.fakes->has_window);
}

// Two ranges, each with its own NVM flag. The expected number tells which range was used, because
// their first positions differ.
struct range_case {
    uint8_t tuned_nvm;
    uint8_t adjusted_nvm;
    int32_t expected;  // first position of the range used
};

TEST(EntryPoints, FocusDistanceTakesTheConfiguredRangeOnlyWithNvmPositions) {
    // The configured range (positions 111) carries the module's own NVM
    // positions when its flag is set; otherwise the working range (222),
    // whatever its own flag says, is the one the lens really follows.
    const range_case cases[] = {{0, 0, 222}, {1, 0, 111}, {0, 1, 222}, {1, 1, 111}};
    for (const range_case &c : cases) {
        instance i;
        i.fakes->tuned_range.lens_positions[0] = 111;
        i.fakes->tuned_range.nvm_used = c.tuned_nvm;
        i.fakes->adjusted_range.lens_positions[0] = 222;
        i.fakes->adjusted_range.nvm_used = c.adjusted_nvm;
        // A value that no case expects, so an entry point that left the output unwritten would be
        // noticed.
        distance_out = -1;
        EXPECT_EQ(zo_kvo_calculate_focus_distance(i.handle, 5, &distance_out), result_ok);
        EXPECT_EQ(distance_out, c.expected) << int(c.tuned_nvm) << int(c.adjusted_nvm);
        // The position asked about reaches the module unchanged, whichever range is chosen.
        EXPECT_EQ(i.fakes->focus_lens_position, 5);
    }
}

TEST(EntryPoints, BracketHandsOutTheRecordBeforeTheBracketing) {
    instance i;
    focus_bracketing_input in{};
    // Thirteen images are refused, yet the record is handed out first, so bracket_out is set
    // although the call failed.
    in.num_images = 13;
    EXPECT_EQ(zo_kvo_af_bracket(i.handle, &in, &bracket_out), result_bad_argument);
    EXPECT_NE(bracket_out, nullptr);
    in.num_images = 3;
    in.bracketing_mode = 2;
    EXPECT_EQ(zo_kvo_af_bracket(i.handle, &in, &bracket_out), result_ok);
    EXPECT_EQ(i.fakes->bracket_mode, 2);
    // No bracketing mode lies beyond the signed range: it stays unknown.
    in.bracketing_mode = 0x80000001u;
    EXPECT_EQ(zo_kvo_af_bracket(i.handle, &in, &bracket_out), result_ok);
    // 0x80000001 does not fit a signed 32-bit mode. It must arrive negative, so that it cannot be
    // taken for one of the real modes.
    EXPECT_LT(i.fakes->bracket_mode, 0);
}

// Without GTM selected, level 0 is no reason to skip the module: GBCE runs once and is the only
// module that does.
TEST(EntryPoints, ToneLevelZeroRunsGbceAsUsual) {
    instance i;
    tone_run_input in{};
    in.gbce_level = 0;
    EXPECT_EQ(zo_kvo_gbce_run(i.handle, &in, &tone_out), result_ok);
    EXPECT_NE(tone_out, nullptr);
    EXPECT_EQ(zo_test::calls_of("run:"), std::vector<std::string>{"gbce"});
}

TEST(EntryPoints, ToneLevelZeroOnGtmKeepsThePreviousTables) {
    zo_test::fake_modules fakes;
    // The choice of GTM has to be in place before zo_kvo_init. The instance helper creates its
    // handle in its constructor, so this test builds its own and ends it itself.
    fakes->selects_gtm = true;
    const binary_data tuning{const_cast<char *>("t"), 1};
    zo_kvo_handle *handle = zo_kvo_init(&tuning, nullptr, nullptr, 32, 24, 2, nullptr, nullptr);
    fakes->calls.clear();
    tone_run_input in{};
    in.gbce_level = 0;
    in.ev_shift = 1.5f;
    in.gtm_feature_override = 3;
    EXPECT_EQ(zo_kvo_gbce_run(handle, &in, &tone_out), result_ok);
    EXPECT_NE(tone_out, nullptr);
    // Level 0 succeeds without running a module, but the EV shift and the feature override are
    // still passed on.
    EXPECT_TRUE(zo_test::calls_of("run:").empty());
    EXPECT_EQ(fakes->gtm_ev_shift, 1.5f);
    EXPECT_EQ(fakes->gtm_override, 3);
    in.gbce_level = 1;
    // With level 1 the module runs and its failure comes through. tone_out was set by the call
    // before, so finding it null shows that this call cleared it.
    fakes->run_result = result_bad_data;
    EXPECT_EQ(zo_kvo_gbce_run(handle, &in, &tone_out), result_bad_data);
    EXPECT_EQ(tone_out, nullptr);
    zo_kvo_deinit(handle);
}

TEST(EntryPoints, DsdWritesTheSceneMode) {
    instance i;
    i.fakes->dsd_mode = dsd_mode_low_light;
    dsd_run_input in{nullptr, 0x8 | 0x10};
    // A starting value that differs from the expected mode, so that the check below proves the
    // output was written. The mask 0x8 | 0x10 must reach the module whole, as 0x18.
    dsd_out = -1;
    EXPECT_EQ(zo_kvo_dsd_run(i.handle, &in, &dsd_out), result_ok);
    EXPECT_EQ(dsd_out, dsd_mode_low_light);
    EXPECT_EQ(i.fakes->dsd_mask, 0x18u);
}

TEST(EntryPoints, LegacyPaRecordFollowsTheCurrentOne) {
    instance i;
    // This is the record the fake PA module hands out. It is filled before the run so that the
    // legacy record can be compared with it field by field.
    pa_results_v1 &v1 = i.fakes->pa_output;
    for (int k = 0; k < 9; ++k) v1.ccm[k] = static_cast<float>(k);
    // Each entry holds 100 plus its index, so the value shows where it came from. The sixteen
    // entries form rows of four, and the 2x2 corner is therefore at indices 0, 1, 4 and 5, not 0
    // to 3.
    for (int k = 0; k < 16; ++k) v1.black_level[k] = 100.0f + static_cast<float>(k);
    for (int k = 0; k < 4; ++k) v1.color_gains[k] = 1.0f + static_cast<float>(k);
    v1.saturation_factor = 0.75f;
    pa_run_input_v1 in{};
    ASSERT_EQ(zo_kvo_pa_run(i.handle, &in, &pa_out), result_ok);
    ASSERT_NE(pa_out, nullptr);
    EXPECT_EQ(pa_out->ccm[8], 8.0f);
    EXPECT_EQ(pa_out->color_gains[3], 4.0f);
    EXPECT_EQ(pa_out->saturation_factor, 0.75f);
    // Raster order of the 2x2 corner: (0,0), (1,0), (0,1), (1,1).
    EXPECT_EQ(pa_out->black_level[0], 100.0f);
    EXPECT_EQ(pa_out->black_level[1], 101.0f);
    EXPECT_EQ(pa_out->black_level[2], 104.0f);
    EXPECT_EQ(pa_out->black_level[3], 105.0f);
}

TEST(EntryPoints, PerformanceLinesPairUpInNestedCalls) {
    instance i;
    // Begins after creation, so the captured lines belong to the calls made here.
    zo_test::log_capture log;
    sa_run_input in{};
    ASSERT_EQ(zo_kvo_sa_run(i.handle, &in, &sa_out), result_ok);
    std::vector<std::string> lines;
    for (const zo_test::log_line &line : log.lines()) {
        EXPECT_EQ(line.level, log_perf);
        lines.push_back(line.text);
    }
    // Each legacy SA entry calls the next newer one inside its own pair of lines, so the last to
    // enter is the first to exit. Comparing the whole list also rules out any other line in
    // between.
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "ZOKVO: PERF: Enter: zo_kvo_sa_run", "ZOKVO: PERF: Enter: zo_kvo_sa_run_v1",
                  "ZOKVO: PERF: Enter: zo_kvo_sa_run_v2", "ZOKVO: PERF: Exit: zo_kvo_sa_run_v2",
                  "ZOKVO: PERF: Exit: zo_kvo_sa_run_v1", "ZOKVO: PERF: Exit: zo_kvo_sa_run"}));
    log.clear();
    // The legacy adaptor logs only the pair of the run it forwards to; a NULL
    // input fails there after its own checks.
    EXPECT_EQ(zo_kvo_sa_run_v1(i.handle, nullptr, &sa_out), result_bad_argument);
    EXPECT_EQ(log.count("ZOKVO: PERF: Enter: zo_kvo_sa_run_v1"), 1u);
    EXPECT_EQ(log.count("ZOKVO: PERF: Exit: zo_kvo_sa_run_v1"), 1u);
    log.clear();
    pa_run_input_v1 pa{};
    zo_kvo_pa_run(i.handle, &pa, &pa_out);
    EXPECT_EQ(log.count("ZOKVO: PERF: Enter: zo_kvo_pa_run_v1"), 1u);
    // One Enter and one Exit make up the whole log, so the legacy PA entry adds no pair of its own
    // around the run it forwards to.
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST(EntryPoints, LegacyEventsPassAtMostTwentyConverted) {
    instance i;
    // Five events more than are passed on. Timestamp and value follow the index, so the twentieth
    // entry, with 1019 and 19, shows that the first twenty are kept, in order.
    sensor_event_scalar_legacy scalar[25] = {};
    for (int k = 0; k < 25; ++k) {
        scalar[k].timestamp = 1000u + static_cast<uint64_t>(k);
        scalar[k].value = static_cast<float>(k);
        scalar[k].extra = 7;
    }
    sensor_events_legacy events{};
    events.scalar = scalar;
    events.num_scalar = 25;
    ASSERT_EQ(zo_kvo_sensor_events_set(i.handle, &events), result_ok);
    ASSERT_EQ(i.fakes->scalar_events.size(), 20u);
    EXPECT_EQ(i.fakes->events.num_scalar, 20u);
    EXPECT_EQ(i.fakes->scalar_events[19].timestamp, 1019u);
    EXPECT_EQ(i.fakes->scalar_events[19].value, 19.0f);
    EXPECT_EQ(i.fakes->scalar_events[19].extra, 7u);
    // A legacy event carries a single value, so the values array of the current record has nothing
    // to take and is filled with -1.
    for (float v : i.fakes->scalar_events[0].values) EXPECT_EQ(v, -1.0f);
}

}  // namespace
