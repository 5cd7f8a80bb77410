/*
 * Provides synthetic lens shading and the statistics a camera would report for a plain wall.
 * lse_shading_gain is the common model: the fixture writes it into the tuning for each light, and
 * wall() uses it for both the applied tables and the cells. The fixture completes its tuning first
 * and then creates the analysis state from it. Feeding the frames of wall() to that state is left
 * to the caller.
 */
#include "tests/support/lse_builder.h"

#include <algorithm>
#include <cmath>

#include "analysis/atbx_module.h"
#include "analysis/atbx_state.h"
#include "platform/zo_mkn.h"
#include "sim/rng.h"

namespace zo_test {

namespace {

uint8_t to_byte(double v) {
    // Adding 0.5 before the truncating cast rounds to nearest, so 99.5 gives 100. The clamp comes
    // before the cast because converting an out-of-range double to a byte is undefined.
    return uint8_t(std::clamp(v + 0.5, 0.0, 255.0));
}

std::vector<uint32_t> light_ccts(uint32_t count) {
    if (count == 3) return {2856, 5003, 6504};
    std::vector<uint32_t> ccts(count);
    // Spreads the lights evenly from 2300 to 7500: five give 2300, 3600, 4900, 6200 and 7500. A
    // single light takes 5000, which also avoids dividing by zero.
    for (uint32_t j = 0; j < count; ++j)
        ccts[j] = count > 1 ? 2300 + j * (7500 - 2300) / (count - 1) : 5000;
    return ccts;
}

}  // namespace

double lse_shading_gain(size_t light, size_t count, int colour, double x, double y) {
    // r2 is 0 at the centre and 1 in the corners, as (0.25 + 0.25) / 0.5 = 1.
    const double r2 = ((x - 0.5) * (x - 0.5) + (y - 0.5) * (y - 0.5)) / 0.5;
    const double t = count > 1 ? double(std::min(light, count - 1)) / double(count - 1) : 0.5;
    // From the first light to the last, red shading weakens while blue grows and both greens stay
    // put. The corner gain goes from 2.5 to 1.6 for red and from 1.5 to 2.2 for blue.
    const double strength[4] = {0.8, 1.5 - 0.9 * t, 0.5 + 0.7 * t, 0.8};
    return 1.0 + strength[colour & 3] * r2;
}

lse_record::lse_record(std::vector<uint32_t> types, uint16_t width, uint16_t height,
                       uint16_t fraction_bits, uint16_t gain)
    : entries(types.size()), tables(types.size()) {
    // Sites 0, 1, 4 and 5 carry colours 0 to 3 and the rest are marked -1. wall() uses the same
    // mapping, so change both together.
    for (int8_t &id : lsc.site_color_id) id = -1;
    lsc.site_color_id[0] = 0;
    lsc.site_color_id[1] = 1;
    lsc.site_color_id[4] = 2;
    lsc.site_color_id[5] = 3;
    for (size_t i = 0; i < types.size(); ++i) {
        tables[i].assign(size_t(width) * height, gain);
        cmc_lsc_light_source &e = entries[i];
        e.light_id = types[i];
        e.r_g = 0.6f;
        e.b_g = 0.6f;
        e.x = 0.3127f;
        e.y = 0.3290f;
        e.fraction_bits = fraction_bits;
        // The four sites of a light share one table. The pointers stay good because entries and
        // tables got their full size in the initialiser list and do not grow here.
        for (int site : {0, 1, 4, 5}) e.tables[site] = tables[i].data();
    }
    lsc.num_light_sources = uint16_t(types.size());
    lsc.width = width;
    lsc.height = height;
    lsc.light_sources = entries.empty() ? nullptr : entries.data();
}

lse_fixture::lse_fixture(const lse_options &o)
    : mkn_(zo_mkn_init(0, 1u << 22, 0)),
      width_(o.grid_width),
      height_(o.grid_height),
      exposures_(o.exposures),
      ccts_(light_ccts(o.lights)) {
    // With three lights the tuning keeps the light sources it already has; any other count
    // replaces them with one per colour temperature, numbered from 1.
    if (o.lights != 3) {
        std::vector<light_source_layout> lights;
        for (uint32_t j = 0; j < o.lights; ++j) {
            const auto grey = awb_grey_at(float(ccts_[j]));
            lights.push_back({j + 1, 0.3127, 0.3290, grey[0], grey[1], grey[0], grey[1]});
        }
        tuning_.cmc().set_light_sources(lights);
    }
    const size_t count = ccts_.size();
    tuning_.cmc().set_shading_gains(lse_table_width, lse_table_height, lse_fraction_bits,
                                    [count](size_t light, int colour, double x, double y) {
                                        return lse_shading_gain(light, count, colour, x, y);
                                    });
    tuning_.set_lux_rows({{0, 2000, 7500}, {100000, 2000, 7500}});
    sa_.mode = o.sa_mode;
    tuning_.set()->sa = &sa_;
    // The edits above must be complete before the rebuild, and the rebuild before recreate(),
    // which initialises the state from the finished configuration.
    tuning_.rebuild();
    recreate();
}

lse_fixture::~lse_fixture() {
    // The state goes before the tuning and makernote it was created with.
    atbx_deinit(atbx_);
    tuning_.set()->sa = nullptr;
    zo_mkn_uninit(mkn_);
}

atbx_state *lse_fixture::recreate() {
    // Ends the old state, so pointers obtained earlier from state() must not be used after this
    // call.
    atbx_deinit(atbx_);
    atbx_ = atbx_init(nullptr, tuning_.config(), width_, height_, exposures_, mkn_, nullptr);
    return atbx_;
}

lse_state *lse_fixture::state() const {
    return atbx_ ? atbx_->lse : nullptr;
}

statistics_builder lse_fixture::wall(const lse_wall &w, uint64_t index) const {
    statistics_builder s(exposures_, width_, height_);
    s.frame_id = index + 1;
    s.timestamp = 1000 + index * 33333;
    s.set_shading(lse_table_width, lse_table_height, lse_fraction_bits, 0);
    const double one = std::ldexp(1.0, lse_fraction_bits);
    for (int colour = 0; colour < 4; ++colour) {
        const int site = colour == 0 ? 0 : colour == 1 ? 1 : colour == 2 ? 4 : 5;
        for (uint16_t y = 0; y < lse_table_height; ++y)
            for (uint16_t x = 0; x < lse_table_width; ++x)
                s.tables[size_t(site)][size_t(y) * lse_table_width + x] =
                    uint16_t(std::lround(one * lse_shading_gain(w.applied_light, ccts_.size(),
                                                                colour, x / (lse_table_width - 1.0),
                                                                y / (lse_table_height - 1.0))));
    }
    // Limits the index to the last light, since it also selects from ccts_.
    const size_t scene = std::min(w.scene_light, ccts_.size() - 1);
    const auto grey = awb_grey_at(float(ccts_[scene]));
    const double level[4] = {double(w.green), w.green * grey[0], w.green * grey[1],
                             double(w.green)};
    // The seed mixes in the frame index, so frames of one wall differ in noise while the same seed
    // and index repeat exactly.
    sim::rng noise(w.seed * 7919 + index);
    for (uint32_t e = 0; e < exposures_; ++e)
        for (uint16_t y = 0; y < height_; ++y)
            for (uint16_t x = 0; x < width_; ++x) {
                // A grid one cell wide or high samples the middle, where the division would
                // otherwise be 0 / 0.
                const double fx = width_ > 1 ? x / (width_ - 1.0) : 0.5;
                const double fy = height_ > 1 ? y / (height_ - 1.0) : 0.5;
                double v[4];
                // The gain of the applied light over that of the scene light is what a wrong
                // correction leaves behind. Equal lights give a flat wall; with three lights,
                // applying 0 to a scene under 2 raises red in the corners by 2.5 / 1.6, about
                // 1.56, and lowers blue to 1.5 / 2.2, about 0.68.
                for (int c = 0; c < 4; ++c)
                    v[c] = level[c] * lse_shading_gain(w.applied_light, ccts_.size(), c, fx, fy) /
                               lse_shading_gain(scene, ccts_.size(), c, fx, fy) +
                           w.noise * noise.normal();
                s.cells[e][size_t(y) * width_ + x] = {to_byte(v[0]), to_byte(v[1]), to_byte(v[2]),
                                                      to_byte(v[3]), 0};
            }
    return s;
}

}  // namespace zo_test
