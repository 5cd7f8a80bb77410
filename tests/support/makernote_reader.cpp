/*
 * Copies the records of a serialised makernote into records_, so that tests can look them up
 * without the source buffer. Both constructors go through parse, which fills records_ and valid_;
 * the lookups afterwards only read them. has_record reports the first mismatch it meets, in the
 * order container, presence, count, bytes, key.
 */
#include "tests/support/makernote_reader.h"

#include "platform/zo_mkn.h"

namespace zo_test {

makernote_reader::makernote_reader(const binary_data &blob) {
    parse(blob);
}

makernote_reader::makernote_reader(makernote *mkn) {
    parse(zo_mkn_prepare(mkn, 0));
}

void makernote_reader::parse(const binary_data &blob) {
    records_.clear();
    // The lambda captures nothing and reaches records_ through the context pointer. Records pushed
    // before a walk fails stay in the list, so find may still return one when valid() is false.
    valid_ = zo::mkn_walk_records(
        &blob,
        [](const zo::mkn_record_view &r, void *context) {
            mkn_test_record out;
            out.data_type = r.data_type;
            out.record_id = r.record_id;
            out.key.assign(r.key.begin(), r.key.end());
            out.data.assign(r.data.begin(), r.data.end());
            // Whole elements only: 12 bytes of a 4-byte type count as 3.
            out.count = static_cast<uint32_t>(r.data.size() / zo::mkn_element_size(r.data_type));
            static_cast<std::vector<mkn_test_record> *>(context)->push_back(std::move(out));
            return true;
        },
        &records_);
}

const mkn_test_record *makernote_reader::find(uint16_t data_type, uint16_t record_id) const {
    // The first match in stored order wins; the pointer refers into records_, so it lasts no
    // longer than the reader.
    for (const auto &r : records_)
        if (r.data_type == data_type && r.record_id == record_id) return &r;
    return nullptr;
}

size_t makernote_reader::occurrences(uint16_t data_type, uint16_t record_id) const {
    size_t n = 0;
    for (const auto &r : records_) n += r.data_type == data_type && r.record_id == record_id;
    return n;
}

::testing::AssertionResult makernote_reader::has_record(uint16_t data_type, uint16_t record_id,
                                                        std::span<const uint8_t> bytes,
                                                        uint32_t count,
                                                        const std::string &key) const {
    if (!valid_) return ::testing::AssertionFailure() << "the makernote is not well formed";
    const mkn_test_record *r = find(data_type, record_id);
    if (!r)
        return ::testing::AssertionFailure()
               << "no record (" << data_type << ", " << record_id << ")";
    if (r->count != count)
        return ::testing::AssertionFailure()
               << "record " << record_id << " has " << r->count << " elements, expected " << count;
    // With both ends given, std::equal compares the lengths too, so an expectation that is only a
    // prefix of the data fails.
    if (!std::equal(r->data.begin(), r->data.end(), bytes.begin(), bytes.end()))
        return ::testing::AssertionFailure() << "record " << record_id << " has other bytes";
    if (r->key != key)
        return ::testing::AssertionFailure() << "record " << record_id << " has key \"" << r->key
                                             << "\", expected \"" << key << "\"";
    return ::testing::AssertionSuccess();
}

}  // namespace zo_test
