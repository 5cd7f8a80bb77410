/*
 * A host's own functions that happen to share a name with functions the
 * library exports. Linked into the example camera loop: the library must call
 * its own definitions, never these, so the first call of one stops the
 * program and names it.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

static void called(const char *name) {
    fprintf(stderr, "namesakes: the library called the host's %s instead of its own\n", name);
    abort();
}

int32_t round_to_integer(float value) {
    called("round_to_integer");
    return (int32_t)value;
}

float ssim(const uint8_t *current, const uint8_t *reference, void *context, int32_t width,
           int32_t height, int32_t grid_cols, float per_block, int32_t grid_rows,
           int32_t recompute_reference, float *block_out) {
    (void)current, (void)reference, (void)context, (void)width, (void)height, (void)grid_cols;
    (void)per_block, (void)grid_rows, (void)recompute_reference, (void)block_out;
    called("ssim");
    return 0.0f;
}

void *filter_create(uint32_t type, uint32_t length, const int32_t *initial, uint32_t elements) {
    (void)type, (void)length, (void)initial, (void)elements;
    called("filter_create");
    return NULL;
}

int mul_mm(const float *a, int32_t a_row_stride, int32_t a_col_stride, int32_t a_cols,
           int32_t a_rows, const float *b, int32_t b_row_stride, int32_t b_col_stride,
           int32_t b_cols, int32_t b_rows, float *p, int32_t p_row_stride, int32_t p_col_stride) {
    (void)a, (void)a_row_stride, (void)a_col_stride, (void)a_cols, (void)a_rows, (void)b;
    (void)b_row_stride, (void)b_col_stride, (void)b_cols, (void)b_rows, (void)p;
    (void)p_row_stride, (void)p_col_stride;
    called("mul_mm");
    return 0;
}
