// The face analyses of an exposure's RGBS grid and of the HDR grid: each face
// mapped onto the grid, its skin mask grown from the grid's HSV colours, its
// masked histograms after the colour parameters and their percentiles.
// Computed once per frame under the faces mutex; the HSV image and the seed
// stack, which both slots' analyses share, under the toolbox's scratch mutex.
#include <algorithm>

#include "analysis/atbx_face_helpers.h"
#include "core/config/colour_science.h"

static_assert(ATBX_PERCENTILES == 20);

namespace {

bool has_faces(const atbx_frame &frame) {
    return frame.faces && frame.faces->faces && frame.faces->num_faces > 0;
}

uint32_t face_count_of(const atbx_frame &frame) {
    return std::min<uint32_t>(uint32_t(frame.faces->num_faces), atbx_face_limit);
}

zo_coordinate_rect coordinate_rect(const fill_rect &r) {
    return {r.x0, r.y0, r.x1, r.y1};
}

// The HSV image of a grid: red, the mean green and blue as fractions of the
// full scale.
template <typename Cell, typename Rgb>
void convert_to_hsv(const Cell *cells, size_t n, float *hsv, Rgb rgb) {
    for (size_t i = 0; i < n; ++i) {
        const auto [r, g, b] = rgb(cells[i]);
        const float in[3] = {r, g, b};
        rgb2hsv(in, hsv + 3 * i);
    }
}

void analyse_percentiles(const atbx_state &atbx, face_entry &e) {
    const percentile_registry_slot *slot = &atbx.percentiles.slots[percentile_slot_face];
    const kvo_histogram &h = e.histogram;
    analyze_histogram(slot, h.sum, h.sum_count, h.bins, e.sum_percentiles, nullptr);
    analyze_histogram(slot, h.channels, h.channels_count, h.bins, e.channel_percentiles, nullptr);
    analyze_histogram(slot, h.luma, h.luma_count, h.bins, e.luma_percentiles, &e.luma_mean);
}

// Maps, masks and measures every face into the analysis's packed entries;
// `measure` fills an entry's histograms and flags.
template <typename Measure>
void analyse(atbx_frame &frame, face_analysis &out, face_entry *entries, mask skin_mask,
             Measure measure) {
    out.entries = entries;
    out.face_count = 0;
    out.skin_mask = skin_mask;
    clear_mask(&out.skin_mask, nullptr, 0);
    if (!entries) return;
    const uint32_t n = face_count_of(frame);
    for (uint32_t i = 0; i < n; ++i) {
        face_entry &e = entries[out.face_count];
        if (!atbx_map_face_rect(skin_mask.width, skin_mask.height, frame.faces->faces[i], frame,
                                out.skin_mask, e))
            continue;
        atbx_build_face_skin_mask(*frame.cache, e.face_rect, e.sample_rect, e.skin_mask);
        measure(e);
        ++out.face_count;
    }
}

}  // namespace

extern "C" face_analysis *atbx_analyze_faces(atbx_frame *frame, uint32_t exposure_index) {
    if (!atbx_storage_of(frame) || exposure_index >= frame->exposure_count) return nullptr;
    const rgbs_grid *grid = frame->exposures[exposure_index].rgbs;
    if (!grid || !grid->cells || !has_faces(*frame)) return nullptr;

    atbx_analysis_lock lock(*frame, atbx_mutex_faces);
    atbx_exposure_analysis &cached = frame->cache->exposure_analyses[exposure_index];
    face_analysis &out = cached.faces;
    if (cached.faces_done) return &out;

    atbx_face_scratch_lock scratch(*frame->cache->atbx);
    atbx_slot_buffers &buffers = *frame->cache->buffers;
    const size_t n = size_t(grid->width) * grid->height;
    if (buffers.hsv_image && n != 0)
        convert_to_hsv(grid->cells, n, buffers.hsv_image, [](const rgbs_cell &c) {
            return atbx_rgb{float(c.r) / 255.0f, float(uint32_t{c.gr} + c.gb) / 510.0f,
                            float(c.b) / 255.0f};
        });
    const atbx_state &atbx = *frame->cache->atbx;
    const mask skin_mask{buffers.exposures[exposure_index].mask, grid->width, grid->height};
    analyse(*frame, out, buffers.face_entries[exposure_index], skin_mask, [&](face_entry &e) {
        const atbx_byte_grid m{e.skin_mask.data, e.skin_mask.width};
        const zo_coordinate_rect r = coordinate_rect(e.face_rect);
        atbx_frame_region_histograms(*frame, exposure_index, &m, r, nullptr, e.histogram);
        analyse_percentiles(atbx, e);
        e.contrast_flag = atbx_face_contrast_flag(*frame, exposure_index, e);
    });
    cached.faces_done = 1;
    return &out;
}

extern "C" face_analysis *atbx_analyze_hdr_faces(atbx_frame *frame) {
    if (!atbx_storage_of(frame)) return nullptr;
    const hdr_rgbs_grid *grid = frame->hdr_grid;
    if (!grid || !grid->cells || !has_faces(*frame)) return nullptr;

    atbx_analysis_lock lock(*frame, atbx_mutex_faces);
    atbx_frame_results &results = frame->cache->results;
    face_analysis &out = results.hdr_faces;
    if (results.hdr_faces_done) return &out;

    atbx_face_scratch_lock scratch(*frame->cache->atbx);
    atbx_slot_buffers &buffers = *frame->cache->buffers;
    const size_t n = size_t(grid->width) * grid->height;
    // Cells hold 32-bit sums: deeper data is read as 32 bits.
    const float full_scale = float((uint64_t{1} << std::min<uint32_t>(grid->bit_depth, 32)) - 1);
    if (buffers.hsv_image && n != 0 && full_scale >= 1e-4f)
        convert_to_hsv(grid->cells, n, buffers.hsv_image, [full_scale](const hdr_rgbs_cell &c) {
            return atbx_rgb{float(c.r) / full_scale, float(c.gb + c.gr) / (2.0f * full_scale),
                            float(c.b) / full_scale};
        });
    const atbx_state &atbx = *frame->cache->atbx;
    const atbx_colour colour = atbx_colour_of(*frame->pa);
    const float gains[3] = {colour.gain_g, colour.gain_r, colour.gain_b};
    const atbx_hdr_levels levels = atbx_hdr_levels_within(
        atbx_hdr_levels_of(grid->bit_depth,
                           calculate_hdr_saturation_point(frame, atbx.config.sensor)),
        atbx.hdr_bins_max);
    const mask skin_mask{buffers.hdr_mask, grid->width, grid->height};
    analyse(*frame, out, buffers.hdr_face_entries, skin_mask, [&](face_entry &e) {
        const atbx_byte_grid m{e.skin_mask.data, e.skin_mask.width};
        const zo_coordinate_rect r = coordinate_rect(e.face_rect);
        atbx_hdr_region_histograms(*grid, levels, &m, &r, gains, colour.matrix, nullptr,
                                   e.histogram);
        analyse_percentiles(atbx, e);
    });
    results.hdr_faces_done = 1;
    return &out;
}
