// Writes an input in the layout libFuzzer's data provider reads: the bytes it
// takes with ConsumeBytes and ConsumeData from the front, in order, and the
// integral values (booleans, picks from a list, integers in a range) from the
// back, each in as many bytes as its range needs, the most significant byte
// read first. A target that reads with the provider then takes each call's
// value back as it was written, as long as every call is written in the order
// the target makes it.
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace seeds {

class provider_writer {
public:
    // Exactly the bytes of one ConsumeBytes or ConsumeData of `n` bytes.
    void bytes(const void *data, size_t n) {
        const auto *p = static_cast<const uint8_t *>(data);
        front_.insert(front_.end(), p, p + n);
    }

    // ConsumeIntegralInRange<T>(min, max) returning `value`; false, writing
    // nothing, when the value lies outside the range.
    template <typename T>
    bool integral_in_range(T min, T max, T value) {
        if (min > max || value < min || value > max) return false;
        const uint64_t range = static_cast<uint64_t>(max) - static_cast<uint64_t>(min);
        const uint64_t offset = static_cast<uint64_t>(value) - static_cast<uint64_t>(min);
        size_t count = 0;
        for (size_t bits = 0; bits < sizeof(T) * CHAR_BIT && (range >> bits) > 0; bits += CHAR_BIT)
            ++count;
        for (size_t k = 0; k < count; ++k)
            back_.push_back(static_cast<uint8_t>(offset >> (CHAR_BIT * (count - 1 - k))));
        return true;
    }

    template <typename T>
    void integral(T value) {
        integral_in_range(std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), value);
    }

    void boolean(bool value) { integral<uint8_t>(value ? 1 : 0); }

    // PickValueInArray(list) returning `value`; false when the list lacks it.
    template <typename T, size_t N>
    bool pick(const T (&list)[N], T value) {
        const T *at = std::find(list, list + N, value);
        return at != list + N && integral_in_range<size_t>(0, N - 1, size_t(at - list));
    }

    size_t size() const { return front_.size() + back_.size(); }

    // The input: the front bytes, then the back's values from the last read
    // to the first.
    std::vector<uint8_t> finish() const {
        std::vector<uint8_t> out(front_);
        out.insert(out.end(), back_.rbegin(), back_.rend());
        return out;
    }

private:
    std::vector<uint8_t> front_;
    std::vector<uint8_t> back_;  // in the order the target reads them
};

}  // namespace seeds
