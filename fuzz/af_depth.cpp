// Arbitrary phase-detection grids through auto focus: frames whose depth grid
// has any size, defocus and confidence (with the RGBS grid under it of any
// size and a caller's window anywhere) run the automatic mode frame by frame,
// so the sub-grid, the cells, the region statistics and the depth search all
// see them. Every read must stay inside the caller's arrays and the lens
// request inside the actuator's range.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "af/af_run.h"
#include "af/af_state.h"
#include "fuzz/support/depth_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    af_state *af = af_init(nullptr, nullptr, nullptr, nullptr);
    if (!af) return 0;

    std::vector<int32_t> f1(16 * 12, 1000), f2(16 * 12, 500);
    af_grid grid{16, 12, 16, 16, f1.data(), f2.data()};

    const int frames = zo_fuzz::depth::frame_count(in);
    uint64_t now = 1000000;
    for (int k = 0; k < frames && in.remaining_bytes() > 0; ++k) {
        zo_fuzz::depth::depth_frame f;
        f.read_from(in);
        uint8_t header[16] = {};
        const depth_grid depth{0, header, f.defocus.data(), f.confidence.data(), f.width, f.height};
        std::vector<rgbs_cell> cells(f.saturation.size());
        for (size_t i = 0; i < cells.size(); ++i) cells[i] = {100, 100, 100, 100, f.saturation[i]};
        const rgbs_grid rgbs{cells.data(), f.rgbs_width, f.rgbs_height, 1, 0};

        zo::af_frame_view view{};
        view.present = true;
        view.timestamp_us = now += 33333;
        view.grid = &grid;
        view.rgbs = f.with_rgbs ? &rgbs : nullptr;
        view.depth = f.with_depth ? &depth : nullptr;
        view.lux = f.lux;
        view.motion_level = f.motion_level;
        view.total_exposure_us = f.total_exposure_us;
        // New focus values every frame, so each frame counts as new statistics.
        for (int32_t &v : f1) v += 7;

        const af_focus_window rect{f.window[0], f.window[1], f.window[2], f.window[3]};
        zo::af_run_request q{};
        q.frame_use = f.frame_use;
        q.focus_mode = f.focus_mode;
        q.rect = f.with_window ? &rect : nullptr;
        q.lens_position = f.lens_position;
        q.start_new_search = f.start_new_search;
        if (f.set_status) af->results.status = f.status;
        zo::af_run_on_view(*af, view, q, nullptr);
        if (af->next_position < 0 || af->next_position > zo::lens_span(af->lens)) std::abort();
        if (af->depth.region_count > zo::af_depth_max_regions) std::abort();
        if (af->window.depth.cell_count > zo::af_depth_max_cells) std::abort();
    }
    af_deinit(af);
    return 0;
}
