// GTM's run per frame on the 80 x 60 grid with each costly mode tuned on
// alone, and with both over the grid's own gamma estimate.
#include <vector>

#include "adaptation/gtm_local_contrast_kernel.h"
#include "bench/gtm_run_fixture.h"
#include "bench/kernel_variants.h"

namespace {

enum gtm_mode : int64_t {
    mode_built_in,         // histogram gamma, lux tables, no local contrast, WDR mode 1
    mode_local_contrast,   // ... with local contrast
    mode_wdr2,             // ... with WDR mode 2
    mode_both_grid_gamma,  // local contrast and WDR mode 2, gamma from the grid
};

void tune_mode(zo::gtm_tuning_record &b, int64_t mode) {
    constexpr uint16_t local_contrast_bit = 0x02, histogram_gamma_bit = 0x10;
    if (mode == mode_local_contrast || mode == mode_both_grid_gamma)
        b.flags = static_cast<uint16_t>(b.flags | local_contrast_bit);
    if (mode == mode_wdr2 || mode == mode_both_grid_gamma) b.wdr_mode2_off = 0;
    if (mode == mode_both_grid_gamma)
        b.flags = static_cast<uint16_t>(b.flags & ~histogram_gamma_bit);
}

void BM_GtmModes(benchmark::State &state) {
    zo_bench::run_gtm_frames(state, static_cast<uint32_t>(state.range(0)),
                             [&](zo::gtm_tuning_record &b) { tune_mode(b, state.range(1)); });
}

// Exposures x mode.
BENCHMARK(BM_GtmModes)
    ->ArgsProduct({{1, 2}, {mode_built_in, mode_local_contrast, mode_wdr2, mode_both_grid_gamma}});

// Local contrast's kernels, plain against fast, on the 80 x 60 grid and the
// level axis.
void BM_GtmCellGradients(benchmark::State &state) {
    std::vector<float> values(80 * 60), out(values.size());
    for (size_t i = 0; i < values.size(); ++i) values[i] = float((i * 37) % 101) / 100.0f;
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        if (zo::kernel::plain())
            zo::gtm_cell_gradients_plain(values.data(), 80, 60, out.data());
        else
            zo::gtm_cell_gradients_fast(values.data(), 80, 60, out.data());
        benchmark::DoNotOptimize(out.data());
    });
}
BENCHMARK(BM_GtmCellGradients)->Arg(1)->Arg(2)->UseManualTime();

void BM_GtmBoxSmooth(benchmark::State &state) {
    std::vector<float> in(zo::gtm_table_size), out(in.size());
    for (size_t i = 0; i < in.size(); ++i) in[i] = float((i * 13) % 29) / 1000.0f;
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        if (zo::kernel::plain())
            zo::gtm_box_smooth_plain(in.data(), out.data());
        else
            zo::gtm_box_smooth_fast(in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    });
}
BENCHMARK(BM_GtmBoxSmooth)->Arg(1)->Arg(2)->UseManualTime();

void BM_GtmDetailCurve(benchmark::State &state) {
    std::vector<float> in(zo::gtm_table_size), window(zo::gtm_kernel_taps), out(in.size());
    for (size_t i = 0; i < in.size(); ++i) in[i] = float((i * 13) % 29) / 1000.0f;
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        if (zo::kernel::plain())
            zo::gtm_detail_curve_plain(in.data(), window.data(), out.data());
        else
            zo::gtm_detail_curve_fast(in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    });
}
BENCHMARK(BM_GtmDetailCurve)->Arg(1)->Arg(2)->UseManualTime();

}  // namespace
