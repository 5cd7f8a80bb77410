// Chromatic adaptation in the cone space of the Bradford transform: how much
// of the light's cast the picture keeps (by CCT and lux level), the matrix
// that keeps it in one of seven RGB spaces, and its product with the colour
// matrices.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "adaptation/pa_module.h"
#include "adaptation/pa_state.h"
#include "core/config/makernote_record_ids.h"
#include "toolkit/matrix_product.h"

namespace zo {

namespace {

using dmat = std::array<double, 9>;
using fmat = std::array<float, 9>;

struct xy {
    double x;
    double y;
};

constexpr dmat multiply(const dmat &a, const dmat &b) {
    dmat p{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) p[3 * i + j] += a[3 * i + k] * b[3 * k + j];
    return p;
}

constexpr dmat inverse(const dmat &m) {
    const double c00 = m[4] * m[8] - m[5] * m[7], c01 = m[5] * m[6] - m[3] * m[8],
                 c02 = m[3] * m[7] - m[4] * m[6];
    const double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
    return {c00 / det, (m[2] * m[7] - m[1] * m[8]) / det, (m[1] * m[5] - m[2] * m[4]) / det,
            c01 / det, (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
            c02 / det, (m[1] * m[6] - m[0] * m[7]) / det, (m[0] * m[4] - m[1] * m[3]) / det};
}

// RGB to XYZ of an RGB space from its primaries and white, white Y = 1: the
// primaries' XYZ (Y = 1) as columns, each scaled so that RGB (1, 1, 1) is the
// white.
constexpr dmat rgb_to_xyz(xy r, xy g, xy b, xy w) {
    const dmat p = {r.x / r.y,
                    g.x / g.y,
                    b.x / b.y,
                    1.0,
                    1.0,
                    1.0,
                    (1.0 - r.x - r.y) / r.y,
                    (1.0 - g.x - g.y) / g.y,
                    (1.0 - b.x - b.y) / b.y};
    const double white[3] = {w.x / w.y, 1.0, (1.0 - w.x - w.y) / w.y};
    const dmat q = inverse(p);
    double s[3] = {};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) s[i] += q[3 * i + k] * white[k];
    dmat n{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) n[3 * i + j] = p[3 * i + j] * s[j];
    return n;
}

// The published Bradford cone-response matrix (XYZ to sharpened LMS).
constexpr dmat bradford_cone = {0.8951, 0.2664, -0.1614, -0.7502, 1.7135,
                                0.0367, 0.0389, -0.0685, 1.0296};
// The D65 white of the RGB spaces below.
constexpr xy d65 = {0.31271, 0.32902};

constexpr dmat bt709 = rgb_to_xyz({0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, d65);
constexpr dmat ebu3213 = rgb_to_xyz({0.64, 0.33}, {0.29, 0.60}, {0.15, 0.06}, d65);
constexpr dmat bt2020 = rgb_to_xyz({0.708, 0.292}, {0.170, 0.797}, {0.131, 0.046}, d65);
constexpr dmat display_p3 = rgb_to_xyz({0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}, d65);
constexpr dmat adobe_rgb = rgb_to_xyz({0.64, 0.33}, {0.21, 0.71}, {0.15, 0.06}, d65);
// ITU-R BT.2100 ICtCp: LMS from BT.2020 RGB, so XYZ to LMS is this matrix
// after the inverse of BT.2020's, and LMS to XYZ the other way round.
constexpr dmat ictcp_lms_from_bt2020 = {1688 / 4096.0, 2146 / 4096.0, 262 / 4096.0,
                                        683 / 4096.0,  2951 / 4096.0, 462 / 4096.0,
                                        99 / 4096.0,   309 / 4096.0,  3688 / 4096.0};
constexpr dmat ictcp_lms = multiply(bt2020, inverse(ictcp_lms_from_bt2020));

// B_t takes RGB of space t into cone space, A_t back.
struct bradford_pair {
    fmat a;
    fmat b;
};

constexpr fmat to_float(const dmat &m) {
    fmat f{};
    for (int i = 0; i < 9; ++i) f[i] = static_cast<float>(m[i]);
    return f;
}

constexpr bradford_pair pair_of(const dmat &rgb_to_xyz_matrix) {
    const dmat b = multiply(bradford_cone, rgb_to_xyz_matrix);
    return {to_float(inverse(b)), to_float(b)};
}

constexpr uint32_t identity_type = 4;
constexpr std::array<bradford_pair, 8> pairs = {
    pair_of(bt709),  pair_of(ebu3213),   pair_of(bt709),      pair_of(bt2020),
    bradford_pair{}, pair_of(ictcp_lms), pair_of(display_p3), pair_of(adobe_rgb)};

// The white in cone space is read against these: Y scale, reference white
// and the luminance of a cone-space vector.
constexpr float y_scale = 0.948293f;
constexpr float reference_white[3] = {1.20488f, 0.948293f, 0.908709f};
constexpr float luminance_weights[3] = {0.432156f, 0.518479f, 0.049307f};

float lerp(float a, float b, float t) {
    return a + t * (b - a);
}

struct bradford_values {
    float lux_low;
    float lux_high;
    float reduction_low;
    float reduction_high;
    float x_ratio;
    float z_ratio;
};

bradford_values values_of(const bradford_entry &e) {
    return {float(e.lux_low),
            float(e.lux_high),
            float(e.reduction_low_lux),
            float(e.reduction_high_lux),
            float(e.white_x_ratio) / 1024.0f,
            float(e.white_z_ratio) / 1024.0f};
}

bradford_values interpolate(const bradford_entry *table, uint32_t count, float cct) {
    if (count == 1) return values_of(table[0]);
    cct = std::max(float(table[0].cct), std::min(cct, float(table[count - 1].cct)));
    uint32_t i = 0;
    while (i < count - 2 && !(cct < float(table[i + 1].cct))) ++i;
    const float c0 = table[i].cct, c1 = table[i + 1].cct;
    const bradford_values a = values_of(table[i]);
    // Two rows of one CCT give no direction to interpolate in; the first
    // holds.
    if (std::abs(c1 - c0) < 1e-4f) return a;
    const bradford_values b = values_of(table[i + 1]);
    const float t = (cct - c0) / (c1 - c0);
    return {lerp(a.lux_low, b.lux_low, t),
            lerp(a.lux_high, b.lux_high, t),
            lerp(a.reduction_low, b.reduction_low, t),
            lerp(a.reduction_high, b.reduction_high, t),
            lerp(a.x_ratio, b.x_ratio, t),
            lerp(a.z_ratio, b.z_ratio, t)};
}

void write_records(makernote *mkn, const bradford_values &v, float reduction) {
    const debug_record_ids &ids = debug_records;
    add_record(mkn, ids.pa_bradford_x_ratio, &v.x_ratio, 1);
    add_record(mkn, ids.pa_bradford_z_ratio, &v.z_ratio, 1);
    add_record(mkn, ids.pa_bradford_lux_low, &v.lux_low, 1);
    add_record(mkn, ids.pa_bradford_lux_high, &v.lux_high, 1);
    add_record(mkn, ids.pa_bradford_reduction_low_lux, &v.reduction_low, 1);
    add_record(mkn, ids.pa_bradford_reduction_high_lux, &v.reduction_high, 1);
    add_record(mkn, ids.pa_bradford_reduction, &reduction, 1);
}

}  // namespace

bool bradford_matrix_pair(uint32_t type, float a[9], float b[9]) {
    if (type == identity_type || type >= pairs.size()) return false;
    std::copy(pairs[type].a.begin(), pairs[type].a.end(), a);
    std::copy(pairs[type].b.begin(), pairs[type].b.end(), b);
    return true;
}

void pa_delete_bradford_records(makernote *mkn) {
    const debug_record_ids &ids = debug_records;
    for (const makernote_record &record :
         {ids.pa_bradford_x_ratio, ids.pa_bradford_z_ratio, ids.pa_bradford_lux_low,
          ids.pa_bradford_lux_high, ids.pa_bradford_reduction_low_lux,
          ids.pa_bradford_reduction_high_lux, ids.pa_bradford_reduction})
        delete_record(mkn, record);
}

}  // namespace zo

extern "C" void get_bradford_adaptation_parameters(makernote *mkn, const zo::bradford_entry *table,
                                                   uint32_t count, float *degree, float *x_ratio,
                                                   float *z_ratio, float cct, float lux) {
    if (!degree || !x_ratio || !z_ratio) return;
    *degree = 0.0f;
    *x_ratio = 1.0f;
    *z_ratio = 1.0f;
    if (!table || count == 0) {
        zo::pa_delete_bradford_records(mkn);
        return;
    }
    const zo::bradford_values v = zo::interpolate(table, count, cct);
    float r;
    if (lux >= v.lux_high)
        r = v.reduction_high;
    else if (lux <= v.lux_low)
        r = v.reduction_low;
    else
        r = zo::lerp(v.reduction_low, v.reduction_high,
                     (lux - v.lux_low) / (v.lux_high - v.lux_low));
    *degree = 1.0f - r / 100.0f;
    *x_ratio = v.x_ratio;
    *z_ratio = v.z_ratio;
    zo::write_records(mkn, v, r);
}

extern "C" void compute_bradford_adaptation_matrix(uint32_t type, float out[9], float degree,
                                                   float x_ratio, float z_ratio) {
    if (!out) return;
    if (type == zo::identity_type || type >= zo::pairs.size()) {
        for (int i = 0; i < 9; ++i) out[i] = i % 4 == 0 ? 1.0f : 0.0f;
        return;
    }
    const float v[3] = {degree * x_ratio * zo::y_scale + (1.0f - degree) * zo::reference_white[0],
                        zo::y_scale,
                        degree * z_ratio * zo::y_scale + (1.0f - degree) * zo::reference_white[2]};
    // The white's cone response, always through the BT.709 pair.
    const zo::fmat &b0 = zo::pairs[0].b;
    float w[3];
    for (int i = 0; i < 3; ++i)
        w[i] = b0[3 * i] * v[0] + b0[3 * i + 1] * v[1] + b0[3 * i + 2] * v[2];
    const float h = zo::luminance_weights[0] * w[0] + zo::luminance_weights[1] * w[1] +
                    zo::luminance_weights[2] * w[2];
    const zo::bradford_pair &pair = zo::pairs[type];
    // out = A diag(w / h) B.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 3; ++k) sum += pair.a[3 * i + k] * (w[k] / h) * pair.b[3 * k + j];
            out[3 * i + j] = sum;
        }
}

extern "C" void apply_bradford_adaptation_to_ccm(const float m[9], uint32_t count,
                                                 float (*matrices)[9]) {
    if (!m || !matrices) return;
    constexpr int32_t row = 3 * sizeof(float), col = sizeof(float);
    for (uint32_t i = 0; i < count; ++i) {
        float product[9];
        mul_mm(m, row, col, 3, 3, matrices[i], row, col, 3, 3, product, row, col);
        std::memcpy(matrices[i], product, sizeof product);
    }
}
