// The parameter and the shading adaptor frame by frame, each with the heap
// allocations it makes per frame (zero once its debug records exist).
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "adaptation/pa_module.h"
#include "adaptation/pa_state.h"
#include "adaptation/sa_module.h"
#include "adaptation/sa_state.h"
#include "core/config/t3aplus_tuning.h"
#include "core/config/tuning_configuration.h"
#include "platform/zo_mkn.h"

// Every allocation of the process passes through here and is counted; the
// blocks are glibc's own.
extern "C" void *__libc_malloc(size_t size);
extern "C" void *__libc_calloc(size_t count, size_t size);
extern "C" void *__libc_realloc(void *block, size_t size);

namespace {
// Constant-initialised, so the count is valid even for allocations made before the constructors of
// static objects run.
std::atomic<long> allocations{0};
}  // namespace

// Defined in the executable, this takes the place of the C library's malloc for the whole process,
// operator new included. It has to call __libc_malloc, since calling malloc here would recurse
// without end. Relaxed order is enough, because the counter guards no other data.
extern "C" void *malloc(size_t size) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
extern "C" void *calloc(size_t count, size_t size) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
// A call counts once whether or not the block moves. Frees are not counted, so the counter only
// rises and a difference of two readings is the number of calls between them.
extern "C" void *realloc(void *block, size_t size) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(block, size);
}

namespace {

constexpr uint16_t table_width = 17, table_height = 13;

// A Bayer module with three characterized light sources, their colour
// matrices and lens-shading tables, a black level and an image circle.
struct bench_module {
    // The members point at one another (cmc at sensor, lights and lsc, lsc at lsc_lights, config
    // at cmc), so a copied or moved module would still point into the old one. Each benchmark
    // builds its module in place and keeps it there.
    cmc_sensor sensor{};
    std::array<cmc_light_source, 3> list{};
    std::array<cmc_light_source_colour, 3> colours{};
    cmc_light_sources lights{};
    std::vector<uint16_t> table;
    std::array<cmc_lsc_light_source, 3> lsc_lights{};
    cmc_lsc lsc{};
    cmc_black_level_entry black{};
    cmc_black_level black_level{};
    cmc_optical optical{};
    cmc_data cmc{};
    std::vector<uint8_t> file;
    t3aplus_tuning *set = nullptr;
    tuning_configuration config{};

