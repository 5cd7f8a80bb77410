// The stretch entry by entry, the plain reference of its family.
#include "adaptation/gtm_numeric.h"
#include "adaptation/gtm_stretch_kernel.h"

namespace zo {

void gtm_stretch_entries_plain(float black, float span, uint32_t first, uint32_t end, float *lut) {
    for (uint32_t i = first; i < end; ++i)
        lut[i] = gtm_clamp((gtm_entry_levels[i] - black) / span, 0.0f, 1.0f);
}

}  // namespace zo
