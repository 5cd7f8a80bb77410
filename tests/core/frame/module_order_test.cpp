// The order in which the frame creates, re-tunes and destroys its modules, and
// what a failure on the way leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/fake_modules.h"
#include "tests/support/log_capture.h"
#include "zo_kvo.h"

namespace {

using strings = std::vector<std::string>;

// Compares the calls that fake modules record while an instance is created, re-tuned and
// destroyed. calls_of picks the calls with one prefix and gives the module names; several tests
// clear the calls after creation so that re-tuning is seen alone. live_configs counts the tuning
// configurations still held: one after a complete re-tuning, two when a module is left behind on
// an older one, none after zo_kvo_deinit. Runs placed after a re-tuning make modules read their
// configuration, so that one released too early can be noticed.
const binary_data k_tuning{const_cast<char *>("tuning"), 6};

zo_kvo_handle *create() {
    return zo_kvo_init(&k_tuning, nullptr, nullptr, 32, 24, 2, nullptr, nullptr);
}

TEST(ModuleOrder, Creation) {
    zo_test::fake_modules fakes;
    zo_kvo_handle *handle = create();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(zo_test::calls_of("init:"),
              (strings{"tuning", "atbx", "scd", "awb", "ae", "af", "dsd", "gbce", "pa", "sa"}));
    zo_kvo_deinit(handle);
}

TEST(ModuleOrder, Destruction) {
    zo_test::fake_modules fakes;
    zo_kvo_deinit(create());
    // Not the reverse of creation: ae is made fifth but goes first, and the tuning goes seventh,
    // ahead of atbx, sa and scd.
    EXPECT_EQ(zo_test::calls_of("deinit:"),
              (strings{"ae", "awb", "af", "gbce", "pa", "dsd", "tuning", "atbx", "sa", "scd"}));
    EXPECT_EQ(fakes->live_configs, 0);
}

TEST(ModuleOrder, RetuningUpdatesInPlaceAndRebuildsTheAdaptors) {
    zo_test::fake_modules fakes;
    zo_kvo_handle *handle = create();
    fakes->calls.clear();
    EXPECT_EQ(zo_kvo_set_tuning(handle, &k_tuning), result_ok);
    // The old configuration is released last, by deinit:tuning, once the modules have been moved
    // and both adaptors rebuilt. Releasing it sooner would leave a module holding freed memory.
    EXPECT_EQ(fakes->calls,
              (strings{"update:tuning", "update:atbx", "update:scd", "update:awb", "update:ae",
                       "update:af", "update:gbce", "update:dsd", "deinit:pa", "init:pa",
                       "deinit:sa", "init:sa", "deinit:tuning"}));
    EXPECT_EQ(fakes->live_configs, 1);
    zo_kvo_deinit(handle);
}

TEST(ModuleOrder, GtmChoiceHoldsForTheInstance) {
    zo_test::fake_modules fakes;
    fakes->selects_gtm = true;
    zo_kvo_handle *handle = create();
    fakes->selects_gtm = false;
    ASSERT_EQ(zo_kvo_set_tuning(handle, &k_tuning), result_ok);
    zo_kvo_deinit(handle);
    // The calls were not cleared after creation, so the second pa and sa at the end come from the
    // re-tuning, which makes no gbce although the selection has changed.
    EXPECT_EQ(zo_test::calls_of("init:"), (strings{"tuning", "atbx", "scd", "awb", "ae", "af",
                                                   "dsd", "gtm", "pa", "sa", "pa", "sa"}));
    // Index 6 follows tuning, atbx, scd, awb, ae and af, the place gbce takes in an instance that
    // uses GBCE.
    EXPECT_EQ(zo_test::calls_of("update:").at(6), "gtm");
    const strings deinit = zo_test::calls_of("deinit:");
    EXPECT_EQ(std::count(deinit.begin(), deinit.end(), "gbce"), 0);
}

TEST(ModuleOrder, AbsentModulesStayAbsent) {
    zo_test::fake_modules fakes;
    fakes->absent = {"scd", "ae", "pa"};
    zo_kvo_handle *handle = create();
    ASSERT_NE(handle, nullptr);
    // From here the fakes could be created, yet re-tuning must not add them: scd and ae get no
    // update, and of the two adaptors only sa is rebuilt.
    fakes->absent.clear();
    fakes->calls.clear();
    ASSERT_EQ(zo_kvo_set_tuning(handle, &k_tuning), result_ok);
    EXPECT_EQ(zo_test::calls_of("update:"),
              (strings{"tuning", "atbx", "awb", "af", "gbce", "dsd"}));
    EXPECT_EQ(zo_test::calls_of("init:"), (strings{"sa"}));
    zo_kvo_deinit(handle);
}

// One failing module, the code zo_kvo_set_tuning must pass on unchanged, and the updates up to and
// including the failing one.
struct failing_update {
    const char *module;
    result_code rc;
    strings updated;  // updates attempted, in order
};

class RetuneFailure : public ::testing::TestWithParam<failing_update> {};

// Each module keeps reading the configuration it was last given; the runs
// below read through it, so a configuration released while a module still
// holds it is caught by AddressSanitizer.
TEST_P(RetuneFailure, StopsAndKeepsEveryConfigurationInUseAlive) {
    const failing_update &c = GetParam();
    zo_test::fake_modules fakes;
    zo_kvo_handle *handle = create();
    fakes->update_result[c.module] = c.rc;
    fakes->calls.clear();
    EXPECT_EQ(zo_kvo_set_tuning(handle, &k_tuning), c.rc);
    EXPECT_EQ(zo_test::calls_of("update:"), c.updated);

    ae_run_input_v1 ae{};
    awb_run_input_v1 awb{};
    af_run_input af{};
    tone_run_input tone{};
    ae_results *ae_out = nullptr;
    awb_results *awb_out = nullptr;
    af_results *af_out = nullptr;
    tone_results *tone_out = nullptr;
    zo_kvo_ae_run_v1(handle, &ae, &ae_out);
    zo_kvo_awb_run_v1(handle, &awb, &awb_out);
    zo_kvo_af_run(handle, &af, &af_out);
    zo_kvo_gbce_run(handle, &tone, &tone_out);

    // A later complete re-tuning moves everyone and releases the rest.
    fakes->update_result.clear();
    EXPECT_EQ(zo_kvo_set_tuning(handle, &k_tuning), result_ok);
    EXPECT_EQ(fakes->live_configs, 1);
    zo_kvo_deinit(handle);
    EXPECT_EQ(fakes->live_configs, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Frame, RetuneFailure,
    ::testing::Values(
        failing_update{"tuning", result_bad_argument, {"tuning"}},
        failing_update{"atbx", result_out_of_memory, {"tuning", "atbx"}},
        failing_update{"scd", result_bad_argument, {"tuning", "atbx", "scd"}},
        failing_update{"ae", result_bad_state, {"tuning", "atbx", "scd", "awb", "ae"}},
        failing_update{
            "gbce", result_bad_state, {"tuning", "atbx", "scd", "awb", "ae", "af", "gbce"}}));

TEST(ModuleOrder, FailedAdaptorRebuildLeavesItAbsent) {
    zo_test::fake_modules fakes;
    zo_kvo_handle *handle = create();
    // Set after creation, so the existing adaptor is destroyed and its replacement cannot be made;
    // re-tuning reports that as out of memory.
    fakes->absent = {"pa"};
    fakes->calls.clear();
    zo_test::log_capture log;
    EXPECT_EQ(zo_kvo_set_tuning(handle, &k_tuning), result_out_of_memory);
    EXPECT_EQ(log.count_containing("ZOKVO: parameter adaptor dropped at re-tuning: "), 1u);
    // The broader text is also found just once, so no other module was reported as dropped.
    EXPECT_EQ(log.count_containing("dropped at re-tuning"), 1u);
    // The shading adaptor is left as it was, on the previous configuration.
    EXPECT_EQ(zo_test::calls_of("init:"), (strings{"pa"}));
    sa_run_input_v1 sa{};
    sa_results *sa_out = nullptr;
    EXPECT_EQ(zo_kvo_sa_run_v2(handle, &sa, &sa_out), result_ok);
    EXPECT_NE(sa_out, nullptr);
    pa_run_input_v1 pa{};
    pa_results_v1 *pa_out = nullptr;
    // A run does not recreate the dropped adaptor; it reports bad data instead.
    EXPECT_EQ(zo_kvo_pa_run_v1(handle, &pa, &pa_out), result_bad_data);
    zo_kvo_deinit(handle);
    EXPECT_EQ(fakes->live_configs, 0);
}

TEST(ModuleOrder, ShadingAdaptorWithoutToolboxIsNotRebuilt) {
    zo_test::fake_modules fakes;
    fakes->absent = {"atbx"};
    zo_kvo_handle *handle = create();
    fakes->calls.clear();
    EXPECT_EQ(zo_kvo_set_tuning(handle, &k_tuning), result_ok);
    // The shading adaptor was created without the toolbox, but re-tuning rebuilds pa alone.
    EXPECT_EQ(zo_test::calls_of("init:"), (strings{"pa"}));
    sa_run_input_v1 sa{};
    sa_results *sa_out = nullptr;
    EXPECT_EQ(zo_kvo_sa_run_v2(handle, &sa, &sa_out), result_ok);
    // Repeated re-tunings keep only the configuration in use and the one the
    // shading adaptor still reads, which the run below reads through.
    for (int k = 0; k < 3; ++k) {
        // The middle pass stops at ae, leaving ae and the modules after it one configuration
        // behind; the third pass brings them up to date, so the failure leaves no extra
        // configuration.
        fakes->update_result["ae"] = k == 1 ? result_bad_state : result_ok;
        zo_kvo_set_tuning(handle, &k_tuning);
    }
    EXPECT_EQ(fakes->live_configs, 2);
    EXPECT_EQ(zo_kvo_sa_run_v2(handle, &sa, &sa_out), result_ok);
    zo_kvo_deinit(handle);
    EXPECT_EQ(fakes->live_configs, 0);
}

TEST(ModuleOrder, EmptySavedStateReachesNoModule) {
    zo_test::fake_modules fakes;
    // A size of 16 with null data still counts as empty, so the pointer decides.
    const binary_data empty{nullptr, 16};
    zo_kvo_deinit(zo_kvo_init(nullptr, nullptr, &empty, 32, 24, 1, nullptr, nullptr));
    EXPECT_EQ(fakes->kvod_given_to_ae, nullptr);
    EXPECT_EQ(fakes->kvod_given_to_af, nullptr);
    uint8_t bytes[4] = {};
    const binary_data saved{bytes, sizeof bytes};
    zo_kvo_deinit(zo_kvo_init(nullptr, nullptr, &saved, 32, 24, 1, nullptr, nullptr));
    // Compares addresses: the modules are given the caller's own blob structure, not a copy of it.
    EXPECT_EQ(fakes->kvod_given_to_ae, &saved);
    EXPECT_EQ(fakes->kvod_given_to_af, &saved);
}

}  // namespace
