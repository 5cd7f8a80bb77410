// The frame analysis's counting pass and the percentile walk, plain against
// fast, on an 80 x 60 grid of a smooth scene with sensor noise (neighbouring
// cells often share bins) and on one of random cells.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "analysis/atbx_frame_counts.h"
#include "analysis/atbx_hdr_counts.h"
#include "analysis/atbx_lse_window_sums.h"
#include "analysis/atbx_module.h"
#include "analysis/atbx_motion_sums.h"
#include "analysis/atbx_percentile_walk.h"
#include "analysis/dsd_histograms.h"
#include "analysis/scd_clipped_cells.h"
#include "bench/kernel_variants.h"
#include "tests/support/owned_histogram.h"

namespace {

// Each benchmark builds its buffers once, outside the lambda it hands to plain_against_fast, so
// the lambda holds little but the kernel call. Where the plain and fast forms are separate
// functions, the lambda asks zo::kernel::plain() and picks one; elsewhere it calls a single entry
// point and leaves the choice to it. Both forms read the same inputs and write to the same
// buffers. Cell scenes come from scene_cells, which seeds its generator anew on each call, so
// equal arguments give equal cells; the window and block sums draw from their own fixed seeds.
// Results go to DoNotOptimize so that the compiler cannot drop the work.
std::vector<rgbs_cell> scene_cells(uint32_t w, uint32_t h, bool smooth) {
    std::mt19937 rng(3);
    std::vector<rgbs_cell> cells(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // The base stays between 30 and 150 and makes about one wave across 80 columns (a
            // period of 78.5 cells) and one down 60 rows. Neighbours in a row differ by at most
            // about 4.8 levels before noise, which is what lets them share bins.
            const float base =
                90.0f + 60.0f * std::sin(float(x) * 0.08f) * std::cos(float(y) * 0.1f);
            const auto at = [&](float k) {
                // Each channel draws its own noise of 0 to 5, so the brightest value is 155 and
                // nothing in the smooth scene comes near 255. The clamp matters if the constants
                // grow, as converting a float outside the byte's range is undefined. Random cells
                // ignore k, so their channels are unrelated.
                return smooth ? uint8_t(std::clamp(base * k + float(rng() % 6), 0.0f, 255.0f))
                              : uint8_t(rng());
            };
            cells[size_t(y) * w + x] = {at(1.0f), at(0.55f), at(0.7f), at(1.0f), 0};
        }
    return cells;
}

// Arguments: smooth (1) or random (0) cells, weighted (1) or not, variant,
// the parts counted (3 both, 1 the levels the runs read, 2 the channels).
void BM_FrameCounts(benchmark::State &state) {
    const auto cells = scene_cells(80, 60, state.range(0) != 0);
    std::vector<uint8_t> weights(cells.size(), 1), luminance(cells.size());
    // Weights cycle through 1, 2, 3, 4, replacing the ones the vector was filled with, so a
    // weighted count differs from a plain one.
    for (size_t i = 0; i < weights.size(); ++i) weights[i] = uint8_t(1 + i % 4);
    const float matrix[9] = {1.62f, -0.48f, -0.14f, -0.21f, 1.39f, -0.18f, 0.02f, -0.57f, 1.55f};
    // The gains 1.83 and 1.41 nearly undo the scene's factors 0.55 and 0.7 (products 1.007 and
    // 0.987), and each row of three in the matrix sums to 1, so smooth cells stay close to grey
    // after correction.
    const atbx_colour colour{1.0f, 1.83f, 1.41f, matrix};
    zo_test::owned_histogram frame, weighted;
    std::vector<uint8_t> corrected(3 * cells.size());
    // Three planes lie end to end in one buffer, one byte per cell: for 4800 cells they start at
    // 0, 4800 and 9600.
    uint8_t *planes[3] = {corrected.data(), corrected.data() + cells.size(),
                          corrected.data() + 2 * cells.size()};
    // The call keeps pointers into the vectors above, so none of them may be resized after this.
    // The unweighted case differs only in its null colour; the weights and the second histogram
    // are passed either way.
    const atbx_frame_counts call{cells.data(),
                                 cells.size(),
                                 &frame.h,
                                 luminance.data(),
                                 state.range(1) ? &colour : nullptr,
                                 weights.data(),
                                 &weighted.h,
                                 planes,
                                 atbx_count_parts(state.range(3))};
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(2)), [&] {
        atbx_count_frame(call);
        benchmark::DoNotOptimize(frame.arrays[0].data());
    });
}
BENCHMARK(BM_FrameCounts)
    ->ArgNames({"smooth", "weighted", "variant", "parts"})
    ->Args({1, 1, 2, 3})
    ->Args({1, 1, 1, 3})
    ->Args({0, 1, 2, 3})
    ->Args({1, 0, 2, 3})
    ->Args({1, 1, 3, 1})
    ->Args({1, 1, 2, 1})
    ->Args({1, 1, 1, 1})
    ->Args({0, 1, 3, 1})
    ->Args({0, 1, 2, 1})
    ->Args({1, 0, 2, 1})
    ->Args({1, 1, 2, 2})
    ->UseManualTime();

