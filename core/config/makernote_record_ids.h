// Every makernote record the library writes, named by what it holds. A record
// is identified by its (data type, id) pair; the ids are kept distinct within
// each container all the same, so that no two writers can meet whatever types
// they choose. A writer takes its pair from here, and a new record is added
// here first (tests/core/config checks that the ids stay distinct).
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "platform/zo_mkn.h"
#include "platform/zo_mkn_batch.h"
#include "zo_kvo.h"

namespace zo {

// Names a record by the two values that identify it; the amount of data is left to the writer, who
// supplies a count. Both members are 16 bits wide, so an initialiser with type and id swapped can
// still compile and would name a different record. Keep other members out of this struct, since
// records_of relies on its size and layout.
struct makernote_record {
    // Fixes the element type of the data and with it the unit of the count passed to add_record:
    // five values of a u32 record are count 5, although they fill 20 bytes.
    uint16_t type;  // mkn_data_type
    uint16_t id;
};

// The caller's makernote: debug and identity records.
struct debug_record_ids {
    // Identity, written at creation; all but the NVM bytes carry the key.
    makernote_record nvm_bytes{mkn_data_u8, 10};
    makernote_record module_identity{mkn_data_char, 50};
    makernote_record build_version{mkn_data_char, 118};
    makernote_record characterization_name{mkn_data_char, 152};
    makernote_record metadata_trebulon{mkn_data_char, 173};
    makernote_record metadata_time{mkn_data_char, 174};
    makernote_record metadata_cpu{mkn_data_char, 190};
    makernote_record metadata_module{mkn_data_char, 191};
    makernote_record metadata_comment{mkn_data_char, 192};
    makernote_record metadata_lorvo{mkn_data_char, 193};
    makernote_record metadata_zub{mkn_data_char, 194};

    // Statistics of an accepted hand-over.
    makernote_record rgbs_grid_size{mkn_data_u16, 129};
    // Stored as plain bytes, so the count is a number of bytes and the type says nothing about the
    // fields inside. A changed layout does not show in the pair.
    makernote_record exposure_parameters{mkn_data_u8, 130};
    makernote_record histogram{mkn_data_u8, 131};
    // Each of the four bin records needs an id of its own, 132 to 135, because they share one
    // element type and only the id tells them apart.
    makernote_record histogram_bins_0{mkn_data_u32, 132};
    makernote_record histogram_bins_1{mkn_data_u32, 133};
    makernote_record histogram_bins_2{mkn_data_u32, 134};
    // Also the toolbox's weighted-histogram sums: the later write of a frame
    // stands.
    makernote_record histogram_bins_3{mkn_data_u32, 135};
    makernote_record weight_grid{mkn_data_u8, 136};
    makernote_record weight_grid_size{mkn_data_u16, 137};
    makernote_record rgbs_grid{mkn_data_u8, 146};
    makernote_record af_filter_response_1{mkn_data_s32, 161};
    makernote_record af_filter_response_2{mkn_data_s32, 162};
    makernote_record af_grid_size{mkn_data_u16, 163};

    // Tuning configuration. The calibrated light-source table is written by
    // the chromaticity characterization too, in the same layout.
    makernote_record light_sources_after_calibration{mkn_data_u16, 123};
    makernote_record light_sources_before_calibration{mkn_data_u16, 124};
    makernote_record flash_calibration_ratios{mkn_data_float, 125};
    makernote_record characterization_supplement{mkn_data_s16, 144};

    // Analysis toolbox.
    makernote_record light_source_matrices{mkn_data_float, 122};
    makernote_record weighted_histogram_channels{mkn_data_u32, 147};
    // Ids 167 and 168 are followed by 169 among the parameter adaptor's records. All three hold
    // float matrices in one container, and only the ids tell them apart.
    makernote_record advanced_colour_matrices{mkn_data_float, 167};
    makernote_record acm_tuning_matrices{mkn_data_float, 168};
    // This is the one id here that does not fit in eight bits. Code that carried ids in a byte
    // would turn 257 into 1, the id of af_next_lens_position.
    makernote_record faces{mkn_data_u8, 257};

