/*
 * Layouts, values and entry-point signatures of the public header, shared by the C99 and the C++
 * header tests so that both languages are held to the same numbers.
 *
 * SIZE(type, bytes), OFFSET(type, field, bytes), ORDER(type, earlier, later).
 * The _64 lists hold layouts that contain pointers and only hold where
 * pointers are 64-bit.
 */
#ifndef ZO_KVO_TESTS_HEADER_CASES_H
#define ZO_KVO_TESTS_HEADER_CASES_H

/* clang-format off */
#define ZO_KVO_FIXED_SIZES(SIZE) \
    SIZE(rgbs_cell, 5) \
    SIZE(hdr_rgbs_cell, 20) \
    SIZE(face_point, 8) \
    SIZE(face_record, 100) \
    SIZE(gain_stage, 8) \
    SIZE(exposure_parameters, 72) \
    SIZE(sensor_units, 20) \
    SIZE(sensor_descriptor, 24) \
    SIZE(flash_result, 8) \
    SIZE(aperture_result, 12) \
    SIZE(exposure_coordinate, 8) \
    SIZE(exposure_window, 16) \
    SIZE(ae_feature_switches, 24) \
    SIZE(ae_manual_limits, 24) \
    SIZE(awb_results, 24) \
    SIZE(awb_cct_range, 8) \
    SIZE(awb_white_coordinate, 8) \
    SIZE(af_results, 24) \
    SIZE(focus_rectangle, 16) \
    SIZE(manual_focus_params, 16) \
    SIZE(tone_run_input, 16) \
    SIZE(pa_ir_table_entry, 16) \
    SIZE(sa_light_weight, 8) \
    SIZE(frame_params, 12) \
    SIZE(scd_results, 16) \
    SIZE(statistics_aux_record, 24) \
    SIZE(sensor_event_axes, 32) \
    SIZE(dsd_results, 4) \
    SIZE(sensor_event_timing, 24)

/* Offsets catch what a size cannot, such as two fields of equal width changing places. They also
   show array lengths: stages runs from 28 to 60 in exposure_parameters, which is four gain_stage
   entries of 8 bytes. black_level takes 64 bytes in pa_results_v1 (36 to 100) but 16 in pa_results
   (36 to 52), so each later field listed for both lies 48 bytes lower in pa_results, for example
   acm at 112 instead of 160. Entries carry no commas; the macro passed in supplies the separator.
   Structs with pointers may appear here with fields whose offset does not depend on pointer width. */
