// GTM's run per frame on the 80 x 60 grid with each costly mode tuned on
// alone, and with both over the grid's own gamma estimate.
#include <vector>

#include "adaptation/gtm_cell_logs.h"
#include "adaptation/gtm_cells_kernel.h"
#include "adaptation/gtm_chart.h"
#include "adaptation/gtm_checker_kernel.h"
#include "adaptation/gtm_local_contrast_kernel.h"
#include "adaptation/gtm_lux_blend_kernel.h"
#include "adaptation/gtm_power_kernel.h"
#include "adaptation/gtm_saturation_kernel.h"
#include "adaptation/gtm_stretch_kernel.h"
#include "bench/gtm_run_fixture.h"
#include "bench/kernel_variants.h"

namespace {

// The values travel as benchmark arguments: an unscoped enum over int64_t converts to the int64_t
// that ArgsProduct takes and state.range(1) gives back, so the mode needs no cast in either
// direction.
enum gtm_mode : int64_t {
    mode_built_in,         // histogram gamma, lux tables, no local contrast, WDR mode 1
    mode_local_contrast,   // ... with local contrast
    mode_wdr2,             // ... with WDR mode 2
    mode_both_grid_gamma,  // local contrast and WDR mode 2, gamma from the grid
};

// Edits only the fields its mode names and leaves the rest of the record as it came, so
// mode_built_in changes nothing. The tests overlap on purpose: mode_both_grid_gamma passes all
// three, while the two single modes pass one each.
void tune_mode(zo::gtm_tuning_record &b, int64_t mode) {
    // Both masks belong to the record's 16-bit flags field; WDR mode 2 has a field of its own.
    constexpr uint16_t local_contrast_bit = 0x02, histogram_gamma_bit = 0x10;
    if (mode == mode_local_contrast || mode == mode_both_grid_gamma)
        b.flags = static_cast<uint16_t>(b.flags | local_contrast_bit);
    // The field is an off switch, so zero is what turns WDR mode 2 on.
    if (mode == mode_wdr2 || mode == mode_both_grid_gamma) b.wdr_mode2_off = 0;
    // Clearing the histogram bit is what moves the gamma estimate to the grid. The complement is
    // taken as an int, hence the cast back to 16 bits. With flags at 0x10 on entry, the step above
    // makes 0x12 and this one leaves 0x02.
    if (mode == mode_both_grid_gamma)
        b.flags = static_cast<uint16_t>(b.flags & ~histogram_gamma_bit);
}

// Argument 0 is the exposure count and argument 1 the mode, which gives eight runs. The tuning
// goes in as a callback because the fixture owns the record.
void BM_GtmModes(benchmark::State &state) {
    zo_bench::run_gtm_frames(state, static_cast<uint32_t>(state.range(0)),
                             [&](zo::gtm_tuning_record &b) { tune_mode(b, state.range(1)); });
}

// Exposures x mode.
BENCHMARK(BM_GtmModes)
    ->ArgsProduct({{1, 2}, {mode_built_in, mode_local_contrast, mode_wdr2, mode_both_grid_gamma}});

// The per-cell passes, plain against fast, on the 80 x 60 grid.
void BM_GtmNormalisedCells(benchmark::State &state) {
    std::vector<rgbs_cell> cells(80 * 60);
    for (size_t i = 0; i < cells.size(); ++i) {
        // 7 shares no factor with 256, so each stretch of 256 cells holds every byte value once,
        // in jumps rather than as a ramp: 0, 7, 14 and on to 252, then 3.
        const auto v = static_cast<uint8_t>((i * 7) % 256);
        // v / 2 is an int, and a braced initialiser refuses to narrow it without the cast. Halving
        // one channel keeps the cells from being plain grey.
        cells[i] = {v, v, static_cast<uint8_t>(v / 2), v, 0};
    }
    std::vector<float> out(cells.size());
    // Inputs and buffers are made before this call, so the measured body holds only the kernel.
    // state.range(0) chooses which fast variant stands against the plain form.
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        // One body serves both sides of the comparison: the current kernel setting, asked on each
        // run, decides which form it calls. Both get the same arguments, so the difference in time
        // comes from the kernels.
        if (zo::kernel::plain())
            zo::gtm_normalised_cells_plain(cells.data(), 80 * 60, 0.05f, 0.8f, out.data());
        else
            zo::gtm_normalised_cells_fast(cells.data(), 80 * 60, 0.05f, 0.8f, out.data());
        // Lets the buffer's address escape, so that the compiler has to treat the results as used
        // and can't drop the work that wrote them.
        benchmark::DoNotOptimize(out.data());
    });
}
// The two arguments are fast-variant numbers, not sizes. With manual time the library reports the
// seconds handed to it for each iteration instead of its own clock around the loop.
BENCHMARK(BM_GtmNormalisedCells)->Arg(1)->Arg(2)->UseManualTime();

