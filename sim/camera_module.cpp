/*
 * Answers questions about one camera module from its spec and the sensor model built from it. The
 * characterization, tuning records and NVM are made on first ask, under a once-flag each, and
 * handed out as copies, so a caller may change what it gets. The descriptor and white points are
 * worked out afresh at each call.
 */
#include "sim/camera_module.h"

#include <mutex>

namespace sim {

struct camera_module::made_once {
    // A maker that throws leaves its flag unset, so the next ask tries again.
    std::once_flag characterization_made, records_made, nvm_made;
    std::unique_ptr<zo_test::cmc_builder> characterization;
    std::vector<std::vector<uint8_t>> records;
    std::vector<uint8_t> nvm;
};

camera_module::camera_module(const module_spec &spec)
    : spec_(spec), sensor_(spec.sensor), lens_(spec.lens), made_(std::make_shared<made_once>()) {}

std::unique_ptr<zo_test::cmc_builder> camera_module::characterization() const {
    std::call_once(made_->characterization_made,
                   [this] { made_->characterization = measured_characterization(); });
    return made_->characterization->copy();
}

std::vector<std::vector<uint8_t>> camera_module::tuning_records() const {
    std::call_once(made_->records_made, [this] { made_->records = made_tuning_records(); });
    return made_->records;
}

std::vector<uint8_t> camera_module::nvm() const {
    std::call_once(made_->nvm_made, [this] { made_->nvm = made_nvm(); });
    return made_->nvm;
}

sensor_descriptor camera_module::descriptor() const {
    sensor_descriptor d{};
    d.pixel_clock_mhz = spec_.pixel_clock_mhz;
    d.line_length_pixels = spec_.line_length_pixels;
    d.frame_length_lines = spec_.frame_length_lines;
    // A frame no longer than the active rows has no blanking; subtracting regardless would wrap in
    // the unsigned field.
    d.vertical_blanking_lines =
        static_cast<uint16_t>(spec_.frame_length_lines > spec_.sensor.active_height
                                  ? spec_.frame_length_lines - spec_.sensor.active_height
                                  : 0);
    d.fine_integration_min = spec_.fine_integration_min;
    d.fine_integration_margin = spec_.fine_integration_margin;
    d.coarse_integration_min = spec_.coarse_integration_min;
    d.coarse_integration_margin = spec_.coarse_integration_margin;
    return d;
}

std::array<double, 2> camera_module::white_point(const spectrum &light) const {
    const rgb w = sensor_.white_response(light);
    // Ratios to green drop the light's level: a response of 0.5, 1, 0.6 and its double both give
    // 0.5 and 0.6.
    return {w.r / w.g, w.b / w.g};
}

std::array<double, 2> camera_module::white_point(light_kind kind, double cct) const {
    return white_point(light_per_lux(sensor_.grid(), kind, cct));
}

}  // namespace sim
