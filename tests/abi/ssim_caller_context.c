/* ssim called through the shared library on a context its caller built from
   the record's eleven fields alone, as a C caller that never saw the library's
   own header lays it out: the eight planes, the two tables, parity -1. Each
   context sits in a heap block of exactly its own size, so that under
   AddressSanitizer a read past parity is caught. A caller whose record goes on
   after parity (the size its planes hold, then zeros) gets the same results. */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The record's eleven fields, in order. */
#define CALLER_SSIM_FIELDS   \
    float *mean_product;     \
    float *ssim_map;         \
    float *cross_scratch;    \
    float *mean_a;           \
    float *mean_b;           \
    float *variance_a;       \
    float *variance_b;       \
    float *cross_covariance; \
    uint8_t *gamma_lut;      \
    float *noise_variance;   \
    int32_t parity;

typedef struct caller_ssim_context {
    CALLER_SSIM_FIELDS
} caller_ssim_context;

/* A record that goes on after parity: the largest image its planes hold,
   then room that the caller leaves zero. */
typedef struct longer_ssim_context {
    CALLER_SSIM_FIELDS
    int32_t max_width;
    int32_t max_height;
    unsigned char zeros[64];
} longer_ssim_context;

float ssim(const uint8_t *current, const uint8_t *reference, caller_ssim_context *context,
           int32_t width, int32_t height, int32_t grid_cols, float per_block, int32_t grid_rows,
           int32_t recompute_reference, float *block_out);

enum { kSide = 100, kPixels = kSide * kSide, kPlanes = 8 };

static int failures;

static void expect(int ok, const char *what, double got) {
    if (ok) return;
    fprintf(stderr, "FAILED: %s (got %.9g)\n", what, got);
    ++failures;
}

/* Fills the context as its builder does: planes for the largest image, the
   gamma table trunc(255 (i/255)^0.45), the scene-change noise table. */
static float *build(caller_ssim_context *c) {
    static const struct {
        int last;
        float variance;
    } bands[] = {{20, 121.295998f},  {28, 14.2681551f},  {34, 8.92715645f}, {38, 3.61624551f},
                 {42, 1.21596301f},  {46, 1.5112077f},   {50, 1.70400405f}, {53, 1.31391048f},
                 {56, 0.723756492f}, {59, 0.393886954f}, {255, 0.0f}};
    float *planes = calloc((size_t)kPlanes * kPixels + 256, sizeof(float));
    float **fields[kPlanes];
    int i, b, v = 0;
    if (!planes) return NULL;
    fields[0] = &c->mean_product;
    fields[1] = &c->ssim_map;
    fields[2] = &c->cross_scratch;
    fields[3] = &c->mean_a;
    fields[4] = &c->mean_b;
    fields[5] = &c->variance_a;
    fields[6] = &c->variance_b;
    fields[7] = &c->cross_covariance;
    for (i = 0; i < kPlanes; ++i) *fields[i] = planes + (size_t)i * kPixels;
    c->noise_variance = planes + (size_t)kPlanes * kPixels;
    for (b = 0; b < (int)(sizeof bands / sizeof bands[0]); ++b)
        for (; v <= bands[b].last; ++v) c->noise_variance[v] = bands[b].variance;
    c->gamma_lut = malloc(256);
    if (!c->gamma_lut) {
        free(planes);
        return NULL;
    }
    for (i = 0; i < 256; ++i) c->gamma_lut[i] = (uint8_t)(powf((float)i / 255.0f, 0.45f) * 255.0f);
    c->parity = -1;
    return planes;
}

static uint32_t next_random(uint32_t *state) {
    *state = *state * 1664525u + 1013904223u;
    return *state >> 24;
}

/* A smooth picture with a little noise, and a brighter, noisier copy. */
static void pictures(uint8_t *a, uint8_t *b, int w, int h) {
    uint32_t seed = 7;
    int x, y;
    for (y = 0; y < h; ++y)
        for (x = 0; x < w; ++x) {
            const int base = 40 + (3 * x + 2 * y) % 160;
            a[y * w + x] = (uint8_t)(base + (int)(next_random(&seed) % 5));
            b[y * w + x] = (uint8_t)(base / 2 + 70 + (int)(next_random(&seed) % 31));
        }
}