// Two exposures' cells merged into their levels.
void BM_GtmTwoExposureCells(benchmark::State &state) {
    // The second vector takes its size from the first, which works because declarators in one
    // statement are initialised from left to right.
    std::vector<rgbs_cell> shorter(80 * 60), longer(shorter.size());
    for (size_t i = 0; i < shorter.size(); ++i) {
        // Different strides make the exposures disagree in most cells: cell 1 holds 7 and 3. They
        // meet at each 64th cell, for example 192 in both at cell 64.
        const auto v = static_cast<uint8_t>((i * 7) % 256), w = static_cast<uint8_t>((i * 3) % 256);
        shorter[i] = {v, v, static_cast<uint8_t>(v / 2), v, 0};
        // Here the second channel is the reduced one, so the two exposures differ in colour as
        // well as in level.
        longer[i] = {w, static_cast<uint8_t>(w / 3), w, w, 0};
    }
    std::vector<float> out(shorter.size());
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        if (zo::kernel::plain())
            zo::gtm_two_exposure_cells_plain(shorter.data(), longer.data(), 80 * 60, 4.0f, 0.05f,
                                             0.8f, out.data());
        else
            zo::gtm_two_exposure_cells_fast(shorter.data(), longer.data(), 80 * 60, 4.0f, 0.05f,
                                            0.8f, out.data());
        benchmark::DoNotOptimize(out.data());
    });
}
BENCHMARK(BM_GtmTwoExposureCells)->Arg(1)->Arg(2)->UseManualTime();

// The grid gamma's cells floored at its smallest level and summed.
void BM_GtmFlooredLevels(benchmark::State &state) {
    std::vector<float> cells(80 * 60), levels(cells.size());
    // Levels run from 0 to 1 inclusive, since the remainder goes up to 1020. Five of the 4800
    // cells are exactly 0 (0, 1021, 2042, 3063 and 4084) and lie below the floor of 2^-16; the
    // next level, 1/1020, is already well above it.
    for (size_t i = 0; i < cells.size(); ++i) cells[i] = float((i * 37) % 1021) / 1020.0f;
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        // Left unset because it is purely an output, passed by address to whichever form runs.
        double sum;
        if (zo::kernel::plain())
            zo::gtm_floored_levels_plain(cells.data(), 80 * 60, 0x1p-16f, levels.data(), &sum);
        else
            zo::gtm_floored_levels_fast(cells.data(), 80 * 60, 0x1p-16f, levels.data(), &sum);
        benchmark::DoNotOptimize(sum);
    });
}
BENCHMARK(BM_GtmFlooredLevels)->Arg(1)->Arg(2)->UseManualTime();

// Times the pass that sends each cell's level through the curve's table. The kernel works in
// place, so the input is kept apart in levels and copied back before each run.
void BM_GtmMappedCells(benchmark::State &state) {
    std::vector<float> lut(zo::gtm_table_size), levels(80 * 60), cells(levels.size());
    for (size_t i = 0; i < lut.size(); ++i) lut[i] = 1.0f + float(i % 7) / 10.0f;
    // The remainder reaches 102, so levels go up to 1.02. The few cells at 1.01 and 1.02 take the
    // kernels past the nominal top of the range.
    for (size_t i = 0; i < levels.size(); ++i) levels[i] = float((i * 37) % 103) / 100.0f;
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        // Without this copy, each run would map the previous run's output and the forms would work
        // on different data. Both forms pay for the copy, so it narrows their measured ratio a
        // little.
        cells = levels;
        if (zo::kernel::plain())
            zo::gtm_mapped_cells_plain(cells.data(), 80 * 60, lut.data());
        else
            zo::gtm_mapped_cells_fast(cells.data(), 80 * 60, lut.data());
        benchmark::DoNotOptimize(cells.data());
    });
}
BENCHMARK(BM_GtmMappedCells)->Arg(1)->Arg(2)->UseManualTime();

