// Phase-detection grids for the depth search's tests: one defocus and one
// confidence per cell, owned by the builder.
#pragma once

#include <cstdint>
#include <vector>

#include "zo_kvo.h"

namespace zo_test {

class depth_grid_builder {
public:
    // width x height cells of one defocus and confidence.
    depth_grid_builder(uint16_t width, uint16_t height, int32_t defocus = 0,
                       uint32_t confidence = 255);
    depth_grid_builder &cell(uint32_t x, uint32_t y, int32_t defocus, uint32_t confidence);
    // Columns [x0, x1) of every row.
    depth_grid_builder &columns(uint32_t x0, uint32_t x1, int32_t defocus, uint32_t confidence);
    depth_grid_builder &all(int32_t defocus, uint32_t confidence);

    // Valid while the builder lives and is not changed.
    const depth_grid &grid();

private:
    uint16_t width_;
    uint16_t height_;
    std::vector<int32_t> defocus_;
    std::vector<uint32_t> confidence_;
    uint8_t header_[16] = {};
    depth_grid grid_{};
};

}  // namespace zo_test
