// The per-cell passes of the gamma estimate and local contrast, cell by cell:
// the plain references.
#include <algorithm>

#include "adaptation/gtm_cells_kernel.h"
#include "adaptation/gtm_numeric.h"

namespace zo {

namespace {

// Turns statistics cells of one exposure, or of a pair, into levels from 0 to 1, and multiplies
// levels by the curve's table entry. Mapping works in place on normalised levels, so it comes
// second; the rendered pass chains both through `out`. No state lasts between calls. Several fast
// forms finish their leftover cells in these loops, so a changed order of operations here must be
// matched in the lanes.
constexpr float table_top = static_cast<float>(gtm_table_top);

}  // namespace

void gtm_normalised_cells_plain(const rgbs_cell *cells, int32_t count, float black, float span,
                                float *out) {
    for (int32_t i = 0; i < count; ++i)
        out[i] = gtm_normalised_level(gtm_cell_top(cells[i]), black, span);
}

void gtm_two_exposure_cells_plain(const rgbs_cell *shorter, const rgbs_cell *longer, int32_t count,
                                  float ratio, float black, float span, float *out) {
    const auto merged = [ratio](uint8_t s, uint8_t l) {
        return std::max(static_cast<float>(s) * ratio, static_cast<float>(l));
    };
    for (int32_t i = 0; i < count; ++i) {
        const rgbs_cell &s = shorter[i], &l = longer[i];
        const float green = (merged(s.gr, l.gr) + merged(s.gb, l.gb)) / 2.0f;
        const float top = std::max({merged(s.r, l.r), merged(s.b, l.b), green});
        // With ratio 4, a short byte of 200 counts as 800 and beats a long 255; a top of 800 gives
        // 800 / 1024 = 0.78125 before black and span.
        out[i] = gtm_normalised(top / (256.0f * ratio), black, span);
    }
}

bool gtm_floored_levels_plain(const float *cells, int32_t n, float floor, float *levels,
                              double *sum) {
    double linear = 0.0;
    bool within_unit = true;
    for (int32_t i = 0; i < n; ++i) {
        // A NaN cell stays NaN, as std::max keeps its first argument unless it is smaller, and the
        // sum turns NaN too.
        levels[i] = std::max(cells[i], floor);
        linear += levels[i];
        within_unit &= cells[i] <= 1.0f;
    }
    *sum = linear;
    return within_unit;
}

void gtm_mapped_cells_plain(float *cells, int32_t count, const float *lut) {
    for (int32_t i = 0; i < count; ++i) {
        const float v = cells[i];
        // NaN fails this test and the next one's inner comparison, so it never reaches the table
        // lookup.
        if (v >= 1.0f)
            cells[i] = gtm_clamp(lut[gtm_table_top], 0.0f, 1.0f);
        else if (!(v > 0.0f))
            cells[i] = 0.0f;
        else
            cells[i] = gtm_clamp(v * gtm_table_at(lut, gtm_table_size, table_top * v), 0.0f, 1.0f);
    }
}

void gtm_rendered_cells_plain(const rgbs_cell *cells, int32_t count, float black, float span,
                              const float *lut, float *out) {
    gtm_normalised_cells_plain(cells, count, black, span, out);
    gtm_mapped_cells_plain(out, count, lut);
}

}  // namespace zo