// A single exposure's cells as the curve renders them, in one pass.
void BM_GtmRenderedCells(benchmark::State &state) {
    std::vector<rgbs_cell> cells(80 * 60);
    for (size_t i = 0; i < cells.size(); ++i) {
        const auto v = static_cast<uint8_t>((i * 7) % 256);
        cells[i] = {v, v, static_cast<uint8_t>(v / 2), v, 0};
    }
    std::vector<float> lut(zo::gtm_table_size), out(cells.size());
    // Gains cycle through 1.0, 1.1 and so on to 1.6, so neighbouring table entries differ and a
    // cell's result depends on the entry it reads.
    for (size_t i = 0; i < lut.size(); ++i) lut[i] = 1.0f + float(i % 7) / 10.0f;
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        if (zo::kernel::plain())
            zo::gtm_rendered_cells_plain(cells.data(), 80 * 60, 0.05f, 0.8f, lut.data(),
                                         out.data());
        else
            zo::gtm_rendered_cells_fast(cells.data(), 80 * 60, 0.05f, 0.8f, lut.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    });
}
BENCHMARK(BM_GtmRenderedCells)->Arg(1)->Arg(2)->UseManualTime();

// Their level counts: the plain form renders the cells and counts them, the
// fast one counts them by channel sum without their levels.
void BM_GtmRenderedLevelCounts(benchmark::State &state) {
    std::vector<rgbs_cell> cells(80 * 60);
    for (size_t i = 0; i < cells.size(); ++i) {
        const auto v = static_cast<uint8_t>((i * 7) % 256);
        cells[i] = {v, v, static_cast<uint8_t>(v / 2), v, 0};
    }
    // out holds the rendered levels for the plain form alone; the fast form doesn't touch it.
    // counts has one slot for each table entry.
    std::vector<float> lut(zo::gtm_table_size), out(cells.size()), counts(lut.size());
    // Working space for the fast form, with one slot for each possible channel sum.
    std::vector<float> by_sum(zo::gtm_cell_sums);
    for (size_t i = 0; i < lut.size(); ++i) lut[i] = 1.0f + float(i % 7) / 10.0f;
    // One over the 80 x 60 cells. It has to change with the grid size, or the counts lose their
    // meaning as shares of the grid.
    const float share = 1.0f / 4800.0f;
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        if (zo::kernel::plain()) {
            // Must come before the counting, which reads the levels this call leaves in out.
            zo::gtm_rendered_cells_plain(cells.data(), 80 * 60, 0.05f, 0.8f, lut.data(),
                                         out.data());
            zo::gtm_level_counts_plain(out.data(), 80 * 60, share, counts.data());
        } else {
            // Takes the cells and the curve directly and does the work of both plain calls, so the
            // comparison is two passes against one.
            zo::gtm_rendered_level_counts_fast(cells.data(), 80 * 60, 0.05f, 0.8f, lut.data(),
                                               share, by_sum.data(), counts.data());
        }
        benchmark::DoNotOptimize(counts.data());
    });
}
BENCHMARK(BM_GtmRenderedLevelCounts)->Arg(1)->Arg(2)->UseManualTime();

// The cells counted by their largest channel sum.
void BM_GtmCellSumCounts(benchmark::State &state) {
    std::vector<rgbs_cell> cells(80 * 60);
    for (size_t i = 0; i < cells.size(); ++i) {
        const auto v = static_cast<uint8_t>((i * 7) % 256);
        cells[i] = {v, v, static_cast<uint8_t>(v / 2), v, 0};
    }
    // Whole-number counts, unlike the float shares of the level counts, so no weight for a cell is
    // passed.
    std::vector<uint32_t> counts(zo::gtm_cell_sums);
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        if (zo::kernel::plain())
            zo::gtm_cell_sum_counts_plain(cells.data(), 80 * 60, counts.data());
        else
            zo::gtm_cell_sum_counts_fast(cells.data(), 80 * 60, counts.data());
        benchmark::DoNotOptimize(counts.data());
    });
}
BENCHMARK(BM_GtmCellSumCounts)->Arg(1)->Arg(2)->UseManualTime();

