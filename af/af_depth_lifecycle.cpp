// The depth search's allocations: the two cell records and the three
// smoothing filters of every depth region.
#include "af/af_depth.h"
#include "toolkit/temporal_filter.h"

namespace zo {

namespace {

// Given to both long_filter and square_filter, so the two cover the same number of frames.
constexpr uint32_t long_filter_frames = 11;
constexpr uint32_t short_filter_frames = 3;

}  // namespace

// Overwrites the pointers in af.depth without freeing them, so a second call needs
// af_depth_destroy first. After a failure everything made so far has been released.
result_code af_depth_create(af_state &af) {
    af_depth_search &ds = af.depth;
    ds.current = depth_statistics_init();
    ds.scratch = depth_statistics_init();
    bool complete = ds.current && ds.scratch;
    for (depth_region &r : ds.regions) {
        // Regions after the first failure keep the filter pointers they came with, and
        // af_depth_destroy hands those to filter_destroy too, so af must arrive with them cleared.
        if (!complete) break;
        r.long_filter = filter_create_f(filter_type_mean, long_filter_frames, nullptr, 1);
        r.short_filter = filter_create_f(filter_type_mean, short_filter_frames, nullptr, 1);
        r.square_filter = filter_create_f(filter_type_mean, long_filter_frames, nullptr, 1);
        complete = r.long_filter && r.short_filter && r.square_filter;
    }
    if (!complete) {
        af_depth_destroy(af);
        return result_out_of_memory;
    }
    ds.reset = 1;
    return result_ok;
}

void af_depth_destroy(af_state &af) {
    af_depth_search &ds = af.depth;
    depth_statistics_deinit(ds.current);
    depth_statistics_deinit(ds.scratch);
    // Cleared so that a repeated destroy does not free the same blocks twice.
    ds.current = ds.scratch = nullptr;
    for (depth_region &r : ds.regions) {
        filter_destroy(r.long_filter);
        filter_destroy(r.short_filter);
        filter_destroy(r.square_filter);
        r.long_filter = r.short_filter = r.square_filter = nullptr;
    }
}

}  // namespace zo
