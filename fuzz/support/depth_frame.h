// One frame of the depth target's input as libFuzzer's data provider reads it:
// a phase-detection grid of any size, the RGBS grid under it, what AF's view
// of the frame says besides, and the run's request. The target and the seed
// writer (tools/provider_seeds) read an input through this one piece of code,
// so that a seed written from a simulated frame is checked to decode back to
// that frame.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zo_kvo.h"

namespace zo_fuzz::depth {

inline constexpr size_t k_max_cells = 1u << 16;
inline constexpr uint16_t k_sides[] = {0, 1, 2, 3, 4, 5, 11, 12, 13, 15, 16, 17, 31, 80, 255, 4096};
inline constexpr uint32_t k_focus_modes[] = {0u, 5u, 6u, 7u};
inline constexpr int k_max_frames = 8;

inline uint16_t side(FuzzedDataProvider &in) {
    return in.ConsumeBool() ? in.PickValueInArray(k_sides) : in.ConsumeIntegral<uint16_t>();
}

// Sides whose product would pass the cell limit keep the width.
inline void bound(uint16_t &width, uint16_t &height) {
    if (width && size_t{width} * height > k_max_cells)
        height = static_cast<uint16_t>(k_max_cells / width);
}

struct depth_frame {
    uint16_t width = 0, height = 0;
    std::vector<int32_t> defocus;
    std::vector<uint32_t> confidence;
    uint16_t rgbs_width = 0, rgbs_height = 0;
    std::vector<uint8_t> saturation;  // per RGBS cell; the channels are 100
    bool with_rgbs = false, with_depth = false;
    float lux = 0.0f;
    uint8_t motion_level = 0;
    int32_t total_exposure_us = 0;
    int32_t window[4] = {};  // x, y, width, height
    uint32_t frame_use = 0, focus_mode = 0;
    bool with_window = false;
    int32_t lens_position = 0;
    bool start_new_search = false;
    bool set_status = false;
    int32_t status = 0;

    void read_from(FuzzedDataProvider &in) {
        width = side(in);
        height = side(in);
        bound(width, height);
        const size_t n = size_t{width} * height;
        defocus.resize(n);
        confidence.resize(n);
        const int32_t base = in.ConsumeIntegral<int32_t>();
        const uint32_t sure = in.ConsumeIntegral<uint32_t>();
        for (size_t i = 0; i < n; ++i) {
            defocus[i] = in.ConsumeBool() ? base : in.ConsumeIntegral<int32_t>();
            confidence[i] = in.ConsumeBool() ? sure : in.ConsumeIntegral<uint32_t>();
        }
        rgbs_width = side(in);
        rgbs_height = side(in);
        bound(rgbs_width, rgbs_height);
        saturation.resize(size_t{rgbs_width} * rgbs_height);
        for (uint8_t &s : saturation) s = in.ConsumeIntegral<uint8_t>();
        with_rgbs = in.ConsumeBool();
        with_depth = in.ConsumeBool();
        // Any float at all, or a scene's light in sixteenths of a lux.
        lux = in.ConsumeBool() ? in.ConsumeFloatingPoint<float>()
                               : float(in.ConsumeIntegralInRange<uint32_t>(0, 1u << 24)) / 16.0f;
        motion_level = in.ConsumeIntegral<uint8_t>();
        total_exposure_us = in.ConsumeIntegral<int32_t>();
        for (int32_t &w : window) w = in.ConsumeIntegral<int32_t>();
        frame_use = in.ConsumeIntegralInRange<uint32_t>(0, 3);
        focus_mode = in.PickValueInArray(k_focus_modes);
        with_window = in.ConsumeBool();
        lens_position = in.ConsumeIntegral<int32_t>();
        start_new_search = in.ConsumeBool();
        set_status = in.ConsumeBool();
        if (set_status) status = in.ConsumeIntegralInRange<int32_t>(0, 5);
    }
};

// The frames of one input: their count first.
inline int frame_count(FuzzedDataProvider &in) {
    return in.ConsumeIntegralInRange<int>(1, k_max_frames);
}

}  // namespace zo_fuzz::depth
