// A copy that never writes past its destination. Named apart from the C
// library's optional memcpy_s so the two can never clash at link time.
#pragma once

#include <stddef.h>

#include "zo_kvo.h"

#ifdef __cplusplus
extern "C" {
#endif

// Copies count bytes from src to dst, at most destsz of them; a NULL src
// zero-fills instead (also at most destsz bytes). The ranges may overlap.
// Returns result_ok when all count bytes were written, result_bad_argument
// for a NULL dst (nothing written) or when count had to be cut to destsz (the
// first destsz bytes are still written); both refusals are logged.
ZO_KVO_API result_code zo_memcpy_s(void *dst, size_t destsz, const void *src, size_t count);

#ifdef __cplusplus
}
#endif
