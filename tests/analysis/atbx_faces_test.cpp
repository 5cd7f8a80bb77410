// The face analyses on painted grids: where faces land on the grid, which
// cells their skin masks take, their masked histograms, the contrast flag,
// the HDR variant, coverage and the skin-type score, with hostile faces.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <deque>
#include <vector>

#include "analysis/atbx_face_helpers.h"
#include "tests/support/atbx_builder.h"
#include "tests/support/face_grid.h"
#include "tests/support/statistics_builder.h"

namespace {

using zo_test::cell_rect;
using zo_test::painted_grid;
using zo_test::statistics_builder;
using zo_test::toolbox;

// Paints small grids cell by cell, takes them as frames into a toolbox, and compares the face
// analyses with values worked out by hand or by a separate flood fill. A test paints the cells and
// adds its face records first, then takes the frame and asks for an analysis. The order matters
// because a frame's analysis is computed once, so a further frame from the same toolbox gets a new
// id. Some tests call the mapping and contrast helpers directly, with inputs no painted grid would
// easily give.
constexpr rgbs_cell k_background{70, 60, 110, 70, 0};
// The mask test finds orange cells again by comparing r and b with this constant, so no other
// colour painted there may share both values.
constexpr rgbs_cell k_orange{110, 230, 20, 110, 0};

// A frame of one exposure whose grid the test paints.
struct face_frame {
    // Declared ahead of grid because grid paints straight into s.cells[0]; whatever is painted up
    // to take_into is what the frame holds.
    statistics_builder s;
    painted_grid grid;
    // Starts with background everywhere and no faces, so a frame taken without add() is the
    // faceless case.
    face_frame(uint16_t w, uint16_t h) : s(1, w, h), grid{w, h, s.cells[0]} {
        grid.fill({0, 0, w, h}, k_background);
        s.set_faces(0, 0);
    }
    // Recomputes the count from the list so the two cannot drift apart. The list may grow past the
    // ten faces that intake accepts, which the hostile test relies on.
    void add(const face_record &f) {
        s.face_records.push_back(f);
        s.faces.num_faces = int32_t(s.face_records.size());
    }
};

// Registers the median (0.5) in the face slot, which the luma percentile checks read. A failed
// creation is passed on as null for the test to assert on.
atbx_state *face_toolbox(toolbox &t, uint32_t w = 80, uint32_t h = 60, uint32_t exposures = 1) {
    atbx_state *atbx = t.create(w, h, exposures);
    if (atbx) atbx_register_precentile(atbx, percentile_slot_face, 0.5f);
    return atbx;
}

// Indexes the grid-sized mask by its own width, with x and y in grid cells rather than relative to
// the face. There is no bounds check, so callers have to stay inside the mask.
uint8_t mask_at(const face_entry &e, int32_t x, int32_t y) {
    return e.skin_mask.data[size_t(y) * e.skin_mask.width + size_t(x)];
}

TEST(FaceAnalysis, IsAbsentWithoutFacesOrGrid) {
    toolbox t;
    atbx_state *atbx = face_toolbox(t);
    ASSERT_NE(atbx, nullptr);
    face_frame none(40, 30);
    atbx_frame *frame = none.s.take_into(atbx);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(atbx_analyze_faces(frame, 0), nullptr) << "face count 0";
    EXPECT_EQ(atbx_analyze_hdr_faces(frame), nullptr);
    EXPECT_EQ(atbx_analyze_faces(nullptr, 0), nullptr);

    face_frame one(40, 30);
    one.add(one.grid.face({6, 5, 20, 25}));
    one.s.set_hdr(40, 30, 12, true);
    // Gives the second builder's frame an id of its own, distinct from the faceless frame already
    // taken into this toolbox.
    one.s.frame_id = 2;
    frame = one.s.take_into(atbx);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(atbx_analyze_faces(frame, 1), nullptr) << "no such exposure";
    face_analysis *a = atbx_analyze_faces(frame, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(atbx_analyze_faces(frame, 0), a) << "once per frame";
    EXPECT_EQ(a->face_count, 1u);
    face_analysis *hdr = atbx_analyze_hdr_faces(frame);
    ASSERT_NE(hdr, nullptr);
    EXPECT_EQ(hdr->face_count, 1u);
    EXPECT_EQ(hdr->entries[0].contrast_flag, 0);
    // The two analyses belong to the same frame and may be in use together, so they must not write
    // their masks into one buffer.
    EXPECT_NE(hdr->skin_mask.data, a->skin_mask.data);
}

TEST(FaceAnalysis, MapsFacesOntoTheGridWithTheSampleOfTheOrientation) {
    struct orientation_case {
        uint32_t orientation;
        fill_rect sample;  // of the face rectangle {10, 10, 30, 30}
        bool mapped;
    };
    // fx = 10 + 19 cx, fy = 10 + 19 cy; half sizes 20 hw and 20 hh.
    const orientation_case cases[] = {
        {0, {15, 12, 25, 17}, true},  // fy = 14.18, fx = 19.5: 22 % from the top
        {1, {15, 12, 25, 17}, true},
        {2, {12, 15, 17, 25}, true},  // 22 % of the width from the left
        {3, {15, 22, 25, 28}, true},
        {4, {22, 15, 28, 25}, true},
        {5, {10, 10, 11, 11}, true},  // no geometry: one cell at the corner
        {7, {10, 10, 11, 11}, true},
        {8, {}, false},  // beyond the table: refused
        {255, {}, false},
    };
    // The face spans 1024 to 3072 of 8192, which on 80 cells is 10 to 30. Its area is 2048 x 2048
    // of 8192 x 8192, or 1/16, and a confidence of 75 becomes 0.75.
    for (const orientation_case &c : cases) {
        SCOPED_TRACE(c.orientation);
        // A bare frame is enough here: the mapper is called directly and the case varies nothing
        // but the orientation.
        atbx_frame frame{};
        frame.orientation = c.orientation;
        face_record f{};
        f.left = f.top = 1024;
        f.right = f.bottom = 3072;
        f.id = 4;
        f.confidence = 75;
        f.flags = 2;
        // One real cell behind a mask that claims 80 x 80: mapping may hand the pointer on to the
        // entry but must not write the mask's cells, since nearly all of them do not exist.
        uint8_t cells[1] = {};
        const mask m{cells, 80, 80};
        face_entry e{};
        // A marker that a successful mapping replaces with 4, so finding -1 after a refusal shows
        // the id was not written.
        e.id = -1;
        ASSERT_EQ(atbx_map_face_rect(80, 80, f, frame, m, e), c.mapped);
        if (!c.mapped) {
            EXPECT_EQ(e.id, -1) << "entry untouched";
            continue;
        }
        EXPECT_EQ(e.face_rect.x0, 10);
        EXPECT_EQ(e.face_rect.x1, 30);
        EXPECT_EQ(e.sample_rect.x0, c.sample.x0);
        EXPECT_EQ(e.sample_rect.y0, c.sample.y0);
        EXPECT_EQ(e.sample_rect.x1, c.sample.x1);
        EXPECT_EQ(e.sample_rect.y1, c.sample.y1);
        EXPECT_EQ(e.id, 4);
        EXPECT_FLOAT_EQ(e.area_ratio, 1.0f / 16.0f);
        EXPECT_FLOAT_EQ(e.confidence, 0.75f);
        EXPECT_EQ(e.flagged, 1);
        EXPECT_EQ(e.skin_mask.data, cells);
    }
}

TEST(FaceAnalysis, SkipsEmptyFacesAndPacksTheOthers) {
    toolbox t;
    atbx_state *atbx = face_toolbox(t);
    face_frame ff(40, 30);
    face_record empty = ff.grid.face({2, 2, 8, 8});
    // Collapses the record after its face was painted, so the cells still look like a face and the
    // missing width is the reason for skipping it.
    empty.right = empty.left;  // no width
    face_record second = ff.grid.face({20, 5, 34, 25});
    ff.add(empty);
    ff.add(second);
    atbx_frame *frame = ff.s.take_into(atbx);
    const face_analysis *a = atbx_analyze_faces(frame, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->face_count, 1u);
    // Column 20 belongs to the second record, now in entry 0. An entry's index is therefore not
    // the index of the record it came from.
    EXPECT_EQ(a->entries[0].face_rect.x0, 20);
}

// Cells of the painted ellipse of r.
std::vector<std::pair<int32_t, int32_t>> ellipse_cells(const cell_rect &r) {
    std::vector<std::pair<int32_t, int32_t>> out;
    const double cx = (r.x0 + r.x1) / 2.0, cy = (r.y0 + r.y1) / 2.0;
    const double rx = (r.x1 - r.x0) / 2.0, ry = (r.y1 - r.y0) / 2.0;
    for (int32_t y = r.y0; y < r.y1; ++y)
        for (int32_t x = r.x0; x < r.x1; ++x) {
            // Tests the cell's centre, hence the half, in units of the half axes. For columns 6 to
            // 20 the centre is 13 and the half axis 7, so column 6 gives u = -6.5 / 7 = -0.93 and
            // is inside only near the middle row.
            const double u = (x + 0.5 - cx) / rx, v = (y + 0.5 - cy) / ry;
            if (u * u + v * v <= 1.0) out.push_back({x, y});
        }
    return out;
}

TEST(FaceSkinMask, CoversTheFaceAndLeavesTheOrangeBesideItOut) {
    toolbox t;
    atbx_state *atbx = face_toolbox(t);
    face_frame ff(40, 30);
    const cell_rect face{6, 5, 20, 25};
    const cell_rect orange{16, 3, 30, 27};
    // Painted before the face, which then covers part of it. In columns 16 to 19 the corners
    // outside the ellipse stay orange, so the face's rectangle contains cells the mask has to
    // reject by colour.
    ff.grid.fill(orange, k_orange);
    ff.add(ff.grid.face(face));
    atbx_frame *frame = ff.s.take_into(atbx);
    const face_analysis *a = atbx_analyze_faces(frame, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->face_count, 1u);
    const face_entry &e = a->entries[0];
    EXPECT_EQ(e.face_rect.x0, face.x0);
    EXPECT_EQ(e.face_rect.y1, face.y1);

    uint32_t marked = 0;
    // Covers the eyes and the mouth too. Non-zero is the right test, as enclosed cells carry 255
    // where skin reached by the fill carries 1.
    for (const auto &[x, y] : ellipse_cells(face)) EXPECT_NE(mask_at(e, x, y), 0) << x << "," << y;
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            const bool in_face = x >= face.x0 && x < face.x1 && y >= face.y0 && y < face.y1;
            const rgbs_cell &c = ff.s.cells[0][size_t(y) * 40 + size_t(x)];
            if (c.r == k_orange.r && c.b == k_orange.b) {
                EXPECT_EQ(mask_at(e, x, y), 0) << "orange at " << x << "," << y;
            }
            if (!in_face) {
                EXPECT_EQ(mask_at(e, x, y), 0);
            }
            // Counts both kinds of mark, and the histogram has to agree: one luma sample per
            // marked cell and three channel samples.
            marked += mask_at(e, x, y) != 0;
        }
    // The histograms count the marked cells only.
    EXPECT_EQ(e.histogram.luma_count, marked);
    EXPECT_EQ(e.histogram.channels_count, 3 * marked);
    EXPECT_GT(e.luma_mean, 0.0f);
    EXPECT_GT(e.luma_percentiles[0], 0.0f);
}

TEST(FaceSkinMask, KeepsEnclosedCellsAndMarksSmallFacesWhole) {
    toolbox t;
    atbx_state *atbx = face_toolbox(t);
    face_frame ff(40, 30);
    // A skin square with a hole of background in its outer ring, where the
    // skin bounds (taken from the inner half) exclude it.
    ff.grid.fill({4, 4, 24, 24}, {120, 180, 100, 120, 0});
    // The inner half of the 20 x 20 square is rows and columns 9 to 18, so this hole at 6 and 7
    // cannot widen the skin bounds and has to be kept for being enclosed.
    ff.grid.fill({6, 6, 8, 8}, k_background);
    // Makes the record without painting, so the cells filled above stay as they are.
    ff.add(zo_test::record_of({4, 4, 24, 24}, 40, 30));
    ff.add(zo_test::record_of({30, 2, 34, 6}, 40, 30));  // 4 x 4 cells
    atbx_frame *frame = ff.s.take_into(atbx);
    const face_analysis *a = atbx_analyze_faces(frame, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->face_count, 2u);
    const face_entry &e = a->entries[0];
    EXPECT_EQ(mask_at(e, 14, 14), 1);
    EXPECT_EQ(mask_at(e, 6, 6), 255) << "enclosed by skin";
    EXPECT_EQ(mask_at(e, 4, 4), 1);
    const face_entry &s = a->entries[1];
    // Nothing skin-coloured was painted under this face; its 16 background cells are marked all
    // the same, because a face this small is taken whole without looking at colour.
    for (int32_t y = 2; y < 6; ++y)
        for (int32_t x = 30; x < 34; ++x) EXPECT_EQ(mask_at(s, x, y), 255);
    EXPECT_EQ(s.histogram.luma_count, 16u);
}

using cell_list = std::deque<std::pair<int32_t, int32_t>>;

// The cells 4-connected to the seeds through cells whose value is `of`.
std::vector<uint8_t> component(const std::vector<uint8_t> &skin, int32_t w, int32_t h,
                               cell_list todo, uint8_t of) {
    // Doubles as the visited set and the result. Seeds outside the grid or on another value are
    // dropped like any other cell, so callers may pass a whole border without filtering it.
    std::vector<uint8_t> in(skin.size(), 0);
    while (!todo.empty()) {
        // Copies the pair out before the pop; a reference to the front element would dangle after
        // it.
        auto [cx, cy] = todo.front();
        todo.pop_front();
        if (cx < 0 || cy < 0 || cx >= w || cy >= h) continue;
        const size_t k = size_t(cy) * w + size_t(cx);
        // A cell may be queued by several neighbours. Refusing it the second time is what makes
        // the loop end, since an accepted cell adds four entries and can be accepted just once.
        if (in[k] || skin[k] != of) continue;
        in[k] = 1;
        todo.insert(todo.end(), {{cx + 1, cy}, {cx - 1, cy}, {cx, cy + 1}, {cx, cy - 1}});
    }
    return in;
}

TEST(FaceSkinMask, OfAWholeGridFaceIsCompleteWithinItsStack) {
    constexpr int32_t w = 200, h = 200;
    toolbox t;
    atbx_state *atbx = face_toolbox(t, w, h);
    ASSERT_NE(atbx, nullptr);
    face_frame ff(w, h);
    const rgbs_cell skin{120, 180, 100, 120, 0}, other{40, 30, 90, 40, 0};
    // Skin inside; in the outer quarter a hostile speckle that leaves many
    // runs pending at once.
    std::vector<uint8_t> is_skin(size_t(w) * h);
    // A fixed seed with unsigned wrap-around gives the same speckle on every run, so a failure can
    // be repeated.
    uint32_t seed = 12345;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            seed = seed * 1103515245u + 12345u;
            const bool inner = x >= 50 && x < 150 && y >= 50 && y < 150;
            // Outside the inner block an even column is skin unless the value divides by 5 and not
            // by 3, about 13 cells in 15; an odd column is skin for about 1 in 3. Tall broken
            // stripes with scattered bridges result.
            const bool s = inner || (x % 2 == 0 && (seed >> 16) % 5 != 0) || (seed >> 16) % 3 == 0;
            is_skin[size_t(y) * w + size_t(x)] = s;
            ff.grid.fill({x, y, x + 1, y + 1}, s ? skin : other);
        }
    face_record f{};
    f.right = f.bottom = 8192;
    ff.add(f);
    atbx_frame *frame = ff.s.take_into(atbx);
    const face_analysis *a = atbx_analyze_faces(frame, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->face_count, 1u);
    const face_entry &e = a->entries[0];

