// Whole frames from arbitrary caller bytes: one input describes an instance
// (the simulated camera module's characterization with a few of its records
// resized; its tuning file with GBCE, with GTM or with white balance's
// dynamic-optimisation run, or the built-in one; optionally saved state) and
// a short sequence of frames. Each frame hands over
// statistics (RGBS grids of any size up to the instance's limits, AF, HDR,
// depth, IR, faces, flash, histograms, shading tables), sensor events and a
// lens report, then runs every module in the order a camera stack calls them
// with run inputs taken from the input. Every count comes from a byte or two;
// the cells are a fixed pattern scaled by the input, so a useful input stays
// within a few hundred bytes, or, with bit 0x20 of the edit byte, each
// frame's recorded exposures and cells (seeds written from simulated scenes by
// tools/fuzz_seeds). Every float handed out must be finite and every count
// within its record.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/config/tuning_view_colour.h"
#include "fuzz/support/ae_results_check.h"
#include "fuzz/support/fuzzed_frame.h"
#include "platform/zo_mkn.h"
#include "sim/camera_module.h"
#include "sim/tone_tuning.h"
#include "tests/support/finite_outputs.h"
#include "toolkit/byte_reader.h"
#include "zo_kvo.h"

namespace {

// Small limits keep a unit fast under the sanitizers; grids up to them and
// just beyond them are offered.
constexpr uint32_t k_max_width = 24;
constexpr uint32_t k_max_height = 18;
constexpr uint32_t k_max_sets = 3;
constexpr int k_max_frames = 12;
constexpr int k_long_run_frames = 6;

void check(bool ok, const char *what) {
    if (ok) return;
    std::fprintf(stderr, "frame: %s\n", what);
    std::abort();
}

void check_finite(const std::string &found) {
    if (found.empty()) return;
    std::fprintf(stderr, "frame: not finite: %s\n", found.c_str());
    std::abort();
}

using zo_fuzz::pick;

const sim::camera_module &camera() {
    static const sim::camera_module module;
    return module;
}

// The characterization's records whose counts the library sizes its tables
// by, as the input gives them when the edit byte's top bit is set.
struct characterization_edits {
    uint8_t mask = 0;
    uint16_t shading_width = 0, shading_height = 0, shading_bits = 0;
    double corner_gain = 1.0;
    uint32_t acm_sectors = 0;
    uint16_t ir_width = 0, ir_height = 0;
    std::vector<cmc_rb_pair> flashes;
    std::vector<cmc_ir_remap_entry> remap;

    void read_from(uint8_t edits, zo::byte_reader &in) {
        mask = edits;
        if (edits & 1) {
            shading_width = pick<uint8_t>(in, 17) % 34;
            shading_height = pick<uint8_t>(in, 13) % 26;
            shading_bits = pick<uint8_t>(in, 10) % 17;
            corner_gain = 1.0 + pick<uint8_t>(in, 64) / 64.0;
        }
        if (edits & 2) acm_sectors = pick<uint8_t>(in, 0) % 20;
        if (edits & 4) {
            ir_width = pick<uint8_t>(in, 4) % 20;
            ir_height = pick<uint8_t>(in, 3) % 20;
        }
        if (edits & 8) {
            flashes.resize(pick<uint8_t>(in, 1) % 6);
            for (cmc_rb_pair &f : flashes) f = {pick<uint16_t>(in, 0), pick<uint16_t>(in, 0)};
        }
        if (edits & 16) {
            remap.resize(pick<uint8_t>(in, 0) % 40);
            for (cmc_ir_remap_entry &e : remap) in.read_bytes(&e, sizeof e);
        }
    }

