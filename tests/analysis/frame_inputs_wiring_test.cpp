// The modules' frame-input layers read what the toolbox's frame holds: one
// frame taken in through the statistics intake, then every layer asked about
// it. Each layer answers what the toolbox's own analyses of that frame give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "adaptation/gbce_steps.h"
#include "adaptation/gtm_steps.h"
#include "analysis/atbx_faces.h"
#include "analysis/atbx_lse.h"
#include "analysis/atbx_module.h"
#include "analysis/atbx_state.h"
#include "analysis/dsd_detectors.h"
#include "awb/awb_frame_inputs.h"
#include "tests/support/atbx_builder.h"
#include "tests/support/dsd_builder.h"
#include "tests/support/exchange_records.h"
#include "tests/support/statistics_builder.h"

namespace {

using zo_test::statistics_builder;
using zo_test::toolbox;

// Every test in this fixture starts from its own freshly built toolbox and frame, so a test may
// alter the frame without touching its neighbours. The toolbox member is declared first and so is
// destroyed last, after the builder whose statistics were taken into it.
struct Wiring : testing::Test {
    toolbox t;
    atbx_state *atbx = nullptr;
    // Three exposures on an 8 by 6 grid: valid exposure indexes are 0 to 2, which is why the tests
    // use 3 as the first index beyond the frame.
    statistics_builder stats{3, 8, 6};
    atbx_frame *frame = nullptr;

