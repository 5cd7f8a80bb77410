// The lux and motion levels of the library's frame analyses, which no public
// result carries: a toolbox of the runner's own, on the same tuning and
// characterization, takes in each frame's statistics and sensor events as
// the library does and is asked what the library's modules ask it.
#pragma once

#include <cstdint>
#include <memory>

#include "sim/ae_target.h"
#include "sim/cmc_builder.h"
#include "zo_kvo.h"

typedef struct atbx_state atbx_state;
typedef struct atbx_frame atbx_frame;
typedef struct tuning_configuration tuning_configuration;

namespace sim {

struct toolbox_sample {
    float lux = 0.0f;
    float filtered_lux = 0.0f;
    bool low_light = false;
    uint8_t motion_luminance = 0;  // 0..100
    uint8_t filtered_motion_luminance = 0;
    uint8_t motion_contrast = 0;
    // What auto exposure's metering rule makes of exposure 0's rendered
    // cells (sim/ae_target.h); absent when the frame could not be metered.
    bool metered = false;
    metering_result metering;
};

// A frame's statistics into a toolbox as the library hands them over; NULL
// when the toolbox refuses them.
atbx_frame *take_statistics(atbx_state *atbx, const statistics_input &statistics);

class toolbox_probe {
public:
    toolbox_probe(const binary_data &tuning, std::unique_ptr<zo_test::cmc_builder> cmc,
                  uint32_t grid_width, uint32_t grid_height, uint32_t exposures);
    ~toolbox_probe();
    toolbox_probe(const toolbox_probe &) = delete;
    toolbox_probe &operator=(const toolbox_probe &) = delete;

    // False when the frame's statistics were refused. `metering` carries
    // what the rule needs beyond the statistics; NULL meters nothing.
    bool take(const statistics_input &statistics, const sensor_events &events,
              const metering_inputs *metering, toolbox_sample &out);

private:
    std::unique_ptr<zo_test::cmc_builder> cmc_;
    tuning_configuration *config_ = nullptr;
    atbx_state *atbx_ = nullptr;
    bool has_metering_tuning_ = false;
    metering_tuning metering_tuning_;
};

}  // namespace sim
