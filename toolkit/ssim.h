// Structural similarity of two small 8-bit images (statistics grids) with an
// 11-tap Gaussian window, a gamma table in front of the statistics and an
// expected noise variance taken off each local variance. All working memory is
// in an ssim_context built once for the largest image size.
#pragma once

#include "zo_kvo.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ssim_context {
    float *mean_product;   // scratch; then mean(current) x mean(reference)
    float *ssim_map;       // scratch; then the SSIM of every pixel
    float *cross_scratch;  // scratch of the cross moment
    float *mean_a;         // local means and variances, two ping-pong pairs
    float *mean_b;
    float *variance_a;
    float *variance_b;
    float *cross_covariance;
    uint8_t *gamma_lut;     // 256 entries: value used for a raw pixel value
    float *noise_variance;  // 256 entries: expected noise variance by raw value
    int32_t parity;         // pair holding the reference statistics; -1 for none
    // The planes hold max_width x max_height values; a larger image is refused.
    int32_t max_width;
    int32_t max_height;
    // The fast form's looked-up pixels: each pixel's gamma value and noise
    // variance for the last two images it took, pair looked_up_pair holding
    // those of the image whose raw pixels are kept in looked_up_pixels, looked
    // up with the tables kept beside them. A call whose reference is that
    // image, through the same tables, takes its values from there instead of
    // looking them up again. -1: nothing kept.
    uint8_t *pixel_gamma[2];
    float *pixel_noise[2];
    uint8_t *looked_up_pixels;
    uint8_t *looked_up_gamma_lut;     // 256 entries
    float *looked_up_noise_variance;  // 256 entries
    int32_t looked_up_pair;
    int32_t looked_up_count;  // pixels of that image
} ssim_context;

// Mean SSIM of current against reference, or -1.0 when it cannot be computed.
// An empty image computes no statistics and leaves the parity as it was.
// per_block 0 puts the mean into every block of block_out (grid_rows x
// grid_cols, may be NULL); any other value gives each block the mean of its own
// pixels. With recompute_reference 0 the statistics of the previous call's
// current image serve as this call's reference statistics.
ZO_KVO_API float ssim(const uint8_t *current, const uint8_t *reference, ssim_context *context,
                      int32_t width, int32_t height, int32_t grid_cols, float per_block,
                      int32_t grid_rows, int32_t recompute_reference, float *block_out);

#ifdef __cplusplus
}

#include <cstddef>

namespace zo {

// Bytes of the planes and tables of a context for max_width x max_height
// images; 0 when a size is not positive or the total does not fit.
size_t ssim_context_storage_bytes(int32_t max_width, int32_t max_height);

// Lays the planes and tables out in storage (float-aligned, at least
// ssim_context_storage_bytes), builds the gamma table, copies the 256-entry noise
// table and sets parity -1, with no looked-up pixels kept. 32 on a bad size, a short or misaligned
// storage or a missing noise table; ctx is then untouched.
result_code ssim_context_layout(ssim_context *ctx, void *storage, size_t storage_bytes,
                                int32_t max_width, int32_t max_height, const float *noise_variance);

// The expected noise variance by raw value of the statistics grids' sensor
// pipeline, shared by every context built for those grids.
void ssim_noise_variance_table(float (&table)[256]);

// A context in one heap block; NULL on a bad argument or when the memory cannot
// be had. ssim_context_destroy takes NULL.
ssim_context *ssim_context_create(int32_t max_width, int32_t max_height,
                                  const float *noise_variance);
void ssim_context_destroy(ssim_context *ctx);

}  // namespace zo
#endif
