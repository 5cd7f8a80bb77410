#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "af/af_depth.h"
#include "tests/support/af_builder.h"
#include "tests/support/af_depth_builder.h"

namespace {

using zo_test::af_fixture;
using zo_test::depth_grid_builder;

struct statistics_deleter {
    void operator()(depth_statistics *s) const { depth_statistics_deinit(s); }
};
using statistics_ptr = std::unique_ptr<depth_statistics, statistics_deleter>;

// A window of the default 70 % x 67 %, or a caller's rectangle.
af_window window_of(const af_window_rect *caller = nullptr) {
    af_window w{};
    w.width_pct = 70;
    w.height_pct = 67;
    set_default_woi_coordinates(&w);
    if (caller) {
        w.rect = *caller;
        w.user_window = 1;
    }
    return w;
}

constexpr af_window_rect whole_frame{0, 0, 8192, 8192};

// The sub-grid, the cells and the regions of one grid.
struct analysis {
    af_window window;
    statistics_ptr current{depth_statistics_init()};
    statistics_ptr scratch{depth_statistics_init()};
    std::unique_ptr<af_depth_search> search = std::make_unique<af_depth_search>();
    uint16_t regions = 0;

    analysis(const depth_grid &grid, const af_window_rect *caller = nullptr, float gap = 0.0f)
        : window(window_of(caller)) {
        search->two_depth_gap = gap;
        zo::set_depth_grid_parameters(&grid, window);
        zo::calculate_depth_statistics(&grid, nullptr, *current, window);
        regions = analyze_depth_grid(&window, current.get(), scratch.get(), search.get());
    }
};

TEST(AfDepthGrid, LaysTheSubGridOverTheWindow) {
    depth_grid_builder g(16, 12, 10, 200);
    const struct {
        const af_window_rect *caller;
        uint16_t columns, rows, window_columns, window_rows, column_step, row_step;
        uint16_t regions, region_columns, region_rows;
    } cases[] = {
        {&whole_frame, 16, 12, 4, 5, 2, 2, 28, 7, 4},
        // Both sizes raised by one to fit the steps.
        {nullptr, 12, 9, 4, 5, 2, 2, 15, 5, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.caller ? "whole frame" : "default window");
        analysis a(g.grid(), c.caller);
        const af_depth_layout &d = a.window.depth;
        EXPECT_EQ(d.columns, c.columns);
        EXPECT_EQ(d.rows, c.rows);
        EXPECT_EQ(d.window_columns, c.window_columns);
        EXPECT_EQ(d.window_rows, c.window_rows);
        EXPECT_EQ(d.window_cells, c.window_columns * c.window_rows);
        EXPECT_EQ(d.column_step, c.column_step);
        EXPECT_EQ(d.row_step, c.row_step);
        EXPECT_EQ(d.cell_count, c.columns * c.rows);
        EXPECT_EQ(d.origin_x + d.columns, c.caller ? 16 : 14);
        EXPECT_EQ(a.regions, c.regions);
        EXPECT_EQ(a.search->window_columns_used, c.region_columns);
        EXPECT_EQ(a.search->window_rows_used, c.region_rows);
    }
}

TEST(AfDepthGrid, WithoutAGridTheSubGridIsEmpty) {
    depth_grid_builder g(16, 12);
    depth_grid no_values = g.grid();
    no_values.defocus = nullptr;
    depth_grid no_cells = g.grid();
    no_cells.height = 0;
    for (const depth_grid *grid :
         {static_cast<const depth_grid *>(nullptr), static_cast<const depth_grid *>(&no_values),
          static_cast<const depth_grid *>(&no_cells)}) {
        af_window w = window_of();
        w.depth.cell_count = 99;
        zo::set_depth_grid_parameters(grid, w);
        EXPECT_EQ(w.depth.cell_count, 0);
        EXPECT_EQ(w.depth.columns, 0);
    }
}

// Tiny, odd and oversized grids stay within the grid, the 192 cells and the
// 28 regions, with steps of at least one cell (the walk ends).
TEST(AfDepthGrid, AnyGridSizeLaysOutWithinItsBounds) {
    const struct {
        uint16_t width, height;
        bool whole;
    } sizes[] = {{1, 1, false},   {2, 1, false},  {1, 2, true},    {3, 3, false},   {5, 3, true},
                 {12, 12, true},  {15, 11, true}, {15, 12, true},  {16, 12, true},  {17, 13, true},
                 {80, 60, false}, {80, 60, true}, {4000, 2, true}, {2, 3000, false}};
    for (const auto &s : sizes) {
        SCOPED_TRACE(testing::Message()
                     << s.width << " x " << s.height << (s.whole ? " whole" : ""));
        depth_grid_builder g(s.width, s.height, -25, 180);
        analysis a(g.grid(), s.whole ? &whole_frame : nullptr);
        const af_depth_layout &d = a.window.depth;
        const uint32_t seen_w = std::min<uint32_t>(s.width, 16),
                       seen_h = std::min<uint32_t>(s.height, 12);
        EXPECT_GE(d.column_step, 1);
        EXPECT_GE(d.row_step, 1);
        EXPECT_GE(d.window_cells, 1);
        EXPECT_LE(d.cell_count, 192);
        EXPECT_LE(d.origin_x + d.columns, seen_w);
        EXPECT_LE(d.origin_y + d.rows, seen_h);
        EXPECT_GE(a.regions, 1);
        EXPECT_LE(a.regions, 28);
        // Every region reads the grid's one value.
        for (uint32_t r = 0; r < a.regions; ++r) EXPECT_EQ(a.search->regions[r].median, -25.0f);
    }
}

TEST(AfDepthGrid, ALargeGridIsReadInConfidenceWeightedBlocks) {
    // Even columns sure of 100, odd ones of nothing: every block reads 100
    // with half the confidence.
    depth_grid_builder g(32, 24);
    for (uint32_t x = 0; x < 32; ++x) g.columns(x, x + 1, x % 2 ? -500 : 100, x % 2 ? 0 : 254);
    af_window w = window_of(&whole_frame);
    zo::set_depth_grid_parameters(&g.grid(), w);
    statistics_ptr s(depth_statistics_init());
    zo::calculate_depth_statistics(&g.grid(), nullptr, *s, w);
    ASSERT_EQ(w.depth.cell_count, 192);
    for (uint32_t k = 0; k < 192; ++k) {
        EXPECT_EQ(s->cells[k].value, 100);
        EXPECT_EQ(s->confidence[k], 127);
    }
}

TEST(AfDepthGrid, ConfidenceAbove255ReadsAs255) {
    depth_grid_builder g(16, 12, 7, 1000);
    af_window w = window_of();
    zo::set_depth_grid_parameters(&g.grid(), w);
    statistics_ptr s(depth_statistics_init());
    zo::calculate_depth_statistics(&g.grid(), nullptr, *s, w);
    for (uint32_t k = 0; k < w.depth.cell_count; ++k) EXPECT_EQ(s->confidence[k], 255);
}

// A sub-grid laid out for a larger grid is not read from a smaller one.
TEST(AfDepthGrid, ASubGridOfAnotherGridSizeIsNotRead) {
    depth_grid_builder large(16, 12, 1, 255), small(3, 2, 9, 255);
    af_window w = window_of(&whole_frame);
    zo::set_depth_grid_parameters(&large.grid(), w);
    EXPECT_TRUE(zo::depth_layout_stale(&small.grid(), w));
    statistics_ptr s(depth_statistics_init());
    zo::calculate_depth_statistics(&small.grid(), nullptr, *s, w);
    EXPECT_EQ(s->cells[0].value, 0);
}

// Region statistics and estimates over the first region of a whole-frame
// sub-grid (4 x 5 cells).
TEST(AfDepthRegions, EstimatesFollowTheConfidence) {
    const struct {
        const char *name;
        int32_t value;
        uint32_t confidence;
        uint32_t status;
        float defocus;
        float weight;
    } cases[] = {
        {"no confidence", 40, 0, 0, 0.0f, -0.99999994f},
        {"full confidence", 40, 255, 2, 32.0f, 1.000005f},
        {"weak", 40, 100, 1, std::numeric_limits<float>::quiet_NaN(), 0.0f},
        {"too weak", 40, 30, 0, 0.0f, -0.99999994f},
    };
    af_fixture f;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        depth_grid_builder g(16, 12, c.value, c.confidence);
        analysis a(g.grid(), &whole_frame);
        ASSERT_EQ(a.regions, 28);
        float defocus = -1.0f, weight = 0.0f;
        const uint32_t status =
            get_defocus_result(&a.search->regions[0], a.window.depth.window_cells, &f.af()->range_a,
                               f.af()->tuning.depth_parameters, &defocus, &weight);
        EXPECT_EQ(status, c.status);
        if (!std::isnan(c.defocus)) {
            EXPECT_FLOAT_EQ(defocus, c.defocus);
            EXPECT_FLOAT_EQ(weight, c.weight);
        } else {
            EXPECT_GT(defocus, 0.0f);
            EXPECT_LT(defocus, float(c.value));
        }
        EXPECT_LE(a.search->regions[0].confidence, 0.8f);
    }
    // A region of no cells, or no region, has no estimate.
    depth_grid_builder g(16, 12, 40, 255);
    analysis a(g.grid(), &whole_frame);
    float defocus = -1.0f, weight = 0.0f;
    EXPECT_EQ(get_defocus_result(&a.search->regions[0], 0, &f.af()->range_a,
                                 f.af()->tuning.depth_parameters, &defocus, &weight),
              0u);
    EXPECT_EQ(defocus, 0.0f);
    EXPECT_EQ(get_defocus_result(nullptr, 20, &f.af()->range_a, f.af()->tuning.depth_parameters,
                                 &defocus, &weight),
              0u);
}

