#include "toolkit/eigen.h"

#include <cmath>

static_assert(sizeof(covariance_2x2) == 16);

extern "C" void covariance(const polygon_vertex *points, int32_t from, int32_t to, int32_t n,
                           covariance_2x2 *cov, polygon_vertex mean) {
    if (!cov) return;
    const float s = n > 1 ? 1.0f / static_cast<float>(n - 1) : 1.0f;
    float xx = cov->xx, xy = cov->xy, yy = cov->yy;
    auto visit = [&](int32_t k, float sign) {
        if (k < 0) return;
        const float dx = points[k].x - mean.x, dy = points[k].y - mean.y;
        xx += sign * (dx * dx);
        xy += sign * (dx * dy);
        yy += sign * (dy * dy);
    };
    if (points) {
        if (from < to)
            for (int32_t k = from; k < to; ++k) visit(k, 1.0f);
        else
            for (int32_t k = from; k > to; --k) visit(k, -1.0f);
    }
    cov->xx = s * xx;
    cov->xy = s * xy;
    cov->yx = s * xy;
    cov->yy = s * yy;
}

extern "C" void eigval(const covariance_2x2 *cov, float *values) {
    if (!cov || !values) return;
    const float t = 0.0f + cov->xx + cov->yy;
    // t·t - 4·(xx·yy - xy·yx) written without its cancellation: for a
    // symmetric record it can no longer round below zero when the spread is
    // nearly isotropic, and only a record with xy·yx < 0 has no real
    // eigenvalues.
    const float spread = cov->xx - cov->yy;
    const float q = spread * spread + 4.0f * (cov->xy * cov->yx);
    if (q < 0.0f) {
        values[0] = values[1] = 0.0f;
        return;
    }
    const float r = std::sqrt(q);
    values[0] = 0.5f * (t + r);
    values[1] = 0.5f * (t - r);
}

namespace {

// The eigenvector of l: (l - yy, yx) and (xy, l - xx) are both exact, and
// the larger of them holds no cancelled difference. The first wins a tie,
// and a NaN anywhere keeps it, as when yx alone decided.
void eigenvector(const covariance_2x2 &c, float l, float *x, float *y) {
    const float from_yy = l - c.yy, from_xx = l - c.xx;
    if (std::fabs(c.xy) + std::fabs(from_xx) > std::fabs(from_yy) + std::fabs(c.yx)) {
        *x = c.xy;
        *y = from_xx;
    } else {
        *x = from_yy;
        *y = c.yx;
    }
}

}  // namespace

extern "C" void eigvect(const covariance_2x2 *cov, const float *values, float *vectors) {
    if (!cov || !values || !vectors) return;
    // A NaN counts as an off-diagonal term, so it reaches the vectors.
    if (cov->yx == 0.0f && cov->xy == 0.0f) {
        vectors[0] = 1.0f;
        vectors[1] = 0.0f;
        vectors[2] = 0.0f;
        vectors[3] = 1.0f;
        return;
    }
    eigenvector(*cov, values[0], &vectors[0], &vectors[2]);
    eigenvector(*cov, values[1], &vectors[1], &vectors[3]);
}
