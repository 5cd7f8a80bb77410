/*
 * Maps a sensor's color order code to the x, y sites of its colors and to a 4x4 grid of color ids
 * stored row by row. One table ties each code to a pattern kind and its sites; the lookup, the
 * sensor predicates and the grid builder go through it, so an unlisted code is unsupported or
 * answers 0. The builder picks a way to fill the grid by kind, then raises the ids of cells whose
 * exposure flag is 0 when the flags differ.
 */
#include "toolkit/color_order.h"

#include <array>

namespace {

enum class pattern : uint8_t { bayer_2x2, rgbir_2x2, two_sites_4x2, rgbir_4x4 };

struct color_order_entry {
    uint32_t code;
    pattern kind;
    color_order_sites first;   // ir is meaningful only for the RGB-IR kinds
    color_order_sites second;  // used only by the 4x2 kind
};

constexpr color_order_sites sites(uint8_t rx, uint8_t ry, uint8_t grx, uint8_t gry, uint8_t gbx,
                                  uint8_t gby, uint8_t bx, uint8_t by, uint8_t irx = 0,
                                  uint8_t iry = 0) {
    return {{rx, ry}, {grx, gry}, {gbx, gby}, {bx, by}, {irx, iry}};
}

constexpr color_order_sites none{};

// clang-format off
constexpr std::array<color_order_entry, 28> kOrders = {{
    {0, pattern::bayer_2x2, sites(1, 0, 0, 0, 1, 1, 0, 1), none},
    {1, pattern::bayer_2x2, sites(0, 0, 1, 0, 0, 1, 1, 1), none},
    {2, pattern::bayer_2x2, sites(1, 1, 0, 1, 1, 0, 0, 0), none},
    {3, pattern::bayer_2x2, sites(0, 1, 1, 1, 0, 0, 1, 0), none},
    {4, pattern::rgbir_2x2, sites(1, 0, 0, 0, 0, 0, 0, 1, 1, 1), none},
    {5, pattern::rgbir_2x2, sites(1, 0, 1, 1, 1, 1, 0, 1, 0, 0), none},
    {6, pattern::rgbir_2x2, sites(0, 0, 1, 0, 1, 0, 1, 1, 0, 1), none},
    {7, pattern::rgbir_2x2, sites(0, 0, 0, 1, 0, 1, 1, 1, 1, 0), none},
    {8, pattern::rgbir_2x2, sites(1, 1, 1, 0, 1, 0, 0, 0, 0, 1), none},
    {9, pattern::rgbir_2x2, sites(1, 1, 0, 1, 0, 1, 0, 0, 1, 0), none},
    {10, pattern::rgbir_2x2, sites(0, 1, 0, 0, 0, 0, 1, 0, 1, 1), none},
    {11, pattern::rgbir_2x2, sites(0, 1, 1, 1, 1, 1, 1, 0, 0, 0), none},
    {128, pattern::two_sites_4x2, sites(2, 0, 0, 0, 2, 1, 0, 1), sites(3, 0, 1, 0, 3, 1, 1, 1)},
    {129, pattern::two_sites_4x2, sites(0, 0, 2, 0, 0, 1, 2, 1), sites(1, 0, 3, 0, 1, 1, 3, 1)},
    {130, pattern::two_sites_4x2, sites(2, 1, 0, 1, 2, 0, 0, 0), sites(3, 1, 1, 1, 3, 0, 1, 0)},
    {131, pattern::two_sites_4x2, sites(0, 1, 2, 1, 0, 0, 2, 0), sites(1, 1, 3, 1, 1, 0, 3, 0)},
    {256, pattern::rgbir_4x4, sites(2, 0, 0, 1, 1, 0, 0, 0, 1, 1), none},
    {257, pattern::rgbir_4x4, sites(1, 0, 1, 1, 0, 0, 1, 2, 0, 1), none},
    {258, pattern::rgbir_4x4, sites(0, 0, 0, 1, 1, 0, 2, 0, 1, 1), none},
    {259, pattern::rgbir_4x4, sites(1, 2, 1, 1, 0, 0, 1, 0, 0, 1), none},
    {260, pattern::rgbir_4x4, sites(0, 1, 0, 0, 1, 1, 2, 1, 1, 0), none},
    {261, pattern::rgbir_4x4, sites(3, 1, 1, 0, 0, 1, 1, 1, 0, 0), none},
    {262, pattern::rgbir_4x4, sites(2, 1, 0, 0, 1, 1, 0, 1, 1, 0), none},
    {263, pattern::rgbir_4x4, sites(1, 1, 1, 0, 0, 1, 3, 1, 0, 0), none},
}};

// Ids of the 4x4 RGB-IR orders before the code's shift: greens in the R/B
// rows are 3, greens in the IR rows 0, IR 4.
constexpr int32_t kRgbir4x4Base[4][4] = {
    {2, 3, 1, 3},
    {0, 4, 0, 4},
    {1, 3, 2, 3},
    {0, 4, 0, 4},
};
// clang-format on

constexpr int32_t id_gr = 0, id_r = 1, id_b = 2, id_gb = 3, exposure_id_offset = 4;

const color_order_entry *find_order(uint32_t code) {
    for (const auto &e : kOrders)
        if (e.code == code) return &e;
    return nullptr;
}

bool is_kind(uint32_t code, pattern kind) {
    const color_order_entry *e = find_order(code);
    return e != nullptr && e->kind == kind;
}

}  // namespace

