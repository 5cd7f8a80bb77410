// A histogram record with all six arrays of its own, every bin and count set
// to `fill`, comparable as a whole.
#pragma once

#include <array>
#include <cstring>
#include <vector>

#include "zo_kvo.h"

namespace zo_test {

struct owned_histogram {
    std::array<std::vector<uint32_t>, 6> arrays;  // r, g, b, sum, channels, luma
    kvo_histogram h{};

    explicit owned_histogram(uint32_t bins = 256, uint32_t fill = 0) {
        for (auto &a : arrays) a.assign(bins, fill);
        h.bins = bins;
        h.r = arrays[0].data();
        h.g = arrays[1].data();
        h.b = arrays[2].data();
        h.sum = arrays[3].data();
        h.channels = arrays[4].data();
        h.luma = arrays[5].data();
        h.r_count = h.g_count = h.b_count = fill;
        h.sum_count = h.channels_count = h.luma_count = fill;
    }
    owned_histogram(const owned_histogram &) = delete;
    owned_histogram &operator=(const owned_histogram &) = delete;
    // A move keeps the arrays where they are, so the record stays valid.
    owned_histogram(owned_histogram &&) = default;

    bool operator==(const owned_histogram &o) const {
        return h.bins == o.h.bins && arrays == o.arrays &&
               std::memcmp(&h.r_count, &o.h.r_count, 6 * sizeof(uint32_t)) == 0;
    }
};

}  // namespace zo_test
