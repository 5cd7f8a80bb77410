// Whole frames through the library: an 80 x 60 frame, and a 3-exposure HDR
// frame, handed over as statistics and asked for every analysis the library
// serves, with the time and the heap allocations each frame costs. The frames
// are built by hand (uncorrected grids with their shading tables, AF grids,
// histograms, a weight grid, faces, colour results) so that intake walks its
// copy, resize and correction paths every frame. A second benchmark asks the
// toolbox of such frames for the motion levels, the shading-removed grids and
// the scene-change score directly. The whole frame runs every module as a
// camera stack calls them, on the simulator's office scene: render, intake and
// every run entry point, with the heap allocations of each frame counted;
// once more with the tuning that selects GTM, on a chart that fills the
// canonical gamuts, with flash frames, with a face before a green wall,
// through a lens with a DC iris that auto exposure drives, and on a close card where the
// phase-detection grid drives the focus; and the depth search of one frame on its own.
// The counts take in the C++ allocator's blocks as well as the C allocator's:
// the standard library allocates from inside its own shared object, where the
// wrap of malloc does not reach. On the simulator's frames allocations_per_frame
// counts only what the library allocates inside its entry points; what the
// simulator itself allocates (its truth, colour-temperature work and queued
// requests) is reported beside it.
#include <benchmark/benchmark.h>

#include "af/af_depth.h"
#include "analysis/atbx_module.h"
#include "analysis/scd_module.h"
#include "bench/library_allocations.h"
#include "core/frame/zo_kvo_handle.h"
#include "platform/zo_mkn.h"
#include "sim/awb_skin_tuning.h"
#include "sim/loop.h"
#include "sim/presets.h"
#include "sim/tone_tuning.h"
#include "tests/support/af_builder.h"
#include "tests/support/af_depth_builder.h"
#include "tests/support/alloc_fail.h"
#include "tests/support/atbx_builder.h"
#include "tests/support/cmc_builder.h"
#include "tests/support/statistics_builder.h"
#include "tests/support/tuning_writer.h"
#include "zo_kvo.h"

