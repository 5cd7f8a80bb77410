// Every count below comes from the caller's records, so it is bounded before
// it sizes a record: the grid cells by their 16-bit sizes in 64 bits, the
// histogram bins by the largest histogram the ISP produces.
#include "core/frame/statistics_records.h"

#include <cstdint>
#include <cstring>

#include "core/config/makernote_record_ids.h"
#include "toolkit/histogram_buffer.h"

namespace zo {

namespace {

// Histograms of HDR statistics have the most bins.
constexpr uint32_t k_max_histogram_bins = 4096;

uint64_t cells(uint16_t width, uint16_t height) {
    return uint64_t{width} * height;
}

// Elements of a record, or 0 when they would not fit its 32-bit size in bytes.
uint32_t record_count(uint64_t elements, size_t element_size) {
    return elements <= UINT32_MAX / element_size ? static_cast<uint32_t>(elements) : 0;
}

void write_rgbs_grid(makernote *mkn, const atbx_module_ops &atbx, const atbx_frame *frame,
                     const statistics_input &stats) {
    const ae_results *ae = stats.ae_results;
    if (!stats.rgbs_grids || stats.num_rgbs_grids == 0 || !stats.rgbs_grids[0]) return;
    if (!ae || !ae->exposures) return;
    // With no exposure counted the array is not read; exposure 0 is the one.
    const uint32_t exposure = ae->exposure_count > 0 ? ae->exposures[0].index : 0;
    const rgbs_grid *copy = atbx.frame_rgbs_copy(frame, exposure);
    if (!copy || !copy->cells) return;
    // The cells and their size are the frame's copy: the caller's grid may be
    // one the instance did not take.
    const uint32_t n = record_count(cells(copy->width, copy->height) * sizeof(rgbs_cell), 1);
    if (n == 0) return;
    add_record(mkn, debug_records.rgbs_grid, copy->cells, n);
    const uint16_t size[2] = {copy->width, copy->height};
    add_record(mkn, debug_records.rgbs_grid_size, size, 2);
}

void write_af_grid(makernote *mkn, const statistics_input &stats) {
    if (!stats.af_grids || stats.num_af_grids == 0 || !stats.af_grids[0]) return;
    if (!stats.ae_results || stats.ae_results->exposure_count == 0) return;
    const af_grid &grid = *stats.af_grids[0];
    const uint16_t size[4] = {grid.width, grid.height, grid.block_width, grid.block_height};
    add_record(mkn, debug_records.af_grid_size, size, 4);
    const uint32_t n = record_count(cells(grid.width, grid.height), sizeof(int32_t));
    if (n == 0) return;
    if (grid.filter_response_1)
        add_record(mkn, debug_records.af_filter_response_1, grid.filter_response_1, n);
    if (grid.filter_response_2)
        add_record(mkn, debug_records.af_filter_response_2, grid.filter_response_2, n);
}

void write_exposure(makernote *mkn, const statistics_input &stats) {
    const ae_results *ae = stats.ae_results;
    if (!ae || !ae->exposures || ae->exposure_count == 0 || !ae->exposures[0].parameters) return;
    add_record(mkn, debug_records.exposure_parameters, ae->exposures[0].parameters,
               sizeof(exposure_parameters));
}

void write_weight_grid(makernote *mkn, const statistics_input &stats) {
    const ae_results *ae = stats.ae_results;
    if (!ae || !ae->weight_grid) return;
    const weight_grid &grid = *ae->weight_grid;
    const uint32_t n = record_count(cells(grid.width, grid.height), 1);
    if (grid.weights && n > 0) add_record(mkn, debug_records.weight_grid, grid.weights, n);
    const uint16_t size[2] = {grid.width, grid.height};
    add_record(mkn, debug_records.weight_grid_size, size, 2);
}

void write_histogram(makernote *mkn, const statistics_input &stats) {
    if (!stats.histograms || stats.num_histograms == 0 || !stats.histograms[0]) return;
    const kvo_histogram &histogram = *stats.histograms[0];
    // The record shows the header's counts; its array addresses would say
    // nothing outside this process, so zeros stand in their place.
    kvo_histogram header;
    std::memset(&header, 0, sizeof header);
    copy_histogram_counts(header, histogram);
    add_record(mkn, debug_records.histogram, &header, sizeof header);
    if (histogram.bins > k_max_histogram_bins) return;
    const struct {
        makernote_record record;
        const uint32_t *bins;
    } arrays[] = {{debug_records.histogram_bins_0, histogram.r},
                  {debug_records.histogram_bins_1, histogram.g},
                  {debug_records.histogram_bins_2, histogram.b},
                  {debug_records.histogram_bins_3, histogram.sum}};
    for (const auto &array : arrays)
        if (array.bins) add_record(mkn, array.record, array.bins, histogram.bins);
}

}  // namespace

void write_statistics_records(makernote *mkn, const atbx_module_ops &atbx, const atbx_frame *frame,
                              const statistics_input &stats) {
    if (!mkn) return;
    write_rgbs_grid(mkn, atbx, frame, stats);
    write_af_grid(mkn, stats);
    write_exposure(mkn, stats);
    write_weight_grid(mkn, stats);
    write_histogram(mkn, stats);
}

}  // namespace zo