// The band statistics of a region with one sure cell among unsure ones, and
// of one sure cell alone: every mean is a number.
TEST(AfDepthRegions, SparseConfidenceGivesFiniteStatistics) {
    depth_grid_builder g(16, 12, 5, 0);
    g.cell(0, 0, 60, 255);
    analysis a(g.grid(), &whole_frame);
    const depth_region &r = a.search->regions[0];
    for (float v : {r.band_mean, r.top_mean, r.high_confidence_mean, r.median, r.band_centre,
                    r.band_centre_value, r.position_15, r.position_band_end, r.confidence})
        EXPECT_TRUE(std::isfinite(v));
    depth_grid_builder one(1, 1, 30, 255);
    analysis b(one.grid());
    ASSERT_EQ(b.regions, 1);
    EXPECT_EQ(b.search->regions[0].count_42, 0);
    EXPECT_TRUE(std::isfinite(b.search->regions[0].band_mean));
}

// The first region of the whole frame's grid (4 x 5 cells) over a card before
// a far wall: two rows of sure cells on the card, two rows at its edge that
// read between card and wall, and a row on the wall. Its means come from the
// nearer of two depths that its sure cells part into, each holding a quarter
// of them; a region of one depth, of a card it is not sure of, or of a card
// on one cell keeps the means of all its cells.
TEST(AfDepthRegions, ARegionOverTwoDepthsTakesTheNearer) {
    constexpr float gap = 15.0f;
    const struct {
        const char *name;
        int32_t card, edge, wall;
        uint32_t card_confidence, wall_confidence;
        int card_cells;  // of the first two rows
        bool nearer;
    } cases[] = {
        {"card before a wall", 60, 10, -260, 250, 165, 8, true},
        {"card before a sure wall", 60, 10, -260, 250, 230, 8, true},
        {"one depth", 60, 50, 40, 250, 230, 8, false},
        {"a card it is not sure of", 60, 10, -260, 150, 165, 8, false},
        {"a card on one cell", 60, 10, -260, 250, 165, 1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        depth_grid_builder g(16, 12, 0, 0);
        for (uint32_t y = 0; y < 5; ++y)
            for (uint32_t x = 0; x < 4; ++x) {
                const int i = int(y * 4 + x);
                if (y < 2)
                    g.cell(x, y, i < c.card_cells ? c.card : c.edge,
                           i < c.card_cells ? c.card_confidence : 245);
                else if (y < 4)
                    g.cell(x, y, c.edge, 245);
                else
                    g.cell(x, y, c.wall, c.wall_confidence);
            }
        const analysis one(g.grid(), &whole_frame);
        const analysis two(g.grid(), &whole_frame, gap);
        const depth_region &r = two.search->regions[0];
        const depth_region &all = one.search->regions[0];
        if (c.nearer) {
            ASSERT_FLOAT_EQ(r.confidence, 0.8f);
            const float card = float(c.card) * 0.8f;
            EXPECT_FLOAT_EQ(r.band_mean, card);
            EXPECT_FLOAT_EQ(r.high_confidence_mean, card);
            EXPECT_FLOAT_EQ(r.top_mean, card);
            EXPECT_EQ(r.value_band_end, c.card);
            EXPECT_LT(all.band_mean, card - 8.0f);
        } else {
            EXPECT_EQ(r.band_mean, all.band_mean);
            EXPECT_EQ(r.high_confidence_mean, all.high_confidence_mean);
            EXPECT_EQ(r.top_mean, all.top_mean);
            EXPECT_EQ(r.value_band_end, all.value_band_end);
        }
    }
}

TEST(AfDepthRegions, CellClassesOfTheRegionGrid) {
    // 7 x 4 regions: the centre column and the two middle rows.
    for (uint32_t i : {10u, 17u}) EXPECT_EQ(zo::depth_cell_class(i, 7, 4), 2) << i;
    for (uint32_t i : {0u, 6u, 21u, 27u}) EXPECT_EQ(zo::depth_cell_class(i, 7, 4), 0) << i;
    for (uint32_t i : {1u, 3u, 7u, 16u, 24u}) EXPECT_EQ(zo::depth_cell_class(i, 7, 4), 1) << i;
    EXPECT_EQ(zo::depth_cell_class(0, 1, 1), 2);
}

TEST(AfDepthRegions, CandidatesOrderWithNotANumberLast) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    depth_candidate c[] = {
        {nan, 0, 2, 0}, {5, 0, 2, 1}, {9, 0, 2, 2}, {5, 0, 2, 3}, {nan, 0, 2, 4}};
    for (const depth_candidate &x : c) EXPECT_FALSE(zo::depth_candidate_before(x, x));
    std::sort(std::begin(c), std::end(c), zo::depth_candidate_before);
    const uint32_t order[] = {2, 1, 3, 0, 4};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(c[i].region, order[i]);
}

