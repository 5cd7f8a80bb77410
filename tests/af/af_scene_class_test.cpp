// The scene class from the regions' focus-value level counts.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "af/af_search.h"
#include "af/af_state.h"
#include "tests/support/af_search_builder.h"

namespace {

using zo_test::searching_state;

struct class_case {
    // How many regions fall in each class, index 0 to 5. A row that is to be classified sums to
    // the 15 regions, as in 8 + 2 + 3 + 2.
    int32_t counts[6];
    uint8_t expected;
};

class AfSceneClass : public testing::TestWithParam<class_case> {};

TEST_P(AfSceneClass, FromTheLevelCounts) {
    searching_state s;
    // The rows are written for 15 regions. With another layout their sums would not match and the
    // class would stay as it was, so the test ends here.
    ASSERT_EQ(zo::af_search_regions(*s.af), 15);
    std::copy(GetParam().counts, GetParam().counts + 6, s.af->fv_descriptors.fv_class_counts);
    af_classify_scene(s.af);
    EXPECT_EQ(s.af->scene_class, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Af, AfSceneClass,
    testing::Values(class_case{{15, 0, 0, 0, 0, 0}, 0}, class_case{{13, 2, 0, 0, 0, 0}, 0},
                    class_case{{10, 5, 0, 0, 0, 0}, 1}, class_case{{10, 3, 2, 0, 0, 0}, 1},
                    class_case{{8, 2, 3, 2, 0, 0}, 2}, class_case{{0, 0, 10, 0, 5, 0}, 5},
                    class_case{{0, 5, 0, 5, 5, 0}, 3}, class_case{{0, 1, 1, 8, 5, 0}, 4},
                    // Counts of another region count: unchanged.
                    class_case{{3, 0, 0, 0, 0, 0}, 3}));

}  // namespace
