// Fixtures of the parameter and shading adaptors: their tuning records in the
// file layout the decoder reads, and a tuning configuration built from a
// characterization, those records and a synthetic locus.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/config/tuning_configuration.h"
#include "tests/support/cmc_builder.h"
#include "tests/support/locus_builder.h"
#include "tests/support/tuning_writer.h"

namespace zo_test {

using matrix = std::array<float, 9>;

inline constexpr matrix identity_matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Record 264: one entry per light source with its sector matrices.
struct acm_light_layout {
    uint32_t id;
    float r_g;
    float b_g;
    uint32_t cct;
    matrix base;
    std::vector<matrix> sectors;  // as many as the record's sector count
};
bytes acm_tuning_record(uint16_t mode, uint16_t adaptation_type, uint16_t sectors,
                        const std::vector<acm_light_layout> &lights);

// Record 260 with only its chromatic-adaptation rows.
struct adaptation_row_layout {
    uint32_t lux_low;
    uint32_t lux_high;
    uint16_t cct;
    uint16_t white_x_ratio_q10;
    uint16_t white_z_ratio_q10;
    uint16_t reduction_low_lux;
    uint16_t reduction_high_lux;
};
bytes awb_adaptation_record(const std::vector<adaptation_row_layout> &rows);

// Record 266 (version 104).
struct ir_light_layout {
    uint32_t id;
    std::array<float, 3> values;
    std::vector<std::array<uint16_t, 6>> items;  // one per channel slot
};
struct ir_tuning_layout {
    std::array<int8_t, 16> site_slots;
    uint16_t channels;
    float ir_level_low = 0.1f;
    float ir_level_high = 0.5f;
    float ir_level_offset = 0.0f;
    float weighting_exponent = 2.5f;
    std::vector<ir_light_layout> lights;
};
bytes ir_tuning_record(const ir_tuning_layout &layout);

// Record 262 (version 103) with its luma-shading table {lux, strength %}.
bytes sa_tuning_record(uint16_t mode, uint16_t mired_threshold, uint16_t interval_ms,
                       uint16_t convergence_ms,
                       const std::vector<std::pair<uint16_t, uint16_t>> &luma);

// A characterized light source with its two colour matrices.
struct colour_light_layout {
    uint32_t id;
    double r_g;
    double b_g;
    matrix first;
    matrix second;
};

// The configuration the adaptors are created from: the characterization of a
// cmc_builder (edit it before build()), the records decoded over the built-in
// defaults and a chromaticity characterization over the synthetic locus.
class adaptor_configuration {
public:
    adaptor_configuration();
    ~adaptor_configuration();
    adaptor_configuration(const adaptor_configuration &) = delete;
    adaptor_configuration &operator=(const adaptor_configuration &) = delete;

    cmc_builder &cmc() { return cmc_; }
    // Replaces the characterization's light sources by these colour entries;
    // call after the last cmc() setter.
    void set_colour_lights(const std::vector<colour_light_layout> &lights);

    // Decodes the records and builds the configuration; again for new
    // records.
    tuning_configuration *build(const std::vector<bytes> &records = {}, bool with_locus = true);
    tuning_configuration *get() { return &config_; }

private:
    void release();

    cmc_builder cmc_;
    locus_tuning locus_;
    std::vector<cmc_light_source_colour> colours_;
    std::vector<cmc_light_source> list_;
    cmc_light_sources light_sources_{};
    t3aplus_tuning *set_ = nullptr;
    chromaticity_characterization *chromaticity_ = nullptr;
    tuning_configuration config_{};
};

// An RGB-IR characterization's IR record of the given light sources (sensor
// R/G, B/G each) with planes of 1000 + 10 p + index and IR values.
struct ir_source_layout {
    float r_g;
    float b_g;
    float ir_value;
};
class ir_record_builder {
public:
    ir_record_builder(uint16_t width, uint16_t height,
                      const std::vector<ir_source_layout> &sources);
    const cmc_ir *get() const { return &record_; }
    cmc_ir *get() { return &record_; }

private:
    cmc_ir record_{};
    std::vector<cmc_ir_light_source> sources_;
    std::vector<cmc_ir_value> values_;
    std::vector<std::vector<uint16_t>> planes_;
};

// A lens-shading record of the given light sources, each with one table
// (width x height, row-major) at every site of a 2x2 Bayer quad. The size it
// claims can be set apart from the tables it holds.
struct lsc_light_layout {
    uint32_t id;
    float r_g;
    float b_g;
    uint16_t fraction_bits;
    std::vector<uint16_t> table;
};
class lsc_record_builder {
public:
    lsc_record_builder(uint16_t width, uint16_t height, std::vector<lsc_light_layout> lights);
    cmc_lsc *get() { return &record_; }

private:
    cmc_lsc record_{};
    std::vector<lsc_light_layout> lights_;
    std::vector<cmc_lsc_light_source> entries_;
};

}  // namespace zo_test
