/*
 * Exercises the life of a tuning_configuration: creation from a tuning file, NVM data and a
 * characterization, re-tuning in place, rebuilding into a second object, and release. The fixture
 * supplies one matched light source with ratios 1.2 and 0.9, so calibrated gains read 1228 and 921
 * and flash values shift by the same factors. Most tests then ask who owns what: the caller's
 * characterization stays as it was, each configuration patches its own copies, and a chromaticity
 * model may have several holders. Allocation failures are injected by position to check what
 * survives them.
 */
#include "core/config/tuning_configuration.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/config/chromaticity_characterization.h"
#include "core/config/focus_range.h"
#include "core/config/t3aplus_tuning.h"
#include "platform/zo_cmc.h"
#include "platform/zo_mkn.h"
#include "platform/zo_nvm.h"
#include "tests/support/alloc_fail.h"
#include "tests/support/cmc_builder.h"
#include "tests/support/makernote_reader.h"
#include "tests/support/tuning_writer.h"

namespace {

// Code 100 gives about 0.3563; the fixture puts its characterized source at the same codes so that
// the two match at distance 0.
constexpr float code_x(uint8_t code) {
    return float(code) * 0.003921569f * 0.22f + 0.27f;
}

// One NVM light source 1.2 / 0.9 away from the golden unit at codes (100, 100),
// with lens positions.
nvm_data unit_nvm() {
    nvm_data nvm{};
    nvm.af_valid = 1;
    nvm.lens_positions[0] = 400;
    nvm.lens_positions[1] = 150;
    nvm.lens_position_macro = &nvm.lens_positions[0];
    nvm.lens_position_infinity = &nvm.lens_positions[1];
    nvm.light_source_count = 1;
    nvm.x_code[0] = nvm.y_code[0] = 100;
    // With black at 64 both greens stand at 500, R at 664 - 64 = 600 and B at 514 - 64 = 450,
    // which makes the ratios 1.2 and 0.9.
    nvm.channel[0][0] = nvm.channel[3][0] = 564;
    nvm.channel[1][0] = 664;
    nvm.channel[2][0] = 514;
    return nvm;
}

// The blob refers to the bytes of file, so file is declared before tuning and has to outlive each
// call that reads it. The configurations are locals of the test bodies and are released before the
// makernote is.
struct Configuration : testing::Test {
    zo_test::cmc_builder cmc;
    nvm_data nvm = unit_nvm();
    makernote *mkn = zo_mkn_init(0, 1 << 20, 0);
    zo_test::bytes file = zo_test::kvob_container(
        {zo_test::awb_record({}), zo_test::base_iso_record(400), zo_test::af_record(100, 48)});
    binary_data tuning = zo_test::as_blob(file);

