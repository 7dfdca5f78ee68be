// The bicubic kernel swscale filters with by default (B = 0, C = 0.6): the
// own conversions place their taps as swscale does and weigh them with this.
#pragma once

#include <cmath>

namespace ffglhost {

// The weight of a sample at distance d, in samples of the side filtered.
inline float BicubicWeight(float d) {
    d = std::fabs(d);
    if (d >= 2.0f)
        return 0.0f;
    return d < 1.0f ? 1.4f * d * d * d - 2.4f * d * d + 1.0f : -0.6f * d * d * d + 3.0f * d * d - 4.8f * d + 2.4f;
}

}  // namespace ffglhost
