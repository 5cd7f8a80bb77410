// Blue upper third: a blue top third of the grid in very bright light with far
// focus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/dsd_builder.h"

namespace {

using zo_test::af_at_distance;
using zo_test::dsd_test_frame;
using zo_test::dsd_test_state;
using zo_test::grey;

// The third value is the blue one: 200, against 80 at most in the other channels.
constexpr rgbs_cell sky{80, 40, 200, 80, 0};

// A grid whose top `top_rows` rows are `top` and the rest grey.
dsd_test_frame frame_with_top(uint16_t width, uint16_t height, uint32_t top_rows, rgbs_cell top) {
    dsd_test_frame frame;
    frame.set_rgbs(0, width, height, grey(90));
    for (uint32_t r = 0; r < top_rows; ++r)
        for (uint32_t c = 0; c < width; ++c) frame.cell(0, r, c) = top;
    // Well above the limit of 20000, so light never decides a case unless the test replaces it.
    frame.lux = 30000;
    return frame;
}

TEST(DsdBlueUpperThird, OnlyTheTopThirdCounts) {
    struct grid_case {
        std::string name;
        dsd_test_frame frame;
        bool blue;
    };
    std::vector<grid_case> cases;
    // Ten of thirty rows are exactly the top third, 300 of 900 cells.
    cases.push_back({"blue_top_third", frame_with_top(30, 30, 10, sky), true});
    cases.push_back({"grey_everywhere", frame_with_top(30, 30, 0, grey(90)), false});
    cases.push_back({"grey_sky", frame_with_top(30, 30, 10, grey(100)), false});
    // Two cells: no third to look at.
    cases.push_back({"two_cells", frame_with_top(2, 1, 1, sky), false});
    // The third is counted in cells, not rows: 3 / 3 leaves one cell to judge, whereas two cells
    // give 2 / 3 = 0 and nothing to find blue.
    cases.push_back({"three_cells", frame_with_top(3, 1, 1, sky), true});
    // Starts grey all over, then rows 10 to 29 turn blue, so the blue begins right below the third
    // that counts.
    dsd_test_frame lower = frame_with_top(30, 30, 30, grey(90));
    for (uint32_t r = 10; r < 30; ++r)
        for (uint32_t c = 0; c < 30; ++c) lower.cell(0, r, c) = sky;
    cases.push_back({"blue_lower_two_thirds", std::move(lower), false});
    for (const grid_case &c : cases)
        EXPECT_EQ(dsd_blue_upper_third(c.frame.exposures[0].rgbs), c.blue) << c.name;
}

TEST(DsdBlueUpperThird, NeedsVeryBrightLightAndFarFocus) {
    struct light_case {
        std::string name;
        std::optional<float> lux;
        std::optional<uint16_t> distance_mm;
        int32_t decided;
    };
    // Both limits are exclusive: 20001 lux and 701 mm pass, 20000 and 700 do not. A missing
    // reading counts as failing its condition.
    const std::vector<light_case> cases = {
        {"bright_far", 20001, 701, dsd_mode_blue_upper_third},
        {"lux_at_20000", 20000, 701, dsd_mode_none},
        {"focus_at_700", 30000, 700, dsd_mode_none},
        {"no_af_results", 30000, std::nullopt, dsd_mode_none},
        {"no_lux", std::nullopt, 5000, dsd_mode_none},
    };
    for (const light_case &c : cases) {
        dsd_test_state dsd;
        dsd_test_frame frame = frame_with_top(30, 30, 10, sky);
        frame.lux = c.lux;
        // The 0 only fills the struct when there is no distance; the run below then gets a null
        // pointer instead.
        const af_results af = af_at_distance(c.distance_mm.value_or(0));
        EXPECT_EQ(zo_test::dsd_run_times(*dsd, frame, c.distance_mm ? &af : nullptr,
                                         dsd_mode_blue_upper_third, 8),
                  c.decided)
            << c.name;
    }
}

TEST(DsdBlueUpperThird, ReadsTheDefaultExposure) {
    dsd_test_state dsd;
    dsd_test_frame frame = frame_with_top(30, 30, 10, sky);
    frame.exposures[1] = frame.exposures[0];
    // The copied grid still points at the cells of exposure 0. Without this line, repainting that
    // exposure grey below would not leave exposure 1 with a blue sky of its own.
    frame.exposures[1].rgbs.cells = frame.exposures[1].cells.data();
    frame.set_rgbs(0, 30, 30, grey(90));
    const af_results far = af_at_distance(5000);
    EXPECT_FALSE(dsd_detect_blue_upper_third(frame.facts(), &far));
    // Nothing else changes between the two checks, so the answer can flip only through the choice
    // of exposure.
    frame.default_exposure = 1;
    EXPECT_TRUE(dsd_detect_blue_upper_third(frame.facts(), &far));
}

}  // namespace
