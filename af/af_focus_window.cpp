// The focus window: its default, the tests of a new rectangle against the
// applied one, the region grid's group sizes and named regions, and the region
// size and origin on the AF filter grid.
#include "af/af_focus_window.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zo {

namespace {

// Turns a focus rectangle, given in units of 1/8192 of the frame, into a grid of equal regions
// measured in filter cells. layout_regions drives the work: is_valid_roi chooses between the given
// rectangle and the default one, update_woi_parameters derives counts and neighbours from columns
// and rows, and the region sizes divide by the block counts it stores. The origins come last
// because they need the final rectangle and size. The two check functions only compare rectangles
// and change nothing.
constexpr uint16_t chart_window_pct = 40;
constexpr uint32_t small_window = 2047;  // at or below: a quarter of the grid per region

// Nearest integer, halves away from zero.
int64_t nearest(double v) {
    return static_cast<int64_t>(v > 0 ? std::trunc(v + 0.5) : std::ceil(v - 0.5));
}

// The floor of 1 keeps a tiny share or a small region count from giving a size or group of zero.
uint16_t at_least_one(int64_t v) {
    return static_cast<uint16_t>(std::clamp<int64_t>(v, 1, UINT16_MAX));
}

uint16_t group_size(double v) {
    return at_least_one(static_cast<int64_t>(v));
}

// A negative region adds no bit; numbers from 32 up wrap round to the low bits.
uint32_t bit_of(int32_t region) {
    return region >= 0 ? 1u << (region % 32) : 0;
}

// Region size without a valid window: the tuned share of the grid spread over
// the region blocks, rounded, unless rounding up makes the blocks overrun it.
uint16_t default_region_size(uint32_t pct, uint32_t cells, uint32_t blocks) {
    const double share = double(pct) * cells / (double(blocks) * 100.0);
    uint16_t size = at_least_one(nearest(share));
    // With 100 percent of 10 cells over 4 blocks the share is 2.5, which rounds to 3; 3 * 4 = 12
    // overruns 10, so the size drops to 2.
    if (cells < uint64_t{size} * blocks)
        size = at_least_one(static_cast<int64_t>(std::floor(share)));
    return size;
}

// First cell of the region grid along one axis: centred on the window's
// centre, pushed back inside the grid at its far edge.
uint16_t origin_of(uint64_t start, uint64_t length, uint32_t cells, uint32_t extent) {
    // The shift by 13 divides by 8192. On 64 cells with an extent of 32, a window at 6144 of
    // length 2048 has its centre at cell 56; 56 + 16 passes the edge, so the origin becomes 64 -
    // 32 = 32. A negative origin is raised to 0.
    const int64_t centre = static_cast<int64_t>(((start + length / 2) * cells) >> 13);
    const int64_t half = extent / 2;
    const int64_t origin = centre + half < cells ? centre - half : int64_t{cells} - extent;
    return static_cast<uint16_t>(std::clamp<int64_t>(origin, 0, UINT16_MAX));
}

}  // namespace

uint16_t window_width_percent(const af_window &window) {
    return window.bw_chart ? chart_window_pct : window.width_pct;
}

uint16_t window_height_percent(const af_window &window) {
    return window.bw_chart ? chart_window_pct : window.height_pct;
}

bool layout_regions(af_window &w, af_region_layout &layout, uint32_t grid_width,
                    uint32_t grid_height, bool faces_present) {
    bool enlarged = false;
    if (!is_valid_roi(&w)) {
        // The block counts are recomputed only when the shape differs, so a window already in its
        // default shape must have been through update_woi_parameters before.
        if (w.columns != w.default_columns || w.rows != w.default_rows) {
            w.columns = w.default_columns;
            w.rows = w.default_rows;
            update_woi_parameters(&w, &layout);
        }
        w.region_width = default_region_size(window_width_percent(w), grid_width, w.span_blocks_x);
        w.region_height =
            default_region_size(window_height_percent(w), grid_height, w.span_blocks_y);
        // Must precede the origins below, which would otherwise be centred on the rejected
        // rectangle.
        set_default_woi_coordinates(&w);
    } else {
        w.columns = std::min<uint16_t>(w.columns, 3);
        w.rows = std::min<uint16_t>(w.rows, 3);
        // Has to follow the cap of 3 and precede the sizes, which divide by the block counts it
        // sets.
        update_woi_parameters(&w, &layout);
        const double sx = w.span_blocks_x;
        const double sy = w.span_blocks_y;
        // A small window gets regions as if it covered a quarter of the grid: 64 cells over 4
        // blocks give 0.25 * 64 / 4 = 4. A width of 4096 covers 32 cells and gives 8.
        w.region_width =
            at_least_one(w.rect.width <= small_window
                             ? static_cast<int64_t>(0.25 * grid_width / sx)
                             : nearest(double((uint64_t{w.rect.width} * grid_width) >> 13) / sx));
        w.region_height =
            at_least_one(w.rect.height <= small_window
                             ? nearest(0.25 * grid_height / sy)
                             : nearest(double((uint64_t{w.rect.height} * grid_height) >> 13) / sy));
        if (faces_present && w.rect.height <= small_window) {
            w.region_height = at_least_one(w.region_height + w.region_height / 3);
            enlarged = true;
        }
        // Narrow means that one and a half regions outspan the window on both axes. A region 4
        // cells wide on a 64-cell grid covers 768 units that way, so the width must be below 768.
        if (!faces_present && w.rect.width <= small_window && w.rect.height <= small_window) {
            w.narrow_window =
                1.5 * w.region_width / grid_width > double(w.rect.width) / af_coordinate_space &&
                1.5 * w.region_height / grid_height > double(w.rect.height) / af_coordinate_space;
        }
    }
    w.origin_x =
        origin_of(w.rect.x, w.rect.width, grid_width, uint32_t{w.region_width} * w.span_blocks_x);
    w.origin_y = origin_of(w.rect.y, w.rect.height, grid_height,
                           uint32_t{w.region_height} * w.span_blocks_y);
    return enlarged;
}

}  // namespace zo