// The search on a state whose regions and depth sub-grid are laid out.
class AfDepthSearch : public testing::Test {
protected:
    void SetUp() override { use(fixture_.af()); }
    void use(af_state *af) {
        af_ = af;
        zo_test::lay_out_regions(af_);
        af_->focus_mode = 0;
        af_->results.status = 0;
        af_->results.lens_action = 0;
    }
    // One frame of the grid: cells and regions as the run and driver take them.
    void take(depth_grid_builder &g, bool layout_changed = false) {
        zo::af_frame_view view{};
        view.present = true;
        view.depth = &g.grid();
        zo::af_depth_take_frame(*af_, view, layout_changed);
        zo::af_depth_analyze(*af_);
    }
    int32_t search(int32_t p) {
        const int32_t d = do_depth_search(af_, p, 0);
        ++af_->frame_count;
        af_->search.previous_position = p;
        return d;
    }
    af_fixture fixture_;
    af_state *af_ = nullptr;
};

TEST_F(AfDepthSearch, AConfidentGridFarFromFocusMovesTheLens) {
    depth_grid_builder g(16, 12, 100, 255);
    take(g);
    const int32_t p = af_->range_a.lens_positions[1];
    EXPECT_EQ(search(p), -1);
    EXPECT_EQ(af_->results.status, 5);
    EXPECT_EQ(af_->results.lens_action, 1);
    EXPECT_EQ(af_->next_position, p + 80);  // 0.8 of the defocus
}

