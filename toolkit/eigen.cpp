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
    const float d = cov->xx * cov->yy - cov->xy * cov->yx;
    const float q = t * t - 4.0f * d;
    if (q < 0.0f) {
        values[0] = values[1] = 0.0f;
        return;
    }
    const float r = std::sqrt(q);
    values[0] = 0.5f * (t + r);
    values[1] = 0.5f * (t - r);
}

extern "C" void eigvect(const covariance_2x2 *cov, const float *values, float *vectors) {
    if (!cov || !values || !vectors) return;
    const float l0 = values[0], l1 = values[1];
    if (!(cov->yx == 0.0f)) {
        vectors[0] = l0 - cov->yy;
        vectors[1] = l1 - cov->yy;
        vectors[2] = cov->yx;
        vectors[3] = cov->yx;
    } else if (!(cov->xy == 0.0f)) {
        vectors[0] = cov->xy;
        vectors[1] = cov->xy;
        vectors[2] = l0 - cov->xx;
        vectors[3] = l1 - cov->xx;
    } else {
        vectors[0] = 1.0f;
        vectors[1] = 0.0f;
        vectors[2] = 0.0f;
        vectors[3] = 1.0f;
    }
}
