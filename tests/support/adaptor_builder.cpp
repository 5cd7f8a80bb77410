/*
 * Writes tuning records field by field and fills characterization structures from small layout
 * structs, for tests to parse or read. The record functions return finished bytes, which
 * adaptor_configuration::build() packs into a container and parses over the default tuning set.
 * Colours given to set_colour_lights() must be in place before build(), which derives the
 * chromaticity from the same characterization. The configuration and both record builders hand out
 * raw pointers into their own members, so each object must outlive whatever reads its result.
 */
#include "tests/support/adaptor_builder.h"

#include <cmath>

#include "core/config/chromaticity_characterization.h"
#include "core/config/t3aplus_tuning.h"

namespace zo_test {

namespace {

// Rounds to the nearest 1/65536, halves away from zero: 1.5 gives 98304 and -0.25 gives -16384.
// Values must lie within -32768 and 32768 to fit.
int32_t q16(float v) {
    return int32_t(std::lround(double(v) * 65536.0));
}

void put_matrix(byte_sink &b, const matrix &m) {
    for (float v : m) b.f32(v);
}

}  // namespace

// Each light takes the same space, one base matrix and then one per sector, whatever its layout
// holds: missing sector matrices are written as identity and surplus ones are dropped.
bytes acm_tuning_record(uint16_t mode, uint16_t adaptation_type, uint16_t sectors,
                        const std::vector<acm_light_layout> &lights) {
    record_builder r{264, 102, {}};
    byte_sink &b = r.body;
    b.u16(mode).u16(uint16_t(lights.size())).u16(sectors).u16(adaptation_type);
    // Sector values just count up from 100: three sectors give 100, 101, 102.
    for (uint16_t s = 0; s < sectors; ++s) b.u32(100u + s);
    for (const acm_light_layout &l : lights) {
        b.u32(l.id).f32(l.r_g).f32(l.b_g).u32(0).u32(0).u32(l.cct);
        put_matrix(b, l.base);
        for (uint16_t s = 0; s < sectors; ++s)
            put_matrix(b, s < l.sectors.size() ? l.sectors[s] : identity_matrix);
    }
    return r.finish();
}

bytes awb_adaptation_record(const std::vector<adaptation_row_layout> &rows) {
    record_builder r{260, 100, {}};
    byte_sink &b = r.body;
    // These 62 zero bytes and the four 2-byte counts below make 70 bytes, so the rows start at
    // offset 70 of the body. A row takes 18 bytes: two 4-byte lux limits and five 2-byte values.
    b.zeros(70 - 8);
    b.u16(0).u16(0).u16(0).u16(uint16_t(rows.size()));  // lux rows, tables, skin points, rows
    for (const adaptation_row_layout &row : rows)
        b.u32(row.lux_low)
            .u32(row.lux_high)
            .u16(row.cct)
            .u16(row.white_x_ratio_q10)
            .u16(row.white_z_ratio_q10)
            .u16(row.reduction_low_lux)
            .u16(row.reduction_high_lux);
    b.zeros(8);
    return r.finish();
}

bytes ir_tuning_record(const ir_tuning_layout &layout) {
    record_builder r{266, 104, {}};
    byte_sink &b = r.body;
    // The cast keeps the bit pattern, so a slot of -1 is written as 255.
    for (int8_t slot : layout.site_slots) b.u8(uint8_t(slot));
    b.u16(uint16_t(layout.lights.size())).u16(layout.channels);
    b.f32(layout.ir_level_low).f32(layout.ir_level_high).f32(layout.ir_level_offset);
    b.f32(layout.weighting_exponent);
    // Eight evenly spaced floats: 44, 48 and so on up to 72.
    for (int i = 0; i < 8; ++i) b.f32(float(44 + 4 * i));
    b.u32(76);
    for (const ir_light_layout &l : layout.lights) {
        b.u32(l.id).f32(l.values[0]).f32(l.values[1]).f32(l.values[2]).u32(0).u32(0);
        // Writes six values for each declared channel, with zeros where the layout has no item, so
        // a light takes 24 + 12 * channels bytes.
        for (uint16_t c = 0; c < layout.channels; ++c)
            for (int k = 0; k < 6; ++k) b.u16(c < l.items.size() ? l.items[c][k] : 0);
    }
    return r.finish();
}

bytes sa_tuning_record(uint16_t mode, uint16_t mired_threshold, uint16_t interval_ms,
                       uint16_t convergence_ms,
                       const std::vector<std::pair<uint16_t, uint16_t>> &luma) {
    record_builder r{262, 103, {}};
    byte_sink &b = r.body;
    b.u16(mode).u16(mired_threshold).u16(interval_ms).u16(convergence_ms);
    b.u16(0).u16(uint16_t(luma.size()));
    for (const auto &[lux, strength] : luma) b.u16(lux).u16(strength);
    return r.finish();
}

adaptor_configuration::adaptor_configuration() = default;

adaptor_configuration::~adaptor_configuration() {
    release();
}

// Clearing the pointers lets build() and the destructor follow one another without freeing a set
// twice, and leaves no stale chromaticity when the next build() has no locus.
void adaptor_configuration::release() {
    t3aplus_parse_deinit(set_);
    chromaticity_characterization_deinit(chromaticity_);
    set_ = nullptr;
    chromaticity_ = nullptr;
}

void adaptor_configuration::set_colour_lights(const std::vector<colour_light_layout> &lights) {
    // Both lists get their final size before their addresses are taken below, and entry i of each
    // describes the same light.
    colours_.assign(lights.size(), {});
    list_.assign(lights.size(), {});
    for (size_t i = 0; i < lights.size(); ++i) {
        const colour_light_layout &l = lights[i];
        cmc_light_source_colour &c = colours_[i];
        c.light_id = l.id;
        c.r_g = uint16_t(std::lround(l.r_g * 256.0));
        c.b_g = uint16_t(std::lround(l.b_g * 256.0));
        for (int k = 0; k < 9; ++k) {
            c.ccm_q16[0][k] = q16(l.first[k]);
            c.ccm_q16[1][k] = q16(l.second[k]);
        }
        // The same ratios at a finer scale: an r_g of 0.5 is 128 in colours_ (times 256) and 512
        // here (times 1024).
        list_[i] = {0, 0, uint16_t(std::lround(l.r_g * 1024.0)),
                    uint16_t(std::lround(l.b_g * 1024.0))};
    }
    light_sources_ = {0, uint16_t(lights.size()), list_.data(), colours_.data()};
    cmc_.data()->light_sources = &light_sources_;
}

// Frees what the previous build() made and reuses config_, so a pointer from an earlier call then
// shows the new configuration.
tuning_configuration *adaptor_configuration::build(const std::vector<bytes> &records,
                                                   bool with_locus) {
    release();
    set_ = t3aplus_default();
    bytes file = kvob_container(records);
    binary_data blob = as_blob(file);
    t3aplus_parse(&blob, set_);
    // Without a locus chromaticity_ stays null, and the configuration carries that null.
    if (with_locus)
        chromaticity_ =
            chromaticity_characterization_init(cmc_.data(), locus_.get(), nullptr, nullptr);
    config_ = {cmc_.data(), set_, nullptr, chromaticity_, nullptr};
    return &config_;
}

ir_record_builder::ir_record_builder(uint16_t width, uint16_t height,
                                     const std::vector<ir_source_layout> &sources) {
    const size_t cells = size_t{width} * height;
    sources_.resize(sources.size());
    values_.resize(sources.size());
    planes_.resize(sources.size());
    for (size_t i = 0; i < sources.size(); ++i) {
        planes_[i].resize(3 * cells);
        // The planes lie one after another, each filled with one value that tells plane and source
        // apart: plane 1 of source 2 holds 1000 + 10 + 2 = 1012.
        for (size_t p = 0; p < 3; ++p)
            for (size_t c = 0; c < cells; ++c)
                planes_[i][p * cells + c] = uint16_t(1000 + 10 * p + i);
        // Light ids count from 1, so source 0 has id 1.
        sources_[i].light = {uint32_t(i + 1), sources[i].r_g, sources[i].b_g, 0.0f, 0.0f};
        sources_[i].planes = planes_[i].data();
        values_[i].ir_value = sources[i].ir_value;
    }
    record_.num_light_sources = uint16_t(sources.size());
    record_.grid_width = width;
    record_.grid_height = height;
    record_.light_sources = sources_.data();
    record_.ir_values = values_.data();
}

// Sizes entries_ from lights_, not from the parameter, which has been moved from by then. The
// entries point into the tables kept in lights_.
lsc_record_builder::lsc_record_builder(uint16_t width, uint16_t height,
                                       std::vector<lsc_light_layout> lights)
    : lights_(std::move(lights)), entries_(lights_.size()) {
    // Sites start as unused (-1); then 0, 1, 4 and 5 get colours 0 to 3, so site 4 maps to colour
    // 2.
    for (int8_t &site : record_.site_color_id) site = -1;
    const int sites[4] = {0, 1, 4, 5};
    for (int i = 0; i < 4; ++i) record_.site_color_id[sites[i]] = int8_t(i);
    for (size_t j = 0; j < lights_.size(); ++j) {
        cmc_lsc_light_source &e = entries_[j];
        e.light_id = lights_[j].id;
        e.r_g = lights_[j].r_g;
        e.b_g = lights_[j].b_g;
        e.fraction_bits = lights_[j].fraction_bits;
        // All four sites share the light's single table, so the colours shade alike.
        for (int site : sites) e.tables[site] = lights_[j].table.data();
    }
    record_.num_light_sources = uint16_t(entries_.size());
    record_.width = width;
    record_.height = height;
    record_.light_sources = entries_.data();
}

}  // namespace zo_test
