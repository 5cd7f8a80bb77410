/*
 * Turns the tuning records into the pa_config the colour code reads, in two passes. The first only
 * counts lights, sectors, rows and points, so that storage can be sized; the second fills that
 * storage and points the config at it. The counts carry the null checks from one pass to the
 * other, so both must see the same tuning. The characterization, the sector table, the matrices
 * and the locus are pointed at, not copied, so the tuning and the storage must outlive the config.
 */
#include "adaptation/pa_config.h"

#include <algorithm>
#include <cstring>

#include "core/config/t3aplus_tuning.h"
#include "core/config/tuning_configuration.h"
#include "toolkit/byte_reader.h"

namespace zo {

namespace {

// The head of the kept ACM record: mode, light sources, sectors, adaptation
// type.
struct acm_head {
    bool present = false;
    uint16_t mode = 0;
    uint16_t light_count = 0;
    uint16_t sector_count = 0;
    uint16_t adaptation_type = 0;
};

// The four fields are read at byte offsets 8 to 14, so a record shorter than 16 bytes gives an
// empty head, never a partly filled one.
acm_head read_acm_head(const t3aplus_tuning *set) {
    acm_head head;
    if (!set || !set->acm_record) return head;
    const byte_reader in(set->acm_record, set->acm_record_size);
    const auto mode = in.peek<uint16_t>(8), lights = in.peek<uint16_t>(10),
               sectors = in.peek<uint16_t>(12), type = in.peek<uint16_t>(14);
    if (!mode || !lights || !sectors || !type) return head;
    head = {true, *mode, *lights, *sectors, *type};
    return head;
}

// Looks at the light records only; it can hold even where the record's head could not be read.
bool has_acm_matrix_sets(const t3aplus_tuning *set) {
    return set && set->acm_record && set->acm_light_sources && set->acm_light_source_count;
}

// The points the colour blends weight by, as the toolbox binds them: the ACM
// record's light sources, or else the characterization's, at most 15.
void bind_weighting(const tuning_configuration &tuning, colour_weighting_lights &lights) {
    lights = {};
    int32_t ids[colour_weighting_points_max] = {};
    uint32_t count = 0;
    const t3aplus_tuning *set = tuning.record_set;
    const cmc_light_sources *cmc_lights = tuning.cmc ? tuning.cmc->light_sources : nullptr;
    if (has_acm_matrix_sets(set)) {
        // The cap keeps the loop inside the fixed arrays; lights beyond it take no part in the
        // weighting.
        count = std::min<uint32_t>(set->acm_light_source_count, colour_weighting_points_max);
        for (uint32_t j = 0; j < count; ++j) {
            const acm_light_head *head = set->acm_light_sources[j].head;
            lights.points[j][0] = head->chromaticity[0];
            lights.points[j][1] = head->chromaticity[1];
            ids[j] = int32_t(head->id);
        }
    } else if (cmc_lights && cmc_lights->colours) {
        count = std::min<uint32_t>(cmc_lights->num_light_sources, colour_weighting_points_max);
        for (uint32_t j = 0; j < count; ++j) {
            const cmc_light_source_colour &c = cmc_lights->colours[j];
            // The characterization stores its ratios in 1/256 steps, so a stored 128 becomes 0.5;
            // the ACM heads above are taken unscaled.
            lights.points[j][0] = float(c.r_g) / 256.0f;
            lights.points[j][1] = float(c.b_g) / 256.0f;
            ids[j] = int32_t(c.light_id);
        }
    }
    const cmc_ir_remap *remap = tuning.cmc ? tuning.cmc->ir_remap : nullptr;
    // The remap comes from the characterization even when the points are the ACM record's. It is
    // looked up by light id, and ids[j] belongs to points[j], so both must be filled in the same
    // order.
    if (remap && remap->entries && count)
        lights.has_ir_remap =
            remap_ir_light_sources(remap, ids, count, lights.ir_remap_values) == result_ok;
}

}  // namespace

pa_config_counts count_pa_config(const tuning_configuration &tuning) {
    pa_config_counts counts{};
    const cmc_data *cmc = tuning.cmc;
    const t3aplus_tuning *set = tuning.record_set;
    const acm_head acm = read_acm_head(set);
    // A readable ACM head decides the number of weights: with 3 lights there and 5 in the
    // characterization, the count is 3.
    if (acm.present)
        counts.ccm_weights = acm.light_count;
    else if (cmc && cmc->light_sources)
        counts.ccm_weights = cmc->light_sources->num_light_sources;
    counts.sectors = acm.sector_count;
    if (has_acm_matrix_sets(set)) counts.acm_lights = set->acm_light_source_count;
    if (cmc && cmc->ir) {
        counts.ir_grid_width = cmc->ir->grid_width;
        counts.ir_grid_height = cmc->ir->grid_height;
        counts.ir_sources = cmc->ir->light_sources ? cmc->ir->num_light_sources : 0;
    }
    if (set && set->ir) {
        counts.has_ir_tuning = true;
        counts.ir_channels = set->ir->channel_count;
        // A count without its array becomes 0, so the binding loop never indexes a null pointer.
        counts.ir_lights = set->ir->entries ? set->ir->light_count : 0;
    }
    if (set && set->awb_adaptation_rows) counts.bradford_rows = set->awb.adaptation_row_count;
    if (set && set->saturation && set->saturation->points)
        counts.saturation_points = set->saturation->count;
    return counts;
}

// Needs the counts taken from this same tuning, and storage arrays at least that long: a nonzero
// count is the only guard before the record set is dereferenced.
void bind_pa_config(const tuning_configuration &tuning, const pa_config_counts &counts,
                    const pa_config_storage &storage, pa_config &config) {
    const t3aplus_tuning *set = tuning.record_set;
    config.cmc = tuning.cmc;
    config.has_tuning = set != nullptr;

    const acm_head acm = read_acm_head(set);
    config.has_acm = acm.present;
    // The two pointers start out null and are set below only where there is data. Null lights make
    // pa_colour_matrices fall back to the characterization's matrices.
    config.acm = {acm.mode, acm.light_count, acm.sector_count, acm.adaptation_type,
                  nullptr,  nullptr};
    if (acm.present && acm.sector_count)
        // The results hand the record's own table to the caller, which only
        // reads it.
        config.acm.sector_table =
            reinterpret_cast<uint32_t *>(const_cast<uint8_t *>(set->acm_sector_table));
    if (counts.acm_lights && storage.acm_lights) {
        for (uint32_t j = 0; j < counts.acm_lights; ++j) {
            const acm_light_source &source = set->acm_light_sources[j];
            colour_matrix_light &light = storage.acm_lights[j];
            light.id = source.head->id;
            light.chromaticity[0] = source.head->chromaticity[0];
            light.chromaticity[1] = source.head->chromaticity[1];
            light.cct = source.head->cct;
            // Only the head's values are copied; the matrices stay in the tuning.
            light.base = source.matrix;
            light.sectors = source.sector_matrices;
        }
        config.acm.lights = storage.acm_lights;
        // The number of bound records replaces the head's number: a head that says 4 with 3
        // records gives 3, which keeps walks over the lights inside the array.
        config.acm.light_count = uint16_t(counts.acm_lights);
    }

    config.has_saturation = set && set->saturation;
    if (config.has_saturation) {
        config.saturation = {set->saturation->enable, counts.saturation_points, storage.saturation};
        // A saturation record without points still counts as present; its count is 0 and nothing
        // is copied.
        for (uint32_t i = 0; i < counts.saturation_points; ++i)
            storage.saturation[i] = {set->saturation->points[i].lux,
                                     set->saturation->points[i].factor};
    }

    // Cleared first so that a config bound again does not keep an earlier IR tuning.
    config.ir = nullptr;
    if (counts.has_ir_tuning && storage.ir) {
        const ir_tuning_record &r = *set->ir;
        ir_tuning &ir = *storage.ir;
        std::memcpy(ir.site_slots, r.site_slots, sizeof ir.site_slots);
        ir.light_count = uint16_t(counts.ir_lights);
        ir.channel_count = r.channel_count;
        ir.ir_level_low = r.ir_level_low;
        ir.ir_level_high = r.ir_level_high;
        ir.ir_level_offset = r.ir_level_offset;
        ir.weighting_exponent = r.weighting_exponent;
        static_assert(sizeof ir.table_block == sizeof r.table_block);
        std::memcpy(ir.table_block, r.table_block, sizeof ir.table_block);
        // The record's word is handed on as it is stored.
        std::memcpy(&ir.table_value, &r.table_value, sizeof ir.table_value);
        for (uint32_t i = 0; i < counts.ir_lights; ++i) {
            const ir_light_entry &e = r.entries[i];
            storage.ir_lights[i] = {e.id, {e.values[0], e.values[1], e.values[2]}, e.items};
        }
        ir.lights = counts.ir_lights ? storage.ir_lights : nullptr;
        config.ir = &ir;
    }
    // Must follow the IR block, since it reads the pointer set there.
    config.weighting_exponent =
        config.ir ? config.ir->weighting_exponent : default_weighting_exponent;

    config.bradford_count = counts.bradford_rows;
    config.bradford = counts.bradford_rows ? storage.bradford : nullptr;
    for (uint32_t i = 0; i < counts.bradford_rows; ++i) {
        const awb_adaptation_row &row = set->awb_adaptation_rows[i];
        // Rows keep the record's order. The interpolation clamps the CCT between the first and the
        // last row, so they have to be stored by ascending CCT.
        storage.bradford[i] = {row.lux_low,           row.lux_high,      row.cct,
                               row.white_x_ratio,     row.white_z_ratio, row.reduction_low_lux,
                               row.reduction_high_lux};
    }

    const chromaticity_characterization *cc = tuning.chromaticity;
    config.locus = cc ? cc->locus_points[0] : nullptr;
    config.locus_count = cc ? int32_t(cc->point_count) : 0;

    bind_weighting(tuning, config.weighting);
    config.ccm_weight_count = counts.ccm_weights;
}

}  // namespace zo
