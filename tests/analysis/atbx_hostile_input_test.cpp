// Statistics at and beyond every limit of the toolbox: each is taken, cut,
// left out or refused whole, never read or written past a buffer (run under
// the sanitizers). A grid larger than the instance was built for is refused
// with the whole set, so no module runs on a grid it cannot process.
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "analysis/atbx_state.h"
#include "tests/support/atbx_builder.h"
#include "tests/support/statistics_builder.h"

namespace {

using zo_test::statistics_builder;

// One kind of bad input. The change is made to a fresh builder of one 8x6 exposure, and the
// expectation then looks at the frame that came back.
struct hostile_case {
    const char *name;
    std::function<void(statistics_builder &)> change;
    // NULL when the whole set is refused.
    std::function<void(const atbx_frame *)> expect;
};

// The frame is accepted but its grid is left out. ASSERT_NE returns from the function it stands
// in, which is why these checks are void functions and why the line after it can use the frame.
void rgbs_absent(const atbx_frame *f) {
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->exposures[0].rgbs, nullptr);
}

void rgbs_taken(const atbx_frame *f) {
    ASSERT_NE(f, nullptr);
    EXPECT_NE(f->exposures[0].rgbs, nullptr);
}

// Resizes the cells together with the header, so a refusal comes from the dimensions and not from
// an array that is too short. A width of 0 leaves no cells.
void grid(statistics_builder &s, uint16_t width, uint16_t height) {
    s.cells[0].assign(size_t(width) * height, rgbs_cell{1, 2, 3, 4, 5});
    s.grids[0].width = width;
    s.grids[0].height = height;
}

