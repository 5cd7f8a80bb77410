/*
 * Prints progress lines at a limited rate: frame_done reads the clock, returns until a line is
 * due, and sets the next due time from now, so a slow frame brings no burst of late lines.
 */
#include "sim/report_progress.h"

#include <chrono>
#include <cmath>

namespace sim {

namespace {

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

progress_report::progress_report(std::FILE *out, std::string label, int frames,
                                 std::function<double()> seconds)
    : out_(out),
      label_(std::move(label)),
      frames_(frames),
      seconds_(seconds ? std::move(seconds) : steady_seconds),
      start_(seconds_()),
      next_(start_ + first_after_s) {}

void progress_report::frame_done(int done) {
    const double now = seconds_();
    if (now < next_ || done <= 0) return;
    next_ = now + every_s;
    // Assumes the mean pace so far: 20 s for 100 of 400 frames leaves 60 s.
    const double left = (now - start_) * (frames_ - done) / done;
    if (left < 100.0)
        std::fprintf(out_, "%s: %d of %d frames, about %.0f s left\n", label_.c_str(), done,
                     frames_, left);
    else
        std::fprintf(out_, "%s: %d of %d frames, about %.0f min left\n", label_.c_str(), done,
                     frames_, std::round(left / 60.0));
    std::fflush(out_);
}

}  // namespace sim