extern "C" {

// out needs room for two entries when the code is of the 4x2 kind, since out[1] is written then.
// Fields that do not apply to the kind keep what the caller had in them, and a failed call writes
// nothing.
result_code check_color_order(uint32_t code, color_order_sites *out) {
    if (out == nullptr) return result_bad_argument;
    const color_order_entry *e = find_order(code);
    if (e == nullptr) return result_unsupported;
    out[0].r = e->first.r;
    out[0].gr = e->first.gr;
    out[0].gb = e->first.gb;
    out[0].b = e->first.b;
    if (e->kind == pattern::rgbir_2x2 || e->kind == pattern::rgbir_4x4) out[0].ir = e->first.ir;
    if (e->kind == pattern::two_sites_4x2) {
        out[1].r = e->second.r;
        out[1].gr = e->second.gr;
        out[1].gb = e->second.gb;
        out[1].b = e->second.b;
    }
    return result_ok;
}

int32_t is_ir_sensor(uint32_t code) {
    return is_kind(code, pattern::rgbir_2x2) || is_kind(code, pattern::rgbir_4x4) ? 1 : 0;
}

int32_t is_md_sensor(uint32_t code) {
    return is_kind(code, pattern::two_sites_4x2) ? 1 : 0;
}

// Tiles the 2x2 matrix over the 4x4 one: row 1, column 3 takes in[3]. The two must not overlap, as
// out[2] is written before in[2] is read.
void replicate_2x2_mat(const int32_t *in, int32_t *out) {
    if (in == nullptr || out == nullptr) return;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) out[4 * row + col] = in[2 * (row % 2) + col % 2];
}

// Compares each flag with the first, so uniform flags give 0 whatever their value.
int32_t is_sensor_multi_exposure(const sensor_layout *sensor) {
    if (sensor == nullptr) return 0;
    for (uint8_t flag : sensor->exposure_flags)
        if (flag != sensor->exposure_flags[0]) return 1;
    return 0;
}

result_code set_color_id_4x4(const sensor_layout *sensor, int32_t *out) {
    if (sensor == nullptr || out == nullptr) return result_bad_argument;
    color_order_sites s[2] = {};
    const result_code checked = check_color_order(sensor->color_order, s);
    if (checked != result_ok) return checked;

    const uint32_t code = sensor->color_order;
    // The lookup cannot be null here, as check_color_order has just found the same code.
    const pattern kind = find_order(code)->kind;
    if (kind == pattern::two_sites_4x2) {
        // Each set of sites covers one cell per color within two rows; the row step of 2 repeats
        // it in the lower half, so the two sets fill all 16 cells. For code 128, red at (2, 0) and
        // (3, 0) lands in out[2], out[10], out[3] and out[11].
        for (const color_order_sites &site : s) {
            for (int row = 0; row < 4; row += 2) {
                out[4 * (site.gr.y + row) + site.gr.x] = id_gr;
                out[4 * (site.r.y + row) + site.r.x] = id_r;
                out[4 * (site.b.y + row) + site.b.x] = id_b;
                out[4 * (site.gb.y + row) + site.gb.x] = id_gb;
            }
        }
    } else if (kind == pattern::rgbir_4x4) {
        // The low two bits of d shift the columns and the next bit shifts the rows, both wrapping.
        // Code 261 gives d = 5, one step each way, so out[0] is kRgbir4x4Base[1][1] = 4, matching
        // its IR site (0, 0).
        const uint32_t d = code - 256;
        for (uint32_t row = 0; row < 4; ++row)
            for (uint32_t col = 0; col < 4; ++col)
                out[4 * row + col] = kRgbir4x4Base[(row + (d >> 2)) % 4][(col + d % 4) % 4];
    } else {
        int32_t map[4] = {};
        map[s[0].gr.x + 2 * s[0].gr.y] = id_gr;
        map[s[0].r.x + 2 * s[0].r.y] = id_r;
        map[s[0].b.x + 2 * s[0].b.y] = id_b;
        // Both greens share one cell in the 2x2 RGB-IR orders, so using gb would overwrite that
        // green's id and leave the IR cell at 0; IR takes id 3 instead.
        const color_site fourth = kind == pattern::rgbir_2x2 ? s[0].ir : s[0].gb;
        map[fourth.x + 2 * fourth.y] = id_gb;
        replicate_2x2_mat(map, out);
    }

    // Runs last because it adds to the finished ids: with mixed flags, red 1 becomes 5 where the
    // flag is 0 and stays 1 elsewhere.
    if (is_sensor_multi_exposure(sensor)) {
        for (int m = 0; m < 16; ++m)
            if (sensor->exposure_flags[m] == 0) out[m] += exposure_id_offset;
    }
    return result_ok;
}

}  // extern "C"
