// The scanline walk shared by the region fills: they differ only in what
// "passes" at a position, what marking a position does and which neighbours are
// worth a seed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "toolkit/region_fill.h"

namespace zo::fill {

// The caller's rectangle limited to the mask, so that no test or mark can leave it.
struct bounds {
    int32_t x0, y0, x1, y1;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
    bool contains(int32_t x, int32_t y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

inline bounds clamp_rect(const fill_rect &r, const mask &m) {
    return {std::max(r.x0, 0), std::max(r.y0, 0), std::min(r.x1, int32_t{m.width}),
            std::min(r.y1, int32_t{m.height})};
}

inline size_t offset(const mask &m, int32_t x, int32_t y) {
    return static_cast<size_t>(y) * m.width + static_cast<size_t>(x);
}

// The caller's array with its capacity; a push into a full stack is dropped and
// remembered, so that a fill can never write past the array.
class seed_stack {
public:
    seed_stack(fill_seed *data, uint32_t capacity) : data_(data), capacity_(capacity) {}
    bool empty() const { return size_ == 0; }
    bool overflowed() const { return overflowed_; }
    fill_seed top() const { return data_[size_ - 1]; }
    void pop() { --size_; }
    void push(int32_t x, int32_t y) {
        if (size_ == capacity_) {
            overflowed_ = true;
            return;
        }
        data_[size_++] = {static_cast<uint16_t>(x), static_cast<uint16_t>(y)};
    }

private:
    fill_seed *data_;
    uint32_t capacity_;
    uint32_t size_ = 0;
    bool overflowed_ = false;
};

struct stats_sums {
    uint64_t count = 0, sum_x = 0, sum_y = 0, sum_value = 0;
    void add(int32_t x, int32_t y, uint8_t value) {
        ++count;
        sum_x += static_cast<uint64_t>(x);
        sum_y += static_cast<uint64_t>(y);
        sum_value += value;
    }
};

inline void write_stats(fill_stats *stats, const stats_sums &s, uint16_t seed_x, uint16_t seed_y) {
    if (!stats) return;
    if (s.count == 0) {
        *stats = {0.0f, 0, seed_x, seed_y};
        return;
    }
    stats->count = static_cast<uint32_t>(s.count);
    stats->mean = static_cast<float>(s.sum_value) / static_cast<float>(s.count);
    stats->centroid_x = static_cast<uint16_t>(s.sum_x / s.count);
    stats->centroid_y = static_cast<uint16_t>(s.sum_y / s.count);
}

// Grows from (seed_x, seed_y), which must pass. Each popped position is walked
// left to the start of its span, the span is marked left to right, and one seed
// is pushed per run of pushable neighbours above and below it.
template <typename Passes, typename Mark, typename Pushable>
void scanline_grow(seed_stack &stack, const bounds &r, int32_t seed_x, int32_t seed_y,
                   Passes passes, Mark mark, Pushable pushable) {
    auto look = [&](int32_t x, int32_t y, bool &in_run) {
        if (!in_run) {
            if (passes(x, y) && pushable(x, y)) {
                stack.push(x, y);
                in_run = true;
            }
        } else {
            in_run = passes(x, y);
        }
    };
    stack.push(seed_x, seed_y);
    while (!stack.empty()) {
        const fill_seed at = stack.top();
        int32_t x = at.x;
        const int32_t y = at.y;
        while (x > r.x0 && passes(x - 1, y)) --x;
        stack.pop();
        bool above = false, below = false;
        while (x < r.x1 && passes(x, y)) {
            mark(x, y);
            if (y > r.y0) look(x, y - 1, above);
            if (y < r.y1 - 1) look(x, y + 1, below);
            ++x;
        }
    }
}

}  // namespace zo::fill
