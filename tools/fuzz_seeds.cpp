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

#include "platform/zo_mkn.h"
#include "sim/camera_module.h"
#include "sim/loop.h"
#include "sim/presets.h"
#include "sim/tone_tuning.h"
#include "tools/provider_seeds.h"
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
        for (const rgbs_cell &c :
             seeds::reduce_cells<uint8_t>(g.cells, g.width, g.height, k_width, k_height))
            for (uint8_t v : {c.gr, c.r, c.b, c.gb, c.saturation}) w.put<uint8_t>(v);
    }
}

// What the simulator recorded of one run: every frame the camera rendered,
// with the lens position the frame was taken at.
struct recorded_frame {
    std::vector<uint8_t> statistics;
    uint32_t exposures = 0;
    int16_t lens_position = 0;
    // For the targets that read through libFuzzer's data provider: the
    // statistics at each of the sides tried (larger first), and the depth
    // target's frame.
    std::vector<seeds::statistics_sample> statistics_samples;
    seeds::depth_sample depth, depth_full;
};

// The statistics target's grids, larger first: a seed takes the first whose
// frame fits the fuzzers' 4 KiB.
const seeds::statistics_sides k_statistics_sides[] = {
    {{16, 12}, {8, 6}, {8, 6}, {9, 7}},
    {{12, 9}, {8, 6}, {8, 6}, {9, 7}},
    {{8, 6}, {8, 6}, {6, 4}, {5, 4}},
    {{4, 3}, {4, 3}, {4, 3}, {3, 3}},
};
// The depth target's grids: the simulator's depth grid reduced so that a run
// of frames fits, and one frame at its own sides.
constexpr seeds::grid_size k_depth_small = {8, 6}, k_depth_rgbs_small = {8, 6};
constexpr seeds::grid_size k_depth_full = {16, 12}, k_depth_rgbs_full = {16, 12};
constexpr size_t k_depth_frames = 6;
constexpr size_t k_max_seed = 4096;

// Built without libFuzzer's data provider, the tool cannot check the seeds of
// the targets that read through it, and writes none.
#ifdef ZO_KVO_NO_DATA_PROVIDER
constexpr bool k_data_provider = false;
#else
constexpr bool k_data_provider = true;
#endif

struct recording {
    std::vector<recorded_frame> frames;
    std::vector<uint8_t> kvod;
    // The debug makernote the run left, cut into containers that fit.
    std::vector<std::vector<uint8_t>> makernote_parts;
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

// A debug makernote is some 40 KB, ten times what a fuzzer's input holds:
// its records, in their order, cut into containers of whole records that
// each fit (a record too large for one alone is left out).
std::vector<std::vector<uint8_t>> makernote_parts(makernote *mkn) {
    struct record_copy {
        uint16_t data_type, record_id;
        std::string key;
        std::vector<uint8_t> data;
    };
    std::vector<record_copy> records;
    const binary_data blob = zo_mkn_prepare(mkn, 0);
    zo::mkn_walk_records(
        &blob,
        [](const zo::mkn_record_view &r, void *context) {
            static_cast<std::vector<record_copy> *>(context)->push_back(
                {r.data_type, r.record_id, std::string(r.key.begin(), r.key.end()),
                 std::vector<uint8_t>(r.data.begin(), r.data.end())});
            return true;
        },
        &records);
    std::vector<std::vector<uint8_t>> parts;
    const uint32_t capacity = uint32_t(k_max_seed - ZO_MKN_HEADER_SIZE);
    makernote *part = nullptr;
    size_t held = 0;  // records in `part`
    const auto close = [&] {
        if (part && held) {
            const binary_data b = zo_mkn_prepare(part, 0);
            const auto *bytes = static_cast<const uint8_t *>(b.data);
            if (bytes) parts.emplace_back(bytes, bytes + b.size);
        }
        zo_mkn_uninit(part);
        part = nullptr;
        held = 0;
    };
    for (const record_copy &r : records) {
        const uint32_t element = zo::mkn_element_size(r.data_type);
        if (!element) continue;
        const uint32_t count = uint32_t(r.data.size() / element);
        const char *key = r.key.empty() ? nullptr : r.key.c_str();
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!part) part = zo_mkn_init(0, capacity, 0);
            if (!part) return parts;
            if (zo_mkn_add_record(part, r.data_type, r.record_id, r.data.data(), count, key) ==
                result_ok) {
                ++held;
                break;
            }
            if (!held) break;  // too large for a container of its own
            close();           // full: the record starts the next one
        }
    }
    close();
    return parts;
}