    // A failed ASSERT in here makes gtest skip the test body, so the tests use atbx and frame
    // without checking them for null again.
    void SetUp() override {
        t.cmc().set_ir(4, 3);
        atbx = t.create(80, 60, 3);
        ASSERT_NE(atbx, nullptr);
        stats.frame_id = 42;
        stats.timestamp = 123456;
        // Only exposure 0 is marked as converged here. The test on bounds relies on this when it
        // sets the exposure count to 0 and expects converged(0) to turn into 0.
        stats.results[0].converged = 1;
        stats.set_af(8, 6, false);
        stats.set_faces(2, 0);
        stats.set_flash(1);
        stats.set_ir(8, 6);
        // The weights are given at 4 by 3, deliberately not the 8 by 6 of the statistics grid, so
        // that the scene detection test can tell the toolbox's resized grid from the one handed
        // in.
        stats.set_weight_grid(4, 3, 7);
        stats.with_pa = true;
        stats.pa.saturation_factor = 0.8f;
        stats.with_awb = true;
        stats.awb.accurate_r_per_g = 0.61f;
        frame = stats.take_into(atbx);
        ASSERT_NE(frame, nullptr);
        // The exchange record belongs to a taken-in frame, so this can only follow take_into. The
        // value 1 then has to turn up in the white balance inputs, the frame view and the tone
        // mapping facts.
        zo_test::set_exchange(frame, &ae_frame_exchange::face_hold, 1);
    }
};

// White balance gets its inputs as one record filled from the view. The checks compare that record
// with the fixture's own values where these are known, and otherwise with what the toolbox
// function returns for the same frame.
TEST_F(Wiring, WhiteBalanceReadsTheFrame) {
    const zo::frame_view view(frame);
    const awb_frame_inputs in = awb_read_frame_inputs(view);
    EXPECT_TRUE(in.present);
    EXPECT_EQ(in.frame.toolbox_frame(), frame);
    EXPECT_EQ(in.frame_id, 42u);
    EXPECT_EQ(in.timestamp_us, 123456u);
    ASSERT_EQ(in.exposure_count, 3u);
    for (uint32_t e = 0; e < 3; ++e) {
        // Equality alone would also hold if both sides were null, so the next line demands a real
        // grid as well.
        EXPECT_EQ(in.exposures[e].grid, atbx_frame_rgbs_copy(frame, e)) << e;
        EXPECT_NE(in.exposures[e].grid, nullptr) << e;
        EXPECT_EQ(in.exposures[e].af, frame->exposures[e].af_grid) << e;
    }
    // With three exposures the default is the middle one, index 1; the toolbox's own default index
    // is checked to be 1 in the scene detection test.
    EXPECT_EQ(awb_default_grid(in), in.exposures[1].grid);
    ASSERT_NE(in.caller_results, nullptr);
    EXPECT_EQ(in.caller_results->accurate_r_per_g, 0.61f);
    ASSERT_NE(in.faces, nullptr);
    EXPECT_EQ(in.faces->num_faces, 2);
    EXPECT_EQ(in.flash_status, 1u);
    EXPECT_EQ(in.ae_face_hold, 1);
    EXPECT_EQ(in.ae_converged, 1);
    // The toolbox's analyses of the default exposure.
    EXPECT_EQ(in.default_total_gain,
              atbx_calculate_total_gain(frame->exposures[1].exposure_parameters));
    // 1.0 is what the view answers for an exposure that does not exist. Ruling it out shows that
    // the gain came from the exposure's parameters and not from that fallback; the zero check on
    // the total exposure below does the same job.
    EXPECT_NE(in.default_total_gain, 1.0f);
    EXPECT_TRUE(in.default_analysis);
    EXPECT_EQ(in.default_total_exposure, atbx_total_exposure_time(frame, 1));
    EXPECT_NE(in.default_total_exposure, 0u);
    EXPECT_GT(in.lux, 0.0f);
    EXPECT_EQ(in.lux, atbx_lux_level_estimate(frame));
    // Not served yet.
    EXPECT_EQ(in.stable_face, 0);
    // An analysis without entries counts as none: the record then holds null and a face count of
    // 0. The expected value is worked out from the toolbox's answer, so the check holds in either
    // case.
    const face_analysis *faces = atbx_analyze_faces(frame, 0);
    EXPECT_EQ(in.faces_analysed, faces && faces->entries ? faces : nullptr);
    EXPECT_EQ(in.analysed_faces, in.faces_analysed ? in.faces_analysed->face_count : 0u);
    EXPECT_EQ(in.nonflash.present, atbx_get_nonflash_frame(frame) != nullptr);
    EXPECT_EQ(view.nonflash().toolbox_frame(), atbx_get_nonflash_frame(frame));

    // The mark is written through the input record into the frame's exchange, where the view reads
    // it back. Setting 1 and then 0 shows that both values are stored, and leaves 0 for the check
    // on the empty record that follows.
    awb_mark_face_corrected(in, 1);
    EXPECT_EQ(view.from_awb().face_corrected, 1);
    awb_mark_face_corrected(in, 0);
    EXPECT_EQ(view.from_awb().face_corrected, 0);
    // A record given as data marks nothing.
    awb_mark_face_corrected(awb_frame_inputs{}, 1);
    EXPECT_EQ(view.from_awb().face_corrected, 0);
    // Without a frame the caller's own delay comes back unchanged, 1234 in and 1234 out. With a
    // frame the toolbox decides, given the same delay as its argument.
    EXPECT_EQ(awb_face_exit_delay(awb_frame_inputs{}, 1234), 1234u);
    EXPECT_EQ(awb_face_exit_delay(in, 1234), atbx_get_face_detection_exit_delay(frame, 1234));
}

// Reads past the last exposure must give a neutral answer instead of touching memory: null for
// pointers, 0 for convergence and 1.0 for gain, which leaves a product unchanged.
TEST_F(Wiring, WhiteBalanceAsksNothingBeyondTheFrameExposures) {
    const zo::frame_view view(frame);
    EXPECT_EQ(view.rgbs(3), nullptr);
    EXPECT_EQ(view.af(3), nullptr);
    // The largest index catches a bound check that adds one before comparing: 0xffffffff + 1 wraps
    // to 0 and would pass as below the count.
    EXPECT_EQ(view.rgbs(0xffffffffu), nullptr);
    EXPECT_EQ(view.converged(3), 0);
    EXPECT_EQ(view.total_gain(3), 1.0f);
    EXPECT_EQ(view.analysed_faces(3), nullptr);
    // The view was made before this change and still answers by the new count, so it reads the
    // frame at each call here and keeps no count of its own. Exposure 0 was set up as converged,
    // so the 0 below can only come from the bound check.
    frame->exposure_count = 0;
    EXPECT_EQ(view.converged(0), 0);
    EXPECT_EQ(awb_read_frame_inputs(view).exposure_count, 0u);
    EXPECT_FALSE(awb_read_frame_inputs(zo::frame_view()).present);
}

// The view is checked in three parts: plain fields of the frame, results of the toolbox's
// analyses, and the answers of a view that has no frame.
TEST_F(Wiring, TheFrameViewReadsTheFrameAndTheToolboxAnalyses) {
    const zo::frame_view view(frame);
    EXPECT_TRUE(view.present());
    EXPECT_EQ(view.toolbox_frame(), frame);
    EXPECT_EQ(view.frame_id(), 42u);
    EXPECT_EQ(view.timestamp_us(), 123456u);
    EXPECT_EQ(view.exposure_count(), 3u);
    EXPECT_EQ(view.rgbs(2), atbx_frame_rgbs_copy(frame, 2));
    EXPECT_NE(view.rgbs(2), nullptr);
    EXPECT_EQ(view.rgbs(3), nullptr);
    EXPECT_EQ(view.af(0), frame->exposures[0].af_grid);
    EXPECT_EQ(view.af(3), nullptr);
    EXPECT_EQ(view.parameters(1), frame->exposures[1].exposure_parameters);
    EXPECT_EQ(view.ir(), frame->ir_grid);
    ASSERT_NE(view.flash(), nullptr);
    EXPECT_EQ(view.flash()->status, 1u);
    EXPECT_EQ(view.faces(), frame->faces);
    EXPECT_EQ(view.awb(), frame->awb);
    EXPECT_EQ(view.pa(), frame->pa);
    EXPECT_EQ(view.from_ae().face_hold, 1);
    // Lux is optional so that "no estimate" stays apart from an estimate of 0. The ASSERT comes
    // first because dereferencing an empty optional is undefined.
    ASSERT_TRUE(view.lux().has_value());
    EXPECT_GT(*view.lux(), 0.0f);
    EXPECT_EQ(*view.lux(), atbx_lux_level_estimate(frame));
    EXPECT_EQ(view.filtered_lux(), atbx_filtered_lux_level_estimate(frame));
    EXPECT_NE(view.total_exposure(0), 0u);
    EXPECT_EQ(view.total_exposure(0), atbx_total_exposure_time(frame, 0));
    const frame_analysis *a = atbx_analyze_frame(frame, 1);
    ASSERT_NE(a, nullptr);
    // Pointers are compared, not contents: the view hands out the toolbox's own analysis, and
    // asking the toolbox again for the same exposure must return the same object.
    EXPECT_EQ(view.analysis(1), a);
    EXPECT_EQ(view.analysis(3), nullptr);
    // The tone modules read exposure 0's face analysis and the stable face.
    const face_analysis *fa = atbx_analyze_faces(frame, 0);
    ASSERT_NE(fa, nullptr);
    // The loop below reads two entries, so a different count has to stop the test here.
    ASSERT_EQ(fa->face_count, 2u);
    zo::frame_view_face tone[zo::frame_view_max_faces];
    // The caller supplies the array and its capacity, and the return value says how many faces
    // were written. Only that many elements may be read afterwards.
    ASSERT_EQ(view.tone_faces(tone, zo::frame_view_max_faces), 2u);
    for (uint32_t k = 0; k < 2; ++k) {
        const face_entry &e = fa->entries[k];
        EXPECT_EQ(tone[k].area_fraction, e.area_ratio) << k;
        EXPECT_EQ(tone[k].luma, e.histogram.luma) << k;
        EXPECT_EQ(tone[k].bins, e.histogram.bins) << k;
        EXPECT_EQ(tone[k].pixel_count, e.histogram.luma_count) << k;
        EXPECT_EQ(tone[k].mean_luma, e.luma_mean) << k;
        // The rectangle is flattened into an array, and its first and last elements, x0 and y1,
        // are checked to catch a swapped order.
        EXPECT_EQ(tone[k].rectangle[0], e.face_rect.x0) << k;
        EXPECT_EQ(tone[k].rectangle[3], e.face_rect.y1) << k;
    }
    EXPECT_GT(tone[0].area_fraction, 0.0f);
    // The capacity limits the result: two faces with room for one give 1. A null array gives 0
    // even when the stated capacity is 2.
    EXPECT_EQ(view.tone_faces(tone, 1), 1u);
    EXPECT_EQ(view.tone_faces(nullptr, 2), 0u);
    EXPECT_EQ(view.stable_face(), atbx_is_there_stable_face(frame));

    const zo::frame_view none;
    EXPECT_FALSE(none.present());
    EXPECT_EQ(none.exposure_count(), 0u);
    EXPECT_EQ(none.rgbs(0), nullptr);
    EXPECT_FALSE(none.lux().has_value());
    EXPECT_EQ(none.analysis(0), nullptr);
    EXPECT_EQ(none.flash(), nullptr);
    // The view can be built from a frame or from plain data, so the cast is needed to say which
    // kind of null pointer is meant. A null frame has to behave like a default-made view.
    EXPECT_EQ(zo::frame_view(static_cast<atbx_frame *>(nullptr)).present(), false);
}

// Percentile values are kept in arrays whose positions follow the registered fractions, so a
// fraction must be registered before a value can be looked up by it. The test registers 0.37 and
// reads it through the view and through the toolbox.
TEST_F(Wiring, PercentilesRegisterAndReadInTheToolboxRegistry) {
    percentile_registry *registry = zo::frame_view_registry(atbx);
    ASSERT_NE(registry, nullptr);
    EXPECT_EQ(zo::frame_view_registry(nullptr), nullptr);
    ASSERT_EQ(zo::frame_view_register_percentile(registry, 0, 0.37f), result_ok);
    // Registering without a registry is reported as success and not as an error, so a caller
    // without a toolbox needs no special case.
    EXPECT_EQ(zo::frame_view_register_percentile(nullptr, 0, 0.37f), result_ok);
    const zo::frame_view view(frame);
    const frame_analysis *a = atbx_analyze_frame(frame, 0);
    ASSERT_NE(a, nullptr);
    // The pointer to member selects which percentile table of the analysis is read. Two different
    // tables are tried, so that a view which ignored the argument would be noticed.
    EXPECT_EQ(view.analysis_percentile(0, &frame_analysis::luma_percentiles, 0.37f),
              atbx_get_percentile_f(frame, 0, a->luma_percentiles, 0.37f));
    EXPECT_EQ(view.analysis_percentile(3, &frame_analysis::luma_percentiles, 0.37f), 1.0f);
    EXPECT_EQ(view.analysis_percentile(0, &frame_analysis::weighted_channel_percentiles, 0.37f),
              atbx_get_percentile_f(frame, 0, a->weighted_channel_percentiles, 0.37f));
    EXPECT_EQ(view.analysis(0)->histogram, frame_analysis_histogram(atbx_analyze_frame(frame, 0)));
    EXPECT_EQ(view.analysis(3), nullptr);
    // The first element is 5 and the other nineteen are 0. Under 0 the fraction 0.37 is found at
    // position 0 and reads 5. Under 1 it was not registered, and the answer 1.0 cannot have come
    // from the array, which holds no 1.
    const float values[20] = {5.0f};
    EXPECT_EQ(view.percentile_f(0, values, 0.37f), 5.0f);
    EXPECT_EQ(view.percentile_f(1, values, 0.37f), 1.0f);
    EXPECT_EQ(view.percentile(0, values, 0.37f), 5);
}

// Scene detection asks for its facts one at a time, and the ones that may be missing are
// optionals. Each is compared with the toolbox's answer for the same frame, then the same
// questions are put to a view without a frame.
TEST_F(Wiring, SceneDetectionReadsTheFrameAndTheToolbox) {
    const dsd_frame_facts in{zo::frame_view(frame)};
    EXPECT_TRUE(in.has_frame());
    EXPECT_EQ(in.frame_id(), 42u);
    // The span's data pointer equals the frame's own array: the faces are not copied, so the span
    // must not be used after the frame is gone.
    EXPECT_EQ(in.faces().data(), frame->faces->faces);
    EXPECT_EQ(in.faces().size(), 2u);
    EXPECT_EQ(in.pa(), frame->pa);
    EXPECT_EQ(in.pa()->saturation_factor, 0.8f);
    EXPECT_EQ(in.default_exposure(), atbx_get_default_exposure_index(frame));
    EXPECT_EQ(in.default_exposure(), 1u);
    const dsd_exposure_grids grids = in.grids(1);
    EXPECT_EQ(grids.rgbs, atbx_frame_rgbs_copy(frame, 1));
    EXPECT_EQ(grids.af, frame->exposures[1].af_grid);
    const dsd_exposure_grids beyond = in.grids(3);
    EXPECT_EQ(beyond.rgbs, nullptr);
    EXPECT_EQ(beyond.af, nullptr);

    // The weight grid as the toolbox keeps it, at the RGBS grid size.
    const zo::frame_view_weights w = in.weights();
    // The ASSERT guards the read of values[0] below.
    ASSERT_NE(w.values, nullptr);
    EXPECT_EQ(w.width, 8);
    EXPECT_EQ(w.height, 6);
    EXPECT_EQ(w.values[0], 7);
    EXPECT_TRUE(w.changed);

    ASSERT_TRUE(in.lux().has_value());
    EXPECT_EQ(*in.lux(), atbx_lux_level_estimate(frame));
    ASSERT_TRUE(in.low_light().has_value());
    EXPECT_EQ(*in.low_light(), atbx_is_low_light(frame) != 0);
    // The filtered motion is asked for several times on one frame, here and in the toolbox call
    // below, and the comparison holds only if a repeated question gives the same value.
    ASSERT_TRUE(in.luma_motion().has_value());
    EXPECT_EQ(*in.luma_motion(), atbx_filtered_motion_level_estimate_diff_luminance(frame));
    ASSERT_TRUE(in.contrast_motion().has_value());
    EXPECT_EQ(*in.contrast_motion(), atbx_motion_level_estimate_diff_contrast(frame));
    const auto p = in.percentiles(0);
    ASSERT_TRUE(p.has_value());
    const frame_analysis *a = atbx_analyze_frame(frame, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(p->weighted_histogram, a->weighted_histogram != nullptr);
    EXPECT_EQ(p->p50, atbx_get_percentile(frame, 0, a->weighted_sum_percentiles, 0.5f));
    // Percentiles cannot fall as the fraction rises, so the 5 percent value may equal but not
    // exceed the 95 percent one. This catches fields filled in the wrong order.
    EXPECT_LE(p->p05, p->p95);
    EXPECT_FALSE(in.percentiles(3).has_value());

    // No frame: every fact absent.
    const dsd_frame_facts none{zo::frame_view()};
    EXPECT_FALSE(none.has_frame());
    EXPECT_TRUE(none.faces().empty());
    EXPECT_FALSE(none.lux().has_value());
    EXPECT_FALSE(none.low_light().has_value());
    EXPECT_FALSE(none.luma_motion().has_value());
    EXPECT_FALSE(none.contrast_motion().has_value());
    EXPECT_EQ(none.weights().values, nullptr);
    EXPECT_EQ(none.grids(0).rgbs, nullptr);
}

// Starting scene detection has two effects that are checked here: a work area of the size the
// toolbox was created with, 80 by 60, and its fractions added to the toolbox's registry.
TEST_F(Wiring, SceneDetectionRegistersInTheToolboxAndSizesItsWorkArea) {
    dsd_state *dsd = dsd_init(atbx);
    ASSERT_NE(dsd, nullptr);
    ASSERT_NE(dsd->work, nullptr);
    EXPECT_EQ(dsd->work->width, 80u);
    EXPECT_EQ(dsd->work->height, 60u);
    // The values are distinct and rising so that the position read can be recognised. If seven
    // fractions are registered, 0.993 is the last, at index 6, and reads 7.0.
    const float values[20] = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f};
    // 0.993 is the highest of the fractions scene detection registers.
    const std::span<const float> fractions =
        percentile_registry_fractions(zo::frame_view_registry(atbx), percentile_slot_frame);
    // Calling back() on an empty span is undefined, so emptiness has to stop the test first.
    ASSERT_FALSE(fractions.empty());
    EXPECT_EQ(fractions.back(), 0.993f);
    EXPECT_EQ(atbx_get_percentile_f(frame, 0, values, 0.993f), values[fractions.size() - 1]);
    EXPECT_EQ(dsd_update_tuning(atbx), result_ok);
    // The state is released while the fixture's toolbox, on which it was started, still exists.
    dsd_deinit(dsd);
}

// The fixture's toolbox has already received a weight grid in SetUp, so a second toolbox with a
// plain frame is needed to see the state before any weights.
TEST_F(Wiring, SceneDetectionSeesNoWeightsBeforeAnyWereGiven) {
    toolbox fresh;
    atbx_state *other = fresh.create(80, 60, 1);
    ASSERT_NE(other, nullptr);
    statistics_builder plain(1, 8, 6);
    atbx_frame *f = plain.take_into(other);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(zo::frame_view(f).ae_weights().values, nullptr);
}

// The dark-highlight detector asks for the luminance motion on every frame
// it looks at, though it does not use it: the toolbox's motion filter takes
// each frame's sample only when asked.
TEST_F(Wiring, DarkHighlightsFeedTheLuminanceMotionFilterOnEveryFrame) {
    // A separate toolbox gives a motion filter that has seen no samples, and the check for 0 below
    // fixes that starting point for the counts in the loop.
    toolbox fresh;
    atbx_state *other = fresh.create(80, 60, 1);
    ASSERT_NE(other, nullptr);
    zo_test::dsd_test_state dsd;
    const af_results far = zo_test::af_at_distance(5000);
    statistics_builder plain(1, 8, 6);
    const temporal_filter *filter = other->luma_motion.filter;
    ASSERT_EQ(filter_get_count(filter), 0u);
    for (uint32_t k = 1; k <= 3; ++k) {
        // A new id each time makes these three different frames and not one frame taken in again.
        plain.frame_id = k;
        atbx_frame *f = plain.take_into(other);
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(zo::frame_view(f).lux().has_value());
        dsd_detect_dark_highlights(*dsd, dsd_frame_facts(zo::frame_view(f)), &far);
        // The count must be exactly 1, 2 and 3 after the three frames. A lower number means that
        // the detector returned without asking for the motion, a higher one that a frame was
        // counted more than once.
        EXPECT_EQ(filter_get_count(filter), k);
    }
}

// The adaptors read two things through the view: the saturation that tone mapping left in its
// exchange record, and the light source estimate. Without a frame the saturation reads 0.0, not a
// neutral 1.0.
TEST_F(Wiring, AdaptorsReadTheToneValueAndTheLightSourceEstimate) {
    zo_test::set_exchange(frame, &gtm_exchange::saturation_factor, 0.6f);
    const zo::frame_view view(frame);
    EXPECT_EQ(view.tone_saturation(), 0.6f);
    EXPECT_EQ(view.lse_results(), atbx_get_lse_results(frame));
    EXPECT_EQ(zo::frame_view().tone_saturation(), 0.0f);
    EXPECT_EQ(zo::frame_view().lse_results(), nullptr);
}

// Besides the plain reads, this follows one tone mapping run through its steps: take copies of the
// exchange records, write through the links, publish, and only then see the values in the frame.
TEST_F(Wiring, ToneMappingReadsTheFrameAndExchangesThroughTheToolbox) {
    const zo::frame_view view(frame);
    const frame_analysis *analysis = view.analysis(1);
    ASSERT_NE(analysis, nullptr);
    const frame_analysis *a = atbx_analyze_frame(frame, 1);
    EXPECT_EQ(analysis->max_bin, a->max_bin);
    EXPECT_EQ(analysis->weighted_histogram, a->weighted_histogram);
    EXPECT_EQ(view.analysis(3), nullptr);

    const gtm_frame_facts facts = gtm_read_frame_facts(view);
    EXPECT_EQ(facts.face_hold, 1);
    EXPECT_EQ(facts.flash_status, 1u);
    EXPECT_EQ(facts.awb_r_per_g, frame->awb->final_r_per_g);

    // The run works on copies and publishes them whole at its end.
    gtm_toolbox_exchange exchange;
    gtm_cross_module_links links{};
    // The links point into the local exchange object, since what is written through them is what
    // publishing that object delivers. It must therefore outlive the links.
    ASSERT_TRUE(gtm_take_exchange(frame, &exchange, &links));
    *links.saturation_factor = 0.3f;
    *links.chart_state = 2;
    // The 0.3 has been written to the copy only, so the frame still shows 0.0. Without this check,
    // links that wrote straight into the frame would pass the test too.
    EXPECT_EQ(view.from_gtm()->saturation_factor, 0.0f);
    gtm_publish_exchange(frame, exchange);
    EXPECT_EQ(view.from_gtm()->saturation_factor, 0.3f);
    // The chart state lives in a different record from the saturation factor. Reading it back
    // shows that publishing covers both records.
    gtm_frame_exchange chart{};
    ASSERT_TRUE(copy_exchange(frame, &chart));
    EXPECT_EQ(chart.chart_state, 2);

    const face_analysis *fa = atbx_analyze_faces(frame, 0);
    ASSERT_NE(fa, nullptr);
    gtm_face faces[gtm_max_faces];
    ASSERT_EQ(gtm_frame_faces(view, faces, gtm_max_faces), fa->face_count);
    // The second face is used on purpose: reading index 1 also checks that the faces keep their
    // order and that the loop goes past the first.
    EXPECT_EQ(faces[1].luma, fa->entries[1].histogram.luma);
    EXPECT_EQ(faces[1].area_fraction, fa->entries[1].area_ratio);
    gbce_face gbce[gbce_max_faces];
    ASSERT_EQ(gbce_frame_faces(view, gbce, gbce_max_faces), fa->face_count);
    EXPECT_EQ(gbce[0].mean_luma, fa->entries[0].luma_mean);
    EXPECT_EQ(gbce_frame_faces(view, gbce, 1), 1u);

    EXPECT_FALSE(gtm_take_exchange(nullptr, &exchange, &links));
    // With no frame the red to green ratio falls back to 1.0, whereas with one it is the final
    // ratio of the white balance results.
    EXPECT_EQ(gtm_read_frame_facts(zo::frame_view()).awb_r_per_g, 1.0f);
}

// This test builds its own toolbox because the sensor's colour order has to be in place before
// create, and because the frame needs shading, HDR and IR inputs together. The null checks come
// first, as two nulls would compare equal.
TEST(FrameViewToolbox, TheUncorrectedHdrAndIrReadsAreTheToolboxAnalyses) {
    toolbox t;
    t.cmc().sensor().color_order = 4;  // RGB-IR: the IR grid is analysed
    atbx_state *atbx = t.create(80, 60, 1);
    ASSERT_NE(atbx, nullptr);
    statistics_builder s(1, 8, 6);
    s.set_shading(8, 6, 10, 1024);
    s.set_hdr(8, 6, 12, true);
    s.set_ir(8, 6);
    atbx_frame *frame = s.take_into(atbx);
    ASSERT_NE(frame, nullptr);
    const zo::frame_view view(frame);
    EXPECT_NE(view.uncorrected(0), nullptr);
    EXPECT_EQ(view.uncorrected(0), atbx_get_uncorrected_grid(frame, 0));
    // The frame has a single exposure, so index 1 is already beyond it.
    EXPECT_EQ(view.uncorrected(1), nullptr);
    EXPECT_NE(view.hdr_analysis(), nullptr);
    EXPECT_EQ(view.hdr_analysis(), atbx_analyze_hdr_frame(frame));
    EXPECT_NE(view.ir_analysis(), nullptr);
    EXPECT_EQ(view.ir_analysis(), atbx_analyze_ir_frame(frame));

    const zo::frame_view none;
    EXPECT_EQ(none.uncorrected(0), nullptr);
    EXPECT_EQ(none.hdr_analysis(), nullptr);
    EXPECT_EQ(none.ir_analysis(), nullptr);
}

// What auto exposure reads besides answers as the toolbox's own functions
// over its frame, and "absent" over plain data that holds none of it.
TEST_F(Wiring, TheViewsAutoExposureReadsAreTheToolboxs) {
    const zo::frame_view view(frame);
    EXPECT_EQ(view.units(1), frame->exposures[1].sensor_units);
    EXPECT_EQ(view.units(3), nullptr);
    EXPECT_EQ(view.hdr_grid(), frame->hdr_grid);
    EXPECT_EQ(view.applied_flicker_mode(), frame->flicker_mode);
    EXPECT_EQ(view.orientation(), frame->orientation);
    EXPECT_EQ(view.weight_grid_changed(), frame->weight_grid_changed);
    EXPECT_EQ(view.ae_update_skip_on(), atbx_is_ae_update_skip_on(frame));
    EXPECT_EQ(view.stitched(1), atbx_is_stitched_stats(frame, 1));
    EXPECT_EQ(view.low_light().value_or(true), atbx_is_low_light(frame) != 0);
    EXPECT_EQ(view.filtered_motion_or_zero(),
              atbx_filtered_motion_level_estimate_diff_luminance(frame));
    const frame_analysis *a = atbx_analyze_frame(frame, 0);
    ASSERT_NE(a, nullptr);
    // The weighted histogram may be null, in which case the plain one stands in. The percentile
    // table used with it below is the unweighted one in both cases, which is enough because view
    // and toolbox get the same arguments.
    const kvo_histogram *h = a->weighted_histogram ? a->weighted_histogram : a->histogram;
    EXPECT_EQ(zo::histogram_saturation(h), atbx_calculate_saturation(h));
    EXPECT_EQ(
        view.percentile_with_saturation(h, 0, a->sum_percentiles, 8.0f, 0.5f),
        atbx_estimate_percentile_with_saturation(frame, h, 0, a->sum_percentiles, 8.0f, 0.5f));
    const int32_t rect[4] = {0, 0, 4096, 4096};
    EXPECT_NE(view.region(rect), nullptr);
    EXPECT_EQ(view.region(rect), atbx_analyze_frame_roi(frame, rect));
    const face_analysis *faces = view.analysed_faces(0);
    ASSERT_NE(faces, nullptr);
    EXPECT_EQ(view.face_coverage_in_segment(10, 200, &faces->entries[0]),
              atbx_calculate_face_coverage_in_segment(frame, 10, 200, &faces->entries[0]));
    EXPECT_EQ(view.face_recognition_status(0), check_face_rec_correct(frame, 0));
    EXPECT_EQ(view.lux_scene_changed(0, 0, 1.0f, 3.0f),
              is_lux_level_scene_changed(frame, 0, 0, 1.0f, 3.0f));

    zo::frame_view_data data;
    const zo::frame_view over_data(&data);
    // Plain data with nothing filled in and no source at all must answer alike. For the last
    // check, a saturated share of 0.25 gives 0.5 + 0.25 * 8 = 2.5, truncated to 2, plus the base
    // value 1, so 3. A share of 0 leaves 1.
    for (const zo::frame_view &absent : {over_data, zo::frame_view()}) {
        EXPECT_EQ(absent.units(0), nullptr);
        EXPECT_EQ(absent.hdr_grid(), nullptr);
        EXPECT_EQ(absent.applied_flicker_mode(), 0u);
        EXPECT_EQ(absent.weight_grid_changed(), 0);
        EXPECT_EQ(absent.ae_update_skip_on(), 0);
        EXPECT_EQ(absent.stitched(0), 0);
        EXPECT_FALSE(absent.low_light().has_value());
        EXPECT_EQ(absent.filtered_motion_or_zero(), 0);
        EXPECT_EQ(absent.region(rect), nullptr);
        // The face handed in is a real one from the fixture's frame, so the 0.0 is due to the
        // missing frame and not to a missing face.
        EXPECT_EQ(absent.face_coverage_in_segment(10, 200, &faces->entries[0]), 0.0f);
        // Without a frame to check against, the status passed in is returned as it was: 3 in, 3
        // out.
        EXPECT_EQ(absent.face_recognition_status(3), 3);
        EXPECT_EQ(absent.lux_scene_changed(0, 0, 1.0f, 3.0f), 0);
        EXPECT_EQ(absent.ir_level(), 0.0f);
        EXPECT_FALSE(absent.ir_with_level().has_value());
        // Without a registry every fraction reads 1; at least 1 after the
        // saturated share.
        EXPECT_EQ(absent.percentile_with_saturation(h, 0, a->sum_percentiles, 8.0f, 0.5f),
                  std::max(1, 1 + int32_t(std::trunc(0.5f + zo::histogram_saturation(h) * 8.0f))));
    }
}

// Over data the view answers from the data, and "absent" where it holds none.
TEST(FrameViewData, TheReadsAnswerFromTheData) {
    exposure_parameters parameters{};
    // The total gain is the product of the stages' gains, here 2.0 * 1.5 = 3.0. Exposure 0 gets no
    // parameters and so reads the neutral 1.0.
    parameters.stage_count = 2;
    parameters.stages[0].gain = 2.0f;
    parameters.stages[1].gain = 1.5f;
    face_entry entry{};
    const face_analysis found{1, &entry, {}};
    // An analysis that exists but found no faces. The view must answer null for it, just as for no
    // analysis, so callers that get a pointer can count on at least one face.
    const face_analysis empty{0, nullptr, {}};
    zo::frame_view_exposure exposures[2];
    exposures[0].converged = 1;
    exposures[0].faces = &found;
    exposures[1].parameters = &parameters;
    exposures[1].faces = &empty;
    // Only the address of this grid matters, as for the HDR and IR analyses below: the view has to
    // return the very object it was given.
    const rgbs_grid shaded{};
    exposures[1].uncorrected = &shaded;
    zo::frame_view_data before;
    before.frame_id = 7;
    zo::frame_view_data data;
    // The data refers to these local objects and the view refers to the data, so all of them must
    // live as long as the view is used. The array's two elements set the bound that index 2 runs
    // into.
    data.exposures = exposures;
    data.nonflash = &before;
    const frame_analysis hdr{};
    const atbx_ir_analysis ir{};
    data.hdr_analysis = &hdr;
    data.ir_analysis = &ir;
    const zo::frame_view view(&data);
    EXPECT_EQ(view.converged(0), 1);
    EXPECT_EQ(view.converged(1), 0);
    EXPECT_EQ(view.converged(2), 0);
    EXPECT_EQ(view.total_gain(0), 1.0f);
    EXPECT_EQ(view.total_gain(1), 3.0f);
    EXPECT_EQ(view.analysed_faces(0), &found);
    EXPECT_EQ(view.analysed_faces(1), nullptr);
    EXPECT_EQ(view.analysed_faces(2), nullptr);
    EXPECT_EQ(view.uncorrected(0), nullptr);
    EXPECT_EQ(view.uncorrected(1), &shaded);
    EXPECT_EQ(view.uncorrected(2), nullptr);
    EXPECT_EQ(view.hdr_analysis(), &hdr);
    EXPECT_EQ(view.ir_analysis(), &ir);
    // The non-flash view answers from its own data and does not fall back on the main frame's HDR
    // analysis, which is present here.
    EXPECT_EQ(view.nonflash().hdr_analysis(), nullptr);
    EXPECT_EQ(view.nonflash().frame_id(), 7u);
    // The earlier frame has no non-flash frame of its own, so the chain ends after one step with
    // an absent view instead of a null pointer.
    EXPECT_FALSE(view.nonflash().nonflash().present());
    EXPECT_FALSE(zo::frame_view().nonflash().present());
}

}  // namespace