// The region counts (a region's histograms): the whole 80 x 60 grid and a
// face-sized quarter, with the AE weight grid and a mask. Arguments: whole
// (1) or quarter, variant.
void BM_RegionCounts(benchmark::State &state) {
    auto cells = scene_cells(80, 60, true);
    const rgbs_grid grid{cells.data(), 80, 60, 0, 0};
    std::vector<uint8_t> weights(cells.size()), mask(cells.size(), 1);
    for (size_t i = 0; i < weights.size(); ++i) weights[i] = uint8_t(1 + i % 4);
    // Every seventh cell is masked out, 686 of 4800. As 80 is no multiple of 7, the holes shift
    // from row to row instead of forming columns.
    for (size_t i = 0; i < mask.size(); i += 7) mask[i] = 0;
    const atbx_byte_grid weight_grid{weights.data(), 80}, mask_grid{mask.data(), 80};
    const float matrix[9] = {1.62f, -0.48f, -0.14f, -0.21f, 1.39f, -0.18f, 0.02f, -0.57f, 1.55f};
    const float gains[3] = {1.0f, 1.83f, 1.41f};
    // The last two numbers are the far corner, one past the last cell: 30 to 70 by 15 to 45 is 40
    // x 30, or 1200 of the 4800 cells.
    const zo_coordinate_rect rect =
        state.range(0) ? zo_coordinate_rect{0, 0, 80, 60} : zo_coordinate_rect{30, 15, 70, 45};
    zo_test::owned_histogram out;
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(1)), [&] {
        calculate_histograms_roi(&grid, &mask_grid, &rect, gains, matrix, &weight_grid, &out.h);
        benchmark::DoNotOptimize(out.arrays[0].data());
    });
}
BENCHMARK(BM_RegionCounts)
    ->ArgNames({"whole", "variant"})
    ->Args({1, 2})
    ->Args({1, 1})
    ->Args({0, 2})
    ->UseManualTime();

// The HDR frame analysis's counting on an 80 x 60 stitched grid of 20-bit
// values brought to 12 bits. Arguments: variant.
void BM_HdrCounts(benchmark::State &state) {
    const auto base = scene_cells(80, 60, true);
    std::vector<hdr_rgbs_cell> cells(base.size());
    for (size_t i = 0; i < cells.size(); ++i) {
        const rgbs_cell &c = base[i];
        // The shift puts 8-bit levels at the top of the 20-bit range: 255 becomes 1044480, just
        // under 1048576. The conversion to uint32_t comes first because a shifted byte is an int,
        // which the braces would reject as narrowing.
        cells[i] = {uint32_t{c.gr} << 12, uint32_t{c.r} << 12, uint32_t{c.b} << 12,
                    uint32_t{c.gb} << 12, 0};
    }
    const hdr_rgbs_grid grid{cells.data(), 80, 60, 20, 0};
    std::vector<uint8_t> weights(cells.size());
    for (size_t i = 0; i < weights.size(); ++i) weights[i] = uint8_t(1 + i % 4);
    const float matrix[9] = {1.62f, -0.48f, -0.14f, -0.21f, 1.39f, -0.18f, 0.02f, -0.57f, 1.55f};
    const atbx_colour colour{1.0f, 1.83f, 1.41f, matrix};
    const atbx_hdr_levels levels = atbx_hdr_levels_of(20, 1u << 20);
    // Here plain means the unweighted histogram, not the plain kernel: both forms fill both
    // histograms. The 4096 bins match the 12-bit values.
    zo_test::owned_histogram plain(4096), weighted(4096);
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        if (zo::kernel::plain())
            atbx_count_hdr_plain(grid, levels, colour, weights.data(), plain.h, weighted.h);
        else
            atbx_count_hdr_fast(grid, levels, colour, weights.data(), plain.h, weighted.h);
        benchmark::DoNotOptimize(plain.arrays[0].data());
    });
}
BENCHMARK(BM_HdrCounts)->ArgNames({"variant"})->Arg(2)->Arg(1)->Arg(3)->UseManualTime();

