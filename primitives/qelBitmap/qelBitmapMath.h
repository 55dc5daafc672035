// Byte arithmetic shared by the bitmap operations: single precision, truncation
// toward zero, results limited to 0..255.
#pragma once

#include <cstdint>

namespace qelpix {

enum : int { A = 0, R = 1, G = 2, B = 3 };

inline unsigned char clampByte(float v) noexcept
{
    if (!(v > 0.0f)) return 0;  // also catches NaN
    if (v >= 255.0f) return 255;
    return static_cast<unsigned char>(static_cast<int>(v));
}

inline unsigned char clampInt(int v) noexcept
{
    return static_cast<unsigned char>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Truncates a float to int without undefined behaviour for huge or NaN values.
inline int truncInt(float v) noexcept
{
    if (!(v == v)) return 0;
    if (v >= 2.0e9f) return 2000000000;
    if (v <= -2.0e9f) return -2000000000;
    return static_cast<int>(v);
}

inline int truncInt(double v) noexcept
{
    if (!(v == v)) return 0;
    if (v >= 2.0e9) return 2000000000;
    if (v <= -2.0e9) return -2000000000;
    return static_cast<int>(v);
}

}  // namespace qelpix
