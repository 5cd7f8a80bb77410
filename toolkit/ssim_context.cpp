#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "toolkit/ssim.h"

namespace zo {

namespace {

constexpr size_t kPlanes = 8;
constexpr size_t kTable = 256;
// Each plane starts on a cache line, so that vector loads along its rows do
// not straddle lines more often than the row width makes them.
constexpr size_t kPlaneAlign = 64;

size_t plane_bytes(size_t bytes) {
    return (bytes + kPlaneAlign - 1) & ~(kPlaneAlign - 1);
}

// The fast form's looked-up pixels: two images' gamma values (a byte each)
// and noise variances, one image's raw pixels, and a copy of both tables;
// they start on a cache line of their own.
constexpr size_t kLookupPlanes = 5;
constexpr size_t kLookupBytesPerPixel = 2 * (1 + sizeof(float)) + 1;
constexpr size_t kTables = 2;

size_t lookup_bytes(size_t pixels) {
    return kPlaneAlign + 2 * plane_bytes(pixels) + 2 * plane_bytes(pixels * sizeof(float)) +
           plane_bytes(pixels) + kTable * sizeof(float) + kTable;
}

}  // namespace

void ssim_noise_variance_table(float (&table)[256]) {
    struct band {
        int last;
        float variance;
    };
    static constexpr band bands[] = {{20, 121.295998f},  {28, 14.2681551f}, {34, 8.92715645f},
                                     {38, 3.61624551f},  {42, 1.21596301f}, {46, 1.5112077f},
                                     {50, 1.70400405f},  {53, 1.31391048f}, {56, 0.723756492f},
                                     {59, 0.393886954f}, {255, 0.0f}};
    int value = 0;
    for (const band &b : bands)
        for (; value <= b.last; ++value) table[value] = b.variance;
}

size_t ssim_workspace_storage_bytes(int32_t max_width, int32_t max_height) {
    if (max_width <= 0 || max_height <= 0) return 0;
    // Bounded before any product, so that no size wraps around.
    constexpr uint64_t kLimit = SIZE_MAX / 2;
    const uint64_t pixels = uint64_t(max_width) * uint64_t(max_height);
    constexpr uint64_t kFixed =
        (kPlanes + kLookupPlanes + 2) * kPlaneAlign + kTables * kTable * (sizeof(float) + 1);
    if (pixels > (kLimit - kFixed) / (kPlanes * sizeof(float) + kLookupBytesPerPixel)) return 0;
    // Slack for aligning the first plane, the planes, the noise and gamma
    // tables, then the fast form's looked-up pixels and the tables they came
    // from.
    return kPlaneAlign + kPlanes * plane_bytes(size_t(pixels) * sizeof(float)) +
           kTable * sizeof(float) + kTable + lookup_bytes(size_t(pixels));
}

result_code ssim_workspace_layout(ssim_workspace *ws, void *storage, size_t storage_bytes,
                                  int32_t max_width, int32_t max_height,
                                  const float *noise_variance) {
    const size_t need = ssim_workspace_storage_bytes(max_width, max_height);
    if (!ws || !storage || !noise_variance || need == 0 || storage_bytes < need ||
        reinterpret_cast<uintptr_t>(storage) % alignof(float) != 0)
        return result_bad_argument;
    const size_t pixels = size_t(max_width) * size_t(max_height);
    const size_t stride = plane_bytes(pixels * sizeof(float));
    const uintptr_t start = reinterpret_cast<uintptr_t>(storage);
    char *next = static_cast<char *>(storage) +
                 (((start + kPlaneAlign - 1) & ~uintptr_t(kPlaneAlign - 1)) - start);
    ssim_context *ctx = &ws->context;
    for (float **plane :
         {&ctx->mean_product, &ctx->ssim_map, &ctx->cross_scratch, &ctx->mean_a, &ctx->mean_b,
          &ctx->variance_a, &ctx->variance_b, &ctx->cross_covariance}) {
        *plane = reinterpret_cast<float *>(next);
        next += stride;
    }
    // The float table first keeps it aligned; the bytes go last.
    ctx->noise_variance = reinterpret_cast<float *>(next);
    std::memcpy(ctx->noise_variance, noise_variance, kTable * sizeof(float));
    ctx->gamma_lut = reinterpret_cast<uint8_t *>(next + kTable * sizeof(float));
    for (size_t i = 0; i < kTable; ++i)
        ctx->gamma_lut[i] =
            static_cast<uint8_t>(std::pow(static_cast<float>(i) / 255.0f, 0.45f) * 255.0f);
    // The looked-up pixels start on a cache line again: the noise planes
    // first, then the byte planes and the kept tables.
    next = reinterpret_cast<char *>(ctx->gamma_lut) + kTable;
    next += ((reinterpret_cast<uintptr_t>(next) + kPlaneAlign - 1) & ~uintptr_t(kPlaneAlign - 1)) -
            reinterpret_cast<uintptr_t>(next);
    for (float *&plane : ws->pixel_noise) {
        plane = reinterpret_cast<float *>(next);
        next += plane_bytes(pixels * sizeof(float));
    }
    ws->looked_up_noise_variance = reinterpret_cast<float *>(next);
    next += kTable * sizeof(float);
    for (uint8_t *&plane : ws->pixel_gamma) {
        plane = reinterpret_cast<uint8_t *>(next);
        next += plane_bytes(pixels);
    }
    ws->looked_up_pixels = reinterpret_cast<uint8_t *>(next);
    next += plane_bytes(pixels);
    ws->looked_up_gamma_lut = reinterpret_cast<uint8_t *>(next);
    ws->looked_up_pair = -1;
    ws->looked_up_count = 0;
    ctx->parity = -1;
    ws->max_width = max_width;
    ws->max_height = max_height;
    return result_ok;
}

ssim_workspace *ssim_workspace_create(int32_t max_width, int32_t max_height,
                                      const float *noise_variance) {
    const size_t storage = ssim_workspace_storage_bytes(max_width, max_height);
    if (storage == 0 || !noise_variance) return nullptr;
    // The workspace record is padded to the float alignment so that the
    // planes can follow it in the same block.
    constexpr size_t head = (sizeof(ssim_workspace) + alignof(float) - 1) & ~(alignof(float) - 1);
    void *block = std::malloc(head + storage);
    if (!block) return nullptr;
    auto *ws = static_cast<ssim_workspace *>(block);
    if (ssim_workspace_layout(ws, static_cast<char *>(block) + head, storage, max_width, max_height,
                              noise_variance) != result_ok) {
        std::free(block);
        return nullptr;
    }
    return ws;
}

void ssim_workspace_destroy(ssim_workspace *ws) {
    std::free(ws);
}

}  // namespace zo
