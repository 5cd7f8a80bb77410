/*
 * Builds a frame from plain data and keeps the records that the frame view points to. The setters
 * store a record in a vector slot for its exposure and link it by pointer, while cells and
 * histogram bins stay with the caller. The percentile setters lay out their values in the order of
 * the registry's frame slot. The builder and the caller's arrays must therefore outlive the use of
 * the view.
 */
#include "tests/support/frame_view_builder.h"

#include <numeric>

namespace zo_test {

namespace {

// Points at the caller's bins without copying them and sums them for the count. bins is taken as
// given and may differ from the span's length.
kvo_histogram luma_histogram(std::span<const uint32_t> luma, uint32_t bins) {
    kvo_histogram h{};
    h.bins = bins;
    h.luma = const_cast<uint32_t *>(luma.data());
    h.luma_count = std::accumulate(luma.begin(), luma.end(), 0u);
    return h;
}

// Above every fraction a module registers, so that they keep their indices.
constexpr float filler_fraction = 2.0f;

}  // namespace

void test_registry::reset(int room) {
    percentile_registry_clear(&table_);
    if (room < 0) return;
    // With room 3, all but three places are taken by the distinct values 2, 3, 4 and so on. A room
    // at or above the maximum adds none.
    const int fill = static_cast<int>(percentile_fractions_max) - room;
    for (int i = 0; i < fill; ++i)
        percentile_registry_register(&table_, percentile_slot_frame,
                                     filler_fraction + static_cast<float>(i));
}

std::vector<float> test_registry::fractions() const {
    std::vector<float> out;
    for (float f : percentile_registry_fractions(&table_, percentile_slot_frame))
        if (f < filler_fraction) out.push_back(f);
    return out;
}

frame_view_builder::frame_view_builder(uint32_t exposures, const percentile_registry *registry)
    : registry_(registry),
      exposures_(exposures),
      analyses_(exposures),
      grids_(exposures),
      histograms_(exposures),
      weighted_(exposures) {
    // The vectors get their full size above and are not resized later, so pointers into their
    // elements stay valid.
    data_.exposures = exposures_;
    data_.registry = registry;
}

void frame_view_builder::grid(uint32_t e, const rgbs_grid &record) {
    // at() throws for an exposure out of range, before the unchecked index on the next line.
    grids_.at(e) = record;
    exposures_[e].rgbs = &grids_[e];
}

void frame_view_builder::grid(uint32_t e, std::span<const rgbs_cell> cells, uint16_t width,
                              uint16_t height) {
    grid(e, rgbs_grid{const_cast<rgbs_cell *>(cells.data()), width, height, 0, 0});
}

// This call links the analysis to its exposure; a histogram or percentiles set without it are
// stored but not reached from the exposure.
frame_analysis &frame_view_builder::analysis(uint32_t e, uint32_t top_level) {
    frame_analysis &a = analyses_.at(e);
    a.max_bin = top_level;
    exposures_[e].analysis = &a;
    return a;
}

void frame_view_builder::histogram(uint32_t e, std::span<const uint32_t> luma, uint32_t bins) {
    histograms_.at(e) = luma_histogram(luma, bins);
    analyses_[e].histogram = &histograms_[e];
}

void frame_view_builder::weighted(uint32_t e, std::span<const uint32_t> luma, uint32_t bins) {
    weighted_.at(e) = luma_histogram(luma, bins);
    analyses_[e].weighted_histogram = &weighted_[e];
}

// Uses the registry as it stands now, so the module must have registered its fractions first.
// Filler fractions of 2 and above are passed to value as well.
void frame_view_builder::fill(float *values, const std::function<float(float)> &value) const {
    const std::span<const float> fractions =
        percentile_registry_fractions(registry_, percentile_slot_frame);
    for (size_t k = 0; k < fractions.size(); ++k) values[k] = value(fractions[k]);
}

void frame_view_builder::luma_percentiles(uint32_t e, const std::function<float(float)> &value) {
    fill(analyses_.at(e).luma_percentiles, value);
}

void frame_view_builder::weighted_channel_percentiles(uint32_t e,
                                                      const std::function<float(float)> &value) {
    fill(analyses_.at(e).weighted_channel_percentiles, value);
}

void frame_view_builder::weighted_sum_percentiles(uint32_t e,
                                                  const std::function<float(float)> &value) {
    fill(analyses_.at(e).weighted_sum_percentiles, value);
}

void frame_view_builder::faces(std::vector<zo::frame_view_face> faces) {
    // The list moves into the builder first, so the frame does not depend on the caller's vector.
    faces_ = std::move(faces);
    data_.tone_faces = faces_;
}

}  // namespace zo_test
