// Colour-filter-array orders: where each colour sits in the repeating pattern
// of a colour-order code, and the 4x4 map of colour ids built from it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "zo_kvo.h"

#ifdef __cplusplus
extern "C" {
#endif

// A site of the pattern: x the column, y the row.
typedef struct color_site {
    uint8_t x;
    uint8_t y;
} color_site;

typedef struct color_order_sites {
    color_site r;
    color_site gr;
    color_site gb;
    color_site b;
    color_site ir;
} color_order_sites;

// The caller's sensor record; only color_order and exposure_flags are read.
// Its layout is shared with the characterization's sensor record.
typedef struct sensor_layout {
    uint16_t leading_words[7];
    uint16_t color_order;
    uint16_t spare;
    uint8_t exposure_flags[16];  // one per site of the 4x4 pattern, row-major
} sensor_layout;

#ifdef __cplusplus
static_assert(sizeof(color_site) == 2);
static_assert(sizeof(color_order_sites) == 10);
static_assert(offsetof(sensor_layout, color_order) == 14);
static_assert(offsetof(sensor_layout, exposure_flags) == 18);
static_assert(sizeof(sensor_layout) == 34);
#endif

// Writes the site of each colour of code into out[0]; for the 4x2 codes
// (128 to 131) out[1] gets the second site of R, Gr, Gb and B. Pairs a code
// has no site for (IR of non-IR codes) keep the caller's bytes.
// result_bad_argument for a NULL out, result_unsupported (out untouched) for
// a code outside the known orders.
ZO_KVO_API result_code check_color_order(uint32_t code, color_order_sites *out);

// 1 for the RGB-IR codes (2x2 and 4x4), else 0.
ZO_KVO_API int32_t is_ir_sensor(uint32_t code);
// 1 for the 4x2 codes with two sites per colour, else 0.
ZO_KVO_API int32_t is_md_sensor(uint32_t code);

// out[row][col] = in[row mod 2][col mod 2], both row-major.
ZO_KVO_API void replicate_2x2_mat(const int32_t *in, int32_t *out);

// 1 when the exposure flags of the 16 sites differ, 0 when they are all equal
// or the sensor is NULL.
ZO_KVO_API int32_t is_sensor_multi_exposure(const sensor_layout *sensor);

// The 4x4 colour-id map of the sensor (0 Gr, 1 R, 2 B, 3 Gb, with 3 on IR
// for the 2x2 RGB-IR orders and 4 on IR for the 4x4 ones); on a
// multi-exposure sensor the sites whose flag is 0 get 4 added.
ZO_KVO_API result_code set_color_id_4x4(const sensor_layout *sensor, int32_t *out);

#ifdef __cplusplus
}
#endif
