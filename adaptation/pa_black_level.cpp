// Black level of every site from the characterization's table of levels
// measured at exposure times and gains: interpolated in gain within the rows
// of one exposure time, then in exposure time between the two rows around it.
#include <algorithm>

#include "adaptation/pa_module.h"
#include "adaptation/pa_state.h"

namespace zo {

namespace {

struct row_corners {
    const cmc_black_level_entry *lower = nullptr;  // largest gain not above
    const cmc_black_level_entry *upper = nullptr;  // smallest gain not below
};

// The corners of the row of one exposure time around the gain; among entries
// of the same time and gain the later one holds.
row_corners corners_of(const cmc_black_level &table, uint32_t time, float gain) {
    row_corners c;
    for (uint32_t i = 0; i < table.num_entries; ++i) {
        const cmc_black_level_entry &e = table.entries[i];
        if (e.exposure_time_us != time) continue;
        if (e.gain <= gain && (!c.lower || e.gain >= c.lower->gain)) c.lower = &e;
        if (e.gain >= gain && (!c.upper || e.gain <= c.upper->gain)) c.upper = &e;
    }
    return c;
}

float row_level(const row_corners &c, int site, float gain) {
    if (!c.lower) return c.upper->level[site];
    if (!c.upper || gain <= c.lower->gain) return c.lower->level[site];
    if (gain >= c.upper->gain) return c.upper->level[site];
    const float t = (gain - c.lower->gain) / (c.upper->gain - c.lower->gain);
    return c.lower->level[site] + t * (c.upper->level[site] - c.lower->level[site]);
}

bool has_corner(const row_corners &c) {
    return c.lower || c.upper;
}

}  // namespace

float pa_total_gain(const exposure_parameters &exposure) {
    const uint32_t stages = std::min<uint32_t>(exposure.stage_count, 4);
    if (stages == 0) return 1.0f;
    float gain = 1.0f;
    for (uint32_t i = 0; i < stages; ++i) gain *= exposure.stages[i].gain;
    return gain;
}

}  // namespace zo

extern "C" result_code compute_black_level_compensation(const cmc_black_level *table,
                                                        uint32_t exposure_time, float out[16],
                                                        float gain) {
    if (!table || !out) return result_bad_argument;
    if (table->num_entries == 0 || !table->entries) return result_ok;
    // The rows: the largest exposure time not above the given one and the
    // smallest not below it.
    bool has_lower = false, has_upper = false;
    uint32_t lower_time = 0, upper_time = 0;
    for (uint32_t i = 0; i < table->num_entries; ++i) {
        const uint32_t t = table->entries[i].exposure_time_us;
        if (t <= exposure_time && (!has_lower || t > lower_time)) has_lower = true, lower_time = t;
        if (t >= exposure_time && (!has_upper || t < upper_time)) has_upper = true, upper_time = t;
    }
    const zo::row_corners lower =
        has_lower ? zo::corners_of(*table, lower_time, gain) : zo::row_corners{};
    const zo::row_corners upper =
        has_upper ? zo::corners_of(*table, upper_time, gain) : zo::row_corners{};
    // A gain no entry compares with (not a number) finds no corner.
    const bool lower_row = zo::has_corner(lower), upper_row = zo::has_corner(upper);
    if (!lower_row && !upper_row) return result_ok;
    for (int site = 0; site < 16; ++site) {
        if (!upper_row) {
            out[site] = zo::row_level(lower, site, gain);
        } else if (!lower_row || exposure_time >= upper_time) {
            out[site] = zo::row_level(upper, site, gain);
        } else if (exposure_time <= lower_time) {
            out[site] = zo::row_level(lower, site, gain);
        } else {
            const float t = float(exposure_time - lower_time) / float(upper_time - lower_time);
            const float a = zo::row_level(lower, site, gain), b = zo::row_level(upper, site, gain);
            out[site] = a + t * (b - a);
        }
    }
    return result_ok;
}