#define ZO_KVO_FIXED_OFFSETS(OFFSET) \
    OFFSET(rgbs_cell, gr, 0) \
    OFFSET(rgbs_cell, r, 1) \
    OFFSET(rgbs_cell, b, 2) \
    OFFSET(rgbs_cell, gb, 3) \
    OFFSET(rgbs_cell, saturation, 4) \
    OFFSET(hdr_rgbs_cell, gr, 0) \
    OFFSET(hdr_rgbs_cell, r, 4) \
    OFFSET(hdr_rgbs_cell, b, 8) \
    OFFSET(hdr_rgbs_cell, gb, 12) \
    OFFSET(hdr_rgbs_cell, saturation, 16) \
    OFFSET(face_record, left, 0) \
    OFFSET(face_record, top, 4) \
    OFFSET(face_record, right, 8) \
    OFFSET(face_record, bottom, 12) \
    OFFSET(face_record, angle_1, 16) \
    OFFSET(face_record, angle_2, 20) \
    OFFSET(face_record, id, 24) \
    OFFSET(face_record, attribute, 28) \
    OFFSET(face_record, mouth, 32) \
    OFFSET(face_record, eye_1, 40) \
    OFFSET(face_record, eye_2, 48) \
    OFFSET(face_record, other_landmarks, 56) \
    OFFSET(face_record, landmarks_valid, 88) \
    OFFSET(face_record, confidence, 92) \
    OFFSET(face_record, flags, 96) \
    OFFSET(exposure_parameters, exposure_time, 0) \
    OFFSET(exposure_parameters, analog_gain, 4) \
    OFFSET(exposure_parameters, digital_gain, 8) \
    OFFSET(exposure_parameters, aperture_fnumber, 12) \
    OFFSET(exposure_parameters, total_target_exposure, 16) \
    OFFSET(exposure_parameters, nd_filter, 20) \
    OFFSET(exposure_parameters, iso, 24) \
    OFFSET(exposure_parameters, stages, 28) \
    OFFSET(exposure_parameters, stage_count, 60) \
    OFFSET(exposure_parameters, low_limit_total, 64) \
    OFFSET(exposure_parameters, high_limit_total, 68) \
    OFFSET(sensor_units, fine_integration, 0) \
    OFFSET(sensor_units, coarse_integration, 2) \
    OFFSET(sensor_units, analog_code, 4) \
    OFFSET(sensor_units, digital_code, 6) \
    OFFSET(sensor_units, line_length, 8) \
    OFFSET(sensor_units, frame_length, 10) \
    OFFSET(sensor_units, stage_codes, 12) \
    OFFSET(sensor_descriptor, pixel_clock_mhz, 0) \
    OFFSET(sensor_descriptor, line_length_pixels, 4) \
    OFFSET(sensor_descriptor, coarse_integration_margin, 16) \
    OFFSET(sensor_descriptor, mode, 20) \
    OFFSET(gain_stage, type, 0) \
    OFFSET(gain_stage, gain, 4) \
    OFFSET(flash_result, power, 4) \
    OFFSET(aperture_result, iris_command, 4) \
    OFFSET(aperture_result, iris_position, 8) \
    OFFSET(exposure_coordinate, x, 0) \
    OFFSET(exposure_coordinate, y, 4) \
    OFFSET(exposure_window, left, 0) \
    OFFSET(exposure_window, top, 4) \
    OFFSET(exposure_window, right, 8) \
    OFFSET(exposure_window, bottom, 12) \
    OFFSET(ae_feature_switches, motion_compensation, 0) \
    OFFSET(ae_feature_switches, backlight_compensation, 4) \
    OFFSET(ae_feature_switches, face_metering, 8) \
    OFFSET(ae_feature_switches, flash_hold, 12) \
    OFFSET(ae_feature_switches, backlight_flash, 16) \
    OFFSET(ae_feature_switches, continuous_flicker_detection, 20) \
    OFFSET(ae_manual_limits, min_exposure_time_us, 0) \
    OFFSET(ae_manual_limits, max_exposure_time_us, 4) \
    OFFSET(ae_manual_limits, min_frame_time_us, 8) \
    OFFSET(ae_manual_limits, max_frame_time_us, 12) \
    OFFSET(ae_manual_limits, min_iso, 16) \
    OFFSET(ae_manual_limits, max_iso, 20) \
    OFFSET(awb_cct_range, min_cct, 0) \
    OFFSET(awb_cct_range, max_cct, 4) \
    OFFSET(awb_white_coordinate, x, 0) \
    OFFSET(awb_white_coordinate, y, 4) \
    OFFSET(awb_results, accurate_r_per_g, 0) \
    OFFSET(awb_results, accurate_b_per_g, 4) \
    OFFSET(awb_results, final_r_per_g, 8) \
    OFFSET(awb_results, final_b_per_g, 12) \
    OFFSET(awb_results, cct, 16) \
    OFFSET(awb_results, distance_from_convergence, 20) \
    OFFSET(af_results, status, 0) \
    OFFSET(af_results, focus_distance_mm, 4) \
    OFFSET(af_results, next_lens_position, 8) \
    OFFSET(af_results, focal_distance, 12) \
    OFFSET(af_results, lens_action, 16) \
    OFFSET(af_results, use_assist_light, 20) \
    OFFSET(af_results, final_position_reached, 21) \
    OFFSET(focus_rectangle, left, 0) \
    OFFSET(focus_rectangle, top, 4) \
    OFFSET(focus_rectangle, right, 8) \
    OFFSET(focus_rectangle, bottom, 12) \
    OFFSET(manual_focus_params, distance_mm, 0) \
    OFFSET(manual_focus_params, lens_position, 4) \
    OFFSET(manual_focus_params, focal_distance, 8) \
    OFFSET(manual_focus_params, action, 12) \
    OFFSET(tone_run_input, tone_map_level, 4) \
    OFFSET(tone_run_input, ev_shift, 8) \
    OFFSET(tone_run_input, gtm_feature_override, 12) \
    OFFSET(pa_results_v1, ccm, 0) \
    OFFSET(pa_results_v1, black_level, 36) \
    OFFSET(pa_results_v1, color_gains, 100) \
    OFFSET(pa_results_v1, reserved_block, 116) \
    OFFSET(pa_results_v1, reserved_word, 148) \
    OFFSET(pa_results_v1, saturation_factor, 152) \
    OFFSET(pa_results_v1, luma_level, 156) \
    OFFSET(pa_results_v1, acm, 160) \
    OFFSET(pa_results, ccm, 0) \
    OFFSET(pa_results, black_level, 36) \
    OFFSET(pa_results, color_gains, 52) \
    OFFSET(pa_results, reserved_block, 68) \
    OFFSET(pa_results, reserved_word, 100) \
    OFFSET(pa_results, saturation_factor, 104) \
    OFFSET(pa_results, luma_level, 108) \
    OFFSET(pa_results, acm, 112) \
    OFFSET(pa_ir_table_entry, e1, 4) \
    OFFSET(pa_ir_table_entry, e2, 8) \
    OFFSET(pa_ir_table_entry, e5, 14) \
    OFFSET(pa_ir_table, count, 16) \
    OFFSET(sa_light_weight, weight, 0) \
    OFFSET(sa_light_weight, light_id, 4) \
    OFFSET(frame_params, crop_x, 0) \
    OFFSET(frame_params, crop_y, 2) \
    OFFSET(frame_params, crop_width, 4) \
    OFFSET(frame_params, crop_height, 6) \
    OFFSET(scd_results, raw_score, 0) \
    OFFSET(scd_results, smoothed_score, 4) \
    OFFSET(scd_results, ssim, 8) \
    OFFSET(scd_results, mean_abs_diff, 12) \
    OFFSET(sensor_event_axes, timestamp, 0) \
    OFFSET(sensor_event_axes, extra, 8) \
    OFFSET(sensor_event_axes, x, 16) \
    OFFSET(sensor_event_axes, y, 20) \
    OFFSET(sensor_event_axes, z, 24) \
    OFFSET(sensor_event_scalar, extra, 8) \
    OFFSET(sensor_event_scalar, value, 16) \
    OFFSET(sensor_event_scalar, values, 20) \
    OFFSET(sensor_event_timing, value_1, 8) \
    OFFSET(sensor_event_timing, value_2, 16)

