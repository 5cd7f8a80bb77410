// The face skin point: per face the chromaticity of its skin cells, from the
// half of the face that looks like skin (the other may be hair, a beard or
// the background), the strongest face kept and smoothed over frames.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "analysis/face_analysis.h"
#include "awb/awb_state.h"
#include "core/config/makernote_record_ids.h"
#include "toolkit/saturating_cast.h"

namespace zo {

namespace {

// Equals a distance of 0.1, compared without taking a root.
constexpr float same_point = 0.01f;  // squared distance
constexpr uint32_t full_face_filter = 8;

float squared(const float a[2], const float b[2]) {
    const float dx = a[0] - b[0], dy = a[1] - b[1];
    return dx * dx + dy * dy;
}

float distance(const float a[2], const float b[2]) {
    return std::sqrt(squared(a, b));
}

// The chromaticity of a sum, false when its G is not positive.
bool ratio_of(const float s[3], float out[2]) {
    if (!(s[1] > 0.0f)) return false;
    out[0] = s[0] / s[1];
    out[1] = s[2] / s[1];
    return true;
}

// Thresholds by the last CCT: warm light spreads skin wider.
struct thresholds {
    // t1 is the distance at which the halves count as clearly different, t2 the one below which
    // they count as alike, and t3 is t2 squared for use with squared distances.
    float t1, t2, t3;
};
// The factor falls from 3 at 2200 K to 1 at 3500 K without a step. At 2850 K it is 2, which gives
// t1 0.2, t2 0.094 and t3 0.008836.
thresholds thresholds_at(uint32_t cct) {
    float k = 1.0f;
    if (cct <= 2200)
        k = 3.0f;
    else if (cct < 3500)
        k = 3.0f - 2.0f * (static_cast<float>(cct) - 2200.0f) / 1300.0f;
    const float t2 = 0.047f * k;
    return {0.1f + 0.05f * k, t2, t2 * t2};
}

// Carries what all faces of one frame share, so that measure can sum a face repeatedly with
// different radii around the same skin reference.
struct face_pass {
    const awb_frame_inputs &in;
    awb_state &awb;
    const face_analysis &faces;
    // The skin centre, or 0, 0 if there is none.
    float ref[2];
    float r2;

    // awb_face_region adds to what it is given, so every pass starts from zeroed sums. Entries 0
    // and 1 hold the skin sums of the halves, 2 and 3 their complements.
    awb_face_sums pass(uint32_t i, float radius_squared, bool complement) {
        awb_face_sums s{};
        awb_face_region(radius_squared, in, faces, ref, awb, s, i, complement);
        return s;
    }

    // Remembers what the area beside the skin looks like; later frames within a face hold use it
    // to reject a point that is nearer to the background than to skin.
    void keep_background(const float p[2]) {
        awb.background_point[0] = p[0];
        awb.background_point[1] = p[1];
        awb.last_face_time_us = in.timestamp_us;
    }