// The frame's percentiles of a counted grid. Arguments: bins, fractions,
// variant.
void BM_PercentileWalk(benchmark::State &state) {
    const uint32_t n = uint32_t(state.range(0));
    const auto cells = scene_cells(80, 60, true);
    std::vector<uint32_t> bins(n, 0);
    // Multiplying before dividing keeps the precision, and level 255 lands in the last bin, never
    // past it. With 256 bins the level is its own bin; with 4096, level 100 goes to 409500 / 255 =
    // 1605, so occupied bins lie about 16 apart with empty ones between.
    for (size_t i = 0; i < cells.size(); ++i) ++bins[(cells[i].gr * (n - 1)) / 255];
    percentile_registry_slot slot{};
    // The count must not exceed percentile_fractions_max, the size of the result array p.
    slot.count = uint32_t(state.range(1));
    for (uint32_t k = 0; k < slot.count; ++k)
        slot.fractions[k] = float(k + 1) / float(slot.count + 1);
    std::array<float, percentile_fractions_max> p{};
    float mean = 0.0f;
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(2)), [&] {
        if (zo::kernel::plain())
            atbx_percentile_walk_plain(&slot, slot.count, bins.data(), uint32_t(cells.size()), n,
                                       p.data(), &mean);
        else
            atbx_percentile_walk_fast(&slot, slot.count, bins.data(), uint32_t(cells.size()), n,
                                      p.data(), &mean);
        benchmark::DoNotOptimize(p.data());
    });
}
BENCHMARK(BM_PercentileWalk)
    ->ArgNames({"bins", "fractions", "variant"})
    ->Args({256, 4, 2})
    ->Args({256, 4, 1})
    ->Args({256, 20, 2})
    ->Args({4096, 4, 2})
    ->UseManualTime();

// The segmentation's two histograms over its 24 x 18 downscaled grid, a
// third of the cells grown.
void BM_SegmentHistograms(benchmark::State &state) {
    const auto cells = scene_cells(24, 18, true);
    std::vector<uint8_t> weights(cells.size());
    std::vector<int32_t> labels(cells.size());
    for (size_t i = 0; i < cells.size(); ++i) {
        weights[i] = uint8_t(1 + i % 4);
        // The labels repeat every 3 cells and the weights every 4, so both labels meet all four
        // weights. Of the 432 cells, 144 get label 2.
        labels[i] = i % 3 == 0 ? 2 : 1;
    }
    const float gains[3] = {1.0f, 1.83f, 1.41f};
    const float matrix[9] = {1.62f, -0.48f, -0.14f, -0.21f, 1.39f, -0.18f, 0.02f, -0.57f, 1.55f};
    zo_test::owned_histogram rest, grown;
    const dsd_histogram_pass pass{
        cells.data(), weights.data(), labels.data(), uint32_t(cells.size()),
        gains,        matrix,         &rest.h,       &grown.h};
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        if (zo::kernel::plain())
            dsd_fill_histograms_plain(pass);
        else
            dsd_fill_histograms_fast(pass);
        benchmark::DoNotOptimize(rest.arrays[0].data());
    });
}
BENCHMARK(BM_SegmentHistograms)->ArgNames({"variant"})->Arg(2)->Arg(1)->UseManualTime();