// Idle, with the band's upper edge moved onto the defocus (through the idle
// band's gain) and just past it: on the edge the frame counts as outside and
// the search ends with the lens sent by the defocus (a move asks for more
// than the rounded edge), past it the lens is in focus where it stands.
TEST_F(AfDepthSearch, ADefocusOnTheBandsEdgeCountsAsOutside) {
    depth_grid_builder g(16, 12, 100, 255);
    const int32_t p = af_->range_a.lens_positions[1];
    const float span =
        float(af_->range_a.lens_positions[7]) - float(af_->range_a.lens_positions[1]);
    const float D = 80.0f;  // 0.8 of the grid's defocus
    // The idle band's upper edge is 0.0125 x gain x span (no motion): the
    // gain that puts it on D exactly, within a few steps of the float.
    const auto edge = [&](float gain) { return 0.0125f * (gain * span); };
    float on_edge = D / (0.0125f * span);
    for (int i = 0; i < 8 && edge(on_edge) != D; ++i)
        on_edge = std::nextafter(on_edge, edge(on_edge) < D ? 1e9f : 0.0f);
    ASSERT_EQ(edge(on_edge), D);
    float past = on_edge;
    while (edge(past) == D) past = std::nextafter(past, 1e9f);
    const struct {
        const char *name;
        float gain;
        bool outside;
    } cases[] = {{"on the edge", on_edge, true}, {"past it", past, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        af_->results.status = af_status_idle;
        af_->results.lens_action = 0;
        af_->depth.defocus[0] = af_->depth.defocus[1] = 0;
        af_->tuning.depth_parameters[0] = c.gain;
        take(g);
        search(p);
        EXPECT_EQ(af_->depth.defocus[(af_->frame_count + 1) % 2], c.outside ? 80 : 0);
        EXPECT_EQ(af_->results.status, af_status_success);
        EXPECT_EQ(af_->next_position, c.outside ? p + 80 : p);
    }
}

TEST_F(AfDepthSearch, FocusModeSevenAndAMissingGridLeaveTheLensAlone) {
    depth_grid_builder g(16, 12, 100, 255);
    take(g);
    af_->focus_mode = af_mode_auto_no_depth;
    EXPECT_EQ(search(200), 0);
    EXPECT_EQ(af_->results.status, 0);
    EXPECT_EQ(af_->results.lens_action, 0);
    af_->focus_mode = 0;
    zo::af_frame_view none{};
    zo::af_depth_take_frame(*af_, none, false);
    zo::af_depth_analyze(*af_);
    EXPECT_EQ(af_->window.depth.cell_count, 0);
    EXPECT_EQ(search(200), 0);
    EXPECT_EQ(af_->results.lens_action, 0);
}

TEST_F(AfDepthSearch, InFocusThreeFramesOfOneSignAreCountedBeforeAMove) {
    af_->results.status = af_status_success;
    depth_grid_builder g(16, 12, 100, 255);
    const int32_t p = af_->range_a.lens_positions[1];
    for (int frame = 0; frame < 3; ++frame) {
        take(g);
        af_->results.lens_action = 0;
        search(p);
        EXPECT_EQ(af_->results.lens_action, 0) << frame;
    }
    take(g);
    search(p);
    EXPECT_EQ(af_->results.lens_action, 1);
    EXPECT_EQ(af_->results.status, af_status_success);
    EXPECT_GT(af_->next_position, p);
}

// The contrast search ends in focus, the grid's last reading (taken on the
// way) far off, and from then on the grid reads the lens a little short, as
// noise does on a still scene, every other frame (the frames between wait out
// the lens's moves). On the frame right after the far reading, the band takes
// it for a move, one of nothing; later, the far reading is older than the
// previous frame. Neither is a move towards a subject: the lens stays where
// focus was found, and once the far reading is not the previous frame's,
// nothing is asked of the lens.
TEST_F(AfDepthSearch, InFocusAStillScenesReadingsDoNotWalkTheLens) {
    const struct {
        const char *name;
        int32_t frames_after;  // from the far reading to the first in focus
        bool asks_nothing;
    } cases[] = {{"the next frame", 1, false}, {"after frames waited out", 3, true}};
    const int32_t p = af_->range_a.lens_positions[1] + 50;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        af_fixture fresh;
        use(fresh.af());
        depth_grid_builder far(16, 12, -60, 255);
        take(far);
        af_->results.status = af_status_searching;
        do_depth_search(af_, p, 1);
        const int32_t far_slot = static_cast<int32_t>(static_cast<uint32_t>(af_->frame_count) % 2);
        ASSERT_LT(af_->depth.defocus[far_slot], -40);
        af_->frame_count += c.frames_after;
        af_->results.status = af_status_success;
        depth_grid_builder near(16, 12, -4, 255);
        int32_t lens = p;
        for (int read = 0; read < 8; ++read) {
            SCOPED_TRACE(read);
            af_->results.lens_action = 0;
            af_->next_position = lens;
            take(near);
            do_depth_search(af_, lens, 0);
            EXPECT_EQ(af_->results.status, af_status_success);
            if (af_->results.lens_action) lens = af_->next_position;
            EXPECT_EQ(lens, p);
            if (c.asks_nothing) {
                EXPECT_EQ(af_->results.lens_action, 0);
            }
            af_->search.previous_position = lens;
            af_->frame_count += 2;
        }
    }
}

