// Gathering what a run reads of its frame (its facts, faces, grids and
// analysis), and the bounds every grid and
// histogram must keep before GTM reads it.
#include <algorithm>
#include <cmath>
#include <limits>

#include "adaptation/gtm_steps.h"

namespace zo {

namespace {

// A toolbox histogram has at most this many bins.
constexpr uint32_t max_histogram_bins = 4096;

bool same_size(const gtm_grid &a, const gtm_grid &b) {
    // Equal cell counts are not enough: 80 x 60 and 60 x 80 both hold 4800 cells, but one index
    // would name different places.
    return a.width == b.width && a.height == b.height;
}

}  // namespace

gtm_grid gtm_cell_grid(const rgbs_cell *cells, int32_t width, int32_t height) {
    if (!cells || width <= 0 || height <= 0) return {};
    // The product is taken in 64 bits because 65536 x 65536 is 2^32, past the 32-bit signed counts
    // the cell loops run on.
    if (int64_t{width} * height > std::numeric_limits<int32_t>::max()) return {};
    return {cells, width, height};
}

gtm_grid gtm_usable_grid(const rgbs_grid *grid) {
    // Work areas such as cell_values take one entry per cell, so a grid above the limit is refused
    // whole, not cut short.
    if (!grid || uint32_t{grid->width} * grid->height > gtm_max_cells) return {};
    return gtm_cell_grid(grid->cells, grid->width, grid->height);
}

const kvo_histogram *gtm_usable_histogram(const kvo_histogram *histogram) {
    if (!histogram || !histogram->luma) return nullptr;
    // The gamma estimate divides a bin's index by bins - 1, so one bin would divide by zero. It
    // also fills a work area with a level per bin, which needs the upper bound. Null sends it to
    // the cells instead.
    if (histogram->bins < 2 || histogram->bins > max_histogram_bins) return nullptr;
    return histogram;
}

bool gtm_largest_face(std::span<const gtm_face> faces, gtm_face *out) {
    const gtm_face *largest = nullptr;
    for (const gtm_face &face : faces) {
        // A NaN area that came first would never be replaced, as no comparison with it is true,
        // and an infinite one would beat every real face. Among equal areas the first stays: 0.2,
        // 0.3, 0.3 gives the second face.
        if (!std::isfinite(face.area_fraction)) continue;
        if (!largest || face.area_fraction > largest->area_fraction) largest = &face;
    }
    if (largest) *out = *largest;
    return largest != nullptr;
}

gtm_frame_facts gtm_read_frame_facts(const frame_view &frame) {
    gtm_frame_facts out{};
    out.awb_r_per_g = 1.0f;
    out.awb_b_per_g = 1.0f;
    if (!frame.present()) return out;
    // AE's record is read once into a local, so the five fields below come from the same read.
    const ae_frame_exchange ae = frame.from_ae();
    out.face_hold = ae.face_hold;
    out.lux_scene_changed = ae.lux_scene_changed;
    out.two_exposure_mode = ae.two_exposure_mode;
    out.two_exposure_index = ae.two_exposure_index;
    out.exposure_change_ratio = ae.exposure_change_ratio;
    const flash_result *flash = frame.flash();
    out.flash_status = flash ? flash->status : 0;
    if (const awb_results *awb = frame.awb()) {
        out.awb_r_per_g = awb->final_r_per_g;
        out.awb_b_per_g = awb->final_b_per_g;
    }
    return out;
}

uint32_t gtm_frame_faces(const frame_view &frame, gtm_face *out, uint32_t capacity) {
    std::array<frame_view_face, frame_view_max_faces> faces;
    const uint32_t n = frame.tone_faces(faces.data(), std::min(capacity, frame_view_max_faces));
    for (uint32_t i = 0; i < n; ++i) {
        const frame_view_face &f = faces[i];
        out[i] = {f.area_fraction,
                  f.luma,
                  f.bins,
                  f.pixel_count,
                  {f.rectangle[0], f.rectangle[1], f.rectangle[2], f.rectangle[3]}};
    }
    return n;
}

bool gtm_two_exposure_mode(const gtm_frame_view &view) {
    // The facts are not filled by gtm_view_frame; they must be in the view before this is asked.
    return view.facts.two_exposure_mode != 0;
}

bool gtm_view_frame(const frame_view &frame, gtm_frame_view *view) {
    // The view keeps this address and exposure_ratio reads through it later, so the frame must
    // outlive the view. On false the view is only partly filled.
    view->frame = &frame;
    view->exposures = frame.exposure_count();
    if (view->exposures == 0) return false;
    // One exposure gives index 0, two give 1 and three give 1.
    view->default_exposure = view->exposures / 2;
    view->grid = gtm_usable_grid(frame.rgbs(view->default_exposure));
    if (view->grid.empty()) return false;
    view->grid0 = view->default_exposure == 0 ? view->grid : gtm_usable_grid(frame.rgbs(0));
    // Two exposures are read cell by cell side by side: one index must name
    // the same cell in both.
    if (view->exposures == 2 && (view->grid0.empty() || !same_size(view->grid, view->grid0)))
        return false;
    view->timestamp = frame.timestamp_us();
    const frame_analysis *analysis = frame.analysis(view->default_exposure);
    // Kept apart from `weighted`, which is also null when the analysis exists but its histogram
    // fails the bounds.
    view->has_analysis = analysis != nullptr;
    view->weighted = analysis ? gtm_usable_histogram(analysis->weighted_histogram) : nullptr;
    std::array<gtm_face, gtm_max_faces> faces{};
    view->face_count = std::min(gtm_frame_faces(frame, faces.data(), gtm_max_faces), gtm_max_faces);
    view->face = {};
    // When no face has a finite area the count drops to 0, so a count above 0 means that `face`
    // holds a real one.
    if (!gtm_largest_face({faces.data(), view->face_count}, &view->face)) view->face_count = 0;
    view->stable_face = frame.stable_face() != 0;
    return true;
}

}  // namespace zo