    // Any seed in the solid inner block gives the same component, as that block is connected. This
    // queue-based fill is the independent reference for the mask under test.
    const std::vector<uint8_t> filled = component(is_skin, w, h, {{100, 100}}, 1);
    // Not skin, or skin the fill did not reach: 0 where it reaches the
    // border through such cells, else enclosed.
    std::vector<uint8_t> rest(filled.size());
    // Inverts the fill, so skin specks cut off from the main component count as unfilled alongside
    // the other colour.
    for (size_t k = 0; k < rest.size(); ++k) rest[k] = filled[k] ? 0 : 1;
    cell_list edge;
    // One index serves both axes because the grid is square; with different sides the rows and
    // columns would need loops of their own.
    for (int32_t i = 0; i < w; ++i)
        edge.insert(edge.end(), {{i, 0}, {i, h - 1}, {0, i}, {w - 1, i}});
    const std::vector<uint8_t> border = component(rest, w, h, edge, 1);
    uint32_t wrong = 0, skin_cells = 0, enclosed = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const size_t k = size_t(y) * w + size_t(x);
            // Filled cells are 1, unfilled cells with a way to the border are 0, and the
            // remainder, shut in by filled cells, are 255.
            const uint8_t expected = filled[k] ? 1 : border[k] ? 0 : 255;
            wrong += mask_at(e, x, y) != expected;
            skin_cells += expected == 1;
            enclosed += expected == 255;
        }
    EXPECT_EQ(wrong, 0u);
    // The solid block accounts for 10000 cells, so passing 20000 proves that the fill spread well
    // into the speckle. The next check does the same for enclosed cells; without both, a trivial
    // pattern could pass.
    EXPECT_GT(skin_cells, 20000u);
    EXPECT_GT(enclosed, 100u);
}

