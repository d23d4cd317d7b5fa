#pragma once
// Rounding as the result document writes its rounded figures.

#include <cmath>

namespace vantrell {

// `value` rounded to `decimals` places, halves away from zero (0.0625 -> 0.063 at
// three places). Non-finite values pass through.
inline double round_half_away(double value, int decimals) {
    if (!std::isfinite(value)) return value;
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

}  // namespace vantrell
