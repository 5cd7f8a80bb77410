// Creation, re-tuning and destruction of the toolbox, and what a frame leads
// to: the slots, the cross-module values and the feature flags.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "analysis/atbx_state.h"
#include "analysis/frame_view.h"
#include "platform/zo_mkn.h"
#include "tests/support/alloc_fail.h"
#include "tests/support/atbx_builder.h"
#include "tests/support/exchange_records.h"
#include "tests/support/statistics_builder.h"

namespace {

using zo_test::toolbox;

// Drives atbx_init, atbx_update_tuning and atbx_deinit through a toolbox fixture and reads the
// resulting atbx_state directly. The fixture supplies the configuration and the makernote, and its
// create hands the test a state or null. From there the tests follow the state's pointers into its
// per-slot storage and frames, run statistics in with take_into, and reach the exchange records
// through zo::frame_view. Two frames, non-flash at index 0 and flash at index 1, share one state,
// so some checks write through one frame and read through the other.
TEST(ToolboxLifecycle, LimitsAreCutToWhatTheBuffersAreMadeFor) {
    toolbox t;
    atbx_state *atbx = t.create(320, 240, 8);
    ASSERT_NE(atbx, nullptr);
    // Width and height are cut separately, so the grid's proportions are not kept: 320 by 240
    // becomes 200 by 200.
    EXPECT_EQ(atbx->grid_width_max, 200u);
    EXPECT_EQ(atbx->grid_height_max, 200u);
    EXPECT_EQ(atbx->exposures_max, 5u);

    // Requests below the caps pass through as they are, which shows that the caps are maxima and
    // not fixed sizes.
    toolbox small;
    atbx = small.create(80, 60, 2);
    ASSERT_NE(atbx, nullptr);
    EXPECT_EQ(atbx->grid_width_max, 80u);
    EXPECT_EQ(atbx->grid_height_max, 60u);
    EXPECT_EQ(atbx->exposures_max, 2u);
}

TEST(ToolboxLifecycle, NoExposuresNoToolbox) {
    toolbox t;
    EXPECT_EQ(t.create(80, 60, 0), nullptr);
    // Also when an existing state is handed back: it is kept by its owner.
    ASSERT_NE(t.create(80, 60, 1), nullptr);
    // The refusal returns null although a live state was passed in, so a caller that overwrites
    // its only pointer with the result loses the state.
    EXPECT_EQ(atbx_init(t.get(), t.config(), 80, 60, 0, t.mkn(), nullptr), nullptr);
}

// A history without its filter works on; the state, the other filters and
// the tuning block are needed.
TEST(ToolboxLifecycle, CreationSurvivesOrFailsWholeAtEveryAllocation) {
    toolbox t;
    t.create(80, 60, 2);
    // Counts the allocations of one full creation, so that the loop below can fail them one at a
    // time by index. The state counted is a second one, made straight from t's configuration
    // without a makernote.
    const long allocations = zo_test::count_allocations(
        [&] { atbx_deinit(atbx_init(nullptr, t.config(), 80, 60, 2, nullptr, nullptr)); });
    ASSERT_GT(allocations, 0);
    long failed = 0;
    for (long k = 0; k < allocations; ++k) {
        SCOPED_TRACE(k);
        atbx_state *atbx = nullptr;
        {
            // The inner scope ends the injected failure right after creation, before the release
            // and the next round.
            zo_test::alloc_failure failure(k);
            atbx = atbx_init(nullptr, t.config(), 80, 60, 2, nullptr, nullptr);
        }
        // What a failed creation took is released (the leak checker sees it).
        failed += atbx ? 0 : 1;
        // Runs for failed creations too, so atbx_deinit has to accept null.
        atbx_deinit(atbx);
    }
    // A minimum and not an exact count, because some failed allocations only cost a filter and
    // still leave a usable state.
    EXPECT_GE(failed, 6);
    zo_test::alloc_failure first(0);
    EXPECT_EQ(atbx_init(nullptr, t.config(), 80, 60, 2, nullptr, nullptr), nullptr);
}

// A fresh block's pages are mapped where they are first written: what
// creation writes lies at the block's start, ahead of every bin a frame
// fills, and each histogram's and face entry's arrays are their own.
TEST(ToolboxLifecycle, WhatCreationWritesLiesAheadOfTheBins) {
    toolbox t;
    atbx_state *atbx = t.create(80, 60, 3);
    ASSERT_NE(atbx, nullptr);
    // Starts at the state itself and only moves up, while bins_start begins unset and only moves
    // down. The two marks can then be compared once everything has been visited.
    const uint8_t *written_end = reinterpret_cast<const uint8_t *>(atbx);
    const uint8_t *bins_start = nullptr;
    std::vector<std::pair<const uint8_t *, const uint8_t *>> arrays;
    const auto written = [&](const void *p, size_t bytes) {
        written_end = std::max(written_end, static_cast<const uint8_t *>(p) + bytes);
    };
    // Besides lowering the mark, keeps the array's byte range for the overlap check at the end. A
    // 256-bin array covers 1024 bytes.
    const auto bins = [&](const uint32_t *p, uint32_t count) {
        const auto *b = reinterpret_cast<const uint8_t *>(p);
        bins_start = bins_start ? std::min(bins_start, b) : b;
        arrays.emplace_back(b, b + size_t{count} * sizeof(uint32_t));
    };
    // An ASSERT in here leaves only the lambda, not the test, so a null histogram is reported and
    // the walk goes on with the next one.
    const auto histogram = [&](const kvo_histogram *h, uint32_t count) {
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->bins, count);
        written(h, sizeof *h);
        for (const uint32_t *a : {h->r, h->g, h->b, h->sum, h->channels, h->luma}) bins(a, count);
    };
    for (const atbx_frame_storage *s : atbx->storage) {
        written(s, sizeof *s);
        // Runs to 3 because the toolbox was created for three exposures; a smaller creation would
        // need a smaller bound.
        for (uint32_t i = 0; i < 3; ++i) {
            const atbx_exposure_buffers &b = s->buffers.exposures[i];
            histogram(b.frame_histogram, 256);
            histogram(b.weighted_histogram, 256);
            histogram(b.uncorrected_histogram, 256);
            written(s->buffers.face_entries[i], sizeof(face_entry) * ATBX_FACES_MAX);
            // A face's bins are taken as one run that starts at sum: 3 * 256 = 768 counters here,
            // 3 * 4096 = 12288 for the HDR entries.
            for (uint32_t k = 0; k < ATBX_FACES_MAX; ++k)
                bins(s->buffers.face_entries[i][k].histogram.sum, 3 * 256);
        }
        for (const kvo_histogram *h : s->buffers.hdr_histograms) histogram(h, 4096);
        written(s->buffers.hdr_face_entries, sizeof(face_entry) * ATBX_FACES_MAX);
        for (uint32_t k = 0; k < ATBX_FACES_MAX; ++k)
            bins(s->buffers.hdr_face_entries[k].histogram.sum, 3 * 4096);
        written(s->weight_grid.values, 80 * 60);
        written(s->raw_weight_grid, 80 * 60);
    }
    ASSERT_NE(bins_start, nullptr);
    EXPECT_LE(written_end, bins_start);
    // Once sorted by start address, comparing neighbours is enough: if each range ends no later
    // than the next one begins, no two ranges in the list overlap.
    std::sort(arrays.begin(), arrays.end());
    for (size_t k = 1; k < arrays.size(); ++k) EXPECT_LE(arrays[k - 1].second, arrays[k].first);
}