// Local contrast's kernels, plain against fast, on the 80 x 60 grid and the
// level axis.
void BM_GtmCellGradients(benchmark::State &state) {
    std::vector<float> values(80 * 60), out(values.size());
    // Neighbours differ everywhere: a step along a row changes the value by +0.37 or -0.64, and a
    // step down a column (80 x 37 leaves 31 modulo 101) by +0.31 or -0.70. No gradient comes from
    // a flat patch.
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

// Times the pass that fills two tables at once from the cells' levels: the counts, and the sums of
// the gradients. The gradients are made up here instead of being taken from the gradient kernel,
// so that the two costs stay apart.
void BM_GtmLevelHistograms(benchmark::State &state) {
    std::vector<float> values(80 * 60), gradients(values.size());
    std::vector<float> counts(zo::gtm_table_size), sums(counts.size());
    for (size_t i = 0; i < values.size(); ++i) {
        values[i] = float((i * 37) % 101) / 100.0f;
        // A cycle of 13 against the levels' 101, so cells on the same level bring different
        // gradients.
        gradients[i] = float(i % 13) / 10.0f;
    }
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        if (zo::kernel::plain())
            zo::gtm_level_histograms_plain(values.data(), gradients.data(), 80 * 60, 1.0f / 4800.0f,
                                           counts.data(), sums.data());
        else
            zo::gtm_level_histograms_fast(values.data(), gradients.data(), 80 * 60, 1.0f / 4800.0f,
                                          counts.data(), sums.data());
        benchmark::DoNotOptimize(sums.data());
    });
}
BENCHMARK(BM_GtmLevelHistograms)->Arg(1)->Arg(2)->UseManualTime();

// The counting half of the level histograms alone, on the same level pattern, so the two results
// can be set side by side to see what the gradient sums add.
void BM_GtmLevelCounts(benchmark::State &state) {
    std::vector<float> values(80 * 60), counts(zo::gtm_table_size);
    for (size_t i = 0; i < values.size(); ++i) values[i] = float((i * 37) % 101) / 100.0f;
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        if (zo::kernel::plain())
            zo::gtm_level_counts_plain(values.data(), 80 * 60, 1.0f / 4800.0f, counts.data());
        else
            zo::gtm_level_counts_fast(values.data(), 80 * 60, 1.0f / 4800.0f, counts.data());
        benchmark::DoNotOptimize(counts.data());
    });
}
BENCHMARK(BM_GtmLevelCounts)->Arg(1)->Arg(2)->UseManualTime();

// Times the local gain being applied to a whole curve. The kernel changes the curve in place, so
// an untouched copy is held in curve.
void BM_GtmLocalGain(benchmark::State &state) {
    std::vector<float> gain(zo::gtm_table_size), curve(gain.size()), lut(gain.size());
    for (size_t i = 0; i < gain.size(); ++i) gain[i] = 1.0f + float(i % 11) / 50.0f;
    // Starts at 1, which leaves entry 0 at the zero the vector was made with. The others fall
    // smoothly from just under 2, passing 1.0 at entry 512.
    for (size_t i = 1; i < curve.size(); ++i) curve[i] = 2.0f / (1.0f + float(i) / 512.0f);
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        // Restores the curve; otherwise the gains would pile up from run to run and the values
        // would drift away from realistic ones.
        lut = curve;
        if (zo::kernel::plain())
            zo::gtm_apply_local_gain_plain(lut.data(), gain.data());
        else
            zo::gtm_apply_local_gain_fast(lut.data(), gain.data());
        benchmark::DoNotOptimize(lut.data());
    });
}
BENCHMARK(BM_GtmLocalGain)->Arg(1)->Arg(2)->UseManualTime();

// Times the smoothing over the table. Input and output are separate buffers, so in stays as it was
// and needs no restoring between runs.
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

// Compares forms with different signatures: the plain one takes an extra buffer of gtm_kernel_taps
// floats, the fast one only input and output. The buffer is made outside the body so that its
// allocation isn't timed.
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

