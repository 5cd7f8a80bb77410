// A face's brightness and the trust in it: the dominant mode of its
// histogram when enough pixels were counted, else the mean around its median.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>

#include "adaptation/gtm_steps.h"
#include "tests/support/gtm_builder.h"

namespace {

using namespace zo_test;

// Bins not listed stay at 0 and a bin listed twice keeps its last count. The index is not checked,
// so each bin must be below 256.
std::vector<uint32_t> histogram_with(std::initializer_list<std::pair<uint32_t, uint32_t>> bins) {
    std::vector<uint32_t> h(256, 0);
    for (auto [bin, pixels] : bins) h[bin] = pixels;
    return h;
}

TEST(GtmFaceLevel, TheRectifiedMeanIsThatOfTheMostPopulatedMode) {
    struct Case {
        const char *name;
        std::vector<uint32_t> h;
        float mean;
    };
    // Bins 98 to 102 hold 100 pixels each, so the mean is 50000 / 500 = 100. The window stays
    // filled for four more bins, and those empty bins must not shift it.
    std::vector<uint32_t> spread(256, 0);
    for (uint32_t i = 98; i <= 102; ++i) spread[i] = 100;
    std::vector<uint32_t> top(256, 0);
    top[255] = 300;
    const Case cases[] = {
        {"one bin", histogram_with({{100, 500}}), 100.0f},
        {"a spread mode", spread, 100.0f},
        {"the larger of two modes", histogram_with({{50, 300}, {200, 700}}), 200.0f},
        {"the first of two equal modes", histogram_with({{50, 400}, {200, 400}}), 50.0f},
        {"a mode still open at the top", top, 255.0f},
        {"no pixels", std::vector<uint32_t>(256, 0), 0.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t count = 0;
        for (uint32_t v : c.h) count += v;
        float mean = -1.0f;
        EXPECT_EQ(get_mean_rectified(c.h.data(), count, 5, &mean), result_ok);
        EXPECT_FLOAT_EQ(mean, c.mean);
    }
    // Each call spoils one argument and keeps the others valid: the histogram, then the window,
    // then the output.
    float mean;
    const std::vector<uint32_t> h(256, 1);
    EXPECT_EQ(get_mean_rectified(nullptr, 1, 5, &mean), result_bad_argument);
    EXPECT_EQ(get_mean_rectified(h.data(), 1, 0, &mean), result_bad_argument);
    EXPECT_EQ(get_mean_rectified(h.data(), 1, 5, nullptr), result_bad_argument);
}

// The rectified mean as its sums in doubles give it, bin after bin: the
// model whose every value the function must keep.
float rectified_mean_in_doubles(const uint32_t *h, uint32_t count, uint32_t window) {
    // The second term is the mean of a window holding a single pixel, so in a full window one
    // stray pixel opens no mode. With a window of 5 it is 0.2, and the count's term takes over
    // above 5100 pixels.
    const double threshold = std::max(count * 0.01 / 255.0, 1.0 / window);
    // Level sums stay below 2^47 even with 256 bins of UINT32_MAX, so doubles hold them exactly
    // and subtracting the bins that leave the window leaves no residue.
    double in_pixels = 0, in_levels = 0, open_pixels = 0, open_levels = 0;
    double best_pixels = 0, best_levels = 0;
    bool is_open = false, have_best = false;
    const auto close = [&] {
        // The strict comparison keeps the first of two modes with equal pixels.
        if (!have_best || open_pixels > best_pixels) {
            best_pixels = open_pixels;
            best_levels = open_levels;
        }
        have_best = true;
        is_open = false;
    };
    for (uint32_t i = 0; i < 256; ++i) {
        in_pixels += h[i];
        in_levels += static_cast<double>(i) * h[i];
        if (i >= window) {
            in_pixels -= h[i - window];
            in_levels -= static_cast<double>(i - window) * h[i - window];
        }
        // The first bins are divided by the number of bins seen so far, not by the whole window,
        // so a single pixel in bin 0 is enough to open a mode when the window is 5 and the count
        // small.
        if (in_pixels / std::min<double>(i + 1, window) > threshold) {
            if (!is_open) {
                // A mode starts with the whole window, which takes in earlier bins that were still
                // below the threshold. With a window of 5 and one pixel each in bins 10 and 14, it
                // opens at 14 with 2 pixels and a level sum of 24, a mean of 12.
                open_pixels = in_pixels;
                open_levels = in_levels;
                is_open = true;
            } else {
                open_pixels += h[i];
                open_levels += static_cast<double>(i) * h[i];
            }
        } else if (is_open) {
            close();
        }
    }
    // A mode that reaches bin 255 meets no lower bin to end it, so it is closed here or its pixels
    // would be lost.
    if (is_open) close();
    return best_pixels > 0.0 ? static_cast<float>(best_levels / best_pixels) : 0.0f;
}

// Random histograms, sparse and dense, with bins up to the largest count, a
// count that lifts the threshold above most bins, and windows of 1 to 9:
// the mean bit for bit as the model's.
TEST(GtmFaceLevel, TheRectifiedMeanKeepsTheBitsOfItsSumsInDoubles) {
    std::mt19937 rng(71);
    for (int trial = 0; trial < 400; ++trial) {
        std::vector<uint32_t> h(256, 0);
        const uint32_t top = trial % 4 == 0 ? UINT32_MAX : (trial % 4 == 1 ? 1000u : 70u);
        for (uint32_t &b : h)
            if (rng() % (trial % 3 + 1) == 0) b = rng() % 2 ? top - rng() % 3 : rng() % (top / 2);
        // The total needs 64 bits because two bins near UINT32_MAX already overflow 32. The count
        // below keeps only its low 32 bits, which is harmless here since function and model get
        // the same value.
        uint64_t total = 0;
        for (uint32_t b : h) total += b;
        // A count of UINT32_MAX puts the threshold near 168430, above every window when bins stay
        // at 1000 or below, so those trials expect a mean of 0.
        const uint32_t count = trial % 5 == 0 ? UINT32_MAX : static_cast<uint32_t>(total);
        const uint32_t window = 1 + static_cast<uint32_t>(trial) % 9;
        float mean = -1.0f;
        ASSERT_EQ(get_mean_rectified(h.data(), count, window, &mean), result_ok);
        const float model = rectified_mean_in_doubles(h.data(), count, window);
        EXPECT_EQ(std::memcmp(&mean, &model, sizeof mean), 0)
            << "trial " << trial << ": " << mean << " against " << model;
    }
}

// The row of 100 pixels takes the mode's mean at the plain bin number, 80. The smaller rows
// average bin centres, hence the added 0.5, and their confidence counts just the pixels near the
// median: 10 of 13 in the third row, with a mean of 64.5. A refused face leaves both outputs as
// they were, here -1 and 0.
TEST(GtmFaceLevel, FewPixelsGiveTheMeanAroundTheMedianAndTheirCount) {
    struct Case {
        const char *name;
        std::vector<uint32_t> h;
        result_code rc;
        float mean;
        uint32_t confidence;
    };
    const Case cases[] = {
        {"a hundred pixels", histogram_with({{80, 100}}), result_ok, 80.0f, 100},
        {"ten at the median, five far off", histogram_with({{60, 10}, {200, 5}}), result_ok, 60.5f,
         10},
        {"neighbours of the median count", histogram_with({{60, 6}, {70, 4}, {200, 3}}), result_ok,
         (6 * 60.5f + 4 * 70.5f) / 10.0f, 10},
        {"two pixels", histogram_with({{30, 2}}), result_ok, 30.5f, 2},
        {"no pixels", std::vector<uint32_t>(256, 0), result_bad_argument, -1.0f, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gtm_face face{0.1f, c.h.data(), 256, 0, {0, 0, 1, 1}};
        for (uint32_t v : c.h) face.pixel_count += v;
        float mean = -1.0f;
        uint32_t confidence = 0;
        ASSERT_EQ(get_frame_face_y_mean_conf(&face, &mean, &confidence), c.rc);
        EXPECT_FLOAT_EQ(mean, c.mean);
        EXPECT_EQ(confidence, c.confidence);
    }
    const std::vector<uint32_t> h = histogram_with({{60, 10}});
    float mean;
    uint32_t confidence;
    // The vector really has 256 bins; the stated size of 16 alone must cause the refusal.
    gtm_face short_histogram{0.1f, h.data(), 16, 10, {}};
    EXPECT_EQ(get_frame_face_y_mean_conf(&short_histogram, &mean, &confidence),
              result_bad_argument);
    gtm_face no_histogram{0.1f, nullptr, 256, 10, {}};
    EXPECT_EQ(get_frame_face_y_mean_conf(&no_histogram, &mean, &confidence), result_bad_argument);
    EXPECT_EQ(get_frame_face_y_mean_conf(nullptr, &mean, &confidence), result_bad_argument);
}

TEST(GtmFaceLevel, TheLargestFaceIsTheFirstOfEqualOnes) {
    const std::vector<uint32_t> h(256, 1);
    // The first rectangle value serves as a tag to tell the faces apart. The NaN area stands
    // before the largest ones because, once taken as the maximum, it would make each later
    // comparison false.
    const gtm_face faces[] = {
        {0.1f, h.data(), 256, 1, {1, 0, 0, 0}},
        {std::numeric_limits<float>::quiet_NaN(), h.data(), 256, 1, {2, 0, 0, 0}},
        {0.3f, h.data(), 256, 1, {3, 0, 0, 0}},
        {0.3f, h.data(), 256, 1, {4, 0, 0, 0}},
    };
    gtm_face largest{};
    ASSERT_TRUE(zo::gtm_largest_face(faces, &largest));
    EXPECT_EQ(largest.rectangle[0], 3);
    // With a NaN area alone, or with no face at all, there is no largest face to report.
    EXPECT_FALSE(zo::gtm_largest_face({faces + 1, 1}, &largest));
    EXPECT_FALSE(zo::gtm_largest_face({}, &largest));
}

}  // namespace
