// Reads a prepared makernote back for assertions: which records it holds, with
// which bytes, element count and key.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "zo_kvo.h"

namespace zo_test {

struct mkn_test_record {
    uint16_t data_type = 0;
    uint16_t record_id = 0;
    std::string key;  // empty when the record has none
    std::vector<uint8_t> data;
    uint32_t count = 0;  // elements of data_type
};

class makernote_reader {
public:
    // Parses a serialised container; valid() is false for a malformed one.
    explicit makernote_reader(const binary_data &blob);
    // Prepares the container and parses the result.
    explicit makernote_reader(makernote *mkn);

    bool valid() const { return valid_; }
    const std::vector<mkn_test_record> &records() const { return records_; }
    // The record (type, id), or NULL.
    const mkn_test_record *find(uint16_t data_type, uint16_t record_id) const;
    // How many stored records carry (type, id).
    size_t occurrences(uint16_t data_type, uint16_t record_id) const;

    // The record's elements decoded as T (little-endian); empty when absent.
    template <typename T>
    std::vector<T> values(uint16_t data_type, uint16_t record_id) const {
        std::vector<T> out;
        const mkn_test_record *r = find(data_type, record_id);
        if (!r) return out;
        out.resize(r->data.size() / sizeof(T));
        if (!out.empty()) std::memcpy(out.data(), r->data.data(), out.size() * sizeof(T));
        return out;
    }

    // Success when (type, id) exists with exactly these bytes, this element
    // count and this key (empty: no key).
    ::testing::AssertionResult has_record(uint16_t data_type, uint16_t record_id,
                                          std::span<const uint8_t> bytes, uint32_t count,
                                          const std::string &key = {}) const;

private:
    void parse(const binary_data &blob);

    bool valid_ = false;
    std::vector<mkn_test_record> records_;
};

}  // namespace zo_test
