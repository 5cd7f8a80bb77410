// Captures the library's log lines for the lifetime of the object.
#pragma once

#include <string>
#include <vector>

namespace zo_test {

struct log_line {
    int level;
    std::string text;
};

class log_capture {
public:
    log_capture();
    ~log_capture();
    log_capture(const log_capture &) = delete;
    log_capture &operator=(const log_capture &) = delete;

    const std::vector<log_line> &lines() const { return lines_; }
    void clear() { lines_.clear(); }
    // Number of captured lines whose text equals the given text exactly.
    size_t count(const std::string &text) const;
    // Number of captured lines containing the fragment.
    size_t count_containing(const std::string &fragment) const;

private:
    static void sink(void *user, int level, const char *message);
    std::vector<log_line> lines_;
};

}  // namespace zo_test
