// The candidate weight of a level triple depends on the triple and the
// tuning alone, and a scene's triples come back frame after frame: the state
// keeps the weights it has computed, by triple, across statistics passes,
// and forgets them when what they were computed from changes. Each slot also
// holds the number the current pass gave its triple, so that one look-up per
// candidate serves both. A collision computes again, as a miss does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zo {

struct awb_level_weight_slot {
    uint32_t key;  // R | G << 8 | B << 16 | filled; 0 when empty
    // Beside the key, so that one comparison finds a triple numbered in
    // this pass.
    uint32_t pass;
    float weight;
    uint32_t number;  // valid in the pass `pass` only
    // Candidates of the triple the pass `pass` has counted here and not yet
    // added to the level histograms.
    uint32_t count;
    // The place that counts the triple's candidate near the locus
    // (awb_near_locus_place, -1: none), found with the weight from the same
    // inputs; awb_segment_unplaced where the weight needed no locus.
    int16_t near_segment;
};

inline constexpr int16_t awb_segment_unplaced = INT16_MIN;

static_assert(offsetof(awb_level_weight_slot, pass) == sizeof(uint32_t));

// What a candidate's weight is computed from, beside its levels.
struct awb_weight_inputs {
    const void *chromaticity;
    const float *band_widths;
    const float *band_width_reciprocals;
    uint32_t band_widths_valid;
    float reference_gains[3];
    float norm;
    uint32_t unused;  // no padding: the inputs compare as bytes, floats by their bits

    bool operator==(const awb_weight_inputs &o) const {
        return std::memcmp(this, &o, sizeof *this) == 0;
    }
};
static_assert(sizeof(awb_weight_inputs) == 3 * sizeof(void *) + 6 * sizeof(uint32_t));

struct awb_level_weights {
    static constexpr uint32_t slot_bits = 12;
    static constexpr uint32_t filled = 1u << 24;
    awb_level_weight_slot slots[1u << slot_bits];
    // The slots that the current pass numbered a triple in, one bit each.
    uint64_t numbered[(1u << slot_bits) / 64];
    uint32_t pass;  // 0 before the first
    awb_weight_inputs inputs;

    // Empties every slot.
    void forget() {
        std::memset(slots, 0, sizeof slots);
        pass = 0;
    }

    // Starts a pass whose weights come from `now`; returns its stamp.
    uint32_t begin_pass(const awb_weight_inputs &now) {
        if (!(inputs == now) || pass == UINT32_MAX) {
            forget();
            inputs = now;
        }
        std::memset(numbered, 0, sizeof numbered);
        return ++pass;
    }

    static uint32_t slot_index(uint32_t levels) {
        return (levels * 2654435761u) >> (32 - slot_bits);
    }

    awb_level_weight_slot &slot_of(uint32_t levels) { return slots[slot_index(levels)]; }
};

}  // namespace zo
