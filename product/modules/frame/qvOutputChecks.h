// What a module's blocks store their output through: the check that catches
// non-finite output, the run of both channels in one register, and the rebuild
// of a block in place. Included by qvModuleFrame.h.
#pragma once

#include "primitives/qelBase/qelTypes.h"
#include "primitives/qelFilter/qelLanes.h"
#include "primitives/qelFilter/qelWide.h"

#include <algorithm>
#include <cmath>
#include <new>

// Output sample check: a denormal sample leaves as 0 (a level change after
// the last flushing stage can make one); a sample that is not finite, or
// beyond 1e9 (+180 dB, far past anything a module can give), leaves as 0 and
// marks the module,
// which asks the engine for a reset; the prepare that follows rebuilds its
// blocks. A stored record with absurd values can blow a feedback loop up, and
// filter set-ups keep their histories, so without the rebuild the module would
// stay poisoned. audio thread
template <typename T>
inline T qvCheckedOutput(T y, bool& blownUp) noexcept
{
    bool inside = true;
    const T z = qelFlushWithin(y, T(1e9), inside);
    if (!inside) blownUp = true;
    return z;
}

// The check of both channels in one register, each lane as the one-value form.
inline qelPairF qvCheckedOutput(qelPairF y, bool& blownUp) noexcept
{
    int inside = 0;
    const qelPairF z = qelFlushWithin(y, 1e9f, inside);
    if ((inside & 3) != 3) blownUp = true;
    return z;
}
inline qelPairD qvCheckedOutput(qelPairD y, bool& blownUp) noexcept
{
    int inside = 0;
    const qelPairD z = qelFlushWithin(y, 1e9, inside);
    if ((inside & 3) != 3) blownUp = true;
    return z;
}

// A block run with a road for both channels at once: pair(left, right, n)
// takes blocks of Block frames of the two channels while it can (false: it
// left that block untouched), then one(data, n, channel) runs what is left of
// each channel block by block. audio thread
template <int Block, typename T, typename Pair, typename One>
inline void qvRunPairsThenChannels(qelSafeStorage<T>* channels, int count, int channelCount, Pair pair,
                                   One one) noexcept
{
    if (channels == nullptr) return;
    T* const left = channels[0].getData();
    T* const right = channelCount >= 2 ? channels[1].getData() : nullptr;
    int done = 0;
    if (left != nullptr && right != nullptr) {
        for (; done < count; done += Block)
            if (!pair(left + done, right + done, std::min(Block, count - done))) break;
    }
    for (int ch = 0; ch < std::min(channelCount, 2); ++ch) {
        T* data = channels[ch].getData();
        if (data == nullptr) continue;
        for (int start = done; start < count; start += Block) one(data + start, std::min(Block, count - start), ch);
    }
}

// Destroys a block and builds it anew in place (no allocation: blocks allocate
// only in their set-ups); pointers to it stay valid.
template <typename B, typename... A>
inline void qvRebuildBlock(B& block, A... arguments)
{
    block.~B();
    new (&block) B(arguments...);
}
