// Creation and destruction of the parameter adaptor: one block sized from the
// tuning, with the neutral results of a module that has not run.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "adaptation/adaptor_block.h"
#include "adaptation/pa_module.h"
#include "adaptation/pa_state.h"
#include "core/config/tuning_configuration.h"
#include "toolkit/matrix_symmetric.h"

namespace zo {

namespace {

// The parts of the block, as carving finds them.
struct pa_parts {
    // Pointers into the one block, none of them owned separately. Those of optional parts stay
    // null when carving skips them, and init_results tests them to decide what to publish.
    pa_state *state = nullptr;
    float *ccm_weights = nullptr;
    pa_acm_set *acm = nullptr;
    uint32_t *sector_table = nullptr;
    float (*sector_matrices)[9] = nullptr;
    float (*sound_sector_matrices)[9] = nullptr;
    pa_ir_params *ir_params = nullptr;
    uint16_t *planes[3] = {};
    pa_ir_table *ir_table = nullptr;
    pa_ir_table_entry *ir_entries = nullptr;
    pa_config_storage storage{};
    float *record_floats = nullptr;
};

// Worked out once and used both for carving and for the capacities kept in the state, so that the
// two cannot disagree.
struct pa_sizes {
    uint32_t ccm_weights;
    uint32_t ir_cells;  // 0: no IR planes
    uint32_t record_floats;
};

pa_sizes size_parts(const pa_config_counts &counts) {
    pa_sizes sizes{};
    // The CCM blend writes up to 15 weights whatever the ACM record counts.
    sizes.ccm_weights = std::max(counts.ccm_weights, colour_weighting_points_max);
    // Multiplied in 64 bits because a 32-bit product could wrap to a small count: 65537 x 65536
    // would become 65536.
    const uint64_t cells = uint64_t{counts.ir_grid_width} * counts.ir_grid_height;
    // Larger grids are refused here: their planes would never be filled, and
    // the grid's size is the characterization's to claim.
    sizes.ir_cells = cells <= pa_ir_grid_cells_max ? uint32_t(cells) : 0;
    const uint32_t n = counts.ir_channels;
    const uint32_t k = std::min(counts.ir_sources, pa_ir_sources_max);
    // One scratch array serves all the IR debug records, which fill it in turn, so it takes the
    // longest: 2n + 4 and 4n values for the channel table, 11k and 12k for the light sources. With
    // n = 4 and k = 3 that is the largest of 12, 16, 33 and 36. A record that grows must be
    // enlarged here too.
    sizes.record_floats = std::max({2 * n + 4, 4 * n, 11 * k, 12 * k});
    return sizes;
}

void carve(block_layout &layout, const pa_config_counts &counts, const pa_sizes &sizes,
           pa_parts &parts) {
    // The state must be the first part, since destruction frees the whole block through the
    // state's pointer.
    parts.state = layout.take<pa_state>(1);
    parts.ccm_weights = layout.take<float>(sizes.ccm_weights);
    // Without sectors no ACM set is carved, and the results get none.
    if (counts.sectors) {
        parts.acm = layout.take<pa_acm_set>(1);
        parts.sector_table = layout.take<uint32_t>(counts.sectors);
        parts.sector_matrices = layout.take<float[9]>(counts.sectors);
        parts.sound_sector_matrices = layout.take<float[9]>(counts.sectors);
    }
    // The planes and the record that points to them exist together or not at all.
    if (sizes.ir_cells) {
        parts.ir_params = layout.take<pa_ir_params>(1);
        for (uint16_t *&plane : parts.planes) plane = layout.take<uint16_t>(sizes.ir_cells);
    }
    if (counts.has_ir_tuning) {
        parts.ir_table = layout.take<pa_ir_table>(1);
        parts.ir_entries = layout.take<pa_ir_table_entry>(counts.ir_channels);
        parts.storage.ir = layout.take<ir_tuning>(1);
        parts.storage.ir_lights = layout.take<ir_tuned_light>(counts.ir_lights);
    }
    parts.storage.bradford = layout.take<bradford_entry>(counts.bradford_rows);
    parts.storage.saturation = layout.take<saturation_entry>(counts.saturation_points);
    parts.storage.acm_lights = layout.take<colour_matrix_light>(counts.acm_lights);
    parts.record_floats = layout.take<float>(sizes.record_floats);
}

// Runs after bind_pa_config, because the IR table is filled from the bound pa.config.ir.
void init_results(pa_state &pa, const pa_parts &parts, const pa_config_counts &counts,
                  const pa_sizes &sizes) {
    pa_results_v1 &r = pa.results_v1_record;
    set_symmetric_3x3_matrix_unity(r.ccm, 1);
    std::fill_n(r.color_gains, 4, 1.0f);
    r.saturation_factor = 1.0f;

    if (parts.acm) {
        parts.acm->sector_count = counts.sectors;
        parts.acm->sector_table = parts.sector_table;
        parts.acm->matrices = parts.sector_matrices;
        // The second argument is the number of matrices, which lie end to end, so one call makes
        // every sector's matrix an identity.
        set_symmetric_3x3_matrix_unity(parts.sector_matrices[0], int32_t(counts.sectors));
        set_symmetric_3x3_matrix_unity(parts.sound_sector_matrices[0], int32_t(counts.sectors));
        r.acm = parts.acm;
    }
    // The sound copies start equal to the published matrices, so they hold usable identities
    // before the first run.
    std::memcpy(pa.sound_ccm, r.ccm, sizeof pa.sound_ccm);
    pa.sound_acm_matrices = parts.sound_sector_matrices;
    if (parts.ir_params) {
        parts.ir_params->width = counts.ir_grid_width;
        parts.ir_params->height = counts.ir_grid_height;
        parts.ir_params->plane0 = parts.planes[0];
        parts.ir_params->plane1 = parts.planes[1];
        parts.ir_params->plane2 = parts.planes[2];
        r.ir_params = parts.ir_params;
    }
    if (parts.ir_table && pa.config.ir) {
        const ir_tuning &ir = *pa.config.ir;
        pa_ir_table &table = *parts.ir_table;
        std::memcpy(table.site_slots, ir.site_slots, sizeof table.site_slots);
        table.count = ir.channel_count;
        table.entries = parts.ir_entries;
        std::memcpy(table.tuning_block, ir.table_block, sizeof table.tuning_block);
        table.tuning_value = ir.table_value;
        // Until a run blends them, the entries are the first tuned light's.
        if (ir.light_count && ir.lights[0].items)
            for (uint32_t s = 0; s < ir.channel_count; ++s) {
                // Items map to e0 to e5 in order, unweighted and unfaded.
                const uint16_t *item = ir.lights[0].items[s];
                parts.ir_entries[s] = {item[0], item[1], item[2], item[3], item[4], item[5]};
            }
        r.ir_table = parts.ir_table;
    }

    // The legacy record copies the matrix, gains and saturation factor by value but shares the
    // ACM, IR and table records by pointer. Later changes to the shared ones show in both records,
    // while the copied values must be carried over again.
    pa_results &legacy = pa.results_record;
    std::memcpy(legacy.ccm, r.ccm, sizeof legacy.ccm);
    std::memcpy(legacy.color_gains, r.color_gains, sizeof legacy.color_gains);
    legacy.saturation_factor = r.saturation_factor;
    legacy.acm = r.acm;
    legacy.ir_params = r.ir_params;
    legacy.ir_table = r.ir_table;

    // The capacities travel with the arrays, as their sizes depend on the tuning. The weight array
    // has at least colour_weighting_points_max places.
    pa.ccm_weights = parts.ccm_weights;
    pa.ccm_weight_capacity = sizes.ccm_weights;
    pa.record_floats = parts.record_floats;
    pa.record_float_capacity = sizes.record_floats;
}

}  // namespace

}  // namespace zo