TEST(FaceContrast, FollowsTheColourAndBrightnessDifferenceOfTheThirds) {
    struct decision_case {
        const char *name;
        float upper[3];
        float lower[3];
        float k;
        uint8_t flag;
    };
    // Lower greens of 10 and more: T = 3.
    const decision_case cases[] = {
        // Greys differ in neither hue nor saturation: D = 0.
        {"equal colours never", {200, 200, 200}, {20, 20, 20}, 5.0f, 0},
        // Hues 1/6 and 1/24 at full saturation: D = 0.125, R = 12.5.
        {"D above 0.12: R above k T", {250, 250, 0}, {80, 20, 0}, 1.0f, 1},
        {"D above 0.12: R below k T", {250, 250, 0}, {80, 20, 0}, 5.0f, 0},
        // dH = 0.105, dS = 0: R = 13.
        {"dH above 0.05: R above k T", {200, 130, 10}, {200, 10, 10}, 1.0f, 1},
        {"dH above 0.05: R below k T", {200, 130, 10}, {200, 10, 10}, 5.0f, 0},
        // dH = 0.034, dS = 0.02, D = 0.054: R must pass 2 k T = 6.
        {"both small: R 5 is not enough", {120, 12, 12}, {200, 60, 24}, 1.0f, 0},
        {"both small: R 30 is", {20, 2, 2}, {200, 60, 24}, 1.0f, 1},
    };
    // R is the larger green over the smaller. In the first yellow case R = 250 / 20 = 12.5 passes
    // k T = 3 but not 15 when k is 5. In the last two, 60 / 12 = 5 stays below 6 while 60 / 2 = 30
    // passes.
    for (const decision_case &c : cases)
        EXPECT_EQ(atbx_face_contrast_decision(c.upper, c.lower, c.k), c.flag) << c.name;

    struct factor_case {
        float frame, face, k;
    };
    // The larger level over the smaller, in either order: 35 against 10 gives 3, not 3.5. Two zero
    // levels give 1 instead of dividing by zero.
    const factor_case factors[] = {{100, 20, 5}, {50, 50, 1}, {35, 10, 3}, {10, 35, 3}, {0, 0, 1}};
    for (const factor_case &c : factors)
        EXPECT_FLOAT_EQ(atbx_face_brightness_factor(c.frame, c.face), c.k)
            << c.frame << " / " << c.face;
}