    // One face's skin point and weight; false without one.
    bool measure(uint32_t i, float out[3]) {
        // Works in two passes: the first, with the full radius, decides how much each half counts,
        // and the second sums again with a radius fitted to that choice and yields the point.
        const face_entry &face = faces.entries[i];
        const rgbs_grid *grid = awb_face_grid(in);
        const awb_tuning_block &b = awb.config.block;
        // The sides are subtracted in 64 bits, so extreme coordinates cannot overflow.
        const float area = static_cast<float>(int64_t{face.face_rect.x1} - face.face_rect.x0) *
                           static_cast<float>(int64_t{face.face_rect.y1} - face.face_rect.y0);
        // Cells a half must exceed to count: an area of 400 and a fraction of 0.05 ask for more
        // than 20.
        const int32_t a = saturating_trunc<int32_t>(area * b.min_skin_cell_fraction);
        // A quarter of a percent of the grid's cells, the score sum below which a measurement is
        // weak. The grid is not null here, as awb_face_skin_point tests it before its loop.
        const float m = static_cast<float>(grid->width) * grid->height * 0.0025f;
        const thresholds t = thresholds_at(awb.results.cct);
        const int64_t roll = awb_face_roll(in, face.id);

        awb_face_sums s = pass(i, r2, false);
        float p0[2] = {0, 0}, p1[2] = {0, 0};
        const bool g0 = ratio_of(s.sums[0], p0), g1 = ratio_of(s.sums[1], p1);
        float w0 = 0.0f, w1 = 0.0f;
        bool blended = true;  // the weights come from the first pass
        float weight_basis = 0.0f;
        if (s.counts[0] > a && (s.counts[1] <= a || !g1)) {
            if (!g0) return false;
            w0 = 1.0f;
        } else if (s.counts[0] > a && s.counts[1] > a) {
            // Half 1 has a valid ratio at this point, since the first branch has already taken the
            // case where it lacks one.
            if (!g0) {
                w1 = 1.0f;
            } else {
                const float d = distance(p0, p1);
                // Halves this close are taken as the same skin and share the weight equally.
                if (d < t.t2) {
                    w0 = w1 = 0.5f;
                } else {
                    const float d0 = distance(ref, p0), d1 = distance(ref, p1);
                    const float far = std::max(d0, d1);
                    // The roll picks the half that may be ruled out: half 0 above 45 or below
                    // -135, half 1 otherwise. It must lie beyond t1 and over 1.5 times as far from
                    // the reference as the other.
                    const bool upper_off =
                        (roll > 45 || roll < -135) && far > t.t1 && d1 > 0.0f && d0 / d1 > 1.5f;
                    const bool lower_off =
                        roll >= -135 && roll <= 45 && far > t.t1 && d0 > 0.0f && d1 / d0 > 1.5f;
                    if (upper_off || lower_off) {
                        // One half is no skin: measure the other alone and
                        // keep the first as the background.
                        const float rr = upper_off ? d1 + (d0 - d1) / 2.0f : d0 + (d1 - d0) / 2.0f;
                        // The radius ends midway between the halves' distances: 0.3 and 0.1 give
                        // 0.2, which takes in the skin half's mean but not the other's. It never
                        // exceeds the first pass's radius.
                        s = pass(i, std::min(r2, rr * rr), true);
                        const int skin = upper_off ? 1 : 0;
                        float back[2];
                        // The background comes from the complement of the rejected half, the cells
                        // there that do not look like skin.
                        if (!(s.weight_sums[skin] > m) || !ratio_of(s.sums[2 + (1 - skin)], back))
                            return false;
                        keep_background(back);
                        w0 = skin == 0 ? 1.0f : 0.0f;
                        w1 = 1.0f - w0;
                        weight_basis = s.weight_sums[skin];
                        // The second pass is already done, so the one below must not replace it.
                        blended = false;
                    } else {
                        // The half nearer the reference gets the larger weight, rising from 0.5 at
                        // t2 to 1 at t1. With t2 0.047 and t1 0.15, halves 0.0985 apart give 0.75
                        // and 0.25.
                        const bool second = d1 < d0;
                        float wh = 0.5f;
                        if (d >= t.t1)
                            wh = 1.0f;
                        else if (d > t.t2)
                            wh = 0.5f + 0.5f * (d - t.t2) / (t.t1 - t.t2);
                        w0 = second ? 1.0f - wh : wh;
                        w1 = 1.0f - w0;
                    }
                }
            }
        } else if (s.counts[0] <= a && s.counts[1] > a && g1) {
            w1 = 1.0f;
        } else {
            return false;
        }

        if (blended) {
            const float mix[2] = {w0 * p0[0] + w1 * p1[0], w0 * p0[1] + w1 * p1[1]};
            const float e = distance(ref, mix);
            // Reaches past the blended point by half its distance, at most 2 * t2, and is never
            // below 1.5 * t2. For e 0.1 and t2 0.047 the radius is 0.15.
            const float radius = std::max(1.5f * t.t2, e + std::min(e / 2.0f, 2.0f * t.t2));
            s = pass(i, std::min(r2, radius * radius), true);
            weight_basis = w0 * s.weight_sums[0] + w1 * s.weight_sums[1];
        }
        const float gsum = w0 * s.sums[0][1] + w1 * s.sums[1][1];
        if (!(gsum > 0.0f)) return false;
        const float point[2] = {(w0 * s.sums[0][0] + w1 * s.sums[1][0]) / gsum,
                                (w0 * s.sums[0][2] + w1 * s.sums[1][2]) / gsum};
        // A weak measurement is believed only if it lies within t2 of the last stored face point.
        if (weight_basis <= m && squared(point, awb.stored_face_result) > t.t3) return false;

        const float *bg = awb.background_point;
        // The check runs only during a face hold and only when the background differs enough from
        // skin to tell the two apart.
        if (awb.within_face_hold && squared(bg, ref) > t.t3) {
            float q0[2] = {0, 0}, q1[2] = {0, 0};
            const bool c0 = ratio_of(s.sums[2], q0), c1 = ratio_of(s.sums[3], q1);
            // Recomputed from the second pass; a half without a positive G keeps its first-pass
            // point.
            ratio_of(s.sums[0], p0);
            ratio_of(s.sums[1], p1);
            const float e1 = squared(ref, p1), en = squared(bg, p1);
            if (w0 == 0.0f && w1 == 0.0f) {
                if (c1)
                    keep_background(q1);
                else if (c0)
                    keep_background(q0);
                return false;
            }
            if (w0 == 0.0f) {
                // Only half 1 counts, so being nearer to the background than to skin rejects the
                // face. Its complement, if any, becomes the new background.
                if (e1 > en) {
                    if (c1) keep_background(q1);
                    return false;
                }
            } else if (squared(bg, p0) < squared(ref, p0)) {
                if (w1 == 0.0f) {
                    if (c0) keep_background(q0);
                    return false;
                }
                // With both halves weighted, the face is rejected only if both lie nearer to the
                // background; one half that still looks like skin keeps it.
                if (en < e1) {
                    if (c0 && c1) {
                        const float mean[2] = {0.5f * (q0[0] + q1[0]), 0.5f * (q0[1] + q1[1])};
                        keep_background(mean);
                    }
                    return false;
                }
            }
        } else if (w0 == 0.0f && w1 == 0.0f) {
            return false;
        }
        const float cells = w0 * static_cast<float>(s.counts[0]) + w1 * s.counts[1];
        if (!(cells > 0.0f)) return false;
        out[0] = point[0];
        out[1] = point[1];
        // The score sum over the cell count is a mean score of at most 1, so a large face gains
        // nothing by size alone. Confidence 0.8, a sum of 30 and 60 cells give 0.4.
        out[2] = face.confidence * weight_basis / cells;
        return std::isfinite(out[0]) && std::isfinite(out[1]) && std::isfinite(out[2]);
    }
};

uint64_t exit_delay(const awb_frame_inputs &in, const awb_state &awb) {
    const uint32_t d = awb.config.block.face_exit_delay_us;
    return awb_face_exit_delay(in, d);
}

// Forgets the old samples, so the point goes out as measured and smoothing starts again from it.
void restart(temporal_filter *f, const float point[3], float out[3], uint64_t now) {
    filter_reset_f(f, nullptr);
    filter_put_data_f(f, point, now, 0, 1);
    std::copy_n(point, 3, out);
}

// The output is read after the sample went in, so it already includes this frame.
void add(temporal_filter *f, const float point[3], float out[3], uint64_t now) {
    filter_put_data_f(f, point, now, 0, 1);
    filter_get_data_f(f, out);
}

}  // namespace

// Measures each confident face, keeps the one with the highest weight and runs it through the face
// filter. With no face measured, skin mode 2 may supply the filtered point of the last face while
// its hold lasts.
void awb_face_skin_point(const awb_frame_inputs &in, awb_state &awb, float out[3],
                         float &confidence) {
    // Zeros mean "no point"; awb_face_correct corrects only when all three values are positive.
    out[0] = out[1] = out[2] = 0.0f;
    confidence = 0.0f;
    const face_analysis *faces = in.faces_analysed;
    if (!faces) return;
    face_pass fp{in, awb, *faces, {0.0f, 0.0f}, 0.0f};
    polygon_vertex centre{};
    if (awb_skin_centre(awb, centre)) {
        fp.ref[0] = centre.x;
        fp.ref[1] = centre.y;
    }
    const float r = awb.config.block.skin_radius;
    // The reach is the skin radius times the square root of 2: a radius of 0.2 gives 0.08, a
    // distance of about 0.283.
    fp.r2 = 2.0f * r * r;
    const awb_tuning_block &b = awb.config.block;
    int32_t chosen = -1;
    const uint32_t n = std::min(faces->face_count, uint32_t{ATBX_FACES_MAX});
    if (awb_face_grid(in)) {
        for (uint32_t i = 0; i < n; ++i) {
            const face_entry &face = faces->entries[i];
            if (!(face.confidence > b.face_confidence_floor)) continue;
            float p[3];
            if (!fp.measure(i, p)) continue;
            // The first measured face is taken whatever its weight; later ones must be strictly
            // stronger, so the earlier face wins a tie.
            if (chosen < 0 || p[2] > out[2]) {
                std::copy_n(p, 3, out);
                confidence = face.confidence;
                chosen = static_cast<int32_t>(i);
            }
        }
    }
    const uint64_t now = in.timestamp_us;
    const polygon_vertex &qgw = awb.estimates[awb_grey_world].point;
    const float qgw_now[2] = {qgw.x, qgw.y};
    if (chosen >= 0) {
        const face_entry &face = faces->entries[chosen];
        if (temporal_filter *f = awb.face_filter) {
            // Loaded with the new point, so an empty filter that writes nothing yields a distance
            // of 0 rather than a false jump.
            float filtered[3] = {out[0], out[1], out[2]};
            filter_get_data_f(f, filtered);
            const float d_f = squared(out, filtered);
            // Judges whether the light changed since the last measured face, by a quick grey-world
            // shift of more than 0.1.
            const bool moved = squared(qgw_now, awb.quick_grey_at_face) > same_point;
            const bool stored_id = awb.face_id >= 0;
            const bool same = stored_id && face.id == awb.face_id;
            // A copy, because restart and add take the sample and write to out in the same call.
            const float point[3] = {out[0], out[1], out[2]};
            if (!moved || d_f <= same_point) {
                awb.face_jump = 0;
                // Has to be read before face_hold_time_us is renewed below, or no face would count
                // as stale.
                const bool stale = now - awb.face_hold_time_us > exit_delay(in, awb);
                if (stored_id && !same && (d_f > same_point || stale))
                    restart(f, point, out, now);
                else
                    add(f, point, out, now);
            } else if (same) {
                // The same face changed colour along with the scene, which points to a new light.
                // The flag makes awb_face_correct restart its own filter too.
                awb.face_jump = 1;
                restart(f, point, out, now);
            } else if (stored_id) {
                // A different face in a changed scene restarts only this filter; the corrected
                // white point stays smoothed.
                awb.face_jump = 0;
                restart(f, point, out, now);
            } else {
                add(f, point, out, now);
            }
        }
        awb.face_id = face.id;
        const int32_t rect[4] = {face.face_rect.x0, face.face_rect.y0, face.face_rect.x1,
                                 face.face_rect.y1};
        add_record(awb.mkn, debug_records.awb_face_rectangle, rect, 4);
        // Starts the hold afresh. Together with the grey world stored below, it is what later
        // frames without a face are judged against.
        awb.face_hold_time_us = now;
        awb.quick_grey_at_face[0] = qgw_now[0];
        awb.quick_grey_at_face[1] = qgw_now[1];
    } else if (b.skin_mode == 2) {
        const float *st = awb.quick_grey_at_face;
        // The small-value tests come first and guard the divisions. The relative changes of both
        // channels are added: 0.6 stored against 0.5 now counts 0.2 and alone exceeds the limit.
        const bool lost =
            qgw_now[0] <= 0.0001f || qgw_now[1] <= 0.0001f ||
            std::fabs(st[0] / qgw_now[0] - 1.0f) + std::fabs(st[1] / qgw_now[1] - 1.0f) > 0.1f;
        if (lost) {
            // An id of -1 also bars the reuse of the filtered point below.
            awb.face_id = -1;
            filter_reset_f(awb.face_filter, nullptr);
            filter_reset_f(awb.face_result_filter, nullptr);
        }
        const uint32_t held = awb.face_filter ? filter_get_count(awb.face_filter) : 0;
        // A full filter is needed, or with a lock value set just one sample, and the hold must not
        // have run out.
        if ((held >= full_face_filter || (b.lock_value != 0 && held > 0)) && awb.face_id >= 0 &&
            now - awb.face_hold_time_us < exit_delay(in, awb))
            filter_get_data_f(awb.face_filter, out);
    }
    std::copy_n(out, 3, awb.stored_face_result);
    // Stays 0 for a point taken from the filter alone, by which awb_face_correct knows that no
    // face was measured.
    awb.stored_face_result[3] = confidence;
    awb.use_stored_face = 1;
}

}  // namespace zo

extern "C" void awb_face_white_point(atbx_frame *frame, awb_state *awb, float out[3],
                                     float *confidence) {
    if (!awb || !out) return;
    float c = 0.0f;
    zo::awb_face_skin_point(awb_read_frame_inputs(zo::frame_view(frame)), *awb, out, c);
    // The confidence is optional; out is filled either way.
    if (confidence) *confidence = c;
}
