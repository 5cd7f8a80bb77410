// The whole run: the order of the detectors, no allocation per run, and
// random frames of every grid size up to the limits.
#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <string>
#include <vector>

#include "tests/support/alloc_fail.h"
#include "tests/support/dsd_builder.h"

namespace {

using zo_test::af_at_distance;
using zo_test::dsd_run_times;
using zo_test::dsd_test_frame;
using zo_test::dsd_test_state;

// The low twelve bits without bit 1, the value 0x2, which the random test below requires never to
// be decided.
constexpr uint32_t every_mode = 0xffd;

TEST(DsdRun, TheFirstDetectorThatFiresDecides) {
    struct order_case {
        std::string name;
        dsd_test_frame frame;
        uint32_t mask;
        int32_t decided;
    };
    std::vector<order_case> cases;
    dsd_test_frame face_in_the_dark;
    // This frame gives the face, low-light and motion detectors something to find at once, so the
    // answer depends on their order and on the mask alone.
    face_in_the_dark.face_list = {zo_test::face_box(0, 0, 4000, 4000)};
    face_in_the_dark.low_light = true;
    face_in_the_dark.contrast_motion = 90;
    cases.push_back({"face_before_low_light", face_in_the_dark, every_mode, dsd_mode_face});
    // The same frame with the face modes masked out: a detector that is not enabled must not
    // decide, and the next in order does.
    cases.push_back({"low_light_without_face_modes", face_in_the_dark,
                     dsd_mode_low_light | dsd_mode_motion, dsd_mode_low_light});
    dsd_test_frame moving_dark = face_in_the_dark;
    // Without the face, low light wins while it is enabled; with only the motion mode left in the
    // mask, motion decides.
    moving_dark.face_list.clear();
    cases.push_back({"low_light_before_motion", moving_dark, every_mode, dsd_mode_low_light});
    cases.push_back({"motion_last", moving_dark, dsd_mode_motion, dsd_mode_motion});
    dsd_test_frame striped_band;
    zo_test::paint_stripes(striped_band, 4);
    striped_band.luma_motion = 0;
    cases.push_back({"edge_pattern", striped_band, every_mode, dsd_mode_edge_pattern});
    for (order_case &c : cases) {
        // A new state for each case, since the detectors carry history from call to call.
        dsd_test_state dsd;
        const af_results af = af_at_distance(300);
        // Nine calls: the motion detector's first call uses the stored level.
        EXPECT_EQ(dsd_run_times(*dsd, c.frame, &af, c.mask, 9), c.decided) << c.name;
    }
}

TEST(DsdRun, AllocatesNothing) {
    dsd_test_state dsd;
    dsd_test_frame band, stripes, document;
    zo_test::paint_sky_band(band, 24);
    zo_test::paint_stripes(stripes, 4);
    zo_test::paint_document(document, 20, 30, 20, 14);
    for (dsd_test_frame *f : {&band, &stripes, &document}) {
        f->lux = 50;
        f->luma_motion = 3;
        f->percentiles = dsd_histogram_percentiles{true, 100, 120, 130, 140};
    }
    band.set_weights(80, 60, 2, true);
    const af_results near = af_at_distance(150);
    // The frames are laid out before the count: only the runs are counted.
    std::vector<zo::frame_view> views;
    // Ids 1 to 30 go round the three scenes, ten frames each. The id is set before the view is
    // taken, and each frame gets its own, so none counts as a repeat.
    for (uint64_t id = 1; id <= 30; ++id) {
        dsd_test_frame &f = id % 3 == 0 ? band : id % 3 == 1 ? stripes : document;
        f.id = id;
        views.push_back(f.view());
    }
    // Runs each view twice, with and without focus results, so 60 runs are counted. The views were
    // stored beforehand because growing the vector allocates.
    const long allocations = zo_test::count_allocations([&] {
        for (const zo::frame_view &view : views) {
            dsd_run_frame(*dsd, view, &near, every_mode);
            dsd_run_frame(*dsd, view, nullptr, every_mode);
        }
    });
    EXPECT_EQ(allocations, 0);
}

// Random statistics of every width and every height up to 200 cells, the AF
// grid of its own random size, random faces, light and focus: every call
// ends and decides one enabled mode or none.
TEST(DsdRun, RandomFramesOfEverySize) {
    // The fixed seed makes a failing frame come back on the next run.
    std::mt19937 rng(140);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // One state for all 400 frames, made for the largest grid, so each size meets whatever the
    // sizes before it left behind.
    dsd_test_state dsd(200, 200);
    dsd_test_frame frame;
    // The first pass steps the height through 1 to 200 with a random width, the second steps the
    // width.
    for (int axis = 0; axis < 2; ++axis)
        for (int s = 1; s <= 200; ++s) {
            const auto w = static_cast<uint16_t>(axis ? s : pick(1, 200));
            const auto h = static_cast<uint16_t>(axis ? pick(1, 200) : s);
            frame.set_rgbs(0, w, h, {});
            // The top level is drawn per frame, which gives nearly black frames as well as ones
            // over the full range.
            const int levels = pick(1, 255);
            for (rgbs_cell &c : frame.exposures[0].cells)
                c = {static_cast<uint8_t>(pick(0, levels)), static_cast<uint8_t>(pick(0, levels)),
                     static_cast<uint8_t>(pick(0, levels)), static_cast<uint8_t>(pick(0, levels)),
                     0};
            // In three draws of four the AF side equals the RGBS side; otherwise it is drawn on
            // its own.
            const auto aw = static_cast<uint16_t>(pick(0, 3) ? w : pick(1, 200));
            const auto ah = static_cast<uint16_t>(pick(0, 3) ? h : pick(1, 200));
            frame.set_af(0, aw, ah, 0);
            // Five responses in six are 0 to 3 times at most 2^28, so up to 805306368, which fits
            // an int32_t; the sixth may be any int32_t, negative ones included.
            for (int32_t &v : frame.exposures[0].response)
                v = pick(0, 5) ? pick(0, 3) * pick(0, 1 << 28) : pick(INT32_MIN, INT32_MAX);
            frame.face_list.clear();
            // Ten draws of thirteen leave no face, and the others give one to three. The box
            // numbers may be negative.
            for (int k = pick(0, 12) - 9; k > 0; --k)
                frame.face_list.push_back(zo_test::face_box(pick(-100, 8192), pick(-100, 8192),
                                                            pick(-100, 8192), pick(-100, 8192)));
            if (!frame.face_list.empty()) frame.face_list[0].landmarks_valid = pick(0, 1);
            frame.lux = static_cast<float>(pick(0, 40000));
            frame.low_light = pick(0, 4) == 0;
            frame.luma_motion = static_cast<uint8_t>(pick(0, 100));
            frame.contrast_motion = static_cast<uint8_t>(pick(0, 30));
            const int p05 = pick(0, 255);
            // The sums may pass 255, up to 335 when p05 is 255, so the detectors also meet
            // percentiles beyond the last bin.
            frame.percentiles = dsd_histogram_percentiles{pick(0, 1) == 1, p05, p05 + pick(0, 40),
                                                          p05 + pick(0, 80), pick(0, 255)};
            frame.pa.color_gains[0] = static_cast<float>(pick(0, 40)) / 10.0f;
            frame.set_weights(static_cast<uint16_t>(pick(1, 200)),
                              static_cast<uint16_t>(pick(1, 200)), static_cast<uint8_t>(pick(0, 9)),
                              pick(0, 1) == 1);
            // Without a new id the segmentation would give back the previous frame's answer.
            ++frame.id;
            const af_results af = af_at_distance(static_cast<uint16_t>(pick(0, 2000)));
            // Any of the twelve bits, bit 1 included, or none at all.
            const uint32_t mask = static_cast<uint32_t>(pick(0, 0xfff));
            const int32_t mode =
                dsd_run_frame(*dsd, frame.view(), pick(0, 5) ? &af : nullptr, mask);
            // Zero, or a power of two: a run never reports two modes at once.
            ASSERT_TRUE(mode == 0 || std::has_single_bit(static_cast<uint32_t>(mode)));
            // Bit 1 is set in about half of the masks, and still it must not come back as a
            // decision.
            ASSERT_NE(mode, 0x2);
        }
}

}  // namespace
