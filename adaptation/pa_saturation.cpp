// Colour saturation: a factor by lux level from the saturation table, lowered
// by at most a quarter when the tone module's gamma is low.
#include "adaptation/pa_module.h"
#include "adaptation/pa_state.h"

namespace zo {

float pa_tone_saturation_weight(float tone_saturation) {
    if (!(tone_saturation < 1.0f)) return 1.0f;
    const float d = 1.0f - tone_saturation;
    return d >= 0.85f ? 0.75f : 1.0f - 0.25f * d / 0.85f;
}

}  // namespace zo

extern "C" result_code modify_saturation(const zo::saturation_table *table, float *factor,
                                         float lux) {
    if (!table || !factor) return result_unsupported;
    if (!table->enabled) {
        *factor = 1.0f;
        return result_ok;
    }
    if (table->count == 0 || !table->entries) return result_bad_argument;
    // The neighbours in lux; among equal lux levels the first entry holds.
    const zo::saturation_entry *lower = nullptr, *upper = nullptr;
    for (uint32_t i = 0; i < table->count; ++i) {
        const zo::saturation_entry &e = table->entries[i];
        if (e.lux <= lux && (!lower || e.lux > lower->lux)) lower = &e;
        if (e.lux >= lux && (!upper || e.lux < upper->lux)) upper = &e;
    }
    // A level no entry compares with (not a number) keeps the factor.
    if (!lower && !upper) return result_ok;
    if (!upper)
        *factor = lower->factor;
    else if (!lower || lux >= upper->lux)
        *factor = upper->factor;
    else
        *factor = lower->factor +
                  (lux - lower->lux) / (upper->lux - lower->lux) * (upper->factor - lower->factor);
    return result_ok;
}