// A depth search on its way ends when it can no longer run, and the
// contrast search may start.
TEST_F(AfDepthSearch, ADepthSearchThatCannotGoOnEnds) {
    depth_grid_builder g(16, 12, 100, 255);
    const struct {
        const char *name;
        bool grid_vanishes;
        uint32_t mode;
    } cases[] = {{"the grid vanishes", true, 0}, {"focus mode 7", false, af_mode_auto_no_depth}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        af_->focus_mode = 0;
        af_->results.status = af_status_idle;
        take(g);
        search(af_->range_a.lens_positions[1]);
        ASSERT_EQ(af_->results.status, af_status_depth_search);
        af_->focus_mode = c.mode;
        if (c.grid_vanishes) {
            zo::af_frame_view none{};
            zo::af_depth_take_frame(*af_, none, false);
        }
        EXPECT_EQ(search(af_->range_a.lens_positions[1] + 80), 0);
        EXPECT_EQ(af_->results.status, af_status_idle);
    }
}

// Under a caller's window a lens that moved while the window's centre did
// not change holds the depth search off until the window goes.
TEST_F(AfDepthSearch, ACallersWindowWaitsAfterALensMoveWithoutChange) {
    depth_grid_builder g(16, 12, 100, 255);
    take(g);
    af_->window.user_window = 1;
    af_->search.previous_position = 200;
    EXPECT_EQ(do_depth_search(af_, 230, 0), 1);
    EXPECT_EQ(af_->depth.waiting, 1);
    EXPECT_EQ(af_->results.status, af_status_idle);
    EXPECT_EQ(af_->results.lens_action, 0);
    EXPECT_EQ(do_depth_search(af_, 230, 0), 0);
    af_->window.user_window = 0;
    af_->search.previous_position = 230;
    do_depth_search(af_, 230, 0);
    EXPECT_EQ(af_->depth.waiting, 0);
    EXPECT_EQ(af_->results.status, af_status_depth_search);
}

