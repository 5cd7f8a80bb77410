// Auto exposure's run inputs from arbitrary caller bytes: a script of runs on
// one instance (built-in tuning, the test characterization), each with its
// own exposure count, modes, EV shift, convergence time, sensor descriptors,
// manual times, gains, ISO, totals, limits and feature switches. Every array
// holds exactly the entries its count allows, so ASan sees any read beyond.
// After each run a byte says whether the instance is handed a frame before
// the next one: statistics of up to three exposures (grids of any size up to
// the instance's limits and past them, faces, histograms, HDR, flash, the AE
// results that set the frame, or a recorded frame's own exposures and cells)
// and motion-sensor events, so that metering, flicker, faces and backlight
// run on hostile statistics. The results must stay inside their records
// whatever was asked. A script that ends after its last run reads no frame.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/support/ae_results_check.h"
#include "fuzz/support/fuzzed_frame.h"
#include "platform/zo_mkn.h"
#include "tests/support/cmc_builder.h"
#include "toolkit/byte_reader.h"
#include "zo_kvo.h"

namespace {

template <typename T>
std::vector<T> array_of(zo::byte_reader &in, uint32_t n) {
    std::vector<T> out(n);
    for (T &v : out) v = in.get<T>().value_or(T{});
    return out;
}

struct run_script {
    ae_run_input_v1 input{};
    std::vector<sensor_descriptor> descriptors;
    std::vector<uint32_t> times, totals;
    std::vector<float> gains;
    std::vector<int32_t> iso;
    ae_manual_limits limits{};
    ae_feature_switches switches{};
    exposure_window window{};
    exposure_coordinate point{};

    void read_from(zo::byte_reader &in) {
        const uint8_t present = in.get<uint8_t>().value_or(0);
        ae_run_input_v1 &r = input;
        r.num_exposures = in.get<uint8_t>().value_or(1) % 12;
        r.frame_use = in.get<uint8_t>().value_or(0);
        r.flash_mode = in.get<uint8_t>().value_or(0);
        r.operation_mode = in.get<uint8_t>().value_or(0);
        r.metering_mode = in.get<uint8_t>().value_or(0);
        r.priority_mode = in.get<uint8_t>().value_or(0);
        r.flicker_reduction_mode = in.get<uint8_t>().value_or(3);
        r.ev_shift = in.get<float>().value_or(0.0f);
        r.manual_convergence_time = in.get<float>().value_or(-1.0f);
        r.dc_iris_command = in.get<uint8_t>().value_or(0);
        const uint32_t n = r.num_exposures;
        if (present & 1) {
            const uint32_t count = in.get<uint8_t>().value_or(1) % 11;
            descriptors.resize(count == 0 ? 1 : count);
            for (sensor_descriptor &d : descriptors) in.read_bytes(&d, sizeof d);
            r.sensor_descriptors = descriptors.data();
            r.num_sensor_descriptors = count;
        }
        if (present & 2) r.manual_exposure_times = (times = array_of<uint32_t>(in, n)).data();
        if (present & 4) r.manual_analog_gains = (gains = array_of<float>(in, n)).data();
        if (present & 8) r.manual_iso = (iso = array_of<int32_t>(in, n)).data();
        if (present & 16)
            r.manual_total_target_exposures = (totals = array_of<uint32_t>(in, n)).data();
        if (present & 32) {
            in.read_bytes(&limits, sizeof limits);
            r.manual_limits = &limits;
        }
        if (present & 64) {
            in.read_bytes(&switches, sizeof switches);
            r.feature_switches = &switches;
        }
        if (present & 128) {
            in.read_bytes(&window, sizeof window);
            in.read_bytes(&point, sizeof point);
            r.exposure_window = &window;
            r.exposure_coordinate = &point;
        }
        // An empty array stays non-NULL, as a caller's would.
        if (n == 0) {
            if (r.manual_exposure_times) r.manual_exposure_times = &empty_u32;
            if (r.manual_analog_gains) r.manual_analog_gains = &empty_f32;
            if (r.manual_iso) r.manual_iso = &empty_i32;
            if (r.manual_total_target_exposures) r.manual_total_target_exposures = &empty_u32;
        }
    }

    static inline const uint32_t empty_u32 = 0;
    static inline const float empty_f32 = 0.0f;
    static inline const int32_t empty_i32 = 0;
};

constexpr uint16_t k_max_width = 16;
constexpr uint16_t k_max_height = 12;
constexpr uint32_t k_max_sets = 3;

// The frame byte: 0 hands over nothing, otherwise bits 0-1 less one give the
// exposure count (at least one) and bit 2 marks a recorded frame.
void hand_frame(zo_kvo_handle *h, zo::byte_reader &in, uint64_t frame, const ae_results *last) {
    const uint8_t kind = zo_fuzz::pick<uint8_t>(in, 0);
    if (!kind) return;
    static const zo_fuzz::grid_sides sides({k_max_width, k_max_height});
    const uint32_t exposures = std::max<uint32_t>(1, kind & 3u);
    zo_fuzz::fuzzed_statistics stats(exposures, sides.read(in));
    stats.read_from(in, sides, frame, last, kind & 4);
    zo_fuzz::hand_sensor_events(h, in, stats.s.timestamp);
    zo_kvo_statistics_set_v4(h, &stats.input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    zo_test::cmc_builder cmc;
    makernote *mkn = zo_mkn_init(0, 1u << 16, 0);
    zo_kvo_handle *h = zo_kvo_init(nullptr, nullptr, nullptr, k_max_width, k_max_height, k_max_sets,
                                   cmc.data(), mkn);
    if (!h) {
        zo_mkn_uninit(mkn);
        return 0;
    }
    zo::byte_reader in(data, size);
    ae_results *out = nullptr;
    for (int runs = 0; runs < 16 && in.remaining() > 0; ++runs) {
        run_script script;
        script.read_from(in);
        out = nullptr;
        zo_kvo_ae_run_v1(h, &script.input, &out);
        zo_fuzz::check_ae_results(out);
        hand_frame(h, in, uint64_t(runs), out);
    }
    zo_kvo_deinit(h);
    zo_mkn_uninit(mkn);
    return 0;
}