/* These sizes include 8-byte pointers and the padding they force, so a 32-bit build must leave the
   list out. In kvo_histogram six pointers fill bytes 8 to 56 and six 4-byte counts fill 56 to 80.
   Each sensor event set is 80 bytes: five pairs of pointer and count at 16 bytes each.
   pa_results_v1 and pa_results differ by 184 - 136 = 48 bytes, the same 48 by which their
   black_level blocks differ. A field put into existing padding leaves the size unchanged, so the
   offset and order lists are needed beside this one. */
#define ZO_KVO_FIXED_SIZES_64(SIZE) \
    SIZE(binary_data, 16) \
    SIZE(kvo_histogram, 80) \
    SIZE(rgbs_grid, 16) \
    SIZE(hdr_rgbs_grid, 16) \
    SIZE(af_grid, 24) \
    SIZE(depth_grid, 40) \
    SIZE(ir_grid, 24) \
    SIZE(face_state, 24) \
    SIZE(weight_grid, 16) \
    SIZE(ae_exposure_result, 48) \
    SIZE(ae_results, 64) \
    SIZE(pa_acm_set, 32) \
    SIZE(pa_ir_params, 32) \
    SIZE(pa_ir_table, 72) \
    SIZE(pa_results_v1, 184) \
    SIZE(pa_results, 136) \
    SIZE(sa_results, 360) \
    SIZE(tone_results, 48) \
    SIZE(sensor_event_scalar, 56) \
    SIZE(sensor_event_scalar_legacy, 24) \
    SIZE(sensor_events, 80) \
    SIZE(sensor_events_legacy, 80) \
    SIZE(statistics_input, 160)