TEST_F(AfDepthSearch, AFaceWindowWithoutDepthEndsTheDepthSearch) {
    depth_grid_builder g(16, 12, 100, 255);
    take(g);
    af_->tuning.depth_flags[1] = 0;
    af_->window.face_window = 1;
    af_->results.status = af_status_depth_search;
    EXPECT_EQ(search(200), 0);
    EXPECT_EQ(af_->results.status, 0);
}

// A face box over a 4 x 5 sub-grid (columns 6 to 9, rows 4 to 8 of the
// 16 x 12 grid) whose four corners read the wall far behind the face: the
// face's oval leaves the corners out, so its region reads the face alone; a
// caller's rectangle of the same box takes them in. A face smaller than a
// cell holds no cell's centre, and the grid proposes nothing for it.
TEST_F(AfDepthSearch, AFaceWindowReadsTheCellsOfTheFaceAlone) {
    constexpr int32_t face = 40, wall = -60;
    constexpr af_window_rect box{3076, 2737, 2040, 3400};
    const struct {
        const char *name;
        bool face_window;
        af_window_rect rect;
        uint32_t cells;   // the region reads
        bool face_alone;  // its band reads the face's defocus
    } cases[] = {
        {"face window", true, box, 16, true},
        {"caller's window", false, box, 20, false},
        {"face smaller than a cell", true, {4000, 4300, 100, 100}, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        depth_grid_builder g(16, 12, face, 230);
        for (const uint32_t x : {6u, 9u})
            for (const uint32_t y : {4u, 8u}) g.cell(x, y, wall, 230);
        af_->window.face_window = c.face_window;
        af_->window.user_window = !c.face_window;
        af_->window.rect = c.rect;
        take(g, true);
        ASSERT_EQ(af_->depth.region_count, 1u);
        const depth_region &r = af_->depth.regions[0];
        EXPECT_EQ(r.cells, c.cells);
        if (c.face_alone) {
            EXPECT_FLOAT_EQ(r.band_mean, float(face) * r.confidence);
        } else if (c.cells != 0) {
            EXPECT_LT(r.band_mean, float(face) * r.confidence - 4.0f);
        }
        if (c.cells == 0) {
            EXPECT_EQ(r.confidence, 0.0f);
            EXPECT_EQ(search(200), 0);
            EXPECT_EQ(af_->results.status, 0);
            EXPECT_EQ(af_->results.lens_action, 0);
        }
    }
}

// A sure region's target leans from its defocus towards its band's end by at
// most the band end's own defocus (scaled by how sure the region is above
// 0.57): the frame estimate's share of the two is at most all of it. A band
// ending a little on the far side of an estimate on the near side made that
// share 7 and sent a target of +5 to -10, the lens back the way it came.
TEST_F(AfDepthSearch, ARegionsTargetLeansNoFurtherThanItsBandsEnd) {
    const struct {
        float band_mean;
        int32_t band_end;
    } cases[] = {{4.67f, -4}, {4.67f, -5}, {4.67f, -40}, {-6.0f, -4}, {30.0f, -29}, {4.67f, 5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.band_mean << ", band end " << c.band_end);
        SetUp();
        depth_grid_builder g(16, 12, 0, 0);
        take(g);
        af_->depth.region_count = 1;
        depth_region &r = af_->depth.regions[0];
        r.cells = 20;
        r.count_42 = 6;
        r.confidence = 0.8f;
        r.saturation = 0.0f;
        r.band_mean = r.high_confidence_mean = c.band_mean;
        r.value_band_end = c.band_end;
        search(200);
        const float lean = float(std::min(c.band_end, 0)) * (0.8f - 0.57f) / 0.43f;
        EXPECT_LE(r.target, std::round(c.band_mean));
        EXPECT_GE(r.target, std::round(c.band_mean + lean));
    }
}

// The centre region sure of the card 20 positions away, the regions around
// it barely sure of the wall behind, 4 away: the sure region's weight is too
// small for a frame estimate, and the high-confidence average over all
// regions, which the wall's regions fill, read the lens in focus where it
// stood, and the approach ended there. The centre region's own reading now
// moves the lens towards the card.
TEST_F(AfDepthSearch, ASureRegionWithoutAFrameEstimateProposesItsOwnReading) {
    depth_grid_builder g(16, 12, -4, 100);
    take(g);
    const af_depth_layout &d = af_->window.depth;
    ASSERT_EQ(af_->depth.region_count, 15u);
    for (uint32_t y = 2; y < 2u + d.window_rows; ++y)
        for (uint32_t x = 4; x < 4u + d.window_columns; ++x)
            g.cell(d.origin_x + x, d.origin_y + y, 20, 115);
    take(g);
    af_->results.status = af_status_depth_search;
    const int32_t p = af_->range_a.lens_positions[1] + 50;
    const uint32_t k = static_cast<uint32_t>(af_->frame_count) % 2;
    EXPECT_EQ(search(p), -1);
    EXPECT_EQ(af_->depth.frame_estimate[k].status, 0u);
    EXPECT_GE(af_->depth.confident_count, 1);
    EXPECT_EQ(af_->results.status, af_status_depth_search);
    EXPECT_EQ(af_->results.lens_action, 1);
    EXPECT_GE(af_->next_position, p + 8);
}

// One barely sure region whose weight counts for nothing: neither the frame
// estimate nor the high-confidence average has weight, so the region
// proposes no move, and neither an idle search nor one on its way takes the
// lens position for focus.
TEST_F(AfDepthSearch, AnEstimateWithoutWeightIsNoFocus) {
    depth_grid_builder g(16, 12, 0, 0);
    take(g);
    const af_depth_layout &d = af_->window.depth;
    ASSERT_GE(d.cell_count, 20);
    // The first region's 4 x 5 cells, a quarter sure (weak, weight about -0.56).
    for (uint32_t y = 0; y < d.window_rows; ++y)
        for (uint32_t x = 0; x < d.window_columns; ++x)
            g.cell(d.origin_x + x, d.origin_y + y, 100, 64);
    const int32_t p = af_->range_a.lens_positions[1];
    for (const uint8_t status : {af_status_idle, af_status_depth_search}) {
        SCOPED_TRACE(int(status));
        af_->results.status = status;
        af_->results.lens_action = 0;
        for (int frame = 0; frame < 3; ++frame) {
            take(g);
            const uint32_t k = static_cast<uint32_t>(af_->frame_count) % 2;
            search(p);
            ASSERT_EQ(af_->depth.regions[0].estimate[k].status, 1u);
            EXPECT_EQ(af_->depth.result_count, 0);
            EXPECT_EQ(af_->results.status, af_status_idle);
            EXPECT_EQ(af_->results.lens_action, 0);
        }
    }
}

// Idle, a grid whose every cell reads the lens further off focus than the
// idle band reaches: every region is weak but the centre one, a hair above
// the confidence that counts as confident, with a weight too light for a
// frame estimate. The regions then propose the high-confidence average over
// all regions, which their confidence scales into the band; focus is not
// reported where the grid's own reading puts it outside. Sure regions that
// read the lens near focus report it where the lens stands.
TEST_F(AfDepthSearch, FromIdleOnlyTheFrameEstimateReportsFocus) {
    const struct {
        const char *name;
        int32_t defocus;
        uint32_t confidence;         // of every cell
        uint32_t centre_confidence;  // of the centre region's cells
        bool success;
        int32_t reading;  // the chosen defocus
    } cases[] = {
        {"sure regions near focus", 2, 255, 255, true, 0},
        {"one barely confident region", 6, 100, 115, false, 3},
    };
    const int32_t p = af_->range_a.lens_positions[1] + 50;
    const float span =
        float(af_->range_a.lens_positions[7]) - float(af_->range_a.lens_positions[1]);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The idle band's upper end (no motion, gain 1).
        EXPECT_EQ(float(c.defocus) > 0.0125f * span, !c.success);
        depth_grid_builder g(16, 12, c.defocus, c.confidence);
        take(g);
        const af_depth_layout &d = af_->window.depth;
        ASSERT_EQ(af_->depth.region_count, 15u);
        // The centre region of the 5 x 3 regions starts at the sub-grid's
        // fifth column and third row.
        for (uint32_t y = 2; y < 2u + d.window_rows; ++y)
            for (uint32_t x = 4; x < 4u + d.window_columns; ++x)
                g.cell(d.origin_x + x, d.origin_y + y, c.defocus, c.centre_confidence);
        take(g);
        af_->results.status = af_status_idle;
        af_->results.lens_action = 0;
        af_->depth.defocus[0] = af_->depth.defocus[1] = 0;
        const uint32_t k = static_cast<uint32_t>(af_->frame_count) % 2;
        search(p);
        EXPECT_GE(af_->depth.confident_count, 1);
        // Inside the band; the barely confident region's own reading (6 at
        // its confidence of 0.45) lies on its rounded end.
        EXPECT_EQ(af_->depth.defocus[k], c.reading);
        EXPECT_EQ(af_->depth.frame_estimate[k].status, c.success ? 2u : 0u);
        EXPECT_EQ(af_->results.status, c.success ? af_status_success : af_status_idle);
        EXPECT_EQ(af_->results.lens_action, c.success ? 1 : 0);
    }
}

