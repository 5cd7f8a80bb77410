// The skin statistics of one face: the face rectangle split by the face's
// roll into the half that holds the forehead and the half that holds the
// chin, widened toward the hair side, and per half the cells scored by how
// close their chromaticity lies to the reference skin.
#include <algorithm>
#include <cstdint>

#include "analysis/face_analysis.h"
#include "awb/awb_state.h"
#include "toolkit/saturating_cast.h"

namespace zo {

namespace {

constexpr float min_score = 0.0001f;

// The widening of a side: a quarter of it, 2 cells for sides below 12.
int64_t widening(int64_t side) {
    return side < 12 ? 2 : side / 4;
}

}  // namespace

int64_t awb_face_roll(const awb_frame_inputs &in, int32_t id) {
    const face_state *fs = in.faces;
    if (!fs || !fs->faces || fs->num_faces <= 0) return 0;
    const int32_t n = std::min(fs->num_faces, int32_t{ATBX_FACES_MAX});
    for (int32_t i = 0; i < n; ++i)
        if (fs->faces[i].id == id) return fs->faces[i].angle_1;
    return 0;
}

namespace {

// Luma limits of skin cells: darker in gain, where noise dominates the
// shadows.
void luma_limits(const awb_frame_inputs &in, const awb_tuning_block &b, int32_t &lo, int32_t &hi) {
    const float g = in.default_total_gain;
    float d = b.dark_scale;
    if (g < 8.0f) {
        const float quarter = d / 4.0f;
        d = g <= 2.1f ? quarter : quarter + (g - 2.1f) / 5.9f * (d - quarter);
    }
    const float bins = static_cast<float>(b.histogram_bins);
    lo = std::min(8, saturating_trunc<int32_t>(d * b.face_luma_low * bins));
    hi = saturating_trunc<int32_t>(b.bright_scale * b.face_luma_high * bins);
}

}  // namespace

void awb_face_region(float radius_squared, const awb_frame_inputs &in, const face_analysis &faces,
                     const float reference[2], awb_state &awb, awb_face_sums &out,
                     uint32_t face_index, bool with_complement) {
    const rgbs_grid *grid = awb_face_grid(in);
    if (!grid || !faces.entries || face_index >= faces.face_count || face_index >= ATBX_FACES_MAX)
        return;
    const face_entry &face = faces.entries[face_index];
    // The face's rectangle comes from outside: its sides are worked in 64
    // bits, so no coordinate can overflow.
    const int64_t width = grid->width, height = grid->height;
    int64_t left = face.face_rect.x0, top = face.face_rect.y0;
    int64_t right = face.face_rect.x1, bottom = face.face_rect.y1;
    const int64_t roll = awb_face_roll(in, face.id);
    // Halves by rows when the face is upright or upside down, else by
    // columns; the widened side is the top of the head.
    const bool upright = roll > -46 && roll < 46;
    const bool by_rows = upright || roll > 134 || roll < -134;
    int64_t split = 0;
    if (by_rows) {
        split = top + (bottom - top) / 2;
        const int64_t e = widening(bottom - top);
        if (upright)
            top -= e;
        else
            bottom += e;
    } else {
        split = left + (right - left) / 2;
        const int64_t e = widening(right - left);
        if (roll > 0)
            right += e;
        else
            left -= e;
    }
    // The face analysis may have mapped the face onto another exposure's
    // grid: only cells of the grid read here are visited.
    left = std::clamp<int64_t>(left, 0, width);
    right = std::clamp<int64_t>(right, 0, width);
    top = std::clamp<int64_t>(top, 0, height);
    bottom = std::clamp<int64_t>(bottom, 0, height);

    int32_t lo = 0, hi = 0;
    luma_limits(in, awb.config.block, lo, hi);
    const af_grid *af = in.exposures[awb_default_exposure(in)].af;
    const int32_t *responses = af && af->width == grid->width && af->height == grid->height
                                   ? af->filter_response_1
                                   : nullptr;
    const bool scored = awb.buffers.skin_polygon != nullptr && radius_squared > 0.0f;
    for (int64_t y = top; y < bottom; ++y) {
        for (int64_t x = left; x < right; ++x) {
            const size_t at = static_cast<size_t>(y) * grid->width + static_cast<size_t>(x);
            const rgbs_cell &c = grid->cells[at];
            const int32_t g = (int32_t{c.gr} + c.gb) / 2;
            const int32_t luma = (int32_t{c.r} + g + c.b) / 3;
            if (!(lo < luma && luma < hi)) continue;
            const int half = (by_rows ? y : x) < split ? 0 : 1;
            float w0 = 1.0f;
            if (responses && responses[at] >= 1) w0 = 1.0f / static_cast<float>(responses[at]);
            float s = 0.0f;
            if (scored && g != 0) {
                const float gf = static_cast<float>(g);
                const float dr = static_cast<float>(c.r) / gf - reference[0];
                const float db = static_cast<float>(c.b) / gf - reference[1];
                const float d2 = dr * dr + db * db;
                if (d2 < radius_squared) s = 1.0f - d2 / radius_squared;
            }
            if (s > min_score) {
                out.weight_sums[half] += s;
                out.counts[half] += 1;
            }
            const float rgb[3] = {static_cast<float>(c.r), static_cast<float>(g),
                                  static_cast<float>(c.b)};
            for (int k = 0; k < 3; ++k) {
                out.sums[half][k] += w0 * s * rgb[k];
                if (with_complement) out.sums[2 + half][k] += (1.0f - s) * rgb[k];
            }
        }
    }
}

}  // namespace zo

extern "C" void awb_face_region_statistics(float radius_squared, atbx_frame *frame,
                                           const face_analysis *faces, const float reference[2],
                                           awb_state *awb, float sums[4][3], float weight_sums[2],
                                           int32_t counts[2], uint32_t face_index,
                                           uint8_t with_complement) {
    if (!awb || !faces || !reference || !sums || !weight_sums || !counts) return;
    zo::awb_face_sums s{};
    zo::awb_face_region(radius_squared, awb_read_frame_inputs(zo::frame_view(frame)), *faces,
                        reference, *awb, s, face_index, with_complement != 0);
    for (int h = 0; h < 4; ++h)
        for (int k = 0; k < 3; ++k) sums[h][k] += s.sums[h][k];
    for (int h = 0; h < 2; ++h) {
        weight_sums[h] += s.weight_sums[h];
        counts[h] += s.counts[h];
    }
}
