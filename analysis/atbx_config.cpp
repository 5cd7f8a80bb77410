/*
 * Flattens a tuning configuration into one atbx_config: defaults first, then the characterization,
 * then the ACM, IR and feature-flag records, each only where its source is present. Scalars are
 * copied, but light sources, sensor, flash, matrices and the sector table remain pointers into the
 * tuning data. That data must therefore outlive the result, and a changed tuning needs a new
 * binding.
 */
#include "analysis/atbx_config.h"

#include <algorithm>
#include <cstddef>

#include "core/config/t3aplus_tuning.h"
#include "core/config/tuning_configuration.h"
#include "toolkit/byte_reader.h"
#include "toolkit/color_order.h"

namespace {

// Writes a field only when its record exists, so it has to run after the defaults are set: a base
// ISO of 0, for example, leaves the 100 in place.
void bind_characterization(const cmc_data &cmc, atbx_config &out) {
    if (cmc.sensor) out.ir_sensor = is_ir_sensor(cmc.sensor->color_order) != 0;
    if (cmc.gain_stages) out.gain_stage_count = cmc.gain_stages->num_stages;
    if (cmc.lsc) {
        out.has_shading = true;
        for (uint32_t site = 0; site < atbx_shading_sites; ++site) {
            // A negative colour id marks a site without a table; ids 0, 2 and then only negatives
            // give a count of 2.
            out.shading_site_present[site] = cmc.lsc->site_color_id[site] >= 0;
            out.shading_table_count += out.shading_site_present[site] ? 1 : 0;
        }
    }
    out.light_sources = cmc.light_sources;
    out.characterization_acm = cmc.acm;
    // A remap record without entries counts as absent, so a non-null ir_remap had entries when it
    // was bound.
    if (cmc.ir_remap && cmc.ir_remap->entries) out.ir_remap = cmc.ir_remap;
    out.sensor = cmc.sensor;
    if (cmc.base_iso && cmc.base_iso->base_iso != 0) out.base_iso = cmc.base_iso->base_iso;
    if (cmc.optomechanics) {
        out.has_optomechanics = true;
        out.nd_transmittance = cmc.optomechanics->nd_transmittance;
    }
    if (cmc.aperture) out.reference_fnumber_x100 = cmc.aperture->fnumber_x100;
    out.flash = cmc.flash;
}

void bind_acm(const t3aplus_tuning &set, atbx_config &out) {
    if (!set.acm_record || !set.acm_sector_table || !set.acm_light_sources) return;
    const zo::byte_reader record(set.acm_record, set.acm_record_size);
    const auto sectors = record.peek<uint16_t>(offsetof(zo::acm_record_head, sector_count));
    if (!sectors) return;
    out.has_acm = true;
    // Capped for the readers of the sector matrices: a record naming 40 sectors is bound as 36.
    out.acm_sector_count = std::min<uint32_t>(*sectors, atbx_acm_sector_limit);
    out.acm_sector_table = set.acm_sector_table;
    // acm_lights has 15 slots, so this cap keeps the loop below inside it.
    out.acm_light_count = std::min<uint32_t>(set.acm_light_source_count, atbx_light_source_limit);
    for (uint32_t i = 0; i < out.acm_light_count; ++i) {
        const zo::acm_light_source &light = set.acm_light_sources[i];
        atbx_acm_light &to = out.acm_lights[i];
        to.id = light.head->id;
        to.chromaticity[0] = light.head->chromaticity[0];
        to.chromaticity[1] = light.head->chromaticity[1];
        to.base = light.matrix;
        to.sectors = light.sector_matrices;
    }
}

}  // namespace

atbx_config atbx_config_bind(const tuning_configuration *tuning) {
    atbx_config out{};
    // Set before the null check so that a missing configuration also gets these non-zero defaults.
    out.gain_stage_count = 2;
    out.base_iso = 100.0f;
    if (!tuning) return out;
    if (tuning->cmc) bind_characterization(*tuning->cmc, out);
    if (const t3aplus_tuning *set = tuning->record_set) {
        bind_acm(*set, out);
        if (set->ir) {
            out.has_ir_tuning = true;
            out.weighting_exponent = set->ir->weighting_exponent;
        }
        if (set->feature_flags) {
            out.has_feature_flags = true;
            out.feature_flags = set->feature_flags->enable;
        }
    }
    return out;
}
