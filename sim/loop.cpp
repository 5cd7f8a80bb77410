/*
 * Feeds simulated frames to a library instance and hands its decisions back to the simulated
 * camera, so that one frame's results shape the frames after it. A session owns the buffers the
 * instance is created from, and its step takes one frame through rendering, sensor events and
 * statistics, then exposure, white balance and focus, then tone, adaptors and detectors, and last
 * the camera update. The three run_ methods take no arguments: step passes them the frame and
 * record through members and picks up their results the same way, so they can run inline or on
 * threads. The free functions at the end wrap a session into whole runs.
 */
#include "sim/loop.h"

#include <algorithm>
#include <memory>

#include "platform/zo_mkn.h"
#include "sim/tone_tuning.h"

namespace sim {

namespace {

// The id is the little-endian 16-bit value at bytes 6 and 7, so bytes 0x34, 0x12 give 0x1234. A
// record shorter than 8 bytes reads as id 0 and therefore matches any other record whose id is 0.
uint16_t record_id(const std::vector<uint8_t> &record) {
    return record.size() >= 8 ? static_cast<uint16_t>(record[6] | record[7] << 8) : 0;
}

// A replacement keeps the position of the record it replaces; new ids go to the end. The search
// also covers records appended by earlier passes, so of two extras with the same id the later one
// wins.
std::vector<std::vector<uint8_t>> merged_records(const camera_module &module,
                                                 const std::vector<std::vector<uint8_t>> &extra) {
    std::vector<std::vector<uint8_t>> records = module.tuning_records();
    for (const auto &r : extra) {
        auto same = std::find_if(records.begin(), records.end(),
                                 [&](const auto &mine) { return record_id(mine) == record_id(r); });
        if (same != records.end())
            *same = r;
        else
            records.push_back(r);
    }
    return records;
}

// Needs at least one entry in r.exposures, which run_ae checks before calling. The headline
// exposure comes from entry 0; its time and gains keep their defaults when it has no parameters.
ae_sample sample(const ae_results &r) {
    ae_sample s;
    const ae_exposure_result &e = r.exposures[0];
    if (e.parameters) {
        s.exposure_time_us = e.parameters[0].exposure_time;
        s.analog_gain = e.parameters[0].analog_gain;
        s.digital_gain = e.parameters[0].digital_gain;
    }
    s.exposure_count = r.exposure_count;
    // The plan arrays take at most the first ten entries, while exposure_count above is stored
    // uncapped: a count of 12 is recorded as 12 with ten entries filled.
    for (uint32_t k = 0; k < std::min<uint32_t>(r.exposure_count, 10); ++k) {
        const ae_exposure_result &x = r.exposures[k];
        if (x.parameters) s.plan_totals[k] = x.parameters[0].total_target_exposure;
        s.plan_converged[k] = x.converged != 0;
        s.plan_distance_ev[k] = x.distance;
    }
    s.converged = e.converged != 0;
    s.distance_ev = e.distance;
    s.lux = r.lux;
    s.flicker_mode = r.applied_flicker_mode;
    if (r.flash && r.flash_count > 0) {
        s.flash_status = r.flash[0].status;
        s.flash_power = r.flash[0].power;
    }
    if (r.aperture) {
        s.iris_command = r.aperture->iris_command;
        s.iris_position = r.aperture->iris_position;
    }
    return s;
}

awb_sample sample(const awb_results &r) {
    return {r.accurate_r_per_g,         r.accurate_b_per_g, r.final_r_per_g, r.final_b_per_g, r.cct,
            r.distance_from_convergence};
}

af_sample sample(const af_results &r) {
    return {r.status, r.focus_distance_mm, r.next_lens_position, r.lens_action,
            r.final_position_reached != 0};
}

tone_sample sample(const tone_results &r) {
    tone_sample s;
    s.gamma_lut_size = r.gamma_lut_size;
    s.tone_map_lut_size = r.tone_map_lut_size;
    // The middle entry stands for the whole curve: a table of 1024 gives entry 512, a table of 1
    // gives entry 0.
    if (r.gamma_lut_g && r.gamma_lut_size > 0) s.gamma_mid = r.gamma_lut_g[r.gamma_lut_size / 2];
    if (r.tone_map_lut) s.tone_map.assign(r.tone_map_lut, r.tone_map_lut + r.tone_map_lut_size);
    return s;
}

pa_sample sample(const pa_results_v1 &r) {
    pa_sample s;
    std::copy(std::begin(r.color_gains), std::end(r.color_gains), s.color_gains.begin());
    std::copy(std::begin(r.ccm), std::end(r.ccm), s.ccm.begin());
    s.saturation_factor = r.saturation_factor;
    return s;
}

sa_sample sample(const sa_results &r) {
    return {r.updated != 0, r.width, r.height, r.luma_shading_strength};
}

// White balance's inputs, the same before streaming as on every frame.
awb_run_input_v1 awb_input(const loop_options &options) {
    awb_run_input_v1 in{};
    in.operation_mode = options.awb_operation_mode;
    in.manual_convergence_time = -1.0f;
    return in;
}

}  // namespace

// The initialisers depend on the members' declaration order, because camera_ is built on *module_.
// In the body, tuning_, nvm_ and makernote_ must be filled before create_instance, which reads all
// three. A failed creation does not throw; it leaves handle_ null for created() to report.
loop_session::loop_session(const scene &s, uint64_t seed, const loop_options &options)
    : options_(options),
      module_(options.shared_module ? options.shared_module
                                    : std::make_shared<const camera_module>(options.module)),
      camera_(*module_, s, seed, options.camera) {
    const statistics_options &so = camera_.options().statistics;
    tuning_ = module_->tuning_file(merged_records(*module_, options.tuning_records));
    nvm_ = module_->nvm();
    makernote_ = zo_mkn_init(0, 1u << 20, 0);
    // The blob points into the session's own copy of the options, not the caller's. The const_cast
    // is there because binary_data holds a non-const pointer.
    const binary_data kvod_blob{const_cast<uint8_t *>(options_.kvod.data()),
                                static_cast<uint32_t>(options_.kvod.size())};
    handle_ = create_instance(options_.kvod.empty() ? nullptr : &kvod_blob);
    const binary_data tuning_blob{tuning_.data(), static_cast<uint32_t>(tuning_.size())};
    if (options.toolbox)
        probe_ =
            std::make_unique<toolbox_probe>(tuning_blob, module_->characterization(), so.grid_width,
                                            so.grid_height, std::max<uint32_t>(so.exposures, 1));
    descriptor_ = module_->descriptor();
    const sensor_spec &ss = module_->spec().sensor;
    crop_ = {0, 0, ss.active_width, ss.active_height, {}};
    if (handle_ && options.start_colour) program_start_colour();
    // The threads come last because their callbacks use the instance and the camera. The lambdas
    // capture nothing, so the session travels as the void pointer.
    if (handle_ && options.module_threads)
        threads_ = std::make_unique<module_threads>(
            [](void *self) { static_cast<loop_session *>(self)->run_ae(); },
            [](void *self) { static_cast<loop_session *>(self)->run_awb(); },
            [](void *self) { static_cast<loop_session *>(self)->run_af(); }, this);
}

// Also called by round_trip_saved_state, which tears the old instance down first; that order
// matters because assigning cmc_ frees the characterization the old instance was given. The edit
// callback runs again on each fresh characterization, while tuning, NVM and makernote are reused.
// Returns null on failure.
zo_kvo_handle *loop_session::create_instance(const binary_data *saved_state) {
    const statistics_options &so = camera_.options().statistics;
    // The instance patches its characterization in place: this one is its own.
    cmc_ = module_->characterization();
    if (options_.edit_characterization) options_.edit_characterization(*cmc_->data());
    const binary_data tuning_blob{tuning_.data(), static_cast<uint32_t>(tuning_.size())};
    const binary_data nvm_blob{nvm_.data(), static_cast<uint32_t>(nvm_.size())};
    // A configured exposure count of 0 is passed as 1.
    return zo_kvo_init(&tuning_blob, options_.nvm ? &nvm_blob : nullptr, saved_state, so.grid_width,
                       so.grid_height, std::max<uint32_t>(so.exposures, 1), cmc_->data(),
                       makernote_);
}

// The threads go first, since their callbacks call into the instance. The instance goes before the
// makernote it writes to, and the tuning, NVM and characterization outlive both as members.
loop_session::~loop_session() {
    threads_.reset();
    zo_kvo_deinit(handle_);
    zo_mkn_uninit(makernote_);
}

// A camera stack programs the ISP before it streams, so that the first frame
// already comes back through colour gains and a matrix: white balance's
// starting white point, turned into them by the parameter adaptor.
void loop_session::program_start_colour() {
    const awb_run_input_v1 awb_in = awb_input(options_);
    awb_results *awb = nullptr;
    // A failure here or in the adaptor run returns quietly, leaving the ISP as it was; the session
    // itself still counts as created.
    if (zo_kvo_awb_run_v1(handle_, &awb_in, &awb) != result_ok || !awb) return;
    pa_run_input_v1 pa_in{};
    pa_in.awb_results = awb;
    pa_results_v1 *pa = nullptr;
    if (zo_kvo_pa_run_v1(handle_, &pa_in, &pa) != result_ok || !pa) return;
    camera_.set_isp(awb, pa, nullptr);
}

// Runs inside step, which has set record_ and already incremented frames_, so frame f sees frames_
// == f + 1. Leaves its result in ae_ for the rest of step.
void loop_session::run_ae() {
    const loop_options &options = options_;
    frame_record &rec = *record_;
    ae_run_input_v1 ae_in{};
    ae_in.num_exposures = camera_.options().statistics.exposures;
    ae_in.frame_use = options.frame_use;
    ae_in.flash_mode = options.ae_flash_mode;
    ae_in.operation_mode = options.ae_operation_mode;
    ae_in.feature_switches = &options.ae_switches;
    ae_in.manual_limits = &options.ae_limits;
    ae_in.metering_mode = options.ae_metering_mode;
    ae_in.priority_mode = options.ae_priority_mode;
    ae_in.flicker_reduction_mode = options.flicker_reduction_mode;
    ae_in.sensor_descriptors = &descriptor_;
    ae_in.num_sensor_descriptors = 1;
    ae_in.ev_shift = options.ev_shift;
    ae_in.manual_convergence_time = -1.0f;
    // With still_capture_from at 5, frame 5 is the first to pass, as frames_ is then 6.
    if (options.still_capture_from >= 0 && frames_ > options.still_capture_from) {
        ae_in.frame_use = 1;
        ae_in.manual_convergence_time = 0.0f;
    }
    const size_t f = static_cast<size_t>(frames_ - 1);
    // Kept in a member because ae_in takes its address. A 0 leaves the pointer unset, so with
    // entries {0, 10000} frame 0 is automatic, frame 1 asks for 10000, and later frames use
    // manual_exposure_us.
    manual_time_us_ = f < options.manual_exposure_by_frame.size()
                          ? options.manual_exposure_by_frame[f]
                          : options.manual_exposure_us;
    if (manual_time_us_) ae_in.manual_exposure_times = &manual_time_us_;
    if (options.manual_gain > 0.0f) ae_in.manual_analog_gains = &options.manual_gain;
    ae_results *ae = nullptr;
    rec.ae.rc = zo_kvo_ae_run_v1(handle_, &ae_in, &ae);
    // ae_ stays null unless there is at least one exposure, so later code can index exposures[0]
    // after a plain null check. The return code is recorded either way.
    ae_ = ae && ae->exposures && ae->exposure_count > 0 ? ae : nullptr;
    if (ae_) {
        rec.ae.value = sample(*ae_);
        // The target average its metering set on this frame.
        if (const float *target = zo_kvo_ae_get_debug_info(handle_))
            rec.ae.value->target_average = *target;
    }
}

void loop_session::run_awb() {
    frame_record &rec = *record_;
    const awb_run_input_v1 awb_in = awb_input(options_);
    // Cleared first so that a call that hands out nothing cannot leave the previous frame's
    // pointer behind.
    awb_ = nullptr;
    rec.awb.rc = zo_kvo_awb_run_v1(handle_, &awb_in, &awb_);
    if (awb_) rec.awb.value = sample(*awb_);
}

void loop_session::run_af() {
    const loop_options &options = options_;
    frame_record &rec = *record_;
    af_run_input af_in{};
    af_in.frame_use = options.frame_use;
    af_in.lens_position = frame_->settings.lens_position;
    // A negative shift wraps to a large unsigned value and the sum wraps back: start 5000 with
    // shift -2000 gives 3000.
    af_in.lens_movement_start_timestamp = frame_->settings.lens_move_start_us +
                                          static_cast<uint64_t>(options.lens_timestamp_shift_us);
    af_in.focus_mode = options.focus_mode;
    af_in.focus_range = options.focus_range;
    af_in.focus_metering_mode = options.focus_metering_mode;
    af_in.flash_mode = options.ae_flash_mode;
    // True on the first frame alone, because step has already counted it.
    af_in.trigger_new_search = frames_ == 1;
    af_ = nullptr;
    rec.af.rc = zo_kvo_af_run(handle_, &af_in, &af_);
    if (af_) rec.af.value = sample(*af_);
}

// Returns a copy, since the exported bytes belong to the instance and would not outlive it.
std::vector<uint8_t> loop_session::kvod_data() {
    binary_data out{};
    if (!handle_ || zo_kvo_get_kvod_data(handle_, &out) != result_ok || !out.data) return {};
    const auto *bytes = static_cast<const uint8_t *>(out.data);
    return {bytes, bytes + out.size};
}

// The order is fixed: inputs go in before any module runs, later modules use the results of
// earlier ones, and the camera changes only at the end, so this frame's decisions affect later
// renders. Without a record the samples go to a scratch one, and the toolbox and face probes are
// skipped.
void loop_session::step(frame_record *record) {
    const loop_options &options = options_;
    zo_kvo_handle *h = handle_;
    const frame &fr = camera_.render();
    frame_record scratch;
    frame_record &rec = record ? *record : scratch;
    const int f = frames_++;
    if (record) {
        rec.frame = f;
        rec.timestamp_us = fr.statistics.frame_timestamp;
        rec.truth = fr.truth;
        rec.applied = fr.settings;
    }
    if (options.rendered) options.rendered(fr);
    zo_kvo_sensor_events_set_v1(h, &fr.events);
    rec.statistics = zo_kvo_statistics_set_v4(h, &fr.statistics);
    if (record && probe_) {
        // Auto exposure's own target is modelled for single exposures.
        const metering_inputs metering{
            0, fr.settings.flash_status == 2 || fr.settings.flash_status == 3,
            options_.ae_priority_mode, options_.ev_shift};
        const bool single = camera_.options().statistics.exposures <= 1;
        toolbox_sample t;
        if (probe_->take(fr.statistics, fr.events, single ? &metering : nullptr, t))
            rec.toolbox = t;
    }
    // Publishes the frame and record to the run_ methods. Each of them writes only its own part of
    // the record and its own result pointer, so the three do not collide when threaded.
    frame_ = &fr;
    record_ = &rec;

    // Auto exposure first: white balance, the tone module and the adaptors
    // read its facts. Focus depends on neither.
    if (threads_) {
        threads_->run_frame();
    } else {
        run_ae();
        run_awb();
        run_af();
    }
    ae_results *ae = ae_;
    awb_results *awb = awb_;
    af_results *af = af_;

    tone_run_input tone_in{options.gbce_level, options.tone_map_level, options.ev_shift, 0};
    tone_results *tone = nullptr;
    rec.tone.rc = zo_kvo_gbce_run(h, &tone_in, &tone);
    if (tone) rec.tone.value = sample(*tone);

    // The adaptors' copy of white balance's results, as a caller hands it.
    awb_results adaptor_awb{};
    // Edits reach only the two adaptors; the set_isp call at the end still gets the library's own
    // results.
    const awb_results *awb_in = awb;
    if (awb && options.edit_adaptor_awb) {
        adaptor_awb = *awb;
        options.edit_adaptor_awb(adaptor_awb);
        awb_in = &adaptor_awb;
    }
    pa_run_input_v1 pa_in{};
    pa_in.awb_results = awb_in;
    if (options.pa_gain_multipliers) pa_in.color_gains = options.pa_gain_multipliers->data();
    const ae_exposure_result &applied = fr.statistics.ae_results->exposures[0];
    // When auto exposure returned nothing usable, the adaptor gets the exposure this frame was
    // taken with, from the statistics.
    pa_in.exposure_parameters = ae && ae->exposures[0].parameters ? &ae->exposures[0].parameters[0]
                                                                  : &applied.parameters[0];
    pa_results_v1 *pa = nullptr;
    rec.pa.rc = zo_kvo_pa_run_v1(h, &pa_in, &pa);
    if (pa) rec.pa.value = sample(*pa);

    sa_run_input_v1 sa_in{&crop_, awb_in, -1.0f};
    sa_results *sa = nullptr;
    rec.sa.rc = zo_kvo_sa_run_v2(h, &sa_in, &sa);
    if (sa) rec.sa.value = sample(*sa);

    dsd_run_input dsd_in{af, options.scene_mode_mask};
    dsd_results mode = dsd_mode_none;
    rec.dsd.rc = zo_kvo_dsd_run(h, &dsd_in, &mode);
    // The mode is a plain value rather than a pointer, so the return code decides whether it is
    // recorded.
    if (rec.dsd.rc == result_ok) rec.dsd.value = mode;

    scd_results *scd = nullptr;
    rec.scd.rc = zo_kvo_scd_run(h, &scd);
    if (scd) rec.scd.value = *scd;

    if (options.outputs) options.outputs({h, ae, awb, af, tone, pa, sa, scd, &fr.statistics});

    if (record && options.face_probe) {
        rec.faces = options.face_probe(h);
        // A negative face count is recorded as 0.
        if (rec.faces && fr.statistics.faces)
            rec.faces->detected = uint32_t(std::max(fr.statistics.faces->num_faces, 0));
    }

    // What the modules asked for reaches the camera.
    if (ae) camera_.apply_ae(*ae);
    if (af && af->lens_action == 1) camera_.move_lens(af->next_lens_position);
    const bool colour_held = options.colour_held_from >= 0 && f >= options.colour_held_from;
    // With colour_held_from at 3, frames 0 to 2 update colour and frame 3 onwards passes null for
    // both colour results. Shading is still passed on.
    camera_.set_isp(colour_held ? nullptr : awb, colour_held ? nullptr : pa, sa);
    // Both may point at things that end with this step, such as the scratch record.
    frame_ = nullptr;
    record_ = nullptr;
}

// Moving the old vector keeps its heap buffer at the same address, so pointers into it stay valid.
// The merge starts from the module's own records, so replacements from an earlier retune do not
// carry over unless passed again.
result_code loop_session::retune(const std::vector<std::vector<uint8_t>> &records) {
    earlier_tunings_.push_back(std::move(tuning_));
    tuning_ = module_->tuning_file(merged_records(*module_, records));
    const binary_data blob{tuning_.data(), static_cast<uint32_t>(tuning_.size())};
    return zo_kvo_set_tuning(handle_, &blob);
}

std::string loop_session::tone_module() const {
    return tuning_selects_gtm(tuning_) ? "GTM" : "GBCE";
}

// Each pass makes a fresh record, so the callback may move from it. A count of 0 or less does
// nothing.
void stream_frames(loop_session &session, int frames,
                   const std::function<void(frame_record &)> &each) {
    for (int f = 0; f < frames; ++f) {
        frame_record rec;
        session.step(&rec);
        each(rec);
    }
}

// If creation fails, the run comes back with created false and no frames.
run run_loop(const scene &s, int frames, uint64_t seed, const loop_options &options) {
    run out;
    out.scene_name = s.name;
    out.seed = seed;
    loop_session session(s, seed, options);
    out.created = session.created();
    if (!out.created) return out;
    out.tone_module = session.tone_module();
    // A negative count would convert to a huge size, hence the floor at 0.
    out.frames.reserve(frames > 0 ? frames : 0);
    stream_frames(session, frames,
                  [&out](frame_record &rec) { out.frames.push_back(std::move(rec)); });
    return out;
}

// Runs 150 frames of the stilled scene and starts the camera from the last frame's first applied
// exposure. Callbacks in the options fire during this run too. If it fails, the options come back
// unchanged.
loop_options settled_start(const scene &s, loop_options options, uint64_t seed) {
    scene still = s;
    still.pan_x = still.pan_y = 0.0;
    still.cuts.clear();
    still.start.light.changes.clear();
    still.flashes.clear();
    const run r = run_loop(still, 150, seed, options);
    if (r.created && !r.frames.empty()) {
        const exposure_setting &e = r.frames.back().applied.exposures[0];
        // Adding 0.5 rounds to the nearest microsecond: 9999.6 becomes 10000. The two gains are
        // folded into one.
        options.camera.initial_exposure_us = static_cast<uint32_t>(e.time_us + 0.5);
        options.camera.initial_gain = static_cast<float>(e.analog_gain * e.digital_gain);
    }
    return options;
}

}  // namespace sim
