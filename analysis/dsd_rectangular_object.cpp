// Rectangular object: the thresholded edge map, closed and opened, holds one
// compact object whose outline is a rectangle (upright, or once turned upright
// by its orientation) and whose cells are neutral in colour with some contrast.
#include "analysis/dsd_detectors.h"

namespace {

constexpr uint8_t all_ones[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};

}  // namespace

bool dsd_rectangular_object(const uint8_t *mask, int32_t rows, int32_t cols, const rgbs_grid *rgbs,
                            const float gains[3], const pa_results_v1 *pa, dsd_work *work,
                            const zo::frame_view_corrected_levels &levels) {
    if (!work || !mask || !gains || !pa || !dsd_rgbs_usable(rgbs) || rows <= 0 || cols <= 0 ||
        int64_t{rows} * cols > work->cells)
        return false;
    dsd_dilate_mask_3x3(mask, rows, cols, all_ones, work->object_mask);
    dsd_erode_mask_5x5(work->object_mask, rows, cols, work->object_core);
    dsd_dilate_mask_3x3(work->object_core, rows, cols, all_ones, work->object_mask);

    const std::optional<uint32_t> cells =
        dsd_largest_object(work->object_mask, work->object_labels, rows, cols);
    if (!cells) return false;
    // The core becomes the object's outer ring.
    const int64_t n = int64_t{rows} * cols;
    for (int64_t i = 0; i < n; ++i)
        work->object_core[i] = work->object_mask[i] && !work->object_core[i] ? 1 : 0;

    return dsd_object_is_rectangular(work->object_mask, work->object_core, rows, cols, *cells) &&
           dsd_object_is_neutral(work->object_mask, rows, cols, *rgbs, gains, pa->ccm, levels);
}

extern "C" uint8_t dsd_rectangular_object_test(const uint8_t *mask, int32_t rows, int32_t cols,
                                               const rgbs_grid *rgbs, const float gains[3],
                                               const pa_results_v1 *pa, dsd_work *work) {
    return dsd_rectangular_object(mask, rows, cols, rgbs, gains, pa, work, {}) ? 1 : 0;
}