    Configuration() {
        cmc.set_light_sources({{1, code_x(100), code_x(100), 0.5, 0.5}});
        cmc.set_flash_white_map({800, 600}, {{1000, 500}});
        // Starting from zero makes the override flag visible when a configuration sets it in its
        // own copy.
        cmc.flags() = {0, 0};
    }
    ~Configuration() override { zo_mkn_uninit(mkn); }
};

// Sole owner of a configuration, null included. A test that releases one early sets p to null so
// the destructor does not free it again.
struct config_ptr {
    tuning_configuration *p;
    ~config_ptr() { tuningconfiguration_deinit(p); }
    tuning_configuration *operator->() const { return p; }
};

TEST_F(Configuration, BuildsEveryPartFromAFile) {
    const config_ptr c{tuningconfiguration_init(&tuning, &nvm, cmc.data(), mkn)};
    ASSERT_NE(c.p, nullptr);
    ASSERT_NE(c->record_set, nullptr);
    ASSERT_NE(c->focus_range, nullptr);
    EXPECT_EQ(c->focus_range->nvm_used, 1);
    const zo::awb_light_source_table &table = c->record_set->awb_light_source_tables[0];
    // One matched source serves the whole CCT range, so all entries of the table carry the same
    // pair.
    for (uint32_t e = 0; e < table.entry_count; ++e) {
        EXPECT_EQ(table.gains[e][0], 1228);
        EXPECT_EQ(table.gains[e][1], 921);
    }
    zo_test::makernote_reader records(mkn);
    // Both records hold thirteen values per table entry, so their size follows the table from the
    // file.
    EXPECT_EQ(records.values<uint16_t>(mkn_data_u16, 124).size(), 13u * table.entry_count);
    EXPECT_EQ(records.values<uint16_t>(mkn_data_u16, 123).size(), 13u * table.entry_count);
    // 0 is the value with a usable characterization; -1 is written when it or its supplement is
    // absent.
    EXPECT_EQ(records.values<int16_t>(mkn_data_s16, 144), std::vector<int16_t>{0});
    EXPECT_EQ(records.values<float>(mkn_data_float, 125).size(), 4u);
}

TEST_F(Configuration, TwoInstancesLeaveASharedCharacterizationAsItWas) {
    // A shallow copy: it remembers which records the caller pointed to, while their contents are
    // checked against the literals below.
    const cmc_data before = *cmc.data();
    const config_ptr first{tuningconfiguration_init(&tuning, &nvm, cmc.data(), mkn)};
    const config_ptr second{tuningconfiguration_init(&tuning, &nvm, cmc.data(), mkn)};
    ASSERT_NE(first.p, nullptr);
    ASSERT_NE(second.p, nullptr);

    const cmc_data &caller = *cmc.data();
    EXPECT_EQ(caller.flags, before.flags);
    EXPECT_EQ(caller.flags->flag_override, 0);
    EXPECT_EQ(caller.base_iso->base_iso, 100);
    EXPECT_EQ(caller.flash_white_point->r, 800);
    EXPECT_EQ(caller.flash_white_point->b, 600);
    EXPECT_EQ(caller.flash_white_map[0].r, 1000);
    EXPECT_EQ(caller.flash_white_map[0].b, 500);

    // Had the first instance scaled the caller's flash data, the second would start from 959 and
    // reach 1150 instead of (800 x 1228) >> 10 = 959.
    for (const config_ptr *c : {&first, &second}) {
        const cmc_data &own = *(*c)->cmc;
        EXPECT_NE(&own, &caller);
        EXPECT_EQ(own.sensor, caller.sensor) << "records nobody patches are shared";
        EXPECT_EQ(own.flags->flag_override, 1);
        EXPECT_EQ(own.base_iso->base_iso, 400);
        EXPECT_EQ(own.flash_white_point->r, (800 * 1228) >> 10) << "scaled once per instance";
        EXPECT_EQ(own.flash_white_point->b, (600 * 921) >> 10);
        EXPECT_EQ(own.flash_white_map[0].r, (1000 * 1228) >> 10);
        EXPECT_EQ(own.flash_white_map[0].b, (500 * 921) >> 10);
    }
}

TEST_F(Configuration, ReTuningRecalibratesButNeverRescalesTheFlash) {
    const config_ptr c{tuningconfiguration_init(&tuning, &nvm, cmc.data(), mkn)};
    ASSERT_NE(c.p, nullptr);
    // Already scaled by the creation, so 959 and not 800; a second scaling would move it to 1150.
    const uint16_t flash_r = c->cmc->flash_white_point->r;
    const uint16_t map_b = c->cmc->flash_white_map[0].b;
    // Removed so that finding the record after the update could only mean that the flash step ran
    // again.
    zo_mkn_delete_record(mkn, mkn_data_float, 125);
    EXPECT_EQ(tuningconfiguration_update_tuning(c.p, &tuning, &nvm, mkn, 0), result_ok);
    EXPECT_EQ(c->cmc->flash_white_point->r, flash_r);
    EXPECT_EQ(c->cmc->flash_white_map[0].b, map_b);
    // The update starts from the file's gains, so the correction does not pile up on the previous
    // one.
    EXPECT_EQ(c->record_set->awb_light_source_tables[0].gains[0][0], 1228);
    EXPECT_EQ(zo_test::makernote_reader(mkn).find(mkn_data_float, 125), nullptr);
}

TEST_F(Configuration, AnEmptyTuningKeepsDefaultsAndThePreviousChromaticity) {
    const config_ptr c{tuningconfiguration_init(&tuning, &nvm, cmc.data(), mkn)};
    ASSERT_NE(c.p, nullptr);
    chromaticity_characterization *const chromaticity = c->chromaticity;
    zo_mkn_delete_record(mkn, mkn_data_s16, 144);
    // A valid pointer with size 0, which counts as having no file and is not an error.
    const binary_data empty{file.data(), 0};
    EXPECT_EQ(tuningconfiguration_update_tuning(c.p, &empty, &nvm, mkn, 0), result_ok);
    // The record set still exists but has no light source tables, and the focus range goes away.
    // The chromaticity is the one part carried over, by pointer.
    ASSERT_NE(c->record_set, nullptr);
    EXPECT_EQ(c->record_set->awb_light_source_tables, nullptr);
    EXPECT_EQ(c->focus_range, nullptr);
    EXPECT_EQ(c->chromaticity, chromaticity);
    // The record was deleted above, so it is written anew even when the old model is kept.
    EXPECT_EQ(zo_test::makernote_reader(mkn).values<int16_t>(mkn_data_s16, 144),
              std::vector<int16_t>{0});
}

TEST_F(Configuration, WithoutCharacterizationOrSupplementRecord144IsMinusOne) {
    // A null characterization is accepted: the parts that depend on the file and NVM are still
    // built, and cmc stays null.
    const config_ptr bare{tuningconfiguration_init(&tuning, &nvm, nullptr, mkn)};
    ASSERT_NE(bare.p, nullptr);
    EXPECT_EQ(bare->cmc, nullptr);
    EXPECT_NE(bare->focus_range, nullptr);
    EXPECT_EQ(zo_test::makernote_reader(mkn).values<int16_t>(mkn_data_s16, 144),
              std::vector<int16_t>{-1});
    cmc.data()->supplement = nullptr;
    // No file and no NVM either, so there is no focus range, but a configuration still comes back.
    const config_ptr lacking{tuningconfiguration_init(nullptr, nullptr, cmc.data(), mkn)};
    ASSERT_NE(lacking.p, nullptr);
    EXPECT_EQ(lacking->focus_range, nullptr);
    EXPECT_EQ(zo_test::makernote_reader(mkn).values<int16_t>(mkn_data_s16, 144),
              std::vector<int16_t>{-1});
}

// A zero R gain cannot divide the unit's ratio, so both channels fall back to 1.0 and the gains
// stay at 1024 while the other parts are built as usual.
TEST_F(Configuration, AGoldenSourceWithoutGainsLeavesACompleteConfiguration) {
    cmc.set_light_sources({{1, code_x(100), code_x(100), 0.5, 0.5, 0.0, 1.0}});
    const config_ptr c{tuningconfiguration_init(nullptr, &nvm, cmc.data(), mkn)};
    ASSERT_NE(c.p, nullptr);
    EXPECT_EQ(tuningconfiguration_update_tuning(c.p, &tuning, &nvm, mkn, 0), result_ok);
    ASSERT_NE(c->record_set, nullptr);
    EXPECT_NE(c->focus_range, nullptr);
    EXPECT_EQ(c->record_set->awb_light_source_tables[0].gains[0][0], 1024);
    EXPECT_EQ(c->record_set->awb_light_source_tables[0].gains[0][1], 1024);
}

TEST_F(Configuration, AFailedRebuildKeepsThePreviousConfiguration) {
    const config_ptr c{tuningconfiguration_init(&tuning, &nvm, cmc.data(), mkn)};
    ASSERT_NE(c.p, nullptr);
    t3aplus_tuning *const set = c->record_set;
    focus_range *const range = c->focus_range;
    {
        // Position 0 fails the first allocation. The guard sits in its own scope so that later
        // calls allocate normally.
        zo_test::alloc_failure fail(0);
        EXPECT_EQ(tuningconfiguration_update_tuning(c.p, &tuning, &nvm, mkn, 0),
                  result_out_of_memory);
    }
    // The same pointers as before show that a failed update swaps nothing in, so modules that use
    // the old parts can go on.
    EXPECT_EQ(c->record_set, set);
    EXPECT_EQ(c->focus_range, range);
    EXPECT_EQ(tuningconfiguration_update_tuning(nullptr, &tuning, &nvm, mkn, 0),
              result_bad_argument);
}

TEST_F(Configuration, ARebuildSharesNothingAndNeverRescalesTheFlash) {
    config_ptr previous{tuningconfiguration_init(&tuning, &nvm, cmc.data(), mkn)};
    ASSERT_NE(previous.p, nullptr);
    // Taken after the creation has scaled them; the rebuilt copy has to carry these values over
    // unchanged.
    const uint16_t flash_r = previous->cmc->flash_white_point->r;
    const uint16_t map_b = previous->cmc->flash_white_map[0].b;
    tuning_configuration *built = nullptr;
    ASSERT_EQ(tuningconfiguration_rebuild(previous.p, &tuning, &nvm, mkn, &built), result_ok);
    const config_ptr rebuilt{built};
    ASSERT_NE(built, nullptr);
    // Different addresses for each patched record and built part let the old configuration be
    // released while the new one is in use.
    EXPECT_NE(rebuilt->cmc, previous->cmc);
    EXPECT_NE(rebuilt->cmc->flash_white_point, previous->cmc->flash_white_point);
    EXPECT_NE(rebuilt->cmc->flash_white_map, previous->cmc->flash_white_map);
    EXPECT_NE(rebuilt->record_set, previous->record_set);
    EXPECT_NE(rebuilt->focus_range, previous->focus_range);
    // The model may be null after a rebuild from a file, but if there is one it is not the
    // previous one's.
    EXPECT_TRUE(!rebuilt->chromaticity || rebuilt->chromaticity != previous->chromaticity);
    EXPECT_EQ(rebuilt->cmc->base_iso->base_iso, 400);
    EXPECT_EQ(rebuilt->cmc->flags->flag_override, 1);

    // The modules switch, the old configuration goes; the new one stands alone.
    tuningconfiguration_deinit(previous.p);
    previous.p = nullptr;
    // The previous configuration is gone by now, so these reads depend on the copies made by the
    // rebuild.
    EXPECT_EQ(rebuilt->cmc->flash_white_point->r, flash_r);
    EXPECT_EQ(rebuilt->cmc->flash_white_map[0].b, map_b);
    EXPECT_EQ(rebuilt->record_set->awb_light_source_tables[0].gains[0][0], 1228);
    EXPECT_EQ(cmc.data()->flash_white_point->r, 800);
}

TEST_F(Configuration, ARebuildWithoutATuningFileKeepsTheChromaticity) {
    config_ptr previous{tuningconfiguration_init(&tuning, &nvm, cmc.data(), mkn)};
    ASSERT_NE(previous.p, nullptr);
    chromaticity_characterization *const kept = previous->chromaticity;
    ASSERT_NE(kept, nullptr);
    const uint32_t points = kept->point_count;
    const binary_data empty{file.data(), 0};

    tuning_configuration *built = nullptr;
    ASSERT_EQ(tuningconfiguration_rebuild(previous.p, &empty, &nvm, mkn, &built), result_ok);
    const config_ptr rebuilt{built};
    // Without a file there is nothing to build a model from, so the new configuration becomes
    // another holder of the same block.
    EXPECT_EQ(rebuilt->chromaticity, kept);
    EXPECT_EQ(rebuilt->focus_range, nullptr);
    // Rebuilding from the rebuilt one adds a third holder. The variable built can be reused, as
    // rebuilt already owns the first result.
    ASSERT_EQ(tuningconfiguration_rebuild(rebuilt.p, &empty, &nvm, mkn, &built), result_ok);
    config_ptr third{built};
    EXPECT_EQ(third->chromaticity, kept);

    // A configuration rebuilt from a file builds its own model and leaves the
    // shared one to the others; the block goes with the last holder.
    ASSERT_EQ(tuningconfiguration_update_tuning(previous.p, &tuning, &nvm, mkn, 0), result_ok);
    EXPECT_NE(previous->chromaticity, nullptr);
    tuningconfiguration_deinit(previous.p);
    previous.p = nullptr;
    EXPECT_EQ(rebuilt->chromaticity->point_count, points);
    tuningconfiguration_deinit(third.p);
    third.p = nullptr;
    EXPECT_EQ(rebuilt->chromaticity->point_count, points);
    // By now rebuilt is the last holder; its update replaces the shared model with one from the
    // file, which has the same number of points.
    ASSERT_EQ(tuningconfiguration_update_tuning(rebuilt.p, &tuning, &nvm, mkn, 0), result_ok);
    EXPECT_EQ(rebuilt->chromaticity->point_count, points);
}

TEST_F(Configuration, ARebuildThatCannotShareTheChromaticityFails) {
    const binary_data empty{file.data(), 0};
    long needed = 0;
    {
        // Counts on a separate configuration, so that previous has not yet shared its model when
        // the failing call starts.
        const config_ptr counted{tuningconfiguration_init(&tuning, &nvm, cmc.data(), mkn)};
        tuning_configuration *built = nullptr;
        needed = zo_test::count_allocations(
            [&] { tuningconfiguration_rebuild(counted.p, &empty, &nvm, mkn, &built); });
        tuningconfiguration_deinit(built);
    }
    const config_ptr previous{tuningconfiguration_init(&tuning, &nvm, cmc.data(), mkn)};
    ASSERT_NE(previous.p, nullptr);
    tuning_configuration *built = nullptr;
    {
        // The share is the last allocation of a rebuild without a file.
        zo_test::alloc_failure fail(needed - 1);
        EXPECT_EQ(tuningconfiguration_rebuild(previous.p, &empty, &nvm, mkn, &built),
                  result_out_of_memory);
    }
    // A late failure still hands out the partly built configuration beside the error, without a
    // chromaticity, and the caller has to release it. A failure of the first allocation gives null
    // instead, as the next test checks.
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->chromaticity, nullptr);
    tuningconfiguration_deinit(built);
    // The failed share costs the previous configuration nothing; it keeps its model.
    ASSERT_NE(previous->chromaticity, nullptr);
    EXPECT_GT(previous->chromaticity->point_count, 0u);
}

