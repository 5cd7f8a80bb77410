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

// An instance of the test tuning and its locus.
struct window_test {
    zo_test::awb_tuning tuning;
    zo_test::awb_instance awb{tuning.config()};
    const chromaticity_characterization &cc = *tuning.chromaticity();
};

// The window a frame with these candidates gets around `window_at` holds
// the segment of `want`.
void expect_window_holds(awb_state &awb, const std::vector<polygon_vertex> &candidates,
                         float window_at, float want) {
    float low = 0, high = 0;
    ASSERT_EQ(search_window(awb, candidates, window_at, low, high), result_ok);
    EXPECT_LE(low, want) << high;
    EXPECT_GE(high + 1.0f, want) << low;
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
//
// A grey card beside a sand that fills the frame holds less than that share
// of the weight, half as bright as the sand cell for cell, and decides all
// the same where it reads cooler than the sand (which reads as a warmer
// white than the light) and at least a quarter as bright (sand with a grey
// card on a tenth of the frame ended 5 to 10 degrees off). Warmer than the
// colour, brighter than it, or beside a colour on less than a third of the
// frame (a sky under a lamp beside a grey card the window spans), it does
// not.
TEST(CctSearchRange, ADimNeutralCountsByTheCellsItCovers) {
    struct share_case {
        const char *name;
        int spanned_cells;
        float spanned_brightness;
        int card_cells;
        float card_brightness;
        int sky_cells;  // bright, beyond the reach of a white
        bool moves;
        float card_at = 15.5f;  // cooler than the window's 5.5 by default
        int reach_cells = 0;    // bright, off the locus within the reach of a white
    };
    const share_case cases[] = {
        {"a dim card, nothing near the locus in the window", 0, 0.0f, 15, 15.0f, 0, true},
        {"a dim card beside a bright sky", 0, 0.0f, 15, 15.0f, 60, true},
        {"a bright card, nothing near the locus in the window", 0, 0.0f, 15, 200.0f, 0, true},
        {"a dim colour on most of the frame beside a bright card", 60, 15.0f, 15, 200.0f, 0, true},
        {"a card below the lower level", 0, 0.0f, 15, 5.0f, 0, false},
        {"a dim card beside a bright colour near the locus", 60, 200.0f, 15, 15.0f, 0, false},
        {"a dim card beside a bright colour of like extent", 25, 200.0f, 15, 15.0f, 0, false},
        {"a card half as bright beside a colour filling the frame", 80, 100.0f, 10, 50.0f, 0, true},
        {"a run half as bright, warmer than the colour", 80, 100.0f, 10, 50.0f, 0, false, 1.5f},
        {"a run brighter than the colour", 60, 60.0f, 10, 70.0f, 0, false, 15.5f, 60},
        {"a card half as bright beside a colour on a fifth of the frame", 20, 100.0f, 8, 50.0f, 0,
         false, 15.5f, 60},
    };
    const float window_at = 5.5f;
    for (const share_case &c : cases) {
        const float card_at = c.card_at;
        SCOPED_TRACE(c.name);
        window_test t;
        ASSERT_NE(t.awb.state, nullptr);
        const chromaticity_characterization &cc = t.cc;
        std::vector<polygon_vertex> candidates;
        add_surface(cc, window_at, c.spanned_cells, c.spanned_brightness, candidates);
        add_surface(cc, card_at, c.card_cells, c.card_brightness, candidates);
        // A blue far from the locus' cool end.
        const polygon_vertex cool = lv::locus_at(cc, float(cc.point_count) - 1.5f);
        const polygon_vertex sky{0.5f * cool.x, 2.0f * cool.y, 600.0f};
        ASSERT_LT(zo::awb_near_locus_place(t.awb->config, cc, int32_t(cc.point_count), sky), 0);
        candidates.insert(candidates.end(), size_t(c.sky_cells), sky);
        const polygon_vertex on = lv::locus_at(cc, window_at);
        const float band = t.awb->config.band_widths[int32_t(window_at)];
        const polygon_vertex lit{on.x, on.y + band, 3.0f * 200.0f / (on.x + 1.0f + on.y + band)};
        ASSERT_EQ(zo::awb_near_locus_place(t.awb->config, cc, int32_t(cc.point_count), lit),
                  zo::awb_within_reach);
        candidates.insert(candidates.end(), size_t(c.reach_cells), lit);
        expect_window_holds(*t.awb.state, candidates, window_at, c.moves ? card_at : window_at);
    }
}

// Where the light level's CCT limits leave the sand out, the window spans no
// run, yet the sand pulled the estimates to the limits' warm end, away from
// the grey card beside it: the card decides as beside a sand the window
// spans (sand under a 3 200 K lamp, the limits from 2 600 K, ended 6 degrees
// off), and a run as dim as brown ground in shade beside it does not.
TEST(CctSearchRange, ACardBesideASandTheLimitsLeaveOutDecides) {
    struct limits_case {
        const char *name;
        float card_brightness;
        bool to_card;
    };
    const limits_case cases[] = {
        {"a card half as bright as the sand", 50.0f, true},
        {"a run a tenth as bright as the sand", 12.0f, false},
    };
    const float sand_at = 5.5f, card_at = 15.5f;
    for (const limits_case &c : cases) {
        SCOPED_TRACE(c.name);
        zo_test::awb_tuning tuning;
        const chromaticity_characterization &cc = *tuning.chromaticity();
        const int32_t n = int32_t(cc.point_count);
        const uint16_t low = uint16_t(lv::point_cct(cc, 8)),
                       high = uint16_t(lv::point_cct(cc, n - 1));
        tuning.set_lux_rows({{0, low, high}, {100000, low, high}});
        zo_test::awb_instance awb(tuning.config());
        ASSERT_NE(awb.state, nullptr);
        std::vector<polygon_vertex> candidates;
        add_surface(cc, sand_at, 80, 100.0f, candidates);
        add_surface(cc, card_at, 10, c.card_brightness, candidates);
        float lo = 0, hi = 0;
        ASSERT_EQ(search_window(*awb.state, candidates, sand_at, lo, hi), result_ok);
        ASSERT_GE(lo, 7.0f);
        EXPECT_EQ(lo <= card_at && card_at <= hi + 1.0f, c.to_card) << lo << " to " << hi;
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

// A card the window reaches only with its outer bands, beside a surface the
// window spans itself that covers more than twice its cells, is taken as a
// card elsewhere is: the white map weighs it at a fifth or less out there, so
// the colour the estimates were pulled to kept the map (sand with a grey card
// a few segments warmer or cooler ended 6 to 9 degrees off where a card
// farther off was found). A surface of like extent, or one whose cells run on
// into the card's segments, leaves the window as the estimates set it.
TEST(CctSearchRange, TheWindowGivesWayToACardItReachesWithItsOuterBandsOnly) {
    struct reach_case {
        const char *name;
        int surface_cells;
        int spread_cells;  // of the surface, on the segment before the card's
        bool moves;
    };
    const reach_case cases[] = {
        {"a card beside a surface on more than twice its cells", 50, 0, true},
        {"a card beside a surface of like extent", 25, 0, false},
        {"a card the surface's cells run on to", 50, 10, false},
    };
    const float window_at = 8.4f;
    for (const reach_case &c : cases) {
        SCOPED_TRACE(c.name);
        window_test t;
        ASSERT_NE(t.awb.state, nullptr);
        zo_test::awb_instance &awb = t.awb;
        const chromaticity_characterization &cc = t.cc;
        // The window the estimates set, with nothing in view to move it.
        float low = 0, high = 0;
        ASSERT_EQ(search_window(*awb.state, {}, window_at, low, high), result_ok);
        // The surface as near the card as runs of the window's narrowest
        // width let it be without sharing a cell: their extents meet where
        // neither holds one.
        const float card_at = std::ceil(high) + 0.5f;
        const float surface_at = card_at - float(awb->config.block.min_window_width) - 1.0f;
        ASSERT_LT(card_at, float(cc.point_count) - 2.0f);
        ASSERT_GT(surface_at, std::floor(low));
        std::vector<polygon_vertex> candidates;
        add_surface(cc, surface_at, c.surface_cells, 80.0f, candidates);
        add_surface(cc, card_at - 1.0f, c.spread_cells, 80.0f, candidates);
        add_surface(cc, card_at, 15, 200.0f, candidates);
        ASSERT_EQ(search_window(*awb.state, candidates, window_at, low, high), result_ok);
        const float segment = std::floor(card_at);
        EXPECT_EQ(low <= segment && segment + 1.0f <= high + 1.0f && low > surface_at, c.moves)
            << low << " to " << high;
    }
}

// Of two runs elsewhere than the window, the heavier gives way to a lighter
// one that reads brighter cell for cell where it covers more than twice its
// cells: it is the colour that pulled the estimates, as where the window
// spans it (a sky under a lamp, which reads as a white of a higher CCT, took
// the window from a grey card on a quarter of the frame and ended 11 to 13
// degrees off). Two of like extent, or a colour that reads the brighter,
// leave the window on the heavier: a fresh instance and one that met
// another light first then ended on different surfaces as the cells of the
// two moved about the factor.
TEST(CctSearchRange, OfTwoRunsElsewhereTheLighterDecidesWhereTheHeavierOutnumbersIt) {
    struct elsewhere_case {
        const char *name;
        int colour_cells;
        float colour_brightness, card_at, card_brightness;
        bool to_card;
    };
    const elsewhere_case cases[] = {
        {"a colour on more than twice the cells, the card below the window", 60, 100.0f, 1.5f,
         200.0f, true},
        {"a colour on more than twice the cells, both above the window", 60, 100.0f, 12.5f, 200.0f,
         true},
        {"a colour of like extent", 25, 100.0f, 1.5f, 200.0f, false},
        {"a colour on more than twice the cells that reads the brighter", 60, 200.0f, 1.5f, 100.0f,
         false},
    };
    const float window_at = 8.4f, colour_at = 15.5f;
    for (const elsewhere_case &c : cases) {
        SCOPED_TRACE(c.name);
        window_test t;
        ASSERT_NE(t.awb.state, nullptr);
        std::vector<polygon_vertex> candidates;
        add_surface(t.cc, colour_at, c.colour_cells, c.colour_brightness, candidates);
        add_surface(t.cc, c.card_at, 15, c.card_brightness, candidates);
        expect_window_holds(*t.awb.state, candidates, window_at, c.to_card ? c.card_at : colour_at);
    }
}

}  // namespace