// The luminance motion's sums over an 80 x 60 grid and the previous one.
void BM_LumaDifference(benchmark::State &state) {
    // The previous grid is random while the current one is smooth, so the two are unrelated and
    // the differences are large and irregular.
    const auto cells = scene_cells(80, 60, true), before = scene_cells(80, 60, false);
    std::vector<uint8_t> current(cells.size()), previous(cells.size());
    for (size_t i = 0; i < cells.size(); ++i) {
        // The kernels take packed bytes, so one channel is copied out of the cells beforehand and
        // the copying stays out of the timing.
        current[i] = cells[i].gr;
        previous[i] = before[i].gr;
    }
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        const atbx_luma_difference d =
            zo::kernel::plain()
                ? atbx_luma_difference_plain(current.data(), previous.data(), current.size())
                : atbx_luma_difference_fast(current.data(), previous.data(), current.size());
        benchmark::DoNotOptimize(d);
    });
}
BENCHMARK(BM_LumaDifference)->ArgNames({"variant"})->Arg(2)->Arg(1)->UseManualTime();

// Scene change's clipped flags over an 80 x 60 grid, a cell in eight clipped.
void BM_ScdMarkClipped(benchmark::State &state) {
    auto cells = scene_cells(80, 60, true);
    // The smooth scene peaks at 155, so the clipped cells have to be planted. As 80 is a multiple
    // of 8, they fall in the same ten columns of each row, 600 cells in all.
    for (size_t i = 0; i < cells.size(); i += 8) cells[i].r = 255;
    rgbs_grid grid{};
    grid.cells = cells.data();
    grid.width = 80;
    grid.height = 60;
    std::vector<uint8_t> clipped(cells.size());
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        zo::scd_mark_clipped(grid, clipped.data());
        benchmark::DoNotOptimize(clipped.data());
    });
}
BENCHMARK(BM_ScdMarkClipped)->ArgNames({"variant"})->Arg(2)->Arg(1)->UseManualTime();

// Light-source estimation's window sums: the 77 windows of 13 x 15 samples
// of an 80 x 60 sample grid, laid out as the estimation lays them.
void BM_LseWindowSums(benchmark::State &state) {
    constexpr uint16_t width = 80, height = 60, zone_width = 13, zone_height = 15;
    std::mt19937 rng(4);
    std::vector<lse_rgb> grid(width * height);
    // Samples are whole numbers up to 254, so a window of 195 sums to at most 49530, which a float
    // holds exactly in whatever order the samples are added.
    for (auto &c : grid) c = {float(rng() % 255), float(rng() % 255), float(rng() % 255)};
    // The origin arrays are sized to the limit because the number of windows is known only once
    // lse_window_origins has filled them.
    std::vector<uint16_t> x0(lse_window_limit), y0(lse_window_limit);
    uint32_t rows = 0, cols = 0;
    const uint32_t windows = lse_window_origins(width, height, zone_width, zone_height, 4, 6,
                                                x0.data(), y0.data(), &rows, &cols);
    // One result per window, sized from the returned count; it must exist before the pass below
    // takes its pointer.
    std::vector<lse_channel_sums> out(windows);
    const lse_window_sums_pass pass{grid.data(), width,      x0.data(),   y0.data(),
                                    windows,     zone_width, zone_height, out.data()};
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        if (zo::kernel::plain())
            lse_window_sums_plain(pass);
        else
            lse_window_sums_fast(pass);
        benchmark::DoNotOptimize(out.data());
    });
}
BENCHMARK(BM_LseWindowSums)->ArgNames({"variant"})->Arg(2)->Arg(1)->UseManualTime();

// The contrast motion's sums: the 8 x 6 blocks of 10 x 10 responses of an
// 80 x 60 AF grid.
void BM_BlockResponseSums(benchmark::State &state) {
    std::mt19937 rng(8);
    std::vector<int32_t> responses(80 * 60);
    for (auto &r : responses) r = int32_t(rng() % 60000);
    // One sum per block, 8 x 6 = 48; this size must follow the block counts passed below.
    int64_t sums[48];
    // The two forms share one signature, so the conditional picks the function and a single
    // argument list serves both. Eight blocks of 10 columns and six of 10 rows cover the 80 x 60
    // grid exactly.
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        (zo::kernel::plain() ? atbx_block_response_sums_plain : atbx_block_response_sums_fast)(
            responses.data(), 80, 10, 10, 8, 6, sums);
        benchmark::DoNotOptimize(sums);
    });
}
BENCHMARK(BM_BlockResponseSums)->ArgNames({"variant"})->Arg(2)->Arg(1)->UseManualTime();

}  // namespace
