/*
 * zo_kvo: what an integrator needs of the platform layer around the library:
 * the makernote container that zo_kvo_init takes for its debug records, and
 * the log sink through which the camera stack sees the library's messages.
 *
 * Valid C99 and C++; installed next to zo_kvo.h, which it includes.
 *
 * Typical use:
 *
 *     zo_log_set_sink(my_sink, my_context);
 *     makernote *mkn = zo_mkn_init(0, 1u << 20, 0);
 *     zo_kvo_handle *kvo = zo_kvo_init(&tuning, &nvm, &kvod, w, h, n, &cmc, mkn);
 *     ... per frame: statistics, runs; then, to store the debug records:
 *     binary_data note = zo_mkn_prepare(mkn, 0);
 *     ...
 *     zo_kvo_deinit(kvo);
 *     zo_mkn_uninit(mkn);
 */
#ifndef ZO_KVO_PLATFORM_H
#define ZO_KVO_PLATFORM_H

#include "zo_kvo.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------- */
/* Log                                                                         */
/* ------------------------------------------------------------------------- */

/*
 * Receives every log line of the library: `level` is a log_level, `message`
 * the formatted line, NUL-terminated and at most 511 characters (longer lines
 * are cut). It is called in the thread of the library call that logs, so it
 * runs concurrently when the caller calls the library from several threads;
 * it must not call back into the library.
 */
typedef void (*zo_log_sink)(void *user, int level, const char *message);

/*
 * Installs a sink and the pointer handed to it with every line; NULL restores
 * the default, which writes log_error lines to stderr and drops the others.
 * Not synchronised: install it before the first instance is created and
 * change it only while no library call runs.
 */
ZO_KVO_API void zo_log_set_sink(zo_log_sink sink, void *user);

/* ------------------------------------------------------------------------- */
/* Makernote container                                                         */
/* ------------------------------------------------------------------------- */

/*
 * A new empty container with room for `capacity` bytes of serialised records;
 * `mode` and `reserved` are 0. NULL when the memory cannot be had. Given to
 * zo_kvo_init, it must outlive the instance: every module adds its debug
 * records to it at creation, re-tuning, statistics intake and in its runs (a
 * record of the same type and id replaces the earlier one). A record that no
 * longer fits the capacity is dropped, and the call that added it goes on.
 *
 * A container takes a lock of its own: records may be added and removed, and
 * the container prepared, from several threads at once, also by instances
 * that share it. The bytes of a prepare stay valid only until the next one,
 * so whoever reads them orders the prepares; zo_mkn_uninit must follow every
 * other call that can reach the container.
 */
ZO_KVO_API makernote *zo_mkn_init(uint32_t mode, uint32_t capacity, uint32_t reserved);

/*
 * Serialises the container's records (`mode` is 0). The bytes belong to the
 * container and stay valid until the next prepare or zo_mkn_uninit, which
 * release them. {NULL, 0} for a NULL container or when memory runs out.
 */
ZO_KVO_API binary_data zo_mkn_prepare(makernote *mkn, uint32_t mode);

/* Releases a container and its prepared bytes; NULL is ignored. */
ZO_KVO_API void zo_mkn_uninit(makernote *mkn);

#ifdef __cplusplus
}
#endif

#endif /* ZO_KVO_PLATFORM_H */
