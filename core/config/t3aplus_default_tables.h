// Constant tables of the built-in tuning, shared by every instance and never
// released: the two AE metering weight maps, the GBCE tone curve and base
// gamma x-table, and the GTM gain table. Each is drawn through its sample
// points, linearly between them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zo {

// The squares of these two sizes are written out as 1024 and 576 in centre_distance2, and
// unit_distance2 is their product; a new grid size must change all of them.
inline constexpr size_t weight_map_columns = 32;
inline constexpr size_t weight_map_rows = 24;
// The last sample point of each table below is its length less one, so a length and its point list
// change together.
inline constexpr size_t gbce_default_length = 1024;
inline constexpr size_t gtm_default_table_length = 512;
inline constexpr size_t gtm_default_lux_table_length = 128;

namespace detail {

// The points must rise strictly, start at 0 and end at N - 1: equal neighbours would divide by
// zero, and samples outside the points would stay 0.
template <typename T, size_t N, size_t K>
constexpr std::array<T, N> through_points(const size_t (&at)[K], const double (&value)[K]) {
    std::array<T, N> out{};
    for (size_t k = 0; k + 1 < K; ++k) {
        // The inclusive end is what writes the last sample. An inner point is written twice, and
        // the second time f is 0, which leaves exactly its listed value.
        for (size_t i = at[k]; i <= at[k + 1]; ++i) {
            const double f = double(i - at[k]) / double(at[k + 1] - at[k]);
            const double v = value[k] + (value[k + 1] - value[k]) * f;
            // Adding a half rounds to nearest for values that are not negative: sample 64 of the
            // GBCE curve is 52.5 and becomes 53.
            if constexpr (std::is_integral_v<T>)
                out[i] = static_cast<T>(v + 0.5);
            else
                out[i] = static_cast<T>(v);
        }
    }
    return out;
}

// Squared distance from the grid centre, 589824 at the middle of an edge
// (columns and rows each normalised to their half extent).
constexpr int64_t centre_distance2(size_t row, size_t column) {
    // Doubled coordinates keep the centre, which lies between cells, in whole numbers: dx is odd
    // and runs from -31 to 31, dy from -23 to 23.
    const int64_t dx = 2 * int64_t(column) + 1 - int64_t(weight_map_columns);
    const int64_t dy = 2 * int64_t(row) + 1 - int64_t(weight_map_rows);
    return dx * dx * 576 + dy * dy * 1024;
}
inline constexpr int64_t unit_distance2 = 589824;

// Weight 15 in the middle, then a fall linear in the squared distance, towards 2 at twice
// unit_distance2, the outer corner of the grid.
constexpr std::array<uint8_t, weight_map_columns * weight_map_rows> broad_map() {
    std::array<uint8_t, weight_map_columns * weight_map_rows> out{};
    // Distances are squared, so 0.6 becomes 0.36.
    const int64_t flat = unit_distance2 * 36 / 100;  // full weight inside 0.6
    for (size_t r = 0; r < weight_map_rows; ++r)
        for (size_t c = 0; c < weight_map_columns; ++c) {
            const int64_t d = centre_distance2(r, c);
            int64_t w = 15;
            // The doubled terms round the quotient to nearest. A corner cell has d = 1095232,
            // loses 12 and keeps 3.
            if (d > flat)
                w = 15 - ((d - flat) * 13 * 2 + (2 * unit_distance2 - flat)) /
                             (2 * (2 * unit_distance2 - flat));
            out[r * weight_map_columns + c] = static_cast<uint8_t>(w < 0 ? 0 : w);
        }
    return out;
}

// Falls from 15 at the centre to 2 at unit_distance2 and is 0 beyond it, so the corners do not
// count. The middle cells of the left and right edges have d = 554560 and get 3.
constexpr std::array<uint8_t, weight_map_columns * weight_map_rows> centred_map() {
    std::array<uint8_t, weight_map_columns * weight_map_rows> out{};
    for (size_t r = 0; r < weight_map_rows; ++r)
        for (size_t c = 0; c < weight_map_columns; ++c) {
            const int64_t d = centre_distance2(r, c);
            const int64_t w =
                d > unit_distance2
                    ? 0
                    : 2 + ((unit_distance2 - d) * 13 * 2 + unit_distance2) / (2 * unit_distance2);
            out[r * weight_map_columns + c] = static_cast<uint8_t>(w);
        }
    return out;
}

inline constexpr size_t gbce_points[] = {0, 128, 256, 512, 768, 1023};
inline constexpr double gbce_curve_values[] = {0, 105, 153, 200, 230, 255};
inline constexpr double gbce_x_values[] = {0, 99, 137, 188, 225, 255};
// The gain climbs from about 0.66 to its peak of 1.23 at sample 57, then eases down to 1 at the
// last sample.
inline constexpr size_t gtm_points[] = {0, 57, 64, 128, 256, 384, 511};
inline constexpr double gtm_values[] = {0.657594979, 1.23364198, 1.22556806, 1.16301894,
                                        1.08331704,  1.03465497, 1.0};
inline constexpr size_t gtm_lux_points[] = {0, 127};
inline constexpr double gtm_lux_values[] = {0.1, 0.4};

}  // namespace detail

// Being inline, each map has one address in the whole program, which the AE decoder relies on when
// it tells built-in maps from owned ones by pointer.
inline constexpr auto ae_broad_weight_map = detail::broad_map();
inline constexpr auto ae_centred_weight_map = detail::centred_map();
inline constexpr auto gbce_default_curve = detail::through_points<uint16_t, gbce_default_length>(
    detail::gbce_points, detail::gbce_curve_values);
inline constexpr auto gbce_default_x_table = detail::through_points<uint16_t, gbce_default_length>(
    detail::gbce_points, detail::gbce_x_values);
inline constexpr auto gtm_default_gain_table =
    detail::through_points<float, gtm_default_table_length>(detail::gtm_points, detail::gtm_values);
inline constexpr auto gtm_default_lux_table =
    detail::through_points<float, gtm_default_lux_table_length>(detail::gtm_lux_points,
                                                                detail::gtm_lux_values);

// Checked while compiling, so an edit to the points or values above must be repeated here.
static_assert(gbce_default_curve[0] == 0 && gbce_default_curve[128] == 105 &&
              gbce_default_curve[256] == 153 && gbce_default_curve[512] == 200 &&
              gbce_default_curve[768] == 230 && gbce_default_curve[1023] == 255);
static_assert(gbce_default_x_table[128] == 99 && gbce_default_x_table[256] == 137 &&
              gbce_default_x_table[512] == 188 && gbce_default_x_table[768] == 225 &&
              gbce_default_x_table[1023] == 255);

}  // namespace zo
