// A depth region's walk in integers. Summed confidence only grows along the
// cells, so the cells below the 15 % mark come first, then the one that
// crosses it, the cells wholly between the marks, the one that crosses the
// 42 % mark and the rest: the counts below the marks say where each stretch
// ends, and only the two crossing cells need the band's fractions. Every
// other sum is of whole numbers the plain form's doubles hold exactly, in
// whatever order they are added.
#include "af/af_depth_region_walk.h"

namespace zo {

namespace {

// The cells from `at` on while their summed confidence stays below mark:
// their confidence-weighted defocus added to sum, their confidence to before.
ZO_KVO_KERNEL_BODY uint32_t walk_below(const depth_region_cells &c, uint32_t at, int64_t mark,
                                       int64_t &sum, int64_t &before) {
    // Locals, which no store through the byte pointer can reach.
    const int32_t *value = c.value;
    const uint8_t *confidence = c.confidence;
    const uint32_t m = c.m;
    int64_t s = sum, b = before;
    for (; at < m && b + confidence[at] < mark; ++at) {
        s += int64_t{value[at]} * confidence[at];
        b += confidence[at];
    }
    sum = s;
    before = b;
    return at;
}

ZO_KVO_KERNEL_BODY depth_region_walk walk_body(const depth_region_cells &c) {
    const uint32_t m = c.m;
    depth_region_walk w = depth_region_walk_start(m);
    const int64_t t15 = w.t15, t42 = w.t42;
    // Every cell's confidence, the sure cells' and the high ones', in any
    // order.
    const int32_t *value = c.value;
    const uint8_t *confidence = c.confidence;
    int64_t total = 0, sure = 0, high_sum = 0, high_weight = 0;
    for (uint32_t j = 0; j < m; ++j) {
        const int64_t cj = confidence[j];
        total += cj;
        const bool high = cj > int64_t{depth_high_confidence_cell};
        high_sum += high ? int64_t{value[j]} * cj : 0;
        high_weight += high ? cj : 0;
        sure += cj >= int64_t{depth_sure_cell} ? cj : 0;
    }
    w.total = total;
    w.sure = sure;
    w.high_sum = double(high_sum);
    w.high_weight = double(high_weight);

    // The cells below the band, then the one that crosses t15 (which may
    // cross t42 as well), then those wholly inside it, then the one that
    // crosses t42: the cells up to it are the top's.
    int64_t top_sum = 0, before = 0;
    const uint32_t nb = walk_below(c, 0, t15, top_sum, before);
    uint32_t count_42 = nb;
    double band_sum = 0.0, band_weight = 0.0;
    if (nb < m) {
        const int64_t cj = c.confidence[nb];
        depth_band_share(before, cj, c.value[nb], t15, t42, band_sum, band_weight);
        w.position_15 = float(nb) + 1.0f - float(double(before + cj - t15) / double(cj));
        int64_t before_42 = before;
        top_sum += int64_t{c.value[nb]} * cj;
        before += cj;
        if (before < t42) {
            const int64_t sum_from = top_sum, weight_from = before;
            count_42 = walk_below(c, nb + 1, t42, top_sum, before);
            band_sum += double(top_sum - sum_from);
            band_weight += double(before - weight_from);
            before_42 = before;
            if (count_42 < m) {
                const int64_t ck = c.confidence[count_42];
                depth_band_share(before, ck, c.value[count_42], t15, t42, band_sum, band_weight);
                top_sum += int64_t{c.value[count_42]} * ck;
                before += ck;
            }
        }
        if (count_42 < m)
            w.position_band_end = float(count_42) + 1.0f -
                                  float(double(t42 - before_42) / double(c.confidence[count_42]));
    }
    w.nb = nb;
    w.count_42 = count_42;
    w.top_sum = double(top_sum);
    w.top_weight = before;
    w.band_sum = band_sum;
    w.band_weight = band_weight;
    return w;
}

ZO_KVO_KERNEL_VARIANTS(depth_region_walk, walk, (const depth_region_cells &c), (c))

}  // namespace

ZO_KVO_KERNEL_FAMILY(depth_walk_region, depth_walk_region_plain, walk);

}  // namespace zo
