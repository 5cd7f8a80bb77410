// The lens-shading side of the simulator: the ISP's tables of one
// characterized light source, to correct a scene that another light lights,
// and the truth of which characterized light source lights a scene. The lens
// shades every frame by the light actually on the scene; the tables handed to
// camera::set_isp decide what the ISP corrects, so a scene lit by one light
// source and corrected with another's leaves the colour gradient that
// light-source estimation looks for.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/camera.h"
#include "sim/camera_module.h"
#include "zo_kvo.h"

namespace sim {

// The characterization's tables of one of the module's lights (by index in
// lights()), in the layout the shading adaptor hands back.
class light_source_tables {
public:
    light_source_tables(const camera_module &module, size_t light);
    light_source_tables(const light_source_tables &) = delete;
    light_source_tables &operator=(const light_source_tables &) = delete;

    const sa_results &tables() const { return tables_; }

private:
    std::array<std::vector<uint16_t>, 16> storage_;
    sa_results tables_{};
};

// Index in module.lights() of the characterized light nearest in mired to the
// light on the scene: the light source whose tables make the scene uniform.
size_t lit_by(const camera_module &module, const frame_truth &truth);

// The module's white-balance record with lux limits for light-source
// estimation: at every lux the light sources from cct_low to cct_high are
// candidates. Limits the record already has give way to these; without any,
// the estimation admits no light source.
std::vector<uint8_t> with_estimation_lux_limits(std::vector<uint8_t> awb_record, uint16_t cct_low,
                                                uint16_t cct_high);

// One row of the white-balance record's lux table: from this lux on (the
// record interpolates between rows) the lights from cct_low to cct_high.
struct lux_limit_row {
    uint32_t lux;
    uint16_t cct_low;
    uint16_t cct_high;
};

// The same with limits that change with the lux, rows by rising lux.
std::vector<uint8_t> with_estimation_lux_limits(std::vector<uint8_t> awb_record,
                                                const std::vector<lux_limit_row> &rows);

}  // namespace sim
