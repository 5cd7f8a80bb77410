/*
 * Interpolates in integer tables, inverts 3x3 matrices, compares images and histograms, and
 * rescales 16-bit tables. The PSNR is derived from the mean squared error, and the two histogram
 * distances share one template that differs only in the term applied to each bin. Null or empty
 * input is not reported as an error: a function then returns a fixed value or leaves its output
 * alone.
 */
#include "toolkit/numeric.h"

#include <cmath>
#include <cstddef>

#include "toolkit/saturating_cast.h"

namespace {

// The sums come from the caller and are not checked against the bins. For a = {1, 3} with sum 4
// and b = {1, 1} with sum 2 the bin differences are -0.25 and 0.25, which gives 0.5 for L1 and
// 0.125 for L2.
template <typename T, typename Sum, typename Term>
float normalized_distance(const T *a, Sum sum_a, const T *b, Sum sum_b, uint32_t n, Term term) {
    if (n == 0 || a == nullptr || b == nullptr) return 0.0f;
    const float scale_a = sum_a != 0 ? 1.0f / static_cast<float>(sum_a) : 0.0f;
    const float scale_b = sum_b != 0 ? 1.0f / static_cast<float>(sum_b) : 0.0f;
    float distance = 0.0f;
    for (uint32_t i = 0; i < n; ++i)
        distance += term(static_cast<float>(a[i]) * scale_a - static_cast<float>(b[i]) * scale_b);
    return distance;
}

}  // namespace

extern "C" {

int32_t linear_interpolate_i(const int32_t *x, const int32_t *y, uint32_t n, int32_t query,
                             interpolation_weights *weights) {
    if (n == 0 || x == nullptr || y == nullptr) return 0;
    const uint32_t last = n - 1;
    if (n == 1 || query <= x[0]) {
        if (weights) *weights = {0, 0, 1.0f, 0.0f};
        return y[0];
    }
    if (query < x[last]) {
        for (uint32_t i = 1; i < n; ++i) {
            // Stops at the first entry that reaches query. Skipping entries that do not rise above
            // their predecessor keeps d positive, so repeated x values cannot cause a division by
            // zero.
            if (x[i] < query || x[i] <= x[i - 1]) continue;
            // Table spans and values of full 32-bit range overflow a 32-bit
            // numerator; its magnitude stays below max|y| x d < 2^63.
            const int64_t above = int64_t{x[i]} - query;
            const int64_t below = int64_t{query} - x[i - 1];
            const int64_t d = int64_t{x[i]} - x[i - 1];
            const int64_t numerator = int64_t{y[i - 1]} * above + int64_t{y[i]} * below;
            if (weights) {
                const float fd = static_cast<float>(d);
                *weights = {i - 1, i, static_cast<float>(above) / fd,
                            static_cast<float>(below) / fd};
            }
            // For x = {0, 10}, y = {0, -5} and query 3, above is 7 and below is 3, so the
            // numerator is -15 and the result -1, with weights 0.7 and 0.3.
            return static_cast<int32_t>(numerator / d);
        }
    }
    if (weights) *weights = {last, last, 0.0f, 1.0f};
    return y[last];
}

void invert_3x3_matrix(const float *in, float *out) {
    if (in == nullptr || out == nullptr) return;
    const float det = in[0] * in[4] * in[8] - in[0] * in[5] * in[7] + in[5] * in[1] * in[6] -
                      in[1] * in[3] * in[8] - in[4] * in[2] * in[6] + in[3] * in[2] * in[7];
    float r;
    // At a determinant of 1e-6 the plain reciprocal is already 1e6, so the clamp joins it without
    // a jump. A determinant of exactly 0 takes the positive branch.
    if (det >= 0.0f && det < 1e-6f) {
        r = 1e6f;
    } else if (det < 0.0f && det > -1e-6f) {
        r = -1e6f;
    } else {
        r = 1.0f / det;
    }
    const float adj[9] = {
        in[4] * in[8] - in[5] * in[7], in[2] * in[7] - in[1] * in[8], in[1] * in[5] - in[2] * in[4],
        in[5] * in[6] - in[3] * in[8], in[0] * in[8] - in[2] * in[6], in[2] * in[3] - in[0] * in[5],
        in[3] * in[7] - in[4] * in[6], in[1] * in[6] - in[0] * in[7], in[0] * in[4] - in[1] * in[3],
    };
    // in and out may be the same matrix, so nothing is stored before here.
    for (int m = 0; m < 9; ++m) out[m] = adj[m] * r;
}

double get_mse(const uint16_t *a, const uint16_t *b, uint32_t n, int16_t shift_a, int16_t shift_b) {
    if (n == 0 || a == nullptr || b == nullptr) return 0.0;
    // A shift of 2 scales by 0.25, so 1023 counts as 255.75; a negative shift scales up. This
    // brings images of different bit depths to one range.
    const float scale_a = static_cast<float>(std::pow(2.0, -static_cast<double>(shift_a)));
    const float scale_b = static_cast<float>(std::pow(2.0, -static_cast<double>(shift_b)));
    double sum = 0.0;
    for (uint32_t i = 0; i < n; ++i) {
        const float e = static_cast<float>(a[i]) * scale_a - static_cast<float>(b[i]) * scale_b;
        sum += static_cast<double>(e) * static_cast<double>(e);
    }
    return sum / n;
}

float get_psnr(const uint16_t *a, const uint16_t *b, uint32_t n, int16_t shift_a, int16_t shift_b,
               uint16_t peak) {
    // The error is measured after the shifts, so peak must be given on that scale: peak 255 with a
    // mean squared error of 1 gives about 48.1 dB. Empty or null input has error 0 and so yields
    // 999.
    const double mse = get_mse(a, b, n, shift_a, shift_b);
    if (mse == 0.0) return 999.0f;
    // 65535^2 does not fit the 32-bit int that uint16 arithmetic promotes to.
    const uint64_t peak_squared = uint64_t{peak} * peak;
    return static_cast<float>(10.0 * std::log10(static_cast<double>(peak_squared) / mse));
}

float normalize_and_calculate_L1_distance(const int32_t *a, int32_t sum_a, const int32_t *b,
                                          int32_t sum_b, uint32_t n) {
    return normalized_distance(a, sum_a, b, sum_b, n, [](float e) { return std::fabs(e); });
}

float normalize_and_calculate_L2_distance(const uint32_t *a, uint32_t sum_a, const uint32_t *b,
                                          uint32_t sum_b, uint32_t n) {
    return normalized_distance(a, sum_a, b, sum_b, n, [](float e) { return e * e; });
}

void normalize_array_uint16(uint16_t *values, uint32_t n, uint32_t numerator,
                            uint32_t denominator) {
    if (values == nullptr || n == 0 || denominator == 0) return;
    for (uint32_t i = 0; i < n; ++i) {
        // The added 0.5 turns the later truncation into rounding: 5 x 1 / 2 becomes 3.0 and is
        // stored as 3.
        const float scaled = static_cast<float>(values[i]) * static_cast<float>(numerator) /
                                 static_cast<float>(denominator) +
                             0.5f;
        // Keeping only the low 16 bits would turn a slight overshoot into a
        // tiny gain; the table is better off pinned at its largest value.
        values[i] = zo::saturating_trunc<uint16_t>(scaled);
    }
}

}  // extern "C"
