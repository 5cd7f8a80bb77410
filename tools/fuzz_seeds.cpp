// zo_kvo_fuzz_seeds: writes seed inputs for the fuzz targets from the
// simulator's scene presets, so that fuzzing starts from what a camera
// really hands the library: runs of recorded frames for the whole-frame and
// auto-exposure targets (each frame's exposure and RGBS cells, reduced to an
// 8x6 grid), the frames' sensor events, and the simulated module's tuning
// file, NVM bytes and the saved state its presets leave, for the targets that
// read those.
//
//     zo_kvo_fuzz_seeds [CORPUS_DIR]
//
// CORPUS_DIR defaults to fuzz/corpus. Every file written is named sim_*;
// other seeds are left as they are. The simulator runs with a fixed seed, so
// the files come out the same on every run of the same library.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/camera_module.h"
#include "sim/loop.h"
#include "sim/presets.h"
#include "sim/tone_tuning.h"
#include "zo_kvo.h"
#include "zo_kvo_platform.h"

namespace {

namespace fs = std::filesystem;

// The recorded grid and the index of its side in the targets' lists
// (k_recorded_grid and k_recorded_side of fuzz/support/fuzzed_frame.h).
constexpr uint16_t k_width = 8;
constexpr uint16_t k_height = 6;
constexpr uint8_t k_side = 3;
// Statistics parts: the AE results that set the frame handed back, and the
// pattern faces where the scene has any.
constexpr uint16_t k_part_faces = 64;
constexpr uint16_t k_part_last_ae = 32768;
// Room for tuning records in a seed of at most 4 KiB.
constexpr size_t k_small_records = 3584;

struct writer {
    std::vector<uint8_t> bytes;
    template <typename T>
    void put(T v) {
        const size_t at = bytes.size();
        bytes.resize(at + sizeof v);
        std::memcpy(bytes.data() + at, &v, sizeof v);
    }
    void append(const std::vector<uint8_t> &more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
    }
};

// The frame's statistics as the targets read them: the parts, then per
// exposure its time, analog gain and cells averaged down to the recorded grid.
void put_statistics(writer &w, const sim::frame &fr) {
    const statistics_input &s = fr.statistics;
    const bool faces = s.faces && s.faces->num_faces > 0;
    w.put<uint8_t>(uint8_t(std::min<uint32_t>(s.camera_orientation, 8)));
    w.put<uint8_t>(s.no_lux_update & 1);
    w.put<uint16_t>(uint16_t(k_part_last_ae | (faces ? k_part_faces : 0)));
    w.put<uint8_t>(16);  // the pattern's scale, unused by a recorded frame
    w.put<uint8_t>(0);
    if (faces) {
        w.put<uint8_t>(uint8_t(std::min(s.faces->num_faces, 11)));
        w.put<uint8_t>(0);
    }
    const uint32_t exposures = s.ae_results ? s.ae_results->exposure_count : 0;
    for (uint32_t e = 0; e < s.num_rgbs_grids; ++e) {
        const exposure_parameters *p =
            e < exposures ? s.ae_results->exposures[e].parameters : nullptr;
        w.put<uint32_t>(p ? p->exposure_time : 10000);
        w.put<float>(p ? p->analog_gain : 1.0f);
        const rgbs_grid &g = *s.rgbs_grids[e];
        if (!g.cells || !g.width || !g.height) {
            w.append(std::vector<uint8_t>(size_t(k_width) * k_height * sizeof(rgbs_cell)));
            continue;
        }
        for (uint16_t y = 0; y < k_height; ++y)
            for (uint16_t x = 0; x < k_width; ++x) {
                // The mean of the block of source cells under this cell.
                const uint32_t x0 = x * g.width / k_width, x1 = (x + 1) * g.width / k_width;
                const uint32_t y0 = y * g.height / k_height, y1 = (y + 1) * g.height / k_height;
                uint32_t sum[5] = {}, n = 0;
                for (uint32_t yy = y0; yy < std::max(y1, y0 + 1); ++yy)
                    for (uint32_t xx = x0; xx < std::max(x1, x0 + 1); ++xx) {
                        const rgbs_cell &c = g.cells[size_t(yy) * g.width + xx];
                        sum[0] += c.gr;
                        sum[1] += c.r;
                        sum[2] += c.b;
                        sum[3] += c.gb;
                        sum[4] += c.saturation;
                        ++n;
                    }
                for (uint32_t v : sum) w.put<uint8_t>(uint8_t(v / n));
            }
    }
}

// What the simulator recorded of one run: every frame the camera rendered,
// with the lens position the frame was taken at.
struct recorded_frame {
    std::vector<uint8_t> statistics;
    uint32_t exposures = 0;
    int16_t lens_position = 0;
};

struct recording {
    std::vector<recorded_frame> frames;
    std::vector<uint8_t> kvod;
    // The sensor-event target's script: each frame's events handed over, and
    // every fifth frame the newest accelerometer events read back.
    std::vector<uint8_t> events;
};

template <typename Event>
void put_list(writer &w, const Event *events, uint32_t count) {
    w.put<uint8_t>(events ? 1 : 0);
    w.put<uint32_t>(count);
    for (uint32_t k = 0; events && k < count; ++k) w.put(events[k]);
}

void put_events(writer &w, const sim::frame &fr) {
    const sensor_events &e = fr.events;
    w.put<uint8_t>(0);
    put_list(w, e.accelerometer, e.num_accelerometer);
    put_list(w, e.axes_1, e.num_axes_1);
    put_list(w, e.axes_2, e.num_axes_2);
    put_list(w, e.scalar, e.num_scalar);
    put_list(w, e.timing, e.num_timing);
    if (fr.index % 5 == 4) {
        w.put<uint8_t>(1);
        w.put<uint64_t>(
            fr.statistics.frame_timestamp > 200000 ? fr.statistics.frame_timestamp - 200000 : 0);
        w.put<uint64_t>(fr.statistics.frame_timestamp);
        w.put<uint8_t>(8);
    }
}

recording record(const std::string &name, const sim::loop_options &base, int frames) {
    recording out;
    sim::loop_options options = base;
    writer events;
    options.rendered = [&](const sim::frame &fr) {
        if (fr.index < 30) put_events(events, fr);
        writer w;
        put_statistics(w, fr);
        out.frames.push_back({std::move(w.bytes), fr.statistics.num_rgbs_grids,
                              int16_t(std::clamp(fr.settings.lens_position, -32768, 32767))});
    };
    sim::loop_session session(sim::preset(name), 1, options);
    if (!session.created()) return out;
    for (int f = 0; f < frames; ++f) session.step(nullptr);
    out.kvod = session.kvod_data();
    out.events = std::move(events.bytes);
    return out;
}

// The whole-frame target: the module's tuning, NVM and characterization, no
// saved state, six recorded frames from `first` on (four of several
// exposures, to stay within the fuzzers' input size), each with the run
// inputs a camera stack's preview gives.
std::vector<uint8_t> frame_seed(const recording &r, size_t first) {
    const bool plans = r.frames.at(first).exposures > 1;
    writer w;
    w.put<uint8_t>(uint8_t((plans ? 6 : 7) << 5));  // four or six frames, every file handed over
    w.put<uint8_t>(0x20);  // recorded frames, the characterization as it is
    const size_t count = plans ? 4 : 6;
    for (size_t f = first; f < std::min(first + count, r.frames.size()); ++f) {
        const recorded_frame &fr = r.frames[f];
        w.put<uint8_t>(uint8_t(fr.exposures - 1));
        w.put<uint8_t>(k_side);
        w.append(fr.statistics);
        // AE: no manual parts; the exposure count, then preview with
        // automatic flicker, no EV shift and the tuned convergence time.
        w.put<uint16_t>(0);
        w.put<uint8_t>(uint8_t(fr.exposures - 1));
        for (int k = 0; k < 5; ++k) w.put<uint8_t>(0);
        w.put<uint8_t>(flicker_mode_auto);
        w.put<int8_t>(0);
        w.put<int8_t>(-1);
        w.put<uint8_t>(0);  // DC iris
        w.put<uint8_t>(0);  // AWB automatic,
        w.put<int8_t>(-1);  // at its tuned pace
        w.put<uint8_t>(0);  // AF: preview,
        w.put<int16_t>(fr.lens_position);
        w.put<uint16_t>(0);
        for (int k = 0; k < 4; ++k) w.put<uint8_t>(0);
        w.put<uint8_t>(f == first);  // a new search on the first frame
        w.put<int8_t>(-1);           // tone: tuned levels, no EV shift
        w.put<int8_t>(-1);
        w.put<int8_t>(0);
        w.put<uint8_t>(0);
        w.put<uint8_t>(0xff);  // every scene mode
        for (int k = 0; k < 4; ++k) w.put<uint8_t>(64);
        w.put(frame_params{0, 0, 4000, 3000, {}});
        w.put<uint8_t>(0);  // no sensor events
        w.put<int8_t>(-1);  // shading's tuned convergence
        w.put<uint8_t>(0);  // no focus queries
    }
    return w.bytes;
}

// The AE target: twelve automatic runs (four of several exposures), each
// followed by the next recorded frame.
std::vector<uint8_t> ae_run_seed(const recording &r) {
    const size_t count = r.frames.at(0).exposures > 1 ? 4 : 12;
    writer w;
    for (size_t f = 0; f < std::min(count, r.frames.size()); ++f) {
        const recorded_frame &fr = r.frames[f];
        w.put<uint8_t>(0);
        w.put<uint8_t>(uint8_t(fr.exposures));
        for (int k = 0; k < 5; ++k) w.put<uint8_t>(0);
        w.put<uint8_t>(flicker_mode_auto);
        w.put<float>(0.0f);
        w.put<float>(-1.0f);
        w.put<uint8_t>(0);
        w.put<uint8_t>(uint8_t(4 | std::min<uint32_t>(fr.exposures, 3)));
        w.put<uint8_t>(k_side);
        w.append(fr.statistics);
        w.put<uint8_t>(0);  // no sensor events
    }
    return w.bytes;
}

bool write(const fs::path &dir, const std::string &target, const std::string &name,
           const std::vector<uint8_t> &bytes) {
    if (bytes.empty()) return true;
    fs::create_directories(dir / target);
    const fs::path file = dir / target / ("sim_" + name);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "zo_kvo_fuzz_seeds: cannot write %s\n", file.c_str());
        return false;
    }
    return true;
}