    // Auto exposure: the run's results per exposure.
    makernote_record ae_digital_gains{mkn_data_float, 27};
    makernote_record ae_total_target_exposures{mkn_data_u32, 57};
    makernote_record ae_exposure_times_us{mkn_data_u32, 58};
    makernote_record ae_analog_gains{mkn_data_float, 59};
    makernote_record ae_apertures{mkn_data_float, 60};
    makernote_record ae_iso{mkn_data_s32, 61};
    makernote_record ae_result_flags{mkn_data_s32, 143};
    makernote_record ae_flicker_modes{mkn_data_u8, 127};
    makernote_record ae_run_detail{mkn_data_u32, 160};
    makernote_record ae_face_hold{mkn_data_u8, 210};
    makernote_record ae_convergence_distances{mkn_data_float, 222};
    makernote_record ae_stage_3_gains{mkn_data_float, 223};
    // Auto exposure: metering rings, five frames each.
    makernote_record ae_highlight_level{mkn_data_u32, 62};
    makernote_record ae_highlight_percentile{mkn_data_u32, 63};
    makernote_record ae_pooled_highlight_percentile{mkn_data_u32, 145};
    makernote_record ae_band_base{mkn_data_float, 64};
    makernote_record ae_band_top{mkn_data_float, 65};
    makernote_record ae_base_target{mkn_data_float, 66};
    makernote_record ae_maximum_target{mkn_data_float, 67};
    makernote_record ae_adjusted_base_target{mkn_data_float, 68};
    makernote_record ae_highlight_candidate{mkn_data_s32, 69};
    // The records of the target after each stage do not have consecutive ids: 70, 71 and 72 are
    // continued further down by 142, 154, 187, 214 and 215. All of these are s32, while the base,
    // maximum and final targets are floats.
    makernote_record ae_target_after_highlight_raise{mkn_data_s32, 70};
    makernote_record ae_target_after_region_metering{mkn_data_s32, 71};
    makernote_record ae_target_after_backlight{mkn_data_s32, 72};
    makernote_record ae_final_target{mkn_data_float, 73};
    makernote_record ae_total_target_exposure_history{mkn_data_u32, 74};
    makernote_record ae_luma_mean{mkn_data_u32, 75};
    // Unsigned here, while af_lux and awb_lux are signed. The elements are equally large, so a
    // mix-up of the types would not show in the record's size.
    makernote_record ae_lux{mkn_data_u32, 76};
    makernote_record ae_ring_index{mkn_data_s32, 78};
    makernote_record ae_median_bin{mkn_data_u32, 139};
    makernote_record ae_median_target{mkn_data_float, 140};
    makernote_record ae_target_after_median_raise{mkn_data_s32, 142};
    makernote_record ae_target_after_median_cap{mkn_data_s32, 154};
    makernote_record ae_median_target_cap{mkn_data_float, 155};
    makernote_record ae_target_after_guard{mkn_data_s32, 187};
    makernote_record ae_face_count{mkn_data_u32, 188};
    makernote_record ae_face_percentile_85{mkn_data_float, 208};
    makernote_record ae_face_area_ratio{mkn_data_float, 209};
    makernote_record ae_target_after_lux_factor{mkn_data_s32, 214};
    makernote_record ae_target_after_ev_shift{mkn_data_s32, 215};
    // Auto exposure: backlight analysis and face metering.
    makernote_record ae_backlight_region_mask{mkn_data_u8, 148};
    makernote_record ae_backlight_weight{mkn_data_float, 149};
    makernote_record ae_backlight_subject_cells{mkn_data_u32, 150};
    makernote_record ae_backlight_subject_level{mkn_data_float, 151};
    // A signed integer, unlike ae_face_weight to ae_face_upper_limit, which are floats. The
    // integer 100 stored under a float type would read back as a number close to zero.
    makernote_record ae_face_target{mkn_data_s32, 153};
    makernote_record ae_face_weight{mkn_data_float, 216};
    makernote_record ae_face_level{mkn_data_float, 217};
    makernote_record ae_face_confidence{mkn_data_float, 218};
    makernote_record ae_face_candidate{mkn_data_float, 219};
    makernote_record ae_face_lower_limit{mkn_data_float, 220};
    makernote_record ae_face_upper_limit{mkn_data_float, 221};