TEST(HostileStatistics, AreTakenCutLeftOutOrRefused) {
    // Width and height are limited separately: 300 x 16 is 4800 cells, exactly as many as 80 x 60,
    // and is refused all the same.
    const hostile_case cases[] = {
        {"RGBS grid at the limit", [](statistics_builder &s) { grid(s, 80, 60); }, rgbs_taken},
        {"RGBS grid one column too wide", [](statistics_builder &s) { grid(s, 81, 60); }, nullptr},
        {"RGBS grid one row too high", [](statistics_builder &s) { grid(s, 80, 61); }, nullptr},
        {"RGBS grid that fits by cells alone", [](statistics_builder &s) { grid(s, 300, 16); },
         nullptr},
        {"RGBS grid without cells", [](statistics_builder &s) { grid(s, 0, 60); }, rgbs_absent},
        {"RGBS grid with NULL cells", [](statistics_builder &s) { s.cells[0].clear(); },
         rgbs_absent},
        {"RGBS grids that name an exposure far beyond",
         [](statistics_builder &s) { s.results[0].index = UINT32_MAX; },
         [](const atbx_frame *f) {
             rgbs_absent(f);
             // The only result names an exposure the toolbox does not have, so none is counted.
             EXPECT_EQ(f->exposure_count, 0u);
         }},
        {"more exposure results than the toolbox has",
         [](statistics_builder &s) {
             // The arrays grow together, so every result has its records and its grid and only the
             // number of exposures is at fault.
             s.results.resize(3);
             s.parameters.resize(3);
             s.units.resize(3);
             s.cells.resize(3);
             s.grids.resize(3);
         },
         nullptr},
        {"an exposure without its records",
         [](statistics_builder &s) {
             s.parameters.clear();
             s.units.clear();
         },
         [](const atbx_frame *f) {
             ASSERT_NE(f, nullptr);
             EXPECT_EQ(f->exposures[0].exposure_parameters, nullptr);
             EXPECT_EQ(f->exposures[0].sensor_units, nullptr);
             // The result alone makes the exposure count; readers must check the record pointers
             // one by one.
             EXPECT_EQ(f->exposure_count, 1u);
         }},
        {"more flash entries than two",
         [](statistics_builder &s) {
             s.set_flash(1);
             // The count has to be cut before it bounds a copy, as the caller's array holds
             // nowhere near that many entries.
             s.flash_count = UINT32_MAX;
         },
         [](const atbx_frame *f) {
             ASSERT_NE(f, nullptr);
             EXPECT_EQ(f->flash_count, 2u);
         }},
        {"HDR grid one column too wide", [](statistics_builder &s) { s.set_hdr(81, 2, 20, true); },
         nullptr},
        {"HDR grid of a huge bit depth",
         [](statistics_builder &s) {
             s.set_shading(8, 6, 12, 8192);
             s.set_hdr(8, 6, 255, false);
             // Gains of 8192 with a shift of 12 are a factor of 2. Doubling UINT32_MAX in 32 bits
             // would wrap to 4294967294, so the value expected below also rules out a wrapped
             // product.
             s.hdr_cells[0].r = UINT32_MAX;
         },
         [](const atbx_frame *f) {
             ASSERT_NE(f, nullptr);
             EXPECT_EQ(f->hdr_grid->cells[0].r, UINT32_MAX);
         }},
        {"shading tables too large for the resampler",
         [](statistics_builder &s) {
             s.set_uncorrected();
             s.set_shading(2, 2, 10, 2048);
             // The header now claims 1.6 billion points over a table made for 2 x 2, so it must be
             // turned down by its dimensions before any gain is read. The grid itself is still
             // taken, uncorrected.
             s.shading.width = 40000;
             s.shading.height = 40000;
         },
         [](const atbx_frame *f) {
             ASSERT_NE(f, nullptr);
             EXPECT_EQ(f->exposures[0].rgbs->shading_corrected, 0);
         }},
        {"shading gains shifted by a thousand bits",
         [](statistics_builder &s) {
             s.set_uncorrected();
             // C++ leaves a shift by 1000 undefined for its integer types, so these gains cannot
             // be applied at all and the grid stays uncorrected.
             s.set_shading(8, 6, 1000, 2048);
         },
         [](const atbx_frame *f) {
             ASSERT_NE(f, nullptr);
             EXPECT_EQ(f->exposures[0].rgbs->shading_corrected, 0);
         }},
        {"depth grid beyond the buffers", [](statistics_builder &s) { s.set_depth(80, 61); },
         [](const atbx_frame *f) {
             ASSERT_NE(f, nullptr);
             // A width of 0 marks an entry left out; the frame and its array of depth grids
             // remain.
             EXPECT_EQ(f->depth_grids[0].width, 0);
         }},
        {"depth grid without arrays",
         [](statistics_builder &s) {
             s.set_depth(80, 60);
             s.defocus[0].clear();
             s.confidence[0].clear();
         },
         [](const atbx_frame *f) {
             ASSERT_NE(f, nullptr);
             EXPECT_EQ(f->depth_grids[0].width, 80);
             // The last cell of 80 x 60. The header is kept and the missing arrays read as zeros,
             // so a reader needs no NULL check for them.
             EXPECT_EQ(f->depth_grids[0].defocus[4799], 0);
             EXPECT_EQ(f->depth_grids[0].confidence[0], 0u);
         }},
        {"face count far beyond the faces",
         [](statistics_builder &s) {
             s.set_faces(12, 8);
             // Twelve records exist and ten are kept, so the count must be cut before the records
             // are walked.
             s.faces.num_faces = INT32_MAX;
         },
         [](const atbx_frame *f) {
             ASSERT_NE(f, nullptr);
             EXPECT_EQ(f->faces->num_faces, 10);
         }},
        {"a negative face count",
         [](statistics_builder &s) {
             s.set_faces(2, 8);
             // Converted to unsigned this would be a huge count. Unlike a count that is too large,
             // it drops the faces altogether.
             s.faces.num_faces = -3;
         },
         [](const atbx_frame *f) {
             ASSERT_NE(f, nullptr);
             EXPECT_EQ(f->faces, nullptr);
         }},
        {"histogram of more bins than its buffer",
         [](statistics_builder &s) {
             s.set_histograms(4);
             // One bin more than the 256 a buffer holds, over arrays made for 4, so the bin count
             // has to be checked before anything is copied. Only this histogram is dropped.
             s.histograms[0].bins = 257;
         },
         [](const atbx_frame *f) {
             ASSERT_NE(f, nullptr);
             EXPECT_EQ(f->exposures[0].histogram, nullptr);
         }},
        {"weight grid beyond the buffers",
         [](statistics_builder &s) { s.set_weight_grid(81, 1, 3); },
         [](const atbx_frame *f) {
             ASSERT_NE(f, nullptr);
             // On a fresh toolbox the first weight grid taken reports a change, so 0 means that
             // this one was not taken.
             EXPECT_EQ(f->weight_grid_changed, 0);
         }},
        {"weight grid without weights",
         [](statistics_builder &s) {
             s.set_weight_grid(8, 6, 3);
             s.weights.clear();
         },
         [](const atbx_frame *f) {
             ASSERT_NE(f, nullptr);
             EXPECT_EQ(f->weight_grid_changed, 0);
         }},
        {"AF grid of huge blocks",
         [](statistics_builder &s) {
             s.set_af(2, 2, true);
             // The area of such a block is 65535 x 65535 = 4294836225, beyond a signed 32-bit int,
             // which is what a product of two 16-bit values is computed in.
             s.af[0].block_width = s.af[0].block_height = UINT16_MAX;
         },
         [](const atbx_frame *f) {
             ASSERT_NE(f, nullptr);
             EXPECT_EQ(f->exposures[0].af_grid->block_width, UINT16_MAX);
         }},
    };
    for (const hostile_case &c : cases) {
        SCOPED_TRACE(c.name);
        // A toolbox of its own for each case, as a slot keeps state from one frame to the next.
        zo_test::toolbox t;
        atbx_state *atbx = t.create(80, 60, 1);
        ASSERT_NE(atbx, nullptr);
        statistics_builder stats(1, 8, 6);
        c.change(stats);
        atbx_frame *frame = stats.take_into(atbx);
        if (c.expect) {
            c.expect(frame);
        } else {
            // No expectation means that the whole set must be refused.
            EXPECT_EQ(frame, nullptr);
        }
    }
}

