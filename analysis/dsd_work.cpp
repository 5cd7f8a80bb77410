// The work area: one zeroed block holding the record and every plane, so a
// segmentation or an edge test never allocates.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "analysis/dsd_config.h"
#include "analysis/dsd_state.h"

namespace {

// Hands out consecutive pieces of a block, each aligned for its type. Run once
// without a base to measure, then over the block.
class carver {
public:
    explicit carver(std::byte *base) : base_(base) {}

    // Rounds the offset up to T's alignment first: with 5 bytes used, three 4-byte items start at
    // 8 and leave 20 used. Without a base it returns null but still advances, so both passes reach
    // the same offsets.
    template <typename T>
    T *take(size_t count) {
        used_ = (used_ + alignof(T) - 1) / alignof(T) * alignof(T);
        T *at = base_ ? reinterpret_cast<T *>(base_ + used_) : nullptr;
        used_ += count * sizeof(T);
        return at;
    }
    size_t used() const { return used_; }

private:
    std::byte *base_;
    size_t used_ = 0;
};

// The counts depend only on sizes set beforehand, so measuring and cutting take identical pieces.
// Any new plane belongs here, where both passes see it.
void carve(carver &c, dsd_work *w) {
    // Reserves the start of the block for the record itself.
    c.take<dsd_work>(1);
    w->edge_map = c.take<uint8_t>(w->cells);
    w->edge_mask = c.take<uint8_t>(w->cells);
    w->object_core = c.take<uint8_t>(w->cells);
    w->object_mask = c.take<uint8_t>(w->cells);
    w->object_labels = c.take<uint8_t>(size_t{4} * w->cells);
    w->down_luma = c.take<uint8_t>(w->down_cells);
    w->down_rgbs = c.take<rgbs_cell>(w->down_cells);
    w->down_weights = c.take<uint8_t>(w->down_cells);
    const size_t profiles = size_t{w->width} + w->height;
    w->pan_current = c.take<float>(profiles);
    w->pan_previous = c.take<float>(profiles);
    // Holds one projection, columns or rows, hence the longer side: 64 floats for a 64 x 48 grid.
    w->pan_scratch = c.take<float>(std::max(w->width, w->height));
    for (dsd_segment_set &s : w->segment_sets) {
        s.af_plane = c.take<int32_t>(w->down_cells);
        s.labels = c.take<int32_t>(w->down_cells);
    }
    uint32_t *bins = c.take<uint32_t>(dsd_histogram_arrays * dsd_histogram_bins);
    w->histogram_bins = bins;
    for (kvo_histogram &h : w->histograms) {
        h.bins = dsd_histogram_bins;
        for (uint32_t **array : {&h.r, &h.g, &h.b, &h.sum, &h.channels, &h.luma}) {
            *array = bins;
            // Stays null while measuring.
            if (bins) bins += dsd_histogram_bins;
        }
    }
}

}  // namespace

dsd_work *dsd_work_create(uint32_t width, uint32_t height) {
    if (width == 0 || height == 0 || width > dsd_config::grid_side_max ||
        height > dsd_config::grid_side_max)
        return nullptr;
    dsd_work layout{};
    layout.width = width;
    layout.height = height;
    layout.cells = width * height;
    // A 96 x 60 grid gives 32 x 20 = 640 cells; a 30 x 30 one still gets 24 x 18 = 432.
    layout.down_cells =
        std::max(dsd_down_cols_max, width / 3) * std::max(dsd_down_rows_max, height / 3);
    carver measure(nullptr);
    carve(measure, &layout);

    auto *base = static_cast<std::byte *>(std::calloc(1, measure.used()));
    if (!base) return nullptr;
    // Copies the sizes in; carve then replaces the null pointers left by measuring.
    auto *w = new (base) dsd_work(layout);
    carver cut(base);
    carve(cut, w);
    // These point into the record, so it must not be moved or copied elsewhere.
    w->results.rest_histogram = &w->histograms[0];
    w->results.grown_histogram = &w->histograms[1];
    // Cells weigh equally until a frame's weights are scaled in.
    std::memset(w->down_weights, 1, w->down_cells);
    return w;
}

void dsd_work_destroy(dsd_work *work) {
    if (!work) return;
    // Must precede the free, since the filter's pointer lies in the block.
    filter_destroy(work->share_filter);
    std::free(work);
}
