// Two readings of analysed faces that are computed afresh at every call: the
// share of a face's skin cells in a luma range, and a skin-tone score from the
// darkness of the eyes against the skin beside them.
#include <algorithm>
#include <cmath>

#include "analysis/atbx_face_helpers.h"

namespace {

// The skin-type entry point wraps exposure 0's grid and the colour parameters in a reader, scores
// each face up to the limit through it, and stores the scores and their mean in the toolbox
// state's record. Each score passes through a temporal filter kept in that record, so results
// depend on earlier calls, and every call advances the history. The coverage entry point keeps no
// history: it counts mask cells against the luminance grid that the frame analysis supplies.
constexpr uint8_t k_no_score = 50;
// A filter's output is used only while it holds exactly this many samples; at any other count the
// newest raw value stands.
constexpr uint32_t k_full_history = 8;
// Below this extent in cells the landmarks say nothing.
constexpr uint32_t k_smallest_scored = 7;
// The skin sample lies this many eye distances from the eye line.
constexpr float k_skin_offset = 0.6f;

// Borrows the grid and the parameters by reference, so it must not outlive the frame. The grid
// needs at least one column and row, or the clamps below get an upper bound of -1.
struct cell_reader {
    const rgbs_grid &grid;
    const pa_results_v1 &pa;
    // Luma of the cell, its position kept inside the grid.
    uint32_t luma(int32_t x, int32_t y) const {
        x = std::clamp(x, 0, int32_t(grid.width) - 1);
        y = std::clamp(y, 0, int32_t(grid.height) - 1);
        const rgbs_cell &c = grid.cells[size_t(y) * grid.width + size_t(x)];
        return atbx_cell_luma_ccm(c.gr, c.r, c.b, c.gb, pa.ccm, pa.color_gains[0],
                                  pa.color_gains[1], pa.color_gains[2]);
    }
    // Minimum over the 3x3 block around the point. At the grid's edge the clamp repeats border
    // cells, which cannot change a minimum.
    uint32_t darkest_around(zo_coordinate_point p) const {
        uint32_t m = UINT32_MAX;
        for (int32_t y = p.y - 1; y <= p.y + 1; ++y)
            for (int32_t x = p.x - 1; x <= p.x + 1; ++x) m = std::min(m, luma(x, y));
        return m;
    }
};

int32_t round_half_away(float v) {
    return zo::saturating_trunc<int32_t>(std::round(v));
}

// Score of a filtered dark-to-skin ratio: darker eyes against the skin score
// lower.
uint8_t score_of(float o) {
    // Two ramps around a plateau at 50: a ratio of 0.15 gives about 25, 0.25 gives 50 and 0.4
    // about 75.
    if (o <= 0.1f) return 0;
    if (o <= 0.2f) return uint8_t(int32_t((o - 0.1f) * 50.0f / 0.1f));
    if (o <= 0.3f) return 50;
    if (o < 0.5f) return uint8_t(int32_t((o - 0.3f) * 50.0f / (0.5f - 0.3f) + 50.0f));
    return 100;
}

uint8_t score_face(const cell_reader &cells, const face_record &face, temporal_filter *filter) {
    const zo_coordinate_system source{0, 0, atbx_face_space, atbx_face_space};
    const zo_coordinate_system target{0, 0, cells.grid.height, cells.grid.width};
    const auto convert = [&](int32_t x, int32_t y, int32_t mode) {
        return zo_coordinate_convert(&source, &target, {x, y}, mode);
    };
    const zo_coordinate_point p0 = convert(face.left, face.top, zo_coordinate_start);
    const zo_coordinate_point p1 = convert(face.right, face.bottom, zo_coordinate_end);
    const uint32_t extent = std::min(uint8_t(p1.x - p0.x), uint8_t(p1.y - p0.y));
    // Returns before the filter is fed, so an unscorable face leaves its history as it was.
    if (extent <= k_smallest_scored || face.landmarks_valid == 0) return k_no_score;

    const zo_coordinate_point e1 = convert(face.eye_1.x, face.eye_1.y, zo_coordinate_cell);
    const zo_coordinate_point e2 = convert(face.eye_2.x, face.eye_2.y, zo_coordinate_cell);
    const uint32_t dark = (cells.darkest_around(e1) + cells.darkest_around(e2)) >> 1;

    // The skin point: beside the eyes, away from the eye line towards the
    // forehead side the line's offset points to.
    const int32_t x1 = e1.x, y1 = e1.y, x2 = e2.x, y2 = e2.y;
    int32_t px, py;
    float m = 0.0f;
    bool sloped = false;
    if (x1 == x2 && y1 == y2) {
        px = x2, py = y2;
    } else if (y1 == y2) {
        px = (x1 + x2) >> 1;
        // Eyes at (10,20) and (20,20) give the point (15,14): the midpoint, moved 0.6 * 10 rows.
        // The sign of x2 - x1 picks the side.
        py = y2 - int32_t(k_skin_offset * float(x2 - x1));
    } else if (x1 == x2) {
        py = (y1 + y2) >> 1;
        px = x2 - int32_t(k_skin_offset * float(y1 - y2));
    } else {
        sloped = true;
        const float dx = float(x1 - x2), dy = float(y1 - y2);
        const float d = std::sqrt(dx * dx + dy * dy);
        m = float(y2 - y1) / float(x2 - x1);
        const float p = -1.0f / m;
        const float c = float(y2) - m * float(x2);
        // The shift along y that moves the eye line by 0.6 * d at right angles to itself. Eyes at
        // (10,20) and (20,30) have slope 1 and d of about 14.14, so s is about 12 and the
        // intercept goes from 10 to -2.
        const float s =
            float(double(k_skin_offset * d) / std::sin(double(1.5707964f - std::atan(m))));
        const float c_shifted = c >= 0.0f ? c - s : c + s;
        const float q = float(y1 + y2) * 0.5f - float(x1 + x2) * 0.5f * p;
        // Where the shifted line meets the perpendicular through the eyes' midpoint. In the
        // example q is 40, which gives (21,19). The divisor m + 1/m cannot be zero, as level eyes
        // were handled above.
        px = round_half_away((q - c_shifted) / (m - p));
        py = round_half_away((m * q - p * c_shifted) / (m - p));
    }

    if (px != 1 && px != -1 && py != 1 && py != -1) {
        uint32_t best = cells.luma(px, py);
        // The block's centre is fixed here because px and py move during the search for the
        // brightest cell strictly inside the face rectangle.
        const int32_t bx = px, by = py;
        for (int32_t y = std::max(by - 1, p0.y + 1); y <= by + 1 && y < p1.y; ++y)
            for (int32_t x = bx - 1; x <= bx + 1; ++x) {
                if (x <= p0.x || x >= p1.x) continue;
                const uint32_t v = cells.luma(x, y);
                if (v > best) best = v, px = x, py = y;
            }
    }

    // Three cells are averaged roughly along the eye line: a column when steep, a diagonal when
    // sloped, otherwise a row.
    const float slope = std::fabs(m);
    int32_t sx = px - 1, sy = py, step_x = 1, step_y = 0;
    if (sloped && slope >= 20.0f)
        sx = px, sy = py - 1, step_x = 0, step_y = 1;
    else if (sloped && slope > 0.2f)
        sx = px - 1, sy = py - 1, step_x = 1, step_y = 1;
    uint32_t sum = 0;
    for (int32_t k = 0; k < 3; ++k) sum += cells.luma(sx + k * step_x, sy + k * step_y);
    // At least 1, so a black sample cannot make the ratio divide by zero.
    const uint32_t skin = std::max(1u, sum / 3);

    const float ratio = float(dark) / float(skin);
    filter_put_data_f(filter, &ratio, 0, 0, 0);
    float o = ratio;
    if (filter_get_count(filter) == k_full_history) filter_get_data_f(filter, &o);
    return score_of(o);
}

}  // namespace