TEST(ToolboxLifecycle, ReinitialisingKeepsTheFramesAndRebindsTheMakernote) {
    toolbox t;
    atbx_state *atbx = t.create(80, 60, 1);
    ASSERT_NE(atbx, nullptr);
    zo_test::statistics_builder stats(1, 8, 6);
    stats.frame_id = 41;
    atbx_frame *frame = stats.take_into(atbx);
    ASSERT_NE(frame, nullptr);
    makernote *other = zo_mkn_init(0, 1u << 20, 0);
    // Handing in an existing state returns the same pointer. The 10 by 10 limits are ignored, as
    // the width still reading 80 shows; only the makernote changes.
    EXPECT_EQ(atbx_init(atbx, t.config(), 10, 10, 1, other, "key"), atbx);
    EXPECT_EQ(atbx->makernote, other);
    EXPECT_EQ(atbx->grid_width_max, 80u);
    EXPECT_EQ(frame->frame_id, 41u);
    EXPECT_EQ(frame->valid, 1);
    // Puts the fixture's makernote back before other is released, since the state would otherwise
    // be left pointing at freed memory.
    atbx->makernote = t.mkn();
    zo_mkn_uninit(other);
}

TEST(ToolboxLifecycle, UpdateRefusesNoStateAndKeepsItsBlockWhenMemoryFails) {
    EXPECT_EQ(atbx_update_tuning(nullptr, nullptr), result_bad_argument);
    toolbox t;
    atbx_state *atbx = t.create(80, 60, 1);
    ASSERT_NE(atbx, nullptr);
    // Remembered as a pointer, so that the check after the failed update can tell the same table
    // set from an equal one built anew.
    shading_table_set *shading = atbx->storage[0]->shading;
    ASSERT_NE(shading, nullptr);
    tuning_configuration *bound = t.config();
    {
        zo_test::alloc_failure failure(0, true);
        EXPECT_EQ(atbx_update_tuning(atbx, nullptr), result_out_of_memory);
    }
    // A failed update must leave the state as it was: the same configuration bound and the same
    // shading set in the slot. The later successful call with null clears both.
    EXPECT_EQ(atbx->tuning, bound);
    EXPECT_EQ(atbx->storage[0]->shading, shading);
    // Unbound, the block is the table-set headers alone.
    EXPECT_EQ(atbx_update_tuning(atbx, nullptr), result_ok);
    EXPECT_EQ(atbx->storage[0]->shading, nullptr);
    EXPECT_EQ(atbx_get_tuning(atbx), nullptr);
}

