/*
 * zo_kvo: per-frame camera control (auto exposure, auto focus, auto white
 * balance, tone mapping, colour and lens-shading adaptation, scene detection).
 *
 * This is the whole public boundary of the library: every entry point and every
 * record that crosses it. The header is self-contained and valid C99 and C++.
 */
#ifndef ZO_KVO_H
#define ZO_KVO_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define ZO_KVO_API
#elif defined(__GNUC__)
#define ZO_KVO_API __attribute__((visibility("default")))
#else
#define ZO_KVO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status of every function; single-bit values, at times OR-combined. */
typedef enum result_code {
    result_ok = 0,
    result_failed = 2,
    result_out_of_memory = 4,
    result_bad_data = 8,
    result_bad_state = 16,
    result_bad_argument = 32,
    result_unsupported = 64
} result_code;

/* First argument of the log function. */
typedef enum log_level { log_error = 0, log_info = 1, log_perf = 2 } log_level;

/* Element type of a makernote record. */
typedef enum mkn_data_type {
    mkn_data_u8 = 2,
    mkn_data_s16 = 3,
    mkn_data_u16 = 4,
    mkn_data_s32 = 5,
    mkn_data_u32 = 6,
    mkn_data_char = 9,
    mkn_data_float = 14
} mkn_data_type;

/* Opaque records owned by the platform's sibling libraries. */
typedef struct makernote makernote;
typedef struct cmc_data cmc_data;

/* A byte block: the tuning file, NVM bytes and kvod_data in, kvod_data out. */
typedef struct binary_data {
    void *data;
    uint32_t size;
} binary_data;

#ifdef __cplusplus
}
#endif

#endif /* ZO_KVO_H */
