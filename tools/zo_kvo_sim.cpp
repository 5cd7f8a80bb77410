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
//   zo_kvo_sim --families af [--count N] [--seed S]
//                                 rates over drawn families of scenes (sim/family_rates.h)
//   zo_kvo_sim --help             every option and the outputs explained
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
#include <limits>
#include <string>
#include <vector>

#include "sim/family_rates.h"
#include "sim/loop.h"
#include "sim/presets.h"
#include "sim/report.h"
#include "sim/tone_tuning.h"
#include "sim/tuning_writer.h"

namespace {

constexpr const char *synopsis =
    "usage: zo_kvo_sim [--preset NAME] [--frames N] [--seed S] [--out DIR] [--tone gbce|gtm]\n"
    "                  [--exposures N] [--dc-iris] [--list] [--write-module DIR] [--help]\n";

constexpr int max_frames = 1000000;

int usage() {
    std::fputs(synopsis, stderr);
    std::fputs("zo_kvo_sim --help explains the options and the outputs\n", stderr);
    return 2;
}

int help() {
    std::fputs(synopsis, stdout);
    std::printf(
        "\n"
        "Runs the library in closed loop on the scene simulator: a synthetic camera\n"
        "module renders each frame's statistics, the library's modules run on them,\n"
        "and what they return drives the sensor and the lens of the next frames.\n"
        "\n"
        "options:\n"
        "  --preset NAME       run one preset (see --list); default: every preset\n"
        "  --frames N          N frames per preset, 1..%d; default: each preset's own\n"
        "                      length\n"
        "  --seed S            seed of the sensor noise and the detectors, a whole\n"
        "                      number 0..18446744073709551615; default 1\n"
        "  --out DIR           where NAME.csv and NAME.svg go; default zo_kvo_sim_out\n"
        "  --tone gbce|gtm     the tone module the tuning selects; default gbce\n"
        "  --exposures N       N exposures per frame, 1..10 (2..10: a multi-exposure plan)\n"
        "  --dc-iris           the module with a DC-iris lens (the presets made for it\n"
        "                      always run on it)\n"
        "  --list              print the presets and exit\n"
        "  --write-module DIR  write the simulated module's tuning.bin and nvm.bin into\n"
        "                      DIR and exit, for programs that build the library's\n"
        "                      inputs themselves\n"
        "  --help              print this and exit\n"
        "\n"
        "outputs, per preset:\n"
        "  a summary on standard output: per module the frames with results and whether\n"
        "  it converged, judged against what it is asked to do: AE against the target\n"
        "  average its own metering sets for the frame (the 18 %% grey exposure beside it\n"
        "  as a reference), AWB against the light's white point, AF against the in-focus\n"
        "  position of what the focus window covers, lux against the reflected-light\n"
        "  reading of the frame; \"converged after N frames\" counts from the first frame to\n"
        "  the one from which the error stays within the band; \"did not converge\" gives\n"
        "  the final error\n"
        "  NAME.csv: one row per frame, every truth and result; units and the empty cell\n"
        "  that marks a missing value are listed in sim/README.md\n"
        "  NAME.svg: the curves over the frames, with each module's error against its band\n"
        "\n"
        "exit status: 0 done, 1 a file could not be written, 2 a bad argument\n",
        max_frames);
    return 0;
}

// A whole decimal number within [low, high]; digits only, no sign, no blanks.
bool parse_number(const char *text, unsigned long long low, unsigned long long high,
                  unsigned long long &out) {
    if (!text || !*text) return false;
    unsigned long long v = 0;
    for (const char *p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        const unsigned digit = unsigned(*p - '0');
        if (v > (std::numeric_limits<unsigned long long>::max() - digit) / 10) return false;
        v = v * 10 + digit;
    }
    if (v < low || v > high) return false;
    out = v;
    return true;
}

int refuse(const char *option, const char *value, const char *expected) {
    std::fprintf(stderr, "zo_kvo_sim: %s %s: expected %s\n", option, value, expected);
    return usage();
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

// What auto exposure reported of itself: from which frame on it said it was
// converged (none when it said otherwise on the last frame), its final
// distance, and how often the exposure it asked for turned back by more than
// a sensor step (1 %).
void print_ae_convergence(const sim::run &r) {
    int last_unconverged = -1, reversals = 0, direction = 0, frames = 0, last_frame = -1;
    double previous = 0.0;
    float distance = 0.0f;
    for (const sim::frame_record &f : r.frames) {
        if (!f.ae.value) continue;
        const sim::ae_sample &a = *f.ae.value;
        ++frames;
        last_frame = f.frame;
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
    char from[64];
    if (last_unconverged == last_frame)
        std::snprintf(from, sizeof from, "not converged on the last frame");
    else
        std::snprintf(from, sizeof from, "converged from frame %d", last_unconverged + 1);
    std::printf("  AE    reported itself %s, final distance %+.3f EV, %d turn%s\n", from,
                double(distance), reversals, reversals == 1 ? "" : "s");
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
    if (argc > 1 && std::strcmp(argv[1], "--families") == 0)
        return sim::family_rates_main(argc - 1, argv + 1);
    std::string only, out = "zo_kvo_sim_out", module_dir;
    int frames = 0;
    unsigned long long seed = 1;
    sim::loop_options options;
    bool dc_iris = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") return help();
        if (arg == "--list") {
            list();
            return 0;
        }
        if (arg == "--dc-iris") {
            dc_iris = true;
            continue;
        }
        const bool takes_value = arg == "--write-module" || arg == "--preset" ||
                                 arg == "--frames" || arg == "--seed" || arg == "--out" ||
                                 arg == "--exposures" || arg == "--tone";
        if (!takes_value) {
            std::fprintf(stderr, "zo_kvo_sim: unknown argument %s\n", arg.c_str());
            return usage();
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "zo_kvo_sim: %s needs a value\n", arg.c_str());
            return usage();
        }
        const char *value = argv[++i];
        unsigned long long n = 0;
        if (arg == "--write-module" || arg == "--out") {
            if (!*value) return refuse(arg.c_str(), "\"\"", "a directory");
            (arg == "--out" ? out : module_dir) = value;
        } else if (arg == "--preset") {
            const auto &all = sim::presets();
            if (std::none_of(all.begin(), all.end(),
                             [&](const sim::preset_info &p) { return p.name == value; })) {
                std::fprintf(stderr, "zo_kvo_sim: no preset named %s; the presets are:\n", value);
                list();
                return 2;
            }
            only = value;
        } else if (arg == "--frames") {
            if (!parse_number(value, 1, max_frames, n))
                return refuse("--frames", value, "a whole number of frames from 1 to 1000000");
            frames = int(n);
        } else if (arg == "--seed") {
            if (!parse_number(value, 0, std::numeric_limits<unsigned long long>::max(), n))
                return refuse("--seed", value, "a whole number from 0 to 18446744073709551615");
            seed = n;
        } else if (arg == "--exposures") {
            if (!parse_number(value, 1, 10, n))
                return refuse("--exposures", value, "a whole number of exposures from 1 to 10");
            options.camera.statistics.exposures = uint32_t(n);
        } else if (arg == "--tone") {
            const std::string tone = value;
            if (tone == "gtm")
                options.tuning_records = {sim::gtm_selecting_record()};
            else if (tone != "gbce")
                return refuse("--tone", value, "gbce or gtm");
        }
    }
    // After the loop, so that --dc-iris keeps the options given with it
    // whatever their order.
    if (dc_iris) options = sim::dc_iris_options(options);
    if (!module_dir.empty()) return write_module(module_dir, options);
    std::vector<sim::preset_info> chosen;
    for (const sim::preset_info &p : sim::presets())
        if (only.empty() || p.name == only) chosen.push_back(p);
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    if (ec) {
        std::fprintf(stderr, "zo_kvo_sim: cannot create %s: %s\n", out.c_str(),
                     ec.message().c_str());
        return 1;
    }
    // The library pads its version with blanks to a fixed length.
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
