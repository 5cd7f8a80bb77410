// Named scenes: the documented list that the zo_kvo_sim tool runs and that
// closed-loop tests start from.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sim/scene.h"

namespace sim {

struct preset_info {
    std::string name;
    std::string description;
    int frames;  // a length that shows the scene's point
};

const std::vector<preset_info> &presets();

// The scene of a preset; std::out_of_range for an unknown name.
scene preset(std::string_view name);

// A uniform 18 % grey card filling the view under daylight of the given
// illuminance: the scene whose lux level any exposure can be checked on.
scene grey_card(double lux);

}  // namespace sim
