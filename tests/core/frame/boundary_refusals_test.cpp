// What a whole instance on the real modules refuses of its caller, and that a
// refusal is reported as one and leaves the instance as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/frame/zo_kvo_handle.h"
#include "tests/support/adaptor_builder.h"
#include "tests/support/cmc_builder.h"
#include "tests/support/log_capture.h"
#include "tests/support/tuning_writer.h"
#include "zo_kvo.h"

namespace {

// What the caller owns while an instance is in use. The tuning is initialised from file, and
// members are initialised in the order they are declared, so file has to stay above it.
struct camera {
    zo_test::cmc_builder cmc;
    zo_test::bytes file = zo_test::kvob_container(
        {zo_test::awb_record({}), zo_test::scd_record(1, 2, {{1, 10, 20, 30}})});
    binary_data tuning = zo_test::as_blob(file);
};

// Passes the camera's tuning and characterization and null for the remaining inputs. The caller
// ends the handle with zo_kvo_deinit, while the camera is still alive.
zo_kvo_handle *create(camera &c, uint32_t width = 32, uint32_t height = 24) {
    return zo_kvo_init(&c.tuning, nullptr, nullptr, width, height, 2, c.cmc.data(), nullptr);
}

// Five stages: more than an exposure record holds, so AE refuses them.
void give_five_gain_stages(zo_test::cmc_builder &cmc) {
    // One ordinary linear stage is repeated five times, so that the count, and not the content of
    // a stage, is what AE objects to.
    cmc_gain_stage stage{};
    stage.conversion = cmc_gain_linear;
    stage.code_min = 0;
    stage.code_max = 255;
    stage.gain_min = 1.0f;
    stage.gain_step = 0.0625f;
    cmc.set_gain_stages(std::vector<cmc_gain_stage>(5, stage));
}

TEST(Creation, ReportsOnceWhichModuleItRefusedAndWhy) {
    camera c;
    give_five_gain_stages(c.cmc);
    zo_test::log_capture log;
    zo_kvo_handle *h = create(c);
    // A refused module does not fail creation: the handle is valid and the loss shows later, as
    // result_bad_data from that module's entry point.
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(log.count("ZOKVO: AE not created: the characterization has more than 4 gain stages"),
              1u);
    ae_run_input_v1 in{};
    ae_results *out = nullptr;
    // Emptying the log here separates the message of creation from the run, so that the zero count
    // below proves the run does not repeat it.
    log.clear();
    EXPECT_EQ(zo_kvo_ae_run_v1(h, &in, &out), result_bad_data);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(log.count_containing("not created"), 0u);
    zo_kvo_deinit(h);
}

TEST(Creation, ReportsWhatItCouldNotReadAndWhatStandsInstead) {
    camera c;
    // The same 64 bytes serve as all three blobs. Each message quotes that size, and none of the
    // three failures may stop the instance from being made.
    std::vector<uint8_t> junk(64, 0xA5);
    const binary_data block{junk.data(), static_cast<uint32_t>(junk.size())};
    zo_test::log_capture log;
    zo_kvo_handle *h =
        zo_kvo_init(&block, &block, &block, 32, 24, 2, c.cmc.data(), /*mkn=*/nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(log.count("ZOKVO: the tuning file (64 bytes) holds nothing that can be read; the "
                        "instance runs on the built-in tuning"),
              1u);
    EXPECT_EQ(log.count("ZOKVO: the NVM bytes (64) could not be read; the instance runs without "
                        "the module's calibration"),
              1u);
    EXPECT_EQ(log.count("ZOKVO: the saved state (64 bytes) could not be read; AE and AF start "
                        "afresh"),
              1u);
    zo_kvo_deinit(h);

    // Intact inputs are taken without a word about them.
    log.clear();
    h = create(c);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(log.count_containing("could not be read"), 0u);
    EXPECT_EQ(log.count_containing("nothing that can be read"), 0u);
    zo_kvo_deinit(h);
}

// Bytes of which nothing can be read are refused and the tuning in use stays;
// an empty block still means the built-in tuning.
TEST(Retuning, RefusesBytesOfWhichNothingCanBeRead) {
    camera c;
    zo_kvo_handle *h = create(c);
    ASSERT_NE(h, nullptr);
    std::vector<uint8_t> junk(64, 0xA5);
    // The file is cut to the size of an empty container plus 4 bytes, so its first record has
    // begun but cannot be complete. The new size is then written into the container, so that the
    // cut record is the fault and not a length that disagrees with the bytes.
    zo_test::bytes no_record_fits = c.file;
    no_record_fits.resize(zo_test::kvob_container({}).size() + 4);
    zo_test::put_u32(no_record_fits, 4, static_cast<uint32_t>(no_record_fits.size()));
    struct unreadable_case {
        const char *name;
        binary_data bytes;
    };
    for (const unreadable_case &u :
         {unreadable_case{"junk", {junk.data(), static_cast<uint32_t>(junk.size())}},
          unreadable_case{"a container whose first record is cut",
                          zo_test::as_blob(no_record_fits)}}) {
        SCOPED_TRACE(u.name);
        // The address is compared, not the content: after a refusal the instance must still hold
        // the very same configuration object.
        const tuning_configuration *before = h->tuning;
        zo_test::log_capture log;
        EXPECT_EQ(zo_kvo_set_tuning(h, &u.bytes), result_bad_data);
        EXPECT_EQ(h->tuning, before);
        EXPECT_EQ(log.count_containing("the tuning in use stays"), 1u);
    }
    const binary_data empty{nullptr, 0};
    EXPECT_EQ(zo_kvo_set_tuning(h, &empty), result_ok);
    // A container without records is readable and merely empty, so it is accepted, unlike the one
    // above whose record is cut short.
    zo_test::bytes no_records = zo_test::kvob_container({});
    binary_data no_records_blob = zo_test::as_blob(no_records);
    EXPECT_EQ(zo_kvo_set_tuning(h, &no_records_blob), result_ok);
    // After the refusals the same handle still takes a proper tuning.
    EXPECT_EQ(zo_kvo_set_tuning(h, &c.tuning), result_ok);
    zo_kvo_deinit(h);
}

// A re-tuning that cannot make an adaptor again drops it for the instance's
// life, says which and why, and returns 4 whatever the cause: here a tuning
// without a shading record, whose built-in shading mode is 0.
TEST(Retuning, NamesTheAdaptorItDropsAndWhy) {
    camera c;
    // The shading adaptor needs something to work from: a 4 by 3 grid, hence 12 values, in the
    // characterization, and a tuning record that switches shading on.
    zo_test::lsc_record_builder lsc(4, 3, {{1, 0.6f, 0.6f, 12, std::vector<uint16_t>(12, 4096)}});
    c.cmc.data()->lsc = lsc.get();
    zo_test::bytes with_shading = zo_test::kvob_container(
        {zo_test::awb_record({}), zo_test::sa_tuning_record(2, 6553, 1000, 300, {})});
    const binary_data shading_on = zo_test::as_blob(with_shading);
    zo_kvo_handle *h = zo_kvo_init(&shading_on, nullptr, nullptr, 32, 24, 2, c.cmc.data(), nullptr);
    ASSERT_NE(h, nullptr);
    // Without an adaptor at this point the re-tuning would have nothing to drop and the checks
    // below would mean nothing.
    ASSERT_NE(h->sa, nullptr);
    zo_test::log_capture log;
    // The code is the 4 that the message quotes. Here it reports a dropped adaptor, although no
    // allocation has failed.
    EXPECT_EQ(zo_kvo_set_tuning(h, &c.tuning), result_out_of_memory);
    EXPECT_EQ(h->sa, nullptr);
    EXPECT_EQ(log.count("ZOKVO: shading adaptor dropped at re-tuning: its tuning switches it off "
                        "(shading mode 0, as a tuning without a shading record has); re-tuning "
                        "returns 4"),
              1u);
    // The line above counts the exact text, this one any adaptor's message, so together they show
    // that shading alone was dropped.
    EXPECT_EQ(log.count_containing("dropped at re-tuning"), 1u);

    // Re-tuning never brings back what it dropped, and drops nothing twice.
    log.clear();
    EXPECT_EQ(zo_kvo_set_tuning(h, &shading_on), result_ok);
    EXPECT_EQ(h->sa, nullptr);
    EXPECT_EQ(log.count_containing("dropped at re-tuning"), 0u);
    zo_kvo_deinit(h);
}

// One grid of the given size with exposure results that pair with it.
struct one_grid {
    std::vector<rgbs_cell> cells;
    rgbs_grid grid{};
    const rgbs_grid *grids[1] = {&grid};
    exposure_parameters parameters{};
    ae_exposure_result result{};
    ae_results ae{};
    statistics_input stats{};

    one_grid(uint16_t width, uint16_t height, uint64_t frame_id) {
        // The extra cell keeps the pointer valid when a side is 0: 0 x 24 + 1 gives one cell. An
        // empty grid is then refused for its size and not for a null pointer. The cast makes the
        // product a size_t before it can overflow.
        cells.assign(size_t{width} * height + 1, rgbs_cell{40, 40, 40, 40, 0});
        grid = {cells.data(), width, height, 1, 0};
        parameters.stage_count = 2;
        parameters.exposure_time = 10000;
        parameters.total_target_exposure = 10000;
        result.parameters = &parameters;
        ae.exposures = &result;
        ae.exposure_count = 1;
        stats.frame_id = frame_id;
        // Timestamps grow with the frame number, so frame 2 at 2000 comes after frame 1 at 1000.
        stats.frame_timestamp = 1000 * frame_id;
        stats.ae_results = &ae;
        stats.rgbs_grids = grids;
        stats.num_rgbs_grids = 1;
    }
};

struct grid_case {
    const char *name;
    uint32_t limit_width, limit_height;
    uint16_t width, height;
    result_code expected;
};

class StatisticsGrid : public ::testing::TestWithParam<grid_case> {};

// A refused grid refuses the set and leaves the slot's frame as it was: the
// same frame handed in again merges with what the slot held.
TEST_P(StatisticsGrid, BeyondTheLimitsOrEmptyIsRefusedWithoutATrace) {
    const grid_case &g = GetParam();
    camera c;
    zo_kvo_handle *h = create(c, g.limit_width, g.limit_height);
    ASSERT_NE(h, nullptr);
    // Frame 1 is accepted first, so that there is something in the slot which a refused frame 2
    // could damage.
    one_grid first(8, 6, 1);
    ASSERT_EQ(zo_kvo_statistics_set_v4(h, &first.stats), result_ok);
    ASSERT_NE(zo_kvo_get_histograms(h), nullptr);

    one_grid given(g.width, g.height, 2);
    EXPECT_EQ(zo_kvo_statistics_set_v4(h, &given.stats), g.expected);
    if (g.expected != result_ok) {
        // Refused statistics leave no current frame, so the histograms of frame 1 are not offered
        // in its place.
        EXPECT_EQ(zo_kvo_get_histograms(h), nullptr);
        one_grid again(8, 6, 1);
        // Frame 1 comes back without a grid, so histograms can appear only if the slot kept those
        // of the first call.
        again.stats.num_rgbs_grids = 0;
        ASSERT_EQ(zo_kvo_statistics_set_v4(h, &again.stats), result_ok);
        EXPECT_NE(zo_kvo_get_histograms(h), nullptr) << "the refused set reset the slot";
    }
    zo_kvo_deinit(h);
}

// Two limits apply to each side: the one given at creation and the 200 cells the modules process.
// With 256 by 192, a height of 200 fails the first, a width of 201 fails the second, and 200 by
// 192 is the largest that passes.
INSTANTIATE_TEST_SUITE_P(
    Frame, StatisticsGrid,
    ::testing::Values(
        grid_case{"at_the_limits", 32, 24, 32, 24, result_ok},
        grid_case{"one_column_too_wide", 32, 24, 33, 24, result_bad_argument},
        grid_case{"one_row_too_tall", 32, 24, 32, 25, result_bad_argument},
        grid_case{"no_columns", 32, 24, 0, 24, result_bad_argument},
        grid_case{"no_rows", 32, 24, 32, 0, result_bad_argument},
        grid_case{"taller_than_a_wide_instance", 256, 192, 200, 200, result_bad_argument},
        grid_case{"wider_than_the_modules_process", 256, 192, 201, 150, result_bad_argument},
        grid_case{"the_most_a_wide_instance_takes", 256, 192, 200, 192, result_ok},
        grid_case{"beyond_both", 32, 24, 256, 192, result_bad_argument}),
    [](const ::testing::TestParamInfo<grid_case> &info) { return std::string(info.param.name); });

TEST(Creation, ReportsGridLimitsBeyondWhatTheModulesProcess) {
    camera c;
    zo_test::log_capture log;
    zo_kvo_handle *h = create(c, 256, 192);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(log.count("ZOKVO: grid limits 256x192 exceed the 200 cells a side the modules "
                        "process; grids are taken up to 200x192"),
              1u);
    zo_kvo_deinit(h);
    log.clear();
    // Exactly 200 a side is within what the modules process, so no message about the limits may
    // appear.
    h = create(c, 200, 200);
    EXPECT_EQ(log.count_containing("grid limits"), 0u);
    zo_kvo_deinit(h);
}

}  // namespace
