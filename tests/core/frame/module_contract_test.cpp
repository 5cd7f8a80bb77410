// The frame reaches each module through that module's operations record only:
// replacing one record leaves every other module the library's own, and an
// instance keeps the records it was created with.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/fake_modules.h"
#include "tests/support/tuning_writer.h"
#include "zo_kvo.h"

namespace {

using strings = std::vector<std::string>;

// A tuning file of no records: the modules the library builds itself run on
// the built-in tuning.
zo_test::bytes k_file = zo_test::kvob_container({});
const binary_data k_tuning = zo_test::as_blob(k_file);

zo_kvo_handle *create() {
    return zo_kvo_init(&k_tuning, nullptr, nullptr, 32, 24, 2, nullptr, nullptr);
}

// Installs the fake of one module for as long as the returned scope lives.
using replacement = std::function<std::shared_ptr<void>()>;

template <typename Ops>
replacement fake_of(const Ops *zo::module_set::*slot) {
    return [slot] {
        return std::make_shared<zo_test::replace_module<Ops>>(slot,
                                                              *(zo_test::fake_module_set().*slot));
    };
}

struct single_module_case {
    const char *name;
    replacement replace;
    // The fake's calls at creation, re-tuning and destruction.
    strings created, retuned, destroyed;
};

class SingleModule : public ::testing::TestWithParam<single_module_case> {};

// The other modules are the library's own, absent until they are built; the
// toolbox exists, so the shading adaptor is rebuilt at re-tuning.
TEST_P(SingleModule, IsCreatedRetunedAndDestroyedThroughItsRecordAlone) {
    const single_module_case &c = GetParam();
    zo_test::world() = zo_test::fake_world{};
    const std::shared_ptr<void> scope = c.replace();
    std::vector<std::string> &calls = zo_test::world().calls;

    zo_kvo_handle *handle = create();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(calls, c.created);
    calls.clear();
    EXPECT_EQ(zo_kvo_set_tuning(handle, &k_tuning), result_ok);
    EXPECT_EQ(calls, c.retuned);
    calls.clear();
    zo_kvo_deinit(handle);
    EXPECT_EQ(calls, c.destroyed);
    EXPECT_EQ(zo_test::world().live_configs, 0);
}

strings in_place(const std::string &module) {
    return {"update:" + module};
}

INSTANTIATE_TEST_SUITE_P(
    Frame, SingleModule,
    ::testing::Values(
        single_module_case{"tuning", fake_of(&zo::module_set::tuning), strings{"init:tuning"},
                           strings{"update:tuning", "deinit:tuning"}, strings{"deinit:tuning"}},
        single_module_case{"atbx", fake_of(&zo::module_set::atbx), strings{"init:atbx"},
                           in_place("atbx"), strings{"deinit:atbx"}},
        single_module_case{"scd", fake_of(&zo::module_set::scd), strings{"init:scd"},
                           in_place("scd"), strings{"deinit:scd"}},
        single_module_case{"awb", fake_of(&zo::module_set::awb), strings{"init:awb"},
                           in_place("awb"), strings{"deinit:awb"}},
        single_module_case{"ae", fake_of(&zo::module_set::ae), strings{"init:ae"}, in_place("ae"),
                           strings{"deinit:ae"}},
        single_module_case{"af", fake_of(&zo::module_set::af), strings{"init:af"}, in_place("af"),
                           strings{"deinit:af"}},
        single_module_case{"dsd", fake_of(&zo::module_set::dsd), strings{"init:dsd"},
                           in_place("dsd"), strings{"deinit:dsd"}},
        // The built-in tuning chooses GBCE, so GTM is never made.
        single_module_case{"gtm", fake_of(&zo::module_set::gtm), strings{}, strings{}, strings{}},
        single_module_case{"gbce", fake_of(&zo::module_set::gbce), strings{"init:gbce"},
                           in_place("gbce"), strings{"deinit:gbce"}},
        single_module_case{"pa", fake_of(&zo::module_set::pa), strings{"init:pa"},
                           strings{"deinit:pa", "init:pa"}, strings{"deinit:pa"}},
        single_module_case{"sa", fake_of(&zo::module_set::sa), strings{"init:sa"},
                           strings{"deinit:sa", "init:sa"}, strings{"deinit:sa"}}),
    [](const ::testing::TestParamInfo<single_module_case> &info) {
        return std::string(info.param.name);
    });

TEST(ModuleContract, AnInstanceKeepsTheRecordsItWasCreatedWith) {
    zo_test::world() = zo_test::fake_world{};
    zo_kvo_handle *faked = nullptr;
    {
        zo_test::replace_module ae(&zo::module_set::ae, *zo_test::fake_module_set().ae);
        faked = create();
    }
    zo_kvo_handle *own = create();
    ASSERT_NE(faked, nullptr);
    ASSERT_NE(own, nullptr);
    const ae_run_input_v1 input{};
    ae_results *out = nullptr;
    EXPECT_EQ(zo_kvo_ae_run_v1(faked, &input, &out), result_ok);
    EXPECT_NE(out, nullptr);
    EXPECT_EQ(zo_test::calls_of("run:"), (strings{"ae_limits", "ae"}));
    // The library's own AE refuses a run of no exposures, and hands out its
    // own record all the same.
    out = nullptr;
    EXPECT_EQ(zo_kvo_ae_run_v1(own, &input, &out), result_bad_argument);
    EXPECT_NE(out, nullptr);
    ae_run_input_v1 one{};
    one.num_exposures = 1;
    EXPECT_EQ(zo_kvo_ae_run_v1(own, &one, &out), result_ok);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->exposure_count, 1u);
    zo_kvo_deinit(own);
    zo_kvo_deinit(faked);
    EXPECT_EQ(zo_test::calls_of("deinit:"), strings{"ae"});
}

// The modules behind a failing one keep reading the configuration they had,
// the ones before it read the new one; every configuration in between goes.
TEST(ModuleContract, RepeatedFailedRetuningsKeepOnlyTheConfigurationsRead) {
    zo_test::fake_modules fakes;
    zo_kvo_handle *handle = create();
    ASSERT_NE(handle, nullptr);
    fakes->update_result["ae"] = result_bad_state;
    const ae_run_input_v1 ae{};
    const awb_run_input_v1 awb{};
    ae_results *ae_out = nullptr;
    awb_results *awb_out = nullptr;
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(zo_kvo_set_tuning(handle, &k_tuning), result_bad_state);
        EXPECT_EQ(fakes->live_configs, 2) << k;
        // Both runs read through their configurations.
        EXPECT_EQ(zo_kvo_ae_run_v1(handle, &ae, &ae_out), result_ok);
        EXPECT_EQ(zo_kvo_awb_run_v1(handle, &awb, &awb_out), result_ok);
    }
    fakes->update_result.clear();
    EXPECT_EQ(zo_kvo_set_tuning(handle, &k_tuning), result_ok);
    EXPECT_EQ(fakes->live_configs, 1);
    zo_kvo_deinit(handle);
    EXPECT_EQ(fakes->live_configs, 0);
}

}  // namespace
