// A frame the analysis toolbox took in reaches auto focus: its statistics,
// analyses and sensor events, and the focus distance AF leaves in it.
#include <gtest/gtest.h>

#include "af/af_depth.h"
#include "af/af_frame.h"
#include "analysis/atbx_frame.h"
#include "analysis/atbx_module.h"
#include "tests/support/atbx_builder.h"
#include "tests/support/statistics_builder.h"

namespace {

using zo_test::statistics_builder;

TEST(AfFrameWiring, ATakenInFrameReachesAutoFocus) {
    zo_test::toolbox t;
    atbx_state *atbx = t.create(200, 200, 1);
    ASSERT_NE(atbx, nullptr);
    // The view's tilt is expected from the later event, the one at 900. The two events differ in x
    // and y, so taking the wrong one would show.
    sensor_event_axes events[2]{};
    events[0] = {500, 0, 0.1f, 0.2f, 9.8f, 0};
    events[1] = {900, 0, 0.3f, -0.4f, 9.7f, 0};
    sensor_events list{};
    list.accelerometer = events;
    list.num_accelerometer = 2;
    ASSERT_EQ(atbx_set_sensor_events(atbx, &list), 0);

    // The parts are put on the builder before take_into makes a frame of them. The last test
    // leaves them out and finds null in their place.
    statistics_builder stats(1, 8, 6);
    stats.timestamp = 123456;
    stats.set_af(8, 6, true);
    stats.set_faces(1, 0);
    stats.set_depth(16, 12);
    atbx_frame *frame = stats.take_into(atbx);
    ASSERT_NE(frame, nullptr);

    const zo::af_frame_view view = zo::af_read_frame(zo::frame_view(frame), 4321);
    EXPECT_TRUE(view.present);
    EXPECT_EQ(view.timestamp_us, 123456u);
    EXPECT_EQ(zo::frame_view(frame).timestamp_us(), 123456u);
    ASSERT_NE(view.grid, nullptr);
    EXPECT_EQ(view.grid, zo::frame_view(frame).af(0));
    EXPECT_EQ(view.grid->width, 8);
    EXPECT_EQ(view.grid->height, 6);
    ASSERT_NE(view.grid->filter_response_1, nullptr);
    ASSERT_NE(view.grid->filter_response_2, nullptr);
    // Index 47 is the last cell of the 8 by 6 grid, so a grid cut short would show, and the
    // opposite signs tell the two filters apart.
    EXPECT_EQ(view.grid->filter_response_1[47], 47);
    EXPECT_EQ(view.grid->filter_response_2[47], -47);
    ASSERT_NE(view.rgbs, nullptr);
    EXPECT_EQ(view.rgbs, frame->exposures[0].rgbs);
    EXPECT_EQ(view.luma, atbx_get_luminance_grid(frame, 0));
    EXPECT_NE(view.luma, nullptr);
    ASSERT_NE(view.faces, nullptr);
    // Pointers are compared, not contents: the view refers to the frame's own data, so it is
    // usable only as long as that data stays in place.
    EXPECT_EQ(view.faces, frame->faces);
    ASSERT_NE(view.depth, nullptr);
    EXPECT_EQ(view.depth, &frame->depth_grids[0]);
    EXPECT_EQ(view.depth, zo::frame_view(frame).depth());
    EXPECT_EQ(view.depth->width, 16);
    EXPECT_EQ(view.depth->defocus[191], -3);
    EXPECT_EQ(view.depth->confidence[191], 200u);
    EXPECT_EQ(view.no_lux_update, frame->no_lux_update);
    EXPECT_TRUE(view.has_tilt);
    EXPECT_FLOAT_EQ(view.tilt_x, 0.3f);
    EXPECT_FLOAT_EQ(view.tilt_y, -0.4f);
    EXPECT_FLOAT_EQ(view.lux, atbx_lux_level_estimate(frame));
    // The face lies off centre, near the frame's corner: the delay shrinks.
    EXPECT_EQ(view.face_exit_delay_us, atbx_get_face_detection_exit_delay(frame, 4321));
    EXPECT_LT(view.face_exit_delay_us, 4321u);
    EXPECT_EQ(view.stable_face, atbx_is_there_stable_face(frame));
    EXPECT_EQ(view.document_mode, atbx_is_auto_focus_document_mode(frame));
    EXPECT_EQ(view.bw_chart_detected, atbx_is_special_bw_chart_detected(frame));
    EXPECT_EQ(view.bw_chart_detection_on, atbx_is_special_bw_chart_detection_on(frame));
    EXPECT_EQ(view.total_exposure_us, int32_t(atbx_total_exposure_time(frame, 0)));
    // A positive value rules out that both sides of the comparison before it are merely 0.
    EXPECT_GT(view.total_exposure_us, 0);
    EXPECT_FLOAT_EQ(view.ae_convergence_distance, frame->exposures[0].convergence_distance);

    // The distance is written into the frame itself, so a view made afterwards reads it back.
    zo::af_frame_set_focus_distance(frame, 750);
    EXPECT_EQ(zo::frame_view(frame).from_af().focus_distance_mm, 750);
}

// The exported depth steps read the toolbox's frame: its first depth grid and
// the RGBS saturation under it.
TEST(AfFrameWiring, TheDepthStepsReadTheFramesDepthGrid) {
    zo_test::toolbox t;
    atbx_state *atbx = t.create(200, 200, 1);
    ASSERT_NE(atbx, nullptr);
    statistics_builder stats(1, 16, 12);
    stats.set_depth(16, 12);
    atbx_frame *frame = stats.take_into(atbx);
    ASSERT_NE(frame, nullptr);
    af_window w{};
    // 70 % of 16 columns is 11.2 and 67 % of 12 rows is 8.04. Both come out as the next whole
    // number, 12 and 9, which makes 108 cells.
    w.width_pct = 70;
    w.height_pct = 67;
    set_depth_grid_parameters(frame, &w);
    EXPECT_EQ(w.depth.cell_count, 12 * 9);
    depth_statistics *s = depth_statistics_init();
    ASSERT_NE(s, nullptr);
    calculate_depth_statistics(frame, s, w);
    EXPECT_EQ(s->cells[0].value, -3);
    EXPECT_EQ(s->confidence[107], 200);
    // The last cell is 8 x 12 + 11 = 107, with rows and columns counted from 0 at the window's
    // corner, not the grid's.
    EXPECT_EQ(s->row[107], 8);
    EXPECT_EQ(s->column[107], 11);
    // A null frame sets the count back to 0, so the size of the earlier grid does not linger in
    // the window.
    set_depth_grid_parameters(nullptr, &w);
    EXPECT_EQ(w.depth.cell_count, 0);
    depth_statistics_deinit(s);
}

TEST(AfFrameWiring, AMissingFrameOrPartAnswersNothingPresent) {
    const zo::af_frame_view none = zo::af_read_frame(zo::frame_view(), 10);
    EXPECT_FALSE(none.present);
    EXPECT_EQ(none.grid, nullptr);
    // A default frame_view stands for no frame, and its accessors answer null or 0.
    EXPECT_EQ(zo::frame_view().af(0), nullptr);
    EXPECT_EQ(zo::frame_view().timestamp_us(), 0u);
    // No expectation follows: the call only has to return when given a null frame.
    zo::af_frame_set_focus_distance(nullptr, 5);

    zo_test::toolbox t;
    atbx_state *atbx = t.create(200, 200, 1);
    ASSERT_NE(atbx, nullptr);
    statistics_builder stats(1, 8, 6);
    atbx_frame *frame = stats.take_into(atbx);
    ASSERT_NE(frame, nullptr);
    // A frame without focus, face or depth data still counts as present. No sensor events were set
    // on this toolbox either, hence no tilt.
    const zo::af_frame_view view = zo::af_read_frame(zo::frame_view(frame), 0);
    EXPECT_TRUE(view.present);
    EXPECT_EQ(view.grid, nullptr);
    EXPECT_EQ(view.faces, nullptr);
    EXPECT_EQ(view.depth, nullptr);
    EXPECT_EQ(zo::frame_view().depth(), nullptr);
    EXPECT_FALSE(view.has_tilt);
}

}  // namespace
