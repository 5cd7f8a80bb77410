// Log function of the platform. The library writes every log line through
// zo_log; the integrator (or a test) may install a sink to receive them.
#pragma once

#include "zo_kvo.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*zo_log_sink)(void *user, int level, const char *message);

// Formats like printf and hands the line to the installed sink. Lines longer
// than the internal buffer are cut, never overrun.
ZO_KVO_API void zo_log(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Installs a sink (NULL restores the default, which writes errors to stderr and
// drops the info and performance levels). Not synchronised: set it before any
// instance is created.
ZO_KVO_API void zo_log_set_sink(zo_log_sink sink, void *user);

#ifdef __cplusplus
}
#endif