// A count without its array means no statistics rather than too many. The counts of 1000 would be
// over the limit if arrays came with them, yet here the frame is accepted.
TEST(HostileStatistics, ArraysLeftNullAreNoStatistics) {
    zo_test::toolbox t;
    atbx_state *atbx = t.create(80, 60, 2);
    ASSERT_NE(atbx, nullptr);
    // Counts without their arrays, and AE results counting exposures they do
    // not carry.
    ae_results ae{};
    // The exposures pointer stays NULL, so these ten results count as none.
    ae.exposure_count = 10;
    atbx_frame *frame =
        atbx_frame_init(atbx, 1, 1, 0, &ae, nullptr, nullptr, 1000, nullptr, nullptr, 1000, nullptr,
                        1000, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 1000, nullptr);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->exposure_count, 0u);
    EXPECT_EQ(frame->depth_grids, nullptr);
    // Arrays of NULL entries.
    const rgbs_grid *grids[2] = {};
    const af_grid *af[2] = {};
    const kvo_histogram *histograms[2] = {};
    const depth_grid *depth[2] = {};
    ae_exposure_result results[2] = {};
    // The other result keeps index 0, so between them the two results name both exposures.
    results[1].index = 1;
    ae.exposures = results;
    ae.exposure_count = 2;
    // Another frame id, because the same id and time would merge into the frame above instead of
    // starting afresh. The results alone bring the exposure count to 2.
    frame = atbx_frame_init(atbx, 2, 1, 0, &ae, nullptr, grids, 2, nullptr, af, 2, histograms, 2,
                            nullptr, 0, nullptr, nullptr, nullptr, depth, 2, nullptr);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->exposure_count, 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(frame->exposures[i].rgbs, nullptr);
        EXPECT_EQ(frame->exposures[i].af_grid, nullptr);
        EXPECT_EQ(frame->exposures[i].histogram, nullptr);
        EXPECT_EQ(frame->exposures[i].exposure_parameters, nullptr);
    }
}

// A grid finds its exposure through the AE result at the same array position. With one result
// left, entries 1 and 2 have no index to go by and are dropped, while entry 0 is taken as usual.
TEST(HostileStatistics, GridsBeyondTheExposureResultsAreLeftOut) {
    zo_test::toolbox t;
    atbx_state *atbx = t.create(80, 60, 3);
    ASSERT_NE(atbx, nullptr);
    statistics_builder stats(3, 8, 6);
    stats.set_af(4, 3, true);
    stats.set_histograms(8);
    const statistics_input &in = stats.input();
    // Only the AE count drops to one; the grids, AF grids and histograms handed over still number
    // three.
    stats.ae.exposure_count = 1;
    atbx_frame *frame = atbx_frame_init(
        atbx, in.frame_id, in.frame_timestamp, 0, in.ae_results, nullptr, in.rgbs_grids,
        in.num_rgbs_grids, nullptr, in.af_grids, in.num_af_grids, in.histograms, in.num_histograms,
        nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->exposure_count, 1u);
    EXPECT_NE(frame->exposures[0].rgbs, nullptr);
    for (uint32_t e = 1; e < 3; ++e) {
        EXPECT_EQ(frame->exposures[e].rgbs, nullptr);
        EXPECT_EQ(frame->exposures[e].af_grid, nullptr);
        EXPECT_EQ(frame->exposures[e].histogram, nullptr);
    }
}

TEST(HostileStatistics, IrGridsBeyondTheBufferAreLeftOut) {
    zo_test::toolbox t;
    // The sensor must be an IR one here: other sensors take no IR grid of any size, and the checks
    // below would then prove nothing.
    t.cmc().set_ir(4, 3);
    atbx_state *atbx = t.create(80, 60, 1);
    ASSERT_NE(atbx, nullptr);
    // One column too many, one row too many, and a grid without columns. In each case the frame
    // itself is still accepted.
    for (const auto &[width, height] : {std::pair{81, 60}, std::pair{80, 61}, std::pair{0, 1}}) {
        statistics_builder stats(1, 8, 6);
        stats.set_ir(uint16_t(width), uint16_t(height));
        atbx_frame *frame = stats.take_into(atbx);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->ir_grid, nullptr) << width << "x" << height;
    }
}

}  // namespace
