/*
 * Builds the simulator's ready-made scenes and hands them out by name. Small helpers shape
 * regions, view builders arrange them under a light, and scene functions add a name, a description
 * and, where needed, later events such as light changes, cuts or a flash. Several scenes start
 * from a shared view and overwrite parts of it, so an edit to office or tungsten_room reaches
 * their other users too. The entries table joins scene functions with frame counts; presets lists
 * that table and preset searches it, both by calling the functions.
 */
#include "sim/presets.h"

#include <stdexcept>

namespace sim {

namespace {

// Edges are fractions of the frame with y running down, so the office floor from 0.72 to 1.0 takes
// the lowest 28 % of the picture.
region rectangle(double l, double t, double r, double b, material m, double depth_mm,
                 double texture = 0.1) {
    region g;
    g.kind = shape::rectangle;
    g.left = l;
    g.top = t;
    g.right = r;
    g.bottom = b;
    g.surface = m;
    g.depth_mm = depth_mm;
    g.texture = texture;
    return g;
}

region with_kind(region g, shape kind) {
    g.kind = kind;
    return g;
}

// The light is a factor on the view's own level: 10.0 in a 300 lux room stands for a window at
// 3000 lux. Texture is zeroed here, so a value given to rectangle beforehand, its default
// included, is lost.
region lamp(region g, double light) {
    g.light = light;
    g.texture = 0.0;
    return g;
}

// A face of the given width (fraction of the frame) centred at (cx, cy).
region face(double cx, double cy, double width, double depth_mm, material skin) {
    // Turns a width in frame widths into a height in frame heights: 4208 / 3120 is the frame's
    // aspect ratio, and 1.3 makes the face taller than wide. A width of 0.12 gives about 0.21, so
    // a face centred at 0.45 runs from 0.345 to 0.555.
    const double height = width * 4208.0 / 3120.0 * 1.3;
    region g = rectangle(cx - width / 2, cy - height / 2, cx + width / 2, cy + height / 2, skin,
                         depth_mm, 0.05);
    g.kind = shape::face;
    return g;
}

region chart(double l, double t, double r, double b, double depth_mm) {
    region g = rectangle(l, t, r, b, material::grey_3, depth_mm, 0.0);
    g.kind = shape::colour_chart;
    return g;
}

view office(double lux) {
    view v;
    v.background = material::grey_60;
    v.background_depth_mm = 4000.0;
    v.light.main = {light_kind::daylight, 6504.0};
    v.light.lux = lux;
    v.regions = {rectangle(0.0, 0.72, 1.0, 1.0, material::brown, 900.0, 0.2),
                 lamp(rectangle(0.62, 0.08, 0.95, 0.42, material::sky, 8000.0), 4.0),
                 with_kind(rectangle(0.05, 0.35, 0.22, 0.75, material::foliage, 1800.0, 0.4),
                           shape::ellipse),
                 chart(0.32, 0.34, 0.60, 0.66, 1500.0)};
    return v;
}

view outdoors() {
    view v;
    v.background = material::foliage;
    v.background_depth_mm = 30000.0;
    v.background_texture = 0.3;
    v.light.main = {light_kind::daylight, 5500.0};
    // Between the 10000 and 20000 lux rows of the tuning's lux table, where the lowest admitted
    // CCT is on its way from 2700 K to 5000 K.
    v.light.lux = 12000.0;
    v.regions = {
        lamp(with_kind(rectangle(0.0, 0.0, 1.0, 0.35, material::sky, 1e6), shape::band), 2.5),
        rectangle(0.40, 0.40, 0.62, 0.90, material::grey_36, 8000.0, 0.3)};
    return v;
}

view tungsten_room(double lux, double cct) {
    view v;
    v.background = material::grey_60;
    v.background_depth_mm = 3500.0;
    v.light.main = {light_kind::blackbody, cct};
    v.light.lux = lux;
    // The lamp shade at factor 30 scales with the room: 4500 lux at 150 lux, 120 lux at 4 lux. The
    // yellow area and the face stand side by side, from 0.30 to 0.52 and from 0.56 to 0.68.
    v.regions = {rectangle(0.0, 0.65, 1.0, 1.0, material::red, 1500.0, 0.25),
                 lamp(with_kind(rectangle(0.72, 0.12, 0.86, 0.30, material::grey_90, 2500.0),
                                shape::ellipse),
                      30.0),
                 rectangle(0.30, 0.30, 0.52, 0.62, material::yellow, 2500.0, 0.15),
                 face(0.62, 0.45, 0.12, 1800.0, material::skin_light)};
    return v;
}

scene daylight_office() {
    scene s;
    s.name = "daylight_office";
    s.description = "an office in daylight, 600 lux at 6500 K, with a window, a plant and a chart";
    s.start = office(600.0);
    return s;
}

scene tungsten_room_scene() {
    scene s;
    s.name = "tungsten_room";
    s.description = "a living room under 2856 K lamps at 150 lux, with a bright lamp shade";
    s.start = tungsten_room(150.0, 2856.0);
    return s;
}

scene dark_to_bright() {
    scene s;
    s.name = "dark_to_bright";
    s.description = "the office at 15 lux, lit to 1500 lux at once on frame 60";
    s.start = office(15.0);
    // A single step by a factor of 100, about 6.6 stops, with 90 of the preset's 150 frames left
    // to settle.
    s.start.light.changes = {{60, 1500.0, 0.0, 0}};
    return s;
}

scene mixed_light() {
    scene s;
    s.name = "mixed_light";
    s.description = "the office at 400 lux, half daylight and half 2856 K lamps";
    s.start = office(400.0);
    s.start.light.second = {light_kind::blackbody, 2856.0};
    s.start.light.second_share = 0.5;
    return s;
}

// The rate is that of the light, not of the mains: tubes brighten twice per mains cycle, so 50 Hz
// mains is passed as 100.0 and 60 Hz as 120.0. The comparison picks the description only, and a
// rate other than 100.0 gets the 60 Hz wording.
scene flicker(const char *name, double hz) {
    scene s;
    s.name = name;
    s.description = hz == 100.0 ? "a grey wall and a chart under 4100 K tubes on 50 Hz mains"
                                : "a grey wall and a chart under 4100 K tubes on 60 Hz mains";
    s.start.background = material::grey_36;
    s.start.background_texture = 0.02;
    s.start.light.main = {light_kind::blackbody, 4100.0};
    s.start.light.lux = 400.0;
    s.start.light.flicker_hz = hz;
    s.start.light.flicker_depth = 0.6;
    s.start.regions = {chart(0.30, 0.30, 0.70, 0.70, 1500.0)};
    return s;
}

scene backlit_face() {
    scene s;
    s.name = "backlit_face";
    s.description = "a face at 80 cm before a window ten times brighter than the room at 300 lux";
    s.start.background = material::grey_36;
    s.start.background_depth_mm = 3000.0;
    s.start.light.main = {light_kind::daylight, 6000.0};
    s.start.light.lux = 300.0;
    // The face spans 0.39 to 0.61 across and about 0.257 to 0.643 down, so the window, which
    // reaches from 0.15 to 0.85 and down to 0.7, surrounds it on all sides.
    s.start.regions = {lamp(rectangle(0.15, 0.0, 0.85, 0.7, material::sky, 50000.0), 10.0),
                       face(0.5, 0.45, 0.22, 800.0, material::skin_dark)};
    return s;
}

scene focus_near_far() {
    scene s;
    s.name = "focus_near_far";
    s.description = "a textured card 15 cm away in the centre before a textured wall at 4 m";
    s.start.background = material::grey_36;
    s.start.background_depth_mm = 4000.0;
    s.start.background_texture = 0.3;
    s.start.light.main = {light_kind::daylight, 5000.0};
    s.start.light.lux = 800.0;
    // The card covers 0.24 by 0.28 of the frame, just under 7 %. The green area shares the wall's
    // 4 m, so the scene holds two distances and no third.
    region card = rectangle(0.38, 0.36, 0.62, 0.64, material::grey_60, 150.0, 0.0);
    card.kind = shape::checkerboard;
    card.second_surface = material::grey_18;
    card.period = 0.03;
    s.start.regions = {rectangle(0.05, 0.10, 0.25, 0.50, material::green, 4000.0, 0.4), card};
    return s;
}

scene scene_cut() {
    scene s;
    s.name = "scene_cut";
    s.description =
        "the office, cut to a sunny park on frame 90 and to a lamp-lit room on frame 180";
    s.start = office(600.0);
    // Each cut carries a whole view, light included, not a change to the one before. With 270
    // frames in the table, the office, the park and the room get 90 each.
    s.cuts = {{90, outdoors()}, {180, tungsten_room(120.0, 2700.0)}};
    return s;
}

scene low_light() {
    scene s;
    s.name = "low_light";
    s.description = "a room lit by one 2700 K lamp at 4 lux";
    // 2700 K is also the lowest CCT the tuning's lux table admits at this level, so the lamp sits
    // right at the edge of the window.
    s.start = tungsten_room(4.0, 2700.0);
    return s;
}

scene bright_sky_band() {
    scene s;
    s.name = "bright_sky_band";
    s.description =
        "an overcast sky across the top third, eight times brighter than the fields "
        "below it at 1500 lux";
    s.start.background = material::foliage;
    s.start.background_depth_mm = 30000.0;
    s.start.background_texture = 0.2;
    s.start.light.main = {light_kind::daylight, 6500.0};
    s.start.light.lux = 1500.0;
    s.start.regions = {
        lamp(with_kind(rectangle(0.0, 0.0, 1.0, 0.34, material::grey_90, 1e6), shape::band), 8.0),
        rectangle(0.0, 0.75, 1.0, 1.0, material::brown, 20000.0, 0.3)};
    return s;
}

scene close_stripes() {
    scene s;
    s.name = "close_stripes";
    s.description = "a striped fabric 30 cm from the lens filling the frame at 400 lux";
    s.start.background = material::grey_36;
    s.start.background_depth_mm = 300.0;
    s.start.light.main = {light_kind::daylight, 5000.0};
    s.start.light.lux = 400.0;
    // Covers the frame at the background's own 300 mm, so there is one distance to focus on. Zero
    // texture leaves the contrast to the stripes.
    region fabric = rectangle(0.0, 0.0, 1.0, 1.0, material::grey_36, 300.0, 0.0);
    fabric.kind = shape::stripes;
    fabric.second_surface = material::grey_60;
    fabric.period = 0.2;
    s.start.regions = {fabric};
    return s;
}

scene close_document() {
    scene s;
    s.name = "close_document";
    s.description = "a printed page 15 cm from the lens on a dark desk at 500 lux";
    s.start.background = material::grey_9;
    s.start.background_depth_mm = 180.0;
    s.start.background_texture = 0.02;
    s.start.light.main = {light_kind::daylight, 5000.0};
    s.start.light.lux = 500.0;
    // The page covers 0.4 by 0.44 of the frame, 17.6 %, and lies 30 mm nearer than the desk.
    region page = rectangle(0.3, 0.28, 0.7, 0.72, material::grey_90, 150.0, 0.02);
    page.kind = shape::stripes;  // lines of print
    page.horizontal = true;
    page.second_surface = material::grey_18;
    page.period = 0.03;
    s.start.regions = {page};
    return s;
}

scene moving_face() {
    scene s;
    s.name = "moving_face";
    s.description = "a face passing across the frame at 1.5 m in a room at 60 lux";
    s.start = tungsten_room(60.0, 3200.0);
    // Replaces the whole region list of tungsten_room: the lamp shade, the yellow area and the
    // first face go, the floor is given again, and light and background remain.
    s.start.regions = {rectangle(0.0, 0.65, 1.0, 1.0, material::red, 1500.0, 0.25),
                       face(0.3, 0.45, 0.16, 1500.0, material::skin_light)};
    s.pan_x = 0.01;
    return s;
}

scene flicker_50hz() {
    return flicker("flicker_50hz", 100.0);
}

scene flicker_60hz() {
    return flicker("flicker_60hz", 120.0);
}

scene wide_range() {
    scene s;
    s.name = "wide_range";
    s.description = "a dim room at 20 lux with a sunlit window a thousand times brighter";
    s.start.background = material::grey_36;
    s.start.background_depth_mm = 3000.0;
    s.start.light.main = {light_kind::daylight, 5500.0};
    s.start.light.lux = 20.0;
    // The order matters: focus_region below picks the chart by its index 2, after the floor and
    // the window. A region inserted before the chart needs that index raised as well.
    s.start.regions = {rectangle(0.0, 0.7, 1.0, 1.0, material::brown, 1200.0, 0.2),
                       lamp(rectangle(0.55, 0.1, 0.9, 0.5, material::sky, 50000.0), 1000.0),
                       chart(0.1, 0.3, 0.4, 0.6, 1500.0)};
    // The chart at 1.5 m fills 18 % of the focus window, under the quarter by
    // which the truth otherwise picks a subject, but it is textured and nearer
    // than the wall, and the search takes the nearest peak it accepts.
    s.focus_region = 2;
    return s;
}

// White balance beyond grey: a flash frame after frames without flash, and
// scenes whose colours fill or miss the canonical gamuts of the module.
scene flash_in_tungsten() {
    scene s;
    s.name = "flash_in_tungsten";
    s.description =
        "the living room under 2856 K lamps at 40 lux; the main flash fires at 60 % on frame 60";
    s.start = tungsten_room(40.0, 2856.0);
    // Two equal numbers with different meanings: the frame on which the flash fires and its power
    // in percent.
    s.flashes = {{60, 60}};
    return s;
}

scene chart_wall() {
    scene s;
    s.name = "chart_wall";
    s.description = "a colour chart filling the frame under 4000 K lamps at 500 lux";
    s.start.background = material::grey_60;
    s.start.light.main = {light_kind::blackbody, 4000.0};
    s.start.light.lux = 500.0;
    s.start.regions = {chart(0.0, 0.0, 1.0, 1.0, 1500.0)};
    return s;
}

scene green_wall() {
    scene s;
    s.name = "green_wall";
    s.description = "a green wall filling the frame under 4000 K lamps at 500 lux";
    s.start.background = material::green;
    s.start.background_texture = 0.1;
    s.start.light.main = {light_kind::blackbody, 4000.0};
    s.start.light.lux = 500.0;
    return s;
}

scene face_green_wall() {
    // The name has to be replaced: preset compares names, and a scene still called green_wall
    // could not be found as face_green_wall.
    scene s = green_wall();
    s.name = "face_green_wall";
    s.description = "a face at 80 cm before a green wall under 4000 K lamps at 500 lux";
    s.start.regions = {face(0.5, 0.45, 0.24, 800.0, material::skin_light)};
    return s;
}

// Backlight: a subject against a bright background, and a bright shape that
// is no subject.
scene silhouette_sky() {
    scene s;
    s.name = "silhouette_sky";
    s.description =
        "a person's head and shoulders in shade before a sky six times brighter at 2000 lux";
    s.start.background = material::sky;
    s.start.background_depth_mm = 50000.0;
    s.start.background_texture = 0.02;
    s.start.light.main = {light_kind::daylight, 6500.0};
    s.start.light.lux = 2000.0;
    region head = rectangle(0.38, 0.25, 0.62, 0.65, material::grey_9, 2000.0, 0.05);
    head.kind = shape::ellipse;
    // The sky fills the frame at factor 6, 12000 lux, while the person keeps the view's 2000. The
    // shoulders start at 0.62, above the head's lower end at 0.65, so no strip of sky parts the
    // two.
    s.start.regions = {lamp(rectangle(0.0, 0.0, 1.0, 1.0, material::sky, 50000.0), 6.0), head,
                       rectangle(0.12, 0.62, 0.88, 1.0, material::grey_9, 2000.0, 0.05)};
    return s;
}

scene bright_rectangle() {
    scene s;
    s.name = "bright_rectangle";
    s.description = "a lit white panel filling the middle third of a grey room at 300 lux";
    s.start = office(300.0);
    s.start.regions = {lamp(rectangle(0.33, 0.3, 0.67, 0.7, material::grey_90, 3000.0), 6.0)};
    return s;
}

// For the module with a DC iris: a street too bright for the shortest
// exposure the camera allows itself, then clouds, then dusk.
scene dc_iris_street() {
    scene s;
    s.name = "dc_iris_street";
    s.description =
        "a snowy street at 50000 lux, too bright for a 1 ms exposure, through a lens with a DC "
        "iris; clouds dim it to 20000 lux on frame 150 and dusk to 2000 lux on frame 240";
    s.start.background = material::grey_90;
    s.start.background_depth_mm = 20000.0;
    s.start.background_texture = 0.1;
    s.start.light.main = {light_kind::daylight, 5500.0};
    s.start.light.lux = 50000.0;
    // The drops are about 1.3 and 3.3 stops, and the table's 360 frames leave 120 from the second
    // one on.
    s.start.light.changes = {{150, 20000.0, 0.0, 10}, {240, 2000.0, 0.0, 10}};
    s.start.regions = {rectangle(0.1, 0.15, 0.5, 0.75, material::grey_60, 12000.0, 0.2),
                       rectangle(0.25, 0.45, 0.35, 0.75, material::brown, 12000.0, 0.1),
                       rectangle(0.0, 0.8, 1.0, 1.0, material::grey_36, 8000.0, 0.3)};
    return s;
}

// One surface over most of the frame, near the locus, with a grey card in
// plain view: white balance has to find the card rather than follow the
// surface. Outdoors under overcast daylight by default; closed-loop tests
// light them with other lights.
view dominant_colour(material surface, double lux) {
    view v;
    v.background = surface;
    v.background_depth_mm = 3000.0;
    v.background_texture = 0.25;
    v.light.main = {light_kind::daylight, 6504.0};
    v.light.lux = lux;
    // 70 % surface, 20 % brown ground and a grey card on 10 %.
    v.regions = {rectangle(0.0, 0.8, 1.0, 1.0, material::brown, 2000.0, 0.3),
                 rectangle(0.35, 0.3, 0.65, 0.6333, material::grey_18, 2500.0, 0.02)};
    return v;
}

scene dominant_colour_scene(const char *name, const char *description, material surface) {
    scene s;
    s.name = name;
    s.description = description;
    // 8000 lux stays below the 10000 lux row of the tuning's lux table, so CCTs down to 2700 K are
    // still admitted and the surface can pull the estimate that far.
    s.start = dominant_colour(surface, 8000.0);
    return s;
}

scene foliage_card() {
    return dominant_colour_scene("foliage_card",
                                 "a garden: foliage on 70 % of the frame, brown ground and an 18 % "
                                 "grey card on 10 %, under D65 daylight at 8000 lux",
                                 material::foliage);
}

scene skin_card() {
    scene s = dominant_colour_scene(
        "skin_card",
        "a close portrait without a detected face: skin on 70 % of the frame, brown clothes and "
        "an 18 % grey card on 10 %, under D65 daylight at 8000 lux",
        material::skin_light);
    s.start.background_texture = 0.1;
    return s;
}

// The sky, four times brighter than the light on the ground, clips where
// auto exposure meters for the whole frame.
scene overcast_sky() {
    scene s = dominant_colour_scene(
        "overcast_sky",
        "a bright overcast sky on the top third, clipped, over foliage and brown ground with an "
        "18 % grey card, under D65 daylight at 8000 lux",
        material::foliage);
    region sky = lamp(rectangle(0.0, 0.0, 1.0, 0.3333, material::grey_90, 50000.0), 4.0);
    sky.kind = shape::band;
    // Inserting at the front moves the ground to index 1 and the card to index 2; the edits that
    // follow rely on it.
    s.start.regions.insert(s.start.regions.begin(), sky);
    // The ground grows to 30 % of the frame and the card moves down to clear the sky. The card
    // keeps its height of 0.3333, and so its 10 %, but now overlaps the ground by 0.0333.
    s.start.regions[1].top = 0.7;
    s.start.regions[2].top = 0.4;
    s.start.regions[2].bottom = 0.7333;
    return s;
}

struct entry {
    scene (*make)();
    int frames;
    bool dc_iris = false;
};

// The frame count has to reach past a scene's last event, as 270 does for the cut on frame 180.
// Functions listed here take no arguments, so grey_card is not among them and preset does not find
// it.
constexpr entry entries[] = {
    {daylight_office, 120},     {tungsten_room_scene, 120}, {dark_to_bright, 150},
    {mixed_light, 120},         {flicker_50hz, 120},        {flicker_60hz, 120},
    {backlit_face, 120},        {focus_near_far, 150},      {scene_cut, 270},
    {low_light, 150},           {wide_range, 120},          {bright_sky_band, 60},
    {close_stripes, 60},        {close_document, 60},       {moving_face, 120},
    {flash_in_tungsten, 90},    {chart_wall, 120},          {green_wall, 120},
    {face_green_wall, 120},     {silhouette_sky, 90},       {bright_rectangle, 90},
    {foliage_card, 120},        {skin_card, 120},           {overcast_sky, 120},
    {dc_iris_street, 360, true}};

}  // namespace

// The list is built on the first call, in table order, and the same object is returned from then
// on. Each scene is made in full just to read its name and description.
const std::vector<preset_info> &presets() {
    static const std::vector<preset_info> list = [] {
        std::vector<preset_info> out;
        for (const entry &e : entries) {
            const scene s = e.make();
            out.push_back({s.name, s.description, e.frames, e.dc_iris});
        }
        return out;
    }();
    return list;
}

// Works on a copy of the caller's options. The dc_iris flag in the list only marks a preset that
// needs this; preset returns the scene alone, so the caller has to apply these options itself.
loop_options dc_iris_options(loop_options options) {
    options.module.lens.dc_iris.present = true;
    options.module.lens.dc_iris.lag_frames = 3;
    options.ae_limits.min_exposure_time_us = 1000;
    return options;
}

scene grey_card(double lux) {
    scene s;
    s.name = "grey_card";
    s.start.background = material::grey_18;
    s.start.background_texture = 0.0;
    s.start.light.main = {light_kind::daylight, 6504.0};
    s.start.light.lux = lux;
    return s;
}

// Makes the scenes one after another until a name matches exactly. The name compared is the one
// set in the scene, not the function's: tungsten_room_scene answers to "tungsten_room". An unknown
// or empty name throws.
scene preset(std::string_view name) {
    for (const entry &e : entries) {
        scene s = e.make();
        if (s.name == name) return s;
    }
    throw std::out_of_range("no scene preset named " + std::string(name));
}

}  // namespace sim