/* Offsets of fields that are pointers or come after one. In rgbs_grid the cells pointer takes
   bytes 0 to 8, so width starts at 8, and the flags shading_corrected and stitched sit next to
   each other at 12 and 13. In pa_ir_table count is at 16, yet entries starts at 24, because a
   pointer must begin at a multiple of 8. The two scalar events hold the same fields in a different
   order: the legacy one has value at 8 and extra at 16, the other has extra at 8 and value at 16,
   so neither can be read through the other's type. */
#define ZO_KVO_FIXED_OFFSETS_64(OFFSET) \
    OFFSET(kvo_histogram, bins, 0) \
    OFFSET(kvo_histogram, r, 8) \
    OFFSET(kvo_histogram, luma, 48) \
    OFFSET(kvo_histogram, r_count, 56) \
    OFFSET(kvo_histogram, luma_count, 76) \
    OFFSET(rgbs_grid, width, 8) \
    OFFSET(rgbs_grid, shading_corrected, 12) \
    OFFSET(rgbs_grid, stitched, 13) \
    OFFSET(hdr_rgbs_grid, width, 8) \
    OFFSET(hdr_rgbs_grid, bit_depth, 12) \
    OFFSET(af_grid, block_width, 4) \
    OFFSET(af_grid, filter_response_1, 8) \
    OFFSET(af_grid, filter_response_2, 16) \
    OFFSET(depth_grid, header, 8) \
    OFFSET(depth_grid, defocus, 16) \
    OFFSET(depth_grid, confidence, 24) \
    OFFSET(depth_grid, width, 32) \
    OFFSET(depth_grid, height, 34) \
    OFFSET(ir_grid, width, 8) \
    OFFSET(ir_grid, height, 10) \
    OFFSET(ir_grid, ir_level, 12) \
    OFFSET(ir_grid, gain_factor, 16) \
    OFFSET(face_state, faces, 8) \
    OFFSET(face_state, status, 16) \
    OFFSET(face_state, face_data_kind, 20) \
    OFFSET(sensor_event_scalar_legacy, value, 8) \
    OFFSET(sensor_event_scalar_legacy, extra, 16) \
    OFFSET(sa_results, width, 128) \
    OFFSET(sa_results, height, 130) \
    OFFSET(sa_results, fraction_bits, 132) \
    OFFSET(sa_results, color_order, 136) \
    OFFSET(sa_results, updated, 140) \
    OFFSET(sa_results, light_weights, 144) \
    OFFSET(sa_results, reserved, 336) \
    OFFSET(sa_results, luma_shading_strength, 352) \
    OFFSET(pa_results_v1, ir_params, 168) \
    OFFSET(pa_results_v1, ir_table, 176) \
    OFFSET(pa_ir_table, entries, 24) \
    OFFSET(pa_ir_table, tuning_block, 32) \
    OFFSET(pa_ir_table, tuning_value, 64)

/* Order checks name no byte numbers, so they hold at any pointer width and can cover structs that
   the lists above give no size for, such as ae_run_input_v1. The C test turns each entry into a
   comparison of two offsets that must yield 1. Neighbouring pairs form a chain: for
   statistics_input 19 pairs fix the order of 20 fields. A field added between two others breaks no
   pair, so it goes unnoticed here until it gets a pair on each side; for statistics_input the
   fixed size of 160 can still reveal it on 64-bit builds. */