TEST_F(Configuration, RebuildRefusesMissingArguments) {
    const config_ptr c{tuningconfiguration_init(&tuning, &nvm, cmc.data(), mkn)};
    // Starts out non-null so that the null seen afterwards proves that the call cleared it, even
    // when it refused its arguments. It is only an alias, and c keeps ownership.
    tuning_configuration *out = c.p;
    EXPECT_EQ(tuningconfiguration_rebuild(nullptr, &tuning, &nvm, mkn, &out), result_bad_argument);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(tuningconfiguration_rebuild(c.p, &tuning, &nvm, mkn, nullptr), result_bad_argument);
    {
        zo_test::alloc_failure fail(0);
        EXPECT_EQ(tuningconfiguration_rebuild(c.p, &tuning, &nvm, mkn, &out), result_out_of_memory);
    }
    EXPECT_EQ(out, nullptr);
}

TEST_F(Configuration, HandsOutTheAeGroupAndTheToneChoice) {
    EXPECT_EQ(tuningconfiguration_ae_tuning_block(nullptr), nullptr);
    EXPECT_FALSE(tuningconfiguration_selects_gtm(nullptr));
    const config_ptr c{tuningconfiguration_init(&tuning, &nvm, cmc.data(), mkn)};
    // The block is the ae member inside the record set and not a separate allocation, so it lives
    // as long as that set. The types differ, hence the comparison of plain addresses.
    EXPECT_EQ(static_cast<void *>(tuningconfiguration_ae_tuning_block(c.p)),
              static_cast<void *>(&c->record_set->ae));
    EXPECT_FALSE(tuningconfiguration_selects_gtm(c.p)) << "the built-in GTM block leaves GBCE";
    zo_test::bytes gtm_file = zo_test::kvob_container({zo_test::gtm_record(100, 2, 2, 0x54)});
    const binary_data gtm_tuning = zo_test::as_blob(gtm_file);
    // A file with a GTM record switches the choice, and it takes effect through an update of the
    // existing configuration.
    ASSERT_EQ(tuningconfiguration_update_tuning(c.p, &gtm_tuning, &nvm, mkn, 0), result_ok);
    EXPECT_TRUE(tuningconfiguration_selects_gtm(c.p));
}

TEST_F(Configuration, EveryFailedAllocationOfCreationIsCleanedUp) {
    // Counts creation and release together, which gives the range of positions to fail below.
    const long needed = zo_test::count_allocations([&] {
        tuningconfiguration_deinit(tuningconfiguration_init(&tuning, &nvm, cmc.data(), mkn));
    });
    // The loop treats the first three positions apart, so there have to be later ones for it to
    // cover.
    ASSERT_GT(needed, 3);
    const cmc_data before = *cmc.data();
    for (long at = 0; at < needed; ++at) {
        tuning_configuration *c = nullptr;
        {
            zo_test::alloc_failure fail(at);
            // Depending on the position this returns null or a configuration lacking a part. Both
            // go to the same release, which runs after the guard has ended.
            c = tuningconfiguration_init(&tuning, &nvm, cmc.data(), mkn);
        }
        // The first three are the record, its copies and the flash map.
        if (at < 3) {
            EXPECT_EQ(c, nullptr) << at;
        }
        tuningconfiguration_deinit(c);
        EXPECT_EQ(cmc.data()->flash_white_point->r, before.flash_white_point->r);
    }
    tuningconfiguration_deinit(nullptr);
}

}  // namespace
