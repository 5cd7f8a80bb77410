/*
 * Closes a written stream even after a failed flush, and reports any failure.
 */
#include "sim/report.h"

namespace sim {

bool close_written(file_handle &file) {
    if (!file) return false;
    std::FILE *f = file.release();
    const bool flushed = std::fflush(f) == 0 && std::ferror(f) == 0;
    return std::fclose(f) == 0 && flushed;
}

}  // namespace sim