    bench_module() {
        sensor.active_width = 4208;
        sensor.active_height = 3120;
        const float chroma[3][2] = {{0.95f, 0.35f}, {0.66f, 0.55f}, {0.56f, 0.66f}};
        table.resize(size_t{table_width} * table_height);
        // 221 entries that climb in steps of 20 from 4096 to 6016 and start again at every 97th.
        for (size_t i = 0; i < table.size(); ++i) table[i] = uint16_t(4096 + (i % 97) * 20);
        for (int i = 0; i < 16; ++i) lsc.site_color_id[i] = -1;
        // The sites given a colour here must be the ones given a table in the loop below.
        for (int site : {0, 1, 4, 5}) lsc.site_color_id[site] = 0;
        for (uint32_t j = 0; j < 3; ++j) {
            colours[j].light_id = j + 1;
            // The casts truncate: 0.95 * 256 = 243.2 is stored as 243. The shading entry below
            // takes the same light id and the unrounded ratios, so both lists describe the same
            // three lights.
            colours[j].r_g = uint16_t(chroma[j][0] * 256);
            colours[j].b_g = uint16_t(chroma[j][1] * 256);
            // Indices 0, 4 and 8 are the diagonal. Each row adds up to 70000 - 2 * 2000 = 66000,
            // about 1.007 in Q16.
            for (int k = 0; k < 9; ++k) colours[j].ccm_q16[1][k] = k % 4 == 0 ? 70000 : -2000;
            lsc_lights[j] = {j + 1, chroma[j][0], chroma[j][1], 0.35f, 0.35f, 12, {}};
            // All lights and sites share one table's storage, so the vector must not be resized
            // after this.
            for (int site : {0, 1, 4, 5}) lsc_lights[j].tables[site] = table.data();
        }
        lights = {0, 3, list.data(), colours.data()};
        lsc.num_light_sources = 3;
        lsc.width = table_width;
        lsc.height = table_height;
        lsc.light_sources = lsc_lights.data();
        black = {33000, 1.0f, {}};
        black_level = {1, &black};
        optical.kind = 201;
        optical.radius = 2619;
        cmc.sensor = &sensor;
        cmc.light_sources = &lights;
        cmc.lsc = &lsc;
        cmc.black_level = &black_level;
        cmc.optical = &optical;

        // A tuning file of one shading record: estimation mode, luma
        // shading from 40 % at 100 lux to 80 % at 1000 lux.
        const uint16_t sa[] = {2, 6553, 1000, 300, 0, 2, 100, 40, 1000, 80};
        // An 8-byte header and 20 bytes of values make 28, padded to 32; the size written into the
        // record counts header and padding.
        std::vector<uint8_t> record(8 + sizeof sa);
        record.resize((record.size() + 7) & ~size_t{7});
        const uint32_t size = uint32_t(record.size());
        std::memcpy(record.data(), &size, 4);
        record[4] = 103;
        const uint16_t id = 262;
        std::memcpy(record.data() + 6, &id, 2);
        std::memcpy(record.data() + 8, sa, sizeof sa);
        file = {'K', 'V', 'O', 'B', 0, 0, 0, 0};
        file.resize(24);
        file.insert(file.end(), record.begin(), record.end());
        // The total can only be filled in once the record is appended: 24 + 32 = 56 bytes, written
        // over the zeros after the four letters.
        const uint32_t total = uint32_t(file.size());
        std::memcpy(file.data() + 4, &total, 4);
        set = t3aplus_default();
        binary_data blob{file.data(), total};
        t3aplus_parse(&blob, set);
        config = {&cmc, set, nullptr, nullptr, nullptr};
    }
    // Runs before the members are destroyed, so the file's bytes and the cmc data still exist
    // while the set is released.
    ~bench_module() { t3aplus_parse_deinit(set); }
};

awb_results white_point(float r_g, float b_g, uint32_t cct) {
    return {r_g, b_g, r_g, b_g, cct, 0.0f};
}

void BM_ParameterAdaptorFrame(benchmark::State &state) {
    bench_module module;
    makernote *mkn = zo_mkn_init(0, 1 << 20, 0);
    pa_state *pa = parameteradaptor_init(&module.config, mkn, nullptr);
    zo::frame_view_data frame;
    frame.lux = 300.0f;
    frame.filtered_lux = 300.0f;
    const zo::frame_view view(&frame);
    const awb_results awb = white_point(0.62f, 0.6f, 5000);
    exposure_parameters exposure{};
    exposure.exposure_time = 20000;
    // One frame runs before the counter is read, which keeps the first frame's one-time
    // allocations out of the result.
    zo::pa_run_frame(*pa, view, &awb, &exposure, nullptr, 1);
    const long before = allocations.load();
    for (auto _ : state) {
        zo::pa_run_frame(*pa, view, &awb, &exposure, nullptr, 1);
        benchmark::DoNotOptimize(parameteradaptor_get_results(pa)->ccm[0]);
    }
    // The right side is evaluated first, so what the counter's own name and map entry allocate is
    // not included. The result is an average: 10 allocations over 1000 frames show as 0.01.
    state.counters["allocations_per_frame"] =
        double(allocations.load() - before) / double(state.iterations());
    // The adaptor was given the makernote and the configuration, so it goes first, then the
    // makernote, and the module last, at the end of the scope.
    parameteradaptor_deinit(pa);
    zo_mkn_uninit(mkn);
}
BENCHMARK(BM_ParameterAdaptorFrame);

// Frames at 30 per second; the white point moves every second, so that the
// weights blend and the tables are rebuilt now and then.
void BM_ShadingAdaptorFrame(benchmark::State &state) {
    bench_module module;
    makernote *mkn = zo_mkn_init(0, 1 << 20, 0);
    sa_state *sa = shadingadaptor_init(&module.config, mkn, nullptr);
    const awb_results warm = white_point(0.8f, 0.45f, 3200), cool = white_point(0.58f, 0.64f, 6200);
    const frame_params crop{100, 80, 4000, 2960, {}};
    zo::frame_view_data frame;
    frame.lux = 450.0f;
    uint64_t frame_number = 0;
    const auto step = [&] {
        // The 64-bit frame number keeps the product from wrapping, which in 32 bits would happen
        // after about 128,850 frames.
        frame.timestamp_us = 1000 + 33333 * frame_number;
        // Frames 0 to 29 are warm, 30 to 59 cool, 60 to 89 warm again.
        zo::sa_run_frame(*sa, zo::frame_view(&frame), (frame_number / 30) % 2 ? &cool : &warm,
                         &crop, -1.0f);
        ++frame_number;
    };
    // Takes frame 0, so the timed loop begins at frame 1 and meets the first change of white point
    // in its 30th iteration.
    step();
    const long before = allocations.load();
    for (auto _ : state) {
        step();
        benchmark::DoNotOptimize(shadingadaptor_get_results(sa)->tables[0][0]);
    }
    state.counters["allocations_per_frame"] =
        double(allocations.load() - before) / double(state.iterations());
    shadingadaptor_deinit(sa);
    zo_mkn_uninit(mkn);
}
BENCHMARK(BM_ShadingAdaptorFrame);

}  // namespace