// The curve's powers, one per table entry, and a power sum over the 80 x 60
// cells, plain against fast.
void BM_GtmPowers(benchmark::State &state) {
    std::vector<float> levels(zo::gtm_table_size), out(levels.size());
    // Entry 0 is level 0, so the powers include that of zero.
    for (size_t i = 0; i < levels.size(); ++i) levels[i] = float(i) / float(zo::gtm_table_top);
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        if (zo::kernel::plain())
            zo::gtm_powers_plain(levels.data(), zo::gtm_table_size, 1.7f, out.data());
        else
            zo::gtm_powers_fast(levels.data(), zo::gtm_table_size, 1.7f, out.data());
        benchmark::DoNotOptimize(out.data());
    });
}
BENCHMARK(BM_GtmPowers)->Arg(1)->Arg(2)->UseManualTime();

// Times a reduction: the cells' powers come back as one double and no table is written, so the sum
// itself has to be kept alive.
void BM_GtmPowerSum(benchmark::State &state) {
    std::vector<float> levels(80 * 60);
    // The 1 is added after the remainder, so levels run from 1/510 to 509/510 and avoid both 0 and
    // 1.
    for (size_t i = 0; i < levels.size(); ++i) levels[i] = float((i * 37) % 509 + 1) / 510.0f;
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        double sum;
        if (zo::kernel::plain())
            sum = zo::gtm_power_sum_plain(levels.data(), nullptr, 80 * 60, 0.45f);
        else
            sum = zo::gtm_power_sum_fast(levels.data(), nullptr, 80 * 60, 0.45f);
        benchmark::DoNotOptimize(sum);
    });
}
BENCHMARK(BM_GtmPowerSum)->Arg(1)->Arg(2)->UseManualTime();

// A power sum over the 80 x 60 cells' logarithms where 256 levels repeat:
// the plain form over every cell's own logarithm, the fast one over the
// table of distinct ones and each cell's entry.
void BM_GtmIndexedPowerSum(benchmark::State &state) {
    constexpr int32_t cells = 80 * 60, distinct = 256;
    std::vector<float> levels(distinct), powers(distinct);
    // Starting at 1/256 instead of 0 keeps each logarithm finite; the last level is exactly 1,
    // whose logarithm is 0.
    for (int32_t u = 0; u < distinct; ++u) levels[u] = float(u + 1) / float(distinct);
    std::vector<double> logs(distinct), own(cells);
    // Has to run before the loop below copies from logs. It also keeps the logarithms out of the
    // timing, which then covers only the powers and their sum.
    zo::gtm_level_logs_plain(levels.data(), distinct, logs.data());
    std::vector<uint16_t> index(cells);
    for (int32_t i = 0; i < cells; ++i) {
        // 37 is odd, so all 256 entries are used, in scattered order. Cell 7 gives 259, which
        // wraps to entry 3, the level 4/256.
        index[i] = static_cast<uint16_t>((i * 37) % distinct);
        // Gives the plain form the same logarithm that the fast one finds through the index, so
        // both add up the same terms.
        own[i] = logs[index[i]];
    }
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        double sum;
        if (zo::kernel::plain())
            sum = zo::gtm_log_power_sum_plain(nullptr, own.data(), nullptr, cells, 0.45f);
        else
            sum = zo::gtm_indexed_log_power_sum_fast(logs.data(), distinct, index.data(), cells,
                                                     0.45f, powers.data());
        benchmark::DoNotOptimize(sum);
    });
}
BENCHMARK(BM_GtmIndexedPowerSum)->Arg(1)->Arg(2)->UseManualTime();