extern "C" float atbx_calculate_face_coverage_in_segment(atbx_frame *frame, uint8_t low,
                                                         uint8_t high, const face_entry *face) {
    if (!frame || !frame->exposures || frame->exposure_count == 0 || !face) return 0.0f;
    const rgbs_grid *grid = frame->exposures[0].rgbs;
    if (!grid || !grid->cells) return 0.0f;
    // May run the frame analysis under its mutex; later calls for the same frame reuse that grid.
    const uint8_t *luma = atbx_get_luminance_grid(frame, 0);
    const fill_rect &r = face->face_rect;
    if (!luma || r.y0 >= r.y1 || !face->skin_mask.data) return 0.0f;
    // The rectangle is read only where both the grid and the face's mask
    // have it, each by its own row length.
    const mask &m = face->skin_mask;
    const int32_t x0 = std::max(r.x0, 0), y0 = std::max(r.y0, 0);
    const int32_t x1 = std::min({r.x1, int32_t(grid->width), int32_t(m.width)});
    const int32_t y1 = std::min({r.y1, int32_t(grid->height), int32_t(m.height)});
    uint32_t total = 0, hits = 0;
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) {
            if (m.data[size_t(y) * m.width + size_t(x)] == 0) continue;
            ++total;
            const uint8_t v = luma[size_t(y) * grid->width + size_t(x)];
            // Both bounds count as inside. With 200 skin cells and 50 of them in range the result
            // is 0.25.
            if (v >= low && v <= high) ++hits;
        }
    return total ? float(hits) / float(total) : 0.0f;
}

extern "C" skin_type_record *atbx_analyze_faces_skin_type(atbx_frame *frame) {
    atbx_state *atbx = atbx_of(frame);
    if (!atbx || !frame->exposures || frame->exposure_count == 0) return nullptr;
    const rgbs_grid *grid = frame->exposures[0].rgbs;
    if (!grid || !grid->cells || grid->width == 0 || grid->height == 0 || !frame->pa ||
        !frame->faces || !frame->faces->faces || frame->faces->num_faces <= 0)
        return nullptr;
    // Held to the end, since the filters and the record belong to the toolbox and not to this
    // frame. The returned pointer outlives the lock, and the next call overwrites what it points
    // to.
    const atbx_shared_lock shared(*atbx);
    skin_type_record &record = atbx->skin_type.record;
    const cell_reader cells{*grid, *frame->pa};
    const uint32_t n = std::min<uint32_t>(uint32_t(frame->faces->num_faces), atbx_face_limit);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // Histories go by position in the face list, so faces that swap places also swap filters.
        const uint8_t u = score_face(cells, frame->faces->faces[i], record.face_filters[i]);
        record.face_scores[i] = u;
        sum += u;
    }
    // Unscored faces enter the mean as 50: scores of 80, 50 and 35 give 55.
    int32_t overall = int32_t(sum / n);
    filter_put_data(record.overall_filter, &overall, 0, 0, 0);
    if (filter_get_count(record.overall_filter) == k_full_history)
        filter_get_data(record.overall_filter, &overall);
    record.overall_score = uint8_t(overall);
    record.face_count = int32_t(n);
    return &record;
}
