// How far a long run has gone, for people waiting on it: nothing during its
// first seconds, then a line every few seconds with the frames done and the
// time left, so that a run of a million frames shows that it goes on.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace sim {

class progress_report {
public:
    // The lines go to `out` headed `label`; `seconds` reads a clock in
    // seconds (the steady clock when empty).
    progress_report(std::FILE *out, std::string label, int frames,
                    std::function<double()> seconds = {});
    void frame_done(int done);

    // The first line comes this long after the start, the next ones this
    // often.
    static constexpr double first_after_s = 3.0;
    static constexpr double every_s = 5.0;

private:
    std::FILE *out_;
    std::string label_;
    int frames_;
    std::function<double()> seconds_;
    double start_;
    double next_;
};

}  // namespace sim
