/*
 * Functions of the integrator's platform header with their exact signatures,
 * shared by its C99 and C++ tests: ENTRY(name, return type, (parameters)).
 */
#ifndef ZO_KVO_TESTS_PLATFORM_CASES_H
#define ZO_KVO_TESTS_PLATFORM_CASES_H

/* clang-format off */
#define ZO_KVO_PLATFORM_ENTRY_POINTS(ENTRY) \
    ENTRY(zo_log_set_sink, void, (zo_log_sink, void *)) \
    ENTRY(zo_mkn_init, makernote *, (uint32_t, uint32_t, uint32_t)) \
    ENTRY(zo_mkn_prepare, binary_data, (makernote *, uint32_t)) \
    ENTRY(zo_mkn_uninit, void, (makernote *))
/* clang-format on */

/* The sink the integrator writes. */
typedef void (*zo_kvo_expected_sink)(void *user, int level, const char *message);

#endif /* ZO_KVO_TESTS_PLATFORM_CASES_H */
