// What auto exposure carries from one library instance to the next: the
// recent flicker classifications with the mode voted from them, and the last
// total target exposure, from which a new instance starts before it has seen
// statistics. The record is stored in the saved state as these 40 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t ae_flicker_history_length = 30;

struct ae_persistent_record {
    uint32_t vote_counter;  // classifications stored so far; only grows (32-bit wrap)
    uint8_t flicker_mode;   // voted mode 1, 2 or 3; 0 while nothing was ever decided
    uint8_t classes[ae_flicker_history_length];  // a new class goes to slot counter mod 30
    uint8_t reserved_35;
    uint32_t last_total_exposure;  // of exposure 0 of the last run without EV shift; 0: none
};
static_assert(sizeof(ae_persistent_record) == 40, "the stored form is 40 bytes");
static_assert(offsetof(ae_persistent_record, flicker_mode) == 4);
static_assert(offsetof(ae_persistent_record, classes) == 5);
static_assert(offsetof(ae_persistent_record, reserved_35) == 35);
static_assert(offsetof(ae_persistent_record, last_total_exposure) == 36);
