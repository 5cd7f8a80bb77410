// A deep copy of an ae_results record. The library's record changes with
// every AE run, while the settings it asked for reach the sensor frames later
// and go back to the library with the statistics of that frame.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "zo_kvo.h"

namespace sim {

inline constexpr uint32_t max_exposures = 10;
inline constexpr uint32_t plan_entries = 4;

class ae_results_copy {
public:
    ae_results_copy() { wire(); }
    explicit ae_results_copy(const ae_results &from) { assign(from); }
    ae_results_copy(const ae_results_copy &other) { *this = other; }
    ae_results_copy &operator=(const ae_results_copy &other);

    // Copies the record and everything it points to; counts are bounded by
    // the record's own array sizes.
    void assign(const ae_results &from);

    ae_results *get() { return &head_; }
    const ae_results *get() const { return &head_; }

    // Storage that a record built here fills directly.
    exposure_parameters &parameters(uint32_t exposure, uint32_t entry) {
        return parameters_[exposure][entry];
    }
    sensor_units &units(uint32_t exposure, uint32_t entry) { return units_[exposure][entry]; }
    // The first flash entry as the frame was exposed with it.
    void set_flash(uint32_t status, uint8_t power);

private:
    void wire();

    ae_results head_{};
    std::array<ae_exposure_result, max_exposures> exposures_{};
    std::array<std::array<exposure_parameters, plan_entries>, max_exposures> parameters_{};
    std::array<std::array<sensor_units, plan_entries>, max_exposures> units_{};
    std::array<std::array<uint32_t, plan_entries>, max_exposures> plan_ids_{};
    std::array<flash_result, 2> flash_{};
    aperture_result aperture_{};
    weight_grid weights_{};
    std::vector<uint8_t> weight_values_;
    bool has_weights_ = false;
    bool has_aperture_ = false;
};

}  // namespace sim