TEST(FaceContrast, ThresholdRisesUnderADarkLowerThird) {
    // A blue upper third over an orange lower one: D > 0.12, the flag is
    // R > T with R the ratio of the greens.
    struct threshold_case {
        float lower_green;
        float threshold;
    };
    // The threshold falls from 6 at a green of 3 to 3 at a green of 10. At 6.5, halfway between
    // them, it is 4.5, halfway too, and above 10 it stays at 3.
    const threshold_case cases[] = {{3.0f, 6.0f}, {6.5f, 4.5f}, {10.0f, 3.0f}, {40.0f, 3.0f}};
    for (const threshold_case &c : cases) {
        // Red follows green at a fixed 1.25 with no blue, so the lower hue stays the same while
        // the green level varies.
        const float lower[3] = {c.lower_green * 1.25f, c.lower_green, 0.0f};
        // One per cent to either side of the threshold: upper green is built as ratio x lower
        // green, so R equals the ratio and the flag must flip between the two runs.
        for (float ratio : {c.threshold * 0.99f, c.threshold * 1.01f}) {
            const float upper[3] = {0.0f, ratio * c.lower_green, 255.0f};
            EXPECT_EQ(atbx_face_contrast_decision(upper, lower, 1.0f), ratio > c.threshold)
                << c.lower_green << " at " << ratio;
        }
    }
}