// The grid gamma's level logarithms (gtm_cell_logs) on the 80 x 60 grid of 60
// distinct levels, which the fast form holds by entry.
void BM_GtmCellLogs(benchmark::State &state) {
    const size_t cells = 80 * 60;
    std::vector<float> levels(cells), distinct(zo::gtm_max_distinct_levels);
    // Adding 1 keeps the levels off zero: they run from 1/60 to 1 in 60 steps, each repeated 80
    // times over the grid.
    for (size_t i = 0; i < cells; ++i) levels[i] = float((i * 37) % 60 + 1) / 60.0f;
    std::vector<double> logs(cells), distinct_logs(zo::gtm_max_distinct_levels);
    std::vector<uint16_t> index(cells);
    int32_t count = 0;
    // The pass carries raw pointers into the vectors above and to count, so these must outlive it
    // and not be resized. It is built once and used again by each run.
    const zo::gtm_cell_logs_pass pass{
        levels.data(), cells,           1.0f,   1.0f / 65536.0f,     2048, logs.data(),
        index.data(),  distinct.data(), &count, distinct_logs.data()};
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        // This call takes no branch on the kernel setting here; the choice of form lies behind
        // gtm_cell_logs. Its return value is kept as well as the buffer.
        benchmark::DoNotOptimize(zo::gtm_cell_logs(pass));
        benchmark::DoNotOptimize(logs.data());
    });
}
BENCHMARK(BM_GtmCellLogs)->Arg(1)->Arg(2)->UseManualTime();

// Local contrast's level shares (gtm_level_shares) of a single exposure's
// 80 x 60 cells rendered from the grid, half of them one flat level, so that
// the fast form takes the gradients too.
void BM_GtmLevelShares(benchmark::State &state) {
    constexpr int32_t width = 80, height = 60;
    std::vector<rgbs_cell> cells(width * height);
    for (size_t i = 0; i < cells.size(); ++i) {
        // The first 2400 cells, the upper 30 rows, are all 120; from there the usual pattern takes
        // over, starting at 160.
        const auto v = static_cast<uint8_t>(i < cells.size() / 2 ? 120 : (i * 7) % 256);
        cells[i] = {v, v, static_cast<uint8_t>(v / 2), v, 0};
    }
    std::vector<float> lut(zo::gtm_table_size), values(cells.size()), gradients(cells.size());
    // rendered is sized by channel sums and not by cells, while counts and sums follow the table.
    // Mixing up these lengths would let a kernel write past a buffer.
    std::vector<float> rendered(zo::gtm_cell_sums), counts(lut.size()), sums(lut.size());
    for (size_t i = 0; i < lut.size(); ++i) lut[i] = 1.0f + float(i % 7) / 10.0f;
    const zo::gtm_level_shares_pass pass{
        cells.data(),     width,         height,     0.05f,         0.8f,
        lut.data(),       true,          true,       values.data(), rendered.data(),
        gradients.data(), counts.data(), sums.data()};
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        zo::gtm_level_shares(pass);
        benchmark::DoNotOptimize(sums.data());
    });
}
BENCHMARK(BM_GtmLevelShares)->Arg(1)->Arg(2)->UseManualTime();

// The WDR floor's power moments over a 256-bin histogram, plain against
// fast.
void BM_GtmPowerMoments(benchmark::State &state) {
    std::vector<uint32_t> bins(256);
    // The counts run from 0 to 100 with three empty bins, at 0, 101 and 202.
    for (size_t j = 0; j < bins.size(); ++j) bins[j] = static_cast<uint32_t>((j * 37) % 101);
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        // Two results from one pass. Each is kept separately below, since otherwise the compiler
        // could discard the work behind the unused one.
        double low, high;
        if (zo::kernel::plain())
            zo::gtm_power_moments_plain(bins.data(), 255, 255.0, 0.3, 1.4, &low, &high);
        else
            zo::gtm_power_moments_fast(bins.data(), 255, 255.0, 0.3, 1.4, &low, &high);
        benchmark::DoNotOptimize(low);
        benchmark::DoNotOptimize(high);
    });
}
BENCHMARK(BM_GtmPowerMoments)->Arg(1)->Arg(2)->UseManualTime();

// The grid's saturation counts summed, plain against fast.
void BM_GtmSaturationSum(benchmark::State &state) {
    std::vector<rgbs_cell> cells(80 * 60);
    for (size_t i = 0; i < cells.size(); ++i) {
        const auto v = static_cast<uint8_t>((i * 7) % 256);
        // The last field is 80 where v is above 240 and 0 elsewhere. That marks 281 of the 4800
        // cells, for a sum of 22 480, so the total outgrows the byte it is read from.
        cells[i] = {v, v, static_cast<uint8_t>(v / 2), v, static_cast<uint8_t>(v > 240 ? 80 : 0)};
    }
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        const uint64_t sum = zo::kernel::plain() ? zo::gtm_saturation_sum_plain(cells.data(), 4800)
                                                 : zo::gtm_saturation_sum_fast(cells.data(), 4800);
        benchmark::DoNotOptimize(sum);
    });
}
BENCHMARK(BM_GtmSaturationSum)->Arg(1)->Arg(2)->UseManualTime();

