// The drive of the dynamic tone map: one exposure's grid gain, and the
// exponent and gain of a two-exposure frame.
#include <gtest/gtest.h>

#include <cmath>

#include "adaptation/gbce_steps.h"
#include "core/config/makernote_record_ids.h"
#include "tests/support/gbce_builder.h"
#include "tests/support/makernote_reader.h"

namespace {

using namespace zo_test;

struct hdr_pair {
    std::vector<uint32_t> short_bins, long_bins;
    kvo_histogram short_h{}, long_h{};
    zo::gbce_hdr_exposure short_e{}, long_e{};

    hdr_pair(std::vector<uint32_t> s, std::vector<uint32_t> l, uint32_t short_total,
             uint32_t long_total)
        : short_bins(std::move(s)), long_bins(std::move(l)) {
        short_h.bins = uint32_t(short_bins.size());
        short_h.luma = short_bins.data();
        long_h.bins = uint32_t(long_bins.size());
        long_h.luma = long_bins.data();
        short_e = {&short_h, short_total, 1, 1};
        long_e = {&long_h, long_total, 1, 1};
    }
    zo::gbce_frame_values drive(const gbce_face *face = nullptr, float target = 0.175f) const {
        zo::gbce_frame_values v;
        zo::gbce_hdr_drive(short_e, long_e, face, target, &v);
        return v;
    }
};

std::vector<uint32_t> at_bin(uint32_t bin, uint32_t bins = 256) {
    std::vector<uint32_t> h(bins, 0);
    h[bin] = 1000;
    return h;
}

TEST(GbceHdr, AWideRangeIsCompressedBySevenStops) {
    hdr_pair p(at_bin(10), at_bin(10), 1000, 16000);
    p.long_e.low_percentile = 2;
    p.long_e.high_percentile = 255;  // clipped: read in the short exposure
    p.short_e.high_percentile = 200;
    EXPECT_NEAR(p.drive().exponent, std::log2(200.0 * 16 / 2) / 7, 1e-5);
    // Within seven stops nothing is compressed.
    p.long_e.high_percentile = 250;
    EXPECT_EQ(p.drive().exponent, 1.0f);
    // At most a fifth power.
    p.long_e.low_percentile = 1;
    p.long_e.high_percentile = 255;
    p.short_e.high_percentile = 255;
    p.long_e.total_exposure = 1000u * 255;
    EXPECT_NEAR(p.drive().exponent, std::log2(255.0 * 255) / 7, 1e-5);
}

TEST(GbceHdr, ALowPercentileOfZeroKeepsTheRangeFinite) {
    hdr_pair p(at_bin(10), at_bin(0), 1000, 16000);
    p.long_e.low_percentile = 0;
    p.long_e.high_percentile = 255;
    p.short_e.high_percentile = 200;
    const zo::gbce_frame_values v = p.drive();
    EXPECT_TRUE(std::isfinite(v.exponent));
    EXPECT_NEAR(v.exponent, std::log2(3200.0) / 7, 1e-5);
    EXPECT_TRUE(std::isfinite(v.gain));
}

TEST(GbceHdr, TheGainBringsTheMergedMeanToTheTarget) {
    // Equal exposures: only the long one counts, all of it at 51 / 255 = 0.2.
    struct Case {
        const char *name;
        uint32_t q;  // raw 0.99 percentile of the long exposure
        float gain;
    };
    const float m = 0.175f / 0.2f;
    for (const Case &c : {Case{"dark frame", 4, 1.0f}, Case{"bright frame", 100, m},
                          Case{"between", 51, ((m - 1) * 51 + 64 - 8 * m) / 56}}) {
        SCOPED_TRACE(c.name);
        hdr_pair p(at_bin(51), at_bin(51), 1000, 1000);
        p.long_e.low_percentile = c.q;
        p.long_e.high_percentile = c.q;
        EXPECT_NEAR(p.drive().gain, c.gain, 1e-5);
        EXPECT_EQ(p.drive().exponent, 1.0f);
    }
}

TEST(GbceHdr, AFaceThatStandsOutPullsTheMean) {
    hdr_pair p(at_bin(51), at_bin(51), 1000, 1000);
    p.long_e.low_percentile = p.long_e.high_percentile = 100;
    const gbce_face face{0.1f, 200.0f};
    const double h = 200.0 / 255, l = 0.2;
    const double u = (l - h * 0.1) / 0.9 / h;
    ASSERT_LT(u, 2.0);
    EXPECT_NEAR(p.drive(&face).gain, 0.175 / (0.25 * l + 0.75 * h), 1e-5);
}

// The long exposure is read only within its own bins, however many the short
// exposure has.
TEST(GbceHdr, TheLongExposureIsReadWithinItsOwnBins) {
    hdr_pair p(std::vector<uint32_t>(256, 1), std::vector<uint32_t>(16, 1), 1000, 4000);
    p.long_e.low_percentile = p.long_e.high_percentile = 100;
    const zo::gbce_frame_values v = p.drive();
    // Long bins 0..15 and short bins 64..255 at 4 k, over 255 x 4.
    double sum = 0;
    for (int b = 0; b < 16; ++b) sum += b / 1020.0;
    for (int k = 64; k < 256; ++k) sum += 4.0 * k / 1020.0;
    EXPECT_NEAR(v.gain, 0.175 / (sum / (16 + 192)), 1e-4);
}

TEST(GbceHdr, EmptyHistogramsGiveNoGain) {
    hdr_pair p(std::vector<uint32_t>(256, 0), std::vector<uint32_t>(256, 0), 1000, 2000);
    p.long_e.low_percentile = p.long_e.high_percentile = 100;
    EXPECT_EQ(p.drive().gain, 1.0f);
}

TEST(GbceHdr, PercentilesMoveIntoTheCompressedDomain) {
    std::array<uint32_t, zo::gbce_fraction_count> p = {100, 255, 0, 100, 100, 100, 100};
    const std::array<uint32_t, zo::gbce_fraction_count> short_p = {1, 200, 1, 1, 1, 1, 1};
    zo::gbce_compress_percentiles(p, short_p, 16.0, 2.0f, 1.0f);
    EXPECT_EQ(p[0], 40u);   // sqrt(100 / 4080) x 255 + 0.5
    EXPECT_EQ(p[1], 226u);  // 255 is clipped: 200 x 16 from the short exposure
    EXPECT_EQ(p[2], 0u);
    std::array<uint32_t, zo::gbce_fraction_count> bright = {200, 200, 200, 200, 200, 200, 200};
    zo::gbce_compress_percentiles(bright, short_p, 1.0, 1.0f, 4.0f);
    EXPECT_EQ(bright[0], 255u) << "over 255 is the top";
}

TEST(GbceHdr, OneExposureTakesItsGainFromTheGrid) {
    gbce_tuning_fixture tuning;
    gbce_instance g(tuning.config());
    gbce_scene scene = gbce_scene::with_histogram(flat_histogram(20, 200));
    scene.exposures[0].uniform_grid(4, 3, rgbs_cell{51, 40, 30, 51, 0});
    ASSERT_EQ(g.run(&scene, 2, 2), result_ok);
    // Green leads: 51 x 0.00392157 = 0.2, so the gain is 0.175 / 0.2.
    EXPECT_NEAR(g.tone_map()[1], 0.875f, 1e-4);
    EXPECT_NEAR(g.tone_map()[2047], 1.0f, 1e-4);
    scene.exposures[0].grid_width = 0;
    EXPECT_EQ(g.run(&scene, 2, 2), result_bad_data);
}

gbce_scene two_exposures() {
    gbce_scene s;
    s.exposures.resize(2);
    s.exposures[0].luma = flat_histogram(0, 200);
    s.exposures[0].total_exposure = 1000;
    s.exposures[1].luma = flat_histogram(2, 255);
    s.exposures[1].luma[255] = 5000;
    s.exposures[1].total_exposure = 16000;
    return s;
}

TEST(GbceHdr, ATwoExposureFrameMeasuresTheLongExposureCompressed) {
    gbce_tuning_fixture tuning;
    zo_test::gbce_instance g(tuning.config());
    gbce_scene scene = two_exposures();
    ASSERT_EQ(g.run(&scene, 2, 2), result_ok);
    EXPECT_GT(g->results.tone_map_lut[1], 0.0f);
    // Without the short exposure's analysis or exposure the map cannot be had.
    for (auto edit : {+[](gbce_scene &s) { s.exposures[0].luma.clear(); },
                      +[](gbce_scene &s) { s.exposures[1].luma.clear(); },
                      +[](gbce_scene &s) { s.exposures[0].total_exposure = 0; },
                      +[](gbce_scene &s) { s.exposures[0].bins = 1; }}) {
        gbce_scene broken = two_exposures();
        edit(broken);
        EXPECT_EQ(g.run(&broken, 2, 2), result_bad_data);
    }
    // Three exposures have no drive: the map runs with unit drive.
    scene.exposures.resize(3);
    scene.exposures[2] = scene.exposures[1];
    EXPECT_EQ(g.run(&scene, 2, 2), result_ok);
}

// A long exposure with fewer bins than the short one's 2N - 1 is read
// within its own bins.
TEST(GbceHdr, AShortLongHistogramIsNotReadPast) {
    gbce_tuning_fixture tuning;
    zo_test::gbce_instance g(tuning.config());
    gbce_scene scene = two_exposures();
    scene.exposures[1].luma = std::vector<uint32_t>(16, 100);
    EXPECT_EQ(g.run(&scene, 2, 2), result_ok);
    scene.exposures[0].luma = std::vector<uint32_t>(4096, 1);
    EXPECT_EQ(g.run(&scene, 2, 2), result_ok);
}

}  // namespace