    // Auto white balance.
    makernote_record awb_cct{mkn_data_u32, 14};
    makernote_record awb_white_point_colour_matrix{mkn_data_float, 29};
    makernote_record awb_flash_weight{mkn_data_float, 45};
    makernote_record awb_flash_combined_estimate{mkn_data_float, 47};
    makernote_record awb_flash_mapped_point{mkn_data_float, 48};
    makernote_record awb_tuning_block{mkn_data_u8, 79};
    makernote_record awb_convergence_distance{mkn_data_float, 80};
    makernote_record awb_white_points{mkn_data_float, 81};
    makernote_record awb_flash_point{mkn_data_float, 82};
    makernote_record awb_non_flash_estimate{mkn_data_float, 83};
    makernote_record awb_flash_exposure_figures{mkn_data_float, 84};
    makernote_record awb_white_map_point{mkn_data_float, 85};
    makernote_record awb_clamped_white_map_point{mkn_data_float, 86};
    makernote_record awb_output_candidate{mkn_data_float, 87};
    makernote_record awb_combined_estimate{mkn_data_float, 88};
    makernote_record awb_white_map_band{mkn_data_float, 89};
    makernote_record awb_cct_search_range{mkn_data_u32, 90};
    makernote_record awb_lux{mkn_data_s32, 91};
    makernote_record awb_status{mkn_data_u32, 92};
    makernote_record awb_face_corrected_white_point{mkn_data_float, 93};
    makernote_record awb_white_point_before_face{mkn_data_float, 94};
    makernote_record awb_light_table_indices{mkn_data_s32, 97};
    makernote_record awb_light_table_weights{mkn_data_float, 98};
    makernote_record awb_tuning_applied{mkn_data_s32, 99};
    makernote_record awb_history{mkn_data_float, 100};
    makernote_record awb_history_count{mkn_data_s32, 101};
    makernote_record awb_history_index{mkn_data_s32, 102};
    makernote_record awb_confidence{mkn_data_float, 126};
    makernote_record awb_face_skin_point{mkn_data_float, 156};
    makernote_record awb_face_reference_point{mkn_data_float, 157};
    makernote_record awb_face_rectangle{mkn_data_s32, 158};
    makernote_record awb_usage_map{mkn_data_u8, 172};

    // Auto focus.
    makernote_record af_next_lens_position{mkn_data_s32, 1};
    makernote_record af_tuned_infinity_position{mkn_data_s32, 2};
    makernote_record af_tuned_100mm_position{mkn_data_s32, 3};
    // The window edges are four separate records, with ids in the order left, right, top, bottom.
    // The numbers 4, 5 and 6 also name records in kvod_record_ids, which is allowed because the
    // two sets belong to different containers.
    makernote_record af_window_left{mkn_data_float, 4};
    makernote_record af_window_right{mkn_data_float, 5};
    makernote_record af_window_top{mkn_data_float, 6};
    makernote_record af_window_bottom{mkn_data_float, 7};
    makernote_record af_lens_positions{mkn_data_s32, 8};
    makernote_record af_statuses{mkn_data_s32, 9};
    makernote_record af_filter_1_ring{mkn_data_s32, 33};
    makernote_record af_filter_2_ring{mkn_data_s32, 34};
    makernote_record af_next_positions{mkn_data_s32, 35};
    makernote_record af_excluded_masks{mkn_data_s32, 36};
    makernote_record af_layout_masks{mkn_data_s32, 37};
    makernote_record af_peak_masks{mkn_data_s32, 38};
    makernote_record af_chosen_region{mkn_data_u32, 39};
    makernote_record af_reliable_candidate_counts{mkn_data_s32, 40};
    makernote_record af_lux{mkn_data_s32, 41};
    makernote_record af_frame_counts{mkn_data_s32, 42};
    makernote_record af_pending_conditions{mkn_data_s32, 43};
    makernote_record af_focus_distance_mm{mkn_data_u32, 44};
    makernote_record af_use_filter_2_peak{mkn_data_u8, 111};
    makernote_record af_filter_1_peaks{mkn_data_s32, 112};
    makernote_record af_filter_2_peaks{mkn_data_s32, 113};
    makernote_record af_grid_layout{mkn_data_u16, 138};
    makernote_record af_face_enlarged_window{mkn_data_u8, 211};
    makernote_record af_face_window_state{mkn_data_u8, 212};
    makernote_record af_scene_change_multiplier{mkn_data_u16, 213};

