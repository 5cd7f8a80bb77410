// The classes of a family's requests and the frames of its misses.
#include "sim/af_family_misses.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace sim {

namespace {

// The values index class_names and the rows of counts, so a new class needs its name at the same
// place in class_names and must stand before class_count, which sizes both arrays.
enum miss_class {
    held,
    success_near,  // within a fine step, not half
    success_off,   // more than a fine step off
    failed_near,   // failed with the lens once within half a fine step of the peak
    failed_close,  // within two fine steps, never half
    failed_far,    // never within two fine steps
    no_outcome,
    class_count
};

constexpr const char *class_names[class_count] = {"held",
                                                  "success<=1fine",
                                                  "success>1fine",
                                                  "failed,was-at-peak",
                                                  "failed,came<=2fine",
                                                  "failed,never<=2fine",
                                                  "no-outcome"};

// The starts draw_af_family spreads: over the travel, then 1, 3 and 8 fine
// steps either side of focus.
constexpr int start_kinds = 7;
constexpr const char *start_names[start_kinds] = {"travel", "-8", "-3", "-1", "+1", "+3", "+8"};

// Out of every eight requests the first two share column 0 and the other six take columns 1 to 6,
// in the order of start_names. Request 13 gives k = 5 and so column 4, "+1". The cycle has to
// match the one draw_af_family uses for its starts.
int start_kind(int request) {
    const int k = request % 8;
    return k < 2 ? 0 : k - 1;
}

struct request_facts {
    miss_class kind = no_outcome;
    double closest = 0.0;  // fine steps, before the outcome
    int moves = 0;         // lens moves before the outcome
};

request_facts facts_of(const af_family_draw &d, const af_request_outcome &o) {
    request_facts f;
    const double fine = d.fine_step;
    f.closest = 1e9;
    // frames counts from 1, so an outcome on frame 5 leaves trace entries 0 to 3 before it; with
    // no outcome the whole trace counts. An outcome on frame 1 leaves nothing to look at, so
    // closest stays at 1e9 and a failure there is classed failed_far.
    const size_t before = o.frames > 0 ? static_cast<size_t>(o.frames - 1) : o.trace.size();
    for (size_t i = 0; i < before && i < o.trace.size(); ++i) {
        const af_request_frame &t = o.trace[i];
        f.closest = std::min(f.closest, std::fabs(t.lens - t.peak) / fine);
        if (i > 0 && t.lens != o.trace[i - 1].lens) ++f.moves;
    }
    if (o.frames <= 0) return f;
    // Status 3 is judged by where the outcome sent the lens, any other outcome by how near the
    // lens came earlier. With a fine step of 6, a success 3 positions off is held, 5 off is
    // success_near and 7 off is success_off.
    if (o.status == 3)
        f.kind = o.error <= fine / 2.0 ? held : o.error <= fine ? success_near : success_off;
    else
        f.kind = f.closest <= 0.5 ? failed_near : f.closest <= 2.0 ? failed_close : failed_far;
    return f;
}

void print_trace(std::FILE *out, int request, const af_family_draw &d,
                 const af_request_outcome &o) {
    const focus_curve_options &c = d.curve;
    std::fprintf(out,
                 "  request %d: start %d peak %.0f fine %.0f width %.1f far %.1f noise %.3f "
                 "second %.0f x%.2f drift %.2f backlash %.2f -> status %d frame %d lens %.0f "
                 "error %.1f\n   ",
                 request, d.start, c.focus_position, d.fine_step, c.width_positions,
                 c.far_width_positions, c.peak_noise, c.second_position, c.second_height,
                 c.drift_per_frame, c.backlash_positions, o.status, o.frames, o.lens, o.error);
    for (const af_request_frame &t : o.trace) {
        const double rise = focus_curve_rise(c, t.lens, t.peak) / c.peak;
        std::fprintf(out, " %d:%d(%.2f)", t.status, t.lens, rise);
        if (t.next != t.lens) std::fprintf(out, ">%d", t.next);
    }
    std::fprintf(out, "\n");
}

}  // namespace

af_family_rates print_af_family_misses(std::FILE *out, af_family f, int requests, uint64_t seed,
                                       int traces) {
    std::array<std::array<int, start_kinds>, class_count> counts{};
    std::array<int, class_count> printed{};
    double moves = 0.0, frames = 0.0;
    int request = 0;
    // The visitor keeps its own request number, so this relies on run_af_family calling it once
    // per request, in order from 0; a skipped or reordered call would put the counts in the wrong
    // start columns.
    const af_family_rates rates =
        run_af_family(f, requests, seed, [&](const af_family_draw &d, const af_request_outcome &o) {
            const request_facts k = facts_of(d, o);
            ++counts[k.kind][start_kind(request)];
            moves += k.moves;
            // A request without an outcome is charged the full frame limit, so it still weighs on
            // the frames per move.
            frames += o.frames > 0 ? o.frames : af_still_frame_limit;
            if (k.kind != held && printed[k.kind] < traces) {
                ++printed[k.kind];
                std::fprintf(out, "%s, %s:\n", af_family_name(f), class_names[k.kind]);
                print_trace(out, request, d, o);
            }
            ++request;
        });
    std::fprintf(out, "%s: %d requests, %.2f frames a lens move\n", af_family_name(f),
                 rates.requests, moves > 0 ? frames / moves : 0.0);
    std::fprintf(out, "  %-22s %6s", "class", "all%");
    for (const char *s : start_names) std::fprintf(out, " %6s", s);
    std::fprintf(out, "\n");
    for (int k = 0; k < class_count; ++k) {
        int all = 0;
        for (int c : counts[k]) all += c;
        if (all == 0) continue;
        // The first figure is a percentage of all requests; those after it are plain counts, one
        // per start kind.
        std::fprintf(out, "  %-22s %6.1f", class_names[k], 100.0 * all / rates.requests);
        for (int c : counts[k]) std::fprintf(out, " %6d", c);
        std::fprintf(out, "\n");
    }
    return rates;
}

}  // namespace sim