/* Every check on one context; the results of the first run are kept in
   results[] so that another context's run can be compared with them. */
static void run_checks(caller_ssim_context *c, const char *name, float *results) {
    static uint8_t a[kPixels], b[kPixels];
    float blocks[6] = {7.0f, 7.0f, 7.0f, 7.0f, 7.0f, 7.0f};
    char what[160];
    int i, n = 0;
    pictures(a, b, kSide, kSide);

    /* Identical images with the one-tap window: exactly 1 in the mean and in
       every block. */
    results[n] = ssim(a, a, c, 8, 8, 3, 1.0f, 2, 0, blocks);
    snprintf(what, sizeof what, "%s: identical 8 x 8 images give 1", name);
    expect(results[n] == 1.0f, what, results[n]);
    for (i = 0; i < 6; ++i) {
        snprintf(what, sizeof what, "%s: identical 8 x 8 images give 1 in block %d", name, i);
        expect(blocks[i] == 1.0f, what, blocks[i]);
    }
    ++n;
    /* Identical larger images with the eleven-tap window: at most 1, close to
       it. */
    results[n] = ssim(a, a, c, 40, 30, 1, 0.0f, 1, 1, NULL);
    snprintf(what, sizeof what, "%s: identical 40 x 30 images give nearly 1", name);
    expect(results[n] <= 1.0f && results[n] > 0.999f, what, results[n]);
    ++n;
    /* Different images: well below 1, and above -1. */
    results[n] = ssim(b, a, c, kSide, kSide, 4, 1.0f, 3, 1, NULL);
    snprintf(what, sizeof what, "%s: different 100 x 100 images give less than 1", name);
    expect(results[n] > -1.0f && results[n] < 0.9f, what, results[n]);
    ++n;
    /* The next call reuses the statistics of b as its reference: the same as
       computing them again. */
    results[n] = ssim(a, b, c, kSide, kSide, 4, 1.0f, 3, 0, NULL);
    {
        const float again = ssim(a, b, c, kSide, kSide, 4, 1.0f, 3, 1, NULL);
        snprintf(what, sizeof what, "%s: reused reference statistics give the recomputed result",
                 name);
        expect(results[n] == again && results[n] > -1.0f && results[n] < 0.9f, what, results[n]);
    }
    ++n;
    /* Wider than the working buffers hold: refused, nothing advanced. */
    {
        const int32_t parity = c->parity;
        const float wide = ssim(a, a, c, kSide + 1, 10, 1, 0.0f, 1, 1, NULL);
        snprintf(what, sizeof what, "%s: a 101-column image is refused", name);
        expect(wide == -1.0f && c->parity == parity, what, wide);
    }
}

int main(void) {
    enum { kChecks = 4 };
    float exact_results[kChecks], longer_results[kChecks], zeroed_results[kChecks];
    caller_ssim_context *exact = calloc(1, sizeof *exact);
    longer_ssim_context *sized = calloc(1, sizeof *sized);
    longer_ssim_context *zeroed = calloc(1, sizeof *zeroed);
    float *planes[3];
    int i;
    if (!exact || !sized || !zeroed) return 2;
    planes[0] = build(exact);
    planes[1] = build((caller_ssim_context *)sized);
    planes[2] = build((caller_ssim_context *)zeroed);
    if (!planes[0] || !planes[1] || !planes[2]) return 2;
    sized->max_width = kSide;
    sized->max_height = kSide;

    run_checks(exact, "the eleven fields alone", exact_results);
    run_checks((caller_ssim_context *)zeroed, "zeros after parity", zeroed_results);
    run_checks((caller_ssim_context *)sized, "plane sizes after parity", longer_results);
    for (i = 0; i < kChecks; ++i) {
        expect(zeroed_results[i] == exact_results[i], "zeros after parity change nothing",
               zeroed_results[i]);
        expect(longer_results[i] == exact_results[i], "plane sizes after parity change nothing",
               longer_results[i]);
    }

    free(exact->gamma_lut);
    free(sized->gamma_lut);
    free(zeroed->gamma_lut);
    for (i = 0; i < 3; ++i) free(planes[i]);
    free(exact);
    free(sized);
    free(zeroed);
    if (failures) return 1;
    puts("ssim works on a caller's own eleven-field context");
    return 0;
}
