// The characterization, tuning and NVM of the simulated module describe the
// module that the camera renders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "core/config/focus_range.h"
#include "core/config/t3aplus_tuning.h"
#include "core/config/tuning_configuration.h"
#include "platform/zo_nvm.h"
#include "sim/camera_module.h"

namespace {

TEST(SimModule, CharacterizedLightsFollowTheSensorAndTheColourMatchingFunctions) {
    const sim::camera_module module;
    auto cmc = module.characterization();
    const cmc_light_sources &lights = *cmc->data()->light_sources;
    ASSERT_EQ(lights.num_light_sources, module.lights().size());
    for (size_t i = 0; i < lights.num_light_sources; ++i) {
        const sim::reference_light &l = module.lights()[i];
        SCOPED_TRACE(l.name);
        const auto wp = module.white_point(l.kind, l.cct);
        EXPECT_NEAR(lights.colours[i].r_g / 256.0, wp[0], 0.5 / 256);
        EXPECT_NEAR(lights.colours[i].b_g / 256.0, wp[1], 0.5 / 256);
        if (i > 0) {
            // A warmer light is redder and less blue on the sensor too.
            EXPECT_LT(lights.colours[i].r_g, lights.colours[i - 1].r_g);
            EXPECT_GT(lights.colours[i].b_g, lights.colours[i - 1].b_g);
        }
    }
    // D65 at its published chromaticity.
    EXPECT_NEAR(lights.list[5].x / 65536.0, 0.3127, 0.0015);
    EXPECT_NEAR(lights.list[5].y / 65536.0, 0.3290, 0.0015);
}

// The library's own configuration build finds the focus range of the lens,
// matches every NVM light to a characterized one (a golden unit needs no
// correction, a redder one gets its red gain) and builds the colour model.
TEST(SimModule, TheLibraryConfiguresItselfFromTheModule) {
    for (double unit_red : {1.0, 1.06}) {
        SCOPED_TRACE(unit_red);
        sim::module_spec spec;
        spec.sensor.unit_red = unit_red;
        const sim::camera_module module(spec);
        auto cmc = module.characterization();
        std::vector<uint8_t> tuning = module.tuning_file(), nvm_bytes = module.nvm();
        const binary_data tuning_blob{tuning.data(), static_cast<uint32_t>(tuning.size())};
        const binary_data nvm_blob{nvm_bytes.data(), static_cast<uint32_t>(nvm_bytes.size())};
        nvm_data *nvm = zo_nvm_parse(&nvm_blob);
        ASSERT_NE(nvm, nullptr);
        tuning_configuration *config =
            tuningconfiguration_init(&tuning_blob, nvm, cmc->data(), nullptr);
        ASSERT_NE(config, nullptr);
        EXPECT_NE(config->chromaticity, nullptr);

        ASSERT_NE(config->focus_range, nullptr);
        const sim::lens_model &lens = module.lens();
        const double distances[] = {1e12, 1800.0, 1200.0, 950.0, 500.0, 300.0, 100.0, 85.0};
        for (int k = 0; k < 8; ++k) {
            SCOPED_TRACE(distances[k]);
            EXPECT_NEAR(config->focus_range->lens_positions[k + 1],
                        lens.in_focus_position(distances[k], 0.0), 2.0);
        }

        ASSERT_NE(config->record_set, nullptr);
        ASSERT_EQ(config->record_set->awb_light_source_table_count, 1);
        const auto &table = config->record_set->awb_light_source_tables[0];
        for (uint16_t e = 0; e < table.entry_count; ++e) {
            EXPECT_NEAR(table.gains[e][0] / 1024.0, unit_red, 0.01);
            EXPECT_NEAR(table.gains[e][1] / 1024.0, 1.0, 0.01);
        }
        tuningconfiguration_deinit(config);
        zo_nvm_deinit(nvm);
    }
}

TEST(SimModule, ALibraryInstanceIsCreatedFromTheModule) {
    const sim::camera_module module;
    auto cmc = module.characterization();
    std::vector<uint8_t> tuning = module.tuning_file(), nvm = module.nvm();
    const binary_data tuning_blob{tuning.data(), static_cast<uint32_t>(tuning.size())};
    const binary_data nvm_blob{nvm.data(), static_cast<uint32_t>(nvm.size())};
    zo_kvo_handle *h =
        zo_kvo_init(&tuning_blob, &nvm_blob, nullptr, 80, 60, 1, cmc->data(), nullptr);
    EXPECT_NE(h, nullptr);
    zo_kvo_deinit(h);
}

// An instance patches the characterization it is handed in place (the
// flash's white point, scaled to the unit's calibration): the next one the
// module hands out is as the first was, with records of its own.
TEST(SimModule, EachCharacterizationIsItsOwn) {
    sim::module_spec spec;
    spec.sensor.unit_red = 1.06;
    const sim::camera_module module(spec);
    auto first = module.characterization();
    const cmc_flash_white_point handed = *first->data()->flash_white_point;
    first->data()->flash_white_point->r = static_cast<uint16_t>(handed.r + 40);
    first->data()->flash_white_map[0].b = static_cast<uint16_t>(handed.b + 40);

    auto next = module.characterization();
    const cmc_data &d = *next->data();
    EXPECT_EQ(d.flash_white_point->r, handed.r);
    EXPECT_EQ(d.flash_white_point->b, handed.b);
    EXPECT_NE(d.flash_white_map, first->data()->flash_white_map);
    EXPECT_NE(d.lsc->light_sources[0].tables[0], first->data()->lsc->light_sources[0].tables[0]);
    // The same records as a characterization made afresh.
    auto fresh = sim::camera_module(spec).characterization();
    const cmc_data &f = *fresh->data();
    ASSERT_EQ(d.lsc->num_light_sources, f.lsc->num_light_sources);
    const size_t cells = size_t{f.lsc->width} * f.lsc->height;
    for (uint16_t i = 0; i < f.lsc->num_light_sources; ++i) {
        for (int site = 0; site < 16; ++site) {
            const uint16_t *a = d.lsc->light_sources[i].tables[site];
            const uint16_t *b = f.lsc->light_sources[i].tables[site];
            ASSERT_EQ(a == nullptr, b == nullptr);
            if (a) {
                EXPECT_EQ(std::memcmp(a, b, cells * sizeof *a), 0) << i << " " << site;
            }
        }
    }
    ASSERT_EQ(d.flash_white_point->num_map_points, f.flash_white_point->num_map_points);
    for (uint16_t i = 0; i < f.flash_white_point->num_map_points; ++i) {
        EXPECT_EQ(d.flash_white_map[i].r, f.flash_white_map[i].r);
        EXPECT_EQ(d.flash_white_map[i].b, f.flash_white_map[i].b);
    }
}

}  // namespace

