// Several runs share one frame slot's analyses while the other slot takes
// frames: the readers hold the slot's mutexes in the one order, intake takes
// all of the other slot's, and nothing either touches is the other's. Under
// ThreadSanitizer a shared write shows up as a race; elsewhere as changed
// cells.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "analysis/atbx_state.h"
#include "analysis/frame_view.h"
#include "tests/support/atbx_builder.h"
#include "tests/support/statistics_builder.h"

namespace {

using zo_test::statistics_builder;

// What an analysis of the frame reads: its grids, faces, colour parameters and
// the slot's weights and shading tables.
uint64_t read_frame(const atbx_frame &frame, const atbx_frame_storage &slot) {
    uint64_t sum = 0;
    for (uint32_t e = 0; e < frame.exposure_count; ++e) {
        const atbx_exposure_slot &x = frame.exposures[e];
        for (uint32_t k = 0; k < uint32_t(x.rgbs->width) * x.rgbs->height; ++k)
            sum += x.rgbs->cells[k].gr + 3u * x.rgbs->cells[k].b;
        for (uint32_t k = 0; k < uint32_t(x.af_grid->width) * x.af_grid->height; ++k)
            sum += uint32_t(x.af_grid->filter_response_1[k]);
        sum += x.exposure_parameters->exposure_time;
    }
    for (int32_t f = 0; f < frame.faces->num_faces; ++f)
        sum += uint32_t(frame.faces->faces[f].left);
    sum += uint64_t(frame.pa->color_gains[1] * 1000.0f);
    for (uint32_t k = 0; k < 40 * 30; ++k) sum += slot.weight_grid.values[k];
    const shading_table_set &shading = *slot.shading;
    for (uint32_t k = 0; k < uint32_t(shading.width) * shading.height; ++k)
        sum += shading.tables[0][k];
    return sum;
}

TEST(ToolboxThreads, RunsShareOneSlotWhileTheOtherTakesFrames) {
    zo_test::toolbox t;
    atbx_state *atbx = t.create(80, 60, 2);
    ASSERT_NE(atbx, nullptr);
    statistics_builder plain(2, 40, 30);
    plain.set_uncorrected();
    plain.set_shading(17, 13, 10, 1500);
    plain.set_af(40, 30, true);
    plain.set_faces(3, 8);
    plain.set_weight_grid(8, 6, 4);
    plain.with_pa = true;
    plain.pa.color_gains[1] = 1.25f;
    atbx_frame *frame = plain.take_into(atbx);
    ASSERT_EQ(frame, atbx->frames[0]);
    const atbx_frame_storage &slot = *atbx->storage[0];
    const uint64_t expected = read_frame(*frame, slot);

    constexpr int k_readers = 4;
    constexpr int k_frames = 60;
    std::atomic<int> started{0};
    std::atomic<bool> done{false};
    std::atomic<int> mismatches{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < k_readers; ++r) {
        readers.emplace_back([&, r] {
            started.fetch_add(1);
            int rounds = 0;
            while (!done.load() || rounds < 20) {
                ++rounds;
                // The stable face takes the faces, the faces the frame
                // analysis: later mutexes only, as every analysis does.
                atbx_analysis_lock outer(*frame, r % 2 ? atbx_mutex_stable_face : atbx_mutex_lux);
                atbx_analysis_lock inner(*frame, atbx_mutex_frame_analysis);
                if (read_frame(*frame, slot) != expected) mismatches.fetch_add(1);
                if (atbx_get_nonflash_frame(frame) != frame) mismatches.fetch_add(1);
                if (zo::frame_view(frame).from_gtm()->wdr_factor != 1.0f) mismatches.fetch_add(1);
                if (atbx_is_special_bw_chart_detection_on(frame) != 0) mismatches.fetch_add(1);
            }
        });
    }
    while (started.load() < k_readers) std::this_thread::yield();

    statistics_builder flashed(2, 80, 60);
    flashed.set_flash(3);
    flashed.set_uncorrected();
    flashed.set_af(20, 15, false);
    flashed.set_faces(5, 8);
    flashed.with_pa = true;
    for (int k = 0; k < k_frames; ++k) {
        flashed.frame_id = 100 + uint64_t(k);
        flashed.set_shading(9, 7, 10, uint16_t(1024 + k));
        flashed.set_weight_grid(4, 3, uint8_t(k));
        flashed.pa.color_gains[1] = float(k);
        for (rgbs_cell &c : flashed.cells[1]) c.gr = uint8_t(k);
        EXPECT_EQ(flashed.take_into(atbx), atbx->frames[1]);
    }
    done.store(true);
    for (std::thread &reader : readers) reader.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(read_frame(*frame, slot), expected);
    EXPECT_EQ(atbx->frames[1]->frame_id, 100u + k_frames - 1);
}

}  // namespace
