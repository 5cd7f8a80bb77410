// The camera's working state, shared by the files that render a frame.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "sim/ae_results_copy.h"
#include "sim/camera.h"
#include "sim/rng.h"

namespace sim {

// One region as this frame paints it: panned geometry, the colour of each of
// its surfaces under this frame's light, and how sharp it looks.
struct region_paint {
    shape kind = shape::rectangle;
    double left = 0.0, top = 0.0, right = 1.0, bottom = 1.0;
    double cx = 0.5, cy = 0.5, rx = 0.5, ry = 0.5;  // centre and half sizes
    double period = 0.05;
    bool horizontal = false;
    int chart_columns = 1, chart_rows = 1;
    size_t chart_first_ink = 0;
    std::array<rgb, 2> inks{};
    std::array<double, 2> ir_inks{};
    double texture = 0.0;
    double texture_x = 1.0, texture_y = 1.0;  // texture cells per frame fraction
    double focus_contrast = 0.0;              // texture plus the pattern's own contrast
    std::array<double, 2> filter_gain{};      // AF filter responses to its blur
    double defocus = 0.0;                     // lens positions to its focus
    double depth_mm = 0.0;
};

// Sums of one grid cell of one exposure over its scene samples.
struct cell_sums {
    double r = 0.0, g = 0.0, b = 0.0, ir = 0.0;
    double saturated = 0.0;  // saturated pixel share, R + 2G + B weighted
};

// One scene sample: the colour of the surface under it per lux of the scene's
// light, before the lens shading, and the region it belongs to.
struct raster_sample {
    float r, g, b, ir;
    uint8_t region;
};

// What a grid cell's samples add up to: while none of them clips, the cell's
// statistics are linear in these sums.
inline constexpr int cell_regions = 6;
struct cell_aggregate {
    std::array<double, 4> sum{};  // R, G, B, IR
    std::array<float, 4> max{};
    int region_count = 0;  // regions with texture energy in the cell; above cell_regions: too many
    std::array<uint8_t, cell_regions> regions{};
    std::array<double, cell_regions> energy{};  // their G x focus contrast
};

struct pending_request {
    int frame = 0;
    applied_settings settings;
    bool has_results = false;
    ae_results_copy results;
};

struct camera_state {
    camera_state(const camera_module &m, const scene &s, uint64_t seed, const camera_options &o);

    const camera_module &module;
    scene description;
    camera_options options;
    std::unique_ptr<zo_test::cmc_builder> characterization;  // gain stages and timing
    sensor_descriptor descriptor{};

    rng noise_rng;
    rng scene_rng;
    rng curve_rng;                  // the focus curve's noise, apart from the scene's draws
    focus_curve_drive focus_drive;  // the lens drive's play, as the focus curve sees it
    std::vector<float> normals;     // a table of standard normal draws, normal_table entries
    uint32_t normal_index = 0;
    std::array<float, 64 * 64> texture_tile{};
    double flicker_phase = 0.0;

    int next = 0;
    uint64_t next_timestamp_us = 1000000;
    uint64_t last_readout_end_us = 0;  // when the last frame's last row was read
    std::deque<pending_request> requests;
    applied_settings current;
    bool current_has_results = false;
    ae_results_copy current_results;
    ae_results_copy handed_back;  // the record that goes out with the statistics
    bool scene_flash = false;     // this frame's flash is the scene's own

    // A DC iris: drive levels asked for, each with the frame it starts moving
    // the iris on; the drive in effect and how far the iris is closed, stops.
    std::deque<std::pair<int, int32_t>> iris_requests;
    int32_t iris_drive = 0;
    double iris_closed_stops = 0.0;

    // ISP parameters in effect.
    awb_results isp_awb{};
    bool has_isp_awb = false;
    pa_results_v1 isp_pa{};
    bool has_isp_pa = false;
    sa_results isp_shading{};
    std::array<std::vector<uint16_t>, 16> isp_tables;
    bool has_isp_shading = false;
    uint64_t isp_shading_version = 0;

    // Light of the current view and what depends on it only.
    const view *light_view = nullptr;
    double light_cct = 0.0;
    spectrum ambient;  // per lux
    std::array<rgb, material_count> ambient_inks{};
    std::array<double, material_count> ambient_ir{};
    std::array<rgb, shading_radii> shading{};
    rgb white;  // response of a perfect white per lux
    double nearest_reference_cct = 0.0;
    uint64_t correction_version = ~0ull;
    std::vector<rgb> vignette;    // per cell: the lens's shading
    std::vector<rgb> correction;  // per cell: the ISP's shading gains

