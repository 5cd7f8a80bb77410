// White-point gains, HSV, the CCT edge and the locus lookups at their edges,
// on small hand-made loci.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/config/colour_science.h"

namespace {

// The expected gains stand in the order of the output pointers of wp_to_wb_gains. The zeros in the
// refused rows are placeholders: the test returns before it would compare them.
struct gains_case {
    float r_g, b_g;
    result_code result;
    float g1, gr, gb, g2;
};

class WpToWbGains : public testing::TestWithParam<gains_case> {};

// The expected values are 1 for both greens, 1/r_g and 1/b_g, all divided by the smallest of them.
// For r_g = 2 and b_g = 0.8 the raw gains are 1, 0.5 and 1.25; dividing by 0.5 gives 2, 1 and 2.5,
// so red becomes the channel left at one.
TEST_P(WpToWbGains, MakesTheWhitePointNeutralWithNoGainBelowOne) {
    const gains_case &c = GetParam();
    // No valid gain is negative, so -1 shows whether a refused call wrote to any of the four
    // outputs.
    float g[4] = {-1, -1, -1, -1};
    EXPECT_EQ(wp_to_wb_gains(&g[0], &g[1], &g[2], &g[3], c.r_g, c.b_g), c.result);
    if (c.result != result_ok) {
        for (float v : g) EXPECT_EQ(v, -1.0f);  // untouched
        return;
    }
    EXPECT_FLOAT_EQ(g[0], c.g1);
    EXPECT_FLOAT_EQ(g[1], c.gr);
    EXPECT_FLOAT_EQ(g[2], c.gb);
    EXPECT_FLOAT_EQ(g[3], c.g2);
}

INSTANTIATE_TEST_SUITE_P(WhitePoints, WpToWbGains,
                         testing::Values(gains_case{0.5f, 0.8f, result_ok, 1.0f, 2.0f, 1.25f, 1.0f},
                                         gains_case{2.0f, 0.8f, result_ok, 2.0f, 1.0f, 2.5f, 2.0f},
                                         gains_case{1.0f, 4.0f, result_ok, 4.0f, 4.0f, 1.0f, 4.0f},
                                         gains_case{1e-4f, 0.8f, result_bad_argument, 0, 0, 0, 0},
                                         gains_case{0.5f, 0.0f, result_bad_argument, 0, 0, 0, 0},
                                         gains_case{NAN, 0.8f, result_bad_argument, 0, 0, 0, 0},
                                         gains_case{INFINITY, 0.8f, result_bad_argument, 0, 0, 0,
                                                    0}));

// Both ratios are valid here, so the null first output is the one reason for the refusal.
TEST(WpToWbGainsArguments, MissingOutputIsRefused) {
    float g = 0;
    EXPECT_EQ(wp_to_wb_gains(nullptr, &g, &g, &g, 1.0f, 1.0f), result_bad_argument);
}

struct hsv_case {
    float rgb[3];
    float hsv[3];
};

class Rgb2Hsv : public testing::TestWithParam<hsv_case> {};

// Hue, saturation and value are compared in that order. For {1, 0, 0.5} the maximum is red and (g
// - b) / (max - min) is -0.5 sixths; a full turn of 6 is added to give 5.5 / 6 = 11/12. Grey and
// black have no hue and must come out with hue 0 and saturation 0, not with the result of a
// division by zero.
TEST_P(Rgb2Hsv, HueIsAFractionOfATurn) {
    const hsv_case &c = GetParam();
    float hsv[3] = {9, 9, 9};
    rgb2hsv(c.rgb, hsv);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(hsv[i], c.hsv[i], 1e-6f) << i;
}

INSTANTIATE_TEST_SUITE_P(Colours, Rgb2Hsv,
                         testing::Values(hsv_case{{1, 0, 0}, {0, 1, 1}},
                                         hsv_case{{0, 0, 1}, {2.0f / 3.0f, 1, 1}},
                                         hsv_case{{0, 1, 0}, {1.0f / 3.0f, 1, 1}},
                                         hsv_case{{1, 0, 0.5f}, {11.0f / 12.0f, 1, 1}},
                                         hsv_case{{0.5f, 0.5f, 0.5f}, {0, 0, 0.5f}},
                                         hsv_case{{0, 0, 0}, {0, 0, 0}}));

// Hue of a colour in double precision, as a fraction of a turn in [0, 1).
double reference_hue(const float rgb[3]) {
    // This is the angle on the colour circle, while the hue under test is a sum of sixths. The two
    // differ between the primaries in general but meet at red, so this reference suits colours
    // close to red and is no general check of rgb2hsv.
    const double r = rgb[0], g = rgb[1], b = rgb[2];
    const double h = std::atan2(std::sqrt(3.0) * (g - b), 2.0 * r - g - b) / (2.0 * M_PI);
    return h < 0.0 ? h + 1.0 : h;
}

// Colours a hair off red on the blue side sit just below a full turn, where
// the float sum of sixths rounds up to 6: the hue must wrap to 0, never
// reach 1, or a caller binning by hue indexes one past its last bin.
TEST(Rgb2HsvWrap, HueStaysBelowOneTurnNextToRed) {
    // Each row has blue above green by a tiny amount, so the exact hue is slightly below one turn.
    // The rows vary the maximum and the grey part, because both change how the difference is
    // rounded.
    const float rgbs[][3] = {{1, 0, 1e-7f},     {1, 0, 1e-8f},        {1, 0, 4e-8f},
                             {1, 0, 1e-6f},     {0.5f, 0, 1e-8f},     {1, 0.25f, 0.25f + 1e-7f},
                             {2, 1, 1 + 1e-7f}, {1, 1e-3f, 1.001e-3f}};
    for (const auto &rgb : rgbs) {
        float hsv[3];
        rgb2hsv(rgb, hsv);
        EXPECT_GE(hsv[0], 0.0f) << rgb[0] << " " << rgb[1] << " " << rgb[2];
        EXPECT_LT(hsv[0], 1.0f) << rgb[0] << " " << rgb[1] << " " << rgb[2];
        // The distance is taken around the circle. A hue wrapped to 0 against a reference of
        // 0.99999998 gives d = 0.99999998, yet the two are only 2e-8 of a turn apart.
        const double d = std::fabs(hsv[0] - reference_hue(rgb));
        EXPECT_LT(std::fmin(d, 1.0 - d), 1e-6) << rgb[0] << " " << rgb[1] << " " << rgb[2];
    }
}

// The result starts at the white point and adds the direction of the reference: (1.5 - 1, 0.5 - 1)
// = (0.5, -0.5), so (0.2, 0.3) ends at (0.7, -0.2). The start keeps the value of the white point,
// the end gets 0, and none of the reference's own values 7 and 9 is carried over.
TEST(WpCctEdge, ParallelToTheReferenceThroughTheWhitePoint) {
    directed_edge reference{}, out{};
    initialize_directed_edge(&reference, {1, 1, 7}, {1.5f, 0.5f, 9});
    EXPECT_EQ(awb_compute_wp_cct_edge(&out, {0.2f, 0.3f, 5}, reference), &out);
    EXPECT_FLOAT_EQ(out.x0, 0.2f);
    EXPECT_FLOAT_EQ(out.y0, 0.3f);
    EXPECT_FLOAT_EQ(out.value0, 5.0f);
    EXPECT_FLOAT_EQ(out.x1, 0.7f);
    EXPECT_FLOAT_EQ(out.y1, -0.2f);
    EXPECT_FLOAT_EQ(out.value1, 0.0f);
    EXPECT_FLOAT_EQ(out.length, reference.length);
    EXPECT_EQ(awb_compute_wp_cct_edge(nullptr, {0, 0, 0}, reference), nullptr);
}

// A straight locus along x = 1 - 0.1 k, y = 0.5 + 0.1 k with vertical
// isotemperature lines running upwards (hotter points to their left) and
// CCTs 3000 + 500 k.
std::vector<locus_point> straight_locus(int n) {
    // The elements are value-initialised, so fields the loop leaves alone are zero.
    std::vector<locus_point> pts(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        locus_point &p = pts[size_t(k)];
        p.x = 1.0f - 0.1f * k;
        p.y = 0.5f + 0.1f * k;
        initialize_directed_edge(&p.isotemperature, {p.x, p.y - 0.1f, 0}, {p.x, p.y + 0.1f, 0});
        // The tangent runs from a point to the place of the next one, so its slope is -1 at every
        // point, including the last.
        initialize_directed_edge(&p.tangent, {p.x, p.y, 0}, {p.x - 0.1f, p.y + 0.1f, 0});
        p.cct = 3000 + 500 * k;
    }
    return pts;
}

// The result borrows the storage of pts: the vector must outlive it and must not be resized. In
// return, a test may change a point afterwards and the characterization sees it. Everything else
// stays zero, which leaves the fast lookup without its tables.
chromaticity_characterization with_points(std::vector<locus_point> &pts) {
    chromaticity_characterization cc{};
    cc.point_count = uint32_t(pts.size());
    cc.locus_points[0] = pts.data();
    return cc;
}

// The weight is the share of the cooler point of the segment, so it falls from 1 to 0 as the index
// moves to the next point.
struct walk_case {
    float x, y;
    float index, weight;
    uint32_t cct;
};

class CctSegmentWalk : public testing::TestWithParam<walk_case> {};

TEST_P(CctSegmentWalk, PlacesThePointBetweenItsIsotemperatureLines) {
    auto pts = straight_locus(5);
    const walk_case &c = GetParam();
    const float p[2] = {c.x, c.y};
    float index = -1, weight = -1;
    uint32_t cct = 0;
    EXPECT_EQ(awb_sensor_rgb_to_cct_segment(pts.data(), p, 5, &index, &cct, &weight), result_ok);
    EXPECT_NEAR(index, c.index, 1e-4f);
    EXPECT_NEAR(weight, c.weight, 1e-4f);
    EXPECT_EQ(cct, c.cct);
}

// For x = 0.875 the neighbours are point 1 at 0.9 and point 2 at 0.8: a quarter of the way gives
// index 1.25, weight 0.75 and 3500 + 0.25 * 500 = 3625 K. The first and last rows lie outside the
// locus and are held at its ends; at the hot end the index is 4 with weight 0, since the last
// point closes its segment.
INSTANTIATE_TEST_SUITE_P(Points, CctSegmentWalk,
                         testing::Values(walk_case{1.2f, 0.3f, 0.0f, 1.0f, 3000},
                                         walk_case{0.95f, 0.55f, 0.5f, 0.5f, 3250},
                                         walk_case{0.875f, 0.625f, 1.25f, 0.75f, 3625},
                                         walk_case{0.0f, 1.5f, 4.0f, 0.0f, 5000}));

TEST(CctSegmentWalk, NoPointsOrMissingArgumentsAreRefused) {
    auto pts = straight_locus(3);
    const float p[2] = {0.9f, 0.6f};
    float index = -1, weight = -1;
    uint32_t cct = 0;
    EXPECT_EQ(awb_sensor_rgb_to_cct_segment(pts.data(), p, 0, &index, &cct, &weight),
              result_bad_argument);
    // The count is signed, so a negative one has to be refused before it can serve as a loop bound
    // or a size.
    EXPECT_EQ(awb_sensor_rgb_to_cct_segment(pts.data(), p, -3, &index, &cct, &weight),
              result_bad_argument);
    EXPECT_EQ(awb_sensor_rgb_to_cct_segment(nullptr, p, 3, &index, &cct, &weight),
              result_bad_argument);
    EXPECT_EQ(index, -1.0f);
}

// Segment k joins points k and k + 1. At 3750 K in segment 1 the ends are 3500 K at (0.9, 0.6) and
// 4000 K at (0.8, 0.7), and the halfway point is (0.85, 0.65).
TEST(CctToSensorRgb, InterpolatesInsideTheSegmentAndRefusesDegenerateOnes) {
    auto pts = straight_locus(4);
    auto cc = with_points(pts);
    float out[2] = {0, 0};
    EXPECT_EQ(awb_cct_to_sensor_rgb(&cc, 3750, 1, out), result_ok);
    EXPECT_NEAR(out[0], 0.85f, 1e-6f);
    EXPECT_NEAR(out[1], 0.65f, 1e-6f);
    // Four points make three segments, so segment 3 would need a fifth point.
    EXPECT_EQ(awb_cct_to_sensor_rgb(&cc, 3750, 3, out), result_bad_argument);
    EXPECT_EQ(awb_cct_to_sensor_rgb(&cc, 3750, -1, out), result_bad_argument);
    EXPECT_EQ(awb_cct_to_sensor_rgb(nullptr, 3750, 0, out), result_bad_argument);
    pts[2].cct = pts[1].cct;  // equal CCTs: nothing to interpolate between
    EXPECT_EQ(awb_cct_to_sensor_rgb(&cc, 3750, 1, out), result_bad_argument);
}

// The segment is the one that ends at the point found, held between 0 and n - 2 so that both its
// ends exist. 3500 K stops at point 1 and gives segment 0, 3501 K stops at point 2 and gives
// segment 1, and 9000 K passes all five points and gives segment 3.
TEST(CctToSegment, FirstPointAtOrAboveTheCct) {
    auto pts = straight_locus(5);  // 3000 .. 5000
    auto cc = with_points(pts);
    struct {
        uint32_t cct;
        int32_t segment;
    } cases[] = {{1000, 0}, {3500, 0}, {3501, 1}, {4499, 2}, {4500, 2}, {9000, 3}};
    for (auto c : cases) {
        int32_t segment = -1;
        awb_cct_to_segment(&cc, c.cct, &segment);
        EXPECT_EQ(segment, c.segment) << c.cct;
    }
    int32_t segment = -1;
    awb_cct_to_segment(nullptr, 4000, &segment);
    EXPECT_EQ(segment, 0);
    // With no output to write, the call only has to return.
    awb_cct_to_segment(&cc, 4000, nullptr);
}

// The function returns y and writes x to out[0]. The index 1e20 does not fit an integer, and NaN
// fails every ordered comparison, so both have to be settled before the index is converted; NaN
// ends up at the first point.
TEST(CctSegmentToLocus, ClampsToTheEnds) {
    auto pts = straight_locus(3);
    float out[2] = {0, 0};
    struct {
        float index, x, y;
    } cases[] = {{-2.0f, 1.0f, 0.5f},  {0.0f, 1.0f, 0.5f}, {0.5f, 0.95f, 0.55f},
                 {1.5f, 0.85f, 0.65f}, {2.0f, 0.8f, 0.7f}, {1e20f, 0.8f, 0.7f},
                 {NAN, 1.0f, 0.5f}};
    for (auto c : cases) {
        EXPECT_FLOAT_EQ(awb_cct_segment_to_locus(pts.data(), 3, out, c.index), c.y) << c.index;
        EXPECT_NEAR(out[0], c.x, 1e-6f) << c.index;
    }
    out[0] = out[1] = -1;
    EXPECT_EQ(awb_cct_segment_to_locus(pts.data(), 0, out, 0.5f), 0.0f);
    EXPECT_EQ(out[0], -1.0f);
}

// A returned index of 0 is the start of the locus, so a caller cannot tell missing tables from a
// point at the cool end.
TEST(FastLookup, MissingTablesGiveTheStart) {
    auto pts = straight_locus(3);
    auto cc = with_points(pts);
    const float p[2] = {0.9f, 0.6f};
    EXPECT_EQ(awb_sensor_rgb_to_cct_segment_fast(&cc, p), 0.0f);
    EXPECT_EQ(awb_sensor_rgb_to_cct_segment_fast(nullptr, p), 0.0f);
}

// Beyond an end the mired changes by scale * step = 147.06 per unit of distance from the end
// point. (1.1, 0.4) is 0.1414 from point 0, so 333.33 grows by 20.8 to 354.1. The far points would
// reach about 749 and -20 and are held at 600 and 50.
TEST(ExtendedLocus, MiredContinuesAwayFromTheEndWithinTheExtensionRange) {
    auto pts = straight_locus(3);
    auto cc = with_points(pts);
    cc.cct_distance_scale = 10.0f;
    cc.cct_mired_step = 14.7058868f;
    // Beyond the cool end (point 0, 3000 K), then the hot end (4000 K).
    struct {
        int32_t end;
        polygon_vertex p;
        float mired;
    } cases[] = {
        {0, {1.1f, 0.4f, 0}, 333.333f + 0.141421f * 147.058868f},
        {0, {3.0f, -1.5f, 0}, 600.0f},
        {2, {0.7f, 0.8f, 0}, 250.0f - 0.141421f * 147.058868f},
        {2, {-0.5f, 2.0f, 0}, 50.0f},
    };
    for (auto c : cases) {
        float position[2] = {0, 0}, slope = 0, mired = 0;
        awb_sensor_rgb_to_extended_locus(&cc, pts.data(), c.end, nullptr, 0, &c.p, position, &slope,
                                         &mired);
        EXPECT_NEAR(mired, c.mired, 0.05f) << c.end << " " << c.p.x;
        EXPECT_FLOAT_EQ(slope, -1.0f);
    }
}

TEST(ExtendedLocus, EndsOutsideTheRangeOrWithoutATemperature) {
    constexpr float untouched = -7.0f;
    struct {
        int32_t cct;
        polygon_vertex p;  // right of point 0's line is the cooler side
        float mired, slope;
    } cases[] = {
        {1000, {0.99f, 0.51f, 0}, 600.0f, -1.0f},  // hotter, yet below 1000 mired
        {25000, {1.01f, 0.49f, 0}, 50.0f, -1.0f},  // cooler, yet above 40 mired
        {0, {1.1f, 0.4f, 0}, untouched, untouched},  {0, {0.9f, 0.6f, 0}, 600.0f, -1.0f},
        {-5, {1.1f, 0.4f, 0}, untouched, untouched},
    };
    for (auto c : cases) {
        // The locus is built anew for each case because the CCT of its first point is overwritten.
        auto pts = straight_locus(3);
        pts[0].cct = c.cct;
        auto cc = with_points(pts);
        cc.cct_distance_scale = 10.0f;
        cc.cct_mired_step = 14.7058868f;
        float position[2] = {0, 0}, slope = untouched, mired = untouched;
        awb_sensor_rgb_to_extended_locus(&cc, pts.data(), 0, nullptr, 0, &c.p, position, &slope,
                                         &mired);
        EXPECT_EQ(mired, c.mired) << c.cct << " " << c.p.x;
        EXPECT_EQ(slope, c.slope) << c.cct << " " << c.p.x;
        // The placement on the tangent is made either way.
        EXPECT_NEAR(position[0] + position[1], 1.5f, 1e-5f) << c.cct << " " << c.p.x;
    }
}

// With an extension given, the placement works without a characterization or locus points. The
// last of the seven elements is at x = 0.4 with 6000 K, so a point past it gets that position and
// 166.67 mired.
TEST(ExtendedLocus, PlacementOnAnExtensionStaysInsideIt) {
    auto ext = straight_locus(7);
    const polygon_vertex beyond{-1.0f, 2.0f, 0};  // past the last element
    float position[2] = {0, 0}, slope = 0, mired = 0;
    awb_sensor_rgb_to_extended_locus(nullptr, nullptr, 0, ext.data(), 7, &beyond, position, &slope,
                                     &mired);
    EXPECT_FLOAT_EQ(position[0], ext[6].x);
    EXPECT_NEAR(mired, 1e6f / 6000.0f, 1e-2f);
    // A bad end index or no points writes nothing.
    mired = -1;
    auto pts = straight_locus(3);
    auto cc = with_points(pts);
    // End 3 is one past the last of the three points; the second call has a valid end but no
    // points.
    awb_sensor_rgb_to_extended_locus(&cc, pts.data(), 3, nullptr, 0, &beyond, position, &slope,
                                     &mired);
    awb_sensor_rgb_to_extended_locus(&cc, nullptr, 0, nullptr, 0, &beyond, position, &slope,
                                     &mired);
    EXPECT_EQ(mired, -1.0f);
}

}  // namespace
