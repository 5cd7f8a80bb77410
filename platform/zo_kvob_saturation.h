// The saturation block that the tuning-record parser leaves in place of a
// generic saturation record, and that the compact record is decoded into.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zo {

struct saturation_point {
    float lux;
    float factor;
};
static_assert(sizeof(saturation_point) == 8);

// The saturation block, whether built from the compact record or parsed in
// place from the generic one; its points follow it in the same allocation.
struct saturation_tuning_record {
    uint8_t version;
    uint8_t reserved_1[3];
    uint32_t enable;
    uint32_t count;
    uint32_t reserved_12;
    saturation_point *points;  // the count points right after the block
};
static_assert(sizeof(saturation_tuning_record) == 24);
static_assert(offsetof(saturation_tuning_record, enable) == 4);
static_assert(offsetof(saturation_tuning_record, count) == 8);
static_assert(offsetof(saturation_tuning_record, points) == 16);

}  // namespace zo