TEST(FaceContrast, FlagsAHalfLitFaceAndNeverAFaceOfTwoRows) {
    toolbox t;
    atbx_state *atbx = face_toolbox(t);
    face_frame ff(40, 30);
    // Rows 3 to 26 are 24 rows with thirds of 8, so the lower third begins at row 3 + 16 = 19,
    // where the shadow loop starts.
    const cell_rect face{10, 3, 24, 27};
    ff.add(ff.grid.face(face));
    // The lower third in deep red shadow.
    for (int32_t y = 19; y < 27; ++y)
        for (int32_t x = 10; x < 24; ++x) {
            rgbs_cell &c = ff.s.cells[0][size_t(y) * 40 + size_t(x)];
            // Overwrites what the face painting left, eyes or mouth included. This has to come
            // after the face is painted and before the frame is taken.
            c = {8, 30, 2, 8, 0};
        }
    // Two rows cannot be split into three thirds with a row in each, so there is nothing to
    // compare and the flag has to stay 0.
    ff.add(zo_test::record_of({30, 10, 36, 12}, 40, 30));
    atbx_frame *frame = ff.s.take_into(atbx);
    const face_analysis *a = atbx_analyze_faces(frame, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->face_count, 2u);
    EXPECT_EQ(a->entries[0].contrast_flag, 1);
    EXPECT_EQ(a->entries[1].face_rect.y1 - a->entries[1].face_rect.y0, 2);
    EXPECT_EQ(a->entries[1].contrast_flag, 0);
}

