// The face analyses of one slot's frame while the other slot takes frames and
// analyses their faces: each slot's masks are its own, the HSV image and the
// seed stack both slots share are held by one analysis at a time, and the
// stable face, faces, that scratch and frame analysis nest in the one order.
// The stable-face tracker and the backlight filter are the toolbox's: only
// the frame the modules run on evaluates them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "analysis/atbx_state.h"
#include "tests/support/atbx_builder.h"
#include "tests/support/face_grid.h"
#include "tests/support/statistics_builder.h"

namespace {

using zo_test::statistics_builder;

struct faces_of {
    uint32_t count = 0;
    uint64_t mask_sum = 0;
    float luma_mean = 0.0f;
};

faces_of read_faces(const face_analysis *a) {
    faces_of out;
    if (!a) return out;
    out.count = a->face_count;
    const mask &m = a->skin_mask;
    for (size_t k = 0; k < size_t(m.width) * m.height; ++k) out.mask_sum += m.data[k] * (k + 1);
    if (a->face_count) out.luma_mean = a->entries[0].luma_mean;
    return out;
}

void paint(statistics_builder &s, uint32_t exposure, const std::vector<zo_test::cell_rect> &rects) {
    zo_test::painted_grid grid{s.grids[exposure].width, s.grids[exposure].height,
                               s.cells[exposure]};
    grid.fill({0, 0, grid.width, grid.height}, {70, 60, 110, 70, 0});
    s.set_faces(0, 0);
    for (const zo_test::cell_rect &r : rects) s.face_records.push_back(grid.face(r));
    s.faces.num_faces = int32_t(s.face_records.size());
}

TEST(FaceThreads, OneSlotsFacesStandWhileTheOtherSlotAnalysesItsOwn) {
    zo_test::toolbox t;
    atbx_state *atbx = t.create(80, 60, 1);
    ASSERT_NE(atbx, nullptr);
    // The caller serialises whatever writes the one makernote; these threads
    // do not, so they run without one.
    atbx->makernote = nullptr;
    atbx_register_precentile(atbx, percentile_slot_face, 0.5f);
    statistics_builder plain(1, 40, 30);
    paint(plain, 0, {{4, 4, 18, 26}, {22, 6, 34, 24}});
    atbx_frame *frame = plain.take_into(atbx);
    ASSERT_EQ(frame, atbx->frames[0]);

    // The reference from a second toolbox of the same frame.
    zo_test::toolbox reference_toolbox;
    atbx_state *reference = reference_toolbox.create(80, 60, 1);
    atbx_register_precentile(reference, percentile_slot_face, 0.5f);
    atbx_frame *alone = plain.take_into(reference);
    const faces_of expected = read_faces(atbx_analyze_faces(alone, 0));
    ASSERT_EQ(expected.count, 2u);

    constexpr int k_readers = 4;
    std::atomic<int> started{0};
    std::atomic<bool> go{false}, done{false};
    std::atomic<int> mismatches{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < k_readers; ++r)
        readers.emplace_back([&] {
            started.fetch_add(1);
            while (!go.load()) std::this_thread::yield();
            int rounds = 0;
            while (!done.load() || rounds < 20) {
                ++rounds;
                atbx_is_there_stable_face(frame);
                const faces_of got = read_faces(atbx_analyze_faces(frame, 0));
                if (got.count != expected.count || got.mask_sum != expected.mask_sum ||
                    got.luma_mean != expected.luma_mean)
                    mismatches.fetch_add(1);
                atbx_face_backlight_weight(frame, atbx_analyze_frame(frame, 0),
                                           atbx_analyze_faces(frame, 0));
            }
        });
    while (started.load() < k_readers) std::this_thread::yield();

    statistics_builder flashed(1, 80, 60);
    flashed.set_flash(3);
    go.store(true);
    for (int k = 0; k < 30; ++k) {
        paint(flashed, 0, {{2 + k, 5, 30 + k, 50}, {40, 2, 78, 58}});
        flashed.frame_id = 100 + uint64_t(k);
        atbx_frame *other = flashed.take_into(atbx);
        EXPECT_EQ(other, atbx->frames[1]);
        const face_analysis *a = atbx_analyze_faces(other, 0);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->face_count, 2u);
    }
    done.store(true);
    for (std::thread &reader : readers) reader.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
