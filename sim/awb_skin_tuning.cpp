/*
 * Builds white-balance records for the simulated module with a skin table and mode settings added.
 * balanced_skin computes where light skin lands after white balance, awb_with_skin turns that into
 * four table points, and awb_with_parts splices them and the mode part into an existing record,
 * then renews its count, version and size fields.
 */
#include "sim/awb_skin_tuning.h"

#include <cmath>
#include <cstddef>
#include <utility>

#include "core/config/tuning_view_colour.h"

namespace sim {

std::array<double, 2> balanced_skin(const camera_module &module, double cct) {
    const spectrum light = light_per_lux(module.sensor().grid(), light_kind::blackbody, cct);
    const rgb skin = module.sensor().material_response(light, material::skin_light);
    const rgb white = module.sensor().white_response(light);
    // Both ratios divide out green, so the brightness of the light cancels and only the colour is
    // left.
    return {(skin.r / skin.g) / (white.r / white.g), (skin.b / skin.g) / (white.b / white.g)};
}

zo_test::byte_sink awb_mode_part(uint16_t skin_mode) {
    zo_test::byte_sink part;
    part.u16(skin_mode).u16(333).u16(819).u16(0).u16(8).u16(5).u16(115);
    const uint16_t presets[16] = {5000, 7000, 5500, 9000, 6000, 7000, 2700, 5500,
                                  2700, 3100, 2700, 3000, 2700, 6000, 2700, 6500};
    for (uint16_t p : presets) part.u16(p);
    return part;
}

std::vector<uint8_t> awb_with_parts(std::vector<uint8_t> record, const zo_test::byte_sink &skin,
                                    const zo_test::byte_sink &parts, uint8_t version) {
    // The light-source table follows the head and its lux rows (8 bytes each).
    const size_t lux_rows = size_t{record[0x46]} | size_t{record[0x47]} << 8;
    // With 2 lux rows the light-source table starts at 0x4e + 16 = 0x5e. The record passed in must
    // reach at least past this table's entry count.
    const size_t tables = 0x4e + 8 * lux_rows;
    const uint16_t entries = uint16_t(record[tables + 4] | record[tables + 5] << 8);
    record.resize(tables + 6 + 26 * size_t{entries});
    record.insert(record.end(), skin.out.begin(), skin.out.end());
    // A point is two 16-bit values, so 16 bytes of skin data count as 4 points.
    zo_test::put_u16(record, offsetof(zo::awb_head, skin_point_count),
                     uint16_t(skin.out.size() / 4));
    record.insert(record.end(), parts.out.begin(), parts.out.end());
    record.insert(record.end(), 8, 0);
    while (record.size() % 8) record.push_back(0);
    record[4] = version;
    // The size goes in last, because the parts and the padding to a multiple of 8 change it.
    zo_test::put_u32(record, 0, uint32_t(record.size()));
    return record;
}

std::vector<uint8_t> awb_with_skin(std::vector<uint8_t> record, const module_spec &spec,
                                   uint16_t skin_mode) {
    const std::array<double, 2> s = balanced_skin(camera_module(spec), 4000.0);
    const double d = 0.03;
    const double points[4][2] = {
        {s[0] - d, s[1]}, {s[0], s[1] + d}, {s[0] + d, s[1]}, {s[0], s[1] - d}};
    zo_test::byte_sink skin;
    // Q10 stores a ratio times 1024, so 1.25 becomes 1280 and the 0.03 offset is about 31 steps.
    for (const auto &p : points)
        skin.u16(uint16_t(std::lround(p[0] * 1024.0))).u16(uint16_t(std::lround(p[1] * 1024.0)));
    return awb_with_parts(std::move(record), skin, awb_mode_part(skin_mode), 101);
}

}  // namespace sim