TEST(FaceCoverage, IsTheShareOfMaskCellsInTheLumaRange) {
    toolbox t;
    atbx_state *atbx = face_toolbox(t);
    face_frame ff(40, 30);
    // A 4 x 4 face (all cells count): the left half at luma 50, the right at 150.
    ff.grid.fill({10, 10, 12, 14}, {50, 50, 50, 50, 0});
    ff.grid.fill({12, 10, 14, 14}, {150, 150, 150, 150, 0});
    // At this size the mask takes all 16 cells, so each half contributes 8 and a range that holds
    // one half gives exactly 0.5.
    ff.add(zo_test::record_of({10, 10, 14, 14}, 40, 30));
    atbx_frame *frame = ff.s.take_into(atbx);
    const face_analysis *a = atbx_analyze_faces(frame, 0);
    ASSERT_NE(a, nullptr);
    const face_entry &e = a->entries[0];
    struct coverage_case {
        uint8_t low, high;
        float share;
    };
    const coverage_case cases[] = {
        {0, 255, 1.0f}, {40, 60, 0.5f}, {140, 255, 0.5f}, {60, 140, 0.0f}, {200, 100, 0.0f}};
    // The last case has its bounds the wrong way round; no luma lies in it and the share is 0.
    for (const coverage_case &c : cases)
        EXPECT_FLOAT_EQ(atbx_calculate_face_coverage_in_segment(frame, c.low, c.high, &e), c.share)
            << int(c.low) << ".." << int(c.high);
    // A shallow copy whose mask is swapped for zeros: the share would be 0 / 0, and must come out
    // as 0. The entry inside the analysis keeps its own mask.
    face_entry no_cells = e;
    std::vector<uint8_t> zeros(40 * 30, 0);
    no_cells.skin_mask.data = zeros.data();
    EXPECT_EQ(atbx_calculate_face_coverage_in_segment(frame, 0, 255, &no_cells), 0.0f);
    EXPECT_EQ(atbx_calculate_face_coverage_in_segment(frame, 0, 255, nullptr), 0.0f);
    // A rectangle beyond the grid and a mask smaller than it are read only
    // where both hold it.
    face_entry beyond = e;
    // The rectangle overshoots on all sides while the mask claims 12 x 12. Just the overlap of
    // rectangle, grid and mask may be read, and the share has to remain a fraction.
    beyond.face_rect = {-100, -100, 1000, 1000};
    beyond.skin_mask.width = 12;
    beyond.skin_mask.height = 12;
    const float share = atbx_calculate_face_coverage_in_segment(frame, 0, 255, &beyond);
    EXPECT_GE(share, 0.0f);
    EXPECT_LE(share, 1.0f);
}