namespace {

struct set_releaser {
    void operator()(t3aplus_tuning *set) const { t3aplus_parse_deinit(set); }
};
using set_ptr = std::unique_ptr<t3aplus_tuning, set_releaser>;

template <typename T>
bool same_bytes(const T &a, const T &b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// The module's AE record differs from the built-in AE tuning in its
// convergence time alone; every table it rewrites decodes as built in.
TEST(SimModule, TheAeRecordKeepsTheBuiltInTuningButItsConvergenceTime) {
    const sim::camera_module module;
    std::vector<uint8_t> tuning = module.tuning_file();
    const binary_data blob{tuning.data(), static_cast<uint32_t>(tuning.size())};
    const set_ptr built_in(t3aplus_default()), decoded(t3aplus_default());
    ASSERT_TRUE(built_in && decoded);
    ASSERT_EQ(t3aplus_parse(&blob, decoded.get()), result_ok);
    const ae_tuning_block &a = built_in->ae, &b = decoded->ae;

    zo::ae_main_block expected = *a.main;
    expected.convergence_time_q8 = module.spec().ae_convergence_time_q8;
    zo::ae_main_block got = *b.main;
    // The header carries the record's own size, version and id.
    std::memset(&got, 0, 8);
    std::memset(&expected, 0, 8);
    EXPECT_TRUE(same_bytes(got, expected));
    EXPECT_EQ(module.spec().ae_convergence_time_q8, 26);  // 0.1 s
    EXPECT_EQ(b.main->weight_grid_count, a.main->weight_grid_count);

    ASSERT_EQ(decoded->ae_limit_set_capacity, built_in->ae_limit_set_capacity);
    EXPECT_TRUE(same_bytes<zo::ae_limit_table_head>(*b.limits, *a.limits));
    for (uint32_t i = 0; i < built_in->ae_limit_set_capacity * a.limits->row_count; ++i) {
        EXPECT_TRUE(same_bytes(b.limits->sets[i], a.limits->sets[i]));
        EXPECT_TRUE(same_bytes(b.entries[i], a.entries[i]));
    }
    ASSERT_EQ(decoded->ae_selection_capacity, built_in->ae_selection_capacity);
    for (uint32_t i = 0; i < built_in->ae_selection_capacity; ++i)
        EXPECT_TRUE(same_bytes(b.selections[i], a.selections[i]));
    ASSERT_EQ(decoded->ae_range_capacity, built_in->ae_range_capacity);
    for (uint32_t i = 0; i < built_in->ae_range_capacity; ++i)
        EXPECT_TRUE(same_bytes(b.ranges[i], a.ranges[i]));
    ASSERT_TRUE(b.region_bounds && b.mode_ramp && b.flash_limits && b.two_exposure);
    EXPECT_TRUE(same_bytes(*b.region_bounds, *a.region_bounds));
    EXPECT_TRUE(same_bytes(*b.mode_ramp, *a.mode_ramp));
    EXPECT_TRUE(same_bytes(*b.flash_limits, *a.flash_limits));
    EXPECT_TRUE(same_bytes(*b.two_exposure, *a.two_exposure));
}

}  // namespace
