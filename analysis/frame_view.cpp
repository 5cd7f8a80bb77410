// The frame view's reads: over a toolbox frame each goes to the frame's
// fields or to the toolbox's analysis, over data to the data.
#include "analysis/frame_view.h"

#include <algorithm>

#include "analysis/atbx_analysis.h"
#include "analysis/atbx_faces.h"
#include "analysis/atbx_lse.h"
#include "analysis/atbx_module.h"
#include "analysis/atbx_state.h"

namespace zo {

// The view's header repeats both toolbox constants, and these checks stop the build if they drift
// apart. tone_faces caps its copy by the first, and reference_grid hands out the second as the
// mark for "no slot".
static_assert(frame_view_max_faces == ATBX_FACES_MAX);
static_assert(frame_view_slot_count == atbx_slot_count);

namespace {

// Folds missing data and an index past the span into one null, so the accessors have a single
// pointer to test before they read a field.
const frame_view_exposure *exposure_of(const frame_view_data *data, uint32_t exposure) {
    return data && exposure < data->exposures.size() ? &data->exposures[exposure] : nullptr;
}

// The same lookup for a toolbox frame, which may also come without an exposure array whatever its
// count says.
const atbx_exposure_slot *slot_of(const atbx_frame *frame, uint32_t exposure) {
    return frame && frame->exposures && exposure < frame->exposure_count
               ? &frame->exposures[exposure]
               : nullptr;
}

// Only the first grid is considered: with two grids of which the first has width 0 the answer is
// NULL, even if the second is complete. Callers may therefore use width, height, defocus and
// confidence without further checks.
const depth_grid *usable_depth(const depth_grid *grids, uint32_t count) {
    if (!grids || count == 0) return nullptr;
    const depth_grid *g = &grids[0];
    return g->width && g->height && g->defocus && g->confidence ? g : nullptr;
}

}  // namespace

uint64_t frame_view::frame_id() const {
    // The constructors set at most one of frame_ and data_, and the frame is tested first. With
    // neither set the view is empty and the answer is 0, a pattern the accessors below repeat.
    return frame_ ? frame_->frame_id : data_ ? data_->frame_id : 0;
}

uint64_t frame_view::timestamp_us() const {
    return frame_ ? frame_->timestamp : data_ ? data_->timestamp_us : 0;
}

uint32_t frame_view::exposure_count() const {
    if (frame_) return frame_->exposure_count;
    return data_ ? static_cast<uint32_t>(data_->exposures.size()) : 0;
}

const rgbs_grid *frame_view::rgbs(uint32_t exposure) const {
    // slot_of serves only as the range check here: an index beyond the frame's exposures answers
    // NULL before the toolbox is asked for its copy.
    if (frame_) return slot_of(frame_, exposure) ? atbx_frame_rgbs_copy(frame_, exposure) : nullptr;
    const frame_view_exposure *e = exposure_of(data_, exposure);
    return e ? e->rgbs : nullptr;
}

// One field of an exposure, from the toolbox frame's slot or from the data.
template <typename T, typename Slot, typename Data>
T exposure_field(const atbx_frame *frame, const frame_view_data *data, uint32_t exposure,
                 Slot from_slot, Data from_data, T absent) {
    // Once there is a toolbox frame its answer is final: an exposure out of range gives the absent
    // value and does not fall through to the data.
    if (frame) {
        const atbx_exposure_slot *e = slot_of(frame, exposure);
        return e ? from_slot(*e) : absent;
    }
    const frame_view_exposure *e = exposure_of(data, exposure);
    return e ? from_data(*e) : absent;
}

const af_grid *frame_view::af(uint32_t exposure) const {
    // The type is spelled out because it would otherwise be deduced from the last argument alone,
    // and nullptr would make it std::nullptr_t, which the grid pointer cannot convert to.
    return exposure_field<const af_grid *>(
        frame_, data_, exposure, [](const atbx_exposure_slot &e) { return e.af_grid; },
        [](const frame_view_exposure &e) { return e.af; }, nullptr);
}

const exposure_parameters *frame_view::parameters(uint32_t exposure) const {
    return exposure_field<const exposure_parameters *>(
        frame_, data_, exposure, [](const atbx_exposure_slot &e) { return e.exposure_parameters; },
        [](const frame_view_exposure &e) { return e.parameters; }, nullptr);
}

float frame_view::convergence_distance(uint32_t exposure) const {
    // Absent is 0 here, so a caller cannot tell a missing exposure from one whose distance is 0.
    return exposure_field<float>(
        frame_, data_, exposure, [](const atbx_exposure_slot &e) { return e.convergence_distance; },
        [](const frame_view_exposure &e) { return e.convergence_distance; }, 0.0f);
}

const depth_grid *frame_view::depth() const {
    if (frame_) return usable_depth(frame_->depth_grids, frame_->depth_grid_count);
    return data_ ? usable_depth(data_->depth_grids, data_->depth_grid_count) : nullptr;
}

const ir_grid *frame_view::ir() const {
    return frame_ ? frame_->ir_grid : data_ ? data_->ir : nullptr;
}

const flash_result *frame_view::flash() const {
    // The array and its count are both tested, since either may be missing on its own; entries
    // after the first are not looked at.
    if (frame_) return frame_->flash && frame_->flash_count ? &frame_->flash[0] : nullptr;
    return data_ && data_->flash && data_->flash_count ? &data_->flash[0] : nullptr;
}

const face_state *frame_view::faces() const {
    return frame_ ? frame_->faces : data_ ? data_->faces : nullptr;
}

const awb_results *frame_view::awb() const {
    return frame_ ? frame_->awb : data_ ? data_->awb : nullptr;
}

const pa_results_v1 *frame_view::pa() const {
    return frame_ ? frame_->pa : data_ ? data_->pa : nullptr;
}

uint8_t frame_view::converged(uint32_t exposure) const {
    return exposure_field<uint8_t>(
        frame_, data_, exposure, [](const atbx_exposure_slot &e) { return e.converged; },
        [](const frame_view_exposure &e) { return e.converged; }, 0);
}

frame_view frame_view::nonflash() const {
    // A null result from the toolbox becomes a view whose present() is false, so callers test the
    // returned view and not a pointer.
    if (frame_) return frame_view(atbx_get_nonflash_frame(frame_));
    return data_ && data_->nonflash ? frame_view(data_->nonflash) : frame_view();
}

const rgbs_grid *frame_view::uncorrected(uint32_t exposure) const {
    if (frame_) return atbx_get_uncorrected_grid(frame_, exposure);
    const frame_view_exposure *e = exposure_of(data_, exposure);
    return e ? e->uncorrected : nullptr;
}

std::optional<float> frame_view::lux() const {
    if (frame_) {
        // Asked before the estimate, so that a frame without the inputs neither runs the
        // estimation nor returns a number that looks like a reading.
        if (!atbx_frame_has_lux(frame_)) return std::nullopt;
        return atbx_lux_level_estimate(frame_);
    }
    return data_ ? data_->lux : std::nullopt;
}

float frame_view::filtered_lux() const {
    if (frame_) return atbx_filtered_lux_level_estimate(frame_);
    return data_ ? data_->filtered_lux : 0.0f;
}

uint32_t frame_view::total_exposure(uint32_t exposure) const {
    if (frame_) return atbx_total_exposure_time(frame_, exposure);
    const frame_view_exposure *e = exposure_of(data_, exposure);
    return e ? e->total_exposure : 0;
}

const frame_analysis *frame_view::analysis(uint32_t exposure) const {
    if (frame_) return atbx_analyze_frame_levels(frame_, exposure);
    const frame_view_exposure *e = exposure_of(data_, exposure);
    return e ? e->analysis : nullptr;
}

float frame_view::percentile_f(uint32_t slot, const float *values, float fraction) const {
    if (frame_) return atbx_get_percentile_f(frame_, slot, values, fraction);
    // An empty view passes a null registry on instead of returning early, so it reads 1 like an
    // unregistered fraction and not 0 like the other absent numbers.
    return percentile_registry_get_f(data_ ? data_->registry : nullptr, slot, values, fraction);
}

int32_t frame_view::percentile(uint32_t slot, const float *values, float fraction) const {
    if (frame_) return atbx_get_percentile(frame_, slot, values, fraction);
    return percentile_registry_get(data_ ? data_->registry : nullptr, slot, values, fraction);
}

uint8_t frame_view::stable_face() const {
    if (frame_) return atbx_is_there_stable_face(frame_);
    return data_ ? data_->stable_face : 0;
}

uint32_t frame_view::tone_faces(frame_view_face *out, uint32_t capacity) const {
    if (!out) return 0;
    if (frame_) {
        const face_analysis *fa = atbx_analyze_faces(frame_, 0);
        if (!fa || !fa->entries) return 0;
        // The smallest of the three bounds wins: room for 16 faces and an analysis of 12 still
        // give 10, the most a face analysis holds.
        const uint32_t n = std::min({capacity, fa->face_count, frame_view_max_faces});
        for (uint32_t i = 0; i < n; ++i) {
            const face_entry &e = fa->entries[i];
            // bins is set to 0 when there is no histogram, so a loop over bins never follows the
            // null luma pointer. The pixel count and the mean are copied either way.
            out[i] = {e.area_ratio,
                      e.histogram.luma,
                      e.histogram.luma ? e.histogram.bins : 0,
                      e.histogram.luma_count,
                      e.luma_mean,
                      {e.face_rect.x0, e.face_rect.y0, e.face_rect.x1, e.face_rect.y1}};
        }
        return n;
    }
    if (!data_) return 0;
    // Over data only the caller's room and the span's length limit the copy: room for 5 and 3
    // faces given yields 3. The fixed maximum of the toolbox branch is not applied.
    const uint32_t n =
        std::min<uint32_t>(capacity, static_cast<uint32_t>(data_->tone_faces.size()));
    std::copy_n(data_->tone_faces.begin(), n, out);
    return n;
}

uint8_t frame_view::bw_chart_detection_on() const {
    if (frame_) return atbx_is_special_bw_chart_detection_on(frame_);
    return data_ ? data_->bw_chart_detection_on : 0;
}

uint8_t frame_view::colour_chart_detection_on() const {
    if (frame_) return atbx_vcx_on(frame_);
    return data_ ? data_->colour_chart_detection_on : 0;
}

float frame_view::tone_saturation() const {
    // Goes through from_gtm, so one path serves toolbox and data, and the value comes from a
    // record copied under the lock. No record reads as 0.
    const std::optional<gtm_exchange> gtm = from_gtm();
    return gtm ? gtm->saturation_factor : 0.0f;
}

const sa_light_weight *frame_view::lse_results() const {
    if (frame_) return atbx_get_lse_results(frame_);
    return data_ ? data_->lse_results : nullptr;
}

uint8_t frame_view::no_lux_update() const {
    return frame_ ? frame_->no_lux_update : data_ ? data_->no_lux_update : 0;
}

const uint8_t *frame_view::luminance_grid(uint32_t exposure) const {
    if (frame_) return atbx_get_luminance_grid(frame_, exposure);
    // Data carries a luminance grid for exposure 0 only, so any other index answers NULL instead
    // of handing out the wrong exposure's cells.
    return data_ && exposure == 0 ? data_->luminance_grid : nullptr;
}

std::optional<sensor_event_axes> frame_view::newest_accelerometer() const {
    if (frame_) {
        sensor_event_axes newest{};
        // Any count other than 1 is treated as no event, so the zeroed axes are never returned as
        // if they were a measurement.
        if (atbx_get_sensor_events_accelerometer(frame_, 0, 0, 1, &newest) != 1)
            return std::nullopt;
        return newest;
    }
    return data_ ? data_->accelerometer : std::nullopt;
}

float frame_view::nonflash_lux() const {
    if (frame_) {
        atbx_frame *nonflash = atbx_get_nonflash_frame(frame_);
        // A frame with no non-flash frame behind it is estimated itself. There is no
        // atbx_frame_has_lux test as in lux(), so this accessor cannot report a missing estimate.
        return atbx_lux_level_estimate(nonflash ? nonflash : frame_);
    }
    if (!data_) return 0.0f;
    // Falls back in two steps: with nonflash_lux absent and lux at 80 the answer is 80, and with
    // both absent it is 0. The data's nonflash frame is not consulted.
    return data_->nonflash_lux ? *data_->nonflash_lux : data_->lux.value_or(0.0f);
}

uint64_t frame_view::face_exit_delay_us(uint32_t tuned_delay_us) const {
    if (frame_) return atbx_get_face_detection_exit_delay(frame_, tuned_delay_us);
    // Over data the tuned delay is ignored and the held value returned as it stands, so a scene
    // has to supply the delay already scaled.
    return data_ ? data_->face_exit_delay_us : 0;
}

uint8_t frame_view::document_mode() const {
    if (frame_) return atbx_is_auto_focus_document_mode(frame_);
    return data_ ? data_->document_mode : 0;
}

uint8_t frame_view::bw_chart_detected() const {
    const std::optional<gtm_exchange> gtm = from_gtm();
    // Reduces the record's field to exactly 0 or 1, and a missing record to 0.
    return gtm && gtm->bw_chart_detected ? 1 : 0;
}

uint8_t frame_view::motion_level() const {
    if (frame_) return atbx_motion_level_estimate_diff_luminance(frame_);
    return data_ ? data_->motion_level : 0;
}

float frame_view::total_gain(uint32_t exposure) const {
    // parameters() has already chosen between frame and data. It may return NULL, which is passed
    // on, so the gain of a missing exposure is the callee's answer for null.
    return atbx_calculate_total_gain(parameters(exposure));
}

const face_analysis *frame_view::analysed_faces(uint32_t exposure) const {
    const face_analysis *faces = nullptr;
    if (frame_) {
        faces = atbx_analyze_faces(frame_, exposure);
    } else if (const frame_view_exposure *e = exposure_of(data_, exposure)) {
        faces = e->faces;
    }
    // An analysis without an entries array is turned into NULL, so callers that get a pointer need
    // not test entries again.
    return faces && faces->entries ? faces : nullptr;
}

std::optional<bool> frame_view::low_light() const {
    if (frame_) {
        // Keeps "unknown" apart from "bright" and "dark": without a lux estimate the optional is
        // empty, and the caller picks the default.
        if (!atbx_frame_has_lux(frame_)) return std::nullopt;
        return atbx_is_low_light(frame_) != 0;
    }
    return data_ ? data_->low_light : std::nullopt;
}

std::optional<uint8_t> frame_view::filtered_motion_level() const {
    if (frame_) {
        // Tested before the estimate because the estimate also advances the motion filter; a frame
        // without the grid leaves that filter alone.
        if (!atbx_get_luminance_grid(frame_, 0)) return std::nullopt;
        return atbx_filtered_motion_level_estimate_diff_luminance(frame_);
    }
    return data_ ? data_->filtered_motion_level : std::nullopt;
}

std::optional<uint8_t> frame_view::contrast_motion_level() const {
    if (frame_) {
        const af_grid *grid = af(0);
        // The contrast estimate compares AF responses, so a grid that lacks filter_response_1
        // counts as having no motion reading, not as motion 0.
        if (!grid || !grid->filter_response_1) return std::nullopt;
        return atbx_motion_level_estimate_diff_contrast(frame_);
    }
    return data_ ? data_->contrast_motion_level : std::nullopt;
}

frame_view_weights frame_view::ae_weights() const {
    if (!frame_) return data_ ? data_->weights : frame_view_weights{};
    const atbx_frame_storage *slot = atbx_storage_of(frame_);
    if (!slot || !slot->weight_grid.values) return {};
    // Width in the low 16 bits of the size, height in the high.
    const uint32_t size = slot->weight_grid.size;
    // A size of 0x00300040 gives width 0x40 = 64 and height 0x30 = 48. If either half is 0 the
    // grid has no cells and the empty answer is returned.
    const auto width = uint16_t(size & 0xFFFFu), height = uint16_t(size >> 16);
    if (!width || !height) return {};
    // The values pointer leads into the slot's storage and is not a copy. The changed flag comes
    // from the frame, not from the slot.
    return {slot->weight_grid.values, width, height, frame_->weight_grid_changed != 0};
}

const frame_analysis *frame_view::hdr_analysis() const {
    if (frame_) return atbx_analyze_hdr_frame(frame_);
    return data_ ? data_->hdr_analysis : nullptr;
}

const atbx_ir_analysis *frame_view::ir_analysis() const {
    if (frame_) return atbx_analyze_ir_frame(frame_);
    return data_ ? data_->ir_analysis : nullptr;
}

frame_view_reference_grid frame_view::reference_grid() const {
    if (!frame_) return data_ ? data_->reference_grid : frame_view_reference_grid{};
    const atbx_state *atbx = atbx_of(frame_);
    if (!atbx) return {};
    // Starts with no cells, capacity 0 and slot equal to the slot count. Each part is filled in
    // only if found, so callers must check cells and slot separately.
    frame_view_reference_grid out;
    // The slot is found by comparing addresses, so a frame that is not one of the toolbox's
    // current ones keeps the "none" value of 2.
    for (uint32_t k = 0; k < atbx_slot_count; ++k)
        if (atbx->frames[k] == frame_) {
            out.slot = k;
            break;
        }
    // Without buffers the cells stay null and the capacity 0, even when the slot was found.
    if (frame_->cache->buffers) {
        out.cells = frame_->cache->buffers->previous_luminance_grid;
        out.capacity = atbx_grid_capacity(*atbx);
    }
    return out;
}

// A producer's record, copied whole from the toolbox or from the data.
template <typename Record>
Record exchange_record(const atbx_frame *frame, const frame_view_data *data,
                       Record frame_view_data::*of_data) {
    // Value-initialized because copy_exchange leaves its output untouched on failure. Its result
    // can then be ignored below, and a missing record reads as all zero.
    Record record{};
    if (frame) {
        copy_exchange(frame, &record);
        return record;
    }
    return data ? data->*of_data : record;
}

template <typename Record>
std::optional<Record> lasting_record(const atbx_frame *frame, const frame_view_data *data,
                                     const Record *frame_view_data::*of_data) {
    Record record{};
    if (frame) {
        // Unlike exchange_record, a failed copy is passed on as an empty optional, so readers can
        // tell no record from one that holds zeros. The data side does the same by holding these
        // records through pointers that may be null.
        if (copy_exchange(frame, &record)) return record;
        return std::nullopt;
    }
    if (data && data->*of_data) return *(data->*of_data);
    return std::nullopt;
}

awb_exchange frame_view::from_awb() const {
    // Each call makes a fresh copy, so two calls within a run may differ if the producer publishes
    // in between. Code that needs several fields to agree should call once and keep the copy.
    return exchange_record(frame_, data_, &frame_view_data::from_awb);
}

af_exchange frame_view::from_af() const {
    return exchange_record(frame_, data_, &frame_view_data::from_af);
}

ae_frame_exchange frame_view::from_ae() const {
    return exchange_record(frame_, data_, &frame_view_data::from_ae);
}

std::optional<gtm_exchange> frame_view::from_gtm() const {
    return lasting_record(frame_, data_, &frame_view_data::from_gtm);
}

std::optional<ae_lasting_exchange> frame_view::from_ae_lasting() const {
    return lasting_record(frame_, data_, &frame_view_data::from_ae_lasting);
}

float frame_view::ir_level() const {
    const ir_grid *grid = ir();
    if (!grid) return 0.0f;
    // One copy supplies both the flag and the level, so they come from the same publication. Where
    // the flag is 0 the record's level is ignored and the grid's own used. This is reached only
    // with an IR grid, so a level published without one still reads as 0.
    const ae_frame_exchange ae = from_ae();
    return ae.ir_level_smoothed ? ae.ir_level : grid->ir_level;
}

std::optional<ir_grid> frame_view::ir_with_level() const {
    const ir_grid *grid = ir();
    if (!grid) return std::nullopt;
    // The level is replaced in a copy, which leaves the frame's grid with its original level for
    // other readers.
    ir_grid copy = *grid;
    copy.ir_level = ir_level();
    return copy;
}

const sensor_units *frame_view::units(uint32_t exposure) const {
    return exposure_field<const sensor_units *>(
        frame_, data_, exposure, [](const atbx_exposure_slot &e) { return e.sensor_units; },
        [](const frame_view_exposure &e) { return e.units; }, nullptr);
}

const hdr_rgbs_grid *frame_view::hdr_grid() const {
    return frame_ ? frame_->hdr_grid : data_ ? data_->hdr_grid : nullptr;
}

uint32_t frame_view::applied_flicker_mode() const {
    return frame_ ? frame_->flicker_mode : data_ ? data_->flicker_mode : 0;
}

uint32_t frame_view::orientation() const {
    return frame_ ? frame_->orientation : data_ ? data_->orientation : 0;
}

uint8_t frame_view::weight_grid_changed() const {
    // Groups as (data_ && changed) ? 1 : 0 in the last part. Over data the flag is the one
    // ae_weights returns, so the two accessors agree.
    return frame_ ? frame_->weight_grid_changed : data_ && data_->weights.changed ? 1 : 0;
}

uint8_t frame_view::ae_update_skip_on() const {
    if (frame_) return atbx_is_ae_update_skip_on(frame_);
    return data_ ? data_->ae_update_skip : 0;
}

uint8_t frame_view::stitched(uint32_t exposure) const {
    if (frame_) return atbx_is_stitched_stats(frame_, exposure);
    const frame_view_exposure *e = exposure_of(data_, exposure);
    // Over data the flag is read from the RGBS grid itself, so an exposure without a grid counts
    // as not stitched.
    return e && e->rgbs ? e->rgbs->stitched : 0;
}

uint8_t frame_view::filtered_motion_or_zero() const {
    // No grid test comes first, unlike filtered_motion_level, so the toolbox is asked on every
    // frame and a missing grid is not reported. Over data the two read the same field and differ
    // only where it is absent: 0 here, empty there.
    if (frame_) return atbx_filtered_motion_level_estimate_diff_luminance(frame_);
    return data_ ? data_->filtered_motion_level.value_or(0) : 0;
}

int32_t frame_view::percentile_with_saturation(const kvo_histogram *histogram, uint32_t slot,
                                               const float *percentiles, float factor,
                                               float fraction) const {
    if (frame_)
        return atbx_estimate_percentile_with_saturation(frame_, histogram, slot, percentiles,
                                                        factor, fraction);
    // Over data the same result is put together in two steps: the registered percentile first,
    // then its raise by the histogram's saturation times factor.
    return raise_by_saturation(percentile(slot, percentiles, fraction), histogram, factor);
}

const atbx_roi_entry *frame_view::region(const int32_t *rect) const {
    // Regions need the toolbox's per-frame cache, so a view over data answers NULL for every
    // rectangle.
    return frame_ ? atbx_analyze_frame_roi(frame_, rect) : nullptr;
}

float frame_view::face_coverage_in_segment(uint8_t low, uint8_t high,
                                           const face_entry *face) const {
    return frame_ ? atbx_calculate_face_coverage_in_segment(frame_, low, high, face) : 0.0f;
}

uint8_t frame_view::face_recognition_status(uint8_t status) const {
    // Without a toolbox frame the status comes back unchanged, so data cannot override it with a
    // caller's face status.
    return frame_ ? check_face_rec_correct(frame_, status) : status;
}

uint8_t frame_view::lux_scene_changed(uint8_t hold, uint8_t second_hold, float previous_lux,
                                      float divisor) const {
    // A view over data reports no change whatever previous_lux is, even when its own lux is far
    // from it.
    return frame_ ? is_lux_level_scene_changed(frame_, hold, second_hold, previous_lux, divisor)
                  : 0;
}

float histogram_saturation(const kvo_histogram *histogram) {
    return atbx_calculate_saturation(histogram);
}

percentile_registry *frame_view_registry(atbx_state *atbx) {
    // Points inside the toolbox state: the caller does not own it and must not keep it longer than
    // the state.
    return atbx ? &atbx->percentiles : nullptr;
}

result_code frame_view_register_percentile(percentile_registry *registry, uint32_t slot,
                                           float fraction) {
    // A missing registry counts as success, so a module can be created without a toolbox; with a
    // registry its own result is returned unchanged.
    return registry ? percentile_registry_register(registry, slot, fraction) : result_ok;
}

frame_view_corrected_levels frame_view::corrected_levels(uint32_t exposure, const float gains[3],
                                                         const float matrix[9]) const {
    if (!frame_ || !gains || !matrix) return {};
    // The gains and matrix act as the key here: the toolbox returns planes only for the correction
    // it has already made with them, and nothing is computed for others. The planes come in the
    // order R, G, B, although the gains are given as G, R, B.
    const uint8_t *const *planes =
        atbx_corrected_levels(*frame_, exposure, {gains[0], gains[1], gains[2], matrix});
    if (!planes) return {};
    return {planes[0], planes[1], planes[2]};
}

}  // namespace zo