extern "C" void set_default_woi_coordinates(af_window *window) {
    if (!window) return;
    window->rect = {2048, 2048, 4096, 4096};
    window->user_window = 0;
    window->face_window = 0;
    window->narrow_window = 0;
    window->window_changed = 1;
}

extern "C" void save_focus_window_coordinates(const af_window_rect *src, af_window_rect *dst) {
    if (src && dst) *dst = *src;
}

extern "C" bool is_valid_roi(const af_window *window) {
    if (!window || !(window->user_window || window->face_window)) return false;
    constexpr uint32_t space = zo::af_coordinate_space;
    const af_window_rect &r = window->rect;
    // Each start is tested first so that the unsigned subtraction after it cannot wrap.
    return r.x <= space && r.width <= space - r.x && r.y <= space && r.height <= space - r.y;
}

extern "C" bool check_focus_coordinates_update(const af_window_rect *a, const af_window_rect *b,
                                               uint8_t tolerance) {
    if (!a || !b) return false;
    const auto moved = [](uint32_t start_a, uint32_t length_a, uint32_t start_b,
                          uint32_t length_b) {
        const int64_t end_a = int64_t{start_a} + length_a;
        const int64_t end_b = int64_t{start_b} + length_b;
        return (std::llabs(end_a - end_b) + std::llabs(int64_t{start_a} - start_b)) * 100;
    };
    // Both edges count, so a pure shift counts twice: at tolerance 5 the limit is 40960, which a
    // shift of 205 passes (410 * 100) and one of 204 does not.
    const int64_t limit = int64_t{tolerance} * zo::af_coordinate_space;
    return moved(a->x, a->width, b->x, b->width) > limit ||
           moved(a->y, a->height, b->y, b->height) > limit;
}

extern "C" bool check_focus_roi_size_change(const af_window_rect *a, const af_window_rect *b,
                                            uint8_t percent) {
    if (!a || !b) return false;
    const auto changed = [percent](uint32_t size_a, uint32_t size_b) {
        // Relative to the second rectangle: at 10 percent, 1000 against 1100 is no change but 1101
        // is. If its size is 0, any other size counts.
        return std::llabs(int64_t{size_a} - size_b) * 100 > int64_t{percent} * size_b;
    };
    return changed(a->width, b->width) && changed(a->height, b->height);
}

extern "C" void update_woi_parameters(af_window *window, af_region_layout *layout) {
    if (!window || !layout) return;
    af_window &w = *window;
    const int32_t a = w.columns;
    const int32_t b = w.rows;
    const int32_t c = a * b;
    w.region_count = static_cast<uint16_t>(c);
    // Fractions are cut, not rounded: 9 regions give 4, 3, 2, 1, 1, 6 and 6 in this order.
    w.half_count = zo::group_size(c / 2);
    w.third_count = zo::group_size(c / 3);
    w.quarter_count = zo::group_size(c / 4);
    w.fifth_count = zo::group_size(c * 0.2);
    w.sixth_count = zo::group_size(c / 6);
    w.three_quarter_count = zo::group_size(c * 0.75);
    w.two_thirds_count = zo::group_size(c * 0.6667);
    w.span_blocks_x = static_cast<uint16_t>(a + 1);
    w.span_blocks_y = static_cast<uint16_t>(b);
    w.overlap_factor = 2;

    af_region_layout &l = *layout;
    const int32_t half = w.half_count;
    l.centre = half < c ? half : c - 1;
    l.left = half - 1;
    l.right = half + 1 < c ? half + 1 : c - 1;
    // Regions are numbered row by row; in a 3 by 3 grid the centre is 4, with 1 above and 7 below.
    if (b % 2 == 1 && b >= 3 && a >= 2) {
        l.above = (b / 2 - 1) * a + a / 2;
        l.below = (b / 2 + 1) * a + a / 2;
    } else {
        l.above = l.below = l.centre;
    }
    if (c > 8 && b > 2) {
        l.top_left = 0;
        l.top_right = a - 1;
        l.bottom_left = c - a;
        l.bottom_right = c - 1;
        l.last_row_start = static_cast<uint16_t>(c - a);
    } else {
        // The region count is one past the last region, so here it stands for no corner.
        l.top_left = l.top_right = l.bottom_left = l.bottom_right = c;
        l.last_row_start = static_cast<uint16_t>(c);
    }
    l.centre_cross_mask = zo::bit_of(l.centre) | zo::bit_of(l.left) | zo::bit_of(l.above) |
                          zo::bit_of(l.below) | zo::bit_of(l.right);
}
