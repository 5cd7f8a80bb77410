/*
 * Keeps a record whose exposure, flash, aperture and weight-grid pointers lead into the object's
 * own arrays, so it stays valid when the source record changes. Both ways of filling it copy the
 * values first, the source's pointers among them, and finish with wire(), which points them at
 * this object. The record must not be read between these two steps.
 */
#include "sim/ae_results_copy.h"

#include <algorithm>

namespace sim {

ae_results_copy &ae_results_copy::operator=(const ae_results_copy &other) {
    if (this == &other) return *this;
    head_ = other.head_;
    exposures_ = other.exposures_;
    parameters_ = other.parameters_;
    units_ = other.units_;
    plan_ids_ = other.plan_ids_;
    flash_ = other.flash_;
    aperture_ = other.aperture_;
    weights_ = other.weights_;
    weight_values_ = other.weight_values_;
    has_weights_ = other.has_weights_;
    has_aperture_ = other.has_aperture_;
    // Until here head_ and exposures_ still point into other and would dangle once it is gone.
    wire();
    return *this;
}

// The source must not be this object's own record, because the arrays are cleared before they are
// read.
void ae_results_copy::assign(const ae_results &from) {
    head_ = from;
    const uint32_t count = std::min(from.exposure_count, max_exposures);
    // A count of 12 is cut to 10; a null exposures pointer makes it 0 on the next line.
    head_.exposure_count = from.exposures ? count : 0;
    for (uint32_t k = 0; k < max_exposures; ++k) {
        exposures_[k] = {};
        parameters_[k] = {};
        units_[k] = {};
        plan_ids_[k] = {};
    }
    for (uint32_t k = 0; from.exposures && k < count; ++k) {
        const ae_exposure_result &e = from.exposures[k];
        exposures_[k] = e;
        for (uint32_t i = 0; i < plan_entries; ++i) {
            // An array the source lacks stays zero from the clearing above, yet wire() still gives
            // the entry a non-null pointer.
            if (e.parameters) parameters_[k][i] = e.parameters[i];
            if (e.units) units_[k][i] = e.units[i];
            if (e.plan_ids) plan_ids_[k][i] = e.plan_ids[i];
        }
    }
    flash_ = {};
    head_.flash_count = from.flash ? std::min(from.flash_count, 2u) : 0;
    for (uint32_t i = 0; from.flash && i < head_.flash_count; ++i) flash_[i] = from.flash[i];
    has_aperture_ = from.aperture != nullptr;
    aperture_ = has_aperture_ ? *from.aperture : aperture_result{};
    has_weights_ = from.weight_grid && from.weight_grid->weights;
    weight_values_.clear();
    weights_ = {};
    if (has_weights_) {
        weights_.width = from.weight_grid->width;
        weights_.height = from.weight_grid->height;
        weight_values_.assign(from.weight_grid->weights,
                              from.weight_grid->weights + size_t{weights_.width} * weights_.height);
    }
    wire();
}

// Runs last in assign(), since refilling weight_values_ may move its storage. Aperture and weight
// grid stay null when absent.
void ae_results_copy::wire() {
    head_.exposures = exposures_.data();
    for (uint32_t k = 0; k < max_exposures; ++k) {
        exposures_[k].parameters = parameters_[k].data();
        exposures_[k].units = units_[k].data();
        exposures_[k].plan_ids = plan_ids_[k].data();
    }
    head_.flash = flash_.data();
    head_.aperture = has_aperture_ ? &aperture_ : nullptr;
    weights_.weights = weight_values_.data();
    head_.weight_grid = has_weights_ ? &weights_ : nullptr;
}

void ae_results_copy::set_flash(uint32_t status, uint8_t power) {
    flash_[0] = {status, power};
    head_.flash = flash_.data();
    // Raises a count of 0 to 1 and leaves 2 alone.
    head_.flash_count = std::max(head_.flash_count, 1u);
}

}  // namespace sim
