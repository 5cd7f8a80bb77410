// Recording stand-ins for the tuning configuration and every module, one
// operations record each. A fake_modules scope installs all of them over a
// fresh world; replace_module swaps a single record. Each fake appends its
// name to calls and keeps the arguments the tests look at. Fake states keep the configuration
// they were given and read it on every run, so a configuration released too
// early shows up under AddressSanitizer.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/config/focus_range.h"
#include "core/frame/module_set.h"
#include "zo_kvo.h"

namespace zo_test {

struct fake_world {
    // Creation: modules named here return no state ("tuning", "atbx", "scd",
    // "awb", "ae", "af", "dsd", "gtm", "gbce", "pa", "sa").
    std::set<std::string> absent;
    // Update results by module name ("tuning" is the rebuild); missing = 0.
    std::map<std::string, result_code> update_result;
    bool selects_gtm = false;
    bool reject_statistics = false;
    result_code run_result = result_ok;

    std::vector<std::string> calls;
    int live_configs = 0;

    // Arguments seen.
    const void *ae_tuning_block_given = nullptr;
    const binary_data *kvod_given_to_ae = nullptr;
    const binary_data *kvod_given_to_af = nullptr;
    float convergence_time = 0.0f;
    uint32_t num_exposures = 0;
    std::vector<int64_t> manual_times;
    std::vector<int16_t> manual_iso;
    const sensor_descriptor *descriptors = nullptr;
    std::vector<sensor_descriptor> descriptor_copy;
    uint32_t descriptor_count = 0;
    bool has_window = false;
    int32_t window[4] = {};
    uint8_t gtm_override = 0;
    float gtm_ev_shift = 0.0f;
    uint32_t dsd_mask = 0;
    int32_t dsd_mode = 0;
    uint32_t limits_num_exposures = 0;
    sensor_events events{};
    std::vector<sensor_event_scalar> scalar_events;
    uint64_t frame_id = 0;
    atbx_frame *current_frame = nullptr;  // what the fake toolbox hands the runs
    const rgbs_grid *rgbs_copy = nullptr;
    focus_range tuned_range{};
    focus_range adjusted_range{};
    int32_t focus_lens_position = 0;
    const focus_range *focus_range_used = nullptr;
    int32_t bracket_mode = 0;
    // Bytes the fake AF and AE add to the saved state, one record each.
    std::vector<uint8_t> af_kvod = {1, 2, 3};
    std::vector<uint8_t> ae_kvod = {7, 8};
    pa_results_v1 pa_output{};
};

fake_world &world();

// The fakes of every module, as one set.
const zo::module_set &fake_module_set();

// Installs the fakes over a fresh world for the instances created while it
// lives; restores the set it found when it ends.
class fake_modules {
public:
    fake_modules();
    ~fake_modules();
    fake_modules(const fake_modules &) = delete;
    fake_modules &operator=(const fake_modules &) = delete;
    fake_world &operator*() { return world(); }
    fake_world *operator->() { return &world(); }

private:
    zo::module_set previous_;
};

// Replaces one record of the installed set, e.g.
// replace_module ae(&zo::module_set::ae, my_ae_ops), for the instances created
// while it lives.
template <typename Ops>
class replace_module {
public:
    replace_module(const Ops *zo::module_set::*slot, const Ops &ops)
        : slot_(slot), previous_(zo::installed_modules().*slot) {
        zo::installed_modules().*slot_ = &ops;
    }
    ~replace_module() { zo::installed_modules().*slot_ = previous_; }
    replace_module(const replace_module &) = delete;
    replace_module &operator=(const replace_module &) = delete;

private:
    const Ops *zo::module_set::*slot_;
    const Ops *previous_;
};

// The calls whose names start with the prefix, in order ("init:" etc.).
std::vector<std::string> calls_of(const std::string &prefix);

}  // namespace zo_test
