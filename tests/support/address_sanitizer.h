// ZO_TEST_ASAN is 1 in a build under the address sanitizer (GCC or clang),
// with its interface for asking whether an address is poisoned.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZO_TEST_ASAN 1
#endif
#endif
#if !defined(ZO_TEST_ASAN) && defined(__SANITIZE_ADDRESS__)
#define ZO_TEST_ASAN 1
#endif
#ifdef ZO_TEST_ASAN
#include <sanitizer/asan_interface.h>
#else
#define ZO_TEST_ASAN 0
#endif