// Records `frames` frames of the preset; the statistics target's samples are
// taken of frame `sampled`, the depth target's of the first frames.
recording record(const std::string &name, const sim::loop_options &base, int frames,
                 int sampled = -1) {
    recording out;
    sim::loop_options options = base;
    writer events;
    options.rendered = [&](const sim::frame &fr) {
        if (fr.index < 30) put_events(events, fr);
        writer w;
        put_statistics(w, fr);
        recorded_frame rf;
        rf.statistics = std::move(w.bytes);
        rf.exposures = fr.statistics.num_rgbs_grids;
        rf.lens_position = int16_t(std::clamp(fr.settings.lens_position, -32768, 32767));
        if (fr.index == sampled)
            for (const seeds::statistics_sides &sides : k_statistics_sides)
                rf.statistics_samples.push_back(seeds::sample_statistics(fr.statistics, sides));
        const auto depth = [&](seeds::grid_size grid, seeds::grid_size rgbs) {
            return seeds::sample_depth(fr.statistics, grid, rgbs, fr.truth.lux,
                                       fr.settings.lens_position);
        };
        if (size_t(fr.index) < k_depth_frames) rf.depth = depth(k_depth_small, k_depth_rgbs_small);
        if (fr.index == 0) rf.depth_full = depth(k_depth_full, k_depth_rgbs_full);
        out.frames.push_back(std::move(rf));
    };
    sim::loop_session session(sim::preset(name), 1, options);
    if (!session.created()) return out;
    for (int f = 0; f < frames; ++f) session.step(nullptr);
    out.kvod = session.kvod_data();
    out.makernote_parts = makernote_parts(session.records());
    out.events = std::move(events.bytes);
    return out;
}

// The whole-frame target: the module's tuning, NVM and characterization, no
// saved state, six recorded frames from `first` on (four of several
// exposures, to stay within the fuzzers' input size), each with the run
// inputs a camera stack's preview gives. With the GTM tuning the seed
// carries as many of twelve frames as fit: GTM starts its work after ten.
enum class frame_tuning { module, gtm, dynamic_awb };

