// RGB to HSV with the hue as a fraction of a turn.
#include <algorithm>

#include "core/config/colour_science.h"

extern "C" void rgb2hsv(const float rgb[3], float hsv[3]) {
    if (!rgb || !hsv) return;
    hsv[0] = hsv[1] = hsv[2] = 0.0f;
    const float r = rgb[0], g = rgb[1], b = rgb[2];
    if (r == 0.0f && g == 0.0f && b == 0.0f) return;
    const float max = std::max({r, g, b});
    const float min = std::min({r, g, b});
    hsv[2] = max;
    const float range = max - min;
    // Near-grey colours have no meaningful hue; leave hue and saturation 0.
    if (!(range > 1e-4f)) return;
    if (max > 0.0f) hsv[1] = range / max;
    float sixths;
    if (max == r)
        sixths = (g - b) / range;
    else if (max == g)
        sixths = (b - r) / range + 2.0f;
    else
        sixths = (r - g) / range + 4.0f;
    if (sixths < 0.0f) sixths += 6.0f;
    // A colour a hair off red on the blue side adds 6 to a tiny negative
    // value and rounds to a full turn: that hue is red, 0.
    const float hue = sixths * (1.0f / 6.0f);
    hsv[0] = hue < 1.0f ? hue : hue - 1.0f;
}
