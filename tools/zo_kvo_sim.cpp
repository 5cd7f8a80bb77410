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
//   zo_kvo_sim --families af|awb [--count N] [--seed S] [--misses K]
//                                 rates over drawn families of scenes, curves
//                                 and cameras (sim/family_rates.h)
//   zo_kvo_sim --help             every option and the outputs explained
//   zo_kvo_sim --write-module DIR the simulated module's tuning.bin and nvm.bin,
//                                 for programs that build the library's inputs
//                                 themselves (tools/example_camera.c)
//
// An option given twice keeps its last value. Each preset's frames go to its
// files as they are made, so that memory stays the same whatever the length.
#include <algorithm>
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
#include "sim/report_progress.h"
#include "sim/run_summary.h"
#include "sim/tone_tuning.h"
#include "sim/tuning_writer.h"

namespace {

constexpr const char *synopsis =
    "usage: zo_kvo_sim [--preset NAME] [--frames N] [--seed S] [--out DIR] [--tone gbce|gtm]\n"
    "                  [--exposures N] [--dc-iris] [--list] [--write-module DIR]\n"
    "                  [--help]\n";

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
        "  --families af|awb [--count N] [--seed S] [--misses K]\n"
        "                      given first: the rates over drawn families of focus\n"
        "                      curves (af) or of cameras, scenes and lights (awb)\n"
        "  --write-module DIR  write the simulated module's tuning.bin and nvm.bin into\n"
        "                      DIR and exit, for programs that build the library's\n"
        "                      inputs themselves\n"
        "  --help              print this and exit\n"
        "An option given more than once keeps its last value.\n"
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
        "  (drawn once the run is over, from spool files beside it meanwhile)\n"
        "  a run that takes more than a few seconds tells its progress on standard error\n"
        "\n"
        "exit status: 0 done, 1 a file or standard output could not be written,\n"
        "2 a bad argument\n",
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

// Standard output takes the summary: a summary lost (a full disk, a closed
// pipe) fails the run as a file that cannot be written does.
int finish_output(int status) {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    std::fputs("zo_kvo_sim: cannot write to standard output\n", stderr);
    return 1;
}

// One preset: its summary on standard output, its files streamed frame by
// frame. 0 done, 1 a file or standard output could not be written.
int run_preset(const sim::preset_info &p, int frames, uint64_t seed,
               const sim::loop_options &options, const std::string &out) {
    sim::loop_session session(sim::preset(p.name), seed, options);
    std::printf("\n%s (%d frames): %s\n", p.name.c_str(), frames, p.description.c_str());
    if (!session.created()) {
        std::printf("  the library instance could not be created\n");
        return finish_output(0);
    }
    const std::string base = (std::filesystem::path(out) / p.name).string();
    sim::csv_report csv(base + ".csv");
    sim::svg_report svg(base + ".svg", p.name, seed);
    sim::run_summary summary;
    sim::progress_report progress(stderr, "zo_kvo_sim: " + p.name, frames);
    const auto cannot_write = [&base] {
        std::fprintf(stderr, "zo_kvo_sim: cannot write %s.csv or .svg\n", base.c_str());
        return 1;
    };
    if (!csv.good() || !svg.good()) return cannot_write();
    // The progress lines on standard error then fall between whole lines of
    // the summary, wherever both go.
    std::fflush(stdout);
    sim::stream_frames(session, frames, [&](const sim::frame_record &f) {
        summary.add(f);
        csv.add(f);
        svg.add(f);
        progress.frame_done(summary.frames());
    });
    for (const sim::module_summary &m : summary.modules(session.tone_module()))
        std::printf("  %s\n", m.line.c_str());
    for (const std::string &line : {summary.ae_report(), summary.flicker_report()})
        if (!line.empty()) std::printf("  %s\n", line.c_str());
    const bool csv_written = csv.finish();
    if (!svg.finish() || !csv_written) return cannot_write();
    std::printf("  wrote %s.csv and %s.svg\n", base.c_str(), base.c_str());
    return finish_output(0);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc > 1 && std::strcmp(argv[1], "--families") == 0)
        return sim::family_rates_main(argc - 1, argv + 1);
    std::string only, out = "zo_kvo_sim_out", module_dir, tone = "gbce";
    int frames = 0;
    unsigned long long seed = 1;
    sim::loop_options options;
    bool dc_iris = false;
    // Every option that takes a value keeps the last one given.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") return finish_output(help());
        if (arg == "--list") {
            list();
            return finish_output(0);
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
            if (std::strcmp(value, "gtm") != 0 && std::strcmp(value, "gbce") != 0)
                return refuse("--tone", value, "gbce or gtm");
            tone = value;
        }
    }
    if (tone == "gtm") options.tuning_records = {sim::gtm_selecting_record()};
    // After the loop, so that --dc-iris keeps the options given with it
    // whatever their order.
    if (dc_iris) options = sim::dc_iris_options(options);
    if (!module_dir.empty()) return write_module(module_dir, options);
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
    for (const sim::preset_info &p : sim::presets()) {
        if (!only.empty() && p.name != only) continue;
        const int status = run_preset(p, frames > 0 ? frames : p.frames, seed,
                                      p.dc_iris ? sim::dc_iris_options(options) : options, out);
        if (status != 0) return status;
    }
    return finish_output(0);
}
