// Small auto-exposure records for tests: the built-in limit set, exposures
// with their stages, sensor descriptors whose times come out exact, gain-stage
// tables, and a hand-built AE tuning block with its limit tables.
#pragma once

#include <cstdint>
#include <vector>

#include "ae/ae_config.h"
#include "ae/ae_exposure_limits.h"
#include "core/config/tuning_view_ae.h"
#include "platform/zo_cmc.h"

namespace zo_test {

// Times 66, 10000, 25000, 66666 us; frame bounds 33333, 66666 us; program
// gains 2 and 4; stages 1..16, 1..4, 1..1, 1..1.
exposure_limits default_exposure_limits();

// An exposure with `stages` stages (types analog, digital, then digital) at
// gain 1.0, a fixed aperture and no ND filter.
exposure_parameters unit_exposure(uint32_t stages = 2);

// 100 MHz, 1000-pixel lines: a line lasts 10 us and a pixel 0.01 us; fine
// times reach 900 pixels, so every whole microsecond is realised exactly.
// Coarse from 1 line, margin 4 lines.
sensor_descriptor exact_descriptor();

// The same clock and lines with the fine time fixed at 100 pixels (1 us):
// times come in steps of one 10 us line, 1 us past the line.
sensor_descriptor line_step_descriptor();

// Analog 1..16 in steps of 1/16 (codes 0..240) and digital 1..4 in steps of
// 1/256 (codes 256..1024), or any stages given.
class gain_table {
public:
    gain_table();
    explicit gain_table(std::vector<cmc_gain_stage> stages);
    gain_table(const gain_table &) = delete;
    gain_table &operator=(const gain_table &) = delete;
    const cmc_gain_stages *get() const { return &table_; }
    const cmc_gain_stage &stage(size_t k) const { return stages_[k]; }

private:
    std::vector<cmc_gain_stage> stages_;
    cmc_gain_stages table_{};
};

// An AE tuning block over tables the fixture owns: `rows` rows of `per_row`
// sets (each the built-in set with min_exposure_time = 100 x row + set
// number), entries {1000 x set, 2000 x set, 3000 x set}, and the selections
// given. Edit the tables, then call block() again.
class ae_tuning_fixture {
public:
    ae_tuning_fixture(uint32_t rows, uint32_t per_row,
                      std::vector<zo::ae_limit_selection> selections = {{0, 0, 1}});
    ae_tuning_fixture(const ae_tuning_fixture &) = delete;
    ae_tuning_fixture &operator=(const ae_tuning_fixture &) = delete;

    ae_tuning_block *block();
    // What the last limit selection on block() chose: the block publishes
    // into the fixture, as AE's own copy of its block publishes into its
    // state.
    const zo::ae_limit_choice &choice() const { return choice_; }
    zo::ae_main_record main{};
    zo::ae_limit_table table{};
    std::vector<zo::ae_limit_set> sets;
    std::vector<zo::ae_limit_entry> entries;
    std::vector<zo::ae_limit_selection> selections;
    std::vector<zo::ae_range_entry> ranges;  // empty: no slot 4

private:
    ae_tuning_block block_{};
    zo::ae_limit_choice choice_{};
};

}  // namespace zo_test
