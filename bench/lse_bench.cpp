// Light-source estimation per frame on an 80 x 60 grey wall lit by the
// coldest light source while the ISP applied the warmest one's tables: the
// intake of the frame and the estimation run, for 3 and for 8 characterized
// light sources, with the heap allocations of each frame; and the same frame
// without candidates, where only the intake is left; the estimation alone on
// caches that the rest of a frame has filled with other data, as it finds
// them once a second in use, plain against fast. Then the estimation and
// its sample kernel, the windows' spread and placement on the locus and the
// shading removal it asks for, plain against fast.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <random>
#include <vector>

#include "analysis/atbx_lse.h"
#include "analysis/atbx_lse_locus_walk.h"
#include "analysis/atbx_lse_samples.h"
#include "analysis/atbx_lse_state.h"
#include "analysis/atbx_lse_window_spread.h"
#include "analysis/atbx_module.h"
#include "analysis/atbx_shading_removal_kernel.h"
#include "bench/kernel_variants.h"
#include "core/config/colour_science.h"
#include "tests/support/alloc_fail.h"
#include "tests/support/lse_builder.h"

namespace {

void BM_LightSourceEstimation(benchmark::State &state, uint32_t lights, bool candidates) {
    zo_test::lse_fixture f({.grid_width = 80, .grid_height = 60, .lights = lights});
    zo_test::statistics_builder wall = f.wall({.scene_light = lights - 1, .applied_light = 0}, 0);
    // Priors on the warm light, the bias on the two coldest.
    std::vector<uint16_t> priors(lights, 0), bias(lights, 0), weights(lights);
    priors[0] = 256;
    if (candidates) bias[lights - 2] = bias[lights - 1] = 128;
    const uint32_t cct = candidates ? 7500 : 2000;
    const auto run = [&](atbx_frame *frame) {
        weights = priors;
        return atbx_lse_run(frame, weights.data(), priors.data(), bias.data(),
                            f.tuning().cmc().data(), f.tuning().chromaticity(), f.whole_table(),
                            cct, f.ccts());
    };
    // The first run builds the tables of the grid size.
    if (!f.state() || !run(wall.take_into(f.toolbox()))) {
        state.SkipWithError("no estimation on the wall");
        return;
    }
    long allocations = 0;
    {
        zo_test::alloc_failure counter(-1);
        for (auto _ : state) {
            ++wall.frame_id;
            wall.timestamp += 33333;
            benchmark::DoNotOptimize(run(wall.take_into(f.toolbox())));
        }
        allocations = counter.attempts();
    }
    state.counters["allocations_per_frame"] =
        benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
    state.counters["weight_of_the_scene_light"] = double(weights[lights - 1]);
}
BENCHMARK_CAPTURE(BM_LightSourceEstimation, lights_3, 3u, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LightSourceEstimation, lights_8, 8u, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LightSourceEstimation, lights_8_no_candidates, 8u, false)
    ->Unit(benchmark::kMicrosecond);

// The estimation alone, each run after a walk over 16 MB of other data has
// pushed the estimation's arrays out of the core's caches: the shading
// adaptor runs it once a second, after every other module's frame work.
// Plain and fast alternate run by run; the time is the fast form's.
void BM_LightSourceEstimationCold(benchmark::State &state) {
    zo_test::lse_fixture f({.grid_width = 80, .grid_height = 60, .lights = 3});
    zo_test::statistics_builder wall = f.wall({.scene_light = 2, .applied_light = 0}, 0);
    std::vector<uint16_t> priors{256, 0, 0}, bias{0, 128, 128}, weights(3);
    const auto run = [&](atbx_frame *frame) {
        weights = priors;
        return atbx_lse_run(frame, weights.data(), priors.data(), bias.data(),
                            f.tuning().cmc().data(), f.tuning().chromaticity(), f.whole_table(),
                            7500, f.ccts());
    };
    if (!f.state() || !run(wall.take_into(f.toolbox()))) {
        state.SkipWithError("no estimation on the wall");
        return;
    }
    const zo::kernel::variant fast = zo_bench::fast_variant(state.range(0));
    if (!zo::kernel::supported(fast)) {
        state.SkipWithError("variant not supported by this processor");
        return;
    }
    std::vector<uint64_t> other(size_t{16} << 17, 1);
    const auto cold_run = [&](zo::kernel::variant v) {
        ++wall.frame_id;
        wall.timestamp += 33333;
        atbx_frame *frame = wall.take_into(f.toolbox());
        uint64_t sum = 0;
        for (uint64_t &x : other) sum += ++x;
        benchmark::DoNotOptimize(sum);
        zo::kernel::force(v);
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(run(frame));
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        zo::kernel::reset();
        return s;
    };
    double plain_s = 0.0, fast_s = 0.0;
    for (auto _ : state) {
        plain_s += cold_run(zo::kernel::variant::plain);
        const double s = cold_run(fast);
        fast_s += s;
        state.SetIterationTime(s);
    }
    const double n = double(state.iterations());
    state.counters["plain_us"] = plain_s / n * 1e6;
    state.counters["fast_us"] = fast_s / n * 1e6;
    state.counters["ratio"] = fast_s > 0.0 ? plain_s / fast_s : 0.0;
    state.SetLabel(std::string("plain/") + zo::kernel::name(fast));
}
BENCHMARK(BM_LightSourceEstimationCold)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The candidate's samples on an 80 x 60 grid of one and of three exposures,
// plain against each fast variant (the planes split beforehand, as the
// analysis does once for all its candidates).
void BM_LseSamples(benchmark::State &state) {
    const size_t cells = 80 * 60;
    const uint32_t exposures = uint32_t(state.range(1));
    std::mt19937 rng(3);
    std::vector<std::vector<rgbs_cell>> grids(exposures, std::vector<rgbs_cell>(cells));
    std::vector<uint16_t> applied(4 * cells);
    std::vector<uint16_t> candidate(4 * cells);
    for (auto &g : grids)
        for (rgbs_cell &c : g)
            c = {uint8_t(40 + rng() % 180), uint8_t(40 + rng() % 180), uint8_t(40 + rng() % 180),
                 uint8_t(40 + rng() % 180), 0};
    for (uint16_t &a : applied) a = uint16_t(4096 + rng() % 4096);
    for (uint16_t &t : candidate) t = uint16_t(4096 + rng() % 4096);
    std::vector<lse_sample_exposure> x;
    std::vector<std::vector<float>> planes(exposures, std::vector<float>(lse_plane_room(cells)));
    for (uint32_t e = 0; e < exposures; ++e) {
        x.push_back({grids[e].data(), applied.data() + cells, applied.data(),
                     applied.data() + 3 * cells, applied.data() + 2 * cells, 8192.0f,
                     float(1u << (exposures - 1 - e)), planes[e].data()});
        lse_split_sample_planes(x.back(), cells, planes[e].data());
    }
    std::vector<std::vector<lse_rgb>> reshaded(exposures, std::vector<lse_rgb>(cells));
    std::vector<lse_rgb *> reshaded_at;
    for (auto &r : reshaded) reshaded_at.push_back(r.data());
    std::vector<lse_rgb> grid(cells);
    std::vector<float> samples_rg(cells), samples_bg(cells);
    std::vector<int32_t> index(cells);
    std::vector<float> weights(cells);
    double sums[3];
    const uint16_t *t = candidate.data();
    const lse_samples_pass pass{x.data(),
                                exposures,
                                cells,
                                t + cells,
                                t,
                                t + 3 * cells,
                                t + 2 * cells,
                                1.0f / 4096.0f,
                                reshaded_at.data(),
                                grid.data(),
                                {samples_rg.data(), samples_bg.data()},
                                index.data(),
                                weights.data(),
                                sums};
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        sums[0] = sums[1] = sums[2] = 0.0;
        if (zo::kernel::plain())
            lse_take_samples_plain(pass);
        else
            lse_take_samples_fast(pass);
        benchmark::DoNotOptimize(sums);
    });
}
BENCHMARK(BM_LseSamples)
    ->ArgsProduct({{1, 2}, {1, 3}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The whole estimation on one frame of the wall (its intake done once),
// plain against each fast variant.
void BM_LseRun(benchmark::State &state) {
    zo_test::lse_fixture f({.grid_width = 80, .grid_height = 60, .lights = 3});
    zo_test::statistics_builder wall = f.wall({.scene_light = 2, .applied_light = 0}, 0);
    std::vector<uint16_t> priors{256, 0, 0}, bias{0, 128, 128}, weights(3);
    atbx_frame *frame = wall.take_into(f.toolbox());
    const auto run = [&] {
        weights = priors;
        return atbx_lse_run(frame, weights.data(), priors.data(), bias.data(),
                            f.tuning().cmc().data(), f.tuning().chromaticity(), f.whole_table(),
                            7500, f.ccts());
    };
    if (!f.state() || !frame || !run()) {
        state.SkipWithError("no estimation on the wall");
        return;
    }
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)),
                                 [&] { benchmark::DoNotOptimize(run()); });
}
BENCHMARK(BM_LseRun)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The windows' spread on an 80 x 60 grid whose every cell gave a sample, over
// the half-zone window layout of 4 x 6 zones, plain against each fast
// variant.
void BM_LseSpread(benchmark::State &state) {
    constexpr uint16_t width = 80, height = 60, zone_width = 13, zone_height = 15;
    const size_t cells = size_t{width} * height;
    std::mt19937 rng(5);
    std::vector<float> samples_rg(cells), samples_bg(cells);
    std::vector<float> weights(cells);
    std::vector<int32_t> index(cells);
    for (size_t c = 0; c < cells; ++c) {
        samples_rg[c] = 0.4f + float(rng() % 1000) / 2000.0f;
        samples_bg[c] = 0.6f + float(rng() % 1000) / 2000.0f;
        weights[c] = 1.0f + float(rng() % 64);
        index[c] = int32_t(c);
    }
    uint16_t x0[lse_window_limit], y0[lse_window_limit];
    uint32_t rows = 0, cols = 0;
    const uint32_t windows =
        lse_window_origins(width, height, zone_width, zone_height, 4, 6, x0, y0, &rows, &cols);
    std::vector<polygon_vertex> means(windows, polygon_vertex{0.65f, 0.85f, 0.0f});
    std::vector<lse_window_spread> out(windows);
    const lse_window_spread_pass pass{
        samples_rg.data(), samples_bg.data(), weights.data(), index.data(), width,     x0, y0,
        windows,           zone_width,        zone_height,    means.data(), out.data()};
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        if (zo::kernel::plain())
            lse_window_spread_plain(pass);
        else
            lse_window_spread_fast(pass);
        benchmark::DoNotOptimize(out.data());
    });
    state.counters["windows"] = double(windows);
}
BENCHMARK(BM_LseSpread)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The shading removal the estimation asks for, and the shading's application
// intake makes to a grid handed over uncorrected, on an 80 x 60 grid with
// 12-bit gains, plain against each fast variant.
template <void (*Plain)(const atbx_shading_removal_pass &),
          void (*Fast)(const atbx_shading_removal_pass &)>
