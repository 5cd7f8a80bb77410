// The white point of a flash frame: the scene's own light (the white point
// of the frames before the flash) mixed with the flash's by how much the
// flash brightened the frame for its exposure.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "awb/awb_flash_white_map.h"
#include "awb/awb_locus_view.h"
#include "awb/awb_state.h"
#include "core/config/makernote_record_ids.h"
#include "toolkit/convex_hull.h"
#include "toolkit/polygon_measure.h"

namespace zo {

namespace {

namespace lv = awb_locus;

// Room for the hull of the four corners of a locus segment's band.
constexpr int32_t quad_points = 4;
// For four points this is 12 working vertices, a pointer-sized allowance, the polygon header, 5
// vertices and 4 edges. It has to stay in step with what create_convex_polygon takes from its
// scratch.
constexpr size_t quad_scratch_bytes = 3 * quad_points * sizeof(polygon_vertex) + sizeof(void *) +
                                      sizeof(polygon) + (quad_points + 1) * sizeof(polygon_vertex) +
                                      quad_points * sizeof(directed_edge);

// A null or invalid polygon leaves the point as it is. The point's own value is restored at the
// end, so only its coordinates can move.
polygon_vertex nearest_in(const polygon *p, const polygon_vertex &point) {
    polygon_vertex out = point;
    if (is_polygon_valid(p) && p->valid)
        shift_point_to_convex_polygon(p, &point, &out, nullptr, nullptr);
    out.value = point.value;
    return out;
}

// The point held to the band between the CCT edges of the locus segment
// nearest to it within the range.
polygon_vertex into_range(const chromaticity_characterization &cc, const ::awb_cct_range &range,
                          const polygon_vertex &point) {
    const int32_t n = lv::count(cc);
    if (n < 2) return point;
    const int32_t low = lv::cct_to_segment(cc, range.min_cct);
    const int32_t high = lv::cct_to_segment(cc, range.max_cct);
    const float at[2] = {point.x, point.y};
    float index = 0.0f, weight = 0.0f;
    uint32_t cct = 0;
    awb_sensor_rgb_to_cct_segment(lv::points(cc), at, n, &index, &cct, &weight);
    // A non-finite index cannot be cast to an integer, so it counts as segment 0. A finite one is
    // truncated: 3.7 means the band from point 3 to point 4.
    int32_t s = std::isfinite(index) ? static_cast<int32_t>(index) : 0;
    // Tested in this order, the high limit wins should the two segments ever come out reversed.
    if (s < low) s = low;
    if (s > high) s = high;
    // The band runs from point s to point s + 1.
    s = std::clamp(s, 0, n - 2);
    const directed_edge &a = lv::cct_edge(cc, s), &b = lv::cct_edge(cc, s + 1);
    // The corners go along one edge and back along the other, so they trace the band's outline
    // without crossing it.
    const polygon_vertex corners[quad_points] = {
        {a.x0, a.y0, 0.0f}, {a.x1, a.y1, 0.0f}, {b.x1, b.y1, 0.0f}, {b.x0, b.y0, 0.0f}};
    alignas(std::max_align_t) std::array<unsigned char, quad_scratch_bytes> scratch;
    // The polygon lives in the stack scratch, so it is not destroyed and must not outlive this
    // call.
    polygon *quad = create_convex_polygon(corners, quad_points, 1,
                                          reinterpret_cast<polygon_vertex *>(scratch.data()), 0,
                                          scratch.size());
    return quad ? nearest_in(quad, point) : point;
}

// The fields combine as (tn * Gf) / (tf * Gn). Their order matters, because flash_gain fills them
// by position.
struct brightness {
    double total_nonflash;  // tn
    double green_flash;     // Gf
    double total_flash;     // tf
    double green_nonflash;  // Gn
};

// How much the flash brightened the frame per unit of exposure, against the
// frame before it, over the region of interest; false when either frame
// lacks what it takes, or their grids differ so that cells do not match.
bool flash_gain(const awb_frame_inputs &in, const awb_state &awb, brightness &b, double &q) {
    const rgbs_grid *flash = awb_default_grid(in);
    const awb_nonflash_inputs &before = in.nonflash;
    if (!before.present || !flash || !before.grid || !before.grid->cells ||
        before.exposure_count == 0)
        return false;
    if (flash->width != before.grid->width || flash->height != before.grid->height) return false;
    const uint32_t *m = awb.config.block.roi_margins;  // left, top, right, bottom
    const int64_t w = flash->width, h = flash->height;
    // Signed 64-bit bounds let margins wider than the grid give an empty loop instead of wrapping.
    // Both sums are then 0, and so is q.
    const int64_t x0 = m[0], y0 = m[1], x1 = w - int64_t{m[2]}, y1 = h - int64_t{m[3]};
    uint64_t gf = 0, gn = 0;
    for (int64_t y = y0; y < y1; ++y) {
        for (int64_t x = x0; x < x1; ++x) {
            const size_t i = static_cast<size_t>(y * w + x);
            const rgbs_cell &f = flash->cells[i], &n = before.grid->cells[i];
            // The two greens are averaged in whole numbers: 10 and 13 count as 11.
            gf += (uint32_t{f.gr} + f.gb) / 2;
            gn += (uint32_t{n.gr} + n.gb) / 2;
        }
    }
    b = {static_cast<double>(before.total_exposure), static_cast<double>(gf),
         static_cast<double>(in.default_total_exposure), static_cast<double>(gn)};
    q = b.total_nonflash * b.green_flash;
    const double below = b.total_flash * b.green_nonflash;
    // With a black earlier frame the divisor is 0; the division is skipped and q stays the plain
    // product tn * Gf.
    if (below > 1.0) q /= below;
    return true;
}

float flash_weight(const awb_frame_inputs &in, awb_state &awb) {
    brightness b{};
    double q = 0.0;
    // With nothing to compare against, the flash point is taken whole.
    if (!flash_gain(in, awb, b, q)) return 1.0f;
    const float figures[4] = {static_cast<float>(b.total_nonflash),
                              static_cast<float>(b.green_flash), static_cast<float>(b.total_flash),
                              static_cast<float>(b.green_nonflash)};
    add_record(awb.mkn, debug_records.awb_flash_exposure_figures, figures, 4);
    const double a = awb.config.block.flash_mixing_limit_a;
    const double limit_b = awb.config.block.flash_mixing_limit_b;
    // Past both tests q lies strictly between the limits, so the divisor below is positive. With
    // limits 1 and 3, a q of 2.5 gives a weight of 0.75.
    if (q <= a) return 0.0f;
    if (q >= limit_b) return 1.0f;
    return static_cast<float>((q - a) / (limit_b - a));
}

}  // namespace

// Unlike awb_flash_point, this does not treat a range of two zeros as no range; a caller with an
// unset range has to test for that itself.
polygon_vertex awb_hold_to_range(const chromaticity_characterization &cc,
                                 const ::awb_cct_range &range, const polygon_vertex &point) {
    return into_range(cc, range, point);
}

// Picks a flash point, holds it to the map and then to the CCT range, and mixes it with the white
// point from before the flash. The order matters: the range is applied last, so it has the final
// say over the map.
void awb_flash_point(const awb_frame_inputs &in, awb_state &awb, const ::awb_cct_range &range,
                     float out[2]) {
    // Stays at (1, 1) when the filter holds nothing yet.
    float before[2] = {1.0f, 1.0f};
    if (filter_get_count(awb.white_point_filter) > 0)
        filter_get_data_f(awb.white_point_filter, before);
    awb_flash_white_map *map = awb.config.flash_white_map;
    // The blend has to come before the map's point and polygon are read below, as it rewrites both
    // for this frame's shares.
    if (map && map->gamut_count > 0) {
        float shares[2];
        awb_flash_shares(in, *map, shares);
        awb_blend_flash_gamuts(*map, shares);
    }
    polygon_vertex flash = map ? map->flash_white_point : polygon_vertex{1.0f, 1.0f, 0.0f};
    float combined[2];
    // The estimate is attempted only with enough candidates. If it is skipped or fails, the map's
    // own flash point stays in use.
    if (awb.candidate_count >= awb.config.block.min_candidate_count &&
        awb_combine(in, awb, combined) == result_ok) {
        add_record(awb.mkn, debug_records.awb_flash_combined_estimate, combined, 2);
        flash = nearest_in(map ? map->map : nullptr, {combined[0], combined[1], 0.0f});
        const float mapped[2] = {flash.x, flash.y};
        add_record(awb.mkn, debug_records.awb_flash_mapped_point, mapped, 2);
    }
    const chromaticity_characterization *cc = awb.config.chromaticity;
    // Two zeros mean no range; one non-zero limit is enough to apply it.
    if (cc && (range.min_cct != 0 || range.max_cct != 0)) {
        flash = into_range(*cc, range, flash);
        const float mapped[2] = {flash.x, flash.y};
        add_record(awb.mkn, debug_records.awb_flash_mapped_point, mapped, 2);
    }
    const float w = flash_weight(in, awb);
    // A weight of 0.75 with a flash x of 0.6 and an earlier x of 0.4 gives 0.45 + 0.1 = 0.55.
    out[0] = w * flash.x + (1.0f - w) * before[0];
    out[1] = w * flash.y + (1.0f - w) * before[1];
    // Records the held flash point before mixing, so the record differs from `out` whenever the
    // weight is below 1 and the two points differ.
    const float point[2] = {flash.x, flash.y};
    add_record(awb.mkn, debug_records.awb_non_flash_estimate, before, 2);
    add_record(awb.mkn, debug_records.awb_flash_point, point, 2);
    add_record(awb.mkn, debug_records.awb_flash_weight, &w, 1);
}

}  // namespace zo

extern "C" void awb_flash_frame_white_point(awb_state *awb, atbx_frame *frame,
                                            const awb_cct_range *range, float out[2]) {
    if (!awb || !out) return;
    // A null range becomes two zeros, which awb_flash_point takes as no limit.
    const awb_cct_range none{0, 0};
    zo::awb_flash_point(awb_read_frame_inputs(zo::frame_view(frame)), *awb, range ? *range : none,
                        out);
}
