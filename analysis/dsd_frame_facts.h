// A frame as the detectors read it: DSD's facts over the frame view (which
// may hold no frame), with the caller's counts and sizes bounded before any
// use. A grid without cells or responses, or larger than the grid limit, is
// absent; an input the frame cannot give is absent, and the detector that
// needs it stays silent. Each fact is read at the point the detectors need
// it, because several of the toolbox's analyses advance their own filters
// when first asked for a frame.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "analysis/frame_view.h"

// The frame's own copies of one exposure's grids; either may be NULL.
struct dsd_exposure_grids {
    const rgbs_grid *rgbs;
    const af_grid *af;
};

// Percentiles (integer bins) of the frame analysis's weighted channel-sum
// histogram, read at the fractions 0.05, 0.5, 0.95 and 0.99 of the frame
// slot; an unregistered fraction reads as 1.
struct dsd_histogram_percentiles {
    bool weighted_histogram;  // false: the analysis has no weighted histogram
    int32_t p05;
    int32_t p50;
    int32_t p95;
    int32_t p99;
};

class dsd_frame_facts {
public:
    explicit dsd_frame_facts(const zo::frame_view &frame) : frame_(frame) {}

    bool has_frame() const { return frame_.present(); }
    // At most the ten faces the library uses; empty without faces.
    std::span<const face_record> faces() const;
    std::optional<float> lux() const { return frame_.lux(); }
    std::optional<bool> low_light() const { return frame_.low_light(); }
    // Filtered luminance motion, 0..100.
    std::optional<uint8_t> luma_motion() const { return frame_.filtered_motion_level(); }
    // Contrast motion of the AF responses, 0..100.
    std::optional<uint8_t> contrast_motion() const { return frame_.contrast_motion_level(); }
    // AE's exposure-change ratio of the frame (0.6 + 0.4 x new total / frame
    // total); 0 when AE left none.
    float exposure_change_ratio() const { return frame_.from_ae().exposure_change_ratio; }
    // The exposure single-exposure analyses use: the middle one.
    uint32_t default_exposure() const { return frame_.exposure_count() / 2; }
    dsd_exposure_grids grids(uint32_t exposure_index) const;
    // The exposure's RGBS grid as the sensor saw it, with the lens shading;
    // NULL without the frame's shading tables.
    const rgbs_grid *uncorrected(uint32_t exposure_index) const {
        return frame_.uncorrected(exposure_index);
    }
    // The frame analysis's luma of each cell of the exposure's RGBS grid;
    // NULL without one.
    const uint8_t *luminance(uint32_t exposure_index) const {
        return frame_.luminance_grid(exposure_index);
    }
    // The percentiles of the exposure's frame analysis; absent without one.
    std::optional<dsd_histogram_percentiles> percentiles(uint32_t exposure_index) const;
    const pa_results_v1 *pa() const { return frame_.pa(); }
    // The frame analysis's corrected bins of each cell of the exposure's
    // RGBS grid under these colour parameters; none when it holds none for
    // exactly them.
    zo::frame_view_corrected_levels corrected_levels(uint32_t exposure_index, const float gains[3],
                                                     const float ccm[9]) const {
        return frame_.corrected_levels(exposure_index, gains, ccm);
    }
    zo::frame_view_weights weights() const;
    uint64_t frame_id() const { return frame_.frame_id(); }

private:
    zo::frame_view frame_;
};

bool dsd_rgbs_usable(const rgbs_grid *grid);
bool dsd_af_usable(const af_grid *grid);
