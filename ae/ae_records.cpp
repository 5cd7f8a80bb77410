// The debug records of a computed AE run, one value per exposure of the plan
// (entry 0, the next frame's exposure), written without key.
#include <array>

#include "ae/ae_results.h"
#include "ae/ae_run_context.h"
#include "analysis/frame_view.h"
#include "core/config/makernote_record_ids.h"

namespace zo {

namespace {

// Turns a computed run into makernote records: ae_write_run_records picks values out of the state,
// the results and the frame, and this helper collects one value per exposure through a callable
// before passing them to add_record. T fixes the element type that is written, so it has to suit
// the record id. The local array has ae_exposures entries, which is why n must not exceed that;
// ae_run refuses larger counts before a run starts.
template <typename T, typename Fn>
void add_per_exposure(makernote *mkn, makernote_record id, uint32_t n, Fn value) {
    std::array<T, ae_exposures> values{};
    for (uint32_t i = 0; i < n; ++i) values[i] = value(i);
    add_record(mkn, id, values.data(), n, nullptr);
}

}  // namespace

// Only reads the state, so it has to come after the results are filled in. A state without a
// makernote writes nothing.
void ae_write_run_records(const ae_run_context &run) {
    const ae_state &s = run.s;
    makernote *mkn = s.mkn;
    if (!mkn) return;
    const uint32_t n = run.in.n;
    // Returns a reference, so reading a single field does not copy the whole parameter record.
    const auto entry = [&s](uint32_t i) -> const exposure_parameters & {
        return s.storage.parameters[i][0];
    };
    const debug_record_ids &ids = debug_records;
    add_per_exposure<uint32_t>(mkn, ids.ae_total_target_exposures, n,
                               [&](uint32_t i) { return entry(i).total_target_exposure; });
    add_per_exposure<uint32_t>(mkn, ids.ae_exposure_times_us, n,
                               [&](uint32_t i) { return entry(i).exposure_time; });
    add_per_exposure<float>(mkn, ids.ae_analog_gains, n,
                            [&](uint32_t i) { return entry(i).analog_gain; });
    add_per_exposure<float>(mkn, ids.ae_digital_gains, n, [&](uint32_t i) {
        // stage_gain_at answers 1.0 for a negative index, which would look like a real unity gain;
        // -1 marks a missing stage instead. An index that is set but lies past this exposure's
        // stage count still gives 1.0.
        return s.digital_stage_index >= 0 ? stage_gain_at(entry(i), s.digital_stage_index) : -1.0f;
    });
    add_per_exposure<float>(mkn, ids.ae_stage_3_gains, n, [&](uint32_t i) {
        return s.type3_stage_index >= 0 ? stage_gain_at(entry(i), s.type3_stage_index) : -1.0f;
    });
    add_per_exposure<float>(mkn, ids.ae_apertures, n,
                            [&](uint32_t i) { return entry(i).aperture_fnumber; });
    add_per_exposure<int32_t>(mkn, ids.ae_iso, n, [&](uint32_t i) { return entry(i).iso; });
    const int32_t flags = int32_t(s.results->flags);
    add_record(mkn, ids.ae_result_flags, &flags, 1, nullptr);
    // The requested mode comes first and the applied one second. Each is cut to its low 8 bits.
    const uint8_t modes[2] = {uint8_t(run.in.flicker_mode),
                              uint8_t(s.results->applied_flicker_mode)};
    add_record(mkn, ids.ae_flicker_modes, modes, 2, nullptr);
    // Per exposure: the plan id of the next frame's exposure.
    add_per_exposure<uint32_t>(mkn, ids.ae_run_detail, n,
                               [&](uint32_t i) { return s.storage.plan_ids[i][0]; });
    add_per_exposure<float>(mkn, ids.ae_convergence_distances, n,
                            [&](uint32_t i) { return s.storage.exposures[i].distance; });
    // Read from the frame's own AE data, not from the state's face_hold, which ae_take_frame
    // computes.
    const uint8_t face_hold = zo::frame_view(run.frame).from_ae().face_hold;
    add_record(mkn, ids.ae_face_hold, &face_hold, 1, nullptr);
}

}  // namespace zo
