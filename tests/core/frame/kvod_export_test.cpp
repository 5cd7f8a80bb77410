// Export of the persistent state.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/support/alloc_fail.h"
#include "tests/support/fake_modules.h"
#include "tests/support/log_capture.h"
#include "zo_kvo.h"

namespace {

// Calls zo_kvo_get_kvod_data on handles made under various conditions and compares the blob, the
// result code and the log lines. The tests build on fake modules, which must exist before
// zo_kvo_init runs, and alter what is exported through the fakes' ae_kvod and absent fields. The
// log capture is set up after creation, so the lines creation logs stay out of the counts.
// bytes_of copies a blob into a vector, so that its content can still be compared after a later
// export.
std::vector<uint8_t> bytes_of(const binary_data &blob) {
    const auto *p = static_cast<const uint8_t *>(blob.data);
    return std::vector<uint8_t>(p, p + blob.size);
}

TEST(KvodExport, RepeatedExportsHoldTheLatestRecordsOnly) {
    zo_test::fake_modules fakes;
    zo_kvo_handle *handle = zo_kvo_init(nullptr, nullptr, nullptr, 32, 24, 1, nullptr, nullptr);
    ASSERT_NE(handle, nullptr);
    zo_test::log_capture log;
    binary_data first{};
    ASSERT_EQ(zo_kvo_get_kvod_data(handle, &first), result_ok);
    const std::vector<uint8_t> first_bytes = bytes_of(first);
    EXPECT_EQ(log.count("Enter zo_kvo_get_kvod_data()"), 1u);
    EXPECT_EQ(log.count("Out-kvod data size: " + std::to_string(first.size)), 1u);

    binary_data second{};
    ASSERT_EQ(zo_kvo_get_kvod_data(handle, &second), result_ok);
    // With nothing changed in between, the second export must match byte for byte; records
    // appended to the earlier ones would make it longer.
    EXPECT_EQ(bytes_of(second), first_bytes);

    // New content of the same size replaces the old records in place.
    fakes->ae_kvod = {9, 9};
    binary_data third{};
    ASSERT_EQ(zo_kvo_get_kvod_data(handle, &third), result_ok);
    EXPECT_EQ(third.size, first.size);
    EXPECT_NE(bytes_of(third), first_bytes);
    zo_kvo_deinit(handle);
}

TEST(KvodExport, WithoutModulesOnlyTheContainerIsExported) {
    zo_test::fake_modules fakes;
    fakes->absent = {"ae", "af"};
    zo_kvo_handle *handle = zo_kvo_init(nullptr, nullptr, nullptr, 32, 24, 1, nullptr, nullptr);
    binary_data out{};
    EXPECT_EQ(zo_kvo_get_kvod_data(handle, &out), result_ok);
    EXPECT_NE(out.data, nullptr);
    EXPECT_GE(out.size, 24u);
    zo_kvo_deinit(handle);
}

TEST(KvodExport, ExportLinesAreLoggedAtTheirLevels) {
    zo_test::fake_modules fakes;
    zo_kvo_handle *handle = zo_kvo_init(nullptr, nullptr, nullptr, 32, 24, 1, nullptr, nullptr);
    zo_test::log_capture log;
    binary_data out{};
    ASSERT_EQ(zo_kvo_get_kvod_data(handle, &out), result_ok);
    // The exact count matters, since an extra line would shift what the indices below refer to.
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[0].level, log_info);
    EXPECT_EQ(log.lines()[1].level, log_info);
    EXPECT_EQ(log.lines()[1].text, "Out-kvod data size: " + std::to_string(out.size));
    zo_kvo_deinit(handle);
}

TEST(KvodExport, WithoutAContainerReportsABadState) {
    zo_test::fake_modules fakes;
    // The container is the last thing creation allocates.
    const long needed = zo_test::count_allocations(
        [] { zo_kvo_deinit(zo_kvo_init(nullptr, nullptr, nullptr, 32, 24, 1, nullptr, nullptr)); });
    ASSERT_GT(needed, 1);
    zo_kvo_handle *handle = nullptr;
    {
        // Allocations are numbered from 0, so needed - 1 picks the last one: with 12 counted,
        // number 11 fails. The scope ends right after creation, which leaves the export below with
        // memory.
        zo_test::alloc_failure failure(needed - 1);
        handle = zo_kvo_init(nullptr, nullptr, nullptr, 32, 24, 1, nullptr, nullptr);
    }
    // Losing the container does not fail creation; the gap shows up at the export.
    ASSERT_NE(handle, nullptr);
    zo_test::log_capture log;
    binary_data out{reinterpret_cast<void *>(1), 7};
    EXPECT_EQ(zo_kvo_get_kvod_data(handle, &out), result_bad_state);
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[0].text, "Enter zo_kvo_get_kvod_data()");
    EXPECT_EQ(log.lines()[1].text, "Out-kvod handler is not initialized!");
    EXPECT_EQ(log.lines()[1].level, log_error);
    zo_kvo_deinit(handle);
}

TEST(KvodExport, FailedSerialisationHandsOutNothingAndSaysSo) {
    zo_test::fake_modules fakes;
    zo_kvo_handle *handle = zo_kvo_init(nullptr, nullptr, nullptr, 32, 24, 1, nullptr, nullptr);
    ASSERT_NE(handle, nullptr);
    zo_test::log_capture log;
    // The non-null pointer and the size 7 are there to be overwritten: a call that left out
    // untouched would fail the checks for null and 0 below.
    binary_data out{reinterpret_cast<void *>(1), 7};
    {
        zo_test::alloc_failure failure(0, true);
        EXPECT_EQ(zo_kvo_get_kvod_data(handle, &out), result_bad_state);
    }
    // What the container gave is handed on, also on failure.
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(out.size, 0u);
    EXPECT_EQ(log.count_containing("Out-kvod data size"), 0u);
    // Once memory is back the next export is whole again.
    ASSERT_EQ(zo_kvo_get_kvod_data(handle, &out), result_ok);
    EXPECT_GT(out.size, 24u);
    zo_kvo_deinit(handle);
}

}  // namespace