// Idle, a sure grid: near focus it reports focus where the lens stands,
// moving or not. Off focus by twice the idle band's reach, it starts the
// approach, also when motion widens the band threefold and so takes in the
// reading: the motion keeps the lens from chasing noise, but focus reported
// there would lie off the grid's own reading.
TEST_F(AfDepthSearch, MotionWidensTheIdleBandButNotWhereFocusIsReported) {
    const float span =
        float(af_->range_a.lens_positions[7]) - float(af_->range_a.lens_positions[1]);
    const float reach = 0.0125f * span;  // the idle band's upper end, still
    // A sure region's estimate is 0.8 of its cells' defocus.
    const int32_t off = int32_t(std::lround(2.0f * reach / 0.8f));
    const struct {
        const char *name;
        int32_t defocus;
        uint8_t motion;
        bool success;
    } cases[] = {
        {"near focus, still", 1, 0, true},
        {"near focus, moving", 1, 100, true},
        {"off focus, moving", off, 100, false},
    };
    const int32_t p = af_->range_a.lens_positions[1] + 50;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        depth_grid_builder g(16, 12, c.defocus, 255);
        af_->motion_ring[0] = af_->motion_ring[1] = c.motion;
        af_->results.status = af_status_idle;
        af_->results.lens_action = 0;
        af_->depth.defocus[0] = af_->depth.defocus[1] = 0;
        take(g);
        const uint32_t k = static_cast<uint32_t>(af_->frame_count) % 2;
        search(p);
        const float D = float(std::lround(0.8f * float(c.defocus)));
        EXPECT_EQ(af_->depth.frame_estimate[k].status, 2u);
        // Inside the band the frame is in, outside the still band off focus.
        EXPECT_LT(D, 3.0f * reach);
        EXPECT_EQ(D < reach, c.success);
        EXPECT_EQ(af_->results.status, c.success ? af_status_success : af_status_depth_search);
        EXPECT_EQ(af_->results.lens_action, 1);
        EXPECT_EQ(af_->next_position, c.success ? p : p + int32_t(D));
    }
}