// The colour chart's blue costs of a band of 64 cells, plain against fast.
void BM_GtmBlueCosts(benchmark::State &state) {
    std::vector<rgbs_cell> cells(64);
    for (size_t i = 0; i < cells.size(); ++i) {
        const auto v = static_cast<uint8_t>((i * 37) % 256);
        // The second and third channels move in opposite directions, so either may lead: cell 1 is
        // 12, 37, 218 and cell 4 is 49, 148, 107.
        cells[i] = {static_cast<uint8_t>(v / 3), v, static_cast<uint8_t>(255 - v), v, 0};
    }
    std::vector<float> cost(cells.size());
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        zo::gtm_blue_costs(cells.data(), 64, {0.6f, 0.8f}, cost.data());
        benchmark::DoNotOptimize(cost.data());
    });
}
BENCHMARK(BM_GtmBlueCosts)->Arg(1)->Arg(2)->UseManualTime();

// The stretch of a whole table between its black and white levels.
void BM_GtmStretchEntries(benchmark::State &state) {
    std::vector<float> lut(zo::gtm_table_size);
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        // The range begins at entry 1, leaving out entry 0, the black end of the table.
        zo::gtm_stretch_entries(0.05f, 0.8f, 1, zo::gtm_table_size, lut.data());
        benchmark::DoNotOptimize(lut.data());
    });
}
BENCHMARK(BM_GtmStretchEntries)->Arg(1)->Arg(2)->UseManualTime();

// The lux tables' gains on a curve, plain against fast, through a table of
// the built-in tuning's length.
void BM_GtmLuxBlend(benchmark::State &state) {
    std::vector<float> mixed(256), curve(zo::gtm_table_size), lut(curve.size());
    // Only 256 gains, from 1.0 to 1.5, serve the longer curve, so the length is passed along with
    // the pointer.
    for (size_t j = 0; j < mixed.size(); ++j) mixed[j] = 1.0f + float(j % 11) / 20.0f;
    for (size_t i = 1; i < curve.size(); ++i) curve[i] = 2.0f / (1.0f + float(i) / 512.0f);
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        // The blend writes over lut, so each run has to begin from the same curve.
        lut = curve;
        if (zo::kernel::plain())
            zo::gtm_lux_blend_plain(lut.data(), mixed.data(), 256, 0.8f);
        else
            zo::gtm_lux_blend_fast(lut.data(), mixed.data(), 256, 0.8f);
        benchmark::DoNotOptimize(lut.data());
    });
}
BENCHMARK(BM_GtmLuxBlend)->Arg(1)->Arg(2)->UseManualTime();

// The chart's quad test over the middle third of the 80 x 60 grid, a band
// of 26 quads 20 rows down, plain against fast.
void BM_GtmCheckerCount(benchmark::State &state) {
    // A quad needs its corners on two rows and two columns: 20 rows of 26 quads take 21 rows of 27
    // values.
    std::vector<float> rows(21 * 27);
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = float((i * 37) % 101) / 100.0f;
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        int32_t checkers = 0;
        for (size_t row = 0; row < 20; ++row) {
            // The rows are 27 values apart, one more than the quads. In the last round lower
            // starts at 540 and ends at 566, the final element. Each inner row serves twice, first
            // as lower and then as upper.
            const float *upper = rows.data() + row * 27, *lower = upper + 27;
            checkers += zo::kernel::plain() ? zo::gtm_checker_count_plain(upper, lower, 26)
                                            : zo::gtm_checker_count_fast(upper, lower, 26);
        }
        // Kept once, after all 20 rows, so the measured time is that of the whole band and not of
        // a single row.
        benchmark::DoNotOptimize(checkers);
    });
}
BENCHMARK(BM_GtmCheckerCount)->Arg(1)->Arg(2)->UseManualTime();

}  // namespace
