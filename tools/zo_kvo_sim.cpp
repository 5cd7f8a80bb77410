// zo_kvo_sim: runs the library in closed loop on the scene simulator.
//
//   zo_kvo_sim                    every preset, each for its own length
//   zo_kvo_sim --preset NAME      one preset
//   zo_kvo_sim --frames N         N frames instead
//   zo_kvo_sim --seed S           the seed of the sensor noise and the detectors
//   zo_kvo_sim --out DIR          where NAME.csv and NAME.svg go (zo_kvo_sim_out)
//   zo_kvo_sim --tone gtm         the tuning selects GTM instead of GBCE
//   zo_kvo_sim --exposures N      N exposures per frame (2..10: a multi-exposure plan)
//   zo_kvo_sim --dc-iris          the module with a DC-iris lens (the presets made
//                                 for it always run on it)
//   zo_kvo_sim --list             the presets
//   zo_kvo_sim --write-module DIR the simulated module's tuning.bin and nvm.bin,
//                                 for programs that build the library's inputs
//                                 themselves (tools/example_camera.c)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/loop.h"
#include "sim/presets.h"
#include "sim/report.h"
#include "sim/tone_tuning.h"
#include "sim/tuning_writer.h"

namespace {

int usage() {
    std::fprintf(
        stderr,
        "usage: zo_kvo_sim [--preset NAME] [--frames N] [--seed S] [--out DIR] [--tone gbce|gtm] "
        "[--exposures N] [--dc-iris] [--list] [--write-module DIR]\n");
    return 2;
}

bool write_file(const std::filesystem::path &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

// The module's tuning as a camera ships it, and any records the options add.
int write_module(const std::filesystem::path &dir, const sim::loop_options &options) {
    const sim::camera_module module(options.module);
    std::vector<std::vector<uint8_t>> records = module.tuning_records();
    records.insert(records.end(), options.tuning_records.begin(), options.tuning_records.end());
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec || !write_file(dir / "tuning.bin", module.tuning_file(records)) ||
        !write_file(dir / "nvm.bin", module.nvm())) {
        std::fprintf(stderr, "zo_kvo_sim: cannot write tuning.bin and nvm.bin into %s\n",
                     dir.string().c_str());
        return 1;
    }
    return 0;
}

void list() {
    for (const sim::preset_info &p : sim::presets())
        std::printf("%-16s %4d frames  %s%s\n", p.name.c_str(), p.frames, p.description.c_str(),
                    p.dc_iris ? " (DC-iris module)" : "");
}

// Auto exposure against its own target: when it last reported itself
// unconverged, its final distance, and how often the exposure it asked for
// turned back by more than a sensor step (1 %).
void print_ae_convergence(const sim::run &r) {
    int last_unconverged = -1, reversals = 0, direction = 0, frames = 0;
    double previous = 0.0;
    float distance = 0.0f;
    for (const sim::frame_record &f : r.frames) {
        if (!f.ae.value) continue;
        const sim::ae_sample &a = *f.ae.value;
        ++frames;
        if (!a.converged) last_unconverged = f.frame;
        distance = a.distance_ev;
        const double total = a.total();
        if (previous > 0.0 && total > 0.0 && std::fabs(std::log2(total / previous)) >= 0.015) {
            const int d = total > previous ? 1 : -1;
            if (direction != 0 && d != direction) ++reversals;
            direction = d;
        }
        previous = total;
    }
    if (frames == 0) return;
    std::printf("  AE    own target: converged from frame %d, final distance %+.3f EV, %d turn%s\n",
                last_unconverged + 1, double(distance), reversals, reversals == 1 ? "" : "s");
}

// Flicker: the mode auto exposure decided, from when it held, and the bands
// the statistics carried before and after.
void print_flicker(const sim::run &r) {
    const std::vector<double> modes = r.curve(sim::series::flicker_mode);
    const std::vector<double> bands = r.curve(sim::series::band_amplitude);
    const double light_hz = r.frames.empty() ? 0.0 : r.frames.back().truth.flicker_hz;
    const double mode = modes.empty() ? 0.0 : modes.back();
    if (light_hz <= 0.0 && !(mode > 0.0)) return;
    size_t from = modes.size();
    while (from > 0 && modes[from - 1] == mode) --from;
    const auto peak = [&](size_t a, size_t b) {
        double m = 0.0;
        for (size_t i = a; i < b && i < bands.size(); ++i) m = std::max(m, bands[i]);
        return m;
    };
    const char *name = mode == 1.0 ? "50 Hz" : mode == 2.0 ? "60 Hz" : "none";
    std::printf(
        "  flicker light %g Hz; AE decided %s from frame %zu; bands up to %.4f before, "
        "%.4f after\n",
        light_hz, name, from, peak(0, from), peak(from + 2, bands.size()));
}

}  // namespace

