// Close objects in the AF edge map: the edge-pattern and rectangular-object
// modes through the run, their preconditions, and the edge map.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "tests/support/dsd_builder.h"

namespace {

using zo_test::af_at_distance;
using zo_test::dsd_run_times;
using zo_test::dsd_test_frame;
using zo_test::dsd_test_state;

// Asking for both modes at once lets a case show which of the two wins, not merely that one of
// them can occur.
constexpr uint32_t close_modes = dsd_mode_edge_pattern | dsd_mode_rectangular_object;

dsd_test_frame stripes() {
    dsd_test_frame frame;
    zo_test::paint_stripes(frame, 4);
    return frame;
}

dsd_test_frame document(uint16_t rgbs_width = 80, uint16_t rgbs_height = 60) {
    dsd_test_frame frame;
    zo_test::paint_document(frame, 20, 30, 20, 14, rgbs_width, rgbs_height);
    return frame;
}

TEST(DsdCloseObjects, CloseStripesAreAnEdgePattern) {
    dsd_test_state dsd;
    const dsd_test_frame frame = stripes();
    const af_results af = af_at_distance(300);
    // One state must see all eight calls: the first seven stay silent and the eighth decides. The
    // cases below run eight times for that reason, so that a 0 there is a refusal and not a
    // decision still pending.
    for (int call = 1; call <= 7; ++call)
        EXPECT_EQ(dsd_run_frame(*dsd, frame.view(), &af, dsd_mode_edge_pattern), 0) << call;
    EXPECT_EQ(dsd_run_frame(*dsd, frame.view(), &af, dsd_mode_edge_pattern), dsd_mode_edge_pattern);
}

TEST(DsdCloseObjects, ACloseRectangleIsARectangularObject) {
    // The RGBS grid is read under the AF cells whatever its size.
    for (const auto &[w, h] : {std::pair{80, 60}, {40, 30}, {160, 120}, {120, 90}}) {
        // A fresh state for each size, so that no decision carries over from the grid before.
        dsd_test_state dsd;
        const dsd_test_frame frame = document(static_cast<uint16_t>(w), static_cast<uint16_t>(h));
        const af_results af = af_at_distance(150);
        EXPECT_EQ(dsd_run_times(*dsd, frame, &af, close_modes, 8), dsd_mode_rectangular_object)
            << w << "x" << h;
    }
}

TEST(DsdCloseObjects, StaySilentWithoutTheirPreconditions) {
    // Each case spoils one condition of a scene that otherwise decides its mode; the unspoilt
    // stripes and document come first as controls. The state's size is the work area available for
    // the AF grid, and only the last two cases change it.
    struct precondition_case {
        std::string name;
        dsd_test_frame frame;
        std::optional<uint16_t> distance_mm;
        uint32_t mask;
        int32_t decided;
        uint32_t state_width = 80;
        uint32_t state_height = 60;
    };
    std::vector<precondition_case> cases;
    // Takes the frame by value and returns the edited copy, so every case starts from a freshly
    // painted scene. The edit is a plain function pointer and takes lambdas without captures only.
    auto with = [](dsd_test_frame f, void (*edit)(dsd_test_frame &)) {
        edit(f);
        return f;
    };
    cases.push_back({"stripes", stripes(), 300, close_modes, dsd_mode_edge_pattern});
    cases.push_back({"document", document(), 150, close_modes, dsd_mode_rectangular_object});
    cases.push_back({"no_af_results", stripes(), std::nullopt, close_modes, 0});
    cases.push_back({"stripes_at_501_mm", stripes(), 501, close_modes, 0});
    // The limit includes 500 mm; 501 mm is already too far.
    cases.push_back({"stripes_at_500_mm", stripes(), 500, close_modes, dsd_mode_edge_pattern});
    // Beyond 199 mm only the edge pattern is looked for.
    cases.push_back({"document_at_200_mm", document(), 200, dsd_mode_rectangular_object, 0});
    cases.push_back(
        {"faces",
         with(stripes(),
              [](dsd_test_frame &f) { f.face_list = {zo_test::face_box(0, 0, 10, 10)}; }),
         300, close_modes, 0});
    cases.push_back({"contrast_motion_21",
                     with(stripes(), [](dsd_test_frame &f) { f.contrast_motion = 21; }), 300,
                     close_modes, 0});
    // A contrast motion of 20 still passes and 21 does not, while one that is not known at all
    // blocks the modes like a high one.
    cases.push_back({"contrast_motion_20",
                     with(stripes(), [](dsd_test_frame &f) { f.contrast_motion = 20; }), 300,
                     close_modes, dsd_mode_edge_pattern});
    cases.push_back({"no_contrast_motion",
                     with(stripes(), [](dsd_test_frame &f) { f.contrast_motion.reset(); }), 300,
                     close_modes, 0});
    cases.push_back({"af_19_wide",
                     with(stripes(),
                          [](dsd_test_frame &f) {
                              // Setting the grid anew replaces the painted one, so the stripes are
                              // drawn again, in bands of four rows with four rows between. That
                              // leaves the width of 19, one short of the 20 required, as the
                              // reason for silence.
                              f.set_af(0, 19, 60, 0);
                              for (uint32_t r = 4; r < 60; r += 8)
                                  for (uint32_t k = 0; k < 4 && r + k < 60; ++k)
                                      for (uint32_t c = 0; c < 19; ++c)
                                          f.response(0, r + k, c) = 1000;
                          }),
                     300, close_modes, 0});
    cases.push_back(
        {"af_array_null",
         with(stripes(), [](dsd_test_frame &f) { f.exposures[0].af.filter_response_1 = nullptr; }),
         300, close_modes, 0});
    cases.push_back({"no_rgbs",
                     with(stripes(), [](dsd_test_frame &f) { f.exposures[0].has_rgbs = false; }),
                     300, close_modes, 0});
    cases.push_back({"no_analysis",
                     with(stripes(), [](dsd_test_frame &f) { f.percentiles.reset(); }), 300,
                     close_modes, 0});
    // Here p95 lies 50 above p50 (170 - 120), in the narrow case below only 14 (134 - 120). The
    // modes want a spread between the two, so both cases stay silent.
    cases.push_back({"wide_histogram",
                     with(stripes(),
                          [](dsd_test_frame &f) {
                              f.percentiles = dsd_histogram_percentiles{true, 100, 120, 170, 200};
                          }),
                     300, close_modes, 0});
    cases.push_back({"narrow_histogram",
                     with(stripes(),
                          [](dsd_test_frame &f) {
                              f.percentiles = dsd_histogram_percentiles{true, 110, 120, 134, 200};
                          }),
                     300, close_modes, 0});
    // A p95 below p50 wraps to a large unsigned spread.
    cases.push_back({"p95_below_p50",
                     with(stripes(),
                          [](dsd_test_frame &f) {
                              f.percentiles = dsd_histogram_percentiles{true, 10, 120, 110, 200};
                          }),
                     300, close_modes, 0});
    // The mask asks for the rectangle alone, since the case is about what that mode needs from the
    // PA results.
    cases.push_back({"no_pa", with(document(), [](dsd_test_frame &f) { f.has_pa = false; }), 150,
                     dsd_mode_rectangular_object, 0});
    // The two trailing numbers are the state's size. Without a work area, or with one of 40 x 30
    // that is smaller than the AF grid, the modes are skipped.
    cases.push_back({"no_work_area", stripes(), 300, close_modes, 0, 0, 0});
    cases.push_back({"af_larger_than_the_work_area", stripes(), 300, close_modes, 0, 40, 30});
    for (const precondition_case &c : cases) {
        dsd_test_state dsd(c.state_width, c.state_height);
        const af_results af = af_at_distance(c.distance_mm.value_or(0));
        EXPECT_EQ(dsd_run_times(*dsd, c.frame, c.distance_mm ? &af : nullptr, c.mask, 8), c.decided)
            << c.name;
    }
}

TEST(DsdEdgeMap, NormalisesTheInteriorWithoutOverflow) {
    constexpr int32_t lo = std::numeric_limits<int32_t>::min();
    constexpr int32_t hi = std::numeric_limits<int32_t>::max();
    struct map_case {
        std::string name;
        std::vector<int32_t> interior;  // one row of a 3-row grid
        std::vector<uint8_t> expected;
    };
    // Values scale as 255 * (v - min) / (max - min), truncated: 20 between 10 and 30 gives 127.5
    // and so 127. From lo to hi the span is 2^32 - 1, too large for int32_t. Equal values have no
    // span: they become 255, or 0 when they are all zero.
    const std::vector<map_case> cases = {
        {"full_range", {lo, 0, hi}, {0, 127, 255}},
        {"ramp", {10, 20, 30}, {0, 127, 255}},
        {"all_zero", {0, 0, 0}, {0, 0, 0}},
        {"all_equal", {7, 7, 7}, {255, 255, 255}},
        {"all_equal_negative", {-7, -7, -7}, {255, 255, 255}},
    };
    for (const map_case &c : cases) {
        // Two columns of border are added to the interior, and with three rows only the middle one
        // has interior cells.
        const uint16_t w = static_cast<uint16_t>(c.interior.size() + 2);
        // The border holds extremes that must not count.
        std::vector<int32_t> v(size_t{w} * 3, hi);
        // With this and the hi elsewhere, a border that counted would stretch the range to the
        // full one, and the ramp of 10, 20, 30 would come out as 127 three times.
        v[0] = lo;
        for (size_t k = 0; k < c.interior.size(); ++k) v[w + 1 + k] = c.interior[k];
        const af_grid af{w, 3, 1, 1, v.data(), nullptr};
        // Filled with 99 so that the zeros expected on the border must have been written by the
        // call.
        std::vector<uint8_t> map(v.size(), 99);
        dsd_fill_edge_map(af, map.data());
        for (size_t k = 0; k < c.interior.size(); ++k)
            EXPECT_EQ(map[w + 1 + k], c.expected[k]) << c.name << " " << k;
        for (uint32_t i = 0; i < w; ++i) {
            EXPECT_EQ(map[i], 0) << c.name;
            EXPECT_EQ(map[2 * w + i], 0) << c.name;
        }
        // The first and last cells of the middle row complete the border; the loop above covers
        // the top and bottom rows.
        EXPECT_EQ(map[w], 0);
        EXPECT_EQ(map[2 * w - 1], 0);
    }
}

}  // namespace
