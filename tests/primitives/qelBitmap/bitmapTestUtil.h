// Small helpers shared by the bitmap tests.
#pragma once

#include "primitives/qelBitmap/qelBitmap.h"
#include "primitives/qelBitmap/qelImageFile.h"

#include <wx/image.h>

#include <array>

namespace bmtest {

using Pixel = std::array<int, 4>;  // alpha, red, green, blue

inline Pixel px(const qelBitmap& b, int x, int y)
{
    unsigned char r, g, bl, a;
    b.getPixel(x, y, r, g, bl, a);
    return {a, r, g, bl};
}

inline void fill(qelBitmap& b, int a, int r, int g, int bl)
{
    for (int y = 0; y < b.GetHeight(); ++y)
        for (int x = 0; x < b.GetWidth(); ++x)
            b.setPixel(x, y, static_cast<unsigned char>(r), static_cast<unsigned char>(g),
                       static_cast<unsigned char>(bl), static_cast<unsigned char>(a));
}

// Each pixel gets a distinct pattern so that moved pixels can be traced.
inline void pattern(qelBitmap& b)
{
    for (int y = 0; y < b.GetHeight(); ++y)
        for (int x = 0; x < b.GetWidth(); ++x)
            b.setPixel(x, y, static_cast<unsigned char>(x * 10 + 1), static_cast<unsigned char>(y * 10 + 2),
                       static_cast<unsigned char>((x + y) & 255), static_cast<unsigned char>(200 + (x % 50)));
}

inline void initImageHandlers()
{
    qelRegisterImageHandlers();
}

}  // namespace bmtest
