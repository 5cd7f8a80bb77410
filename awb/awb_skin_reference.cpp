// The skin reference polygon: the tuned skin colours, which are given as the
// picture shows them after colour correction, mapped back into the sensor's
// chromaticity for a hypothesised white point.
#include "awb/awb_state.h"
#include "toolkit/convex_hull.h"

namespace zo {

namespace {

// A corrected colour whose inverse maps to a non-positive sensor value is
// held there, as the preference targets are.
constexpr float min_sensor_value = 0.05f;

}  // namespace

void awb_map_skin_points(awb_state &awb, const float inverse[9], float r_per_g, float b_per_g) {
    awb_tuned_buffers &b = awb.buffers;
    b.skin_polygon = nullptr;
    const awb_tuning_block &block = awb.config.block;
    const uint32_t count = block.skin_point_count;
    if (!block.skin_points || !b.transformed_skin_points || !b.skin_hull_scratch || count == 0)
        return;
    for (uint32_t i = 0; i < count; ++i) {
        const float c[3] = {block.skin_points[i].x, 1.0f, block.skin_points[i].y};
        float v[3];
        for (int row = 0; row < 3; ++row) {
            const float s =
                inverse[3 * row] * c[0] + inverse[3 * row + 1] * c[1] + inverse[3 * row + 2] * c[2];
            v[row] = s > min_sensor_value ? s : min_sensor_value;
        }
        // Balanced by the white point, the skin reads v; the sensor saw it
        // times the white point.
        b.transformed_skin_points[i] = {r_per_g * v[0] / v[1], b_per_g * v[2] / v[1], 0.0f};
    }
    polygon *p = create_convex_polygon(b.transformed_skin_points, static_cast<int32_t>(count), 1,
                                       static_cast<polygon_vertex *>(b.skin_hull_scratch), 0,
                                       b.skin_hull_scratch_size);
    b.skin_polygon = p && is_polygon_valid(p) && p->valid ? p : nullptr;
}

bool awb_skin_centre(const awb_state &awb, polygon_vertex &out) {
    const polygon *p = awb.buffers.skin_polygon;
    out = {0.0f, 0.0f, 0.0f};
    if (!p || p->count <= 0) return false;
    for (int32_t i = 0; i < p->count; ++i) {
        out.x += p->vertices[i].x;
        out.y += p->vertices[i].y;
    }
    out.x /= static_cast<float>(p->count);
    out.y /= static_cast<float>(p->count);
    return true;
}

}  // namespace zo

extern "C" void awb_transform_reference_points(awb_state *awb, const float matrix[9], float r_per_g,
                                               float b_per_g) {
    if (!awb || !matrix) return;
    zo::awb_map_skin_points(*awb, matrix, r_per_g, b_per_g);
}
