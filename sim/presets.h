// Named scenes: the documented list that the zo_kvo_sim tool runs and that
// closed-loop tests start from.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sim/loop.h"
#include "sim/scene.h"

namespace sim {

struct preset_info {
    std::string name;
    std::string description;
    int frames;  // a length that shows the scene's point
    // The scene is meant for the module with a DC iris (dc_iris_options).
    bool dc_iris = false;
};

const std::vector<preset_info> &presets();

// The scene of a preset; std::out_of_range for an unknown name.
scene preset(std::string_view name);

// The options for the module with a DC-iris lens whose drive takes 3 frames
// to move it, on a camera that keeps its exposure at 1 ms or longer and
// leaves brighter light to the iris.
loop_options dc_iris_options(loop_options options = {});

// A uniform 18 % grey card filling the view under daylight of the given
// illuminance: the scene whose lux level any exposure can be checked on.
scene grey_card(double lux);

}  // namespace sim
