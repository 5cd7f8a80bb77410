/*
 * Collects the library's log messages while the object lives; the static sink finds its object
 * through the user pointer and copies each text.
 */
#include "tests/support/log_capture.h"

#include "platform/zo_log.h"

namespace zo_test {

log_capture::log_capture() {
    zo_log_set_sink(&log_capture::sink, this);
}

log_capture::~log_capture() {
    // Clears the sink without bringing back an earlier one, so captures do not nest.
    zo_log_set_sink(nullptr, nullptr);
}

void log_capture::sink(void *user, int level, const char *message) {
    static_cast<log_capture *>(user)->lines_.push_back({level, message});
}

size_t log_capture::count(const std::string &text) const {
    size_t n = 0;
    for (const auto &line : lines_) n += line.text == text;
    return n;
}

size_t log_capture::count_containing(const std::string &fragment) const {
    size_t n = 0;
    for (const auto &line : lines_) n += line.text.find(fragment) != std::string::npos;
    return n;
}

}  // namespace zo_test
