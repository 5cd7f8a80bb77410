// AE's configuration as its builder takes it from the tuning block: each
// stored value in the unit the run reads, the defaults of absent blocks, and
// the weight map each metering mode picks.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ae/ae_config.h"
#include "tests/support/ae_metering_builder.h"

namespace {

using zo_test::ae_frames;

// One raw number goes into many fields of the main record, and both builders must hand each back
// in its run unit. Thresholds are stored in thousandths, so 300 reads as 0.3; lux bounds, counts
// and delays keep their number.
TEST(AeConfig, TakesEachStoredValueInTheUnitTheRunReads) {
    struct Case {
        const char *name;
        uint16_t u16;
        uint8_t cadence;
        uint32_t u32;
    } cases[] = {
        {"zero", 0, 0, 0},
        {"typical", 300, 2, 100000},
        {"cadence off", 1000, 0x82, 1},
        {"largest", 0xffff, 0xff, 0xffffffffu},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new set of frames per case keeps a value stored by the previous case from passing for
        // one the builder read in this one.
        ae_frames f;
        zo::ae_main_record &m = f.main();
        m.converged_threshold_mev = c.u16;
        // Halves here and thirds below give paired fields different numbers, so that a builder
        // that swaps two of them fails: from 300 the faces threshold is 150 and the upper lux
        // bounds are 100.
        m.converged_threshold_faces_mev = uint16_t(c.u16 / 2);
        m.low_light_lux_lower = m.high_light_lux_lower = m.median_raise_lux_lower = c.u16;
        m.low_light_lux_upper = m.high_light_lux_upper = m.median_raise_lux_upper =
            uint16_t(c.u16 / 3);
        m.spot_region_share_q15 = c.u16;
        m.cadence = c.cadence;
        m.frozen_frame_multiplier = c.u16;
        m.max_preflash_frames = c.u16;
        m.still_frame_count = c.cadence;
        m.face_exit_delay_us = m.default_feature_mask = c.u32;
        m.cold_start_exposure_time_us = m.cold_start_total_min = m.cold_start_total_max = c.u32;
        const zo::ae_config k = zo::ae_config_of(f.tuning(), nullptr);
        EXPECT_EQ(k.converged_threshold, float(c.u16) / 1000.0f);
        EXPECT_EQ(k.converged_threshold_faces, float(uint16_t(c.u16 / 2)) / 1000.0f);
        // The top bit of the cadence byte switches the cadence off and the low seven bits hold the
        // steps, which are read even when it is off: 0x82 gives disabled with 2 steps, 0xff
        // disabled with 127.
        EXPECT_EQ(k.cadence_enabled, (c.cadence & 0x80) == 0);
        EXPECT_EQ(k.cadence_steps, c.cadence & 0x7fu);
        EXPECT_EQ(k.frozen_frame_multiplier, c.u16);
        EXPECT_EQ(k.max_preflash_frames, c.u16);
        // The still frame count uses the whole byte and has no flag bit, so the same 0x82 reads as
        // 130 here.
        EXPECT_EQ(k.still_frame_count, c.cadence);
        EXPECT_EQ(k.face_exit_delay_us, c.u32);
        EXPECT_EQ(k.default_feature_mask, c.u32);
        EXPECT_EQ(k.cold_start_exposure_time_us, c.u32);
        EXPECT_EQ(k.cold_start_total_min, c.u32);
        EXPECT_EQ(k.cold_start_total_max, c.u32);
        const zo::ae_metering_config g = zo::ae_metering_config_of(f.tuning());
        for (float v : {g.low_light_lux_lower, g.high_light_lux_lower, g.median_raise_lux_lower})
            EXPECT_EQ(v, float(c.u16));
        for (float v : {g.low_light_lux_upper, g.high_light_lux_upper, g.median_raise_lux_upper})
            EXPECT_EQ(v, float(uint16_t(c.u16 / 3)));
        // The factor is a rounded 1/32768 and the comparison is exact, so the builder has to
        // multiply by this same constant. The share is not held to 1: 0xffff comes out just under
        // 2.
        EXPECT_EQ(g.spot_region_share, float(c.u16) * 3.0518e-05f);
    }
}

TEST(AeConfig, TheLimitTableAndTheTwoExposureFlagsOrTheirDefaults) {
    ae_frames f;
    // The block is a local copy whose pointers are set and cleared below; the table and the flags
    // it points to are locals too and must outlive the builder calls.
    ae_tuning_block block = f.tuning();
    zo::ae_limit_table table{};
    table.multi_exposure_factor[0] = 0.02f;
    table.multi_exposure_factor[1] = 0.7f;
    table.first_pair_ratio_bounds[0] = 2.0f;
    table.first_pair_ratio_bounds[1] = 16.0f;
    table.middle_pair_ratio_bounds[0] = 1.5f;
    table.middle_pair_ratio_bounds[1] = 4.0f;
    // Both flags checked below are 1 and the middle member is 0, so a builder that reads the
    // middle one for either of them fails.
    zo::ae_two_exposure_flags flags{1, 0, 1};
    block.limits = &table;
    block.two_exposure = &flags;
    const zo::ae_config with = zo::ae_config_of(block, nullptr);
    EXPECT_TRUE(with.has_limit_table);
    EXPECT_EQ(with.multi_exposure_factor[0], 0.02f);
    EXPECT_EQ(with.multi_exposure_factor[1], 0.7f);
    // The two factors of the table also serve as the HDR targets, the first for dark and the
    // second for highlights. Without a table the targets fall back to 0.01 and 0.8.
    EXPECT_EQ(with.hdr_dark_target, 0.02f);
    EXPECT_EQ(with.hdr_highlight_target, 0.7f);
    EXPECT_EQ(with.ratios.first_pair.min, 2.0f);
    EXPECT_EQ(with.ratios.first_pair.max, 16.0f);
    EXPECT_EQ(with.ratios.middle_pairs.min, 1.5f);
    EXPECT_EQ(with.ratios.middle_pairs.max, 4.0f);
    EXPECT_EQ(with.ratios.two_exposure, 1);
    EXPECT_EQ(with.alternating, 1);

    block.limits = nullptr;
    block.two_exposure = nullptr;
    const zo::ae_config without = zo::ae_config_of(block, nullptr);
    EXPECT_FALSE(without.has_limit_table);
    EXPECT_EQ(without.hdr_dark_target, 0.01f);
    EXPECT_EQ(without.hdr_highlight_target, 0.8f);
    EXPECT_EQ(without.ratios.first_pair.min, 1.0f);
    // A maximum of -1 under a minimum of 1 is a range no ratio can meet; it marks the pair as
    // having no bounds.
    EXPECT_EQ(without.ratios.first_pair.max, -1.0f);
    EXPECT_EQ(without.ratios.middle_pairs.min, 1.0f);
    EXPECT_EQ(without.ratios.middle_pairs.max, -1.0f);
    EXPECT_EQ(without.ratios.two_exposure, 0);
    EXPECT_EQ(without.alternating, 0);
    // A caller's block reads the same; none reads as no bounds.
    EXPECT_EQ(zo::ae_ratio_tuning_of(nullptr).first_pair.max, -1.0f);
    EXPECT_EQ(zo::ae_convergence_time_q8_of(nullptr), 0u);
    EXPECT_EQ(zo::ae_convergence_time_q8_of(&block), f.main().convergence_time_q8);
}

// The run scans the maps for its metering mode and keeps the last one with
// weights: the configuration holds that map per mode.
TEST(AeConfig, EachMeteringModeTakesItsLastMapWithWeights) {
    struct map {
        int16_t mode;
        bool weights;
    };
    // The mode asked for is unsigned and a map's mode is signed: -1 widened to 32 bits is
    // 0xffffffff, so the negative case would match if the builder kept such maps.
    struct Case {
        const char *name;
        std::vector<map> maps;
        uint32_t mode;
        int picked;  // index into maps, -1: none
    } cases[] = {
        {"one map per mode", {{0, true}, {1, true}, {2, true}}, 1, 1},
        {"the later map of a mode", {{1, true}, {0, true}, {1, true}}, 1, 2},
        {"a later map without weights does not win", {{1, true}, {1, false}}, 1, 0},
        {"only maps without weights", {{1, false}}, 1, -1},
        {"a negative mode is never picked", {{-1, true}}, 0xffffffffu, -1},
        {"a mode without a map", {{0, true}}, 5, -1},
        {"no maps", {}, 0, -1},
    };
    const uint8_t weights[4][2] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ae_frames f;
        // The configuration's own maps come back before it releases them.
        zo::ae_weight_grid *const own = f.main().weight_grids;
        const uint16_t own_count = f.main().weight_grid_count;
        std::vector<zo::ae_weight_grid> grids;
        // Map k has width k + 1 and its own row of weights, so both identify the map found. All
        // maps are added before the record takes the vector's address, since a later push could
        // move them.
        for (size_t k = 0; k < c.maps.size(); ++k)
            grids.push_back(
                {c.maps[k].mode, uint16_t(k + 1), 1, 0, c.maps[k].weights ? weights[k] : nullptr});
        f.main().weight_grids = grids.empty() ? nullptr : grids.data();
        f.main().weight_grid_count = uint16_t(grids.size());
        const zo::ae_config k = zo::ae_config_of(f.tuning(), nullptr);
        const zo::ae_weight_map *found = nullptr;
        for (uint32_t i = 0; i < k.weight_map_count; ++i)
            if (k.weight_maps[i].metering_mode == c.mode) found = &k.weight_maps[i];
        if (c.picked < 0) {
            EXPECT_EQ(found, nullptr);
        } else {
            ASSERT_NE(found, nullptr);
            // Addresses are compared, not contents: the configuration refers to the caller's
            // weights. For modes 1, 0, 1 and mode 1 the pick is index 2, so the width must be 3.
            EXPECT_EQ(found->weights, weights[c.picked]);
            EXPECT_EQ(found->width, c.picked + 1);
        }
        // The start grid is the first map, weights or not.
        EXPECT_EQ(k.has_first_weight_map, !grids.empty());
        if (!grids.empty()) {
            EXPECT_EQ(k.first_weight_map.weights, grids[0].weights);
        }
        // The vector is declared after the frames and so destroyed before them; the record must
        // stop pointing into it by then.
        f.main().weight_grids = own;
        f.main().weight_grid_count = own_count;
    }
}

}  // namespace
