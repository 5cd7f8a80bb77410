/*
 * Keeps a test grid as two row-by-row vectors of equal size, which the painting methods edit
 * through one cell writer. The grid structure is filled when asked for and points into those
 * vectors.
 */
#include "tests/support/af_depth_builder.h"

namespace zo_test {

depth_grid_builder::depth_grid_builder(uint16_t width, uint16_t height, int32_t defocus,
                                       uint32_t confidence)
    : width_(width),
      height_(height),
      defocus_(size_t{width} * height, defocus),
      confidence_(size_t{width} * height, confidence) {}

depth_grid_builder &depth_grid_builder::cell(uint32_t x, uint32_t y, int32_t defocus,
                                             uint32_t confidence) {
    // Row-major index: in a grid 4 wide, cell (1, 2) is element 9.
    defocus_.at(size_t{y} * width_ + x) = defocus;
    confidence_.at(size_t{y} * width_ + x) = confidence;
    return *this;
}

depth_grid_builder &depth_grid_builder::columns(uint32_t x0, uint32_t x1, int32_t defocus,
                                                uint32_t confidence) {
    // x1 is exclusive and stops at the grid's width, so an oversized x1 paints to the right edge.
    for (uint32_t y = 0; y < height_; ++y)
        for (uint32_t x = x0; x < x1 && x < width_; ++x) cell(x, y, defocus, confidence);
    return *this;
}

depth_grid_builder &depth_grid_builder::all(int32_t defocus, uint32_t confidence) {
    return columns(0, width_, defocus, confidence);
}

const depth_grid &depth_grid_builder::grid() {
    grid_ = {0, header_, defocus_.data(), confidence_.data(), width_, height_};
    return grid_;
}

}  // namespace zo_test
