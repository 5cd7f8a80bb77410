// Every record an instance leaves in the caller's makernote, from creation,
// re-tuning and a statistics hand-over, is one the record list names with
// that type.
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

TEST(MakernoteRecords, EveryRecordAnInstanceWritesIsListed) {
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
    EXPECT_GT(reader.records().size(), 10u);
    for (const zo_test::mkn_test_record &r : reader.records())
        EXPECT_TRUE(listed.count({r.data_type, r.record_id}))
            << "record " << r.record_id << " of type " << r.data_type;
    zo_kvo_deinit(handle);
    zo_mkn_uninit(mkn);
}

}  // namespace
