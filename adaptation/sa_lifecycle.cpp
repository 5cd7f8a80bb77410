// Creation and destruction of the shading adaptor: one block sized from the
// characterization's lens-shading record, unity tables, the luma-shading
// planes and each light source's chromaticity and CCT.
#include <algorithm>
#include <cstdlib>

#include "adaptation/adaptor_block.h"
#include "adaptation/sa_state.h"
#include "core/config/colour_science.h"
#include "core/config/colour_weighting.h"
#include "core/config/tuning_configuration.h"

namespace zo {

namespace {

// The block holds one table per site at the characterization's size, and a
// plane per luma entry; a record claiming more than this is refused.
constexpr size_t sa_block_limit = size_t{256} << 20;

struct sa_parts {
    sa_state *state = nullptr;
    uint16_t *tables[16] = {};
    uint16_t *weights[6] = {};
    float *luma_planes = nullptr;
    sa_luma_point *luma_points = nullptr;
    float *ir_remap = nullptr;
};

uint16_t used_light_sources(const cmc_lsc &lsc) {
    return lsc.light_sources ? std::min(lsc.num_light_sources, sa_light_sources_max) : 0;
}

void carve(block_layout &layout, const cmc_lsc &lsc, uint16_t lights, uint16_t luma_count,
           bool with_remap, sa_parts &parts) {
    const uint64_t cells = uint64_t{lsc.width} * lsc.height;
    parts.state = layout.take<sa_state>(1);
    for (int site = 0; site < 16; ++site)
        if (lsc.site_color_id[site] >= 0) parts.tables[site] = layout.take<uint16_t>(cells);
    for (uint16_t *&weights : parts.weights) weights = layout.take<uint16_t>(lights);
    parts.luma_planes = layout.take<float>(uint64_t{luma_count} * cells);
    parts.luma_points = layout.take<sa_luma_point>(luma_count);
    if (with_remap) parts.ir_remap = layout.take<float>(lights);
}

// Fraction bits of the tables: those of the light sources used, each at most
// 15 so that 1.0 fits a 16-bit gain; 0 marks a record to refuse.
bool fraction_bits_of(const cmc_lsc &lsc, uint16_t lights, uint32_t &bits) {
    bits = 0;
    for (uint16_t j = 0; j < lights; ++j) {
        if (lsc.light_sources[j].fraction_bits > sa_fraction_bits_max) return false;
        bits = std::max<uint32_t>(bits, lsc.light_sources[j].fraction_bits);
    }
    return true;
}

void init_results(sa_state &sa, const sa_parts &parts, const cmc_lsc &lsc, uint32_t bits) {
    sa_results &r = sa.results_record;
    const size_t cells = size_t{lsc.width} * lsc.height;
    for (int site = 0; site < 16; ++site) {
        r.tables[site] = parts.tables[site];
        if (r.tables[site]) std::fill_n(r.tables[site], cells, uint16_t(1u << bits));
    }
    r.width = lsc.width;
    r.height = lsc.height;
    r.fraction_bits = bits;
    r.color_order = sa.config.sensor ? sa.config.sensor->color_order : 0;
    r.updated = 1;
    r.luma_shading_strength = -1.0f;
    for (uint16_t j = 0; j < sa.light_count; ++j)
        r.light_weights[j].light_id = lsc.light_sources[j].light_id;
    sa.results = &r;
}

void init_blend(sa_state &sa, const sa_parts &parts) {
    sa_blend_state &b = sa.blend_record;
    sa.chromaticity_weights = parts.weights[0];
    sa.lse_bias_weights = parts.weights[1];
    b.target_weights = parts.weights[2];
    b.previous_weights = parts.weights[3];
    b.current_weights = parts.weights[4];
    b.applied_weights = parts.weights[5];
    b.cct_final = b.cct_accurate = 1;
    b.last_trigger = -1.0f;
    b.crop_copy = &sa.crop_record;
    sa.blend = &b;
}

void init_timing(sa_state &sa) {
    const sa_config &c = sa.config;
    sa.mode = c.mode;
    sa.mired_threshold = c.mired_threshold;
    sa.update_interval_us = c.update_interval_ms * 1000;
    sa.convergence_time_us = std::min(c.update_interval_ms, c.convergence_time_ms) * 1000;
}

// Each light source's chromaticity on the sensor and in xy, and its CCT: from
// the sensor chromaticity on the locus, or from xy where the record has no
// usable sensor chromaticity (which is then taken from the locus).
void init_light_sources(sa_state &sa, const cmc_lsc &lsc) {
    const chromaticity_characterization *cc = sa.config.chromaticity;
    const bool locus = cc && cc->locus_points[0] && cc->point_count;
    for (uint16_t j = 0; j < sa.light_count; ++j) {
        const cmc_lsc_light_source &e = lsc.light_sources[j];
        float *sensor = sa.light_sensor_chromaticity[j];
        sensor[0] = e.r_g;
        sensor[1] = e.b_g;
        sa.light_xy[j][0] = e.x;
        sa.light_xy[j][1] = e.y;
        uint32_t &cct = sa.light_cct[j];
        if (!(sensor[0] > 0.0f) || !(sensor[1] > 0.0f)) {
            cct = xy_to_cct(e.x, e.y);
            int32_t segment = 0;
            awb_cct_to_segment(cc, cct, &segment);
            awb_cct_to_sensor_rgb(cc, int32_t(cct), segment, sensor);
        } else if (locus) {
            float index = 0.0f, share = 0.0f;
            awb_sensor_rgb_to_cct_segment(cc->locus_points[0], sensor, int32_t(cc->point_count),
                                          &index, &cct, &share);
        }
    }
}

void init_ir_remap(sa_state &sa, const cmc_lsc &lsc, float *remap) {
    if (!remap) return;
    int32_t ids[sa_light_sources_max];
    for (uint16_t j = 0; j < sa.light_count; ++j) ids[j] = int32_t(lsc.light_sources[j].light_id);
    if (remap_ir_light_sources(sa.config.ir_remap, ids, sa.light_count, remap) == result_ok)
        sa.ir_remap = remap;
}

}  // namespace

}  // namespace zo

