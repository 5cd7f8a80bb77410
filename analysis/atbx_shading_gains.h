// The shading's application cell by cell: each channel of a grid the caller
// hands over uncorrected times its gain, shifted down by the fraction bits
// and held at the top of the channel's range. The RGBS grids' plain
// reference (atbx_apply_shading_plain) and the HDR grid's correction share it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// A 16-bit gain times an 8-bit value fits 32 bits; a 32-bit value needs 64.
template <typename Value>
using atbx_shading_product_t = std::conditional_t<sizeof(Value) == 1, uint32_t, uint64_t>;

template <typename Value>
Value atbx_shading_corrected(Value raw, uint16_t gain, uint32_t shift,
                             atbx_shading_product_t<Value> max_value) {
    return Value(std::min<atbx_shading_product_t<Value>>(
        max_value, (atbx_shading_product_t<Value>(gain) * raw) >> shift));
}

// Each channel of each cell times its gain; the saturation count stays as
// it came.
template <typename Cell, typename Value = decltype(Cell::gr)>
void atbx_apply_gains(const Cell *raw, Cell *out, size_t cells, const uint16_t *const (&tables)[4],
                      uint32_t shift, atbx_shading_product_t<Value> max_value) {
    const uint16_t *gr = tables[0], *r = tables[1], *b = tables[2], *gb = tables[3];
    for (size_t c = 0; c < cells; ++c) {
        out[c].gr = atbx_shading_corrected(raw[c].gr, gr[c], shift, max_value);
        out[c].r = atbx_shading_corrected(raw[c].r, r[c], shift, max_value);
        out[c].b = atbx_shading_corrected(raw[c].b, b[c], shift, max_value);
        out[c].gb = atbx_shading_corrected(raw[c].gb, gb[c], shift, max_value);
        out[c].saturation = raw[c].saturation;
    }
}