    void apply(zo_test::cmc_builder &cmc) const {
        if (mask & 1) cmc.set_shading(shading_width, shading_height, shading_bits, corner_gain);
        if (mask & 2) cmc.set_acm(acm_sectors);
        if (mask & 4) cmc.set_ir(ir_width, ir_height);
        if (mask & 8) cmc.set_flashes(flashes);
        if (mask & 16) cmc.set_ir_remap(remap);
    }
};

// Building a characterization costs more than a frame, and the inputs a
// mutation makes of one parent mostly keep its edits: the last edited
// characterizations are kept by the bytes that described them, enough of them
// for the parents a run keeps returning to (a corpus holds hundreds of edited
// ones; eight missed on most inputs). The library works on a copy of the
// caller's records, so one serves any number of instances.
class edited_characterizations {
public:
    // The characterization that `edits` and the bytes after them describe; `in`
    // reads `data`.
    cmc_data *get(uint8_t edits, zo::byte_reader &in, const uint8_t *data) {
        const size_t start = in.position();
        characterization_edits e;
        e.read_from(edits, in);
        std::vector<uint8_t> key{edits, uint8_t(in.ok())};
        const uint8_t *bytes = data + start;
        key.insert(key.end(), bytes, bytes + (in.position() - start));
        auto hit =
            std::find_if(kept_.begin(), kept_.end(), [&](const entry &k) { return k.key == key; });
        if (hit == kept_.end()) {
            if (kept_.size() == k_kept) kept_.pop_back();
            entry made{std::move(key), camera().characterization()};
            e.apply(*made.cmc);
            hit = kept_.insert(kept_.begin(), std::move(made));
        } else if (hit != kept_.begin()) {
            std::rotate(kept_.begin(), hit, hit + 1);
            hit = kept_.begin();
        }
        return hit->cmc->data();
    }

private:
    static constexpr size_t k_kept = 256;
    struct entry {
        std::vector<uint8_t> key;
        std::unique_ptr<zo_test::cmc_builder> cmc;
    };
    std::vector<entry> kept_;
};

// What the caller keeps for one frame's runs.
struct frame_inputs {
    ae_run_input_v1 ae{};
    std::vector<uint32_t> times;
    std::vector<float> gains;
    std::vector<int32_t> iso;
    ae_feature_switches switches{};
    ae_manual_limits limits{};
    exposure_window window{};
    exposure_coordinate point{};
    sensor_descriptor descriptor{};

    awb_run_input_v1 awb{};
    awb_cct_range cct{};
    awb_white_coordinate white{};

    af_run_input af{};
    focus_rectangle rect{};
    manual_focus_params manual_focus{};

    tone_run_input tone{};
    dsd_run_input dsd{};
    float color_gains[4]{};
    frame_params crop{};

