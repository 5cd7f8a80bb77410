// Arbitrary statistics records through intake: a toolbox of limits taken from
// the input (on a Bayer or an RGB-IR characterization, or none) takes a few
// frames whose every count, size, index, shift and flag comes from the input,
// with the caller's arrays as large as the sizes they claim (each holding its
// own bytes, as a recorded frame's, or a short pattern repeated). Whatever the
// toolbox keeps must lie within its limits, and reading it all back must stay
// inside its buffers.
#include <cstdint>
#include <cstdlib>

#include "analysis/atbx_state.h"
#include "core/config/tuning_configuration.h"
#include "fuzz/support/statistics_frame.h"
#include "platform/zo_mkn.h"
#include "tests/support/cmc_builder.h"

namespace {

atbx_frame *take_frame(const zo_fuzz::stats::statistics_frame &f, atbx_state *atbx) {
    return atbx_frame_init(atbx, f.frame_id, f.timestamp, f.no_lux_update, f.ae, f.aux,
                           f.grids.data(), f.grids_claimed(), f.hdr, f.af.data(), f.af_claimed(),
                           f.histograms.data(), f.histograms_claimed(), f.faces,
                           f.camera_orientation, f.pa, f.shading, f.awb, f.depth.data(),
                           f.depth_claimed(), f.ir);
}

// Reads everything the frame holds; a size beyond the toolbox's buffers is a
// fault, an access past them the sanitizer's to find.
void read_back(const atbx_state &atbx, const atbx_frame &frame) {
    const size_t capacity = atbx_grid_capacity(atbx);
    uint64_t sum = 0;
    if (frame.exposure_count > atbx.exposures_max) std::abort();
    for (uint32_t e = 0; e < atbx.exposures_max; ++e) {
        const atbx_exposure_slot &x = frame.exposures[e];
        for (const rgbs_grid *g : {x.rgbs, x.rgbs_uncorrected}) {
            if (!g) continue;
            if (g->width > atbx.grid_width_max || g->height > atbx.grid_height_max) std::abort();
            for (size_t k = 0; k < size_t(g->width) * g->height; ++k) sum += g->cells[k].saturation;
        }
        if (const af_grid *a = x.af_grid) {
            const size_t n = size_t(a->width) * a->height;
            if (n > capacity || !a->filter_response_1) std::abort();
            for (size_t k = 0; k < n; ++k)
                sum += uint32_t(a->filter_response_1[k]) +
                       (a->filter_response_2 ? uint32_t(a->filter_response_2[k]) : 0);
        }
        if (const kvo_histogram *h = x.histogram) {
            if (h->bins > atbx_histogram_bins) std::abort();
            for (uint32_t k = 0; k < h->bins; ++k) sum += h->r[k] + h->luma[k];
        }
        if (x.exposure_parameters) sum += x.exposure_parameters->stage_count;
    }
    for (const hdr_rgbs_grid *g : {frame.hdr_grid, frame.hdr_uncorrected_grid}) {
        if (!g) continue;
        if (g->width > atbx.grid_width_max || g->height > atbx.grid_height_max) std::abort();
        for (size_t k = 0; k < size_t(g->width) * g->height; ++k) sum += g->cells[k].saturation;
    }
    for (uint32_t d = 0; frame.depth_grids && d < frame.depth_grid_count; ++d) {
        const depth_grid &g = frame.depth_grids[d];
        const size_t n = size_t(g.width) * g.height;
        if (n > capacity || d >= atbx.exposures_max) std::abort();
        for (size_t k = 0; k < n; ++k) sum += uint32_t(g.defocus[k]) + g.confidence[k];
        sum += g.header[15];
    }
    if (frame.faces) {
        if (frame.faces->num_faces > int32_t(atbx_face_limit)) std::abort();
        for (int32_t f = 0; f < frame.faces->num_faces; ++f) {
            const face_record &r = frame.faces->faces[f];
            if (r.left < 0 || r.right > 8192 || r.right < r.left || r.bottom < r.top) std::abort();
        }
    }
    if (frame.flash_count > atbx_flash_limit) std::abort();
    if (frame.ir_grid) {
        const size_t n = size_t(frame.ir_grid->width) * frame.ir_grid->height;
        if (n > capacity) std::abort();
        for (size_t k = 0; k < n; ++k) sum += frame.ir_grid->data[k];
    }
    if (!frame.pa) std::abort();
    if (sum == 0xFFFFFFFFFFFFFFFFull) std::abort();  // keeps every read
}

// Every face analysis of a frame, whatever faces, landmarks, grids and
// orientation it holds: what they read and write stays inside the toolbox.
void analyse_faces(atbx_frame &frame) {
    for (uint32_t e = 0; e <= frame.exposure_count; ++e)
        if (const face_analysis *a = atbx_analyze_faces(&frame, e))
            for (uint32_t k = 0; k < a->face_count; ++k)
                atbx_calculate_face_coverage_in_segment(&frame, 0, 255, &a->entries[k]);
    atbx_analyze_hdr_faces(&frame);
    atbx_analyze_faces_skin_type(&frame);
    atbx_is_there_stable_face(&frame);
    atbx_face_backlight_weight(&frame, atbx_analyze_frame(&frame, 0),
                               atbx_analyze_faces(&frame, 0));
    atbx_get_face_detection_exit_delay(&frame, 1000000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    // One configuration of each kind serves every input: none, a Bayer and an
    // RGB-IR characterization. The toolbox reads them only. One that an
    // injected failure kept from being made is tried again by a later input.
    static zo_test::cmc_builder bayer;
    static zo_test::cmc_builder rgb_ir;
    static const bool rgb_ir_ready = (rgb_ir.set_ir(4, 3), true);
    (void)rgb_ir_ready;
    static tuning_configuration *configs[3] = {};
    zo_fuzz::stats::statistics_setup setup;
    setup.read_from(in);
    const int kind = setup.kind;
    cmc_data *cmc = kind == 0 ? nullptr : kind == 1 ? bayer.data() : rgb_ir.data();
    if (!configs[kind]) configs[kind] = tuningconfiguration_init(nullptr, nullptr, cmc, nullptr);
    tuning_configuration *config = configs[kind];
    makernote *mkn = setup.makernote ? zo_mkn_init(0, 1u << 20, 0) : nullptr;
    atbx_state *atbx = atbx_init(nullptr, config, setup.grid_width_max, setup.grid_height_max,
                                 setup.exposures_max, mkn, nullptr);
    for (int frame = 0; atbx && frame < zo_fuzz::stats::k_max_frames && in.remaining_bytes() > 0;
         ++frame) {
        zo_fuzz::stats::statistics_frame f;
        f.read_from(in);
        const bool faces = in.ConsumeBool();
        if (atbx_frame *taken = take_frame(f, atbx)) {
            read_back(*atbx, *taken);
            if (faces) analyse_faces(*taken);
        }
        for (atbx_frame *kept : atbx->frames)
            if (kept->valid) read_back(*atbx, *kept);
        if (in.ConsumeBool()) atbx_update_tuning(atbx, config);
    }
    atbx_deinit(atbx);
    zo_mkn_uninit(mkn);
    return 0;
}
