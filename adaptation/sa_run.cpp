// The shading adaptor's per-frame run: it decides whether the weights are
// due (CCT move, interval, crop, grid or convergence-time change), steps the
// temporal blend, and rebuilds the tables when the weights moved enough or a
// rebuild is forced.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "adaptation/sa_state.h"
#include "awb/awb_module.h"
#include "core/config/colour_science.h"
#include "core/config/tuning_configuration.h"
#include "toolkit/saturating_cast.h"

namespace zo {

namespace {

constexpr uint32_t default_cct = 4500;
// A CCT move counts only once the tables are this old.
constexpr uint64_t cct_move_hold_us = 100000;
// Weights that moved less than this in sum (256 = 1.0) keep the tables.
constexpr uint32_t table_update_threshold = 16;
// A luma shading strength that moved by this share forces a rebuild.
constexpr float luma_change_share = 0.05f;

enum : uint32_t { flag_rebuild = 1, flag_weights = 2 };

struct run_view {
    uint32_t cct_final;
    uint32_t cct_accurate;
    sa_white_point final_point;
    sa_white_point accurate_point;
    sa_luma_shading luma;
};

bool has_locus(const chromaticity_characterization *cc) {
    return cc && cc->locus_points[0] && cc->point_count;
}

// The white points on the locus with their CCTs: the AWB's own when there is
// a frame, else the locus points of the AWB's CCT (or of 4500 K), not valid.
void place_white_points(const sa_state &sa, const frame_view &frame, const awb_results *awb,
                        run_view &v) {
    const chromaticity_characterization *cc = sa.chromaticity;
    v.cct_final = v.cct_accurate = awb ? awb->cct : default_cct;
    if (frame.present() && awb && has_locus(cc)) {
        v.final_point = {awb->final_r_per_g, awb->final_b_per_g, 1.0f};
        v.accurate_point = {awb->accurate_r_per_g, awb->accurate_b_per_g, 1.0f};
        float index = 0.0f, share = 0.0f;
        const float final_xy[2] = {v.final_point.r_per_g, v.final_point.b_per_g};
        const float accurate_xy[2] = {v.accurate_point.r_per_g, v.accurate_point.b_per_g};
        const int32_t n = int32_t(cc->point_count);
        awb_sensor_rgb_to_cct_segment(cc->locus_points[0], final_xy, n, &index, &v.cct_final,
                                      &share);
        // The AWB's final point is most often its accurate one, bit for bit,
        // whose CCT the walk above has then found (or, where it found none,
        // left at the AWB's, as it would leave this one).
        if (std::memcmp(final_xy, accurate_xy, sizeof final_xy) == 0)
            v.cct_accurate = v.cct_final;
        else
            awb_sensor_rgb_to_cct_segment(cc->locus_points[0], accurate_xy, n, &index,
                                          &v.cct_accurate, &share);
        return;
    }
    for (auto [cct, point] :
         {std::pair{v.cct_final, &v.final_point}, std::pair{v.cct_accurate, &v.accurate_point}}) {
        int32_t segment = 0;
        float at[2] = {0.0f, 0.0f};
        awb_cct_to_segment(cc, cct, &segment);
        awb_cct_to_sensor_rgb(cc, int32_t(cct), segment, at);
        *point = {at[0], at[1], 0.0f};
    }
}

sa_luma_shading luma_shading_of(const sa_state &sa, const frame_view &frame) {
    sa_luma_shading luma{};
    if (!sa.luma_grids || !sa.config.luma) return luma;
    const uint32_t lux = frame.present() ? saturating_trunc<uint32_t>(frame.lux().value_or(0.0f))
                                         : sa.config.luma[0].lux;
    sa_calculate_luma_shading_strength(sa.config.luma, sa.luma_grids, lux, &luma);
    return luma;
}

// The larger move in mired of the two CCTs since the last table update; 0
// when any of the four is not known.
uint32_t mired_change(const sa_blend_state &b, const run_view &v) {
    if (!b.cct_final || !b.cct_accurate || !v.cct_final || !v.cct_accurate) return 0;
    const auto move = [](uint32_t a, uint32_t b) {
        const int64_t d = int64_t{1000000 / a} - int64_t{1000000 / b};
        return uint32_t(d < 0 ? -d : d);
    };
    return std::max(move(v.cct_final, b.cct_final), move(v.cct_accurate, b.cct_accurate));
}

uint32_t sum_of(const uint16_t *weights, uint16_t n) {
    uint32_t sum = 0;
    for (uint16_t i = 0; i < n; ++i) sum += weights[i];
    return sum;
}

// The input changes that restart the weights or force a rebuild.
uint32_t input_changes(sa_state &sa, const frame_view &frame, const frame_params *params,
                       float convergence_time) {
    sa_blend_state &b = *sa.blend;
    uint32_t flags = 0;
    if (convergence_time != b.last_trigger || std::isnan(convergence_time)) {
        b.last_trigger = convergence_time;
        flags |= flag_rebuild;
        b.blending = 0;
        b.force_update = 1;
    }
    if (params && std::memcmp(params, b.crop_copy, sizeof *params) != 0) {
        std::memcpy(b.crop_copy, params, sizeof *params);
        flags |= flag_rebuild;
        b.blending = 0;
        b.force_update = 1;
    }
    const rgbs_grid *stats = frame.rgbs(0);
    const uint32_t grid = stats ? uint32_t{stats->width} | uint32_t{stats->height} << 16 : 0;
    if (stats && grid != b.grid_size) {
        b.grid_size = grid;
        flags |= flag_weights;
        b.blending = 1;
        b.force_update = 1;
    }
    return flags;
}

// New target weights at the final white point. With estimation, the
// toolbox checks them against the frame and rewrites them in place; its
// results then replace the ones the run started with.
void compute_weights(sa_state &sa, const frame_view &frame, const run_view &v,
                     const sa_crop_window &crop, uint64_t now, const sa_light_weight *&lse) {
    sa_blend_state &b = *sa.blend;
    b.weights_time_us = now;
    sa_chromaticity_weights(sa, frame.ir(), sa.chromaticity_weights, sa.light_count, v.final_point);
    if (sa.mode > 1) {
        sa_bias_weights(sa, v.cct_final, v.cct_accurate, sa.lse_bias_weights);
        const uint16_t window[4] = {crop.x, crop.y, crop.width, crop.height};
        if (const sa_light_weight *r = frame.estimate_light_sources(
                sa.chromaticity_weights, b.current_weights, sa.lse_bias_weights, sa.config.cmc,
                sa.chromaticity, window, v.cct_final, sa.light_cct))
            lse = r;
    }
    std::copy_n(b.target_weights, sa.light_count, b.previous_weights);
    std::copy_n(sa.chromaticity_weights, sa.light_count, b.target_weights);
    // A weight computation starts a blend of its own.
    b.blend_step = 0;
}

void update_tables(sa_state &sa, const sa_light_weight *lse, const run_view &v,
                   const sa_crop_window &crop, uint64_t now) {
    sa_blend_state &b = *sa.blend;
    sa_results &r = *sa.results;
    b.luma_at_update = v.luma;
    b.table_time_us = now;
    b.cct_final = v.cct_final;
    b.cct_accurate = v.cct_accurate;
    std::copy_n(b.current_weights, sa.light_count, b.applied_weights);
    sa_calculate_weighted_lsc_table(b.current_weights, sa.config.lsc, &crop, sa.luma_grids, &v.luma,
                                    &r);
    r.luma_shading_strength = v.luma.strength / 100.0f;
    r.color_order = sa.config.sensor ? sa.config.sensor->color_order : 0;
    for (uint16_t j = 0; j < sa.light_count; ++j)
        if (lse)
            r.light_weights[j] = lse[j];
        else
            r.light_weights[j].weight = float(sa.chromaticity_weights[j]) / 256.0f;
    sa_write_records(sa, v.luma.strength);
}

}  // namespace

void sa_run_frame(sa_state &sa, const frame_view &frame, const awb_results *awb,
                  const frame_params *params, float convergence_time) {
    const uint64_t now = frame.present() ? frame.timestamp_us() : 0;
    sa.results->updated = 0;
    // White points no gain can be made of would pick the lights of the
    // tables: the tables and weights of the last sound run stay.
    if (awb && !awb_white_points_sound(*awb)) return;
    sa_blend_state &b = *sa.blend;

    run_view v{};
    place_white_points(sa, frame, awb, v);
    if (b.weights_time_us == 0) b.weights_time_us = b.table_time_us = now;
    v.luma = luma_shading_of(sa, frame);
    if (convergence_time >= 0.0f)
        sa.convergence_time_us = saturating_trunc<uint32_t>(convergence_time * 1000000.0f);
    const uint32_t t = sa.convergence_time_us;
    if (sa.mode == 0) return;

    const uint32_t mired = mired_change(b, v);
    b.force_update = 0;
    uint32_t flags = input_changes(sa, frame, params, convergence_time);

    const uint32_t limit = uint32_t{sa.mired_threshold} * 100 / 65536;
    const uint16_t n = sa.light_count;
    if ((mired > limit && now - b.table_time_us > cct_move_hold_us) || n == 0 ||
        sum_of(b.current_weights, n) == 0) {
        flags |= flag_weights;
        b.blending = 0;
        b.cct_final = v.cct_final;
        b.cct_accurate = v.cct_accurate;
    }

    const float s = v.luma.strength;
    const float d = std::abs(b.luma_at_update.strength - s);
    // No change is no change, also at a strength of 0.
    const bool luma_moved = d > 0.0f && d >= luma_change_share * s;
    if (now > b.weights_time_us + sa.update_interval_us) {
        flags |= flag_weights;
        b.blending = 1;
        b.blend_step = 0;
    }
    if (luma_moved) {
        flags |= flag_rebuild;
        b.blending = 0;
        b.force_update = 1;
    }
    if (!flags && !(b.blending && b.blend_step <= 2 && t != 0)) return;

    const sa_crop_window crop = sa_crop_window_of(sa.config, params);
    const sa_light_weight *lse = frame.lse_results();
    if (flags & flag_weights) compute_weights(sa, frame, v, crop, now, lse);

    if (!flags || (b.blending && t != 0)) {
        if (!sa_blend_step(sa, now)) return;
    } else {
        std::copy_n(b.target_weights, n, b.current_weights);
        if (sum_of(b.current_weights, n) == 0) return;
    }

    uint32_t moved = 0;
    for (uint16_t i = 0; i < n; ++i)
        moved += uint32_t(std::abs(int32_t{b.current_weights[i]} - b.applied_weights[i]));
    if (moved < table_update_threshold && !b.force_update) return;
    update_tables(sa, lse, v, crop, now);
}

}  // namespace zo

extern "C" void shadingadaptor_run(sa_state *sa, tuning_configuration *tuning, atbx_frame *frame,
                                   const awb_results *awb, const frame_params *params,
                                   float convergence_time) {
    if (!sa || !tuning || !tuning->cmc || !tuning->cmc->lsc) return;
    zo::sa_run_frame(*sa, zo::frame_view(frame), awb, params, convergence_time);
}
