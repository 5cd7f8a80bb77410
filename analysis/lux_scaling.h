// The lux-dependent tolerance factor that the lux scene-change check and
// auto focus's brightness and focus-value checks scale by. A pure function
// of a light level, so the modules reach it without the toolbox.
#pragma once

#include <stdint.h>

#include "zo_kvo.h"

#ifdef __cplusplus
extern "C" {
#endif

// (pi/2 - atan(x / 2)) * 20 + 1.5: about 32.9 in the dark, falling towards 1.5
// as the level rises.
ZO_KVO_API float calculate_luminance_scaling_coeff(int32_t x);

#ifdef __cplusplus
}
#endif
