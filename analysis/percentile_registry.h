// The percentile fractions the modules register at creation and re-tuning, per
// slot of histogram analyses. Every histogram analysis of a slot computes the
// percentiles of all the slot's fractions in one walk; a module then finds its
// value at the index of its fraction. Fractions are matched by exact float
// equality: a module looks up the very float it registered.
// The toolbox walks it; the modules register and read through the frame view.
#pragma once

#include <cstdint>
#include <span>
#include <type_traits>

#include "zo_kvo.h"

typedef enum percentile_slot {
    percentile_slot_frame = 0,  // whole-frame histograms (frame, HDR, IR, shading-removed luma)
    percentile_slot_face = 1,   // face-region histograms
    percentile_slot_roi = 2     // rectangle (region) histograms
} percentile_slot;

inline constexpr uint32_t percentile_slot_count = 3;
// Also the length of every analysis's percentile array.
inline constexpr uint32_t percentile_fractions_max = 20;

// The first `count` fractions, strictly ascending; the rest are 0.
struct percentile_registry_slot {
    uint32_t count;
    float fractions[percentile_fractions_max];
};

struct percentile_registry {
    percentile_registry_slot slots[percentile_slot_count];
};

// Zero-filled memory is an empty registry, so the record can live in a
// zero-filled block and be copied by value.
static_assert(std::is_trivially_copyable_v<percentile_registry>);
static_assert(std::is_standard_layout_v<percentile_registry>);

// Empties all three slots (counts and fractions 0). NULL does nothing.
void percentile_registry_clear(percentile_registry *registry);

// Inserts the fraction in ascending order; result_ok also when it is already
// there. result_bad_argument for a NULL registry, a slot beyond
// percentile_slot_roi, or a full slot (also when the fraction is among its
// twenty); the slot is then unchanged. A NaN is appended and never found.
result_code percentile_registry_register(percentile_registry *registry, uint32_t slot,
                                         float fraction);

// The slot's registered fractions in ascending order; empty for a NULL
// registry or a slot beyond percentile_slot_roi.
std::span<const float> percentile_registry_fractions(const percentile_registry *registry,
                                                     uint32_t slot);

// values[k] (an analysis's percentile array of the slot) where k is the index
// of the fraction in the slot; 1.0 for a NULL registry, a slot beyond
// percentile_slot_roi or a fraction not registered there.
float percentile_registry_get_f(const percentile_registry *registry, uint32_t slot,
                                const float *values, float fraction);

// percentile_registry_get_f truncated toward zero (saturating), 0 read as 1.
int32_t percentile_registry_get(const percentile_registry *registry, uint32_t slot,
                                const float *values, float fraction);
