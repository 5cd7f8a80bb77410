// White balance's heaviest per-frame steps on the office scene's own frame,
// plain against fast: the statistics pass over the grey candidates, the
// quick grey world of the frames between full estimates, the white map and
// the whole full estimate, run on the simulated module's instance with a copy
// of the statistics it was handed on a frame after the start; and the
// module's run at 30 frames per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "awb/awb_frame_inputs.h"
#include "awb/awb_module.h"
#include "awb/awb_state.h"
#include "bench/kernel_variants.h"
#include "core/frame/module_set.h"
#include "sim/loop.h"
#include "sim/presets.h"

namespace {

// The inputs of one white-balance run, with the grids they point to copied.
struct captured_frame {
    awb_state *awb = nullptr;
    awb_frame_inputs in{};
    std::vector<rgbs_cell> cells;
    std::vector<int32_t> responses;
    rgbs_grid grid{};
    af_grid af{};
};

captured_frame captured;
int runs_to_capture = 0;

result_code capturing_run(atbx_frame *frame, awb_state *awb, uint32_t mode,
                          const ::awb_cct_range *range, const awb_white_coordinate *coordinate,
                          float t) {
    if (--runs_to_capture == 0) {
        captured.awb = awb;
        captured.in = awb_read_frame_inputs(zo::frame_view(frame));
        captured.in.frame = zo::frame_view();
        captured.in.faces = nullptr;
        captured.in.faces_analysed = nullptr;
        captured.in.caller_results = nullptr;
        captured.in.nonflash = {};
        const awb_exposure_input &slot = captured.in.exposures[awb_default_exposure(captured.in)];
        if (const rgbs_grid *g = slot.grid) {
            captured.cells.assign(g->cells, g->cells + size_t{g->width} * g->height);
            captured.grid = *g;
            captured.grid.cells = captured.cells.data();
        }
        if (const af_grid *a = slot.af; a && a->filter_response_1) {
            captured.responses.assign(a->filter_response_1,
                                      a->filter_response_1 + size_t{a->width} * a->height);
            captured.af = *a;
            captured.af.filter_response_1 = captured.responses.data();
            captured.af.filter_response_2 = nullptr;
        }
        for (uint32_t e = 0; e < awb_max_exposures; ++e) captured.in.exposures[e] = {};
        captured.in.exposure_count = 1;
        captured.in.exposures[0] = {captured.cells.empty() ? nullptr : &captured.grid,
                                    captured.responses.empty() ? nullptr : &captured.af};
    }
    return awb_default_ops.run(frame, awb, mode, range, coordinate, t);
}

// A session of the office scene past its start, whose white balance's
// inputs of frame 12 are captured; the session (and so the instance) lives
// as long as the benchmark.
struct office_session {
    zo::module_set saved = zo::installed_modules();
    awb_module_ops ops = awb_default_ops;
    sim::loop_session session;
    office_session() : session((install(), sim::preset("daylight_office")), 1) {
        runs_to_capture = 12;
        for (int f = 0; f < 12 && session.created(); ++f) session.step(nullptr);
    }
    ~office_session() { zo::installed_modules() = saved; }
    void install() {
        ops.run = capturing_run;
        zo::installed_modules().awb = &ops;
    }
    bool ready() const { return session.created() && captured.awb && !captured.cells.empty(); }
};

// A grid pass of white balance over the office frame, plain against the
// fast variant the argument names, with its candidate count.
void office_grid_pass(benchmark::State &state,
                      result_code (*pass)(const awb_frame_inputs &, awb_state &)) {
    office_session office;
    if (!office.ready()) {
        state.SkipWithError("no white balance frame captured");
        return;
    }
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        benchmark::DoNotOptimize(pass(captured.in, *captured.awb));
    });
    state.counters["candidates"] = captured.awb->candidate_count;
}

// Arguments: variant.
void BM_AwbOfficeStatisticsPass(benchmark::State &state) {
    office_grid_pass(state, zo::awb_collect_candidates);
}
BENCHMARK(BM_AwbOfficeStatisticsPass)->ArgNames({"variant"})->Arg(1)->Arg(2)->UseManualTime();

// Arguments: variant.
void BM_AwbOfficeQuickGreyWorld(benchmark::State &state) {
    office_grid_pass(state, zo::awb_grey_world_quick);
}
BENCHMARK(BM_AwbOfficeQuickGreyWorld)->ArgNames({"variant"})->Arg(1)->Arg(2)->UseManualTime();

// Arguments: variant.
void BM_AwbOfficeWhiteMap(benchmark::State &state) {
    office_session office;
    if (!office.ready() || !captured.awb->config.chromaticity) {
        state.SkipWithError("no white balance frame captured");
        return;
    }
    awb_state &awb = *captured.awb;
    zo::awb_collect_candidates(captured.in, awb);
    float low = 0.0f, high = 0.0f;
    zo::awb_search_range(captured.in, awb, low, high);
    const awb_table_blend tables{0, 0, 1.0f, 0.0f};
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        float sum[2], total;
        int32_t counts[3];
        benchmark::DoNotOptimize(
            zo::awb_white_map(awb, low, std::max(low, high), tables, false, sum, total, counts));
        benchmark::DoNotOptimize(total);
    });
    // The fast form places each numbered level triple once.
    state.counters["candidates"] = awb.candidate_count;
    state.counters["level_triples"] = awb.level_count;
}
BENCHMARK(BM_AwbOfficeWhiteMap)->ArgNames({"variant"})->Arg(1)->Arg(2)->UseManualTime();

}  // namespace

// The whole full estimate on the office frame (statistics pass, spread,
// combination, white map, face correction and hold), the estimate the
// frames at the tuned rate pay for, plain against the fast variant the
// argument names.
void BM_AwbOfficeFullEstimate(benchmark::State &state) {
    office_session office;
    if (!office.ready()) {
        state.SkipWithError("no white balance frame captured");
        return;
    }
    awb_state &awb = *captured.awb;
    const ::awb_cct_range range{0, 0};
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        captured.in.timestamp_us += 33333;
        float candidate[2], confidence = 0.0f;
        benchmark::DoNotOptimize(
            zo::awb_full_estimate(captured.in, awb, 0, range, false, candidate, confidence));
        benchmark::DoNotOptimize(candidate);
    });
    state.counters["candidates"] = awb.candidate_count;
}
BENCHMARK(BM_AwbOfficeFullEstimate)->ArgNames({"variant"})->Arg(1)->Arg(2)->UseManualTime();

// The module's run on the office frame at 30 frames per second: the frames
// between full estimates and the full estimates at the tuned rate.
void BM_AwbOfficeRun(benchmark::State &state) {
    office_session office;
    if (!office.ready()) {
        state.SkipWithError("no white balance frame captured");
        return;
    }
    awb_state &awb = *captured.awb;
    for (auto _ : state) {
        captured.in.timestamp_us += 33333;
        benchmark::DoNotOptimize(zo::awb_run_plain(captured.in, awb, 0, nullptr, nullptr, 1.0f));
    }
}
BENCHMARK(BM_AwbOfficeRun)->Unit(benchmark::kMicrosecond);
