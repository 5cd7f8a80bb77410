/*
 * Converts points and rectangles by scaling each axis separately in integer arithmetic. Both entry
 * points check the systems before any scaling, because map_axis divides by the source extent and,
 * for cells, takes one off the target extent. A rectangle goes through the point conversion twice,
 * its start corner rounded down and its end corner rounded up, and an axis on which it covers
 * nothing of the source is then collapsed to its start.
 */
#include "platform/zo_coordinate.h"

#include <algorithm>
#include <cstdint>

namespace {

bool usable(const zo_coordinate_system *s) {
    return s != nullptr && s->right > s->left && s->bottom > s->top;
}

zo_coordinate_point origin(const zo_coordinate_system *target) {
    if (target == nullptr) return {0, 0};
    return {target->left, target->top};
}

// Maps v from [src_lo, src_hi] onto [dst_lo, dst_hi]. Both extents are positive
// and below 2^32, so their product fits in unsigned 64 bits.
int32_t map_axis(int32_t v, int32_t src_lo, int32_t src_hi, int32_t dst_lo, int32_t dst_hi,
                 int32_t mode) {
    // Widened before subtracting, since an extent from a negative to a positive bound can exceed
    // int32_t.
    const auto src_len = static_cast<uint64_t>(static_cast<int64_t>(src_hi) - src_lo);
    const auto dst_len = static_cast<uint64_t>(static_cast<int64_t>(dst_hi) - dst_lo);
    // Clamping keeps the offset within 0..src_len, so the unsigned cast cannot wrap and q stays at
    // most dst_len.
    const auto offset = static_cast<uint64_t>(std::clamp<int64_t>(v, src_lo, src_hi) - src_lo);
    const uint64_t scaled = offset * dst_len;
    uint64_t q = scaled / src_len;
    uint64_t high = dst_len;
    if (mode == zo_coordinate_end) {
        // With 0..8192 onto 0..16, v = 1000 gives 16000 / 8192: q is 1 with a remainder, so an end
        // becomes 2 while a start stays 1.
        if (q * src_len != scaled) ++q;
    } else if (mode == zo_coordinate_cell) {
        // The source's exclusive end, 8192 in that example, gives q = 16, which is held to the
        // last cell, 15.
        high = dst_len - 1;
    }
    return static_cast<int32_t>(static_cast<int64_t>(dst_lo) +
                                static_cast<int64_t>(std::min(q, high)));
}

bool known_mode(int32_t mode) {
    return mode == zo_coordinate_end || mode == zo_coordinate_start || mode == zo_coordinate_cell;
}

}  // namespace

extern "C" {

zo_coordinate_point zo_coordinate_convert(const zo_coordinate_system *source,
                                          const zo_coordinate_system *target,
                                          zo_coordinate_point point, int32_t mode) {
    if (!usable(source) || !usable(target) || !known_mode(mode)) return origin(target);
    return {map_axis(point.x, source->left, source->right, target->left, target->right, mode),
            map_axis(point.y, source->top, source->bottom, target->top, target->bottom, mode)};
}

result_code zo_coordinate_convert_rect(const zo_coordinate_system *source,
                                       const zo_coordinate_rect *rect,
                                       const zo_coordinate_system *target,
                                       zo_coordinate_rect *out) {
    if (out == nullptr) return result_bad_argument;
    // Written before the remaining checks so that a failure leaves an empty rectangle; rect is
    // read afterwards, so it must not be the same object as out.
    const zo_coordinate_point o = origin(target);
    *out = {o.x, o.y, o.x, o.y};
    if (rect == nullptr || !usable(source) || !usable(target)) return result_bad_argument;
    const zo_coordinate_point a =
        zo_coordinate_convert(source, target, {rect->left, rect->top}, zo_coordinate_start);
    const zo_coordinate_point b =
        zo_coordinate_convert(source, target, {rect->right, rect->bottom}, zo_coordinate_end);
    // Rounding the end up would give an empty or inverted rectangle a cell;
    // it stays empty at its start instead.
    const bool empty_x = std::clamp(rect->right, source->left, source->right) <=
                         std::clamp(rect->left, source->left, source->right);
    const bool empty_y = std::clamp(rect->bottom, source->top, source->bottom) <=
                         std::clamp(rect->top, source->top, source->bottom);
    *out = {a.x, a.y, empty_x ? a.x : std::max(a.x, b.x), empty_y ? a.y : std::max(a.y, b.y)};
    return result_ok;
}

}  // extern "C"