TEST(ToolboxLifecycle, SectorRecordsFollowTheAcmRecordUpToWhatItsReadersUse) {
    struct sector_case {
        const char *name;
        std::vector<zo_test::bytes> records;
        uint32_t sectors;
    };
    // The third argument of acm_record is the sector count asked for. 40 is cut to 36, while 4
    // passes through.
    const sector_case cases[] = {
        {"no ACM record", {}, 0},
        {"four sectors", {zo_test::acm_record(102, 2, 4)}, 4},
        {"more sectors than any reader uses", {zo_test::acm_record(102, 2, 40)}, 36},
    };
    for (const sector_case &c : cases) {
        SCOPED_TRACE(c.name);
        toolbox t;
        atbx_state *atbx = t.create(80, 60, 1, c.records);
        ASSERT_NE(atbx, nullptr);
        for (atbx_frame_storage *slot : atbx->storage) {
            const pa_acm_set &acm = slot->acm;
            EXPECT_EQ(acm.sector_count, c.sectors);
            // The frame points at the set inside its own slot, not at a copy or at the other
            // slot's set.
            EXPECT_EQ(slot->frame.pa->acm, &acm);
            for (uint32_t s = 0; s < acm.sector_count; ++s) {
                // Checks the entries by position: sector 3 must hold 30. The three matrix elements
                // tested have the values of a 3 by 3 identity.
                EXPECT_EQ(acm.sector_table[s], s * 10);
                EXPECT_EQ(acm.matrices[s][0], 1.0f);
                EXPECT_EQ(acm.matrices[s][1], 0.0f);
                EXPECT_EQ(acm.matrices[s][8], 1.0f);
            }
        }
    }
}

TEST(ToolboxLifecycle, LightSourcePointsComeFromTheAcmRecordOrTheCharacterization) {
    toolbox from_cmc;
    atbx_state *atbx = from_cmc.create(80, 60, 1);
    ASSERT_NE(atbx, nullptr);
    ASSERT_EQ(atbx->light_source_count, 3u);
    const cmc_light_source_colour &c = from_cmc.cmc().data()->light_sources->colours[1];
    // The characterization holds the ratios as integers in units of 1/256, so a stored 128 would
    // read as 0.5.
    EXPECT_EQ(atbx->light_source_points[1][0], float(c.r_g) / 256.0f);
    EXPECT_EQ(atbx->light_source_points[1][1], float(c.b_g) / 256.0f);

    toolbox from_acm;
    atbx = from_acm.create(80, 60, 1, {zo_test::acm_record(102, 2, 1)});
    ASSERT_NE(atbx, nullptr);
    // The record's two light sources replace the characterization's three, so the entry at index 2
    // is past the count and must read 0.
    ASSERT_EQ(atbx->light_source_count, 2u);
    EXPECT_EQ(atbx->light_source_points[1][0], 0.3f);
    EXPECT_EQ(atbx->light_source_points[1][1], 0.4f);
    EXPECT_EQ(atbx->light_source_points[2][0], 0.0f);
}

