// Exported functions that nothing in the library calls by their exported
// names: each is called here through the shared library's own C entry, found
// by name as a caller links against it, and gives the value its
// documentation states on a case it covers.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "adaptation/gtm_module.h"
#include "adaptation/pa_module.h"
#include "adaptation/sa_module.h"
#include "adaptation/sa_state.h"
#include "ae/ae_convergence.h"
#include "ae/ae_convergence_calls.h"
#include "ae/ae_dc_iris.h"
#include "ae/ae_flicker_frame.h"
#include "ae/ae_flicker_snapping.h"
#include "ae/ae_state.h"
#include "af/af_module.h"
#include "af/af_state.h"
#include "analysis/face_analysis.h"
#include "awb/awb_module.h"
#include "awb/awb_state.h"
#include "core/config/makernote_record_ids.h"
#include "tests/support/ae_flicker_builder.h"
#include "tests/support/ae_state_builder.h"
#include "tests/support/atbx_builder.h"
#include "tests/support/awb_builder.h"
#include "tests/support/makernote_reader.h"
#include "tests/support/statistics_builder.h"
#include "toolkit/temporal_filter.h"

namespace {

using zo::debug_records;
using zo_test::awb_instance;
using zo_test::awb_tuning;

// The shared library as a caller loads it.
class shared_library {
public:
    shared_library() : handle_(dlopen(ZO_KVO_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {}
    ~shared_library() {
        if (handle_) dlclose(handle_);
    }
    shared_library(const shared_library &) = delete;
    shared_library &operator=(const shared_library &) = delete;
    void *find(const char *name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

private:
    void *handle_;
};

const shared_library &library() {
    static const shared_library lib;
    return lib;
}

// The export `name` with the type of the declaration f.
template <auto F>
decltype(F) exported(const char *name) {
    return reinterpret_cast<decltype(F)>(library().find(name));
}
#define ZO_EXPORT(f) exported<&::f>(#f)
// Calls the export f.
#define ZO_CALL(f, ...) ZO_EXPORT(f)(__VA_ARGS__)

// A white balance over the synthetic locus, with or without the
// characterization.
struct awb_fixture {
    awb_tuning tuning;
    tuning_configuration config = *tuning.config();
    std::unique_ptr<awb_instance> awb;
    explicit awb_fixture(bool with_characterization = true) {
        if (!with_characterization) {
            config.chromaticity = nullptr;
            config.cmc = nullptr;
        }
        awb = std::make_unique<awb_instance>(&config);
    }
    awb_state *state() const { return awb->state; }
    template <typename T>
    std::vector<T> record(zo::makernote_record r) const {
        return zo_test::makernote_reader(awb->mkn).values<T>(r.type, r.id);
    }
};

struct export_row {
    const char *name;
    std::function<void()> check;
};

class ExportedFunctions : public testing::TestWithParam<export_row> {};

TEST_P(ExportedFunctions, GiveTheirDocumentedValueThroughTheSharedLibrary) {
    ASSERT_NE(library().find(GetParam().name), nullptr) << dlerror();
    GetParam().check();
}

const awb_table_blend first_table{0, 0, 1.0f, 0.0f};

polygon_vertex between(const polygon_vertex &a, const polygon_vertex &b, float t) {
    return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), 200.0f};
}

const export_row rows[] = {
    {"awb_build_white_map",
     [] {
         // The counts come back in the order band 0, band 2, band 1.
         awb_fixture f;
         ASSERT_NE(f.state(), nullptr);
         const auto build = ZO_EXPORT(awb_build_white_map);
         float sum[2] = {}, total = 0;
         int32_t band0 = -1, band2 = -1, band1 = -1;
         build(sum, &total, &band0, &band2, &band1, f.state(), 5.0f, 9.0f, &first_table, 0);
         const polygon_vertex *b0 = f.tuning.chromaticity()->work_polygons[0].vertices;
         const polygon_vertex *b1 = f.tuning.chromaticity()->work_polygons[1].vertices;
         f.state()->candidates[0] =
             between(between(b0[2], b0[3], 0.5f), between(b1[2], b1[3], 0.5f), 0.5f);
         f.state()->candidate_count = 1;
         build(sum, &total, &band0, &band2, &band1, f.state(), 5.0f, 9.0f, &first_table, 0);
         EXPECT_EQ(band0, 0);
         EXPECT_EQ(band2, 0);
         EXPECT_EQ(band1, 1);
         EXPECT_GT(total, 0.0f);
     }},
    {"awb_locus_boundary_points",
     [] {
         // Window 5 .. 9: locus points 5 .. 10, six a boundary, twelve vertices.
         awb_fixture f;
         chromaticity_characterization *cc = f.tuning.chromaticity();
         ZO_CALL(awb_locus_boundary_points, cc, 0, &first_table, 1.0f, 1.0f, 5.0f, 9.0f);
         EXPECT_EQ(cc->work_polygons[0].count, 12u);
         EXPECT_EQ(cc->work_polygons[0].valid, 1);
     }},
    {"awb_white_point_in_white_map",
     [] {
         // Without a characterization the combined estimate is the white point.
         awb_fixture f(false);
         ASSERT_NE(f.state(), nullptr);
         const awb_combined_estimate combined{0.55f, 0.75f, 0};
         float candidate[2] = {9.0f, 9.0f}, confidence = 0.0f, white[2] = {};
         ZO_CALL(awb_white_point_in_white_map, nullptr, f.state(), nullptr, &combined, candidate,
                 &confidence, white);
         EXPECT_EQ(candidate[0], 0.0f);
         EXPECT_EQ(candidate[1], 0.0f);
         EXPECT_EQ(white[0], 0.55f);
         EXPECT_EQ(white[1], 0.75f);
     }},
    {"awb_histogram_spread_confidence",
     [] {
         // No statistics pass yet: no histogram is occupied.
         awb_fixture f;
         EXPECT_EQ(ZO_CALL(awb_histogram_spread_confidence, f.state()), 0.0f);
     }},
    {"awb_hold_filter_and_store",
     [] {
         // Auto mode after no run: the hold flag is set and the confidence kept;
         // the point opens the history ring.
         awb_fixture f;
         float wp[2] = {0.6f, 0.8f}, c = 0.1f;
         EXPECT_EQ(ZO_CALL(awb_hold_filter_and_store, nullptr, f.state(), 0, wp, &c), 0.1f);
         EXPECT_EQ(f.state()->hold, 1);
         EXPECT_EQ(f.state()->history_filled, 1u);
         EXPECT_EQ(f.record<float>(debug_records.awb_confidence), std::vector<float>{0.1f});
     }},
    {"awb_update_convergence",
     [] {
         // The working white point becomes the filter's output; a filter of one
         // point has no distance left.
         awb_fixture f;
         filter_reset_f(f.state()->white_point_filter, nullptr);
         filter_reset_f(f.state()->white_point_companion, nullptr);
         float wp[2] = {0.6f, 0.8f}, c = 1.0f;
         ZO_CALL(awb_hold_filter_and_store, nullptr, f.state(), 1, wp, &c);
         awb_results working{};
         working.distance_from_convergence = 0.5f;
         ZO_CALL(awb_update_convergence, f.state(), 1, &working, 1.0f);
         EXPECT_FLOAT_EQ(working.accurate_r_per_g, 0.6f);
         EXPECT_FLOAT_EQ(working.accurate_b_per_g, 0.8f);
         EXPECT_EQ(working.distance_from_convergence, 0.0f);
     }},
    {"awb_write_result_records",
     [] {
         awb_fixture f;
         float wp[2] = {0.6f, 0.8f}, c = 1.0f;
         ZO_CALL(awb_hold_filter_and_store, nullptr, f.state(), 1, wp, &c);
         const awb_results working{};
         ZO_CALL(awb_write_result_records, nullptr, f.state(), &working);
         EXPECT_EQ(f.record<int32_t>(debug_records.awb_history_count), std::vector<int32_t>{1});
     }},
    {"awb_dynamic_estimate_due",
     [] {
         // A tracking filter of one sample holds fewer than the minimum count.
         awb_fixture f;
         const float quick[2] = {0.6f, 0.8f};
         EXPECT_EQ(ZO_CALL(awb_dynamic_estimate_due, nullptr, f.state(), quick), 1);
     }},
    {"awb_converge_status_judgement",
     [] {
         // A mode other than the last clears the lock.
         awb_fixture f;
         f.state()->lock = 1;
         f.state()->last_mode = 1;
         ZO_CALL(awb_converge_status_judgement, nullptr, f.state(), 0, nullptr, nullptr, 1.0f);
         EXPECT_EQ(f.state()->lock, 0);
     }},
    {"awb_cell_is_grey_candidate",
     [] {
         // A frame without grids has no exposure whose cell passes.
         awb_fixture f;
         int32_t exposure = 0;
         EXPECT_EQ(ZO_CALL(awb_cell_is_grey_candidate, nullptr, f.state(), 0, 2, 204, &exposure),
                   nullptr);
         EXPECT_EQ(exposure, 255);
     }},
    {"awb_collect_grey_candidates",
     [] {
         awb_fixture f;
         f.state()->candidate_count = 3;
         EXPECT_EQ(ZO_CALL(awb_collect_grey_candidates, nullptr, f.state()), result_bad_data);
         EXPECT_EQ(f.state()->candidate_count, 0u);
     }},
    {"awb_quick_grey_world",
     [] {
         awb_fixture f;
         f.state()->candidate_count = 3;
         EXPECT_EQ(ZO_CALL(awb_quick_grey_world, nullptr, f.state()), result_bad_data);
         EXPECT_EQ(f.state()->candidate_count, 0u);
     }},
    {"awb_white_point_from_coordinate",
     [] {
         awb_fixture f;
         const awb_white_coordinate at{4096, 4096};
         float out[4] = {};
         EXPECT_EQ(ZO_CALL(awb_white_point_from_coordinate, nullptr, f.state(), &at, out),
                   result_bad_argument);
     }},
    {"awb_combine_estimates",
     [] {
         // No statistics pass: no estimate can be formed.
         awb_fixture f;
         float out[2] = {};
         EXPECT_EQ(ZO_CALL(awb_combine_estimates, nullptr, f.state(), out), result_bad_data);
     }},
    {"awb_flash_frame_white_point",
     [] {
         // Without the frames the flash weight is 1: the flash point, which
         // without candidates is the flash map's own point, is the result.
         awb_fixture f;
         float out[2] = {};
         ZO_CALL(awb_flash_frame_white_point, f.state(), nullptr, nullptr, out);
         EXPECT_EQ(f.record<float>(debug_records.awb_flash_weight), std::vector<float>{1.0f});
         EXPECT_EQ(f.record<float>(debug_records.awb_flash_point),
                   (std::vector<float>{out[0], out[1]}));
     }},
    {"awb_face_white_point",
     [] {
         // Without a face analysis: (0, 0, 0) and no confidence.
         awb_fixture f;
         float out[3] = {9.0f, 9.0f, 9.0f}, confidence = 9.0f;
         ZO_CALL(awb_face_white_point, nullptr, f.state(), out, &confidence);
         EXPECT_EQ(out[0], 0.0f);
         EXPECT_EQ(out[1], 0.0f);
         EXPECT_EQ(out[2], 0.0f);
         EXPECT_EQ(confidence, 0.0f);
     }},
    {"awb_face_status",
     [] {
         // Without skin reference points every face is fine.
         awb_fixture f;
         uint8_t face_ok = 0;
         EXPECT_EQ(ZO_CALL(awb_face_status, nullptr, f.state(), &face_ok), result_ok);
         EXPECT_EQ(face_ok, 1);
     }},
    {"awb_face_corrected_white_point",
     [] {
         // Without skin reference points no correction is attempted.
         awb_fixture f;
         float wp[2] = {0.6f, 0.8f};
         ZO_CALL(awb_face_corrected_white_point, nullptr, f.state(), nullptr, wp);
         EXPECT_EQ(wp[0], 0.6f);
         EXPECT_EQ(wp[1], 0.8f);
         EXPECT_EQ(f.record<float>(debug_records.awb_face_skin_point),
                   (std::vector<float>{-1000.0f, -1000.0f}));
     }},
    {"awb_face_region_statistics",
     [] {
         // The outputs accumulate: a frame without cells adds nothing.
         awb_fixture f;
         const face_analysis faces{};
         const float reference[2] = {0.6f, 0.8f};
         float sums[4][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
         float weights[2] = {0.5f, 0.25f};
         int32_t counts[2] = {3, 4};
         ZO_CALL(awb_face_region_statistics, 0.01f, nullptr, &faces, reference, f.state(), sums,
                 weights, counts, 0, 1);
         EXPECT_EQ(sums[3][2], 12.0f);
         EXPECT_EQ(weights[0], 0.5f);
         EXPECT_EQ(weights[1], 0.25f);
         EXPECT_EQ(counts[0], 3);
         EXPECT_EQ(counts[1], 4);
     }},
    {"awb_preference_shift",
     [] {
         // Results without a CCT: the final white point stays as the caller set it.
         awb_fixture f;
         awb_results results{};
         results.accurate_r_per_g = 0.6f;
         results.accurate_b_per_g = 0.8f;
         results.final_r_per_g = 0.7f;
         results.final_b_per_g = 0.9f;
         ZO_CALL(awb_preference_shift, nullptr, f.state(), &results);
         EXPECT_EQ(results.final_r_per_g, 0.7f);
         EXPECT_EQ(results.final_b_per_g, 0.9f);
     }},
    {"awb_deinit_gamut_mapping",
     [] {
         // NULL is a no-op; a built mapping is freed whole, with or without
         // the locus point count (the sanitizer builds see a leak or a
         // second free).
         ZO_CALL(awb_deinit_gamut_mapping, nullptr, nullptr);
         awb_tuning tuning;
         zo_test::awb_gamut_set gamuts({zo_test::awb_diamond_gamut(2856.0f, 0.15f),
                                        zo_test::awb_diamond_gamut(6504.0f, 0.15f)});
         tuning.cmc().data()->canonical_gamuts = gamuts.records();
         tuning.rebuild();
         const int32_t points = int32_t(tuning.chromaticity()->point_count);
         for (const int32_t *count : {&points, static_cast<const int32_t *>(nullptr)}) {
             awb_instance awb(tuning.config());
             ASSERT_NE(awb.state, nullptr);
             awb_gamut_mapping *mapping = awb->config.gamut_mapping;
             ASSERT_NE(mapping, nullptr);
             awb->config.gamut_mapping = nullptr;
             ZO_CALL(awb_deinit_gamut_mapping, mapping, count);
         }
     }},
    {"awb_transform_reference_points",
     [] {
         // The tuned skin points (Q10), a diamond around (1.0, 0.8), mapped for
         // the white point (0.5, 1.25) through the identity: the skin
         // reference polygon is the diamond scaled by the white point, its
         // centre (0.5, 1.25 x 0.8).
         awb_tuning tuning;
         tuning.set_skin_points(
             {{1024 - 51, 819}, {1024, 819 + 51}, {1024 + 51, 819}, {1024, 819 - 51}});
         tuning.rebuild();
         awb_instance awb(tuning.config());
         ASSERT_NE(awb.state, nullptr);
         const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
         ZO_CALL(awb_transform_reference_points, awb.state, identity, 0.5f, 1.25f);
         const polygon *p = awb->buffers.skin_polygon;
         ASSERT_NE(p, nullptr);
         ASSERT_EQ(p->count, 4);
         float x = 0.0f, y = 0.0f;
         for (int32_t i = 0; i < p->count; ++i) {
             x += p->vertices[i].x;
             y += p->vertices[i].y;
         }
         EXPECT_NEAR(x / 4.0f, 0.5f, 1e-6f);
         EXPECT_NEAR(y / 4.0f, 1.25f * 819.0f / 1024.0f, 1e-6f);
         float left = p->vertices[0].x, right = left;
         for (int32_t i = 1; i < p->count; ++i) {
             left = std::min(left, p->vertices[i].x);
             right = std::max(right, p->vertices[i].x);
         }
         EXPECT_NEAR(right - left, 0.5f * 102.0f / 1024.0f, 1e-6f);
     }},
    {"awb_colour_matrix_at_white_point",
     [] {
         // Without a characterization's ACM record, the characterization's
         // matrices blended at the white point: at a light source's own
         // point its first matrix alone; without a frame the identity.
         awb_tuning tuning;
         const cmc_light_sources *lights = tuning.cmc().data()->light_sources;
         ASSERT_NE(lights, nullptr);
         ASSERT_GE(lights->num_light_sources, 2);
         auto *colours = const_cast<cmc_light_source_colour *>(lights->colours);
         for (uint32_t j = 0; j < lights->num_light_sources; ++j)
             for (int k = 0; k < 9; ++k)
                 colours[j].ccm_q16[0][k] = int32_t((j + 1) * 4096 + k * 256);
         awb_instance awb(tuning.config());
         ASSERT_NE(awb.state, nullptr);
         zo_test::toolbox t;
         std::vector<zo_test::light_source_layout> same;
         for (uint32_t j = 0; j < lights->num_light_sources; ++j)
             same.push_back(
                 {colours[j].light_id, 0.3, 0.3, colours[j].r_g / 256.0, colours[j].b_g / 256.0});
         t.cmc().set_light_sources(same);
         atbx_state *atbx = t.create(40, 30, 1);
         ASSERT_NE(atbx, nullptr);
         zo_test::statistics_builder s(1, 40, 30);
         atbx_frame *frame = s.take_into(atbx);
         ASSERT_NE(frame, nullptr);
         float m[9] = {};
         ZO_CALL(awb_colour_matrix_at_white_point, awb.state, frame, m, colours[1].r_g / 256.0f,
                 colours[1].b_g / 256.0f);
         for (int k = 0; k < 9; ++k)
             EXPECT_FLOAT_EQ(m[k], float(colours[1].ccm_q16[0][k]) / 65536.0f) << k;
         ZO_CALL(awb_colour_matrix_at_white_point, awb.state, nullptr, m, 1.0f, 1.0f);
         for (int k = 0; k < 9; ++k) EXPECT_EQ(m[k], k % 4 == 0 ? 1.0f : 0.0f) << k;
     }},
    {"filter_load_initial_data_f",
     [] {
         // The first sample: count 1, and it is the filter's value.
         temporal_filter *filter = filter_create_f(0, 4, nullptr, 2);
         ASSERT_NE(filter, nullptr);
         const float initial[2] = {2.5f, -1.25f};
         ZO_CALL(filter_load_initial_data_f, filter, initial);
         EXPECT_EQ(filter_get_count(filter), 1u);
         float out[2] = {};
         filter_get_current_data_f(filter, out);
         EXPECT_EQ(out[0], 2.5f);
         EXPECT_EQ(out[1], -1.25f);
         filter_destroy(filter);
     }},
    {"update_tuning_parameters",
     [] {
         // Without a tuning every value takes its default.
         af_tuning_values values{};
         af_window window{};
         EXPECT_EQ(ZO_CALL(update_tuning_parameters, &values, &window, nullptr), result_ok);
         EXPECT_EQ(window.columns, 5u);
         EXPECT_EQ(window.rows, 3u);
         EXPECT_EQ(window.default_columns, 5u);
         EXPECT_EQ(window.default_rows, 3u);
         EXPECT_EQ(values.max_failed_search_iterations, 2u);
         EXPECT_EQ(values.step_divisor_caf_still, 14u);
         EXPECT_EQ(values.step_divisor_caf_video, 20u);
         EXPECT_EQ(values.step_divisor_af, 16u);
         EXPECT_EQ(values.af_search_start_rows[0][0], 28);
         EXPECT_EQ(values.af_search_start_rows[1][0], 42);
     }},
    {"ir_calculate_params",
     [] {
         // Without the IR record nothing happens.
         pa_ir_params out{7, 9, nullptr, nullptr, nullptr};
         ZO_CALL(ir_calculate_params, nullptr, nullptr, nullptr, &out, nullptr, nullptr, 0.6f, 0.8f,
                 0, nullptr);
         EXPECT_EQ(out.width, 7u);
         EXPECT_EQ(out.height, 9u);
     }},
    {"calculate_lsc_weights_cct",
     [] {
         // Weights that sum to 1, in units of 1/256, the nearer light source the
         // heavier.
         sa_state sa{};
         sa.light_count = 2;
         sa.light_sensor_chromaticity[0][0] = 1.0f;
         sa.light_sensor_chromaticity[1][1] = 1.7320508f;
         sa.config.weighting_exponent = 2.5f;
         uint16_t out[2] = {9, 9};
         EXPECT_EQ(ZO_CALL(calculate_lsc_weights_cct, &sa, nullptr, out, 2, {0.0f, 0.0f, 1.0f}),
                   result_ok);
         EXPECT_GT(out[0], out[1]);
         EXPECT_NEAR(out[0] + out[1], 256, 1);
     }},
    {"gtm_exposure_ratio_levels",
     [] {
         // Black 0 and white 1 first, and nothing more without an analysis.
         float black = 0.5f, white = 0.5f, short_white = 0.5f;
         ZO_CALL(gtm_exposure_ratio_levels, nullptr, &black, &white, &short_white, 0.99f, 0.01f);
         EXPECT_EQ(black, 0.0f);
         EXPECT_EQ(white, 1.0f);
     }},
    {"ae_stabilize_exposures",
     [] {
         // Without a frame a change of EV restarts the exposure at the new total.
         zo_test::ae_instance ae;
         ASSERT_NE(ae.get(), nullptr);
         zo::ae_convergence_state &c = ae.get()->convergence;
         c.stabilized_total[0] = c.current_total[0] = 500;
         uint32_t totals[1][4] = {{20000, 0, 0, 0}};
         ZO_CALL(ae_stabilize_exposures, nullptr, ae.get(), ae.get()->results, 1, 0, 0, 1, 0, 1,
                 totals);
         EXPECT_EQ(c.stabilized_total[0], 20000u);
         EXPECT_EQ(c.current_total[0], 20000u);
         EXPECT_EQ(totals[0][0], 20000u);
     }},
    {"dc_iris_get_stabilized_total_target_exposure",
     [] {
         // A frame without an analysis of the exposure keeps the new total.
         EXPECT_EQ(ZO_CALL(dc_iris_get_stabilized_total_target_exposure, nullptr, nullptr, 500000,
                           256, 0, 0, 12345, 20000),
                   12345u);
     }},
    {"flicker_detection_estimate",
     [] {
         // An exposure index beyond the exposures gives class 3.
         zo_test::flicker_detector_fixture detector;
         int32_t index = 2;
         EXPECT_EQ(ZO_CALL(flicker_detection_estimate, nullptr, detector.get(), 33333, 3, 2, &index,
                           1, 0),
                   3u);
     }},
    {"limit_and_redistribute_flicker",
     [] {
         // Without 50 or 60 Hz avoidance nothing changes.
         zo_test::flicker_detector_fixture detector;
         exposure_parameters p{};
         p.exposure_time = 25000;
         const exposure_limits limits{};
         uint32_t classes[10] = {}, times[10] = {};
         zo::flicker_bookkeeping bookkeeping{classes, times, 33333, 0};
         EXPECT_EQ(ZO_CALL(limit_and_redistribute_flicker, nullptr, detector.get(), flicker_none,
                           &p, &limits, &bookkeeping, 1, 0),
                   0);
         EXPECT_EQ(p.exposure_time, 25000u);
     }},
};

INSTANTIATE_TEST_SUITE_P(Rows, ExportedFunctions, testing::ValuesIn(rows),
                         [](const testing::TestParamInfo<export_row> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
