// Arbitrary phase-detection grids through auto focus: frames whose depth grid
// has any size, defocus and confidence (with the RGBS grid under it of any
// size and a caller's window anywhere) run the automatic mode frame by frame,
// so the sub-grid, the cells, the region statistics and the depth search all
// see them. Every read must stay inside the caller's arrays and the lens
// request inside the actuator's range.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "af/af_run.h"
#include "af/af_state.h"

namespace {

constexpr size_t k_max_cells = 1u << 16;
constexpr uint16_t k_sides[] = {0, 1, 2, 3, 4, 5, 11, 12, 13, 15, 16, 17, 31, 80, 255, 4096};

uint16_t side(FuzzedDataProvider &in) {
    return in.ConsumeBool() ? in.PickValueInArray(k_sides) : in.ConsumeIntegral<uint16_t>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    af_state *af = af_init(nullptr, nullptr, nullptr, nullptr);
    if (!af) return 0;

    std::vector<int32_t> f1(16 * 12, 1000), f2(16 * 12, 500);
    af_grid grid{16, 12, 16, 16, f1.data(), f2.data()};

    const int frames = in.ConsumeIntegralInRange<int>(1, 8);
    uint64_t now = 1000000;
    for (int k = 0; k < frames && in.remaining_bytes() > 0; ++k) {
        uint16_t w = side(in), h = side(in);
        if (w && size_t{w} * h > k_max_cells) h = static_cast<uint16_t>(k_max_cells / w);
        const size_t n = size_t{w} * h;
        std::vector<int32_t> defocus(n);
        std::vector<uint32_t> confidence(n);
        const int32_t base = in.ConsumeIntegral<int32_t>();
        const uint32_t sure = in.ConsumeIntegral<uint32_t>();
        for (size_t i = 0; i < n; ++i) {
            defocus[i] = in.ConsumeBool() ? base : in.ConsumeIntegral<int32_t>();
            confidence[i] = in.ConsumeBool() ? sure : in.ConsumeIntegral<uint32_t>();
        }
        uint8_t header[16] = {};
        const depth_grid depth{0, header, defocus.data(), confidence.data(), w, h};

        uint16_t rw = side(in), rh = side(in);
        if (rw && size_t{rw} * rh > k_max_cells) rh = static_cast<uint16_t>(k_max_cells / rw);
        std::vector<rgbs_cell> cells(size_t{rw} * rh);
        for (rgbs_cell &c : cells) c = {100, 100, 100, 100, in.ConsumeIntegral<uint8_t>()};
        const rgbs_grid rgbs{cells.data(), rw, rh, 1, 0};

        zo::af_frame_view view{};
        view.present = true;
        view.timestamp_us = now += 33333;
        view.grid = &grid;
        view.rgbs = in.ConsumeBool() ? &rgbs : nullptr;
        view.depth = in.ConsumeBool() ? &depth : nullptr;
        view.lux = in.ConsumeFloatingPoint<float>();
        view.motion_level = in.ConsumeIntegral<uint8_t>();
        view.total_exposure_us = in.ConsumeIntegral<int32_t>();
        // New focus values every frame, so each frame counts as new statistics.
        for (int32_t &v : f1) v += 7;

        const af_focus_window rect{in.ConsumeIntegral<int32_t>(), in.ConsumeIntegral<int32_t>(),
                                   in.ConsumeIntegral<int32_t>(), in.ConsumeIntegral<int32_t>()};
        zo::af_run_request q{};
        q.frame_use = in.ConsumeIntegralInRange<uint32_t>(0, 3);
        q.focus_mode = in.PickValueInArray({0u, 5u, 6u, 7u});
        q.rect = in.ConsumeBool() ? &rect : nullptr;
        q.lens_position = in.ConsumeIntegral<int32_t>();
        q.start_new_search = in.ConsumeBool();
        if (in.ConsumeBool()) af->results.status = in.ConsumeIntegralInRange<int32_t>(0, 5);
        zo::af_run_on_view(*af, view, q, nullptr);
        if (af->next_position < 0 || af->next_position > zo::lens_span(af->lens)) std::abort();
        if (af->depth.region_count > zo::af_depth_max_regions) std::abort();
        if (af->window.depth.cell_count > zo::af_depth_max_cells) std::abort();
    }
    af_deinit(af);
    return 0;
}
