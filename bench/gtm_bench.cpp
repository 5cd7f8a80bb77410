// One GTM run per frame on an 80 x 60 grid: levels, gamma estimation, faces,
// both chart detectors, the curve with its refinements and the WDR
// hand-over. That a run allocates nothing is asserted by the tests
// (gtm_allocation_test); this measures its time.
#include "bench/gtm_run_fixture.h"

namespace {

// Tuning variants: 0 the built-in one (histogram gamma, lux tables); 1 the
// grid's gamma with local contrast and WDR mode 2; 2 as 1 with the highlight
// extension, which the two-exposure white search needs.
void tune(zo::gtm_tuning_record &b, int64_t variant) {
    if (variant == 0) return;
    b.flags = static_cast<uint16_t>((b.flags & ~0x10u) | 0x02u);
    b.wdr_mode2_off = 0;
    if (variant == 2) b.highlight_extension_off = 0;
}

void BM_GtmRun(benchmark::State &state) {
    zo_bench::run_gtm_frames(state, static_cast<uint32_t>(state.range(0)),
                             [&](zo::gtm_tuning_record &b) { tune(b, state.range(1)); });
}

// Exposures (0: no frame) x tuning variant.
BENCHMARK(BM_GtmRun)->ArgsProduct({{0, 1, 2}, {0, 1, 2}});

}  // namespace
