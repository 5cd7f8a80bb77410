// Every record an instance leaves in the caller's makernote, from creation,
// re-tuning and a statistics hand-over, is one the record list names with
// that type; a run's records reach the makernote together as its entry point
// returns.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "core/config/makernote_record_ids.h"
#include "platform/zo_mkn.h"
#include "tests/support/cmc_builder.h"
#include "tests/support/fake_modules.h"
#include "tests/support/makernote_reader.h"
#include "tests/support/nvm_builder.h"
#include "tests/support/statistics_fixture.h"
#include "tests/support/tuning_writer.h"
#include "zo_kvo.h"

namespace {

// Lets an instance write into a makernote and reads the records back with makernote_reader. The
// first test puts a tuning file, characterization data and statistics through one instance and
// looks up each record found. The second swaps in an AF run that adds records itself and compares
// the record count seen inside the run with the counts before and after zo_kvo_af_run. That run
// shares the makernote and its count with the test through two globals, so g_run_makernote has to
// be set before the run is started.
TEST(MakernoteRecords, EveryRecordAnInstanceWritesIsListed) {
    // Keyed by type and id together, so a known id written with another type counts as unlisted.
    std::set<std::pair<uint16_t, uint16_t>> listed;
    for (const zo::makernote_record record : zo::records_of(zo::debug_records))
        listed.emplace(record.type, record.id);

    zo_test::cmc_builder cmc;
    cmc.set_flash_white_map({800, 600}, {{1000, 500}});
    cmc.set_metadata({{"Trebulon", "t"}, {"time", "0"}, {"CPU", "c"}, {"ZUB", "z"}});
    zo_test::bytes file =
        zo_test::kvob_container({zo_test::awb_record({}), zo_test::base_iso_record(400),
                                 zo_test::af_record(100, 48), zo_test::scd_record(1, 2, {})});
    const binary_data tuning = zo_test::as_blob(file);
    std::vector<uint8_t> nvm_bytes = zo_test::build_nvm({});
    const binary_data nvm{nvm_bytes.data(), static_cast<uint32_t>(nvm_bytes.size())};
    makernote *mkn = zo_mkn_init(0, 1 << 20, 0);

    // The library's own modules but a toolbox that accepts the statistics.
    zo_test::world() = zo_test::fake_world{};
    zo_test::replace_module atbx(&zo::module_set::atbx, *zo_test::fake_module_set().atbx);
    zo_test::statistics_fixture f;
    zo_test::world().rgbs_copy = &f.frame_copy;
    zo_kvo_handle *handle = zo_kvo_init(&tuning, &nvm, nullptr, 80, 60, 2, cmc.data(), mkn);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(zo_kvo_set_tuning(handle, &tuning), result_ok);
    ASSERT_EQ(zo_kvo_statistics_set_v4(handle, &f.stats), result_ok);

    const zo_test::makernote_reader reader(mkn);
    ASSERT_TRUE(reader.valid());
    // Guards the loop below, which would pass without checking anything if the makernote were
    // empty.
    EXPECT_GT(reader.records().size(), 10u);
    for (const zo_test::mkn_test_record &r : reader.records())
        EXPECT_TRUE(listed.count({r.data_type, r.record_id}))
            << "record " << r.record_id << " of type " << r.data_type;
    zo_kvo_deinit(handle);
    zo_mkn_uninit(mkn);
}

// The makernote the fake run below writes into, and what it saw there.
makernote *g_run_makernote = nullptr;
size_t g_records_seen_during_run = 0;

// An AF run of the modules' writers: two records, the second replaced.
result_code writing_af_run(atbx_frame *, af_state *, uint32_t, uint32_t, uint32_t, uint32_t,
                           uint32_t, const af_focus_window *, int32_t, uint64_t,
                           const manual_focus_params *, uint8_t) {
    const int32_t first = 15, second[2] = {2, 3}, replaced[2] = {4, 5};
    zo::add_record(g_run_makernote, zo::debug_records.af_next_lens_position, &first, 1);
    zo::add_record(g_run_makernote, zo::debug_records.af_lens_positions, second, 2);
    zo::add_record(g_run_makernote, zo::debug_records.af_lens_positions, replaced, 2);
    // Taken while the run is still going; the test expects the count from before the run here, as
    // the three writes must not be visible yet.
    g_records_seen_during_run = zo_test::makernote_reader(g_run_makernote).records().size();
    return result_ok;
}

TEST(MakernoteRecords, ARunsRecordsArriveTogetherWhenItsEntryPointReturns) {
    zo_test::fake_modules fakes;
    // A copy of the fake's operations with run alone exchanged. It has to be installed before
    // zo_kvo_init, because an instance keeps the operations it was created with.
    af_module_ops af = *zo_test::fake_module_set().af;
    af.run = writing_af_run;
    const zo_test::replace_module replaced(&zo::module_set::af, af);
    makernote *mkn = zo_mkn_init(0, 1 << 20, 0);
    const binary_data tuning{const_cast<char *>("t"), 1};
    zo_kvo_handle *handle = zo_kvo_init(&tuning, nullptr, nullptr, 32, 24, 2, nullptr, mkn);
    ASSERT_NE(handle, nullptr);
    g_run_makernote = mkn;
    // Creation may already have left records, so the checks below count from here instead of from
    // 0.
    const size_t before = zo_test::makernote_reader(mkn).records().size();

    af_run_input input{};
    af_results *out = nullptr;
    ASSERT_EQ(zo_kvo_af_run(handle, &input, &out), result_ok);
    EXPECT_EQ(g_records_seen_during_run, before);
    const zo_test::makernote_reader reader(mkn);
    // Three add_record calls were made, but two share a type and id, so the count grows by 2 and
    // not by 3.
    ASSERT_EQ(reader.records().size(), before + 2);
    const zo::makernote_record next = zo::debug_records.af_next_lens_position;
    const zo::makernote_record positions = zo::debug_records.af_lens_positions;
    EXPECT_EQ(reader.records()[before].record_id, next.id);
    EXPECT_EQ(reader.records()[before + 1].record_id, positions.id);
    EXPECT_EQ(reader.values<int32_t>(positions.type, positions.id), (std::vector<int32_t>{4, 5}));
    // Cleared so that the global is not left pointing at the makernote once it is released below.
    g_run_makernote = nullptr;
    zo_kvo_deinit(handle);
    zo_mkn_uninit(mkn);
}

}  // namespace
