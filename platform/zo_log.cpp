#include "platform/zo_log.h"

#include <cstdarg>
#include <cstdio>

namespace {

void default_sink(void *, int level, const char *message) {
    if (level == log_error) std::fputs(message, stderr);
}

zo_log_sink g_sink = default_sink;
void *g_user = nullptr;

}  // namespace

extern "C" void zo_log(int level, const char *format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    g_sink(g_user, level, line);
}

extern "C" void zo_log_set_sink(zo_log_sink sink, void *user) {
    g_sink = sink ? sink : default_sink;
    g_user = sink ? user : nullptr;
}