TEST(ToolboxLifecycle, FailedIrRemapDisablesTheTableForGood) {
    toolbox t;
    // Light sources 1, 2 and 3; the remap lacks 3.
    t.cmc().set_ir_remap({{1, 0.5f}, {2, 0.25f}});
    atbx_state *atbx = t.create(80, 60, 1);
    ASSERT_NE(atbx, nullptr);
    EXPECT_EQ(atbx->ir_remap_table, nullptr);
    t.cmc().set_ir_remap({{1, 0.5f}, {2, 0.25f}, {3, 0.125f}});
    // Tuning again with a complete remap does not bring the table back; only a new creation, as
    // with good below, gets one.
    EXPECT_EQ(t.retune({}), result_ok);
    EXPECT_EQ(atbx->ir_remap_table, nullptr);

    toolbox good;
    // Listed out of order on purpose: the table follows the light sources' order, so source 1's
    // 0.5 lands at index 0 and source 3's 0.125 at index 2.
    good.cmc().set_ir_remap({{3, 0.125f}, {1, 0.5f}, {2, 0.25f}});
    atbx = good.create(80, 60, 1);
    ASSERT_NE(atbx, nullptr);
    ASSERT_NE(atbx->ir_remap_table, nullptr);
    EXPECT_EQ(atbx->ir_remap_table[0], 0.5f);
    EXPECT_EQ(atbx->ir_remap_table[2], 0.125f);
}

TEST(ToolboxLifecycle, LastingExchangeRecordsStartNeutralAndAreOneForBothSlots) {
    toolbox t;
    atbx_state *atbx = t.create(80, 60, 1);
    ASSERT_NE(atbx, nullptr);
    const std::optional<ae_lasting_exchange> ae = zo::frame_view(atbx->frames[1]).from_ae_lasting();
    ASSERT_TRUE(ae.has_value());
    const std::optional<gtm_exchange> gtm = zo::frame_view(atbx->frames[1]).from_gtm();
    ASSERT_TRUE(gtm.has_value());
    EXPECT_EQ(gtm->feature_switch, 0);
    EXPECT_EQ(gtm->min_gamma, 0.0f);
    EXPECT_EQ(gtm->saturation_factor, 0.0f);
    EXPECT_EQ(gtm->bw_chart_detected, 0);
    // The factor's neutral value is 1, unlike the zeros around it, so clearing the record to zero
    // would not be enough.
    EXPECT_EQ(gtm->wdr_factor, 1.0f);
    EXPECT_EQ(gtm->wdr_mode, 0u);
    EXPECT_EQ(ae->gain_product, 0.0f);
    EXPECT_EQ(gtm->ae_hint, 0);
    EXPECT_EQ(ae->flicker_lock, 0);
    EXPECT_EQ(ae->wdr_resets, 0u);
    // A view without a frame gives an empty optional and not a neutral record, so callers must
    // test it before reading.
    EXPECT_FALSE(zo::frame_view().from_ae_lasting().has_value());
    EXPECT_FALSE(zo::frame_view().from_gtm().has_value());

    // One record for both slots, and values carry across frames: intake
    // never resets them.
    zo_test::set_exchange(atbx->frames[0], &gtm_exchange::wdr_mode, 2);
    zo_test::set_exchange(atbx->frames[0], &ae_lasting_exchange::flicker_lock, 1);
    zo_test::statistics_builder stats(1, 8, 6);
    ASSERT_NE(stats.take_into(atbx), nullptr);
    // A new frame id makes the second intake a different frame from the first.
    stats.frame_id = 2;
    ASSERT_NE(stats.take_into(atbx), nullptr);
    for (atbx_frame *frame : atbx->frames) {
        EXPECT_EQ(zo::frame_view(frame).from_gtm()->wdr_mode, 2u);
        EXPECT_EQ(zo::frame_view(frame).from_ae_lasting()->flicker_lock, 1);
    }
}