std::vector<uint8_t> frame_seed(const recording &r, size_t first,
                                frame_tuning tuning = frame_tuning::module) {
    const bool plans = r.frames.at(first).exposures > 1;
    const bool gtm = tuning == frame_tuning::gtm;
    writer w;
    // Four frames, or as many as the seed carries (up to six on the module's
    // tuning, twelve on the GTM and dynamic-optimisation ones); every file
    // handed over, the dynamic-optimisation tuning by setup bit 0 with edit
    // bit 0x40.
    w.put<uint8_t>(
        uint8_t((plans && !gtm ? 6 : 7) << 5 | (tuning == frame_tuning::dynamic_awb ? 1 : 0)));
    // Recorded frames, the characterization as it is.
    w.put<uint8_t>(tuning == frame_tuning::module ? 0x20 : 0x60);
    const size_t count = gtm ? 12 : plans ? 4 : 6;
    for (size_t f = first; f < std::min(first + count, r.frames.size()); ++f) {
        const recorded_frame &fr = r.frames[f];
        writer one;
        one.put<uint8_t>(uint8_t(fr.exposures - 1));
        one.put<uint8_t>(k_side);
        one.append(fr.statistics);
        // AE: no manual parts; the exposure count, then preview with
        // automatic flicker, no EV shift and the tuned convergence time.
        one.put<uint16_t>(0);
        one.put<uint8_t>(uint8_t(fr.exposures - 1));
        for (int k = 0; k < 5; ++k) one.put<uint8_t>(0);
        one.put<uint8_t>(flicker_mode_auto);
        one.put<int8_t>(0);
        one.put<int8_t>(-1);
        one.put<uint8_t>(0);  // DC iris
        one.put<uint8_t>(0);  // AWB automatic,
        one.put<int8_t>(-1);  // at its tuned pace
        one.put<uint8_t>(0);  // AF: preview,
        one.put<int16_t>(fr.lens_position);
        one.put<uint16_t>(0);
        for (int k = 0; k < 4; ++k) one.put<uint8_t>(0);
        one.put<uint8_t>(f == first);  // a new search on the first frame
        one.put<int8_t>(-1);           // tone: tuned levels, no EV shift
        one.put<int8_t>(-1);
        one.put<int8_t>(0);
        one.put<uint8_t>(0);
        one.put<uint8_t>(0xff);  // every scene mode
        for (int k = 0; k < 4; ++k) one.put<uint8_t>(64);
        one.put(frame_params{0, 0, 4000, 3000, {}});
        one.put<uint8_t>(0);  // no sensor events
        one.put<int8_t>(-1);  // shading's tuned convergence
        one.put<uint8_t>(0);  // no focus queries
        if (w.bytes.size() + one.bytes.size() > k_max_seed) break;
        w.append(one.bytes);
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

// The statistics target: the sampled frame at the largest sides that fit, on
// a toolbox of the simulated module's grid limits.
std::vector<uint8_t> statistics_seed(const recording &r, std::string &error) {
    for (const recorded_frame &fr : r.frames) {
        if (fr.statistics_samples.empty()) continue;
        std::vector<uint8_t> bytes;
        for (const seeds::statistics_sample &sample : fr.statistics_samples) {
            bytes = seeds::statistics_seed({sample}, {80, 60}, 3, error);
            if (bytes.empty() || bytes.size() <= k_max_seed) break;
        }
        return bytes;
    }
    error = "no frame sampled";
    return {};
}

// The depth target: the first frames as a run, or the first alone at the
// depth grid's own sides.
std::vector<uint8_t> depth_seed(const recording &r, bool full, std::string &error) {
    std::vector<seeds::depth_sample> frames;
    for (size_t f = 0; f < std::min(full ? 1 : k_depth_frames, r.frames.size()); ++f)
        frames.push_back(full ? r.frames[f].depth_full : r.frames[f].depth);
    return seeds::depth_seed(frames, error);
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

// A seed that its encoder could not lay out as the target reads it is an
// error.
bool write_checked(const fs::path &dir, const std::string &target, const std::string &name,
                   const std::vector<uint8_t> &bytes, std::string &error) {
    if (bytes.empty()) {
        std::fprintf(stderr, "zo_kvo_fuzz_seeds: %s/sim_%s: %s\n", target.c_str(), name.c_str(),
                     error.c_str());
        error.clear();
        return false;
    }
    return write(dir, target, name, bytes);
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
    std::string error;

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
    // Scenes run on the GTM tuning long enough for it to start.
    const std::vector<std::string> with_gtm = {"daylight_office", "backlit_face", "low_light",
                                               "wide_range"};
    // Scenes run on white balance's dynamic-optimisation tuning.
    const std::vector<std::string> with_dynamic_awb = {"daylight_office", "mixed_light",
                                                       "tungsten_room", "scene_cut"};
    // Multi-exposure scenes: three exposures a frame.
    const std::vector<std::string> with_plans = {"wide_range", "backlit_face"};
    for (const sim::preset_info &p : sim::presets()) {
        sim::loop_options options = p.dc_iris ? sim::dc_iris_options() : sim::loop_options{};
        const int frames = std::max(12, p.frames / 2 + 6);
        const recording r = record(p.name, options, frames, p.frames / 2);
        if (r.frames.size() < 12) {
            std::fprintf(stderr, "zo_kvo_fuzz_seeds: %s ran %zu frames\n", p.name.c_str(),
                         r.frames.size());
            ok = false;
            continue;
        }
        ok &= write(dir, "frame", p.name, frame_seed(r, 0));
        ok &= write(dir, "frame", p.name + "_later", frame_seed(r, size_t(p.frames / 2)));
        if (std::find(with_gtm.begin(), with_gtm.end(), p.name) != with_gtm.end())
            ok &= write(dir, "frame", p.name + "_gtm", frame_seed(r, 0, frame_tuning::gtm));
        if (std::find(with_dynamic_awb.begin(), with_dynamic_awb.end(), p.name) !=
            with_dynamic_awb.end())
            ok &= write(dir, "frame", p.name + "_dynamic_awb",
                        frame_seed(r, 0, frame_tuning::dynamic_awb));
        ok &= write(dir, "ae_run", p.name, ae_run_seed(r));
        if (k_data_provider) {
            ok &= write_checked(dir, "statistics", p.name, statistics_seed(r, error), error);
            ok &= write_checked(dir, "af_depth", p.name, depth_seed(r, false, error), error);
            ok &=
                write_checked(dir, "af_depth", p.name + "_full", depth_seed(r, true, error), error);
        }
        if (std::find(with_events.begin(), with_events.end(), p.name) != with_events.end()) {
            ok &= write(dir, "sensor_events", p.name, r.events);
        }
        if (std::find(with_state.begin(), with_state.end(), p.name) != with_state.end()) {
            ok &= write(dir, "ae_kvod", p.name, r.kvod);
            ok &= write(dir, "af_kvod", p.name, r.kvod);
            for (size_t k = 0; k < r.makernote_parts.size(); ++k)
                ok &= write(dir, "makernote", p.name + "_slice_" + std::to_string(k),
                            r.makernote_parts[k]);
        }
        if (std::find(with_plans.begin(), with_plans.end(), p.name) != with_plans.end()) {
            sim::loop_options plans = options;
            plans.camera.statistics.exposures = 3;
            const recording hdr = record(p.name, plans, 12, 6);
            ok &= write(dir, "frame", p.name + "_three_exposures", frame_seed(hdr, 6));
            ok &= write(dir, "ae_run", p.name + "_three_exposures", ae_run_seed(hdr));
            if (k_data_provider)
                ok &= write_checked(dir, "statistics", p.name + "_three_exposures",
                                    statistics_seed(hdr, error), error);
        }
    }
    return ok ? 0 : 1;
}