void quiet(void *, int, const char *) {}

}  // namespace

int main(int argc, char **argv) {
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fprintf(stderr, "usage: zo_kvo_fuzz_seeds [CORPUS_DIR]\n");
        return 2;
    }
    zo_log_set_sink(quiet, nullptr);
    const fs::path dir = argc == 2 ? argv[1] : "fuzz/corpus";
    bool ok = true;

    const sim::camera_module module;
    const std::vector<uint8_t> tuning = module.tuning_file();
    std::vector<std::vector<uint8_t>> gtm_records = module.tuning_records();
    gtm_records.push_back(sim::gtm_selecting_record());
    const std::vector<uint8_t> gtm_tuning = module.tuning_file(gtm_records);
    ok &= write(dir, "tuning", "module", tuning);
    ok &= write(dir, "tuning", "module_gtm", gtm_tuning);
    ok &= write(dir, "nvm", "module", module.nvm());
    // The fuzzers take inputs of up to 4 KiB: the module's records that fit,
    // for the tuning reader and the instance.
    std::vector<std::vector<uint8_t>> small_records;
    size_t small_size = 0;
    for (const std::vector<uint8_t> &record : module.tuning_records())
        if (small_size + record.size() <= k_small_records) {
            small_records.push_back(record);
            small_size += record.size();
        }
    const std::vector<uint8_t> small_tuning = module.tuning_file(small_records);
    ok &= write(dir, "tuning", "module_small", small_tuning);
    {
        // The instance target: a characterization, the tuning file's records
        // behind their container header, the NVM bytes, no description
        // edits and no saved state.
        writer w;
        w.put<uint8_t>(1);
        const std::vector<uint8_t> nvm = module.nvm();
        const std::vector<uint8_t> records(small_tuning.begin() + 24, small_tuning.end());
        w.put<uint16_t>(uint16_t(records.size()));
        w.append(records);
        w.put<uint16_t>(uint16_t(nvm.size()));
        w.append(nvm);
        w.put<uint16_t>(0);
        ok &= write(dir, "instance", "module", w.bytes);
    }

    // A few scenes also give their saved state, for the readers of it (the
    // AF part alone is tens of kilobytes: beyond CI's input size, the
    // readers see its start).
    const std::vector<std::string> with_state = {"daylight_office", "flicker_50hz",
                                                 "focus_near_far", "low_light"};
    // Scenes whose sensor events are written.
    const std::vector<std::string> with_events = {"daylight_office", "moving_face"};
    // Multi-exposure scenes: three exposures a frame.
    const std::vector<std::string> with_plans = {"wide_range", "backlit_face"};
    for (const sim::preset_info &p : sim::presets()) {
        sim::loop_options options = p.dc_iris ? sim::dc_iris_options() : sim::loop_options{};
        const int frames = std::max(12, p.frames / 2 + 6);
        const recording r = record(p.name, options, frames);
        if (r.frames.size() < 12) {
            std::fprintf(stderr, "zo_kvo_fuzz_seeds: %s ran %zu frames\n", p.name.c_str(),
                         r.frames.size());
            ok = false;
            continue;
        }
        ok &= write(dir, "frame", p.name, frame_seed(r, 0));
        ok &= write(dir, "frame", p.name + "_later", frame_seed(r, size_t(p.frames / 2)));
        ok &= write(dir, "ae_run", p.name, ae_run_seed(r));
        if (std::find(with_events.begin(), with_events.end(), p.name) != with_events.end()) {
            ok &= write(dir, "sensor_events", p.name, r.events);
        }
        if (std::find(with_state.begin(), with_state.end(), p.name) != with_state.end()) {
            ok &= write(dir, "ae_kvod", p.name, r.kvod);
            ok &= write(dir, "af_kvod", p.name, r.kvod);
        }
        if (std::find(with_plans.begin(), with_plans.end(), p.name) != with_plans.end()) {
            sim::loop_options plans = options;
            plans.camera.statistics.exposures = 3;
            const recording hdr = record(p.name, plans, 12);
            ok &= write(dir, "frame", p.name + "_three_exposures", frame_seed(hdr, 6));
            ok &= write(dir, "ae_run", p.name + "_three_exposures", ae_run_seed(hdr));
        }
    }
    return ok ? 0 : 1;
}
