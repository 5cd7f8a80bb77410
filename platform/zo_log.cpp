#include "platform/zo_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// The default sink keeps only errors.
bool default_keeps(int level) {
    return level == log_error;
}

// One message a line on stderr: the library's messages carry no newline of
// their own, and one that does (or a caller's) is not given a second.
void default_sink(void *, int level, const char *message) {
    if (!default_keeps(level)) return;
    const size_t length = std::strlen(message);
    std::fputs(message, stderr);
    if (length == 0 || message[length - 1] != '\n') std::fputc('\n', stderr);
}

zo_log_sink g_sink = default_sink;
void *g_user = nullptr;

}  // namespace

extern "C" void zo_log(int level, const char *format, ...) {
    // Every entry point logs its Enter and Exit lines, which the default sink
    // drops: formatting them only to drop them cost about a microsecond a
    // frame. A caller's sink receives every line, formatted as before.
    if (g_sink == default_sink && !default_keeps(level)) return;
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
