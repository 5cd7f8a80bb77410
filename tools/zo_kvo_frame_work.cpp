// What a frame and an instance cost in instructions and heap, counted rather
// than timed: a shared host moves timings, it does not move instruction
// counts. Runs the simulator's office at 30 frames per second, every module
// every frame, for a number of frames on a grid of the caller's size, after
// creating one instance on the simulated module alone and printing the heap
// it holds. Run under callgrind twice with different frame counts; the
// difference of the entry points' inclusive counts over the difference of
// the frames is the work of a frame (README, "Frame cost").
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/zo_mkn.h"
#include "sim/camera_module.h"
#include "sim/loop.h"
#include "sim/presets.h"
#include "tests/support/cmc_builder.h"
#include "zo_kvo.h"

namespace {

size_t heap_in_use() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// The heap an instance holds once created, on the simulated module's tuning,
// NVM and characterization.
size_t heap_after_creation(uint16_t width, uint16_t height, uint32_t exposures) {
    const sim::camera_module module;
    std::vector<uint8_t> file = module.tuning_file();
    std::vector<uint8_t> nvm_bytes = module.nvm();
    const std::unique_ptr<zo_test::cmc_builder> cmc = module.characterization();
    const binary_data tuning{file.data(), uint32_t(file.size())};
    const binary_data nvm{nvm_bytes.data(), uint32_t(nvm_bytes.size())};
    makernote *mkn = zo_mkn_init(0, 1u << 20, 0);
    const size_t before = heap_in_use();
    zo_kvo_handle *h =
        zo_kvo_init(&tuning, &nvm, nullptr, width, height, exposures, cmc->data(), mkn);
    const size_t held = heap_in_use() - before;
    zo_kvo_deinit(h);
    zo_mkn_uninit(mkn);
    return h ? held : 0;
}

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
    std::printf("heap held after creation: %zu bytes\n",
                heap_after_creation(uint16_t(width), uint16_t(height), 1));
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
