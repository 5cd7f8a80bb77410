// A complete, plausible characterization for tests: a 10-bit Bayer sensor with
// an analog and a digital gain stage, a focus actuator, one flash, three light
// sources (A, D50, D65) with colour matrices, shading tables and canonical
// gamuts, a black level, an image-circle radius and a noise model. The records
// that such a module lacks (advanced colour matrices, IR data, locus curve,
// valid-pixel map) come with their setters. The builder owns every array; data() points into
// it and stays valid while the builder lives.
//
// Every setter rewires all pointers of data(). To drop a record, set its
// pointer in data() to NULL after the last setter call.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/zo_cmc.h"

namespace zo_test {

// One characterized light source; chromaticities as plain ratios.
struct light_source_layout {
    uint32_t id;
    double cie_x;
    double cie_y;
    double r_g;  // sensor R/G
    double b_g;  // sensor B/G
    double r_gain = 1.0;
    double b_gain = 1.0;
};

struct flash_gamut_layout {
    cmc_rb_pair white_point;
    std::vector<cmc_rb_pair> points;
};

class cmc_builder {
public:
    cmc_builder();
    cmc_builder &operator=(const cmc_builder &) = delete;

    // A builder of its own with the same records: data() of the copy points
    // into the copy. What was changed through data() after the last setter
    // call is not copied.
    std::unique_ptr<cmc_builder> copy() const;

    cmc_data *data() { return &data_; }

    // Value records, edited in place (their addresses never change).
    cmc_sensor &sensor() { return sensor_; }
    cmc_optomechanics &optomechanics() { return optomechanics_; }
    cmc_sensor_timing &sensor_timing() { return timing_; }
    exposure_ratio_limits &ratio_limits() { return ratio_limits_; }
    cmc_base_iso &base_iso() { return base_iso_; }
    cmc_flags &flags() { return flags_; }
    cmc_aperture &aperture() { return aperture_; }

    // Gain stages in sensor order; set_stage_steps makes a stage stepped, its
    // codes 0 .. gains.size() - 1 indexing the gains.
    void set_gain_stages(std::vector<cmc_gain_stage> stages);
    void set_stage_steps(size_t stage, std::vector<float> gains);

    // Light sources with their list entry, colour entry, shading tables and
    // canonical gamut, all in the given order.
    void set_light_sources(std::vector<light_source_layout> lights);

    void set_flashes(std::vector<cmc_rb_pair> chromaticities);
    void set_flash_white_map(cmc_rb_pair white_point, std::vector<cmc_rb_pair> points);
    void set_flash_gamuts(std::vector<flash_gamut_layout> gamuts);

    // Shading tables of every light source: a radial fall-off with gain 1.0
    // (1 << fraction_bits) at the centre rising to `corner_gain`.
    void set_shading(uint16_t width, uint16_t height, uint16_t fraction_bits, double corner_gain);

    // Shading tables of every light source and colour from a gain function:
    // gain(light index, colour id (0 Gr, 1 R, 2 B, 3 Gb), x, y) with x and y
    // running from 0 to 1 across the table's cells.
    using shading_gain = std::function<double(size_t light, int colour, double x, double y)>;
    void set_shading_gains(uint16_t width, uint16_t height, uint16_t fraction_bits,
                           shading_gain gain);

    // Focus calibration: far and near calibration codes with their lens
    // positions, and the lens range.
    void set_focus_calibration(uint16_t code_far, int16_t position_far, uint16_t code_near,
                               int16_t position_near, int32_t lens_min, int32_t lens_max);

    void set_metadata(std::vector<std::pair<std::string, std::string>> entries);

    // One black level at every site of the single black-level entry.
    void set_black_level(float level);

    void set_locus_curve(const cmc_locus_curve &curve);

    // Advanced colour matrices for every light source: identity base and
    // `sectors` sector matrices, sector s scaling the diagonal by 1 + s / 16.
    void set_acm(uint32_t sectors);

    // IR record of an RGB-IR module: one calibration per light source with
    // three planes of grid_width x grid_height values (plane p holds
    // 1024 + p) and IR value 0.1 x (index + 1); the sensor becomes code 4.
    void set_ir(uint16_t grid_width, uint16_t grid_height);
    void set_ir_remap(std::vector<cmc_ir_remap_entry> entries);

    // Valid-pixel map of the optical record (kind 200).
    void set_optical_map(uint16_t width, uint16_t height, std::vector<cmc_optical_run> runs);

