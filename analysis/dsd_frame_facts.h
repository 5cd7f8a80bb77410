// A frame as the detectors read it: the accessors bound to one frame (which
// may be NULL), with the caller's counts and sizes bounded before any use. A
// grid without cells or responses, or larger than the grid limit, is absent.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "analysis/dsd_frame_inputs.h"

class dsd_frame_facts {
public:
    dsd_frame_facts(const dsd_frame_access &access, atbx_frame *frame)
        : access_(access), frame_(frame) {}

    bool has_frame() const { return frame_ != nullptr; }
    // At most the ten faces the library uses; empty without faces.
    std::span<const face_record> faces() const;
    std::optional<float> lux() const;
    std::optional<bool> low_light() const;
    std::optional<uint8_t> luma_motion() const;
    std::optional<uint8_t> contrast_motion() const;
    uint32_t default_exposure() const;
    dsd_exposure_grids grids(uint32_t exposure_index) const;
    std::optional<dsd_histogram_percentiles> percentiles(uint32_t exposure_index) const;
    const pa_results_v1 *pa() const;
    dsd_weight_input weights() const;
    uint64_t frame_id() const;

private:
    const dsd_frame_access &access_;
    atbx_frame *frame_;
};

bool dsd_rgbs_usable(const rgbs_grid *grid);
bool dsd_af_usable(const af_grid *grid);
