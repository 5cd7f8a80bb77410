// Light-source estimation fixtures: the white-balance tuning's light sources
// (2856, 5003 and 6504 K, or as many as asked between 2300 and 7500 K) with
// lens-shading tables that differ by light and channel, the shading adaptor's record asking for
// estimation, lux limits that admit all three, a toolbox on that configuration, and frames of a
// grey wall lit by one light source while the ISP applied another's tables.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "analysis/atbx_lse.h"
#include "tests/support/awb_builder.h"
#include "tests/support/statistics_builder.h"

typedef struct atbx_state atbx_state;
typedef struct makernote makernote;

namespace zo_test {

inline constexpr uint16_t lse_table_width = 17;
inline constexpr uint16_t lse_table_height = 13;
inline constexpr uint16_t lse_fraction_bits = 12;

// The correction gain of light source `light` of `count` for colour (0 Gr,
// 1 R, 2 B, 3 Gb) at x, y from 0 to 1 across the image; the lens's fall-off
// under that light is its reciprocal. Red shades most under the warmest
// light, blue under the coldest.
double lse_shading_gain(size_t light, size_t count, int colour, double x, double y);

struct lse_options {
    uint16_t grid_width = 32;
    uint16_t grid_height = 24;
    uint32_t exposures = 1;
    uint16_t sa_mode = 2;
    uint32_t lights = 3;
};

struct lse_wall {
    size_t scene_light = 2;    // the light source on the wall (the last of them beyond)
    size_t applied_light = 0;  // whose tables the ISP applied
    uint8_t green = 110;       // level of the wall's green at the centre, after correction
    double noise = 0.6;        // standard deviation of each value, in 8-bit steps
    uint64_t seed = 1;
};

// A shading record built by hand: one light source per type code, each with
// one table of width x height at the Bayer sites 0, 1, 4 and 5, every gain
// `gain`. Copying would leave the record pointing at the original.
struct lse_record {
    explicit lse_record(std::vector<uint32_t> types, uint16_t width = 4, uint16_t height = 3,
                        uint16_t fraction_bits = 12, uint16_t gain = 4096);
    lse_record(const lse_record &) = delete;
    lse_record &operator=(const lse_record &) = delete;

    cmc_lsc lsc{};
    std::vector<cmc_lsc_light_source> entries;
    std::vector<std::vector<uint16_t>> tables;
};

class lse_fixture {
public:
    explicit lse_fixture(const lse_options &options = {});
    ~lse_fixture();
    lse_fixture(const lse_fixture &) = delete;
    lse_fixture &operator=(const lse_fixture &) = delete;

    awb_tuning &tuning() { return tuning_; }
    zo::sa_tuning_record &sa() { return sa_; }
    atbx_state *toolbox() const { return atbx_; }
    lse_state *state() const;
    // A new toolbox on the tuning as it stands now.
    atbx_state *recreate();

    // The wall's statistics for frame `index`, the applied tables carried as
    // the frame's shading tables.
    statistics_builder wall(const lse_wall &w, uint64_t index) const;

    // The light sources' CCTs and the whole table as the crop.
    const uint32_t *ccts() const { return ccts_.data(); }
    const uint16_t *whole_table() const { return crop_.data(); }

private:
    awb_tuning tuning_;
    zo::sa_tuning_record sa_{};
    makernote *mkn_ = nullptr;
    atbx_state *atbx_ = nullptr;
    uint16_t width_, height_;
    uint32_t exposures_;
    std::vector<uint32_t> ccts_;
    std::array<uint16_t, 4> crop_{0, 0, lse_table_width, lse_table_height};
};

}  // namespace zo_test
