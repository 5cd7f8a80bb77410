// Log function of the platform. The library writes every log line through
// zo_log; the integrator (or a test) may install a sink to receive them with
// zo_log_set_sink, declared in the installed zo_kvo_platform.h.
#pragma once

#include "zo_kvo.h"
#include "zo_kvo_platform.h"

#ifdef __cplusplus
extern "C" {
#endif

// Formats like printf and hands the line to the installed sink. Lines longer
// than the internal buffer are cut, never overrun.
ZO_KVO_API void zo_log(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));

#ifdef __cplusplus
}
#endif
