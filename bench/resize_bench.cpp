/*
 * Times resampling kernels from the toolkit, the plain code against a chosen fast variant. A
 * benchmark fills a source grid with repeatable pseudo-random values, allocates the destination
 * once, and hands plain_against_fast a lambda that makes one resize call. Most benchmarks come
 * from one macro, which turns the benchmark arguments into sizes and takes the call as text; the
 * two written by hand fix their sizes and pass arrays of plane pointers. Allocation and filling
 * happen before the lambda exists, so they stay out of the calls being compared.
 */
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/kernel_variants.h"
#include "toolkit/resize_area.h"
#include "toolkit/resize_bicubic.h"
#include "toolkit/resize_bilinear.h"
#include "toolkit/resize_nearest.h"

namespace {

// The grids the modules resize: shading tables and AF grids onto an 80 x 60
// statistics grid, and that grid down to detection grids. Arguments: source
// width and height, destination width and height, fast variant.
template <typename T>
std::vector<T> grid(int64_t w, int64_t h) {
    // The fixed seed gives the same grid on each run, so timings of data-dependent code can be
    // compared between runs.
    std::mt19937 rng(1);
    std::vector<T> v(size_t(w * h));
    // Values below 60000 fit uint16_t and are exact in float and the 32-bit types. For uint8_t the
    // conversion wraps modulo 256, so 59999 becomes 95 and the whole byte range still occurs.
    for (auto &x : v) x = T(rng() % 60000);
    return v;
}

// The call is pasted into the lambda as text, so it must use the names declared here: sw, sh, dw,
// dh, src and dst. It must also yield a value, since DoNotOptimize cannot take void. T is the
// source element type and U the destination's, which differ where a kernel converts. UseManualTime
// makes the library report the times set by hand instead of its own measurement of the loop.
#define ZO_RESIZE_BENCH(name, T, U, call)                                           \
    void name(benchmark::State &state) {                                            \
        const int32_t sw = int32_t(state.range(0)), sh = int32_t(state.range(1));   \
        const int32_t dw = int32_t(state.range(2)), dh = int32_t(state.range(3));   \
        const auto src = grid<T>(sw, sh);                                           \
        std::vector<U> dst(size_t(dw) * size_t(dh));                                \
        zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(4)), \
                                     [&] { benchmark::DoNotOptimize(call); });      \
    }                                                                               \
    BENCHMARK(name)                                                                 \
        ->ArgNames({"sw", "sh", "dw", "dh", "variant"})                             \
        ->Args({17, 13, 80, 60, 2})                                                 \
        ->Args({24, 18, 80, 60, 2})                                                 \
        ->Args({80, 60, 24, 18, 2})                                                 \
        ->Args({80, 60, 24, 18, 1})                                                 \
        ->UseManualTime();

// The narrowing casts in these calls lose nothing, as the largest size registered is 80. Argument
// order differs between kernels: the bicubic ones take height before width, and some
// nearest-neighbour ones take both buffers before the sizes.
ZO_RESIZE_BENCH(BM_ResizeBilinearUint16, uint16_t, uint16_t,
                resize_2d_array_uint16(src.data(), sw, sh, dst.data(), dw, dh))
ZO_RESIZE_BENCH(BM_ResizeBilinearUint16Step, uint16_t, uint16_t,
                resize_2d_array_uint16_v1(src.data(), sw, sh, dst.data(), dw, dh, 1))
ZO_RESIZE_BENCH(BM_ResizeBilinearUint8, uint8_t, uint8_t,
                resize_2d_array_uint8(src.data(), sw, sh, dst.data(), dw, dh))
ZO_RESIZE_BENCH(BM_ResizeBilinearUint32, uint32_t, uint32_t,
                resize_2d_array_uint32(src.data(), sw, sh, dst.data(), dw, dh))
ZO_RESIZE_BENCH(BM_ResizeBilinearInt32, int32_t, int32_t,
                resize_2d_array_int32(src.data(), sw, sh, dst.data(), dw, dh))