namespace {

zo_test::statistics_builder camera_frame(uint32_t exposures, bool hdr) {
    zo_test::statistics_builder s(exposures, 80, 60);
    s.set_uncorrected();
    s.set_shading(17, 13, 10, 1500);
    s.set_af(16, 12, true);
    s.set_histograms(256);
    s.set_weight_grid(16, 12, 2);
    s.set_faces(2, 8);
    s.with_pa = s.with_awb = true;
    s.pa.color_gains[0] = s.pa.color_gains[3] = 1.0f;
    if (hdr) s.set_hdr(80, 60, 20, false);
    return s;
}

// What the modules ask of a frame beyond its histograms: the exposure and
// light level, the HDR analysis and the region of a metering window.
void ask_frame_analyses(atbx_frame *frame, uint32_t exposures) {
    static const int32_t window[4] = {2048, 2048, 6144, 6144};
    for (uint32_t e = 0; e < exposures; ++e) {
        benchmark::DoNotOptimize(atbx_total_exposure_time(frame, e));
        benchmark::DoNotOptimize(atbx_get_luminance_grid(frame, e));
    }
    benchmark::DoNotOptimize(atbx_lux_level_estimate(frame));
    benchmark::DoNotOptimize(atbx_filtered_lux_level_estimate(frame));
    benchmark::DoNotOptimize(atbx_is_low_light(frame));
    benchmark::DoNotOptimize(is_lux_level_scene_changed(frame, 0, 0, 100.0f, 4.0f));
    benchmark::DoNotOptimize(atbx_analyze_hdr_frame(frame));
    benchmark::DoNotOptimize(atbx_analyze_frame_roi(frame, window));
}

void BM_Frame(benchmark::State &state, uint32_t exposures, bool hdr) {
    zo_test::cmc_builder cmc;
    makernote *mkn = zo_mkn_init(0, 1u << 22, 0);
    zo_test::bytes file = zo_test::kvob_container({zo_test::scd_record(1, 0, {})});
    const binary_data tuning = zo_test::as_blob(file);
    zo_kvo_handle *handle =
        zo_kvo_init(&tuning, nullptr, nullptr, 80, 60, exposures, cmc.data(), mkn);
    zo_test::statistics_builder frame = camera_frame(exposures, hdr);
    statistics_input in = frame.input();
    // The makernote makes room for each debug record in the first frame.
    if (!handle || zo_kvo_statistics_set_v4(handle, &in) != result_ok) {
        state.SkipWithError("the instance does not take the frame");
        return;
    }
    for (uint32_t e = 0; e < exposures; ++e) zo_kvo_get_histograms_v1(handle, e);
    ask_frame_analyses(zo::current_frame(*handle), exposures);
    long allocations = 0;
    {
        zo_test::alloc_failure counter(-1, false, true);
        for (auto _ : state) {
            ++in.frame_id;
            in.frame_timestamp += 33333;
            benchmark::DoNotOptimize(zo_kvo_statistics_set_v4(handle, &in));
            for (uint32_t e = 0; e < exposures; ++e)
                benchmark::DoNotOptimize(zo_kvo_get_histograms_v1(handle, e));
            ask_frame_analyses(zo::current_frame(*handle), exposures);
            scd_results *scd = nullptr;
            benchmark::DoNotOptimize(zo_kvo_scd_run(handle, &scd));
        }
        allocations = counter.attempts();
    }
    state.counters["allocations_per_frame"] =
        benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
    zo_kvo_deinit(handle);
    zo_mkn_uninit(mkn);
}
BENCHMARK_CAPTURE(BM_Frame, frame_80x60, 1u, false);

// The 80 x 60 frame's analyses that the modules share: both motion levels,
// the shading-removed grid and its luma, and scene-change detection. Every
// frame alternates its brightness, so that each analysis has a change to
// measure.
void BM_FrameAnalyses(benchmark::State &state) {
    zo_test::toolbox t;
    atbx_state *atbx = t.create(80, 60, 1, {zo_test::scd_record(1, 0, {})});
    scd_state *scd = scd_init(t.config(), 80, 60, nullptr, nullptr);
    zo_test::statistics_builder frame(1, 80, 60);
    frame.set_shading(17, 13, 10, 1500);
    frame.set_af(80, 60, false);
    if (!atbx || !scd || !frame.take_into(atbx)) {
        state.SkipWithError("the toolbox does not take the frame");
        return;
    }
    long allocations = 0;
    {
        zo_test::alloc_failure counter(-1, false, true);
        for (auto _ : state) {
            ++frame.frame_id;
            frame.timestamp += 33333;
            for (rgbs_cell &c : frame.cells[0]) c.gr ^= 8;
            atbx_frame *f = frame.take_into(atbx);
            benchmark::DoNotOptimize(atbx_filtered_motion_level_estimate_diff_luminance(f));
            benchmark::DoNotOptimize(atbx_motion_level_estimate_diff_contrast(f));
            benchmark::DoNotOptimize(atbx_analyze_uncorrected_frame_y(f, 0));
            benchmark::DoNotOptimize(run_scd(f, scd));
        }
        allocations = counter.attempts();
    }
    state.counters["allocations_per_frame"] =
        benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
    scd_deinit(scd);
}
BENCHMARK(BM_FrameAnalyses);
BENCHMARK_CAPTURE(BM_Frame, hdr_3_exposures_80x60, 3u, true);

// Frames of one session on a scene, after the first frames have sized the
// makernote's debug records and the filters and taken GTM past its warm-up.
void whole_frames(benchmark::State &state, const sim::scene &scene,
                  const sim::loop_options &options = {}) {
    sim::loop_session session(scene, 1, options);
    if (!session.created()) {
        state.SkipWithError("the simulated module makes no instance");
        return;
    }
    for (int f = 0; f < 12; ++f) session.step(nullptr);
    long library = 0, all = 0;
    {
        zo_bench::library_allocations counter;
        for (auto _ : state) session.step(nullptr);
        library = counter.inside();
        all = counter.all();
    }
    const double frames = double(state.iterations());
    state.counters["allocations_per_frame"] = benchmark::Counter(double(library) / frames);
    state.counters["simulator_allocations_per_frame"] =
        benchmark::Counter(double(all - library) / frames);
}

// The whole frame on a preset; a preset with flashes fires the flash on every
// other frame from the first frames on, so that white balance's flash path
// runs among the others.
void BM_WholeFrame(benchmark::State &state, const char *preset) {
    sim::scene scene = sim::preset(preset);
    if (!scene.flashes.empty()) {
        scene.flashes.clear();
        for (int f = 1; f < 20000; f += 2) scene.flashes.push_back({f, 60});
    }
    whole_frames(state, scene);
}
BENCHMARK_CAPTURE(BM_WholeFrame, office, "daylight_office")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WholeFrame, chart, "chart_wall")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WholeFrame, flash, "flash_in_tungsten")->Unit(benchmark::kMicrosecond);

// The wide-dynamic-range tone module, selected by the tuning.
void BM_WholeFrameGtm(benchmark::State &state) {
    sim::loop_options options;
    options.tuning_records = {sim::gtm_selecting_record()};
    whole_frames(state, sim::preset("wide_range"), options);
}
BENCHMARK(BM_WholeFrameGtm)->Unit(benchmark::kMicrosecond);

