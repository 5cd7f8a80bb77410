// The scene class: how the regions' focus-value levels spread, from flat to
// textured, which widens or narrows the search's acceptance and stop rules.
#include <cstdint>

#include "af/af_search.h"

// The counts must already cover the current search regions; tests run from the lowest classes up,
// each branch relying on the earlier ones having failed.
extern "C" void af_classify_scene(af_state *af) {
    if (!af) return;
    const int32_t *c = af->fv_descriptors.fv_class_counts;
    const int32_t n = zo::af_search_regions(*af);
    const int64_t total = int64_t{c[0]} + c[1] + c[2] + c[3] + c[4] + c[5];
    // Counts that do not add up to the search regions leave the previous class standing.
    if (total != n || n == 0) return;
    const int64_t low = int64_t{c[0]} + c[1];
    // Rounded down and compared strictly: for 9 regions this is 7, so 8 must qualify.
    const int64_t four_fifths = 4 * total / 5;
    uint8_t cls;
    if (c[0] == total) {
        cls = 0;
    } else if (low == total) {
        cls = c[0] > four_fifths ? 0 : 1;
    } else if (low > four_fifths) {
        cls = 1;
    } else if (c[2] + low > four_fifths) {
        const int64_t high = c[4] == 0 ? c[5] : int64_t{c[4]} + c[5];
        if (c[4] == 0 && c[5] == 0)
            cls = 2;
        else if (c[0] == 0 && c[1] == 0 && high > n / 4)
            cls = 5;
        else if (low >= (total * 43691 >> 17))
            cls = 3;
        else
            cls = 4;
    } else {
        // Counts 0, 0, 4, 2, 2, 1 of 9 regions get here and give 5, as 3 exceeds 9 / 4 = 2.
        if (int64_t{c[4]} + c[5] > n / 4 && c[0] == 0 && c[1] == 0)
            cls = 5;
        else if (low >= n / 3 || (c[4] == 0 && c[5] == 0))
            cls = 3;
        else
            cls = 4;
    }
    af->scene_class = cls;
}