void shading_pass_bench(benchmark::State &state) {
    const size_t cells = 80 * 60;
    std::mt19937 rng(4);
    std::vector<rgbs_cell> in(cells), out(cells);
    for (rgbs_cell &c : in) c = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 0};
    std::vector<uint16_t> gains(4 * cells);
    for (uint16_t &g : gains) g = uint16_t(4096 + rng() % 8192);
    const uint16_t *g = gains.data();
    const atbx_shading_removal_pass pass{in.data(), out.data(),    cells,         g,
                                         g + cells, g + 2 * cells, g + 3 * cells, 12};
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        (zo::kernel::plain() ? Plain : Fast)(pass);
        benchmark::DoNotOptimize(out.data());
    });
}

void BM_ShadingRemoval(benchmark::State &state) {
    shading_pass_bench<atbx_remove_shading_plain, atbx_remove_shading_fast>(state);
}
BENCHMARK(BM_ShadingRemoval)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ShadingApplication(benchmark::State &state) {
    shading_pass_bench<atbx_apply_shading_plain, atbx_apply_shading_fast>(state);
}
BENCHMARK(BM_ShadingApplication)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The placement of 77 window chromaticities on the locus of the estimation's
// characterization, as the colour variation makes it for every window of a
// candidate, plain against each fast variant.
void BM_LseLocusWalk(benchmark::State &state) {
    zo_test::lse_fixture f({.grid_width = 80, .grid_height = 60, .lights = 3});
    const chromaticity_characterization *cc = f.tuning().chromaticity();
    if (!cc || !cc->locus_points[0] || cc->point_count < 2) {
        state.SkipWithError("no locus");
        return;
    }
    const locus_point *points = cc->locus_points[0];
    const int32_t n = int32_t(cc->point_count);
    std::mt19937 rng(6);
    std::vector<std::array<float, 2>> at(77);
    for (auto &p : at) {
        const locus_point &q = points[rng() % uint32_t(n)];
        p = {q.x + float(int32_t(rng() % 200) - 100) / 2000.0f,
             q.y + float(int32_t(rng() % 200) - 100) / 2000.0f};
    }
    lse_locus_walk walk;
    lse_hold_locus_walk(points, n, walk);
    float sum = 0.0f;
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        for (const auto &p : at) {
            float index = 0.0f, share = 0.0f;
            uint32_t cct = 0;
            if (zo::kernel::plain())
                awb_sensor_rgb_to_cct_segment(points, p.data(), n, &index, &cct, &share);
            else
                lse_place_on_locus_fast(walk, points, p.data(), n, &index, &cct, &share);
            sum += index;
        }
        benchmark::DoNotOptimize(sum);
    });
    state.counters["locus_points"] = double(n);
}
BENCHMARK(BM_LseLocusWalk)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
