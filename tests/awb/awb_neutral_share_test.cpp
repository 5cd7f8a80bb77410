// How much of the frame a neutral near the locus covers, as the search
// window's test of a neutral in view reads it: a grey wall lit as the room
// is, beside a window ten times brighter, covers its cells whatever auto
// exposure makes of its brightness.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "awb/awb_locus_view.h"
#include "awb/awb_state.h"
#include "tests/support/awb_builder.h"

namespace {

namespace lv = zo::awb_locus;

// Candidates on the locus at `t` of one brightness (the mean of the three
// levels), beside one another.
void add_surface(const chromaticity_characterization &cc, float t, int cells, float brightness,
                 std::vector<polygon_vertex> &out) {
    const polygon_vertex p = lv::locus_at(cc, t);
    const float value = 3.0f * brightness / (p.x + 1.0f + p.y);
    out.insert(out.end(), size_t(cells), polygon_vertex{p.x, p.y, value});
}

// A card on at least the neutral share of the frame (10 x 10 cells, so 8 of
// them) decides by the cells it covers, dim or bright, down to the white
// map's lower brightness level (10 of 255 in the built-in tuning), below
// which a cell's chromaticity tells little. Not met yet: the count is
// weighed by brightness while the share is a count of cells, so a card at 15
// of 255 (weight about 0.06) is missed. Counting cells instead mends these
// cases and, over the drawn families on the camera's own grid (80 x 60),
// lowers the share of draws more than 1 degree worse than grey world on
// three seed sets with either tuning (seed 1: 9.6 to 8.6 % built-in, 8.2 to
// 6.8 % module); but on the coarse grid of the family tests (32 x 24,
// built-in tuning) it raises that share from 9.2 to 10.9 %: dim brown
// ground, or dark skin in shade, near the locus at 12 to 20 of 255 then
// makes the share too, and where the card lies off the locus (a white LED)
// the window moves onto the ground.
TEST(CctSearchRange, DISABLED_ADimNeutralCountsByTheCellsItCovers) {
    struct share_case {
        const char *name;
        int spanned_cells;
        float spanned_brightness;
        int card_cells;
        float card_brightness;
        bool moves;
    };
    const share_case cases[] = {
        {"a dim card, nothing near the locus in the window", 0, 0.0f, 15, 15.0f, true},
        {"a bright card, nothing near the locus in the window", 0, 0.0f, 15, 200.0f, true},
        {"a bright colour on most of the frame beside a dim card", 60, 200.0f, 15, 15.0f, true},
        {"a dim colour on most of the frame beside a bright card", 60, 15.0f, 15, 200.0f, true},
        {"a card below the lower level", 0, 0.0f, 15, 5.0f, false},
        {"a dim card beside a bright colour of like extent", 25, 200.0f, 15, 15.0f, false},
    };
    const float window_at = 5.5f, card_at = 15.5f;
    for (const share_case &c : cases) {
        SCOPED_TRACE(c.name);
        zo_test::awb_tuning tuning;
        zo_test::awb_instance awb(tuning.config());
        ASSERT_NE(awb.state, nullptr);
        const chromaticity_characterization &cc = *tuning.chromaticity();
        std::vector<polygon_vertex> candidates;
        add_surface(cc, window_at, c.spanned_cells, c.spanned_brightness, candidates);
        add_surface(cc, card_at, c.card_cells, c.card_brightness, candidates);
        std::copy(candidates.begin(), candidates.end(), awb->candidates);
        awb->candidate_count = uint32_t(candidates.size());
        // The bins as one combination leaves them around the window's place.
        const int32_t n = int32_t(awb->config.locus_point_count);
        for (int32_t j = 0; j < 3 * n; ++j)
            awb->buffers.cct_bin_weights[j] = std::max(
                0.0f, 1.0f - std::fabs(window_at + float(n) - (float(j) + 0.5f)) / float(n));
        zo_test::awb_frame frame(10, 10);
        float low = 0, high = 0;
        ASSERT_EQ(zo::awb_search_range(frame.inputs(), *awb.state, low, high), result_ok);
        const float want = c.moves ? card_at : window_at;
        EXPECT_LE(low, want);
        EXPECT_GE(high + 1.0f, want);
    }
}

}  // namespace
