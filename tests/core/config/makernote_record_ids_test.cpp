// The list of every makernote record the library writes: no two records of a
// container share an id, and each names a type the container knows.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/config/makernote_record_ids.h"

namespace {

const std::set<uint16_t> k_data_types = {mkn_data_u8,  mkn_data_s16,  mkn_data_u16,  mkn_data_s32,
                                         mkn_data_u32, mkn_data_char, mkn_data_float};

template <typename Ids>
void expect_distinct_ids(const Ids &ids) {
    std::map<uint16_t, uint16_t> type_of_id;
    for (const zo::makernote_record record : zo::records_of(ids)) {
        EXPECT_TRUE(k_data_types.count(record.type)) << "id " << record.id;
        const auto [it, fresh] = type_of_id.emplace(record.id, record.type);
        EXPECT_TRUE(fresh) << "id " << record.id << " of type " << record.type
                           << " is taken by a record of type " << it->second;
    }
}

TEST(MakernoteRecordIds, AreDistinctInTheCallersMakernote) {
    expect_distinct_ids(zo::debug_records);
}

TEST(MakernoteRecordIds, AreDistinctInThePersistentState) {
    expect_distinct_ids(zo::kvod_records);
}

}  // namespace
