// The performance line pair of an entry point: Enter once its arguments have
// passed their checks, Exit on every return after that.
#pragma once

#include "platform/zo_log.h"

namespace zo {

class perf_scope {
public:
    explicit perf_scope(const char *name) : name_(name) {
        zo_log(log_perf, "ZOKVO: PERF: Enter: %s", name_);
    }
    ~perf_scope() { zo_log(log_perf, "ZOKVO: PERF: Exit: %s", name_); }
    perf_scope(const perf_scope &) = delete;
    perf_scope &operator=(const perf_scope &) = delete;

private:
    const char *name_;
};

}  // namespace zo
