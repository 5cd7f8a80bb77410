// Still focus requests on curves with one subject, drawn from families: a
// success never leaves the lens where the curve is less sharp than at a place
// the request measured. Measured in truth: the simulator knows the curve and
// where the lens stood on every frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "sim/af_families.h"

namespace {

// A place the lens held on two frames in a row before the outcome: the
// second of them measured it. The outcome's own frame measured nothing.
std::vector<int32_t> measured_places(const sim::af_request_outcome &o) {
    std::vector<int32_t> out;
    for (size_t k = 1; k + 1 < o.visited.size(); ++k)
        if (o.visited[k] == o.visited[k - 1]) out.push_back(o.visited[k]);
    return out;
}

// A success that ends less sharp than a measured place by more than the
// search could tell apart: three standard deviations of the curve's noise
// and at least 2 % of its peak, the difference the search itself takes as
// real. Places within half a fine step of where the lens ended lie inside the
// band that counts as in focus and do not count.
bool ends_less_sharp(const sim::af_family_draw &d, const sim::af_request_outcome &o,
                     std::string &why) {
    auto rise = [&](double p) { return sim::focus_curve_rise(d.curve, p, o.peak); };
    const double margin = std::max(3.0 * d.curve.peak_noise, 0.02) * d.curve.peak;
    for (const int32_t p : measured_places(o)) {
        if (std::fabs(p - o.lens) <= d.fine_step / 2.0) continue;
        if (rise(p) - rise(o.lens) > margin) {
            why = "ended at " + std::to_string(o.lens) + " (" +
                  std::to_string(rise(o.lens) / d.curve.peak) + " of the peak), measured " +
                  std::to_string(p) + " (" + std::to_string(rise(p) / d.curve.peak) +
                  "), peak at " + std::to_string(o.peak);
            return true;
        }
    }
    return false;
}

// Over each family no success ends less sharp than a place it measured. A
// request that ran out of frames with one of the sharpest place's neighbours
// far out on the curve's tail took the vertex of the parabola through them,
// deep in the wide gap: 4 to 18 positions from a place that read sharper, at
// 76 to 91 % of the curve's peak.
TEST(AfSimSharpestPlace, NoSuccessEndsLessSharpThanAPlaceItMeasured) {
    constexpr int requests = 80;
    constexpr uint64_t seed = 1;
    for (const sim::af_family f : {sim::af_family::depth_of_field, sim::af_family::noise,
                                   sim::af_family::backlash, sim::af_family::other_travels}) {
        int successes = 0, less_sharp = 0;
        for (int i = 0; i < requests; ++i) {
            const sim::af_family_draw d = sim::draw_af_family(f, seed, i);
            const sim::af_request_outcome o = sim::run_af_request(d, seed);
            if (o.status != 3) continue;
            ++successes;
            std::string why;
            if (ends_less_sharp(d, o, why)) {
                ++less_sharp;
                ADD_FAILURE() << sim::af_family_name(f) << " request " << i << ": " << why;
            }
        }
        SCOPED_TRACE(sim::af_family_name(f));
        // Most requests succeed: the rule is not met by failing instead.
        EXPECT_GE(successes, requests / 2);
        EXPECT_EQ(less_sharp, 0);
    }
}

}  // namespace