// A skin-type scene: skin of luma 200, two eye cells of the given luma, the
// eyes on one row.
struct skin_scene {
    face_frame ff{40, 40};
    face_record face;
    // All channels of a colour are equal, so the score depends on brightness alone and the ratio
    // is simply eye / 200.
    explicit skin_scene(uint8_t eye) {
        zo_test::face_colours colours;
        colours.skin = {200, 200, 200, 200, 0};
        colours.eye = {eye, eye, eye, eye, 0};
        face = ff.grid.face({5, 2, 35, 38}, colours);
        ff.add(face);
    }
};

TEST(FaceSkinType, ScoresTheRatioOfTheEyesToTheSkin) {
    struct score_case {
        uint8_t eye;
        uint8_t score;
    };
    // Ratios eye / 200.
    const score_case cases[] = {{20, 0},  {30, 25},   {50, 50},  {70, 62},
                                {80, 75}, {100, 100}, {150, 100}};
    // 20 / 200 = 0.1 scores 0, 0.15 scores 25, 0.25 scores 50, and from 0.5 upwards the score
    // stays at 100. The toolbox is new for every case because it remembers ratios from earlier
    // calls.
    for (const score_case &c : cases) {
        toolbox t;
        atbx_state *atbx = face_toolbox(t);
        skin_scene scene(c.eye);
        atbx_frame *frame = scene.ff.s.take_into(atbx);
        const skin_type_record *r = atbx_analyze_faces_skin_type(frame);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->face_count, 1);
        EXPECT_EQ(r->face_scores[0], c.score) << int(c.eye);
        EXPECT_EQ(r->overall_score, c.score);
    }
}

TEST(FaceSkinType, ScoresFiftyWithoutLandmarksOrExtentAndFiltersFromTheEighthCall) {
    toolbox t;
    atbx_state *atbx = face_toolbox(t);
    skin_scene scene(30);
    // Copied from a complete record, so the cleared landmark flag is the one difference from the
    // face that scores 25.
    face_record no_landmarks = scene.face;
    no_landmarks.landmarks_valid = 0;
    face_record tiny{};
    tiny.left = tiny.top = 100;
    tiny.right = tiny.bottom = 1000;  // 4 cells
    tiny.landmarks_valid = 1;
    scene.ff.add(no_landmarks);
    scene.ff.add(tiny);
    atbx_frame *frame = scene.ff.s.take_into(atbx);
    const skin_type_record *r = atbx_analyze_faces_skin_type(frame);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->face_count, 3);
    EXPECT_EQ(r->face_scores[1], 50);
    EXPECT_EQ(r->face_scores[2], 50);
    // Integer division: 125 / 3 is 41. The neutral fifties take part in the overall score like
    // measured ones.
    EXPECT_EQ(r->overall_score, (25 + 50 + 50) / 3);

    // Seven more calls at a ratio of 0.35 (eyes 70): the eighth call's
    // trimmed mean of {0.15, 0.35 x 7} drops one 0.15 and one 0.35.
    toolbox t2;
    atbx_state *second = face_toolbox(t2);
    skin_scene dark(30), light(70);
    atbx_analyze_faces_skin_type(dark.ff.s.take_into(second));
    const skin_type_record *s = nullptr;
    // Calls 2 to 7 report the current ratio directly. On the eighth the lowest and highest are
    // dropped, leaving six times 0.35 and a score of 62; a plain mean would be (0.15 + 7 x 0.35) /
    // 8 = 0.325.
    for (int call = 2; call <= 8; ++call) {
        // Keeps the id moving with the call number, so each take is a new frame and not a repeat
        // of the last.
        light.ff.s.frame_id = uint64_t(call);
        s = atbx_analyze_faces_skin_type(light.ff.s.take_into(second));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->face_scores[0], 62) << call;
    }
    EXPECT_EQ(s->face_scores[0], 62) << "mean of six 0.35";
}

