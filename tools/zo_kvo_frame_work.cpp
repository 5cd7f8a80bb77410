// What a frame and an instance cost in instructions and heap, counted rather
// than timed: a shared host moves timings, it does not move instruction
// counts. Runs the simulator's office at 30 frames per second, every module
// every frame, for a number of frames on a grid of the caller's size, after
// creating one instance on the simulated module alone and printing the heap
// it holds. Run under callgrind twice with different frame counts; the
// difference of the entry points' inclusive counts over the difference of
// the frames is the work of a frame (tools/frame_work.sh; README, "Frame
// cost").
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/camera_module.h"
#include "sim/instance_heap.h"
#include "sim/loop.h"
#include "sim/presets.h"
#include "zo_kvo.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: zo_kvo_frame_work [--grid WxH] [--frames N] [--preset NAME]\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    unsigned width = 80, height = 60;
    int frames = 100;
    std::string preset = "daylight_office";
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (i + 1 >= argc) return usage();
        const char *value = argv[++i];
        if (!std::strcmp(arg, "--grid")) {
            if (std::sscanf(value, "%ux%u", &width, &height) != 2 || width == 0 || height == 0 ||
                width > 512 || height > 512)
                return usage();
        } else if (!std::strcmp(arg, "--frames")) {
            frames = std::atoi(value);
            if (frames < 0 || frames > 100000) return usage();
        } else if (!std::strcmp(arg, "--preset")) {
            preset = value;
        } else {
            return usage();
        }
    }
    std::printf(
        "heap held after creation: %zu bytes\n",
        sim::heap_after_creation(sim::camera_module{}, uint16_t(width), uint16_t(height), 1));
    sim::loop_options options;
    options.camera.statistics.grid_width = uint16_t(width);
    options.camera.statistics.grid_height = uint16_t(height);
    options.camera.frame_interval_us = 33333;
    sim::loop_session session(sim::preset(preset), 1, options);
    if (!session.created()) {
        std::fprintf(stderr, "the simulated module makes no instance\n");
        return 1;
    }
    for (int f = 0; f < frames; ++f) session.step(nullptr);
    std::printf("frames: %d\n", frames);
    return 0;
}
