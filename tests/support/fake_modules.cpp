/*
 * Provides operation tables for the modules whose functions log their calls in one global
 * fake_world and answer with the results a test has put there. A module's opaque state handle is
 * really a fake_state, made by create(), switched to a new configuration by update() and freed by
 * destroy(). Constructing fake_modules resets the world and installs the tables, and its
 * destructor puts the previous set back. Tests script results and read the recorded arguments
 * through world(), and read the call order through calls_of().
 */
#include "tests/support/fake_modules.h"

#include <algorithm>
#include <cstring>

#include "core/config/t3aplus_tuning.h"
#include "platform/zo_mkn.h"

namespace zo_test {

namespace {

// Global because the operations are plain function pointers made from lambdas without captures,
// which have no other place to keep a test's settings. States created side by side therefore share
// it.
fake_world g_world;

// One type serves the different modules, each using its own result member. The get_results
// functions return addresses inside it, so results obtained from a module end with its deinit.
struct fake_state {
    std::string name;
    tuning_configuration *config = nullptr;
    const uint8_t *tuning_block = nullptr;  // AE keeps a block of the record set
    ae_results ae{};
    af_results af{};
    awb_results awb{};
    tone_results tone{};
    pa_results_v1 pa{};
    pa_results pa_legacy{};
    sa_results sa{};
    scd_results scd{};
    focus_bracketing_results bracket{};
    float debug = 0.0f;
    int lens = 0;
};

// These casts only relabel the pointer. A handle must come from create() before of() may be used
// on it, and must not be dereferenced as the module's own type.
template <typename T>
T *as(fake_state *s) {
    return reinterpret_cast<T *>(s);
}
template <typename T>
fake_state *of(T *s) {
    return reinterpret_cast<fake_state *>(s);
}
template <typename T>
const fake_state *of(const T *s) {
    return reinterpret_cast<const fake_state *>(s);
}

// Entries read like "run:ae" and stand in the order of the calls, so a test can check the sequence
// across modules.
void note(const std::string &what, const std::string &module) {
    g_world.calls.push_back(what + ":" + module);
}

// A read through whatever the state was configured from.
void touch(const fake_state *s) {
    // The volatile read can't be optimized away, so running a module whose configuration was
    // already released is an actual access to freed memory, which a memory checker can report.
    if (s->config && s->config->record_set) {
        volatile uint8_t byte = *reinterpret_cast<const uint8_t *>(s->config->record_set);
        (void)byte;
    }
    if (s->tuning_block) {
        volatile uint8_t byte = *s->tuning_block;
        (void)byte;
    }
}

template <typename T>
T *create(const std::string &module, tuning_configuration *config) {
    // Logged before the absent check, so an init that returns null still shows up in the calls.
    note("init", module);
    if (g_world.absent.count(module)) return nullptr;
    auto *s = new fake_state;
    s->name = module;
    s->config = config;
    return as<T>(s);
}

template <typename T>
void destroy(const std::string &module, T *state) {
    note("deinit", module);
    // A null state is logged too, and deleting it does nothing.
    delete of(state);
}

result_code update(const std::string &module, fake_state *s, tuning_configuration *config) {
    note("update", module);
    // A module without an entry succeeds, so a test lists only the ones that are to fail.
    auto it = g_world.update_result.find(module);
    const result_code rc = it == g_world.update_result.end() ? result_ok : it->second;
    // A failed update leaves the module on its previous configuration.
    if (rc == result_ok && s) s->config = config;
    return rc;
}

tuning_configuration *new_config() {
    auto *config = new tuning_configuration{};
    // As large as a decoded record set: a real module that reads its records
    // finds every slot empty.
    config->record_set = reinterpret_cast<t3aplus_tuning *>(new uint8_t[sizeof(t3aplus_tuning)]{});
    // Counted down again when the configuration is released, so a test can tell from the count
    // whether one leaked.
    ++g_world.live_configs;
    return config;
}

// The fakes use only the addresses of these buffers, as opaque handles for a frame and its
// analysis. The alignment suits the pointer types they are cast to.
alignas(8) uint8_t g_frame[64];
alignas(8) uint8_t g_analysis[64];
// Six arrays of four zero counts, one for each bin pointer of the histogram below.
uint32_t g_bins[6][4];
kvo_histogram g_histogram{4, g_bins[0], g_bins[1], g_bins[2], g_bins[3], g_bins[4], g_bins[5],
                          0, 0,         0,         0,         0,         0};

// The tuning fake hands out real tuning_configuration objects with a zeroed record set. The
// characterization pointer is borrowed: init stores it, rebuild passes it on and deinit doesn't
// free it.
const zo::tuning_configuration_ops k_fake_tuning{
    .init = [](const binary_data *, const nvm_data *, cmc_data *cmc,
               makernote *) -> tuning_configuration * {
        note("init", "tuning");
        if (g_world.absent.count("tuning")) return nullptr;
        tuning_configuration *config = new_config();
        config->cmc = cmc;
        return config;
    },
    .rebuild = [](const tuning_configuration *previous, const binary_data *, const nvm_data *,
                  makernote *, tuning_configuration **out) -> result_code {
        note("update", "tuning");
        *out = new_config();
        (*out)->cmc = previous->cmc;
        // The new configuration is already in *out here, so a scripted failure still leaves the
        // caller with one to release, and live_configs shows whether that happened.
        auto it = g_world.update_result.find("tuning");
        return it == g_world.update_result.end() ? result_ok : it->second;
    },
    .deinit =
        [](tuning_configuration *config) {
            // Null is ignored without a log entry, unlike in destroy().
            if (!config) return;
            note("deinit", "tuning");
            // Allocated as an array of uint8_t in new_config(), so it has to be freed as one.
            delete[] reinterpret_cast<uint8_t *>(config->record_set);
            delete config;
            --g_world.live_configs;
        },
    .ae_tuning_block =
        [](const tuning_configuration *config) {
            // The block is the start of the record set itself, so it lasts only as long as the
            // configuration, and touch() on AE's state reads the same memory.
            return reinterpret_cast<ae_tuning_block *>(config->record_set);
        },
    .selects_gtm = [](const tuning_configuration *) { return g_world.selects_gtm; },
};

const atbx_module_ops k_fake_atbx{
    .init = [](atbx_state *, tuning_configuration *config, uint32_t, uint32_t, uint32_t,
               makernote *, const char *) { return create<atbx_state>("atbx", config); },
    .update_tuning = [](atbx_state *s,
                        tuning_configuration *config) { return update("atbx", of(s), config); },
    .deinit = [](atbx_state *s) { destroy("atbx", s); },
    .frame_init = [](atbx_state *s, uint64_t frame_id, uint64_t, uint8_t, const ae_results *,
                     const statistics_aux_record *, const rgbs_grid *const *, uint32_t,
                     const hdr_rgbs_grid *, const af_grid *const *, uint32_t,
                     const kvo_histogram *const *, uint32_t, const face_state *, uint32_t,
                     const pa_results_v1 *, const shading_table_set *, const awb_results *,
                     const depth_grid *const *, uint32_t, const ir_grid *) -> atbx_frame * {
        note("run", "atbx");
        touch(of(s));
        g_world.frame_id = frame_id;
        // The refusal comes after the logging and the touch, so a rejected frame still counts as a
        // toolbox run and records its frame id.
        return g_world.reject_statistics ? nullptr : reinterpret_cast<atbx_frame *>(g_frame);
    },
    .set_sensor_events =
        [](atbx_state *, const sensor_events *events) {
            note("run", "events");
            // This copies the record but not the arrays it points to. The scalar events are
            // therefore copied separately below, to stay readable once the caller's array is gone;
            // a null array gives an empty list.
            g_world.events = *events;
            g_world.scalar_events.assign(
                events->scalar, events->scalar ? events->scalar + events->num_scalar : nullptr);
            return result_ok;
        },
    .analyze_frame =
        [](atbx_frame *, uint32_t index) {
            // Only exposure 0 has an analysis; other indices get null.
            return index == 0 ? reinterpret_cast<frame_analysis *>(g_analysis) : nullptr;
        },
    .frame_analysis_histogram = [](frame_analysis *) { return &g_histogram; },
    .get_tuning = [](const atbx_state *s) { return of(s)->config; },
    .frame_rgbs_copy = [](const atbx_frame *, uint32_t) { return g_world.rgbs_copy; },
    .current_frame = [](atbx_state *s) { return s ? g_world.current_frame : nullptr; },
    .set_current_frame =
        [](atbx_state *s, atbx_frame *frame) {
            // The current frame is kept in the world and not in the state, so it is shared between
            // toolbox states, and setting it on a null state has no effect.
            if (s) g_world.current_frame = frame;
        },
};

const scd_module_ops k_fake_scd{
    .init = [](tuning_configuration *config, uint32_t, uint32_t, makernote *,
               const char *) { return create<scd_state>("scd", config); },
    .update_tuning = [](scd_state *s,
                        tuning_configuration *config) { return update("scd", of(s), config); },
    .deinit = [](scd_state *s) { destroy("scd", s); },
    .run =
        [](atbx_frame *, scd_state *s) {
            note("run", "scd");
            touch(of(s));
            return g_world.run_result;
        },
    .get_results = [](scd_state *s) { return &of(s)->scd; },
};

// DSD is given no configuration: init stores null, and update_tuning receives the toolbox state,
// so it can only log the call and return the scripted result.
const dsd_module_ops k_fake_dsd{
    .init = [](atbx_state *) { return create<dsd_state>("dsd", nullptr); },
    .update_tuning = [](atbx_state *) { return update("dsd", nullptr, nullptr); },
    .deinit =
        [](dsd_state *s) {
            destroy("dsd", s);
            return result_ok;
        },
    .run =
        [](dsd_state *, atbx_frame *, const af_results *, uint32_t mask) {
            note("run", "dsd");
            g_world.dsd_mask = mask;
            return g_world.dsd_mode;
        },
};

const awb_module_ops k_fake_awb{
    .init = [](tuning_configuration *config, const awb_tuning_override *, uint32_t, uint32_t,
               makernote *, const char *) { return create<awb_state>("awb", config); },
    .update_tuning = [](awb_state *s, tuning_configuration *config,
                        const awb_tuning_override *) { return update("awb", of(s), config); },
    .deinit = [](awb_state *s) { destroy("awb", s); },
    .run =
        [](atbx_frame *, awb_state *s, uint32_t, const awb_cct_range *,
           const awb_white_coordinate *, float convergence_time) {
            note("run", "awb");
            touch(of(s));
            // AWB, AE and SA write the same field, so it holds the value of whichever ran last.
            g_world.convergence_time = convergence_time;
            return g_world.run_result;
        },
    .get_results = [](awb_state *s) { return &of(s)->awb; },
};

const ae_module_ops k_fake_ae{
    .init =
        [](alloc_arena *, ae_tuning_block *block, cmc_data *, const binary_data *kvod, atbx_state *,
           makernote *, const char *) {
            g_world.ae_tuning_block_given = block;
            g_world.kvod_given_to_ae = kvod;
            // AE is configured by a block and not by a tuning configuration, so the config stays
            // null and touch() reads through tuning_block instead. With AE absent there is no
            // state to store the block in.
            ae_state *s = create<ae_state>("ae", nullptr);
            if (s) of(s)->tuning_block = reinterpret_cast<const uint8_t *>(block);
            return s;
        },
    .update_tuning =
        [](alloc_arena *, ae_state *s, atbx_state *, ae_tuning_block *block, cmc_data *) {
            // Called with a null state because there is no configuration to swap. The block is
            // replaced only on success, which keeps AE on its previous block after a failure, as
            // update() does for the others.
            const result_code rc = update("ae", nullptr, nullptr);
            if (rc == result_ok) of(s)->tuning_block = reinterpret_cast<const uint8_t *>(block);
            return rc;
        },
    .deinit = [](ae_state *s) { destroy("ae", s); },
    .calculate_exposure_limits =
        [](ae_tuning_block *, uint32_t, uint32_t, uint32_t n, exposure_limits *) {
            note("run", "ae_limits");
            // Only the exposure count is recorded; the limits the caller passed are left as they
            // were.
            g_world.limits_num_exposures = n;
        },
    .run =
        [](atbx_frame *, ae_state *s, uint32_t, const exposure_coordinate *,
           const exposure_window *, uint32_t, float, float, float convergence_time, uint32_t,
           uint32_t, const ae_feature_switches *, sensor_descriptor *descriptors,
           uint32_t num_descriptors, const int64_t *times, const float *, const int16_t *iso,
           const ae_manual_limits *, const uint32_t *, uint32_t n, uint32_t, uint32_t) {
            note("run", "ae");
            touch(of(s));
            g_world.convergence_time = convergence_time;
            g_world.num_exposures = n;
            // A null array is recorded as an empty list, which tells automatic from manual values;
            // otherwise n entries are copied.
            g_world.manual_times.assign(times, times ? times + n : nullptr);
            g_world.manual_iso.assign(iso, iso ? iso + n : nullptr);
            g_world.descriptors = descriptors;
            g_world.descriptor_count = num_descriptors;
            // Descriptor 0 serves every exposure beyond the count, also for 0.
            g_world.descriptor_copy.assign(
                descriptors, descriptors ? descriptors + std::max(num_descriptors, 1u) : nullptr);
            // The module may rewrite a descriptor mode while it runs.
            if (descriptors && num_descriptors) descriptors[0].mode = 0;
            return g_world.run_result;
        },
    .get_kvod =
        [](ae_state *, makernote *container) {
            const std::vector<uint8_t> &bytes = g_world.ae_kvod;
            // A one-byte record goes in ahead of the payload; the returned result is that of
            // adding the payload.
            zo_mkn_add_record(container, mkn_data_u8, 6, "\x01", 1, nullptr);
            return zo_mkn_add_record(container, mkn_data_u8, 5, bytes.data(),
                                     static_cast<uint32_t>(bytes.size()), nullptr);
        },
    .get_results = [](ae_state *s) { return &of(s)->ae; },
    .get_tuning_block =
        [](ae_state *s) {
            return reinterpret_cast<ae_tuning_block *>(const_cast<uint8_t *>(of(s)->tuning_block));
        },
    .get_requested_limits = [](ae_state *) -> exposure_limits * { return nullptr; },
    .get_debug_value = [](ae_state *s) { return &of(s)->debug; },
};

const af_module_ops k_fake_af{
    .init =
        [](tuning_configuration *config, const binary_data *kvod, makernote *, const char *) {
            g_world.kvod_given_to_af = kvod;
            return create<af_state>("af", config);
        },
    .update_tuning = [](af_state *s,
                        tuning_configuration *config) { return update("af", of(s), config); },
    .deinit = [](af_state *s) { destroy("af", s); },
    .run =
        [](atbx_frame *, af_state *s, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
           const af_focus_window *window, int32_t, uint64_t, const manual_focus_params *, uint8_t) {
            note("run", "af");
            touch(of(s));
            // Without a window the four numbers keep the values of an earlier run, so has_window
            // has to be checked first.
            g_world.has_window = window != nullptr;
            if (window) {
                g_world.window[0] = window->x;
                g_world.window[1] = window->y;
                g_world.window[2] = window->width;
                g_world.window[3] = window->height;
            }
            return g_world.run_result;
        },
    .calculate_focus_distance = [](const lens_model *, int32_t lens_position,
                                   focus_range range) -> uint16_t {
        note("run", "focus_distance");
        g_world.focus_lens_position = lens_position;
        // Returns the first lens position of the range, whatever lens position was asked for: a
        // range starting at 300 gives 300. The result thus shows which range the caller passed.
        return static_cast<uint16_t>(range.lens_positions[0]);
    },
    .calculate_focus_bracketing =
        [](af_state *, uint8_t images, int32_t, int32_t mode) {
            g_world.bracket_mode = mode;
            note("run", "bracket");
            // Twelve images are accepted and thirteen refused; the mode and the call are recorded
            // either way.
            return images > 12 ? result_bad_argument : result_ok;
        },
    .get_kvod =
        [](af_state *, makernote *container) {
            const std::vector<uint8_t> &bytes = g_world.af_kvod;
            zo_mkn_add_record(container, mkn_data_u8, 4, "\x02", 1, nullptr);
            zo_mkn_add_record(container, mkn_data_u8, 2, bytes.data(),
                              static_cast<uint32_t>(bytes.size()), nullptr);
            // Takes one byte from the start of the payload, so af_kvod must not be empty.
            zo_mkn_add_record(container, mkn_data_u8, 3, bytes.data(), 1, nullptr);
            // An error is returned although the records are already in the container, so a test
            // can see what its caller does with output that comes with a failure.
            return result_bad_argument;
        },
    .get_results = [](af_state *s) { return &of(s)->af; },
    .get_bracketing_results = [](af_state *s) { return &of(s)->bracket; },
    .get_lens_model =
        [](const af_state *s) { return reinterpret_cast<const lens_model *>(&of(s)->lens); },
    .get_tuned_focus_range =
        [](const af_state *) { return static_cast<const focus_range *>(&g_world.tuned_range); },
    .get_adjusted_focus_range =
        [](const af_state *) { return static_cast<const focus_range *>(&g_world.adjusted_range); },
};

// GBCE and GTM both keep their results in the tone member, each in a state of its own.
const gbce_module_ops k_fake_gbce{
    .init = [](alloc_arena *, tuning_configuration *config, atbx_state *, makernote *,
               const char *) { return create<gbce_state>("gbce", config); },
    .update_tuning = [](gbce_state *s, atbx_state *,
                        tuning_configuration *config) { return update("gbce", of(s), config); },
    .deinit = [](gbce_state *s) { destroy("gbce", s); },
    .run =
        [](atbx_frame *, const tone_run_input *, gbce_state *s) {
            note("run", "gbce");
            touch(of(s));
            return g_world.run_result;
        },
    .get_results = [](gbce_state *s) { return &of(s)->tone; },
};

const gtm_module_ops k_fake_gtm{
    .init = [](alloc_arena *, tuning_configuration *config, atbx_state *, makernote *,
               const char *) { return create<gtm_state>("gtm", config); },
    .update_tuning = [](gtm_state *s, atbx_state *,
                        tuning_configuration *config) { return update("gtm", of(s), config); },
    .deinit = [](gtm_state *s) { destroy("gtm", s); },
    .run =
        [](atbx_frame *, gtm_state *s) {
            note("run", "gtm");
            touch(of(s));
            return g_world.run_result;
        },
    .get_results = [](gtm_state *s) { return &of(s)->tone; },
    .set_run_input =
        [](gtm_state *, uint8_t feature_override, float ev_shift) {
            // These inputs are stored without a log entry, so the calls list shows only GTM's run.
            g_world.gtm_override = feature_override;
            g_world.gtm_ev_shift = ev_shift;
        },
};

// PA has no update operation, so its state keeps the configuration from init. touch() reads
// through that one and not through the one passed to run, so it must still be alive at each run.
const pa_module_ops k_fake_pa{
    .init = [](tuning_configuration *config, makernote *,
               const char *) { return create<pa_state>("pa", config); },
    .deinit = [](pa_state *s) { destroy("pa", s); },
    .run =
        [](pa_state *s, tuning_configuration *, atbx_frame *, const awb_results *,
           const exposure_parameters *, const float *, uint8_t) {
            note("run", "pa");
            touch(of(s));
            // Copied at run time, so a pa_output set by a test reaches get_results only after the
            // next run.
            of(s)->pa = g_world.pa_output;
        },
    .get_results = [](pa_state *s) { return &of(s)->pa; },
    .get_legacy_results = [](pa_state *s) { return &of(s)->pa_legacy; },
};

const sa_module_ops k_fake_sa{
    .init = [](tuning_configuration *config, makernote *,
               const char *) { return create<sa_state>("sa", config); },
    .deinit = [](sa_state *s) { destroy("sa", s); },
    .run =
        [](sa_state *s, tuning_configuration *, atbx_frame *, const awb_results *,
           const frame_params *, float convergence_time) {
            note("run", "sa");
            touch(of(s));
            g_world.convergence_time = convergence_time;
        },
    .get_results = [](sa_state *s) { return &of(s)->sa; },
};

}  // namespace

// The reference stays good across tests, since a reset assigns to the same object; pointers into
// its vectors don't.
fake_world &world() {
    return g_world;
}

const zo::module_set &fake_module_set() {
    // Filled by position, so the order has to be that of the members of zo::module_set. The tables
    // have different types, so two swapped entries don't compile.
    static const zo::module_set set{&k_fake_tuning, &k_fake_atbx, &k_fake_scd, &k_fake_awb,
                                    &k_fake_ae,     &k_fake_af,   &k_fake_dsd, &k_fake_gtm,
                                    &k_fake_gbce,   &k_fake_pa,   &k_fake_sa};
    return set;
}

// The installed set is saved before the body replaces it. Nested instances must end in reverse
// order to restore the right one, and an inner one clears what the outer one had scripted and
// recorded.
fake_modules::fake_modules() : previous_(zo::installed_modules()) {
    g_world = fake_world{};
    zo::installed_modules() = fake_module_set();
}

fake_modules::~fake_modules() {
    zo::installed_modules() = previous_;
}

std::vector<std::string> calls_of(const std::string &prefix) {
    std::vector<std::string> out;
    // rfind() from position 0 tests for a prefix, which is then cut off: "run:" turns "run:ae"
    // into "ae". The prefix "run:ae" also matches "run:ae_limits" and yields "_limits".
    for (const std::string &call : g_world.calls)
        if (call.rfind(prefix, 0) == 0) out.push_back(call.substr(prefix.size()));
    return out;
}

}  // namespace zo_test
