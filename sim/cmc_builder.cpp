/*
 * Keeps the description of a made-up camera module in owned members and lays over them the tree of
 * plain pointers that data_ hands to readers. The constructor fills in a complete default module,
 * and each setter replaces one part. Both finish in wire(), which rebuilds the derived arrays and
 * points data_ and its sub-structures at the current storage. Pointers taken from data_ before a
 * setter call may therefore be stale after it. Optional blocks stay null in data_ until their
 * setter has supplied them.
 */
#include "sim/cmc_builder.h"

#include <cmath>
#include <cstring>

namespace zo_test {

namespace {

// Unsigned fixed point, rounded half up and saturated to 16 bits: 0.85 with one = 1024 gives
// 870.4, stored as 870. The clamp comes before the cast, since converting an out-of-range double
// to uint16_t is undefined; a value of 1.0 with one = 65536 ends at 65535.
uint16_t q(double value, double one) {
    const double v = std::floor(value * one + 0.5);
    return static_cast<uint16_t>(v < 0.0 ? 0.0 : (v > 65535.0 ? 65535.0 : v));
}

// Signed 16.16 fixed point, because matrix entries can be negative: -0.4 becomes -26214.
int32_t q16(double value) {
    return static_cast<int32_t>(std::lround(value * 65536.0));
}

// A neutral matrix and a mildly saturating one, rows summing to 1.0.
void fill_matrices(cmc_light_source_colour &c) {
    // Each entry is rounded by itself, so a stored row can miss one by a count: 1.6, -0.4, -0.2
    // become 104858, -26214, -13107, which add up to 65537 rather than 65536.
    static const double saturate[9] = {1.6, -0.4, -0.2, -0.3, 1.5, -0.2, -0.1, -0.5, 1.6};
    // Indices 0, 4 and 8, the multiples of 4, are the diagonal of a row-major 3 x 3 matrix.
    for (int i = 0; i < 9; ++i) {
        c.ccm_q16[0][i] = q16(i % 4 == 0 ? 1.0 : 0.0);
        c.ccm_q16[1][i] = q16(saturate[i]);
    }
}

}  // namespace

cmc_builder::cmc_builder() {
    // Exactly eight characters are copied, and sixteen on the next line, so neither field receives
    // a terminating zero from its literal and neither can be read as a C string on that basis.
    std::memcpy(general_.header, "ZOCMC100", 8);
    std::memcpy(general_.module_identity, "ZOTEST-MODULE-01", 16);
    name_ = "zo_test_camera_module";
    metadata_strings_ = {{"Trebulon", "1.0.0"}, {"Lens", "test-lens-a"}};

    sensor_.bit_depth = 10;
    sensor_.active_width = 4208;
    sensor_.active_height = 3120;
    sensor_.color_order = 0;  // Gr R / B Gb

    base_iso_.base_iso = 100;
    // The ratio stage's gain is its code over the scale, 4096 / 256 = 16. The linear stage starts
    // at gain_min and adds gain_step per code, 1 + 768 / 256 = 4.
    stages_ = {ratio_stage(cmc_gain_stage_analog, 256, 256, 4096),                  // 1x..16x
               linear_stage(cmc_gain_stage_digital, 1.0f, 1.0f / 256.0f, 0, 768)};  // 1x..4x
    // One step list per stage, empty for now. set_stage_steps() indexes this by stage, and wire()
    // leaves stages with an empty list alone.
    stage_steps_.resize(stages_.size());

    timing_.max_frame_length_lines = 16383;
    timing_.max_line_length_pixels = 32760;

    ratio_limits_.min_time_ratio = 1.0f;
    ratio_limits_.max_time_ratio = 16.0f;
    const exposure_ratio_bounds pairs[3] = {{1.0f, 16.0f}, {1.0f, 4.0f}, {1.0f, 2.0f}};
    for (int i = 0; i < 3; ++i) {
        ratio_limits_.first_pair[i] = pairs[i];
        ratio_limits_.other_pairs[i] = pairs[i];
    }

    optomechanics_.actuator_kind = 1;
    optomechanics_.offset_a = 80;
    optomechanics_.offset_b = 80;
    // Codes of reference distances 7 (85 mm) down to 1 (hyperfocal).
    const uint16_t codes[7] = {150, 135, 60, 36, 24, 16, 12};
    std::memcpy(optomechanics_.distance_codes, codes, sizeof codes);
    optomechanics_.distance_code_8 = 160;
    // Calibrated at infinity (code 10) and at macro (code 140).
    optomechanics_.calibration_code_far = 10;
    optomechanics_.calibration_position_far = 200;
    optomechanics_.calibration_code_near = 140;
    optomechanics_.calibration_position_near = 700;
    optomechanics_.lens_position_min = 0;
    optomechanics_.lens_position_max = 1023;
    optomechanics_.focal_length = 439;
    const uint16_t extension[7] = {246, 202, 65, 38, 23, 16, 6};
    std::memcpy(optomechanics_.lens_extension_um, extension, sizeof extension);
    optomechanics_.min_distance_cm = 10;
    optomechanics_.pixel_size = 140;
    optomechanics_.pixel_size_2 = 140;
    optomechanics_.movement_time_us = 24000;
    optomechanics_.nd_transmittance = 0;
    optomechanics_.iris_kind = cmc_iris_fixed;
    optomechanics_.iris = {1, 250, 1000};
    optomechanics_.has_aperture = 1;
    aperture_.fnumber_x100 = 240;

    flash_chromaticity_ = {{q(0.85, 1024), q(0.62, 1024)}};
    flash_white_point_ = {q(0.85, 1024), q(0.62, 1024), 0};
    flash_white_map_ = {{q(0.80, 1024), q(0.58, 1024)},
                        {q(0.90, 1024), q(0.58, 1024)},
                        {q(0.90, 1024), q(0.66, 1024)},
                        {q(0.80, 1024), q(0.66, 1024)}};

    black_level_entries_.resize(1);
    black_level_entries_[0].exposure_time_us = 33000;
    black_level_entries_[0].gain = 1.0f;
    for (float &level : black_level_entries_[0].level) level = 64.0f;

    shading_width_ = 17;
    shading_height_ = 13;
    shading_fraction_bits_ = 12;
    shading_corner_gain_ = 2.0;
    // A 2 x 2 Bayer pattern has tables at the four sites of its first quad.
    for (int i = 0; i < 16; ++i) lsc_.site_color_id[i] = -1;
    // Sites run in rows of four, so 0, 1, 4 and 5 are the top-left quad. The other twelve keep -1,
    // for which wire() stores null tables.
    lsc_.site_color_id[0] = 0;  // Gr
    lsc_.site_color_id[1] = 1;  // R
    lsc_.site_color_id[4] = 2;  // B
    lsc_.site_color_id[5] = 3;  // Gb

    optical_.kind = 201;
    // Half of 4208 x 3120 is 2104 x 1560, whose hypotenuse is 2619.2; change it along with the
    // active size.
    optical_.radius = 2619;  // half-diagonal of the active area

    const float noise[5] = {0.000978886499f, 0.335545719f, 0.120553479f, 1.59786761f, 22.3047581f};
    std::memcpy(noise_.noise_model, noise, sizeof noise);

    // Has to stay last: it runs wire(), which derives the tables and counts from everything set
    // above.
    set_light_sources({{1, 0.4476, 0.4074, 0.95, 0.35},
                       {2, 0.3457, 0.3585, 0.66, 0.55},
                       {3, 0.3127, 0.3290, 0.56, 0.66}});
}

// Value initialisation leaves the fields of the other conversions, such as code_scale and the step
// list, at zero or null.
cmc_gain_stage cmc_builder::linear_stage(uint32_t type, float gain_min, float gain_step,
                                         uint16_t code_min, uint16_t code_max) {
    cmc_gain_stage s{};
    s.type = type;
    s.conversion = cmc_gain_linear;
    s.gain_min = gain_min;
    s.gain_step = gain_step;
    s.code_min = code_min;
    s.code_max = code_max;
    return s;
}

cmc_gain_stage cmc_builder::ratio_stage(uint32_t type, uint16_t scale, uint16_t code_min,
                                        uint16_t code_max) {
    cmc_gain_stage s{};
    s.type = type;
    s.conversion = cmc_gain_ratio;
    s.code_scale = scale;
    s.code_min = code_min;
    s.code_max = code_max;
    return s;
}

// The member-wise copy still holds pointers into the source's storage, so wire() must run on it
// before use. It passes false because the shading tables were copied with the other members and
// need no recalculation.
std::unique_ptr<cmc_builder> cmc_builder::copy() const {
    std::unique_ptr<cmc_builder> b(new cmc_builder(*this));
    b->wire(false);
    return b;
}

// Step lists belong to stage indices, so the old ones are dropped with the old stages;
// set_stage_steps() has to come after this call, not before.
void cmc_builder::set_gain_stages(std::vector<cmc_gain_stage> stages) {
    stages_ = std::move(stages);
    stage_steps_.assign(stages_.size(), {});
    wire();
}

// Turns an existing stage into one whose code is an index into gains: five gains give codes 0 to
// 4. A stage index out of range changes nothing.
void cmc_builder::set_stage_steps(size_t stage, std::vector<float> gains) {
    if (stage >= stages_.size()) return;
    stages_[stage].conversion = cmc_gain_stepped;
    stages_[stage].code_min = 0;
    // The empty case is separate because size() - 1 would wrap around to a huge code. The size is
    // read here, before gains is moved from below.
    stages_[stage].code_max = static_cast<uint16_t>(gains.empty() ? 0 : gains.size() - 1);
    stage_steps_[stage] = std::move(gains);
    wire();
}

void cmc_builder::set_light_sources(std::vector<light_source_layout> lights) {
    lights_ = std::move(lights);
    wire();
}

void cmc_builder::set_flashes(std::vector<cmc_rb_pair> chromaticities) {
    flash_chromaticity_ = std::move(chromaticities);
    wire();
}

// Only r and b are taken over; the number of map points is set by wire() from the stored list.
void cmc_builder::set_flash_white_map(cmc_rb_pair white_point, std::vector<cmc_rb_pair> points) {
    flash_white_point_.r = white_point.r;
    flash_white_point_.b = white_point.b;
    flash_white_map_ = std::move(points);
    wire();
}

// Points and entries are parallel lists, matched by index. An entry has no count or pointer until
// wire() fills them in from the point list of the same index.
void cmc_builder::set_flash_gamuts(std::vector<flash_gamut_layout> gamuts) {
    flash_gamut_points_.clear();
    flash_gamut_entries_.clear();
    for (auto &g : gamuts) {
        flash_gamut_points_.push_back(std::move(g.points));
        cmc_flash_gamut entry{};
        entry.white_point = g.white_point;
        flash_gamut_entries_.push_back(entry);
    }
    wire();
}

void cmc_builder::set_shading(uint16_t width, uint16_t height, uint16_t fraction_bits,
                              double corner_gain) {
    shading_width_ = width;
    shading_height_ = height;
    shading_fraction_bits_ = fraction_bits;
    shading_corner_gain_ = corner_gain;
    // A gain function left from set_shading_gains() would take precedence in wire(), so it is
    // cleared to bring the radial fall-off back.
    shading_gain_ = nullptr;
    wire();
}

// Gains come from a function of light index, colour 0 to 3 and position across the grid, which
// wire() calls for each table entry. The corner gain is kept but has no effect on the tables
// handed out while the function is set.
void cmc_builder::set_shading_gains(uint16_t width, uint16_t height, uint16_t fraction_bits,
                                    shading_gain gain) {
    shading_width_ = width;
    shading_height_ = height;
    shading_fraction_bits_ = fraction_bits;
    shading_gain_ = std::move(gain);
    wire();
}

// The reference distance codes and lens extensions keep the constructor's values; only the two
// calibration points and the travel limits change.
void cmc_builder::set_focus_calibration(uint16_t code_far, int16_t position_far, uint16_t code_near,
                                        int16_t position_near, int32_t lens_min, int32_t lens_max) {
    optomechanics_.calibration_code_far = code_far;
    optomechanics_.calibration_position_far = position_far;
    optomechanics_.calibration_code_near = code_near;
    optomechanics_.calibration_position_near = position_near;
    optomechanics_.lens_position_min = lens_min;
    optomechanics_.lens_position_max = lens_max;
    wire();
}

void cmc_builder::set_metadata(std::vector<std::pair<std::string, std::string>> entries) {
    metadata_strings_ = std::move(entries);
    wire();
}

void cmc_builder::set_black_level(float level) {
    // Relies on the single entry the constructor created; its exposure time and gain stay as they
    // were.
    for (float &l : black_level_entries_[0].level) l = level;
    wire();
}

void cmc_builder::set_locus_curve(const cmc_locus_curve &curve) {
    locus_curve_ = curve;
    has_locus_curve_ = true;
    wire();
}

void cmc_builder::set_acm(uint32_t sectors) {
    acm_sectors_ = sectors;
    has_acm_ = true;
    wire();
}

void cmc_builder::set_ir(uint16_t grid_width, uint16_t grid_height) {
    ir_width_ = grid_width;
    ir_height_ = grid_height;
    has_ir_ = true;
    sensor_.color_order = 4;  // G R / B IR
    wire();
}

void cmc_builder::set_ir_remap(std::vector<cmc_ir_remap_entry> entries) {
    ir_remap_entries_ = std::move(entries);
    // The flag, not the list's length, decides whether the block appears, so an empty list gives a
    // present block with a count of zero.
    has_ir_remap_ = true;
    wire();
}

void cmc_builder::set_optical_map(uint16_t width, uint16_t height,
                                  std::vector<cmc_optical_run> runs) {
    optical_runs_ = std::move(runs);
    // Switches from the radius form, kind 201, to the run-coded map. The runs are stored as given,
    // without a check that they cover width x height.
    optical_.kind = 200;
    optical_.map_width = width;
    optical_.map_height = height;
    wire();
}

// With make_tables false the shading tables are left as they are, so they must already match the
// lights, grid size and gains. After a change to any of these they have to be made again.
void cmc_builder::wire(bool make_tables) {
    metadata_entries_.clear();
    for (const auto &e : metadata_strings_) {
        // These pointers lead into metadata_strings_, and a short string may keep its text inside
        // the string object itself, so even a plain copy needs them taken afresh.
        metadata_entries_.push_back({e.first.c_str(), e.second.c_str()});
    }
    metadata_ = {static_cast<uint16_t>(metadata_entries_.size()), metadata_entries_.data()};

    for (size_t i = 0; i < stages_.size(); ++i) {
        if (i < stage_steps_.size() && !stage_steps_[i].empty()) {
            stages_[i].steps = stage_steps_[i].data();
            stages_[i].num_steps = static_cast<uint16_t>(stage_steps_[i].size());
        }
    }
    gain_stages_ = {static_cast<uint32_t>(stages_.size()), stages_.data()};

    flash_ = {static_cast<uint16_t>(flash_chromaticity_.size()), flash_chromaticity_.data()};
    flash_white_point_.num_map_points = static_cast<uint16_t>(flash_white_map_.size());
    for (size_t i = 0; i < flash_gamut_entries_.size(); ++i) {
        flash_gamut_entries_[i].num_points = static_cast<uint16_t>(flash_gamut_points_[i].size());
        flash_gamut_entries_[i].points = flash_gamut_points_[i].data();
    }
    flash_gamuts_ = {static_cast<uint16_t>(flash_gamut_entries_.size()),
                     flash_gamut_entries_.data()};

    const size_t n = lights_.size();
    // The outer vectors get their final size before the loop, so pointers to elements and inner
    // arrays stay valid. Assigning empty elements also matters for the gamut lists, which are
    // filled by push_back and would otherwise grow on each call.
    light_list_.assign(n, {});
    light_colours_.assign(n, {});
    lsc_entries_.assign(n, {});
    if (make_tables) {
        shading_tables_.assign(n, {});
        colour_shading_tables_.assign(n, {});
    }
    gamut_r_g_.assign(n, {});
    gamut_b_g_.assign(n, {});
    gamut_entries_.assign(n, {});
    const size_t cells = static_cast<size_t>(shading_width_) * shading_height_;
    const double cx = (shading_width_ - 1) / 2.0;
    const double cy = (shading_height_ - 1) / 2.0;
    // For the default 17 x 13 grid the centre is (8, 6) and the corner distance is 10. A 1 x 1
    // grid has distance 0, which the loop below guards against dividing by.
    const double corner = std::sqrt(cx * cx + cy * cy);
    const double one = std::ldexp(1.0, shading_fraction_bits_);
    for (size_t i = 0; i < n; ++i) {
        const light_source_layout &l = lights_[i];
        light_list_[i] = {q(l.cie_x, 65536), q(l.cie_y, 65536), q(l.r_gain, 1024),
                          q(l.b_gain, 1024)};
        light_colours_[i].light_id = l.id;
        light_colours_[i].r_g = q(l.r_g, 256);
        light_colours_[i].b_g = q(l.b_g, 256);
        fill_matrices(light_colours_[i]);

        // Four sites share one table per light source; the fall-off is the
        // same shape at every site, which keeps the fixture small.
        std::vector<uint16_t> &table = shading_tables_[i];
        if (make_tables) table.resize(cells);
        for (size_t y = 0; make_tables && y < shading_height_; ++y) {
            for (size_t x = 0; x < shading_width_; ++x) {
                const double r = corner > 0.0 ? std::hypot(x - cx, y - cy) / corner : 0.0;
                // With a corner gain of 2.0 and 12 fraction bits, the centre stores 4096, the
                // middle of the right edge (r = 0.8, gain 1.64) 6717 and the corner 8192.
                const double gain = 1.0 + (shading_corner_gain_ - 1.0) * r * r;
                table[y * shading_width_ + x] = q(gain, one);
            }
        }
        if (make_tables && shading_gain_) {
            for (int colour = 0; colour < 4; ++colour) {
                std::vector<uint16_t> &t = colour_shading_tables_[i][colour];
                t.resize(cells);
                for (size_t y = 0; y < shading_height_; ++y) {
                    for (size_t x = 0; x < shading_width_; ++x) {
                        // Positions run from 0 to 1 including both edges, so column 4 of 17 is
                        // 0.25; a single column or row counts as the middle.
                        const double fx = shading_width_ > 1 ? x / (shading_width_ - 1.0) : 0.5;
                        const double fy = shading_height_ > 1 ? y / (shading_height_ - 1.0) : 0.5;
                        t[y * shading_width_ + x] = q(shading_gain_(i, colour, fx, fy), one);
                    }
                }
            }
        }
        cmc_lsc_light_source &e = lsc_entries_[i];
        e.light_id = l.id;
        e.r_g = static_cast<float>(l.r_g);
        e.b_g = static_cast<float>(l.b_g);
        e.x = static_cast<float>(l.cie_x);
        e.y = static_cast<float>(l.cie_y);
        e.fraction_bits = shading_fraction_bits_;
        for (int site = 0; site < 16; ++site) {
            // A negative id must be tested before the mask, since -1 & 3 would select colour 3.
            const int colour = lsc_.site_color_id[site];
            e.tables[site] = colour < 0      ? nullptr
                             : shading_gain_ ? colour_shading_tables_[i][colour & 3].data()
                                             : table.data();
        }

        // A closed diamond of surface colours around the light's own point.
        const double dr[5] = {-0.2, 0.0, 0.2, 0.0, -0.2};
        const double db[5] = {0.0, 0.2, 0.0, -0.2, 0.0};
        for (int v = 0; v < 5; ++v) {
            gamut_r_g_[i].push_back(q(l.r_g + dr[v], 256));
            gamut_b_g_[i].push_back(q(l.b_g + db[v], 256));
        }
        cmc_canonical_gamut &g = gamut_entries_[i];
        g.light_id = l.id;
        g.x = q(l.cie_x, 256);
        g.y = q(l.cie_y, 256);
        g.num_vertices = 5;
        g.r_g = gamut_r_g_[i].data();
        g.b_g = gamut_b_g_[i].data();
    }
    light_sources_ = {0, static_cast<uint16_t>(n), light_list_.data(), light_colours_.data()};
    lsc_.num_light_sources = static_cast<uint16_t>(n);
    lsc_.width = shading_width_;
    lsc_.height = shading_height_;
    lsc_.light_sources = lsc_entries_.data();
    canonical_gamuts_ = {static_cast<uint16_t>(n), gamut_entries_.data()};
    black_level_ = {static_cast<uint32_t>(black_level_entries_.size()),
                    black_level_entries_.data()};

    acm_sector_matrices_.clear();
    acm_sector_matrices_.resize(n);
    acm_lights_.assign(n, {});
    for (size_t i = 0; i < n; ++i) {
        cmc_acm_light &a = acm_lights_[i];
        a.light_id = lights_[i].id;
        for (int k = 0; k < 9; ++k) a.base_q16[k] = q16(k % 4 == 0 ? 1.0 : 0.0);
        auto &m = acm_sector_matrices_[i].matrices;
        // The trailing parentheses zero the array, so only diagonals need writing below. With no
        // sectors one matrix is still allocated, which keeps the pointer non-null while the count
        // stays 0.
        m.reset(new int32_t[acm_sectors_ == 0 ? 1 : acm_sectors_][9]());
        for (uint32_t sector = 0; sector < acm_sectors_; ++sector) {
            // Each sector has its own diagonal, so a reader can tell them apart: sector 4 holds
            // 1.25, stored as 81920.
            for (int k = 0; k < 9; k += 4) m[sector][k] = q16(1.0 + sector / 16.0);
        }
        a.sectors_q16 = m.get();
    }
    acm_ = {static_cast<uint32_t>(n), acm_sectors_, acm_lights_.data()};

    const size_t ir_cells = static_cast<size_t>(ir_width_) * ir_height_;
    ir_planes_.assign(n, {});
    ir_lights_.assign(n, {});
    ir_values_.assign(n, {});
    for (size_t i = 0; i < n; ++i) {
        const light_source_layout &l = lights_[i];
        std::vector<uint16_t> &planes = ir_planes_[i];
        // Three planes lie one after another, each constant at 1024, 1025 or 1026, so a mix-up of
        // planes shows in the values.
        planes.resize(3 * ir_cells);
        for (size_t p = 0; p < 3; ++p) {
            for (size_t c = 0; c < ir_cells; ++c)
                planes[p * ir_cells + c] = static_cast<uint16_t>(1024 + p);
        }
        ir_lights_[i].light = {l.id, static_cast<float>(l.r_g), static_cast<float>(l.b_g),
                               static_cast<float>(l.cie_x), static_cast<float>(l.cie_y)};
        ir_lights_[i].planes = planes.data();
        ir_values_[i].ir_value = 0.1f * static_cast<float>(i + 1);
    }
    ir_ = {};
    ir_.num_light_sources = static_cast<uint16_t>(n);
    ir_.grid_width = ir_width_;
    ir_.grid_height = ir_height_;
    ir_.light_sources = ir_lights_.data();
    ir_.ir_values = ir_values_.data();
    ir_remap_ = {static_cast<uint32_t>(ir_remap_entries_.size()), ir_remap_entries_.data()};

    optical_.num_runs = static_cast<uint32_t>(optical_runs_.size());
    optical_.runs = optical_runs_.data();

    // Cleared first so that nothing from an earlier wiring or from a copied builder survives. The
    // addresses below are of this object's own members, so data_ is good only while the builder
    // lives and stays in place.
    data_ = {};
    data_.general = &general_;
    data_.name = name_.c_str();
    data_.metadata = &metadata_;
    data_.sensor = &sensor_;
    data_.flags = &flags_;
    data_.base_iso = &base_iso_;
    data_.gain_stages = &gain_stages_;
    data_.sensor_timing = &timing_;
    data_.ratio_limits = &ratio_limits_;
    data_.optomechanics = &optomechanics_;
    data_.aperture = &aperture_;
    data_.flash = &flash_;
    data_.flash_white_point = &flash_white_point_;
    // The list carries no length here; its count is num_map_points in flash_white_point_, set
    // above.
    data_.flash_white_map = flash_white_map_.data();
    data_.flash_gamuts = flash_gamut_entries_.empty() ? nullptr : &flash_gamuts_;
    data_.light_sources = &light_sources_;
    data_.acm = has_acm_ ? &acm_ : nullptr;
    data_.black_level = &black_level_;
    data_.nvm_color_order = &nvm_color_order_;
    data_.lsc = &lsc_;
    data_.ir = has_ir_ ? &ir_ : nullptr;
    data_.ir_remap = has_ir_remap_ ? &ir_remap_ : nullptr;
    data_.optical = &optical_;
    data_.canonical_gamuts = &canonical_gamuts_;
    data_.noise = &noise_;
    data_.locus_curve = has_locus_curve_ ? &locus_curve_ : nullptr;
    data_.module_info = module_info_;
    data_.supplement = supplement_;
}

}  // namespace zo_test
