// Seeds for the fuzz targets that read their input through libFuzzer's data
// provider: the statistics target (every record of a frame through intake)
// and the depth target (phase-detection grids through auto focus). A
// simulated frame is sampled into what the target's input can carry (grids
// reduced to sides that keep a seed within the fuzzers' 4 KiB), laid out in
// the order the target reads it, and read back through the target's own
// reading code: a seed that does not decode to the frame it came from is an
// error, not a file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "zo_kvo.h"

namespace seeds {

// The mean (or, for sums over a block, the sum, held to the field's range)
// of the block of source cells under each cell of a dw x dh grid, field by
// field; a source smaller than that repeats its cells.
template <typename Field, typename Cell>
std::vector<Cell> reduce_cells(const Cell *cells, uint16_t width, uint16_t height, uint16_t dw,
                               uint16_t dh, bool sum = false) {
    static_assert(sizeof(Cell) % sizeof(Field) == 0);
    constexpr size_t fields = sizeof(Cell) / sizeof(Field);
    if (!cells || !width || !height) return {};
    std::vector<Cell> out(size_t(dw) * dh);
    for (uint32_t y = 0; y < dh; ++y)
        for (uint32_t x = 0; x < dw; ++x) {
            const uint32_t x0 = x * width / dw, x1 = std::max((x + 1) * width / dw, x0 + 1);
            const uint32_t y0 = y * height / dh, y1 = std::max((y + 1) * height / dh, y0 + 1);
            int64_t total[fields] = {};
            for (uint32_t yy = y0; yy < y1; ++yy)
                for (uint32_t xx = x0; xx < x1; ++xx) {
                    Field f[fields];
                    std::memcpy(f, &cells[size_t(yy) * width + xx], sizeof f);
                    for (size_t k = 0; k < fields; ++k) total[k] += f[k];
                }
            const int64_t n = int64_t(x1 - x0) * (y1 - y0);
            Field f[fields];
            for (size_t k = 0; k < fields; ++k)
                f[k] = Field(std::clamp<int64_t>(sum ? total[k] : total[k] / n,
                                                 std::numeric_limits<Field>::min(),
                                                 std::numeric_limits<Field>::max()));
            std::memcpy(&out[size_t(y) * dw + x], f, sizeof f);
        }
    return out;
}

struct grid_size {
    uint16_t width;
    uint16_t height;
};

// What a frame's statistics hand the statistics target, each record as the
// caller's bytes (pointers cleared) and each array as its cells.
struct statistics_sample {
    bool has_ae = false;
    ae_results ae{};
    std::vector<ae_exposure_result> exposures;  // eight, or none
    std::vector<exposure_parameters> parameters;
    std::vector<sensor_units> units;
    std::vector<uint8_t> has_parameters, has_units;
    std::vector<flash_result> flash;  // two, or none
    bool has_weights = false;
    weight_grid weights{};
    std::vector<uint8_t> weight_cells;

    struct rgbs {
        rgbs_grid grid{};
        std::vector<rgbs_cell> cells;
    };
    std::vector<rgbs> grids;
    bool has_hdr = false;
    hdr_rgbs_grid hdr{};
    std::vector<hdr_rgbs_cell> hdr_cells;
    struct af {
        af_grid grid{};
        std::vector<int32_t> filter_1, filter_2;
    };
    std::vector<af> af_grids;
    bool has_faces = false;
    face_state faces{};
    std::vector<face_record> face_records;  // ten, or none
    bool has_shading = false;
    shading_table_set shading{};
    std::vector<std::vector<uint16_t>> shading_tables;  // sixteen; empty: none
    struct depth {
        depth_grid grid{};
        std::vector<uint8_t> header;
        std::vector<int32_t> defocus;
        std::vector<uint32_t> confidence;
    };
    std::vector<depth> depth_grids;
    bool has_ir = false;
    ir_grid ir{};
    std::vector<uint16_t> ir_cells;
    bool has_aux = false, has_pa = false, has_awb = false;
    statistics_aux_record aux{};
    pa_results_v1 pa{};
    awb_results awb{};
    uint64_t frame_id = 0;
    uint8_t no_lux_update = 0;
    uint32_t camera_orientation = 0;
};

struct statistics_sides {
    grid_size rgbs, af, depth, shading;
};

// The frame's statistics with its grids reduced to `sides`.
statistics_sample sample_statistics(const statistics_input &s, const statistics_sides &sides);

// The statistics target's input for the frames (at most four), on a toolbox
// of the given grid limits and exposures, or empty with `error` set when the
// target would not read them back as they are.
std::vector<uint8_t> statistics_seed(const std::vector<statistics_sample> &frames, grid_size limits,
                                     uint32_t exposures, std::string &error);

// What one frame hands the depth target.
struct depth_sample {
    depth_grid grid{};  // sides only
    std::vector<int32_t> defocus;
    std::vector<uint32_t> confidence;
    grid_size rgbs{};
    std::vector<uint8_t> saturation;
    float lux = 0.0f;
    int32_t total_exposure_us = 0;
    int32_t lens_position = 0;
};

// The frame's depth grid and RGBS saturation reduced to `depth` and `rgbs`,
// with the scene's light, the exposure's total and the lens position it was
// taken at.
depth_sample sample_depth(const statistics_input &s, grid_size depth, grid_size rgbs, double lux,
                          int32_t lens_position);

// The depth target's input for the frames (at most eight), each run as
// preview in the automatic mode, a new search on the first; empty with
// `error` set when the target would not read them back as they are.
std::vector<uint8_t> depth_seed(const std::vector<depth_sample> &frames, std::string &error);

}  // namespace seeds
