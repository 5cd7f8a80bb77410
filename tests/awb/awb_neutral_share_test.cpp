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
#include "awb/awb_near_locus_counts.h"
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

// The window a frame of 10 x 10 cells with these candidates gets, the bins
// as one combination leaves them around `window_at`.
result_code search_window(awb_state &awb, const std::vector<polygon_vertex> &candidates,
                          float window_at, float &low, float &high) {
    std::copy(candidates.begin(), candidates.end(), awb.candidates);
    awb.candidate_count = uint32_t(candidates.size());
    const int32_t n = int32_t(awb.config.locus_point_count);
    for (int32_t j = 0; j < 3 * n; ++j)
        awb.buffers.cct_bin_weights[j] =
            std::max(0.0f, 1.0f - std::fabs(window_at + float(n) - (float(j) + 0.5f)) / float(n));
    zo_test::awb_frame frame(10, 10);
    return zo::awb_search_range(frame.inputs(), awb, low, high);
}

// A card on at least the neutral share of the frame (10 x 10 cells, so 8 of
// them) decides by the cells it covers, dim or bright, down to the white
// map's lower brightness level (10 of 255 in the built-in tuning), below
// which a cell's chromaticity tells little; a card at 15 of 255 weighs about
// 0.06 a cell. It must also hold the neutral share of the weight of what
// could be white: beside a bright surface near the locus a card that dim
// does not decide, as brown ground in shade beside a brighter card must not;
// beside a bright sky beyond the reach of a white it does, as a wall lit as
// the room is beside a window ten times brighter.
//
// Counting cells alone let brown ground in shade, near the locus at 12 to 20
// of 255, move the window off a card that lies off the locus (a white LED);
// the weight within reach of a white is what tells them apart.
TEST(CctSearchRange, ADimNeutralCountsByTheCellsItCovers) {
    struct share_case {
        const char *name;
        int spanned_cells;
        float spanned_brightness;
        int card_cells;
        float card_brightness;
        int sky_cells;  // bright, beyond the reach of a white
        bool moves;
    };
    const share_case cases[] = {
        {"a dim card, nothing near the locus in the window", 0, 0.0f, 15, 15.0f, 0, true},
        {"a dim card beside a bright sky", 0, 0.0f, 15, 15.0f, 60, true},
        {"a bright card, nothing near the locus in the window", 0, 0.0f, 15, 200.0f, 0, true},
        {"a dim colour on most of the frame beside a bright card", 60, 15.0f, 15, 200.0f, 0, true},
        {"a card below the lower level", 0, 0.0f, 15, 5.0f, 0, false},
        {"a dim card beside a bright colour near the locus", 60, 200.0f, 15, 15.0f, 0, false},
        {"a dim card beside a bright colour of like extent", 25, 200.0f, 15, 15.0f, 0, false},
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
        // A blue far from the locus' cool end.
        const polygon_vertex cool = lv::locus_at(cc, float(cc.point_count) - 1.5f);
        const polygon_vertex sky{0.5f * cool.x, 2.0f * cool.y, 600.0f};
        ASSERT_LT(zo::awb_near_locus_place(awb->config, cc, int32_t(cc.point_count), sky), 0);
        candidates.insert(candidates.end(), size_t(c.sky_cells), sky);
        float low = 0, high = 0;
        ASSERT_EQ(search_window(*awb.state, candidates, window_at, low, high), result_ok);
        const float want = c.moves ? card_at : window_at;
        EXPECT_LE(low, want);
        EXPECT_GE(high + 1.0f, want);
    }
}

// A neutral the window reaches with its outer bands only, or in part, is
// taken in whole where it is the one surface near the locus in view and
// holds most of what could be white: the white map weighs what lies beyond
// the window's ends at a fifth or less, so a grey wall at the window's warm
// end beside a bluish window that pulled the estimates left the map to the
// window's light (the office lit from 15 to 1 500 lux ended 0.035 relative
// off). A run elsewhere, more weight beside it within the reach of a white
// (a card off the locus under a LED, beside skin near it), or cells too dim
// to stay clear of the white map's lower level as auto exposure moves leave
// the window as the estimates set it.
TEST(CctSearchRange, TheWindowHoldsWholeTheOneNeutralItReaches) {
    struct hold_case {
        const char *name;
        float wall_at;          // the wall's place, below the window's
        float wall_brightness;  // of 255
        int card_cells;         // a second run near the locus, elsewhere
        int beside_cells;       // bright, off the locus within the reach of a white
        bool held;
    };
    const float window_at = 8.4f;
    const hold_case cases[] = {
        {"a wall the window reaches in part", 5.6f, 60.0f, 0, 0, true},
        {"a wall the window reaches with its outer bands", 4.5f, 60.0f, 0, 0, true},
        {"a wall beside a card elsewhere", 5.6f, 60.0f, 25, 0, false},
        {"a wall beside more weight within the reach of a white", 5.6f, 60.0f, 0, 60, false},
        {"a wall near the lower level", 5.6f, 14.0f, 0, 0, false},
    };
    for (const hold_case &c : cases) {
        SCOPED_TRACE(c.name);
        zo_test::awb_tuning tuning;
        zo_test::awb_instance awb(tuning.config());
        ASSERT_NE(awb.state, nullptr);
        const chromaticity_characterization &cc = *tuning.chromaticity();
        std::vector<polygon_vertex> candidates;
        add_surface(cc, c.wall_at, 40, c.wall_brightness, candidates);
        add_surface(cc, 15.5f, c.card_cells, 200.0f, candidates);
        // Off the locus by one band width, where a white can still lie.
        const int32_t k = int32_t(c.wall_at);
        const polygon_vertex on = lv::locus_at(cc, c.wall_at);
        const polygon_vertex off{on.x, on.y + awb->config.band_widths[k], 3.0f * 200.0f / 2.5f};
        ASSERT_EQ(zo::awb_near_locus_place(awb->config, cc, int32_t(cc.point_count), off),
                  zo::awb_within_reach);
        candidates.insert(candidates.end(), size_t(c.beside_cells), off);
        float low = 0, high = 0;
        ASSERT_EQ(search_window(*awb.state, candidates, window_at, low, high), result_ok);
        const float segment = std::floor(c.wall_at);
        EXPECT_EQ(low <= segment && segment + 1.0f <= high, c.held) << low << " to " << high;
    }
}

}  // namespace
