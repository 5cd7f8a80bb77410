// The library's log lines in the fuzz targets. Inputs are hostile by design
// and the library reports what it refuses, so printed lines would bury
// libFuzzer's status lines and a finding's report, and writing them would
// cost every input its share of terminal output. Every target is linked with
// this sink from before its first input; ZO_KVO_FUZZ_LOG=1 keeps the
// library's default (error lines to stderr) while reproducing a finding.
#include <cstdlib>

#include "zo_kvo_platform.h"

namespace {

void drop(void *, int, const char *) {}

[[maybe_unused]] const bool installed = [] {
    if (!std::getenv("ZO_KVO_FUZZ_LOG")) zo_log_set_sink(drop, nullptr);
    return true;
}();

}  // namespace