    // Global brightness and contrast enhancement, global tone mapping.
    makernote_record gbce_measures{mkn_data_s32, 104};
    makernote_record gbce_filtered_indices{mkn_data_s32, 105};
    makernote_record gbce_history{mkn_data_s32, 106};
    makernote_record gbce_curve_weight{mkn_data_s32, 107};
    makernote_record gbce_curve_index{mkn_data_s32, 108};
    makernote_record gbce_history_count{mkn_data_u32, 109};
    makernote_record gbce_history_index{mkn_data_u32, 110};
    makernote_record gtm_intermediates{mkn_data_float, 186};
    makernote_record gtm_tone_map_samples{mkn_data_float, 189};

    // Parameter adaptor.
    makernote_record pa_ccm_weights{mkn_data_float, 114};
    makernote_record pa_ccm{mkn_data_float, 117};
    makernote_record pa_saturation_factor{mkn_data_float, 141};
    makernote_record pa_acm_sector_matrices{mkn_data_float, 169};
    makernote_record pa_ir_light_sources{mkn_data_float, 182};
    makernote_record pa_ir_table{mkn_data_float, 183};
    makernote_record pa_ir_light_source_items{mkn_data_float, 184};
    makernote_record pa_ir_table_items{mkn_data_float, 185};
    makernote_record pa_bradford_x_ratio{mkn_data_float, 224};
    makernote_record pa_bradford_z_ratio{mkn_data_float, 225};
    makernote_record pa_bradford_lux_low{mkn_data_float, 226};
    makernote_record pa_bradford_lux_high{mkn_data_float, 227};
    makernote_record pa_bradford_reduction_low_lux{mkn_data_float, 228};
    makernote_record pa_bradford_reduction_high_lux{mkn_data_float, 229};
    makernote_record pa_bradford_reduction{mkn_data_float, 230};

    // Shading adaptor.
    makernote_record sa_light_source_weights{mkn_data_u16, 51};
    makernote_record sa_luma_shading_strength{mkn_data_float, 166};
};

// The default member initialisers supply the pairs, and inline gives the whole program one object.
// Writers name a member such as debug_records.ae_iso instead of repeating its numbers.
inline constexpr debug_record_ids debug_records{};

// The library's own persistent-state container (kvod_data), in the order of
// an export; each module's version record leads its records.
struct kvod_record_ids {
    // The members stand in export order, which is why the ids run 4, 2, 3, 6, 5; sorting them
    // would change the list records_of returns. State is found by its pair, so a new type or id
    // would make state saved under the old pair unreachable.
    makernote_record af_version{mkn_data_u8, 4};
    makernote_record af_calibration_record{mkn_data_u8, 2};
    makernote_record af_calibration_parameters{mkn_data_u8, 3};
    makernote_record ae_version{mkn_data_u8, 6};
    makernote_record ae_persistent_record{mkn_data_u8, 5};
};

inline constexpr kvod_record_ids kvod_records{};

// Adds `count` elements of the record's type under its pair; debug records
// carry no key. Inside an entry point the record joins the batch the entry
// point holds for the caller's makernote (platform/zo_mkn_batch.h).
inline result_code add_record(makernote *mkn, makernote_record record, const void *data,
                              uint32_t count, const char *key = nullptr) {
    // data is untyped, so nothing here checks it against record.type: a writer of ae_iso, an s32
    // record, must pass 32-bit signed integers, at least count of them. The batch's result code is
    // handed back unchanged.
    return mkn_batch_add(mkn, record.type, record.id, data, count, key);
}

inline void delete_record(makernote *mkn, makernote_record record) {
    // Deletion goes by type as well as id, so it must use the same table entry as the write. No
    // result reaches the caller.
    mkn_batch_delete(mkn, record.type, record.id);
}

// The records of one container as a list.
template <typename Ids>
constexpr auto records_of(const Ids &ids) {
    using list = std::array<makernote_record, sizeof(Ids) / sizeof(makernote_record)>;
    // The division above drops any remainder, and this catches it: three records and one 16-bit
    // member make 14 bytes, but the list only 12. An extra member of exactly four bytes would pass
    // and be read as a record.
    static_assert(sizeof(list) == sizeof(Ids), "a container's ids hold records only");
    // Copies the members into the array in the order of their declaration. It also works in
    // constant expressions, so a check over all ids can run at compile time without naming each
    // member.
    return std::bit_cast<list>(ids);
}

}  // namespace zo
