/*
 * Connects the results record to the storage blocks held by the state, and fills in or reads the
 * gain-stage description of single exposures. Binding rewrites pointers and caps counts, while the
 * values stored by earlier runs stay in place. The stage helpers work with at most max_gain_stages
 * stages, whatever a table or record claims.
 */
#include "ae/ae_results.h"

#include "ae/ae_numeric.h"
#include "ae/ae_sensor_units.h"

namespace zo {

// Counts are only lowered to what the blocks hold, never reset. The loop covers all ae_exposures
// entries, so those beyond the current run's count are bound too.
void bind_ae_results(ae_state &s) {
    ae_results &r = *s.results;
    const ae_result_storage &st = s.storage;
    r.exposures = st.exposures;
    r.weight_grid = st.weights;
    r.flash = st.flash;
    r.aperture = st.aperture;
    for (uint32_t i = 0; i < ae_exposures; ++i) {
        ae_exposure_result &e = st.exposures[i];
        e.index = i;
        e.parameters = st.parameters[i];
        e.units = st.units[i];
        e.plan_ids = st.plan_ids[i];
        if (e.plan_count > ae_plan_entries) e.plan_count = ae_plan_entries;
    }
    if (r.exposure_count > ae_exposures) r.exposure_count = ae_exposures;
    if (r.flash_count > 2) r.flash_count = 2;
}

// Cleared before the checks, so a missing tuning or map leaves an empty grid. The weights are
// borrowed from the map, not copied, and must outlive the grid.
void reset_weight_grid(ae_state &s) {
    weight_grid &w = *s.storage.weights;
    w = {};
    if (!s.tuning || !s.config.has_first_weight_map) return;
    const ae_weight_map &g = s.config.first_weight_map;
    w.width = g.width;
    w.height = g.height;
    // Handed out for reading only, as the tuning it points into.
    w.weights = const_cast<uint8_t *>(g.weights);
}

// Sets types and count but no gains. A table of two stages gives its two types followed by -1, -1.
void set_stage_layout(const ae_state &s, exposure_parameters &p) {
    const cmc_gain_stages *table = s.gain_stages;
    if (!table) {
        p.stage_count = 2;
        p.stages[0].type = cmc_gain_stage_analog;
        p.stages[1].type = cmc_gain_stage_digital;
        p.stages[2].type = p.stages[3].type = -1;
        return;
    }
    const uint32_t count = std::min(table->num_stages, max_gain_stages);
    p.stage_count = count;
    for (uint32_t k = 0; k < max_gain_stages; ++k)
        p.stages[k].type = k < count && table->stages ? int32_t(table->stages[k].type) : -1;
}

// 1.0 is neutral in a product of gains. The sign is tested before the cast to unsigned.
float stage_gain_at(const exposure_parameters &p, int32_t index) {
    if (index < 0 || uint32_t(index) >= stage_count(p)) return 1.0f;
    return p.stages[index].gain;
}

}  // namespace zo
