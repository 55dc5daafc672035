// Block form of qvCheckedOutput for modules that finish a block in a buffer.
#pragma once

#include "primitives/qelFilter/qelWide.h"
#include "product/modules/frame/qvModuleFrame.h"

// Samples of a block as qvCheckedOutput stores them: values beyond 1e9 or not
// finite become 0 and mark the block, denormals become 0. With right given,
// y holds the two channels interleaved.
inline void qvCheckedStore(const float* y, float* left, float* right, int frames, bool& blownUp) noexcept
{
    qelFlushWithinStore(y, left, right, frames, 1e9f, blownUp);
}

inline void qvCheckedStore(const double* y, double* left, double* right, int frames, bool& blownUp) noexcept
{
    qelFlushWithinStore(y, left, right, frames, 1e9, blownUp);
}