// AE's facts of the frame belong to the frame's slot: what AE sets for the
// flash frame is not the non-flash frame's, and a frame with no toolbox
// behind it has no record to write or read.
TEST(ToolboxLifecycle, AeFrameExchangeIsOnePerSlotAndAbsentWithoutAToolbox) {
    toolbox t;
    atbx_state *atbx = t.create(80, 60, 1);
    ASSERT_NE(atbx, nullptr);
    atbx_frame *flash = atbx->frames[atbx_flash_slot];
    // Written to the flash slot only; the non-flash slot must still read 0 for both fields.
    zo_test::set_exchange(flash, &ae_frame_exchange::two_exposure_mode, 1);
    zo_test::set_exchange(flash, &ae_frame_exchange::face_hold, 1);
    EXPECT_EQ(zo::frame_view(atbx->frames[atbx_flash_slot]).from_ae().two_exposure_mode, 1);
    EXPECT_EQ(zo::frame_view(atbx->frames[atbx_nonflash_slot]).from_ae().two_exposure_mode, 0);
    EXPECT_EQ(zo::frame_view(atbx->frames[atbx_nonflash_slot]).from_ae().face_hold, 0);

    atbx_frame bare{};
    ae_frame_exchange record{};
    EXPECT_FALSE(copy_exchange(&bare, &record));
    EXPECT_FALSE(copy_exchange(static_cast<atbx_frame *>(nullptr), &record));
    // The write has nowhere to go and is dropped. from_ae returns a plain record and no optional,
    // so the read below gives 0 where the lasting records would give an empty result.
    zo_test::set_exchange(&bare, &ae_frame_exchange::face_hold, 1);
    EXPECT_EQ(zo::frame_view(&bare).from_ae().face_hold, 0);
}

TEST(ToolboxLifecycle, SlotAccessorsLeadToTheSameToolbox) {
    toolbox t;
    atbx_state *atbx = t.create(80, 60, 1);
    ASSERT_NE(atbx, nullptr);
    // Either frame may be the starting point; the answer depends on the toolbox behind it and not
    // on the slot it came from.
    for (atbx_frame *frame : atbx->frames) {
        EXPECT_EQ(atbx_get_nonflash_frame(frame), atbx->frames[0]);
        EXPECT_EQ(atbx_get_flash_frame(frame), atbx->frames[1]);
    }
    EXPECT_EQ(atbx_get_nonflash_frame(nullptr), nullptr);
    EXPECT_EQ(atbx_get_flash_frame(nullptr), nullptr);
}

TEST(ToolboxLifecycle, FeatureFlagsAreBitsOfTheTuningsFirstWord) {
    struct getter {
        const char *name;
        uint8_t (*get)(atbx_frame *);
        uint32_t bit;
    };
    const getter getters[] = {
        {"bw chart detection", atbx_is_special_bw_chart_detection_on, 1u << 0},
        {"face-based LSC off", atbx_lsc_face_based_off, 1u << 1},
        {"AE update skip", atbx_is_ae_update_skip_on, 1u << 2},
        {"colour chart mode", atbx_vcx_on, 1u << 3},
        {"AF document mode", atbx_is_auto_focus_document_mode, 1u << 4},
    };
    // 0x0a sets bits 1 and 3, and 0x15 sets bits 0, 2 and 4. Between them each flag is seen on
    // while its neighbours are off, which a getter testing the wrong bit would fail.
    for (const uint32_t word : {0u, 0x1fu, 0x0au, 0x15u}) {
        SCOPED_TRACE(word);
        toolbox t;
        // The other two arguments stay at 0xff, so a getter that took its flag from them would
        // report 1 even for word 0.
        atbx_state *atbx = t.create(80, 60, 1, {zo_test::feature_flags_record(word, 0xff, 0xff)});
        ASSERT_NE(atbx, nullptr);
        // The getters return 1 and not the masked bit: with word 0x1f the colour chart getter
        // gives 1, not 8.
        for (const getter &g : getters)
            for (atbx_frame *frame : atbx->frames)
                EXPECT_EQ(g.get(frame), (word & g.bit) ? 1 : 0) << g.name;
    }
    toolbox unbound;
    atbx_state *atbx = unbound.create(80, 60, 1);
    ASSERT_NE(atbx, nullptr);
    ASSERT_EQ(atbx_update_tuning(atbx, nullptr), result_ok);
    for (const getter &g : getters) {
        EXPECT_EQ(g.get(atbx->frames[0]), 0) << g.name;
        EXPECT_EQ(g.get(nullptr), 0) << g.name;
    }
    // Detection is an exchanged value and no tuning flag, so it is reported even with the tuning
    // unbound. Set through one frame, it is read through the other.
    zo_test::set_exchange(atbx->frames[0], &gtm_exchange::bw_chart_detected, 1);
    EXPECT_EQ(atbx_is_special_bw_chart_detected(atbx->frames[1]), 1);
    EXPECT_EQ(atbx_is_special_bw_chart_detected(nullptr), 0);
}

}  // namespace