#define ZO_KVO_FIELD_ORDER(ORDER) \
    ORDER(binary_data, data, size) \
    ORDER(statistics_input, frame_id, frame_timestamp) \
    ORDER(statistics_input, frame_timestamp, ae_results) \
    ORDER(statistics_input, ae_results, aux_record) \
    ORDER(statistics_input, aux_record, rgbs_grids) \
    ORDER(statistics_input, rgbs_grids, num_rgbs_grids) \
    ORDER(statistics_input, num_rgbs_grids, hdr_rgbs_grid) \
    ORDER(statistics_input, hdr_rgbs_grid, af_grids) \
    ORDER(statistics_input, af_grids, num_af_grids) \
    ORDER(statistics_input, num_af_grids, histograms) \
    ORDER(statistics_input, histograms, num_histograms) \
    ORDER(statistics_input, num_histograms, pa_results) \
    ORDER(statistics_input, pa_results, faces) \
    ORDER(statistics_input, faces, camera_orientation) \
    ORDER(statistics_input, camera_orientation, awb_results) \
    ORDER(statistics_input, awb_results, shading_tables) \
    ORDER(statistics_input, shading_tables, depth_grids) \
    ORDER(statistics_input, depth_grids, num_depth_grids) \
    ORDER(statistics_input, num_depth_grids, ir_grid) \
    ORDER(statistics_input, ir_grid, no_lux_update) \
    ORDER(rgbs_grid, cells, width) \
    ORDER(rgbs_grid, width, height) \
    ORDER(rgbs_grid, height, shading_corrected) \
    ORDER(rgbs_grid, shading_corrected, stitched) \
    ORDER(hdr_rgbs_grid, cells, width) \
    ORDER(hdr_rgbs_grid, width, height) \
    ORDER(hdr_rgbs_grid, height, bit_depth) \
    ORDER(hdr_rgbs_grid, bit_depth, shading_corrected) \
    ORDER(af_grid, width, height) \
    ORDER(af_grid, height, block_width) \
    ORDER(af_grid, block_width, block_height) \
    ORDER(af_grid, block_height, filter_response_1) \
    ORDER(af_grid, filter_response_1, filter_response_2) \
    ORDER(depth_grid, type, header) \
    ORDER(depth_grid, header, defocus) \
    ORDER(depth_grid, defocus, confidence) \
    ORDER(depth_grid, confidence, width) \
    ORDER(depth_grid, width, height) \
    ORDER(ir_grid, data, width) \
    ORDER(ir_grid, width, height) \
    ORDER(ir_grid, height, ir_level) \
    ORDER(ir_grid, ir_level, gain_factor) \
    ORDER(kvo_histogram, bins, r) \
    ORDER(kvo_histogram, r, g) \
    ORDER(kvo_histogram, g, b) \
    ORDER(kvo_histogram, b, sum) \
    ORDER(kvo_histogram, sum, channels) \
    ORDER(kvo_histogram, channels, luma) \
    ORDER(kvo_histogram, luma, r_count) \
    ORDER(kvo_histogram, r_count, g_count) \
    ORDER(kvo_histogram, g_count, b_count) \
    ORDER(kvo_histogram, b_count, sum_count) \
    ORDER(kvo_histogram, sum_count, channels_count) \
    ORDER(kvo_histogram, channels_count, luma_count) \
    ORDER(face_state, num_faces, faces) \
    ORDER(face_state, faces, status) \
    ORDER(face_state, status, face_data_kind) \
    ORDER(weight_grid, width, height) \
    ORDER(weight_grid, height, weights) \
    ORDER(ae_exposure_result, index, parameters) \
    ORDER(ae_exposure_result, parameters, units) \
    ORDER(ae_exposure_result, units, distance) \
    ORDER(ae_exposure_result, distance, converged) \
    ORDER(ae_exposure_result, converged, plan_count) \
    ORDER(ae_exposure_result, plan_count, plan_ids) \
    ORDER(ae_results, exposures, exposure_count) \
    ORDER(ae_results, exposure_count, weight_grid) \
    ORDER(ae_results, weight_grid, flash) \
    ORDER(ae_results, flash, flash_count) \
    ORDER(ae_results, flash_count, lux) \
    ORDER(ae_results, lux, flags) \
    ORDER(ae_results, flags, applied_flicker_mode) \
    ORDER(ae_results, applied_flicker_mode, aperture) \
    ORDER(ae_results, aperture, tone_switch_previous) \
    ORDER(ae_results, tone_switch_previous, tone_switch_countdown) \
    ORDER(ae_run_input_v1, num_exposures, frame_use) \
    ORDER(ae_run_input_v1, frame_use, flash_mode) \
    ORDER(ae_run_input_v1, flash_mode, operation_mode) \
    ORDER(ae_run_input_v1, operation_mode, metering_mode) \
    ORDER(ae_run_input_v1, metering_mode, priority_mode) \
    ORDER(ae_run_input_v1, priority_mode, flicker_reduction_mode) \
    ORDER(ae_run_input_v1, flicker_reduction_mode, sensor_descriptors) \
    ORDER(ae_run_input_v1, sensor_descriptors, num_sensor_descriptors) \
    ORDER(ae_run_input_v1, num_sensor_descriptors, exposure_window) \
    ORDER(ae_run_input_v1, exposure_window, exposure_coordinate) \
    ORDER(ae_run_input_v1, exposure_coordinate, ev_shift) \
    ORDER(ae_run_input_v1, ev_shift, manual_exposure_times) \
    ORDER(ae_run_input_v1, manual_exposure_times, manual_analog_gains) \
    ORDER(ae_run_input_v1, manual_analog_gains, manual_iso) \
    ORDER(ae_run_input_v1, manual_iso, feature_switches) \
    ORDER(ae_run_input_v1, feature_switches, manual_limits) \
    ORDER(ae_run_input_v1, manual_limits, manual_total_target_exposures) \
    ORDER(ae_run_input_v1, manual_total_target_exposures, dc_iris_command) \
    ORDER(ae_run_input_v1, dc_iris_command, manual_convergence_time) \
    ORDER(ae_run_input, manual_iso, feature_switches) \
    ORDER(ae_run_input, feature_switches, manual_limits) \
    ORDER(ae_run_input, manual_limits, dc_iris_command) \
    ORDER(ae_run_input, dc_iris_command, manual_convergence_time) \
    ORDER(af_run_input, frame_use, lens_position) \
    ORDER(af_run_input, lens_position, lens_movement_start_timestamp) \
    ORDER(af_run_input, lens_movement_start_timestamp, focus_mode) \
    ORDER(af_run_input, focus_mode, focus_range) \
    ORDER(af_run_input, focus_range, focus_metering_mode) \
    ORDER(af_run_input, focus_metering_mode, flash_mode) \
    ORDER(af_run_input, flash_mode, focus_rect) \
    ORDER(af_run_input, focus_rect, manual_focus_parameters) \
    ORDER(af_run_input, manual_focus_parameters, trigger_new_search) \
    ORDER(focus_bracketing_input, num_images, start_lens_position) \
    ORDER(focus_bracketing_input, start_lens_position, bracketing_mode) \
    ORDER(focus_bracketing_results, distances, positions) \
    ORDER(awb_run_input_v1, operation_mode, manual_cct_range) \
    ORDER(awb_run_input_v1, manual_cct_range, manual_white_coordinate) \
    ORDER(awb_run_input_v1, manual_white_coordinate, manual_convergence_time) \
    ORDER(awb_run_input, frame_use, operation_mode) \
    ORDER(awb_run_input, operation_mode, manual_cct_range) \
    ORDER(awb_run_input, manual_white_coordinate, manual_convergence_time) \
    ORDER(tone_results, gamma_lut_r, gamma_lut_g) \
    ORDER(tone_results, gamma_lut_g, gamma_lut_b) \
    ORDER(tone_results, gamma_lut_b, gamma_lut_size) \
    ORDER(tone_results, gamma_lut_size, tone_map_lut) \
    ORDER(tone_results, tone_map_lut, tone_map_lut_size) \
    ORDER(tone_run_input, gbce_level, tone_map_level) \
    ORDER(tone_run_input, tone_map_level, ev_shift) \
    ORDER(dsd_run_input, af_results, scene_mode_mask) \
    ORDER(pa_run_input_v1, awb_results, exposure_parameters) \
    ORDER(pa_run_input_v1, exposure_parameters, color_gains) \
    ORDER(pa_run_input_v1, color_gains, use_tone_saturation) \
    ORDER(sa_run_input_v1, frame_params, awb_results) \
    ORDER(sa_run_input_v1, awb_results, convergence_time) \
    ORDER(sa_run_input, frame_use, frame_params) \
    ORDER(sa_run_input, frame_params, awb_results) \
    ORDER(pa_acm_set, sector_count, sector_table) \
    ORDER(pa_acm_set, sector_table, matrices) \
    ORDER(pa_acm_set, matrices, adaptation_type) \
    ORDER(pa_ir_params, width, height) \
    ORDER(pa_ir_params, height, plane0) \
    ORDER(pa_ir_params, plane0, plane1) \
    ORDER(pa_ir_params, plane1, plane2) \
    ORDER(sa_results, tables, width) \
    ORDER(sa_results, reserved, luma_shading_strength) \
    ORDER(sensor_event_scalar, extra, value) \
    ORDER(sensor_event_scalar, value, values) \
    ORDER(sensor_event_scalar_legacy, timestamp, value) \
    ORDER(sensor_event_scalar_legacy, value, extra) \
    ORDER(sensor_event_timing, value_1, value_2) \
    ORDER(sensor_events, accelerometer, num_accelerometer) \
    ORDER(sensor_events, num_accelerometer, axes_1) \
    ORDER(sensor_events, axes_1, num_axes_1) \
    ORDER(sensor_events, num_axes_1, axes_2) \
    ORDER(sensor_events, axes_2, num_axes_2) \
    ORDER(sensor_events, num_axes_2, scalar) \
    ORDER(sensor_events, scalar, num_scalar) \
    ORDER(sensor_events, num_scalar, timing) \
    ORDER(sensor_events, timing, num_timing) \
    ORDER(sensor_events_legacy, num_axes_2, scalar) \
    ORDER(sensor_events_legacy, scalar, num_scalar)

