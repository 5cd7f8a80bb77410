// The requested exposure limits of a run: per exposure the tuning's limit set
// for the capture use and operation mode, and that set's entries published in
// the limit table for the run's flags and the flash decision.
//
// The block carries its table sizes only as counts (rows in the table, sets
// per row and selection entries in the main block), which the decoder keeps
// within the tables it built; every index below is held to those counts, so a
// count of 0, a missing table or a set number past a row reads nothing.
//
// The selection takes the tuning block by its signature, so it is the one AE
// file besides the configuration's builder that reads the stored layout: it
// copies the stored sets, and converts nothing.
#include <algorithm>
#include <cstddef>

#include "ae/ae_config.h"
#include "ae/ae_exposure_limits.h"
#include "ae/ae_module.h"
#include "core/config/tuning_view_ae.h"
#include "toolkit/bounded_copy.h"

namespace zo {

namespace {

// The limit sets are stored as 80-byte records whose first 64 bytes are an
// exposure_limits in the same layout, followed by 16 bytes AE does not read;
// a set is copied into the run's limits as those 64 bytes.
constexpr size_t limit_set_stride = 80;

static_assert(sizeof(ae_limit_set) == limit_set_stride, "limit sets are 80-byte records");
static_assert(sizeof(exposure_limits) <= sizeof(ae_limit_set));
static_assert(offsetof(ae_limit_set, min_exposure_time) ==
              offsetof(exposure_limits, min_exposure_time));
static_assert(offsetof(ae_limit_set, program_time_1) == offsetof(exposure_limits, program_time_1));
static_assert(offsetof(ae_limit_set, program_time_2) == offsetof(exposure_limits, program_time_2));
static_assert(offsetof(ae_limit_set, max_exposure_time) ==
              offsetof(exposure_limits, max_exposure_time));
static_assert(offsetof(ae_limit_set, frame_budget) == offsetof(exposure_limits, frame_budget));
static_assert(offsetof(ae_limit_set, frame_budget_max) ==
              offsetof(exposure_limits, frame_budget_max));
static_assert(offsetof(ae_limit_set, program_gain_1) == offsetof(exposure_limits, program_gain_1));
static_assert(offsetof(ae_limit_set, program_gain_2) == offsetof(exposure_limits, program_gain_2));
static_assert(offsetof(ae_limit_set, stages) == offsetof(exposure_limits, stages));
static_assert(sizeof(ae_limit_set::stages) == sizeof(exposure_limits::stages));

// Set number `set` (1-based) of `row`, or NULL when the table has no such set.
const ae_limit_set *limit_set(const ae_tuning_block &tuning, uint32_t row, uint32_t set) {
    const ae_limit_table *table = tuning.limits;
    const uint32_t per_row = tuning.main->limit_sets_per_row;
    if (table == nullptr || table->sets == nullptr || set == 0 || set > per_row) return nullptr;
    if (row >= table->row_count) return nullptr;
    return &table->sets[size_t{row} * per_row + (set - 1)];
}

uint32_t row_of(const ae_tuning_block &tuning, uint32_t exposure) {
    return tuning.limits && exposure < tuning.limits->row_count ? exposure : 0;
}

void copy_sets(const ae_tuning_block &tuning, uint32_t set, uint32_t n, exposure_limits *out) {
    for (uint32_t i = 0; i < n; ++i) {
        const ae_limit_set *s = limit_set(tuning, row_of(tuning, i), set);
        // The bounded copy logs a missing destination and zero-fills for a
        // missing set.
        exposure_limits *dst = out ? &out[i] : nullptr;
        zo_memcpy_s(dst, sizeof(exposure_limits), s, sizeof(exposure_limits));
        if (dst) settle_gain_ranges(*dst);
    }
}

// The entries of set `set` become the chosen entries of the runs that follow,
// where the block publishes. A table without entries for the set keeps the
// entries it has.
void publish_entries(const ae_tuning_block &tuning, uint32_t set) {
    if (tuning.limit_choice == nullptr) return;
    ae_limit_choice &choice = *tuning.limit_choice;
    if (tuning.entries == nullptr || set == 0 || set > tuning.main->limit_sets_per_row) return;
    const ae_limit_entry &e = tuning.entries[set - 1];
    choice.entry = {e.flash_threshold, e.long_exposure_threshold, e.hold_time_us};
    if (tuning.ranges) {
        choice.range_limit = tuning.ranges[set - 1].range_limit;
        choice.clipping_threshold = tuning.ranges[set - 1].clipping_threshold;
    } else if (set == 1) {
        choice.range_limit = choice.entry.long_exposure_threshold;
        choice.clipping_threshold = ae_default_clipping_threshold;
    }
}

// The set number of the first selection entry for this use and mode; 0 = none.
// An entry naming a set that the rows do not have selects nothing.
uint32_t selected_set(const ae_tuning_block &tuning, uint32_t frame_use, uint32_t mode) {
    if (tuning.selections == nullptr) return 0;
    for (uint32_t h = 0; h < tuning.main->selection_entry_count; ++h) {
        const ae_limit_selection &e = tuning.selections[h];
        if (e.frame_use == uint8_t(frame_use) && e.operation_mode == uint8_t(mode) &&
            e.set_number != 0 && e.set_number <= tuning.main->limit_sets_per_row) {
            return e.set_number;
        }
    }
    return 0;
}

}  // namespace

}  // namespace zo

extern "C" void ae_calculate_exposure_limits(ae_tuning_block *tuning, uint32_t frame_use,
                                             uint32_t operation_mode, uint32_t num_exposures,
                                             exposure_limits *out) {
    using namespace zo;
    if (tuning == nullptr || tuning->main == nullptr) return;
    // out holds one record per exposure of a run, no more.
    const uint32_t n = std::min(num_exposures, ZO_KVO_AE_MAX_EXPOSURES);
    copy_sets(*tuning, 1, n, out);
    if (tuning->limits) publish_entries(*tuning, 1);
    const uint32_t set = selected_set(*tuning, frame_use, operation_mode);
    if (set == 0) return;
    copy_sets(*tuning, set, n, out);
    if (tuning->limits) publish_entries(*tuning, set);
}