extern "C" sa_state *shadingadaptor_init(tuning_configuration *tuning, makernote *mkn,
                                         const char *mkn_key) {
    if (!tuning || !tuning->cmc || !tuning->cmc->lsc) return nullptr;
    const cmc_lsc &lsc = *tuning->cmc->lsc;
    zo::sa_config config{};
    // Binding copies the luma table only once the block exists.
    const uint16_t luma_count = zo::count_sa_luma_points(*tuning);
    zo::bind_sa_config(*tuning, nullptr, config);
    if (config.has_record && config.mode == 0) return nullptr;
    const uint16_t lights = zo::used_light_sources(lsc);
    uint32_t bits = 0;
    if (!zo::fraction_bits_of(lsc, lights, bits)) return nullptr;

    const bool with_remap = config.ir_remap != nullptr;
    zo::sa_parts parts;
    void *block = zo::allocate_block(
        [&](zo::block_layout &layout) {
            parts = {};
            zo::carve(layout, lsc, lights, luma_count, with_remap, parts);
        },
        zo::sa_block_limit);
    if (!block) return nullptr;
    sa_state &sa = *parts.state;
    zo::bind_sa_config(*tuning, parts.luma_points, sa.config);
    sa.mkn = mkn;
    sa.mkn_key = mkn_key;
    sa.light_count = lights;
    sa.chromaticity = sa.config.chromaticity;
    zo::init_results(sa, parts, lsc, bits);
    zo::init_timing(sa);
    zo::init_blend(sa, parts);
    if (luma_count) {
        sa.luma_grids_record.data = parts.luma_planes;
        sa.luma_grids = &sa.luma_grids_record;
        sa_calculate_luma_correction_grids(sa.config.luma, sa.config.sensor, sa.config.optical,
                                           luma_count, lsc.width, lsc.height, sa.luma_grids);
    }
    zo::init_light_sources(sa, lsc);
    zo::init_ir_remap(sa, lsc, parts.ir_remap);
    return &sa;
}

extern "C" void shadingadaptor_deinit(sa_state *sa) {
    std::free(sa);
}

extern "C" sa_results *shadingadaptor_get_results(sa_state *sa) {
    return sa ? sa->results : nullptr;
}