/* Values that callers and stored files depend on: VALUE(name, value). */
#define ZO_KVO_FIXED_VALUES(VALUE) \
    VALUE(result_ok, 0) \
    VALUE(result_failed, 2) \
    VALUE(result_out_of_memory, 4) \
    VALUE(result_bad_data, 8) \
    VALUE(result_bad_state, 16) \
    VALUE(result_bad_argument, 32) \
    VALUE(result_unsupported, 64) \
    VALUE(log_error, 0) \
    VALUE(log_info, 1) \
    VALUE(log_perf, 2) \
    VALUE(mkn_data_u8, 2) \
    VALUE(mkn_data_s16, 3) \
    VALUE(mkn_data_u16, 4) \
    VALUE(mkn_data_s32, 5) \
    VALUE(mkn_data_u32, 6) \
    VALUE(mkn_data_char, 9) \
    VALUE(mkn_data_float, 14) \
    VALUE(dsd_mode_none, 0x0) \
    VALUE(dsd_mode_face, 0x1) \
    VALUE(dsd_mode_face_dark, 0x4) \
    VALUE(dsd_mode_low_light, 0x8) \
    VALUE(dsd_mode_motion, 0x10) \
    VALUE(dsd_mode_bright_segment, 0x20) \
    VALUE(dsd_mode_blue_upper_third, 0x40) \
    VALUE(dsd_mode_edge_pattern, 0x80) \
    VALUE(dsd_mode_dark_highlights, 0x100) \
    VALUE(dsd_mode_face_motion, 0x200) \
    VALUE(dsd_mode_face_close, 0x400) \
    VALUE(dsd_mode_rectangular_object, 0x800) \
    VALUE(flicker_mode_50hz, 1) \
    VALUE(flicker_mode_60hz, 2) \
    VALUE(flicker_mode_auto, 3) \
    VALUE(flicker_none, 3) \
    VALUE(ZO_KVO_AE_FLAG_LONG_EXPOSURE, 0x1) \
    VALUE(ZO_KVO_AE_FLAG_DYNAMIC_RANGE_HINT, 0x2) \
    VALUE(ZO_KVO_AE_FLAG_MODE_SWITCH_REQUEST, 0x4) \
    VALUE(ZO_KVO_AE_FLAG_NEXT_EXPOSURE_INDEX, 0x8)