// Smoothing in focus holds a still estimate without turning it into a
// number that is not one, however often the same value comes.
TEST_F(AfDepthSearch, ASteadyEstimateInFocusStaysANumber) {
    af_->results.status = af_status_success;
    depth_grid_builder g(16, 12, 1, 255);
    for (int frame = 0; frame < 30; ++frame) {
        take(g);
        search(af_->range_a.lens_positions[3]);
        for (uint32_t r = 0; r < af_->depth.region_count; ++r)
            ASSERT_TRUE(std::isfinite(af_->depth.regions[r].estimate[frame % 2].defocus));
        ASSERT_TRUE(std::isfinite(af_->depth.frame_estimate[frame % 2].defocus));
    }
    EXPECT_EQ(af_->results.lens_action, 0);
}

// Under a caller's window a depth grid that sees the lens in focus leaves
// the search to the contrast search, which then steps three quarters as far as
// without the grid.
TEST(AfDepthHandOver, ACallersWindowInFocusStartsTheContrastSearchWithShorterSteps) {
    int32_t steps[2] = {};
    for (const bool with_depth : {false, true}) {
        SCOPED_TRACE(with_depth);
        af_fixture f;
        zo_test::af_frame_builder frame;
        frame.grid(16, 12, [](uint32_t x, uint32_t y) { return int32_t(100 + 7 * x + 3 * y); });
        depth_grid_builder g(16, 12, 0, 255);
        zo::af_frame_view view = frame.view();
        if (with_depth) view.depth = &g.grid();
        // The lens stands at 300 under manual control first.
        ASSERT_EQ(zo::af_run_on_view(*f.af(), view, zo_test::af_request(3, 300), nullptr),
                  result_ok);
        f.af()->results.status = af_status_idle;
        f.af()->lens_position = 300;
        zo::af_run_request q = zo_test::af_request(0, 300);
        const af_focus_window user{2048, 2048, 4096, 4096};
        q.rect = &user;
        q.metering_mode = 1;  // a new caller's window asks for a search
        for (int i = 0; i < 3 && f.af()->results.status == af_status_idle; ++i) {
            ASSERT_EQ(zo::af_run_on_view(*f.af(), view, q, nullptr), result_ok);
        }
        ASSERT_EQ(f.af()->results.status, af_status_search_started);
        EXPECT_EQ(f.af()->depth.converging, with_depth ? 1 : 0);
        steps[with_depth] = f.af()->search.coarse_step;
    }
    EXPECT_EQ(steps[1], std::lround(steps[0] * 0.75));
}

}  // namespace
