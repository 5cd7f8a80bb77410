// Outside input that GBCE must survive: degenerate histograms and
// percentiles, lux, faces, EV shifts and timestamps from the caller's
// statistics. Each is refused or bounded; none may read past a buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/config/makernote_record_ids.h"
#include "tests/support/gbce_builder.h"
#include "tests/support/makernote_reader.h"

namespace {

using namespace zo_test;

constexpr float nan_value = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_value = std::numeric_limits<float>::infinity();

::testing::AssertionResult finite_tables(const gbce_instance &g) {
    // The first value that is NaN or infinite ends the check and goes into the failure message.
    for (float v : g.gamma())
        if (!std::isfinite(v)) return ::testing::AssertionFailure() << "gamma " << v;
    for (float v : g.tone_map())
        if (!std::isfinite(v)) return ::testing::AssertionFailure() << "tone map " << v;
    return ::testing::AssertionSuccess();
}

TEST(GbceHostile, HistogramsWithoutUsableBinsAreRefused) {
    struct Case {
        const char *name;
        std::vector<uint32_t> luma;
        std::optional<uint32_t> bins;
    };
    const Case cases[] = {
        {"0 bins", {5, 5}, 0u},
        {"one bin", {100}, std::nullopt},
        {"more bins than a histogram has", std::vector<uint32_t>(4097, 1), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new module for each case, so that one refusal cannot influence the next.
        gbce_tuning_fixture tuning(3);
        gbce_instance g(tuning.config());
        gbce_scene scene = gbce_scene::with_histogram(c.luma);
        scene.exposures[0].bins = c.bins;
        EXPECT_EQ(g.run(&scene), result_bad_data);
        // A second copy makes this a two-exposure scene, so the dynamic tone map's request has to
        // refuse the histogram as well.
        scene.exposures.push_back(scene.exposures[0]);
        EXPECT_EQ(g.run(&scene, 2, 2), result_bad_data);
    }
}

// A histogram with too few pixels for a fraction's target, or none at all,
// makes the toolbox's walk divide 0 by 0: those percentiles read as the
// lowest level.
TEST(GbceHostile, UndefinedPercentilesReadAsTheBottom) {
    struct Case {
        const char *name;
        std::vector<uint32_t> luma;
    };
    std::vector<uint32_t> few(256, 0);
    few[100] = 10;
    const Case cases[] = {{"ten pixels", few}, {"no pixels", std::vector<uint32_t>(256, 0)}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Shows first that the histogram really leads to an undefined percentile; otherwise the
        // rest would prove nothing. The factor is 1 or 0, so the total is 10 for the first case
        // and 0 for the second. Ten pixels at fraction 0.005 make a target of 0.05 of a pixel.
        ASSERT_TRUE(std::isnan(walk_percentile(c.luma, 10 * (c.luma[100] != 0), 0.005f)));
        gbce_tuning_fixture tuning(3);
        makernote_ptr mkn = new_makernote();
        {
            // The module is given the makernote's raw pointer, so the block ends the module before
            // the makernote goes.
            gbce_instance g(tuning.config(), mkn.get());
            gbce_scene scene = gbce_scene::with_histogram(c.luma);
            scene.exposures.push_back(scene.exposures[0]);
            EXPECT_EQ(g.run(&scene, 2, 2), result_ok);
            EXPECT_TRUE(finite_tables(g));
            const auto m = makernote_reader(mkn.get()).values<int32_t>(
                mkn_data_s32, zo::debug_records.gbce_measures.id);
            // The size is asserted before the index below is used. The lowest level is recorded as
            // 1, not 0.
            ASSERT_EQ(m.size(), 15u);
            EXPECT_EQ(m[9], 1) << "the black percentile";
        }
    }
}

TEST(GbceHostile, OutOfRangePercentilesAreBounded) {
    for (float p : {nan_value, inf_value, -inf_value, -5.0f, 1e30f, 0.0f}) {
        SCOPED_TRACE(p);
        gbce_tuning_fixture tuning(3);
        gbce_instance g(tuning.config());
        gbce_scene scene = gbce_scene::with_histogram(flat_histogram(10, 200));
        scene.exposures[0].percentile = p;
        EXPECT_EQ(g.run(&scene), result_ok);
        // The copy carries the same bad percentile, so both exposures of the second run have it.
        scene.exposures.push_back(scene.exposures[0]);
        EXPECT_EQ(g.run(&scene, 2, 2), result_ok);
        EXPECT_TRUE(finite_tables(g));
    }
}

// One module takes the whole sequence, so a NaN kept in its state by an early run would still show
// in the tables checked at the end.
TEST(GbceHostile, LuxEvShiftAndTimestampsAreBounded) {
    gbce_tuning_fixture tuning(3);
    gbce_instance g(tuning.config());
    gbce_scene scene = gbce_scene::with_histogram(flat_histogram(10, 200));
    for (float lux : {nan_value, inf_value, -inf_value, -100.0f, 3e9f}) {
        scene.lux = lux;
        EXPECT_EQ(g.run(&scene), result_ok) << lux;
    }
    // The scene still has the lux of 3e9 from the last pass of the loop above.
    for (float ev : {nan_value, inf_value, -inf_value, -1e9f})
        EXPECT_EQ(g.run(&scene, 2, 0, ev), result_ok);
    // The clock goes back to 0, jumps to the largest value and goes back again. An unsigned
    // difference between two such times would wrap to a huge interval.
    for (uint64_t t : {uint64_t{5000000}, uint64_t{0}, ~uint64_t{0}, uint64_t{1}}) {
        scene.timestamp_us = t;
        EXPECT_EQ(g.run(&scene), result_ok);
    }
    EXPECT_TRUE(finite_tables(g));
}

TEST(GbceHostile, UnsoundFacesTakeNoPart) {
    gbce_tuning_fixture tuning(4);
    gbce_instance g(tuning.config());
    // The reference has the same tuning and histogram but no faces, so equal gamma tables show
    // that the bad faces had no influence.
    gbce_instance reference(tuning.config());
    gbce_scene scene = gbce_scene::with_histogram(flat_histogram(10, 200));
    ASSERT_EQ(reference.run(&scene), result_ok);
    // A face is its area, then its level. Each entry has one bad member beside a plausible one, so
    // neither check can hide behind the other.
    scene.faces = {{nan_value, 100.0f}, {5.0f, 100.0f}, {-1.0f, 100.0f},
                   {0.5f, nan_value},   {0.5f, -3.0f},  {inf_value, 100.0f}};
    ASSERT_EQ(g.run(&scene), result_ok);
    EXPECT_EQ(g->face_area, 0.0f);
    EXPECT_EQ(std::vector<float>(g.gamma().begin(), g.gamma().end()),
              std::vector<float>(reference.gamma().begin(), reference.gamma().end()));
    // More faces than the toolbox uses: the first ten are read.
    scene.faces.assign(30, gbce_face{0.001f, 100.0f});
    // Lies past the tenth face and is much larger than the rest. Reading it would raise the area
    // well above the 0.001 expected below.
    scene.faces[20] = {0.5f, 100.0f};
    ASSERT_EQ(g.run(&scene), result_ok);
    EXPECT_FLOAT_EQ(g->face_area, 0.001f);
}

TEST(GbceHostile, HostileGridsAreRefusedOrRead) {
    gbce_tuning_fixture tuning;
    gbce_instance g(tuning.config());
    gbce_scene scene = gbce_scene::with_histogram(flat_histogram(10, 200));
    // The width is usable, so the height of 0 alone has to cause the refusal.
    scene.exposures[0].uniform_grid(1, 0, rgbs_cell{0, 0, 0, 0, 0});
    EXPECT_EQ(g.run(&scene, 2, 2), result_bad_data);
    // A black grid: no mean to bring to the target, so no gain.
    scene.exposures[0].grid_height = 1;
    EXPECT_EQ(g.run(&scene, 2, 2), result_ok);
    EXPECT_TRUE(finite_tables(g));
}

}  // namespace
