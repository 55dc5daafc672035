// Whole-block sample-rate conversion with a six-point fifth-order polynomial,
// used off the audio path when an impulse response is brought to the
// processing rate.
#pragma once

#include <type_traits>

#include "primitives/qelBase/qelTypes.h"

template <typename T, int P = (std::is_same<T, double>::value ? 1 : 0)>
class qelResample {
public:
    // Longest output the converter produces; a larger request is refused.
    static constexpr long long kMaxOutFrames = 1ll << 24;

    qelResample(float source, float target) : sourceRate(source), targetRate(target) {}
    virtual ~qelResample() = default;

    // Converts frames interleaved frames of channels channels into a new array
    // (released by the caller with delete[]). With freeInput the input array is
    // released before returning. Returns null (outFrames 0) only when channels
    // is below 1 or the output would be absurdly long.
    T* resampleBlock(T* data, int frames, int channels, int& outFrames, bool freeInput);

    // Converts the first frames samples of storage in place, growing it when it
    // owns its block and is too short; elements past outFrames keep their values.
    void resampleBlock(qelSafeStorage<T>& storage, int frames, int& outFrames);

    // Output length for frames input frames (frames when no conversion happens).
    int outputFrames(int frames) const noexcept;
    // Input frames from which the first outFrames output frames come out as they
    // do from any longer input (outFrames when no conversion happens).
    int inputFramesFor(int outFrames) const noexcept;
    // True when the rates differ and both are usable.
    bool converts() const noexcept;

    float sourceRate;  // Hz
    float targetRate;  // Hz

private:
    void convertChannel(const T* in, int frames, int stride, T* out, int outCount, int outStride) const noexcept;
};

extern template class qelResample<float, 0>;
extern template class qelResample<double, 1>;