    void read_from(zo::byte_reader &in, uint64_t timestamp) {
        const uint16_t present = pick<uint16_t>(in, 0);
        ae.num_exposures = 1 + pick<uint8_t>(in, 0) % k_max_sets;
        ae.frame_use = pick<uint8_t>(in, 0) % 4;
        ae.flash_mode = pick<uint8_t>(in, 0) % 4;
        ae.operation_mode = pick<uint8_t>(in, 0) % 3;
        ae.metering_mode = pick<uint8_t>(in, 0) % 3;
        ae.priority_mode = pick<uint8_t>(in, 0) % 3;
        ae.flicker_reduction_mode = pick<uint8_t>(in, 3) % 5;
        ae.ev_shift = pick<int8_t>(in, 0) / 16.0f;
        ae.manual_convergence_time = pick<int8_t>(in, -1) / 32.0f;
        descriptor = camera().descriptor();
        ae.sensor_descriptors = &descriptor;
        ae.num_sensor_descriptors = 1;
        const uint32_t n = ae.num_exposures;
        if (present & 1) {
            times.assign(n, pick<uint32_t>(in, 0));
            ae.manual_exposure_times = times.data();
        }
        if (present & 2) {
            gains.assign(n, pick<uint8_t>(in, 0) / 16.0f);
            ae.manual_analog_gains = gains.data();
        }
        if (present & 4) {
            iso.assign(n, pick<int16_t>(in, 0));
            ae.manual_iso = iso.data();
        }
        if (present & 8) {
            in.read_bytes(&switches, sizeof switches);
            ae.feature_switches = &switches;
        }
        if (present & 16) {
            const auto time = [&] { return int32_t(pick<uint32_t>(in, 0)); };
            limits.min_exposure_time_us = time();
            limits.max_exposure_time_us = time();
            limits.min_frame_time_us = time();
            limits.max_frame_time_us = time();
            limits.min_iso = pick<int16_t>(in, 0);
            limits.max_iso = pick<int16_t>(in, 0);
            ae.manual_limits = &limits;
        }
        if (present & 32) {
            in.read_bytes(&window, sizeof window);
            in.read_bytes(&point, sizeof point);
            ae.exposure_window = &window;
            ae.exposure_coordinate = &point;
        }
        ae.dc_iris_command = pick<uint8_t>(in, 0) % 3;

        awb.operation_mode = pick<uint8_t>(in, 0) % 16;
        awb.manual_convergence_time = pick<int8_t>(in, -1) / 32.0f;
        if (present & 64) {
            cct = {pick<uint16_t>(in, 2700), pick<uint16_t>(in, 6500)};
            awb.manual_cct_range = &cct;
        }
        if (present & 128) {
            white = {pick<int16_t>(in, 4096), pick<int16_t>(in, 4096)};
            awb.manual_white_coordinate = &white;
        }

        af.frame_use = pick<uint8_t>(in, 0) % 5;
        af.lens_position = pick<int16_t>(in, 0);
        af.lens_movement_start_timestamp = timestamp - pick<uint16_t>(in, 0);
        af.focus_mode = pick<uint8_t>(in, 0) % 9;
        af.focus_range = pick<uint8_t>(in, 0) % 3;
        af.focus_metering_mode = pick<uint8_t>(in, 0) % 3;
        af.flash_mode = pick<uint8_t>(in, 0) % 3;
        af.trigger_new_search = pick<uint8_t>(in, 0) % 2;
        if (present & 256) {
            in.read_bytes(&rect, sizeof rect);
            af.focus_rect = &rect;
        }
        if (present & 512) {
            manual_focus = {pick<uint16_t>(in, 0), pick<int16_t>(in, 0), pick<uint32_t>(in, 0),
                            pick<uint8_t>(in, 0) % 5u};
            af.manual_focus_parameters = &manual_focus;
        }

        tone = {pick<int8_t>(in, -1) % 4, pick<int8_t>(in, -1) % 4, pick<int8_t>(in, 0) / 16.0f,
                pick<uint8_t>(in, 0)};
        dsd.scene_mode_mask = pick<uint8_t>(in, 0xff);
        for (float &g : color_gains) g = pick<uint8_t>(in, 64) / 64.0f;
        in.read_bytes(&crop, sizeof crop);
    }
};

void check_af(const af_results *af) {
    if (!af) return;
    check(af->status >= 0 && af->status <= 5, "af status");
    check(af->lens_action == 0 || af->lens_action == 1, "af lens action");
}

void check_tone(const tone_results *tone) {
    if (!tone) return;
    check(tone->gamma_lut_size <= 4096 && tone->tone_map_lut_size <= 4096, "tone sizes");
}

// Creating the instance costs as much as a dozen frames, so most inputs run
// one to three. Only GTM's tuning and white balance's dynamic-optimisation one
// (edit bit 0x40) need the longest runs, GTM starting its work after ten
// frames; on the others the top count is six, which lets auto exposure,
// focus and shading settle for a few frames.
int frame_count(uint8_t setup, uint8_t edits) {
    constexpr int counts[8] = {1, 1, 1, 2, 2, 3, 4, k_long_run_frames};
    const int n = counts[setup >> 5];
    return n == k_long_run_frames && (edits & 0x40) ? k_max_frames : n;
}

const zo_fuzz::grid_sides &sides() {
    static const zo_fuzz::grid_sides list({k_max_width, k_max_height});
    return list;
}

void run_frame(zo_kvo_handle *h, zo::byte_reader &in, uint64_t frame, bool recorded,
               ae_results *&last_ae) {
    const uint32_t exposures = 1 + pick<uint8_t>(in, 0) % k_max_sets;
    zo_fuzz::fuzzed_statistics stats(exposures, sides().read(in));
    stats.read_from(in, sides(), frame, last_ae, recorded);
    frame_inputs run;
    run.read_from(in, stats.s.timestamp);
    zo_fuzz::hand_sensor_events(h, in, stats.s.timestamp);
    zo_kvo_statistics_set_v4(h, &stats.input);

    ae_results *ae = nullptr;
    zo_kvo_ae_run_v1(h, &run.ae, &ae);
    zo_fuzz::check_ae_results(ae);
    awb_results *awb = nullptr;
    zo_kvo_awb_run_v1(h, &run.awb, &awb);
    af_results *af = nullptr;
    zo_kvo_af_run(h, &run.af, &af);
    check_af(af);
    tone_results *tone = nullptr;
    zo_kvo_gbce_run(h, &run.tone, &tone);
    check_tone(tone);
    run.dsd.af_results = af;
    dsd_results mode{};
    zo_kvo_dsd_run(h, &run.dsd, &mode);
    const exposure_parameters *exposure =
        ae && ae->exposure_count ? ae->exposures[0].parameters : nullptr;
    pa_run_input_v1 pa_in{awb, exposure, (run.crop.reserved[0] & 1) ? run.color_gains : nullptr,
                          uint8_t(run.crop.reserved[1] & 1)};
    pa_results_v1 *pa = nullptr;
    zo_kvo_pa_run_v1(h, &pa_in, &pa);
    const float convergence = pick<int8_t>(in, -1) / 32.0f;
    sa_run_input_v1 sa_in{&run.crop, awb, convergence};
    sa_results *sa = nullptr;
    zo_kvo_sa_run_v2(h, &sa_in, &sa);
    scd_results *scd = nullptr;
    zo_kvo_scd_run(h, &scd);
    check_finite(zo_test::first_non_finite(ae, awb, af, tone, pa, sa, scd));
    check_finite(zo_test::first_non_finite(zo_kvo_get_histograms_v1(h, exposures - 1)));
    check_finite(zo_test::first_non_finite_ae_debug_info(zo_kvo_ae_get_debug_info(h)));

    if (pick<uint8_t>(in, 0) & 1) {
        int32_t distance = 0;
        zo_kvo_calculate_focus_distance(h, pick<int16_t>(in, 0), &distance);
        focus_bracketing_input b{uint8_t(pick<uint8_t>(in, 0) % 14), pick<int16_t>(in, 0),
                                 pick<uint8_t>(in, 0) % 4u};
        focus_bracketing_results *bracket = nullptr;
        zo_kvo_af_bracket(h, &b, &bracket);
    }
    last_ae = ae;
}

// What every input shares, made before the first input so that no injected
// allocation failure reaches the simulator's own building.
struct shared_files {
    std::vector<uint8_t> gbce_tuning = camera().tuning_file();
    std::vector<uint8_t> gtm_tuning = [] {
        std::vector<std::vector<uint8_t>> records = camera().tuning_records();
        records.push_back(sim::gtm_selecting_record());
        return camera().tuning_file(records);
    }();
    // The module's tuning with white balance's dynamic-optimisation run
    // (algorithm version 4 in its record 260).
    std::vector<uint8_t> dynamic_awb_tuning = [] {
        std::vector<std::vector<uint8_t>> records = camera().tuning_records();
        for (std::vector<uint8_t> &r : records) {
            const size_t version = offsetof(zo::awb_head, algorithm_version);
            uint16_t id = 0;
            if (r.size() < sizeof(zo::awb_head)) continue;
            std::memcpy(&id, r.data() + offsetof(zo::awb_head, record_id), sizeof id);
            if (id == 260) r[version] = 4, r[version + 1] = 0;
        }
        return camera().tuning_file(records);
    }();
    std::vector<uint8_t> nvm_bytes = camera().nvm();
    // The library works on a copy of the caller's records, so the unedited
    // characterization serves every input.
    std::unique_ptr<zo_test::cmc_builder> pristine = camera().characterization();
    edited_characterizations edited;
};

shared_files *shared = nullptr;

// Every input runs every module, so each one touches some ten thousand
// coverage features. With libFuzzer's defaults its entropic scheduler keeps
// every feature seen fewer than 256 times in its list of rare ones and looks
// each feature of each input up in that list, which took more than half of the
// target's time. Counting only the rarest hundred keeps the schedule and runs
// the seeds in less than half the time; a run that names any entropic option
// itself keeps its own.
void prefer_rarest_features(int *argc, char ***argv) {
    static std::vector<char *> args;
    static char rarest[] = "-entropic_feature_frequency_threshold=1";
    args.assign(*argv, *argv + *argc);
    for (const char *a : args)
        if (std::strncmp(a, "-entropic", 9) == 0) return;
    args.push_back(rarest);
    *argc = int(args.size());
    args.push_back(nullptr);
    *argv = args.data();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    prefer_rarest_features(argc, argv);
    shared = new shared_files;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<uint8_t> &nvm_bytes = shared->nvm_bytes;
    zo::byte_reader in(data, size);
    const uint8_t setup = pick<uint8_t>(in, 0);
    const uint8_t edits = pick<uint8_t>(in, 0);
    cmc_data *characterization =
        (edits & 0x80) ? shared->edited.get(edits, in, data) : shared->pristine->data();
    std::vector<uint8_t> kvod;
    if (setup & 4) {
        kvod.resize(pick<uint8_t>(in, 0));
        kvod.resize(in.read_bytes(kvod.data(), kvod.size()) ? kvod.size() : 0);
    }
    // The tuning: with setup bit 0 clear the module's file with GBCE or (edit
    // bit 0x40) GTM; with it set the built-in tuning, or (bit 0x40) the
    // module's file with white balance's dynamic-optimisation run.
    const bool builtin = (setup & 1) && !(edits & 0x40);
    std::vector<uint8_t> &tuning_file = (setup & 1)      ? shared->dynamic_awb_tuning
                                        : (edits & 0x40) ? shared->gtm_tuning
                                                         : shared->gbce_tuning;
    const binary_data tuning{tuning_file.data(), uint32_t(tuning_file.size())};
    const binary_data nvm{nvm_bytes.data(), uint32_t(nvm_bytes.size())};
    const binary_data saved{kvod.empty() ? nullptr : kvod.data(), uint32_t(kvod.size())};
    makernote *mkn = (setup & 8) ? nullptr : zo_mkn_init(0, 1u << 18, 0);
    zo_kvo_handle *h =
        zo_kvo_init(builtin ? nullptr : &tuning, (setup & 2) ? nullptr : &nvm, &saved, k_max_width,
                    k_max_height, k_max_sets, (setup & 16) ? nullptr : characterization, mkn);
    if (h) {
        const int frames = frame_count(setup, edits);
        ae_results *last_ae = nullptr;
        for (int f = 0; f < frames && in.remaining() > 0; ++f)
            run_frame(h, in, f, edits & 0x20, last_ae);
        binary_data out{};
        zo_kvo_get_kvod_data(h, &out);
        zo_kvo_deinit(h);
    }
    zo_mkn_uninit(mkn);
    return 0;
}