// A face before a green wall with a skin reference table: the face-assisted
// white point in the combination (skin mode 2) or after the white map (1).
void BM_WholeFrameFace(benchmark::State &state, uint16_t skin_mode) {
    sim::loop_options options;
    options.tuning_records = {sim::awb_with_skin(
        sim::camera_module(options.module).tuning_records()[0], options.module, skin_mode)};
    whole_frames(state, sim::preset("face_green_wall"), options);
}
BENCHMARK_CAPTURE(BM_WholeFrameFace, combined, uint16_t{2})->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WholeFrameFace, corrected, uint16_t{1})->Unit(benchmark::kMicrosecond);

// Auto exposure metering a face (and deciding the flash) before a bright
// window.
void BM_WholeFrameFaces(benchmark::State &state) {
    sim::loop_options options;
    options.ae_switches.face_metering = 2;
    options.ae_switches.backlight_compensation = 2;
    options.ae_switches.backlight_flash = 2;
    whole_frames(state, sim::preset("backlit_face"), options);
}
BENCHMARK(BM_WholeFrameFaces)->Unit(benchmark::kMicrosecond);

// A lens with a DC iris on a street too bright for the camera's shortest
// exposure: auto exposure drives the iris on every frame, predicting,
// learning its response and moving its search window.
void BM_WholeFrameDcIris(benchmark::State &state) {
    sim::scene street = sim::preset("dc_iris_street");
    street.start.light.changes.clear();
    whole_frames(state, street, sim::dc_iris_options());
}
BENCHMARK(BM_WholeFrameDcIris)->Unit(benchmark::kMicrosecond);

// Three exposures per frame on the room with the bright window: auto
// exposure plans them together, every run entry point sees all three.
void BM_WholeFrameThreeExposures(benchmark::State &state) {
    sim::loop_options options;
    options.camera.statistics.exposures = 3;
    whole_frames(state, sim::preset("wide_range"), options);
}
BENCHMARK(BM_WholeFrameThreeExposures)->Unit(benchmark::kMicrosecond);

// A textured card at 15 cm filling the frame: the depth search takes the lens
// from infinity to the card and then holds it in focus, smoothing its
// estimates every frame.
sim::scene close_card() {
    sim::scene s;
    s.name = "close_card";
    s.start.background_texture = 0.3;
    s.start.light.lux = 800.0;
    s.start.regions = {{.kind = sim::shape::checkerboard,
                        .surface = sim::material::grey_60,
                        .second_surface = sim::material::grey_18,
                        .period = 0.03,
                        .depth_mm = 150.0,
                        .texture = 0.3}};
    return s;
}

void BM_WholeFrameDepthFocus(benchmark::State &state) {
    whole_frames(state, close_card());
}
BENCHMARK(BM_WholeFrameDepthFocus)->Unit(benchmark::kMicrosecond);

// One frame of the depth search alone on a 16 x 12 grid: the cells, the 28
// regions' statistics and the search, in focus (the smoothing filters run)
// and idle (the lens moves), alternating.
void BM_AfDepthSearch(benchmark::State &state) {
    zo_test::af_fixture fixture;
    af_state *af = fixture.af();
    if (!af) {
        state.SkipWithError("no AF state");
        return;
    }
    zo_test::lay_out_regions(af);
    af->focus_mode = 0;
    zo_test::depth_grid_builder grids[2] = {{16, 12, 12, 230}, {16, 12, -9, 200}};
    for (uint32_t x = 0; x < 16; x += 3) grids[1].columns(x, x + 1, 40, 90);
    zo::af_frame_view view{};
    view.present = true;
    const af_window_rect whole{0, 0, 8192, 8192};
    af->window.rect = whole;
    af->window.user_window = 1;
    long allocations = 0;
    {
        zo_test::alloc_failure counter(-1, false, true);
        int32_t frame = 0;
        for (auto _ : state) {
            view.depth = &grids[frame % 2].grid();
            af->results.status = frame % 4 < 2 ? af_status_success : af_status_idle;
            zo::af_depth_take_frame(*af, view, false);
            zo::af_depth_analyze(*af);
            benchmark::DoNotOptimize(do_depth_search(af, 200, 0));
            af->depth.converged = af->depth.converging = af->depth.waiting = 0;
            ++af->frame_count;
            ++frame;
        }
        allocations = counter.attempts();
    }
    state.counters["allocations_per_frame"] =
        benchmark::Counter(double(allocations) / double(state.iterations()));
}
BENCHMARK(BM_AfDepthSearch);

}  // namespace
