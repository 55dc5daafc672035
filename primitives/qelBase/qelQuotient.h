// x / y as IEEE arithmetic gives it, a zero divisor included, without a division
// by zero in the program: design code whose values may come from any record
// gets the infinity (or the NaN of 0 / 0) it then checks for.
#pragma once

#include <cmath>
#include <limits>

template <typename T>
T qelIeeeQuotient(T x, T y) noexcept
{
    if (y != T(0)) return x / y;
    if (x == T(0) || std::isnan(x)) return -std::numeric_limits<T>::quiet_NaN();
    return std::signbit(x) != std::signbit(y) ? -std::numeric_limits<T>::infinity()
                                              : std::numeric_limits<T>::infinity();
}
