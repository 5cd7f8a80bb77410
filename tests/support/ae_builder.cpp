/*
 * Supplies auto-exposure tests with plain values and with tuning tables backed by storage they
 * own. The free functions return values with no ties to each other, except that the line-step
 * sensor is the exact one with its fine range narrowed. The two classes hand out structs whose
 * pointers lead into their own vectors, so a result stays usable only while its owner lives.
 */
#include "tests/support/ae_builder.h"

#include <cstring>
#include <utility>

#include "tests/support/cmc_builder.h"

namespace zo_test {

exposure_limits default_exposure_limits() {
    return {66,    10000, 25000,
            66666, 33333, 66666,
            2.0f,  4.0f,  {{1.0f, 16.0f}, {1.0f, 4.0f}, {1.0f, 1.0f}, {1.0f, 1.0f}}};
}

exposure_parameters unit_exposure(uint32_t stages) {
    exposure_parameters p{};
    p.aperture_fnumber = -1.0f;
    p.stage_count = stages;
    // Entries past the count get type -1: three stages give types 0, 1, 1, -1.
    for (uint32_t k = 0; k < 4; ++k) p.stages[k] = {k < stages ? int32_t(k ? 1 : 0) : -1, 1.0f};
    return p;
}

sensor_descriptor exact_descriptor() {
    sensor_descriptor d{};
    d.pixel_clock_mhz = 100.0f;
    d.line_length_pixels = 1000;
    d.frame_length_lines = 3400;
    d.fine_integration_min = 0;
    d.fine_integration_margin = 100;
    d.coarse_integration_min = 1;
    d.coarse_integration_margin = 4;
    return d;
}

sensor_descriptor line_step_descriptor() {
    sensor_descriptor d = exact_descriptor();
    // The fine range closes to one value: the 1000-pixel line less the margin of 900 equals the
    // minimum of 100.
    d.fine_integration_min = 100;
    d.fine_integration_margin = 900;
    return d;
}

gain_table::gain_table()
    : gain_table({cmc_builder::linear_stage(cmc_gain_stage_analog, 1.0f, 1.0f / 16.0f, 0, 240),
                  cmc_builder::ratio_stage(cmc_gain_stage_digital, 256, 256, 1024)}) {}

gain_table::gain_table(std::vector<cmc_gain_stage> stages) : stages_(std::move(stages)) {
    // Taken from the member, not the parameter, which the move has emptied.
    table_.num_stages = uint32_t(stages_.size());
    table_.stages = stages_.data();
}

ae_tuning_fixture::ae_tuning_fixture(uint32_t rows, uint32_t per_row,
                                     std::vector<zo::ae_limit_selection> chosen)
    : selections(std::move(chosen)) {
    const exposure_limits base = default_exposure_limits();
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t s = 1; s <= per_row; ++s) {
            zo::ae_limit_set set{};
            // Copies only sizeof base bytes, so a limit set has to begin with the layout of
            // exposure_limits; whatever follows stays zero.
            std::memcpy(&set, &base, sizeof base);
            // Marks the set so that a test can tell which one was chosen: row 1, set 2 gets 102.
            set.min_exposure_time = 100 * r + s;
            sets.push_back(set);
        }
    }
    for (uint32_t s = 1; s <= per_row; ++s) entries.push_back({1000 * s, 2000 * s, 3000 * s});
    main.ae_enabled = 1;
    main.limit_sets_per_row = uint8_t(per_row);
    table.row_count = rows;
}

// Takes counts and pointers afresh because growing a vector may move its storage. The row count is
// not derived from sets, so a test that adds rows sets table.row_count too.
ae_tuning_block *ae_tuning_fixture::block() {
    main.selection_entry_count = uint8_t(selections.size());
    table.sets = sets.empty() ? nullptr : sets.data();
    block_ = {};
    block_.main = &main;
    block_.limits = &table;
    block_.entries = entries.empty() ? nullptr : entries.data();
    block_.selections = selections.empty() ? nullptr : selections.data();
    block_.ranges = ranges.empty() ? nullptr : ranges.data();
    block_.limit_choice = &choice_;
    return &block_;
}

}  // namespace zo_test
