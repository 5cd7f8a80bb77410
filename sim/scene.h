// A described scene: regions on the image plane with their surfaces, depths
// and textures in front of a background, the light that falls on them and how
// it changes, and the camera's motion.
//
// Image-plane coordinates are fractions of the frame: x from 0 (left) to 1
// (right), y from 0 (top) to 1 (bottom). Regions listed later lie in front.
#pragma once

#include <string>
#include <vector>

#include "sim/materials.h"
#include "sim/sensor_model.h"

namespace sim {

enum class shape {
    rectangle,
    ellipse,
    band,          // the full width between top and bottom
    face,          // an ellipse of skin with two eyes and a mouth; the detector reports it
    stripes,       // bars of surface and second_surface, `period` wide
    checkerboard,  // squares of surface and second_surface, `period` on a side
    colour_chart   // chart_columns x chart_rows patches of colour_chart_patches()
};

struct region {
    shape kind = shape::rectangle;
    double left = 0.0;
    double top = 0.0;
    double right = 1.0;
    double bottom = 1.0;
    material surface = material::grey_18;
    material second_surface = material::grey_90;
    double period = 0.05;     // stripes and checkerboard, fraction of the frame width
    bool horizontal = false;  // stripes that change along y
    double depth_mm = 2000.0;
    double texture = 0.1;         // contrast of the surface's fine texture, 0..1
    double texture_scale = 60.0;  // texture cells across the frame width
    double light = 1.0;           // multiple of the scene illuminance it reflects or emits
    int chart_columns = 6;
    int chart_rows = 4;
};

struct light_spec {
    light_kind kind = light_kind::daylight;
    double cct = 6504.0;
};

// From `frame` on, the illuminance (and, when non-zero, the main light's CCT)
// moves to the given values, at once or linearly over ramp_frames frames.
struct light_change {
    int frame = 0;
    double lux = 0.0;
    double cct = 0.0;
    int ramp_frames = 0;
};

struct lighting {
    light_spec main;
    light_spec second{light_kind::blackbody, 2856.0};
    double second_share = 0.0;  // share of the illuminance from the second light
    double lux = 500.0;
    double flicker_hz = 0.0;     // light modulation: 100 for 50 Hz mains, 120 for 60 Hz
    double flicker_depth = 0.0;  // 0..1: the light swings between 1 - depth and 1 + depth
    std::vector<light_change> changes;
};

// What the camera sees between cuts.
struct view {
    material background = material::grey_18;
    double background_depth_mm = 5000.0;
    double background_texture = 0.05;
    std::vector<region> regions;
    lighting light;
};

struct cut {
    int frame = 0;
    view after;
};

// A flash the scene fires on one frame, whatever auto exposure asked for: the
// main flash at a power in percent.
struct flash_fire {
    int frame = 0;
    uint8_t power = 100;
};

struct scene {
    std::string name;
    std::string description;
    view start;
    std::vector<cut> cuts;  // by rising frame
    std::vector<flash_fire> flashes;
    // The scene's shift across the image per frame (fractions of the frame).
    double pan_x = 0.0;
    double pan_y = 0.0;
    // Tilt ratio -x / y of gravity that the accelerometer reports.
    double tilt = 0.0;
    // Face detector: position jitter (fraction of the frame) and the share of
    // frames on which it misses a face.
    double face_jitter = 0.003;
    double face_miss_rate = 0.05;
    // The region whose focus the truth follows; -1: the front region at the
    // centre of the frame.
    int focus_region = -1;
};

// The view in effect at a frame, and whether the frame is the first after a cut.
const view &view_at(const scene &s, int frame);
bool is_cut(const scene &s, int frame);

// Illuminance and main-light CCT at a frame, after the light's changes.
double lux_at(const lighting &l, int frame);
double cct_at(const lighting &l, int frame);

}  // namespace sim