ZO_RESIZE_BENCH(BM_ResizeBilinearFloat, float, float,
                resize_2d_array_float(src.data(), uint16_t(sw), sh, dst.data(), uint16_t(dw), dh))
ZO_RESIZE_BENCH(BM_CropResizeUint16, uint16_t, uint16_t,
                crop_resize_2d_array_uint16(src.data(), sw, sh, crop_margins{1, 1},
                                            crop_margins{1, 1}, dst.data(), dw, dh))

ZO_RESIZE_BENCH(BM_NearestScaleUint32, uint32_t, uint32_t,
                image_nearest_neighbor_scale_uint32(src.data(), sw, sh, dst.data(), dw, dh))
ZO_RESIZE_BENCH(BM_NearestScaleInterleaved, int32_t, int32_t,
                image_nearest_neighbor_scale_interleaved_int32(src.data(), uint32_t(sw),
                                                               uint32_t(sh), 1, dst.data(),
                                                               uint32_t(dw), uint32_t(dh)))
ZO_RESIZE_BENCH(BM_UpscaleNearestUint16, uint16_t, uint16_t,
                image_upscale_nearest_neighbor_uint16(src.data(), dst.data(), uint16_t(sw),
                                                      uint16_t(sh), uint16_t(dw), uint16_t(dh)))
ZO_RESIZE_BENCH(BM_DownscaleNearestInt32, int32_t, int32_t,
                image_downscale_nearest_neighbor_int32(src.data(), dst.data(), uint16_t(sw),
                                                       uint16_t(sh), uint16_t(dw), uint16_t(dh), 0))
ZO_RESIZE_BENCH(BM_DownscaleNearestInt32Max, int32_t, int32_t,
                image_downscale_nearest_neighbor_int32(src.data(), dst.data(), uint16_t(sw),
                                                       uint16_t(sh), uint16_t(dw), uint16_t(dh), 1))

ZO_RESIZE_BENCH(BM_BicubicResizeU16, uint16_t, uint16_t,
                bicubic_resize_u16_to_u16(src.data(), uint16_t(sh), uint16_t(sw), 4, dst.data(),
                                          uint16_t(dh), uint16_t(dw)))
ZO_RESIZE_BENCH(BM_BicubicResize32f, float, uint16_t,
                bicubic_resize_32f_to_u16p10(src.data(), uint16_t(sh), uint16_t(sw), dst.data(),
                                             uint16_t(dh), uint16_t(dw)))

// The upscalers and the area downscalers take one plane set each way they allow.
void BM_BicubicUpscaleU16(benchmark::State &state) {
    const auto src = grid<uint16_t>(17, 13);
    std::vector<float> dst(80 * 60);
    // The pointer arrays hold one plane each, so timing more planes means growing these arrays and
    // the buffers as well as the call's arguments.
    const uint16_t *in[] = {src.data()};
    float *out[] = {dst.data()};
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        benchmark::DoNotOptimize(image_bicubic_upscale_uint16_to_float(in, out, 17, 13, 80, 60, 1));
    });
}
// The sizes are constants in the body, so the variant is argument 0 here, where the macro's
// benchmarks read it from argument 4.
BENCHMARK(BM_BicubicUpscaleU16)->ArgName("variant")->Arg(2)->Arg(1)->UseManualTime();

void BM_AreaDownscaleU16(benchmark::State &state) {
    // Going from 80 x 60 to 24 x 18 shrinks both axes by 10/3, so the edges of destination cells
    // mostly fall inside source cells, unlike with a whole-number ratio.
    const auto src = grid<uint16_t>(80, 60);
    std::vector<uint16_t> dst(24 * 18);
    const uint16_t *in[] = {src.data()};
    uint16_t *out[] = {dst.data()};
    zo_bench::plain_against_fast(state, zo_bench::fast_variant(state.range(0)), [&] {
        benchmark::DoNotOptimize(
            image_downscale_u16_to_u16(in, out, 80, 60, 4, 24, 18, 10, 1, nullptr));
    });
}
BENCHMARK(BM_AreaDownscaleU16)->ArgName("variant")->Arg(2)->Arg(1)->UseManualTime();

}  // namespace