    // The scene raster and what it was made for.
    struct raster_key {
        const view *v = nullptr;
        double cct = 0.0;
        int pan_age = 0;
        uint32_t flash_status = 0;
        uint8_t flash_power = 0;
        double flash_lux = 0.0;
        bool operator==(const raster_key &) const = default;
    };
    raster_key raster_for;
    bool raster_valid = false;
    std::vector<raster_sample> raster;
    std::vector<cell_aggregate> aggregates;

    // The truth of the light, kept while the light stays.
    struct light_truth {
        const view *v = nullptr;
        double cct = 0.0;
        double flash_lux = 0.0;
        double lux = 0.0;
        bool operator==(const light_truth &) const = default;
    };
    light_truth truth_for;
    double truth_r_g = 0.0, truth_b_g = 0.0, truth_cct = 0.0;

    // This frame.
    double frame_lux = 0.0;
    std::vector<region_paint> paints;  // [0] is the background
    std::vector<rgb> chart_inks;
    std::vector<double> chart_ir;
    std::vector<uint8_t> row_regions;
    std::array<exposure_setting, max_exposures> plans{};  // the exposures this frame takes
    uint32_t exposure_count = 1;
    bool long_alone = false;         // an alternating sensor's frame of exposure 1 alone
    std::vector<double> row_light;   // per exposure and cell row: the flicker's factor
    std::vector<cell_sums> sums;     // per exposure and cell
    std::vector<double> hdr_sums;    // per cell: R, G, B, saturated
    std::vector<double> focus_sums;  // per AF cell: filter 1, filter 2, green, samples
    std::vector<double> depth_sums;  // per depth cell: energy, energy x defocus, samples

    // Statistics storage.
    std::array<std::vector<rgbs_cell>, max_exposures> cells;
    std::array<rgbs_grid, max_exposures> grids{};
    std::array<const rgbs_grid *, max_exposures> grid_list{};
    std::vector<hdr_rgbs_cell> hdr_cells;
    hdr_rgbs_grid hdr{};
    std::vector<int32_t> filter_1, filter_2;
    af_grid af{};
    std::array<const af_grid *, max_exposures> af_list{};
    std::vector<int32_t> defocus;
    std::vector<uint32_t> confidence;
    std::array<uint8_t, 16> depth_header{};
    depth_grid depth{};
    const depth_grid *depth_list[1] = {};
    std::array<std::vector<uint32_t>, max_exposures> histogram_storage;
    std::array<kvo_histogram, max_exposures> histograms{};
    std::array<const kvo_histogram *, max_exposures> histogram_list{};
    std::vector<uint16_t> ir_values;
    ir_grid ir{};
    std::vector<face_record> faces;
    face_state face_list{};
    sensor_event_axes accelerometer{};

    frame out;

    // Noise of the statistics: table draws picked by a linear congruential
    // sequence, cheap enough for every cell of every frame.
    static constexpr int normal_bits = 12;
    float normal() { return next_normal(normal_index); }
    float next_normal(uint32_t &index) const {
        index = index * 1664525u + 1013904223u;
        return normals[index >> (32 - normal_bits)];
    }
};

// The steps of a frame, in the order camera::render runs them.
void move_iris(camera_state &st);
void prepare_light(camera_state &st, const view &v, int frame);
void prepare_regions(camera_state &st, const view &v, int frame);
void prepare_correction(camera_state &st);
void prepare_exposures(camera_state &st, uint64_t timestamp_us);
void render_raster(camera_state &st);
void render_cells(camera_state &st);
void finish_grids(camera_state &st);
void finish_focus(camera_state &st);  // then render_focus_curve
void finish_depth(camera_state &st);
void render_faces(camera_state &st, const view &v);
void fill_truth(camera_state &st, const view &v, int frame);

// Illuminance the flash adds at a depth on this frame.
double flash_lux(const camera_state &st, double depth_mm);

// Settings of the sensor from AE's results or a manual exposure, and the AE
// record that describes what the sensor did.
applied_settings settings_from_results(const camera_state &st, const ae_results &results,
                                       const applied_settings &previous);
exposure_setting manual_exposure(const camera_state &st, uint32_t time_us, float gain);
void describe_exposures(camera_state &st);
// An alternating sensor on a frame of exposure 1: every exposure of the
// frame takes exposure 1's setting. True on such a frame.
bool take_alternate_exposure(camera_state &st);

}  // namespace sim
