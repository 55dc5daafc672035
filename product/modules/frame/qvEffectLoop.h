// The sample loop of the effect modules: each processed channel in place,
// sample by sample through the module's step, every output checked.
#pragma once

#include "product/modules/frame/qvModuleFrame.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Runs step(x, channel) over the first count samples of channels 0 and 1 (as
// many as channelCount names) in place. An output that is not finite, or
// beyond 1e9, is written as 0; answers whether one was. audio thread
template <typename T, typename Step>
inline bool qvRunEffectChannels(qelSafeStorage<T>* channels, int count, int channelCount, Step step) noexcept
{
    bool blownUp = false;
    if (channels == nullptr) return false;
    const int n = std::min(channelCount, 2);
    for (int c = 0; c < n; ++c) {
        T* data = channels[c].getData();
        if (data == nullptr) continue;
        for (int i = 0; i < count; ++i) data[i] = qvCheckedOutput(step(data[i], c), blownUp);
    }
    return blownUp;
}

// Feedback law of the reverb length controls (0..3000): the argument of the
// reverb channel's setLength.
template <typename T>
inline T qvReverbLengthLaw(float length) noexcept
{
    const T x = static_cast<T>(length / 3000.0f);
    return T(3.33) * (std::log(T(1) + T(1000) * x) / std::log(T(1001)));
}

// Samples of a delay time: |trunc(rate * ms * 0.001)| in single precision, the
// time first limited to +-maxMs (the line was allocated for that).
inline int qvDelaySamples(float rate, float ms, float maxMs) noexcept
{
    const float limited = std::clamp(ms, -maxMs, maxMs);
    return std::abs(static_cast<int>(rate * limited * 0.001f));
}
// The same time in samples before truncation, where a line glides to it.
inline float qvDelaySamplesExact(float rate, float ms, float maxMs) noexcept
{
    return std::fabs(rate * std::clamp(ms, -maxMs, maxMs) * 0.001f);
}

// An effect on the module frame (M its own class, R its record): the sample
// loop with checked output, and a rebuild of the blocks at the prepare that
// follows a block with non-finite output.
template <typename M, typename T, int Q, typename R>
class qvEffectFrame : public qvModuleFrame<M, T, Q, R> {
public:
    using qvModuleFrame<M, T, Q, R>::qvModuleFrame;

protected:
    // Runs step over the block; after a non-finite output asks the engine for a
    // reset (zeros until the module is prepared again). audio thread
    template <typename Step>
    void runChannels(qelSafeStorage<T>* channels, int count, int channelCount, Step step) noexcept
    {
        if (qvRunEffectChannels(channels, count, channelCount, step)) {
            blownUp = true;
            this->requestReset();
        }
    }
    // For a module with its own sample loop: after qvCheckedOutput found a
    // non-finite output, the same as runChannels does. audio thread
    void reportBlownUp() noexcept
    {
        blownUp = true;
        this->requestReset();
    }
    // At prepare: runs rebuild when the last blocks gave non-finite output.
    template <typename Rebuild>
    void rebuildAfterBlowUp(Rebuild rebuild)
    {
        this->rebuildIfBlownUp(blownUp, rebuild);
        blownUp = false;
    }

private:
    bool blownUp = false;
};
