// GTM's debug records in the caller's makernote, written without the key:
// the run's intermediates and samples of the published tone map.
#include <array>

#include "adaptation/gtm_steps.h"
#include "core/config/makernote_record_ids.h"

namespace zo {

void gtm_write_records(gtm_state *g, const gtm_frame_values &v) {
    add_record(g->makernote, debug_records.gtm_intermediates, v.debug.data(), v.debug.size());
    std::array<float, gtm_table_size / gtm_sample_stride> samples;
    for (uint32_t k = 0; k < samples.size(); ++k)
        samples[k] = g->tone_map_lut[k * gtm_sample_stride];
    add_record(g->makernote, debug_records.gtm_tone_map_samples, samples.data(), samples.size());
}

void gtm_delete_records(gtm_state *g) {
    delete_record(g->makernote, debug_records.gtm_intermediates);
    delete_record(g->makernote, debug_records.gtm_tone_map_samples);
}

}  // namespace zo