// Counts the tuning, sizes and carves the block, then binds the configuration and sets the neutral
// results; each step needs the one before it. Returns null without a tuning or its cmc, or when
// allocation fails. The makernote and its key are kept as plain pointers, so they must outlive the
// state.
extern "C" pa_state *parameteradaptor_init(tuning_configuration *tuning, makernote *mkn,
                                           const char *mkn_key) {
    if (!tuning || !tuning->cmc) return nullptr;
    const zo::pa_config_counts counts = zo::count_pa_config(*tuning);
    const zo::pa_sizes sizes = zo::size_parts(counts);
    zo::pa_parts parts;
    void *block = zo::allocate_block([&](zo::block_layout &layout) {
        // Parts start afresh on each call, so that only the pointers of the last carving pass
        // remain.
        parts = {};
        zo::carve(layout, counts, sizes, parts);
    });
    if (!block) return nullptr;
    pa_state &pa = *parts.state;
    pa.results_v1 = &pa.results_v1_record;
    pa.results = &pa.results_record;
    pa.mkn = mkn;
    pa.mkn_key = mkn_key;
    pa.counts = counts;
    // Must be given the same tuning the counts came from, because the storage was carved to
    // exactly those counts.
    zo::bind_pa_config(*tuning, counts, parts.storage, pa.config);
    zo::init_results(pa, parts, counts, sizes);
    return &pa;
}

extern "C" void parameteradaptor_deinit(pa_state *pa) {
    // One free releases the state, results, tables and planes together, so pointers obtained from
    // the getters end with it. A null state is accepted.
    std::free(pa);
}

// The record lies inside the adaptor's block: the caller must not free it.
extern "C" pa_results_v1 *parameteradaptor_get_results(pa_state *pa) {
    return pa ? pa->results_v1 : nullptr;
}

extern "C" pa_results *parameteradaptor_get_legacy_results(pa_state *pa) {
    return pa ? pa->results : nullptr;
}
