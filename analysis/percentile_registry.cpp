/*
 * Keeps an ordered list of percentile fractions per slot and turns a fraction into its place in a
 * caller's value array. Registration decides those places, and both getters find them again by one
 * search over the registered span. A value array must therefore come from a walk over the same
 * list, since an insertion in between shifts the later indices.
 */
#include "analysis/percentile_registry.h"

#include <algorithm>
#include <cstring>

#include "toolkit/saturating_cast.h"

namespace {

percentile_registry_slot *slot_of(percentile_registry *registry, uint32_t slot) {
    return registry && slot < percentile_slot_count ? &registry->slots[slot] : nullptr;
}

// The index of the fraction among the slot's fractions, or -1.
int32_t index_of(const percentile_registry *registry, uint32_t slot, float fraction) {
    const std::span<const float> fractions = percentile_registry_fractions(registry, slot);
    for (size_t k = 0; k < fractions.size(); ++k)
        if (fractions[k] == fraction) return static_cast<int32_t>(k);
    return -1;
}

}  // namespace

void percentile_registry_clear(percentile_registry *registry) {
    if (registry) std::memset(registry, 0, sizeof *registry);
}

result_code percentile_registry_register(percentile_registry *registry, uint32_t slot,
                                         float fraction) {
    percentile_registry_slot *s = slot_of(registry, slot);
    if (!s || s->count >= percentile_fractions_max) return result_bad_argument;
    uint32_t at = 0;
    // The negated test is also true when either side is NaN, so a NaN fraction runs to the end.
    while (at < s->count && !(s->fractions[at] > fraction)) {
        if (s->fractions[at] == fraction) return result_ok;
        ++at;
    }
    // With 0.5 and 0.9 held, adding 0.7 gives at = 1 and moves 0.9 to index 2; copying from the
    // back keeps the overlapping entries intact.
    std::copy_backward(s->fractions + at, s->fractions + s->count, s->fractions + s->count + 1);
    s->fractions[at] = fraction;
    ++s->count;
    return result_ok;
}

std::span<const float> percentile_registry_fractions(const percentile_registry *registry,
                                                     uint32_t slot) {
    if (!registry || slot >= percentile_slot_count) return {};
    const percentile_registry_slot &s = registry->slots[slot];
    return {s.fractions, std::min(s.count, percentile_fractions_max)};
}

float percentile_registry_get_f(const percentile_registry *registry, uint32_t slot,
                                const float *values, float fraction) {
    const int32_t k = index_of(registry, slot, fraction);
    // An unregistered fraction returns before values is read.
    return k < 0 ? 1.0f : values[k];
}

int32_t percentile_registry_get(const percentile_registry *registry, uint32_t slot,
                                const float *values, float fraction) {
    const int32_t value =
        zo::saturating_trunc<int32_t>(percentile_registry_get_f(registry, slot, values, fraction));
    // 0.4 and -0.4 both truncate to 0 and become 1, while -3.2 stays -3.
    return value == 0 ? 1 : value;
}