/* Every entry point with its exact signature: ENTRY(name, return type, (parameters)). */
#define ZO_KVO_ENTRY_POINTS(ENTRY) \
    ENTRY(zo_kvo_init, zo_kvo_handle *, (const binary_data *, const binary_data *, \
          const binary_data *, uint32_t, uint32_t, uint32_t, cmc_data *, makernote *)) \
    ENTRY(zo_kvo_deinit, void, (zo_kvo_handle *)) \
    ENTRY(zo_kvo_set_tuning, result_code, (zo_kvo_handle *, const binary_data *)) \
    ENTRY(zo_kvo_get_version, const char *, (void)) \
    ENTRY(zo_kvo_get_kvod_data, result_code, (zo_kvo_handle *, binary_data *)) \
    ENTRY(zo_kvo_statistics_set_v4, result_code, (zo_kvo_handle *, const statistics_input *)) \
    ENTRY(zo_kvo_sensor_events_set_v1, result_code, (zo_kvo_handle *, const sensor_events *)) \
    ENTRY(zo_kvo_sensor_events_set, result_code, \
          (zo_kvo_handle *, const sensor_events_legacy *)) \
    ENTRY(zo_kvo_ae_run_v1, result_code, \
          (zo_kvo_handle *, const ae_run_input_v1 *, ae_results **)) \
    ENTRY(zo_kvo_ae_run, result_code, (zo_kvo_handle *, const ae_run_input *, ae_results **)) \
    ENTRY(zo_kvo_af_run, result_code, (zo_kvo_handle *, const af_run_input *, af_results **)) \
    ENTRY(zo_kvo_awb_run_v1, result_code, \
          (zo_kvo_handle *, const awb_run_input_v1 *, awb_results **)) \
    ENTRY(zo_kvo_awb_run, result_code, \
          (zo_kvo_handle *, const awb_run_input *, awb_results **)) \
    ENTRY(zo_kvo_gbce_run, result_code, \
          (zo_kvo_handle *, const tone_run_input *, tone_results **)) \
    ENTRY(zo_kvo_dsd_run, result_code, (zo_kvo_handle *, const dsd_run_input *, dsd_results *)) \
    ENTRY(zo_kvo_pa_run_v1, result_code, \
          (zo_kvo_handle *, const pa_run_input_v1 *, pa_results_v1 **)) \
    ENTRY(zo_kvo_pa_run, result_code, \
          (zo_kvo_handle *, const pa_run_input_v1 *, pa_results **)) \
    ENTRY(zo_kvo_sa_run_v2, result_code, \
          (zo_kvo_handle *, const sa_run_input_v1 *, sa_results **)) \
    ENTRY(zo_kvo_sa_run_v1, result_code, \
          (zo_kvo_handle *, const sa_run_input_v1 *, sa_results **)) \
    ENTRY(zo_kvo_sa_run, result_code, (zo_kvo_handle *, const sa_run_input *, sa_results **)) \
    ENTRY(zo_kvo_scd_run, result_code, (zo_kvo_handle *, scd_results **)) \
    ENTRY(zo_kvo_get_histograms_v1, kvo_histogram *, (zo_kvo_handle *, uint32_t)) \
    ENTRY(zo_kvo_get_histograms, kvo_histogram *, (zo_kvo_handle *)) \
    ENTRY(zo_kvo_calculate_focus_distance, result_code, (zo_kvo_handle *, int32_t, int32_t *)) \
    ENTRY(zo_kvo_af_bracket, result_code, \
          (zo_kvo_handle *, const focus_bracketing_input *, focus_bracketing_results **)) \
    ENTRY(zo_kvo_ae_get_debug_info, float *, (zo_kvo_handle *))
/* clang-format on */

#endif /* ZO_KVO_TESTS_HEADER_CASES_H */
