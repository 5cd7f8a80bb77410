// Debug records written for each accepted statistics hand-over.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "platform/zo_mkn.h"
#include "tests/support/fake_modules.h"
#include "tests/support/makernote_reader.h"
#include "tests/support/statistics_fixture.h"
#include "zo_kvo.h"

namespace {

using zo_test::statistics_fixture;

// One case of the table test. The change is a plain function pointer, so only a lambda without
// captures fits. It edits the fixture before the hand-over. A record named in neither list goes
// unchecked, so the lists need not be complete.
struct records_case {
    const char *name;
    void (*change)(statistics_fixture &);
    std::vector<std::pair<uint16_t, uint16_t>> present;  // (type, id)
    std::vector<std::pair<uint16_t, uint16_t>> absent;
};

// The histogram header (131) and the four u32 arrays that follow it in the record order. The list
// serves on both sides: as records that must remain when the AE results are missing, and as
// records that must be gone when the histogram count is 0.
const std::vector<std::pair<uint16_t, uint16_t>> k_histogram_records = {{mkn_data_u8, 131},
                                                                        {mkn_data_u32, 132},
                                                                        {mkn_data_u32, 133},
                                                                        {mkn_data_u32, 134},
                                                                        {mkn_data_u32, 135}};

// Each case starts from a full fixture, takes one thing away or spoils it, and checks which
// records one accepted hand-over leaves in a new makernote. The input stays acceptable in each
// case: missing parts drop records and do not make the call fail.
TEST(StatisticsRecords, FollowWhatTheStatisticsHold) {
    // Two cases are easy to confuse. A null ae_results drops 146, 129 and 136 as well, while
    // results that count 0 exposures keep those three and drop 163, 161 and 130. With 100000 bins
    // an array would take 400000 bytes of u32 values; the header is still expected, but not the
    // arrays, for which 132 and 135 are checked. Record 162 is absent even with everything given,
    // because it needs a second filter response, which the order test below sets.
    const records_case cases[] = {
        {"everything given",
         [](statistics_fixture &) {},
         {{mkn_data_u8, 146},
          {mkn_data_u16, 129},
          {mkn_data_u16, 163},
          {mkn_data_s32, 161},
          {mkn_data_u8, 130},
          {mkn_data_u8, 136},
          {mkn_data_u16, 137},
          {mkn_data_u8, 131}},
         {{mkn_data_s32, 162}}},
        {"no AE results",
         [](statistics_fixture &f) { f.stats.ae_results = nullptr; },
         k_histogram_records,
         {{mkn_data_u8, 146},
          {mkn_data_u16, 129},
          {mkn_data_u16, 163},
          {mkn_data_s32, 161},
          {mkn_data_u8, 130},
          {mkn_data_u8, 136},
          {mkn_data_u16, 137}}},
        {"AE results counting no exposure",
         [](statistics_fixture &f) { f.ae.exposure_count = 0; },
         {{mkn_data_u8, 146}, {mkn_data_u16, 129}, {mkn_data_u8, 136}},
         {{mkn_data_u16, 163}, {mkn_data_s32, 161}, {mkn_data_u8, 130}}},
        {"no histograms",
         [](statistics_fixture &f) { f.stats.num_histograms = 0; },
         {{mkn_data_u8, 146}},
         k_histogram_records},
        {"histogram larger than any the ISP makes",
         [](statistics_fixture &f) { f.histogram.bins = 100000; },
         {{mkn_data_u8, 131}},
         {{mkn_data_u32, 132}, {mkn_data_u32, 135}}},
    };
    // Fakes, fixture, makernote and handle are new for each case, so a record left by an earlier
    // case cannot satisfy a later one. A failing ASSERT leaves the whole test, so the cases after
    // it do not run; a failing EXPECT lets the loop go on.
    for (const records_case &c : cases) {
        SCOPED_TRACE(c.name);
        zo_test::fake_modules fakes;
        statistics_fixture f;
        // The fake gets a pointer into this fixture, not a copy of it, so the fixture has to stay
        // alive until the last hand-over is done.
        fakes->rgbs_copy = &f.frame_copy;
        // The edit has to come before the hand-over below, which is the call whose records are
        // checked.
        c.change(f);
        makernote *mkn = zo_mkn_init(0, 1 << 20, 0);
        // The data pointer of binary_data is not const, hence the cast; the literal behind it must
        // not be written to. The size of 1 leaves out the terminating zero.
        const binary_data tuning{const_cast<char *>("t"), 1};
        zo_kvo_handle *handle = zo_kvo_init(&tuning, nullptr, nullptr, 32, 24, 2, nullptr, mkn);
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(zo_kvo_statistics_set_v4(handle, &f.stats), result_ok);
        // The reader is built after the hand-over, so that it sees the records which that call
        // added.
        zo_test::makernote_reader reader(mkn);
        for (auto [type, id] : c.present) EXPECT_NE(reader.find(type, id), nullptr) << id;
        for (auto [type, id] : c.absent) EXPECT_EQ(reader.find(type, id), nullptr) << id;
        // The handle was given the makernote when it was created, so the handle goes first and the
        // makernote after it.
        zo_kvo_deinit(handle);
        zo_mkn_uninit(mkn);
    }
}

// Gives the frame's copy another size than the caller's grid and checks that the cell record and
// its size record both follow the copy. If one followed the grid and the other the copy, a reader
// would split the cells into wrong rows. The same handle then shows that a rejected hand-over
// leaves no record behind.
TEST(StatisticsRecords, CarryTheFramesCopyAtItsOwnSize) {
    zo_test::fake_modules fakes;
    statistics_fixture f;
    // The frame holds a smaller copy than the caller's grid.
    f.frame_copy.width = 2;
    f.frame_copy.height = 1;
    // The pointer leads to the copy resized just above, so the frame reports 2 x 1 cells.
    fakes->rgbs_copy = &f.frame_copy;
    makernote *mkn = zo_mkn_init(0, 1 << 20, 0);
    const binary_data tuning{const_cast<char *>("t"), 1};
    zo_kvo_handle *handle = zo_kvo_init(&tuning, nullptr, nullptr, 32, 24, 2, nullptr, mkn);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(zo_kvo_statistics_set_v4(handle, &f.stats), result_ok);
    zo_test::makernote_reader reader(mkn);
    const zo_test::mkn_test_record *cells = reader.find(mkn_data_u8, 146);
    ASSERT_NE(cells, nullptr);
    // The record counts bytes, not cells: 2 x 1 cells of 5 bytes each (gr, r, b, gb, saturation)
    // make 10.
    EXPECT_EQ(cells->count, 2u * 5u);
    // The size is the copy's, so that the record reads as the cells it holds.
    EXPECT_EQ(reader.values<uint16_t>(mkn_data_u16, 129), (std::vector<uint16_t>{2, 1}));
    // This record does not follow the frame's copy: its second value stays 2 although the copy is
    // now 1 cell high.
    EXPECT_EQ(reader.values<uint16_t>(mkn_data_u16, 163), (std::vector<uint16_t>{2, 2, 16, 16}));
    const zo_test::mkn_test_record *exposure = reader.find(mkn_data_u8, 130);
    ASSERT_NE(exposure, nullptr);
    // The record is of type u8, so its count is in bytes; 72 is also the size that header_cases.h
    // fixes for exposure_parameters.
    EXPECT_EQ(exposure->count, 72u);
    // One u32 for each of the fixture's 8 bins.
    EXPECT_EQ(reader.values<uint32_t>(mkn_data_u32, 132).size(), 8u);

    // A rejected set writes nothing more.
    zo_mkn_delete_record(mkn, mkn_data_u8, 146);
    // The same input was accepted above, so the result_bad_argument expected next comes from this
    // switch alone.
    fakes->reject_statistics = true;
    EXPECT_EQ(zo_kvo_statistics_set_v4(handle, &f.stats), result_bad_argument);
    // Finding nothing proves something only because the record of the accepted call was deleted
    // first; otherwise that one would still be found. A new reader is built, as the earlier one
    // was made before the deletion.
    EXPECT_EQ(zo_test::makernote_reader(mkn).find(mkn_data_u8, 146), nullptr);
    zo_kvo_deinit(handle);
    zo_mkn_uninit(mkn);
}

// Compares the whole list of ids, so a record that is missing, extra or out of place fails the
// test. The types are not compared here, only the ids.
TEST(StatisticsRecords, AreAddedInTheirFixedOrder) {
    zo_test::fake_modules fakes;
    statistics_fixture f;
    // The second filter response brings in record 162, which then stands between 161 and 130.
    // Without this line the expected list would be one id shorter.
    f.af.filter_response_2 = f.response.data();
    fakes->rgbs_copy = &f.frame_copy;
    makernote *mkn = zo_mkn_init(0, 1 << 20, 0);
    const binary_data tuning{const_cast<char *>("t"), 1};
    zo_kvo_handle *handle = zo_kvo_init(&tuning, nullptr, nullptr, 32, 24, 2, nullptr, mkn);
    ASSERT_NE(handle, nullptr);
    // Only what the hand-over writes: creation's own records go first.
    const zo_test::makernote_reader before(mkn);
    // The loop walks the list held by the reader while it deletes from the makernote itself. What
    // is left for the second reader is then what the hand-over adds.
    for (const zo_test::mkn_test_record &r : before.records())
        zo_mkn_delete_record(mkn, r.data_type, r.record_id);
    ASSERT_EQ(zo_kvo_statistics_set_v4(handle, &f.stats), result_ok);
    const zo_test::makernote_reader after(mkn);
    std::vector<uint16_t> ids;
    for (const zo_test::mkn_test_record &r : after.records()) ids.push_back(r.record_id);
    // Thirteen ids in the order of writing, which is not numeric order: 146 and 129 come first,
    // and the histogram header 131 comes directly before its arrays 132 to 135.
    EXPECT_EQ(ids, (std::vector<uint16_t>{146, 129, 163, 161, 162, 130, 136, 137, 131, 132, 133,
                                          134, 135}));
    zo_kvo_deinit(handle);
    zo_mkn_uninit(mkn);
}

// The header record is a byte image of kvo_histogram, which holds six pointers beside its counts.
// The counts must come through unchanged and the pointers must be null, since an address from this
// process means nothing to whoever reads the record later.
TEST(StatisticsRecords, HistogramHeaderHoldsCountsAndNoAddresses) {
    zo_test::fake_modules fakes;
    statistics_fixture f;
    // The first and the last count get different values, 11 and 66, so that a mix-up or a shift
    // among the counts would show.
    f.histogram.r_count = 11;
    f.histogram.luma_count = 66;
    // Gives luma a real address, so that the null check below has something to prove for this
    // field.
    f.histogram.luma = f.bins.data() + 40;
    fakes->rgbs_copy = &f.frame_copy;
    makernote *mkn = zo_mkn_init(0, 1 << 20, 0);
    const binary_data tuning{const_cast<char *>("t"), 1};
    zo_kvo_handle *handle = zo_kvo_init(&tuning, nullptr, nullptr, 32, 24, 2, nullptr, mkn);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(zo_kvo_statistics_set_v4(handle, &f.stats), result_ok);
    const zo_test::makernote_reader reader(mkn);
    const zo_test::mkn_test_record *header = reader.find(mkn_data_u8, 131);
    ASSERT_NE(header, nullptr);
    // This has to be an ASSERT: the memcpy below reads sizeof written bytes, and a shorter record
    // would be read past its end.
    ASSERT_EQ(header->data.size(), sizeof(kvo_histogram));
    kvo_histogram written;
    // The record's data is a run of bytes, so it is copied into a real kvo_histogram instead of
    // being read in place through a cast pointer.
    std::memcpy(&written, header->data.data(), sizeof written);
    EXPECT_EQ(written.bins, 8u);
    EXPECT_EQ(written.r_count, 11u);
    EXPECT_EQ(written.luma_count, 66u);
    // Goes through all six array pointers of the struct, including those this test did not set
    // itself.
    for (const uint32_t *array :
         {written.r, written.g, written.b, written.sum, written.channels, written.luma})
        EXPECT_EQ(array, nullptr);
    zo_kvo_deinit(handle);
    zo_mkn_uninit(mkn);
}

}  // namespace