int main(int argc, char **argv) {
    std::string only, out = "zo_kvo_sim_out", module_dir;
    int frames = 0;
    unsigned long long seed = 1;
    sim::loop_options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--list") {
            list();
            return 0;
        } else if (arg == "--write-module" && has_value) {
            module_dir = argv[++i];
        } else if (arg == "--preset" && has_value) {
            only = argv[++i];
        } else if (arg == "--frames" && has_value) {
            frames = std::atoi(argv[++i]);
            if (frames <= 0) return usage();
        } else if (arg == "--seed" && has_value) {
            seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--out" && has_value) {
            out = argv[++i];
        } else if (arg == "--exposures" && has_value) {
            const int n = std::atoi(argv[++i]);
            if (n < 1 || n > 10) return usage();
            options.camera.statistics.exposures = uint32_t(n);
        } else if (arg == "--dc-iris") {
            options = sim::dc_iris_options(options);
        } else if (arg == "--tone" && has_value) {
            const std::string tone = argv[++i];
            if (tone == "gtm")
                options.tuning_records = {sim::gtm_selecting_record()};
            else if (tone != "gbce")
                return usage();
        } else {
            return usage();
        }
    }
    if (!module_dir.empty()) return write_module(module_dir, options);
    std::vector<sim::preset_info> chosen;
    for (const sim::preset_info &p : sim::presets())
        if (only.empty() || p.name == only) chosen.push_back(p);
    if (chosen.empty()) {
        std::fprintf(stderr, "zo_kvo_sim: no preset named %s; the presets are:\n", only.c_str());
        list();
        return 2;
    }
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    if (ec) {
        std::fprintf(stderr, "zo_kvo_sim: cannot create %s: %s\n", out.c_str(),
                     ec.message().c_str());
        return 1;
    }
    std::string version = zo_kvo_get_version();
    version.erase(version.find_last_not_of(' ') + 1);
    std::printf("zo_kvo_sim: library %s, seed %llu\n", version.c_str(), seed);
    for (const sim::preset_info &p : chosen) {
        const int n = frames > 0 ? frames : p.frames;
        const sim::run r = sim::run_loop(sim::preset(p.name), n, seed,
                                         p.dc_iris ? sim::dc_iris_options(options) : options);
        std::printf("\n%s (%d frames): %s\n", p.name.c_str(), n, p.description.c_str());
        if (!r.created) {
            std::printf("  the library instance could not be created\n");
            continue;
        }
        for (const sim::module_summary &m : r.summary()) std::printf("  %s\n", m.line.c_str());
        print_ae_convergence(r);
        print_flicker(r);
        const std::string base = (std::filesystem::path(out) / p.name).string();
        if (!sim::write_csv(r, base + ".csv") || !sim::write_svg(r, base + ".svg")) {
            std::fprintf(stderr, "zo_kvo_sim: cannot write %s.csv or .svg\n", base.c_str());
            return 1;
        }
        std::printf("  wrote %s.csv and %s.svg\n", base.c_str(), base.c_str());
    }
    return 0;
}