TEST(FaceAnalysis, HandlesHostileFacesUnderEveryAnalysis) {
    toolbox t;
    atbx_state *atbx = face_toolbox(t);
    face_frame ff(40, 30);
    const int32_t hostile[] = {INT_MIN, -8192, -1, 0, 1, 4095, 8191, 8192, 8193, INT_MAX};
    uint32_t k = 0;
    for (int32_t a : hostile)
        for (int32_t b : {INT_MIN, 0, 8192, INT_MAX}) {
            face_record f{};
            // Left with bottom and right with top share a value, so as written a record is
            // inverted on one axis, or empty on both when a equals b.
            f.left = a, f.right = b, f.top = b, f.bottom = a;
            f.eye_1 = {a, b};
            f.eye_2 = {b, a};
            f.angle_1 = a, f.angle_2 = b;
            f.landmarks_valid = 1;
            f.confidence = a;
            // For every third record the swap makes both axes run from b to a, which is a proper
            // rectangle when a is larger. The mix thus holds valid faces as well as inverted and
            // empty ones.
            if (++k % 3 == 0) std::swap(f.left, f.right);
            ff.add(f);
        }
    // The caller's count is cut to ten at intake; the orientation beyond the
    // table refuses every face of the exposure analysis but the others run.
    ff.s.set_hdr(40, 30, 16, true);
    for (uint32_t orientation : {0u, 3u, 6u, 9u, UINT32_MAX}) {
        SCOPED_TRACE(orientation);
        ff.s.orientation = orientation;
        ff.s.frame_id += 1;
        atbx_frame *frame = ff.s.take_into(atbx);
        ASSERT_NE(frame, nullptr);
        const face_analysis *a = atbx_analyze_faces(frame, 0);
        // Non-null even if every face is refused: the analysis then exists with a count of 0,
        // unlike a frame without faces, which has none.
        ASSERT_NE(a, nullptr);
        EXPECT_LE(a->face_count, 10u);
        if (orientation > 7) {
            EXPECT_EQ(a->face_count, 0u);
        }
        for (uint32_t i = 0; i < a->face_count; ++i) {
            const face_entry &e = a->entries[i];
            EXPECT_GE(e.face_rect.x0, 0);
            EXPECT_LE(e.face_rect.x1, 40);
            EXPECT_LE(e.area_ratio, 1.0f);
            // The share itself is not checked; the call is there to walk the entry's rectangle and
            // mask for faces built from extreme coordinates.
            atbx_calculate_face_coverage_in_segment(frame, 0, 255, &e);
        }
        ASSERT_NE(atbx_analyze_hdr_faces(frame), nullptr);
        ASSERT_NE(atbx_analyze_faces_skin_type(frame), nullptr);
        atbx_is_there_stable_face(frame);
        const float position = atbx_analysis_face_position(frame);
        EXPECT_GE(position, 0.4f);
        EXPECT_LE(position, 1.0f);
    }
}

TEST(FaceAnalysis, SkinTypeReadsEyesAndSkinAtTheGridBorderInsideTheGrid) {
    struct eyes_case {
        face_point e1, e2;
    };
    // Eye points on the corners and edges: the 3 x 3 windows, the skin point
    // and its samples fall beyond the grid and are read at its border.
    const eyes_case cases[] = {
        {{0, 0}, {8191, 8191}},  {{0, 8191}, {8191, 0}}, {{0, 0}, {0, 8191}},
        {{0, 0}, {8191, 0}},     {{0, 0}, {0, 0}},       {{8191, 8191}, {8191, 8191}},
        {{0, 100}, {8191, 140}},
    };
    // On 40 x 30 cells, 8191 falls in column 39 and row 29, the last ones, and 0 in the first. The
    // pairs with equal points also leave no distance between the eyes.
    for (const eyes_case &c : cases) {
        toolbox t;
        atbx_state *atbx = face_toolbox(t, 40, 30);
        face_frame ff(40, 30);
        face_record f{};
        // The face covers the whole frame, so its extent is not a reason to fall back to the
        // neutral score and the eye points are actually used.
        f.right = f.bottom = 8192;
        f.eye_1 = c.e1;
        f.eye_2 = c.e2;
        f.landmarks_valid = 1;
        ff.add(f);
        const skin_type_record *r = atbx_analyze_faces_skin_type(ff.s.take_into(atbx));
        ASSERT_NE(r, nullptr);
        // The score is unsigned, so the upper limit is the whole range check; the exact value is
        // left open.
        EXPECT_LE(r->face_scores[0], 100);
    }
}

}  // namespace
