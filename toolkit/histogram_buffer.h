// Lays out kvo_histogram records with their bin arrays in one caller buffer.
#pragma once

#include "zo_kvo.h"

#ifdef __cplusplus
extern "C" {
#endif

// Places a histogram record at *cursor with its six bin arrays of `bins`
// 32-bit values directly behind it (each rounded up to 8 bytes) and advances
// *cursor past them. Neither the bin count nor the totals are written. NULL
// (cursor unchanged) for a NULL cursor.
ZO_KVO_API kvo_histogram *allocate_histogram_from_buffer(uint8_t **cursor, uint32_t bins);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
// The bin count and the six totals of a histogram, without its arrays.
inline void copy_histogram_counts(kvo_histogram &to, const kvo_histogram &from) {
    to.bins = from.bins;
    to.r_count = from.r_count;
    to.g_count = from.g_count;
    to.b_count = from.b_count;
    to.sum_count = from.sum_count;
    to.channels_count = from.channels_count;
    to.luma_count = from.luma_count;
}
#endif
