// Lens positions for the reference distances; AF keeps it by value.
#pragma once

#include <stdint.h>

typedef struct focus_range {
    // lower end of travel, infinity, hyperfocal, 1200, 950, 500, 300, 100,
    // 85 mm, end of travel
    int32_t positions[10];
    uint8_t reversed;
    uint8_t nvm_used;
    uint8_t spare[2];
} focus_range;

static_assert(sizeof(focus_range) == 44, "focus_range is stored in saved state");