    // Helpers for gain-stage descriptors.
    static cmc_gain_stage linear_stage(uint32_t type, float gain_min, float gain_step,
                                       uint16_t code_min, uint16_t code_max);
    static cmc_gain_stage ratio_stage(uint32_t type, uint16_t scale, uint16_t code_min,
                                      uint16_t code_max);

private:
    // Copies every record; copy() rewires the pointers.
    cmc_builder(const cmc_builder &) = default;
    // Points data() at the records, making the derived tables first (a copy
    // has them already).
    void wire(bool make_tables = true);

    // The sector matrices of one light source. wire() makes them anew, so a
    // copy starts without any.
    struct sector_matrices {
        std::unique_ptr<int32_t[][9]> matrices;
        sector_matrices() = default;
        sector_matrices(const sector_matrices &) {}
        sector_matrices(sector_matrices &&) = default;
        sector_matrices &operator=(const sector_matrices &) = delete;
    };

    cmc_data data_{};
    cmc_general general_{};
    std::string name_;
    std::vector<std::pair<std::string, std::string>> metadata_strings_;
    std::vector<cmc_metadata_entry> metadata_entries_;
    cmc_metadata metadata_{};
    cmc_sensor sensor_{};
    cmc_flags flags_{};
    cmc_base_iso base_iso_{};
    std::vector<cmc_gain_stage> stages_;
    std::vector<std::vector<float>> stage_steps_;
    cmc_gain_stages gain_stages_{};
    cmc_sensor_timing timing_{};
    exposure_ratio_limits ratio_limits_{};
    cmc_optomechanics optomechanics_{};
    cmc_aperture aperture_{};
    std::vector<cmc_rb_pair> flash_chromaticity_;
    cmc_flash flash_{};
    cmc_flash_white_point flash_white_point_{};
    std::vector<cmc_rb_pair> flash_white_map_;
    std::vector<std::vector<cmc_rb_pair>> flash_gamut_points_;
    std::vector<cmc_flash_gamut> flash_gamut_entries_;
    cmc_flash_gamut_set flash_gamuts_{};
    std::vector<light_source_layout> lights_;
    std::vector<cmc_light_source> light_list_;
    std::vector<cmc_light_source_colour> light_colours_;
    cmc_light_sources light_sources_{};
    std::vector<cmc_black_level_entry> black_level_entries_;
    cmc_black_level black_level_{};
    cmc_nvm_color_order nvm_color_order_{};
    uint16_t shading_width_ = 0;
    uint16_t shading_height_ = 0;
    uint16_t shading_fraction_bits_ = 0;
    double shading_corner_gain_ = 1.0;
    std::vector<std::vector<uint16_t>> shading_tables_;  // per light source
    shading_gain shading_gain_;
    std::vector<std::array<std::vector<uint16_t>, 4>> colour_shading_tables_;  // per light, colour
    std::vector<cmc_lsc_light_source> lsc_entries_;
    cmc_lsc lsc_{};
    std::vector<std::vector<uint16_t>> gamut_r_g_;
    std::vector<std::vector<uint16_t>> gamut_b_g_;
    std::vector<cmc_canonical_gamut> gamut_entries_;
    cmc_canonical_gamuts canonical_gamuts_{};
    cmc_optical optical_{};
    std::vector<cmc_optical_run> optical_runs_;
    cmc_noise noise_{};
    cmc_locus_curve locus_curve_{};
    bool has_locus_curve_ = false;
    uint32_t acm_sectors_ = 0;
    bool has_acm_ = false;
    std::vector<sector_matrices> acm_sector_matrices_;  // per light source
    std::vector<cmc_acm_light> acm_lights_;
    cmc_acm acm_{};
    uint16_t ir_width_ = 0;
    uint16_t ir_height_ = 0;
    bool has_ir_ = false;
    std::vector<std::vector<uint16_t>> ir_planes_;  // per light source
    std::vector<cmc_ir_light_source> ir_lights_;
    std::vector<cmc_ir_value> ir_values_;
    cmc_ir ir_{};
    std::vector<cmc_ir_remap_entry> ir_remap_entries_;
    bool has_ir_remap_ = false;
    cmc_ir_remap ir_remap_{};
    uint8_t module_info_[8] = {};
    uint8_t supplement_[8] = {};
};

}  // namespace zo_test
