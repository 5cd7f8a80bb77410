// Arbitrary bytes as saved state for auto focus: creation must take both
// calibration sections or neither, keep whatever it took within the lens
// bins, let the calibration run on it, and export it so that a new state
// reads the same bytes back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "af/af_kvod_validation.h"
#include "af/af_self_calibration.h"
#include "platform/zo_mkn.h"

namespace {

void check(bool ok, int line) {
    if (ok) return;
    std::fprintf(stderr, "af_kvod: check on line %d failed\n", line);
    std::abort();
}
#define CHECK(condition) check((condition), __LINE__)

std::vector<uint8_t> sections_of(af_state *af) {
    const std::span<uint8_t> r = zo::record_bytes(af), p = zo::parameters_bytes(af);
    std::vector<uint8_t> out(r.begin(), r.end());
    out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A few steps of every calibration stage on the loaded state.
void exercise(af_state *af) {
    const int32_t span = 1023;
    for (int32_t p : {0, 7, 300, span}) {
        add_calibration_data(af, p, span - p);
        add_flp(af, p, 1);
        if (update_focus_range_parameters(af) & 3) update_infinity_position(af);
        estimate_percentile_parameters(af);
    }
    for (int16_t res : {int16_t{0}, int16_t{15}, int16_t{-1}}) {
        add_focus_calibration_data(af, res);
        update_calibration_parameters(af, res);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > UINT32_MAX) return 0;
    binary_data blob{const_cast<uint8_t *>(data), static_cast<uint32_t>(size)};
    af_state *af = af_init(nullptr, &blob, nullptr, nullptr);
    if (!af) return 0;  // an injected allocation failure
    const zo::af_lens_bins bins = af->lens_bins;
    const int64_t positions = int64_t{bins.bins} * bins.step;
    CHECK(zo::calibration_record_sound(zo::record_bytes(af), bins));
    CHECK(zo::calibration_parameters_sound(zo::parameters_bytes(af), bins, positions));

    makernote *saved = zo_mkn_init(0, 1u << 20, 0);
    if (saved && af_get_kvod(af, saved) == result_ok) {
        const binary_data again = zo_mkn_prepare(saved, 0);
        if (again.data) {
            af_state *reloaded = af_init(nullptr, &again, nullptr, nullptr);
            if (reloaded) CHECK(sections_of(reloaded) == sections_of(af));
            af_deinit(reloaded);
        }
    }
    zo_mkn_uninit(saved);
    exercise(af);
    CHECK(zo::calibration_record_sound(zo::record_bytes(af), bins));
    af_deinit(af);
    return 0;
}
