// The depth search of one frame: each region's estimate (smoothed over time
// once focus is reached), the regions' targets, the chosen defocus, its
// tolerance band, and then the direct move (status 5), the end of the search
// (3 or 4), or only a direction for the contrast search.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "af/af_depth.h"
#include "af/af_numeric.h"
#include "af/af_search.h"
#include "toolkit/temporal_filter.h"

namespace zo {

// 2 for the centre cell(s), 0 for the four corners, 1 otherwise.
int depth_cell_class(uint32_t i, uint32_t c, uint32_t r) {
    if (c == 0 || r == 0) return 1;
    const uint32_t x = i % c, y = i / c;
    const bool cx = c % 2 ? x == c / 2 : (x == c / 2 - 1 || x == c / 2);
    const bool cy = r % 2 ? y == r / 2 : (y == r / 2 - 1 || y == r / 2);
    if (cx && cy) return 2;
    if ((x == 0 || x == c - 1) && (y == 0 || y == r - 1)) return 0;
    return 1;
}

// Targets descending; a target that is not a number goes last, and equal
// targets keep the region order.
bool depth_candidate_before(const depth_candidate &a, const depth_candidate &b) {
    const bool an = std::isnan(a.target), bn = std::isnan(b.target);
    if (an != bn) return bn;
    if (!an && a.target != b.target) return a.target > b.target;
    return a.region < b.region;
}

namespace {

constexpr uint8_t face_id_without_depth = 8;
constexpr int32_t rel_change_moving = 12;
constexpr uint8_t blend_frames = 11;
constexpr uint32_t confirmation_frames = 3;
// Where the depth search's approach ends on the side still to go: once a
// confident grid asks for one position (the last move concludes it), and once
// weak regions alone ask for none (the band's end lies below half a position,
// so that it rounds to none), since their estimates come scaled by a
// confidence under a half and one position asked is several still to go.
constexpr float approach_end_confident = 1.0f;
constexpr float approach_end_weak = 0.25f;

struct band {
    float lo = 0.0f;
    float hi = 0.0f;
};

float lens_span_a(const af_state &af) {
    return float(int64_t{zo::af_range_position(af, 7)} - zo::af_range_position(af, 1));
}

bool face_blocks_depth(const af_state &af) {
    return af.window.face_window &&
           (af.tuning.depth_flags[1] == 0 || af.face_id == face_id_without_depth);
}

// Motion widens the bands: 1 when still, up to 3 for strong motion.
float motion_gain(const af_state &af) {
    const int32_t m =
        static_cast<int8_t>(af.motion_ring[static_cast<uint32_t>(af.frame_count) % 2]);
    if (m <= 14) return 1.0f;
    if (m >= 100) return 3.0f;
    return 1.0f + 2.0f * float(m - 14) / 86.0f;
}

// The exposure still moves (the first rule of the exposure-convergence test).
bool exposure_moving(const af_state &af) {
    const float f = af.search.focus_change_factor;
    const float e = float(af.exposure_ring[static_cast<uint32_t>(af.frame_count) % 5]);
    const int64_t tol = static_cast<int64_t>(0.01f * e * f);
    return std::llabs(int64_t{af.exposure_change}) > tol;
}

void reset_filters(depth_region &r) {
    filter_reset_f(r.long_filter, nullptr);
    filter_reset_f(r.short_filter, nullptr);
    filter_reset_f(r.square_filter, nullptr);
    r.above_run = r.below_run = 0.0f;
    r.blend_countdown = 0;
}

float filter_mean(const temporal_filter *f, float fallback) {
    float out = fallback;
    filter_get_data_f(f, &out);
    return out;
}

// In focus, one region's defocus is held to its recent mean; a run of
// outlying frames switches to the short mean and blends back over 11 frames.
float smooth(depth_region &r, float v) {
    const float square = v * v;
    filter_put_data_f(r.long_filter, &v, 0, 0, 0);
    filter_put_data_f(r.short_filter, &v, 0, 0, 0);
    filter_put_data_f(r.square_filter, &square, 0, 0, 0);
    const float mean = filter_mean(r.long_filter, v);
    const float short_mean = filter_mean(r.short_filter, v);
    // Rounding can make the variance a hair negative.
    const float sigma =
        std::sqrt(std::max(0.0f, filter_mean(r.square_filter, square) - mean * mean));
    if (v > mean + sigma) {
        r.above_run += 1.0f;
        r.below_run = 0.0f;
    } else if (v < mean - sigma) {
        r.below_run += 1.0f;
        r.above_run = 0.0f;
    } else {
        r.above_run = r.below_run = 0.0f;
    }
    if (r.above_run + r.below_run > 3.0f) {
        r.blend_countdown = blend_frames;
        return short_mean;
    }
    if (r.blend_countdown == 0) return mean;
    const float b = float(r.blend_countdown) / float(blend_frames);
    --r.blend_countdown;
    return mean * (1.0f - b) + short_mean * b;
}

void estimate_regions(af_state &af, uint32_t k) {
    af_depth_search &ds = af.depth;
    const bool in_focus = af.results.status == af_status_success;
    const bool restart = in_focus && ds.reset;
    double sum = 0.0, weight = 0.0, high_sum = 0.0, high_weight = 0.0;
    for (uint32_t i = 0; i < ds.region_count; ++i) {
        depth_region &r = ds.regions[i];
        depth_estimate &e = r.estimate[k];
        e.status = get_defocus_result(&r, uint16_t(r.cells), &af.range_a,
                                      af.tuning.depth_parameters, &e.defocus, &e.weight);
        if (!in_focus || restart)
            reset_filters(r);
        else if (e.status != depth_status_none)
            e.defocus = smooth(r, e.defocus);
        if (e.status == depth_status_none) continue;
        const float w = std::max(e.weight, 0.0f);
        sum += double(e.defocus) * w;
        weight += w;
        const float w1 = std::clamp(e.weight + 1.0f, 0.0f, 1.0f);
        high_sum += double(r.high_confidence_mean) * w1;
        high_weight += w1;
    }
    if (restart) ds.reset = 0;
    depth_estimate &fe = ds.frame_estimate[k];
    fe = {};
    if (static_cast<int32_t>(weight + 0.5) > 0) fe = {float(sum / weight), float(weight), 2};
    ds.high_confidence_average = {};
    if (static_cast<int32_t>(high_weight + 0.5) > 0)
        ds.high_confidence_average = {float(high_sum / high_weight), float(high_weight), 1};
}

void target_regions(af_state &af, int32_t p, uint32_t k) {
    af_depth_search &ds = af.depth;
    // A: the frame's defocus estimate (the regions' weighted mean), this
    // frame's and the previous one's.
    const float A = ds.frame_estimate[k].defocus;
    const float A_previous = ds.frame_estimate[1 - k].defocus;
    const float frame_weight = ds.frame_estimate[k].weight;
    const float moved = float(std::llabs(int64_t{p} - af.search.previous_position));
    ds.confident_count = ds.result_count = 0;
    for (uint32_t i = 0; i < af_depth_max_regions; ++i) ds.candidates[i] = {};
    // Without a frame estimate a region proposes the high-confidence average
    // over all regions, which the regions around the subject fill: where a
    // region is sure of its band, that average reads the lens in focus
    // several positions short of the subject the sure region sees, and an
    // approach ended there. Each region then proposes its own
    // high-confidence mean, and the choice below takes the subject's. Weak
    // regions alone keep the average: their own means are too unsure to move
    // the lens by.
    bool sure_region = false;
    for (uint32_t i = 0; i < ds.region_count; ++i)
        sure_region = sure_region || ds.regions[i].estimate[k].status == depth_status_confident;
    for (uint32_t i = 0; i < ds.region_count; ++i) {
        depth_region &r = ds.regions[i];
        const depth_estimate &e = r.estimate[k];
        if (e.status == depth_status_none) continue;
        // When the high-confidence average has no weight either, there is no
        // target, and taking its empty value as one would report focus where
        // the lens is.
        const bool frame_estimate_empty = static_cast<int32_t>(frame_weight + 0.5f) < 1;
        if (frame_estimate_empty && !ds.high_confidence_average.valid) continue;
        // v: the region's defocus, w its weight; s below: how much of the
        // change since the last frame the lens move or the frame's estimate
        // explains.
        float v = e.defocus;
        const float w = e.weight;
        const float v_previous = r.estimate[1 - k].defocus;
        // Only a change of the estimate that the lens move or the frame's
        // estimate explains is taken at once; equal estimates need no blend.
        if (!af.window.window_changed && w > 0.0001f && v != v_previous) {
            const float sign = A - A_previous > 0.0f ? 1.0f : -1.0f;
            const float s = std::max(moved, std::fabs(A - A_previous)) * sign / (v - v_previous);
            if (s <= 0.0f)
                v = std::min(v, v_previous);
            else if (s < 1.0f)
                v = s * v + (1.0f - s) * std::min(v, v_previous);
        }
        ++ds.result_count;
        if (e.status == depth_status_confident) ++ds.confident_count;
        // c: the region's confidence; q how far it lies above 0.57; n the
        // band end's defocus when negative; rr the frame estimate's share of
        // the two, at most all of it: where the band ends a little on the far
        // side of an estimate on the near side, the quotient grows without
        // bound and would send the target far beyond the band's end, the lens
        // back past where it came from; beta how much the region's own value
        // counts, less its saturation.
        const float c = r.confidence;
        const float q = c >= 1.0f ? 1.0f : c <= 0.57f ? 0.0f : (c - 0.57f) / 0.43f;
        const float n = float(std::min(r.value_band_end, 0));
        const float reach = float(r.value_band_end) + A;
        const float rr = reach != 0.0f ? std::clamp(A / reach, 0.0f, 1.0f) : 0.0f;
        const float s_sat = r.saturation <= 0.0f ? 0.0f : std::min(1.0f, r.saturation / 0.1f);
        const float beta = w >= 0.0f ? std::max(0.0f, w - s_sat) : 0.0f;
        const float pooled =
            sure_region ? r.high_confidence_mean : ds.high_confidence_average.value;
        const float target =
            frame_estimate_empty ? pooled : beta * (v + n * q * rr) + (1.0f - beta) * A;
        int64_t t = round_to_integer(target);
        if (p + t > zo::af_range_position(af, 9))
            t = int64_t{zo::af_range_position(af, 9)} - p;
        else if (p + t < zo::af_range_position(af, 0))
            t = int64_t{zo::af_range_position(af, 0)} - p;
        r.target = float(t);
        ds.candidates[i] = {float(t), w, e.status, i};
    }
}

int32_t choose_defocus(af_state &af) {
    af_depth_search &ds = af.depth;
    const uint32_t n = ds.region_count;
    if (ds.result_count == 0) return 0;
    int32_t best = -1;
    for (uint32_t i = 0; i < n; ++i) {
        const depth_candidate &c = ds.candidates[i];
        if (c.status == depth_status_none) continue;
        if (best < 0 || c.target > ds.candidates[best].target) best = int32_t(i);
    }
    // D: the frame's defocus, the largest target unless a centre region leads.
    float D = ds.candidates[best].target;
    if (n > 8 && (uint32_t(ds.confident_count) > n / 4 || uint32_t(ds.result_count) > n / 3)) {
        const uint32_t largest_region = ds.candidates[best].region;
        std::sort(ds.candidates, ds.candidates + n, depth_candidate_before);
        const uint32_t cols = ds.window_columns_used, rows = ds.window_rows_used;
        const auto first = [&](auto &&accept) -> const depth_candidate * {
            for (uint32_t i = 0; i < n; ++i)
                if (accept(ds.candidates[i])) return &ds.candidates[i];
            return nullptr;
        };
        const auto centre = [&](const depth_candidate &c) {
            return c.status != depth_status_none && depth_cell_class(c.region, cols, rows) == 2;
        };
        const auto inner = [&](const depth_candidate &c) {
            return c.status != depth_status_none && depth_cell_class(c.region, cols, rows) == 1;
        };
        const depth_candidate *chosen = nullptr;
        if (af.tuning.depth_flags[0] == 0) {
            chosen = first([&](const depth_candidate &c) {
                return centre(c) || (inner(c) && c.status == depth_status_confident);
            });
        } else if (depth_cell_class(largest_region, cols, rows) != 2) {
            chosen = first(centre);
            if (!chosen && depth_cell_class(largest_region, cols, rows) != 1) chosen = first(inner);
        }
        if (chosen) D = chosen->target;
    }
    return round_to_integer(D);
}

// The band of an approach from one side (1: the subject lies nearer, -1:
// farther): wide beyond the subject, narrow on the side still to go. A
// region's defocus comes scaled by its confidence, so a grid of medium
// confidence asks for a fraction of the way each frame: a band of a few
// positions on the side still to go would end the approach that many
// positions over its confidence short of the subject and report focus there.
band approach_band(const af_depth_search &ds, int side, float scale) {
    const float end = ds.confident_count > 0 ? approach_end_confident : approach_end_weak;
    const float ahead = std::min(0.0025f * scale, end);
    return side > 0 ? band{-0.0125f * scale, ahead} : band{-ahead, 0.0125f * scale};
}

// The idle band, widened by the motion gain G.
band idle_band(const af_state &af, float G) {
    const float scale = af.tuning.depth_parameters[0] * lens_span_a(af) * G;
    return {-0.01f * scale, 0.0125f * scale};
}

bool inside(const band &b, float D) {
    return D > b.lo && D < b.hi;
}

// The way the lens moves to take up a defocus reading.
int32_t direction_of(int32_t D) {
    return D < 1 ? 1 : -1;
}

struct bands {
    band inner;
    band outer;  // the caller window's band while the exposure settles
    float rho = 0.0f;
};

// D: the frame's chosen defocus; A: its defocus estimate.
bands tolerance_bands(af_state &af, int32_t D, float A, bool exposure_settling) {
    af_depth_search &ds = af.depth;
    // span: infinity to 100 mm; G: the motion gain that widens every band.
    const float span = lens_span_a(af);
    const float G = motion_gain(af);
    const int32_t status = af.results.status;
    bands b;
    if (status == af_status_depth_search || status == af_status_idle) {
        const float scale = af.tuning.depth_parameters[0] * span * G;
        if (status == af_status_depth_search) {
            const float tau = 0.025f * span;
            if (!ds.positive_side && !ds.negative_side) {
                (D >= 0 ? ds.positive_side : ds.negative_side) = 1;
            } else if (ds.positive_side && float(D) < -tau) {
                ds.positive_side = 0;
                ds.negative_side = 1;
            } else if (ds.negative_side && float(D) > tau) {
                ds.negative_side = 0;
                ds.positive_side = 1;
            }
            b.inner = approach_band(ds, ds.positive_side ? 1 : -1, scale);
        } else {
            ds.positive_side = ds.negative_side = 0;
            b.inner = idle_band(af, G);
        }
        if (af.window.user_window && exposure_settling) {
            const int32_t half = af.search.coarse_step >> 1;
            const int32_t minus_half = (-af.search.coarse_step) >> 1;
            b.outer = {std::min(b.inner.lo, float(minus_half)), std::max(b.inner.hi, float(half))};
        }
        return b;
    }
    const bool no_defocus = std::abs(D) <= 0;
    b.rho = no_defocus ? 0.0f : A / float(D);
    // rho: the estimate's share of the chosen defocus, f = 1 - rho; L: the
    // frame's lux; a: the band's low end and g the gain of its high end, both
    // by lux.
    const float f = no_defocus ? 1.0f : 1.0f - b.rho;
    const float L = float(af_lux(af));
    float a, g;
    if (L > 100.0f) {
        a = -0.03f;
        g = 1.0f;
    } else if (L >= 100.0f) {
        a = -0.0495f;
        g = 1.65f;
    } else if (L <= 10.0f) {
        a = -0.081f;
        g = 2.7f;
    } else {
        g = 2.7f - 1.05f * (L - 10.0f) / 90.0f;
        a = -0.03f * g;
    }
    const uint32_t u = af.scene_change_multiplier_in_use;
    const uint32_t base = af.tuning.scene_change_multiplier;
    // M: the scene-change multiplier in use as a factor, 1 to 4.
    float M = 1.0f;
    if (u >= 2048)
        M = 4.0f;
    else if (u > base)
        M = 1.0f + 3.0f * float(u - base) / float(2048 - base);
    if (af.stable_face) M = 1.0f;
    a *= M;
    // h: the high end's share of the span, by f.
    const float h = f <= 1.0f ? 0.04f : f >= 2.0f ? 0.08f : 0.04f * f;
    const float scale = af.tuning.depth_parameters[1] * span * G;
    b.inner = {a * scale, g * h * M * scale};
    ds.positive_side = ds.negative_side = 0;
    // In focus the band is wide, so that the lens does not chase the grid's
    // noise; a move towards a subject that moved goes on as an approach.
    if (status == af_status_success && ds.refocus_side != 0)
        b.inner = approach_band(ds, ds.refocus_side, af.tuning.depth_parameters[0] * span * G);
    return b;
}

// The success of the depth search: the lens goes to p + D and the search ends.
void conclude(af_state &af, int32_t p, int32_t D) {
    af.next_position = saturate_i32(int64_t{p} + D);
    af.results.lens_action = 1;
    af.results.status = af_status_success;
    af.search.concluded = 1;
    // The idle watch takes this frame's scene as the settled one, and a
    // search that was asked for has been done.
    af.search.stopped = 1;
    af.restart_pending_count = 0;
    af.peak_state.chosen_region = -1;
    if (af.window.face_window) {
        af.face_window_saved = af.applied_window;
        af.face_window_stored = 1;
    }
}

void request_move(af_state &af, int32_t p, int32_t D) {
    af.next_position = saturate_i32(int64_t{p} + D);
    af.results.lens_action = 1;
}

// The depth search takes the lens: the first move of an approach.
void start_approach(af_state &af, int32_t p, int32_t D) {
    request_move(af, p, D);
    af.results.status = af_status_depth_search;
    af.results.final_position_reached = 0;
}

// Regions enough of the window agree with the band although D does not.
bool regions_inside(const af_state &af, const band &b) {
    const af_depth_search &ds = af.depth;
    uint32_t count = 0;
    // The candidates are the regions with a target (in any order).
    for (uint32_t i = 0; i < ds.region_count; ++i) {
        const depth_candidate &c = ds.candidates[i];
        if (c.status == depth_status_none) continue;
        const float t = float(round_to_integer(c.target));
        if (inside(b, t)) ++count;
    }
    // At least one: with fewer than two regions the share rounds to none.
    return count >= std::max<uint32_t>(1, (3 * ds.region_count) >> 2);
}

// The caller's window moved the lens while its centre stayed: the depth
// search waits.
int32_t caller_window_wait(af_state &af, int32_t p) {
    const int32_t n = af_search_regions(af);
    const af_region_layout &l = af.layout;
    uint32_t changed = 0;
    bool central = false;
    for (int32_t r = 0; r < n; ++r) {
        if (l.mask && af_mask_test(l.mask, r)) continue;
        if (af.fv_descriptors.rel_change1[r] <= rel_change_moving) continue;
        ++changed;
        central =
            central || r == l.centre || r == l.above || r == l.below || r == l.left || r == l.right;
    }
    if (changed >= af.window.quarter_count && central) return 0;
    af.depth.waiting = 1;
    af_reinit(&af);
    const int32_t d = p - af.search.previous_position;
    return d > 0 ? 1 : d < 0 ? -1 : 0;
}

// A depth search that can no longer run ends, so that the contrast search can
// take over: the grid may vanish or the mode change while the lens is on its
// way.
bool depth_search_ended(af_state &af) {
    if (af.focus_mode != af_mode_auto_no_depth && af.window.depth.cell_count != 0 &&
        !face_blocks_depth(af))
        return false;
    if (af.results.status == af_status_depth_search) af_reinit(&af);
    return true;
}

// Whether the frame ends before the grid is read, with the value it returns
// in out; settling is set while the caller's window waits on a moving
// exposure.
bool waits_before_reading(af_state &af, int32_t p, bool &settling, int32_t &out) {
    af_depth_search &ds = af.depth;
    const af_results &res = af.results;
    out = 0;
    if (res.status != af_status_success) ds.refocus_side = 0;
    if (!af.window.user_window) {
        ds.converging = ds.converged = ds.waiting = 0;
    } else {
        if (ds.waiting) return true;
        if (res.status == af_status_idle || res.status == af_status_depth_search) {
            if (exposure_moving(af)) {
                settling = true;
            } else {
                ds.converged = 0;
                if (p != af.search.previous_position) {
                    const int32_t d = caller_window_wait(af, p);
                    if (ds.waiting) {
                        out = d;
                        return true;
                    }
                }
            }
        }
    }
    return ds.converged || ds.converging;
}

// What the frame reads of the grid.
struct grid_reading {
    uint32_t k;  // this frame's slot of the two-frame history
    bands b;
    float A;             // the frame's defocus estimate
    int32_t status;      // the status the frame started with
    int32_t reading;     // the grid's own reading, before the band takes it for none
    int32_t direction;   // of a move, from the reading outside the band
    bool previous_read;  // the previous frame read the grid too
};

// The frame's defocus D against the inner band: inside it reads none and the
// direction is 1. Gives the direction of a move.
int32_t confirm_outside(af_state &af, uint32_t k, const bands &b, int32_t &D) {
    af_depth_search &ds = af.depth;
    bool outside = !inside(b.inner, float(D));
    if (outside && !is_valid_roi(&af.window) && regions_inside(af, b.inner)) outside = false;
    if (!outside) {
        D = ds.defocus[k] = 0;
        ds.positive_count = ds.negative_count = 0;
        return 1;
    }
    const int32_t direction = direction_of(D);
    if (af.results.status == af_status_success && ds.refocus_side == 0) {
        // In focus, one outlying frame does not move the lens: three of a
        // sign are counted first.
        if (ds.positive_count < confirmation_frames && ds.negative_count < confirmation_frames) {
            ++(D < 1 ? ds.negative_count : ds.positive_count);
            D = ds.defocus[k] = 0;
        } else {
            ds.positive_count = ds.negative_count = 0;
        }
    }
    return direction;
}

// This frame's or the last one's defocus lies outside the band: the lens
// holds inside the caller window's band or moves. Whether the frame ends
// here, with the value it returns in out.
bool moves_outside_band(af_state &af, int32_t p, int32_t hint, const grid_reading &g, int32_t &D,
                        int32_t &out) {
    af_depth_search &ds = af.depth;
    const bands &b = g.b;
    const int32_t status = g.status;
    // P: the previous frame's defocus. Where that frame waited out a move,
    // its slot holds a reading from before the move, which, outside the band,
    // would keep the search moving on every frame, the lens asked to stay
    // where it stands each time: D stands alone.
    const int32_t P = g.previous_read ? ds.defocus[1 - g.k] : D;
    const int32_t lo = round_to_integer(b.inner.lo), hi = round_to_integer(b.inner.hi);
    if (!(std::max(P, D) > hi || std::min(P, D) < lo)) return false;
    if (status != af_status_idle && status != af_status_depth_search && b.rho < -0.0001f &&
        D > hi) {
        D = saturate_i32(std::max(double(D) + g.A, double(b.inner.hi)));
        ds.defocus[g.k] = D;
    }
    const int32_t lo2 = round_to_integer(b.outer.lo), hi2 = round_to_integer(b.outer.hi);
    const bool held = P < D ? (D < hi2 && P > lo2) : (P < hi2 && std::min(P, D) > lo2);
    if (held) {
        ds.converged = 1;
        af.results.status = af_status_idle;
        out = 0;
        return true;
    }
    if (hint != 0) return false;
    if (status == af_status_idle) {
        start_approach(af, p, D);
    } else if (status == af_status_success && !af.window.user_window && ds.confident_count == 0) {
        // Only weak regions: their estimates come scaled by a low
        // confidence and ask for a fraction of the way, so the move
        // is the start of an approach, as from idle, not its end; in
        // focus it would hold success with the lens short of a
        // subject that moved.
        start_approach(af, p, D);
        ds.reset = 1;
    } else if (status == af_status_success && !af.window.user_window) {
        conclude(af, p, D);
        // The smoothed estimates were measured from the old position.
        ds.reset = 1;
        // A move of nothing (the last frame's reading outside, this one's
        // inside) has no side to go on to: an approach from it would take
        // the grid's noise on one side for a subject there.
        if (ds.refocus_side == 0 && D != 0) ds.refocus_side = D > 0 ? 1 : -1;
    } else {
        request_move(af, p, D);
    }
    out = g.direction;
    return true;
}

// Settled: both frames inside the band, or the contrast search asks.
int32_t settle(af_state &af, int32_t p, const grid_reading &g, int32_t D) {
    af_depth_search &ds = af.depth;
    const int32_t status = g.status;
    const int32_t direction = g.direction;
    int32_t result = 0;
    if (status == af_status_depth_search) {
        if (ds.result_count == 0) {
            if (af.search.status_copy == af_status_failed) {
                request_move(af, p, D);
                af.results.status = af_status_failed;
                af.search.concluded = 1;
            } else {
                af_reinit(&af);
            }
        } else if (!af.window.user_window || p != af.search.previous_position) {
            conclude(af, p, D);
        } else {
            ds.converging = 1;
            af_reinit(&af);
            result = direction;
        }
    } else if (status == af_status_success && ds.refocus_side != 0) {
        // The approach after a move in focus has settled: its last move.
        ds.refocus_side = 0;
        if (D != 0) {
            conclude(af, p, D);
            ds.reset = 1;
        }
    } else if (status == af_status_idle && ds.confident_count > 0) {
        // From idle, focus is reported where the lens stands only on the
        // frame's estimate, the confident regions' own reading. Without it
        // every region proposes the high-confidence average over all
        // regions, which the regions around the subject fill: that reads
        // in focus several positions off it (its estimates come scaled by a
        // confidence under a half), and the contrast search, which a scene
        // change has just asked for, would never run. Nor is it reported
        // where the band, only as motion widens it, takes the grid's reading
        // for none: the grid still reads the lens off focus there, and the
        // approach starts as from a reading outside the band.
        if (!af.window.user_window) {
            const bool sure = ds.frame_estimate[g.k].status == depth_status_confident;
            if (sure && inside(idle_band(af, 1.0f), float(g.reading - D))) {
                conclude(af, p, D);
            } else if (sure) {
                start_approach(af, p, g.reading);
                return direction_of(g.reading);
            }
        } else {
            ds.converging = 1;
            result = direction;
        }
    } else if (status == af_status_idle && ds.result_count > 0) {
        af.results.status = af_status_depth_search;
    }
    if (std::abs(int64_t{D}) > round_to_integer(0.0125f * lens_span_a(af))) result = direction;
    return result;
}

}  // namespace

}  // namespace zo

extern "C" int32_t do_depth_search(af_state *af_ptr, int32_t p, int32_t hint) {
    using namespace zo;
    if (!af_ptr) return 0;
    af_state &af = *af_ptr;
    af_depth_search &ds = af.depth;
    const uint32_t k = static_cast<uint32_t>(af.frame_count) % 2;
    if (depth_search_ended(af)) return 0;
    bool settling = false;
    int32_t out = 0;
    if (waits_before_reading(af, p, settling, out)) return out;

    estimate_regions(af, k);
    target_regions(af, p, k);
    // D: the frame's chosen defocus.
    int32_t D = choose_defocus(af);
    ds.defocus[k] = D;
    grid_reading g{};
    g.k = k;
    const auto frame = static_cast<uint8_t>(af.frame_count);
    g.previous_read = static_cast<uint8_t>(frame - ds.read_frame) == 1;
    ds.read_frame = frame;
    g.A = ds.frame_estimate[k].defocus;
    g.b = tolerance_bands(af, D, g.A, settling);
    g.status = af.results.status;
    g.reading = D;
    g.direction = confirm_outside(af, k, g.b, D);
    if (moves_outside_band(af, p, hint, g, D, out)) return out;
    return settle(af, p, g, D);
}
