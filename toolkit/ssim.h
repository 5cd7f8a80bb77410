// Structural similarity of two small 8-bit images (statistics grids) with an
// 11-tap Gaussian window, a gamma table in front of the statistics and an
// expected noise variance taken off each local variance. All working memory is
// in an ssim_context its builder lays out once for the largest image size.
#pragma once

#include "zo_kvo.h"

#ifdef __cplusplus
extern "C" {
#endif

// Callers outside the library build this record themselves from these eleven
// fields, so ssim reads nothing beyond them: what the library keeps besides
// for its own comparisons lies in a zo::ssim_workspace around the record.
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
} ssim_context;

// Mean SSIM of current against reference, or -1.0 when it cannot be computed.
// An empty image computes no statistics and leaves the parity as it was.
// per_block 0 puts the mean into every block of block_out (grid_rows x
// grid_cols, may be NULL); any other value gives each block the mean of its own
// pixels. With recompute_reference 0 the statistics of the previous call's
// current image serve as this call's reference statistics. The planes must
// hold width x height values; since the record does not say how many they
// hold, an image wider or taller than zo::ssim_caller_side_limit (100) is
// refused. The plain form runs: the fast one needs the looked-up pixels that
// only a zo::ssim_workspace has room for.
ZO_KVO_API float ssim(const uint8_t *current, const uint8_t *reference, ssim_context *context,
                      int32_t width, int32_t height, int32_t grid_cols, float per_block,
                      int32_t grid_rows, int32_t recompute_reference, float *block_out);

#ifdef __cplusplus
}

#include <cstddef>

namespace zo {

// The largest width and height ssim takes on a caller's own record.
inline constexpr int32_t ssim_caller_side_limit = 100;

// A context the library lays out for itself: the record, the image size its
// planes were made for (a larger image is refused), and the fast form's
// looked-up pixels. Those are each pixel's gamma value and noise variance for
// the last two images it took, pair looked_up_pair holding those of the image
// whose raw pixels are kept in looked_up_pixels, looked up with the tables
// kept beside them. A call whose reference is that image, through the same
// tables, takes its values from there instead of looking them up again.
struct ssim_workspace {
    ssim_context context;
    int32_t max_width;
    int32_t max_height;
    uint8_t *pixel_gamma[2];
    float *pixel_noise[2];
    uint8_t *looked_up_pixels;
    uint8_t *looked_up_gamma_lut;     // 256 entries
    float *looked_up_noise_variance;  // 256 entries
    int32_t looked_up_pair;           // -1: nothing kept
    int32_t looked_up_count;          // pixels of that image
};

// ssim on a workspace's record, for images up to its planes' size, in the
// fast form unless the plain one is forced. A plain call or one through the
// exported ssim in between leaves the kept pixels as they were, and they stay
// right: they depend on the kept image and tables alone.
float ssim_compare(ssim_workspace &workspace, const uint8_t *current, const uint8_t *reference,
                   int32_t width, int32_t height, int32_t grid_cols, float per_block,
                   int32_t grid_rows, int32_t recompute_reference, float *block_out);

// Bytes of the planes, tables and looked-up pixels of a workspace for
// max_width x max_height images; 0 when a size is not positive or the total
// does not fit.
size_t ssim_workspace_storage_bytes(int32_t max_width, int32_t max_height);

// Lays the planes and tables out in storage (float-aligned, at least
// ssim_workspace_storage_bytes), builds the gamma table, copies the 256-entry
// noise table and sets parity -1, with no looked-up pixels kept. 32 on a bad
// size, a short or misaligned storage or a missing noise table; ws is then
// untouched.
result_code ssim_workspace_layout(ssim_workspace *ws, void *storage, size_t storage_bytes,
                                  int32_t max_width, int32_t max_height,
                                  const float *noise_variance);

// The expected noise variance by raw value of the statistics grids' sensor
// pipeline, shared by every context built for those grids.
void ssim_noise_variance_table(float (&table)[256]);

// A workspace in one heap block; NULL on a bad argument or when the memory
// cannot be had. ssim_workspace_destroy takes NULL.
ssim_workspace *ssim_workspace_create(int32_t max_width, int32_t max_height,
                                      const float *noise_variance);
void ssim_workspace_destroy(ssim_workspace *ws);

}  // namespace zo
#endif
