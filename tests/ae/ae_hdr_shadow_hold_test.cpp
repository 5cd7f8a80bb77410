// The shadow hold of a multi-exposure plan's longest exposure: a reading on
// the 8-bit grid that crosses its dark target onto a level beside it holds
// the exposure, and the hold ends as soon as the reading or the target moves
// on.
#include "ae/ae_hdr_shadow_hold.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using zo::ae_hdr_shadow_hold;
using zo::ae_hdr_shadow_hold_update;

// One frame: the reading and the target in grid levels, whether the plan may
// hold, and whether it holds after the frame.
struct step {
    float reading;
    float target;
    bool eligible;
    bool held;
};

struct hold_case {
    const char *name;
    std::vector<step> steps;
};

constexpr float dark = 2.55f;  // the default dark target, 0.01 of full scale
const float nan_f = std::nanf("");

TEST(AeHdrShadowHold, HoldsOnceTheReadingCrossesTheTargetOntoALevelBesideIt) {
    const hold_case cases[] = {
        {"up across the target", {{2.28f, dark, true, false}, {3.27f, dark, true, true}}},
        {"down across the target", {{3.27f, dark, true, false}, {2.28f, dark, true, true}}},
        {"kept on either step",
         {{2.28f, dark, true, false},
          {3.27f, dark, true, true},
          {2.28f, dark, true, true},
          {3.27f, dark, true, true}}},
        {"from more than a level under", {{1.50f, dark, true, false}, {3.27f, dark, true, true}}},
        {"to more than a level over", {{2.28f, dark, true, false}, {3.60f, dark, true, false}}},
        {"both under", {{2.00f, dark, true, false}, {2.40f, dark, true, false}}},
        {"onto the target", {{2.28f, dark, true, false}, {dark, dark, true, false}}},
        {"ends more than a level over",
         {{2.28f, dark, true, false}, {3.27f, dark, true, true}, {3.60f, dark, true, false}}},
        {"ends more than a level under",
         {{3.27f, dark, true, false}, {2.28f, dark, true, true}, {1.50f, dark, true, false}}},
        {"ends with a new target",
         {{2.28f, dark, true, false}, {3.27f, dark, true, true}, {3.27f, 3.0f, true, false}}},
        {"no crossing over a new target", {{2.28f, dark, true, false}, {3.27f, 3.0f, true, false}}},
        {"ends where it may not hold, and forgets",
         {{2.28f, dark, true, false},
          {3.27f, dark, true, true},
          {3.27f, dark, false, false},
          {2.28f, dark, true, false}}},
        {"a reading that is not finite ends it and is forgotten",
         {{2.28f, dark, true, false},
          {3.27f, dark, true, true},
          {nan_f, dark, true, false},
          {2.28f, dark, true, false}}},
        {"no reading", {{0.0f, dark, true, false}, {3.27f, dark, true, false}}},
        {"no target", {{2.28f, 0.0f, true, false}, {3.27f, 0.0f, true, false}}},
    };
    for (const hold_case &c : cases) {
        SCOPED_TRACE(c.name);
        ae_hdr_shadow_hold h{};
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const step &s = c.steps[i];
            const bool held =
                ae_hdr_shadow_hold_update(h, s.reading / 255.0f, s.target / 255.0f, s.eligible);
            EXPECT_EQ(held, s.held) << "frame " << i;
            EXPECT_EQ(h.held != 0, s.held) << "frame " << i;
        }
    }
}

}  // namespace
