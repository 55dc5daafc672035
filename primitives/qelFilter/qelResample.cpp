/*
 * Converts blocks by stepping through the input in source-over-target intervals and evaluating a
 * polynomial on six neighbouring samples. Both resampleBlock forms take their length from
 * outputFrames and hand convertChannel one channel at a time. Nothing is kept between calls, so
 * each block counts as complete and its end samples are repeated beyond its edges.
 */
#include "primitives/qelFilter/qelResample.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

#include "primitives/qelBase/qelLog.h"

namespace {

inline bool usableRate(float r)
{
    // NaN fails the comparison; infinity needs the second test.
    return r > 0.0f && std::isfinite(r);
}

}  // namespace

template <typename T, int P>
bool qelResample<T, P>::converts() const noexcept
{
    return sourceRate != targetRate && usableRate(sourceRate) && usableRate(targetRate);
}

template <typename T, int P>
int qelResample<T, P>::outputFrames(int frames) const noexcept
{
    if (frames <= 0) return 0;
    if (!converts()) return frames;
    const float ratio = targetRate / sourceRate;
    const float product = static_cast<float>(frames) * ratio;
    // Negated so that an infinite product, from an overflowing ratio, gives -1 and never reaches
    // the integer cast. The cast drops fractions: 100 frames from 44100 to 48000 Hz give 108.
    if (!(product < static_cast<float>(kMaxOutFrames))) return -1;
    return static_cast<int>(product);
}

template <typename T, int P>
int qelResample<T, P>::inputFramesFor(int outFrames) const noexcept
{
    if (outFrames <= 0) return 0;
    if (!converts()) return outFrames;
    // The last output stands at position (outFrames - 1) * step, as convertChannel
    // places it, and reads three frames past it.
    const float step = 1.0f / (targetRate / sourceRate);
    // The 4 is those three frames plus one to turn an index into a count: at half the rate, 10
    // outputs end at position 18, read up to index 21 and need 22 frames.
    const double last = std::floor(static_cast<double>(static_cast<float>(outFrames - 1) * step)) + 4.0;
    return last < static_cast<double>(INT_MAX) ? static_cast<int>(last) : INT_MAX;
}

template <typename T, int P>
void qelResample<T, P>::convertChannel(const T* in, int frames, int stride, T* out, int outCount, int outStride) const noexcept
{
    const float ratio = targetRate / sourceRate;
    const float step = 1.0f / ratio;
    const int last = frames - 1;
    // The constant is slightly below 1/24 on purpose: it is the one the
    // impulses were always converted with.
    const double q = 0.04166666666;
    auto at = [&](int k) -> double {
        // Needs at least one frame, which both callers ensure; with none, last would be -1.
        const int c = k < 0 ? 0 : (k > last ? last : k);
        return static_cast<double>(in[static_cast<long long>(c) * stride]);
    };
    for (int i = 0; i < outCount; i++) {
        // Computed from i instead of summed, so rounding errors do not build up along the block.
        const float p = static_cast<float>(i) * step;
        const float kf = std::floor(p);
        const int k = static_cast<int>(kf);
        const double t = static_cast<double>(static_cast<T>(p) - static_cast<T>(kf));
        const double ym2 = at(k - 2), ym1 = at(k - 1), y0 = at(k), y1 = at(k + 1), y2 = at(k + 2), y3 = at(k + 3);
        const double c1 = 16.0 * (y1 - ym1) + 2.0 * (ym2 - y2);
        const double c2 = 16.0 * (ym1 + y1) - ym2 - 30.0 * y0 - y2;
        const double c3 = 66.0 * y1 - 9.0 * ym2 + 39.0 * ym1 - 70.0 * y0 - 33.0 * y2 + 7.0 * y3;
        const double c4 = 13.0 * ym2 - 64.0 * ym1 + 126.0 * y0 - 124.0 * y1 + 61.0 * y2 - 12.0 * y3;
        const double c5 = 50.0 * (y1 - y0) + 25.0 * (ym1 - y2) + 5.0 * (y3 - ym2);
        // At t = 0 this is exactly y0. Towards t = 1 the bracket sums to 24 * (y1 - y0), which q
        // scales to almost y1 - y0, so neighbouring intervals meet.
        const double y = y0 + (q * t) * (c1 + t * (c2 + t * (c3 + t * (c4 + t * c5))));
        out[static_cast<long long>(i) * outStride] = static_cast<T>(y);
    }
}

template <typename T, int P>
T* qelResample<T, P>::resampleBlock(T* data, int frames, int channels, int& outFrames, bool freeInput)
{
    // Takes ownership before any check, so the refusals below release the input too.
    std::unique_ptr<T[]> input(freeInput ? data : nullptr);
    outFrames = 0;
    // Missing input counts as empty: the result is then a zero-length array, not null.
    if (frames < 0 || data == nullptr) frames = 0;
    if (channels < 1) {
        QLOG(QLS_ERROR, "Resampler called with %d channels", channels);
        return nullptr;
    }
    const int count = outputFrames(frames);
    // outputFrames limits one channel, and only when converting; this also limits the interleaved
    // total and plain copies. Two channels of 10 million frames are refused.
    if (count < 0 || static_cast<long long>(count) * channels > kMaxOutFrames) {
        QLOG(QLS_ERROR, "Resampling %d frames from %g Hz to %g Hz refused: output too long", frames,
             static_cast<double>(sourceRate), static_cast<double>(targetRate));
        return nullptr;
    }
    T* out = new T[static_cast<size_t>(count) * static_cast<size_t>(channels)];
    if (!converts()) {
        if (count > 0) std::memcpy(out, data, sizeof(T) * static_cast<size_t>(count) * static_cast<size_t>(channels));
    } else if (frames > 0) {
        for (int c = 0; c < channels; c++) convertChannel(data + c, frames, channels, out + c, count, channels);
    }
    outFrames = count;
    return out;
}

template <typename T, int P>
void qelResample<T, P>::resampleBlock(qelSafeStorage<T>& storage, int frames, int& outFrames)
{
    if (frames < 0) frames = 0;
    if (frames > storage.getCount()) frames = storage.getCount();
    // Also the answer when nothing is converted or the length is refused: the samples stay as they
    // were.
    outFrames = frames;
    if (frames == 0 || !converts()) return;
    const int count = outputFrames(frames);
    if (count < 0) {
        QLOG(QLS_ERROR, "Resampling %d frames from %g Hz to %g Hz refused: output too long", frames,
             static_cast<double>(sourceRate), static_cast<double>(targetRate));
        return;
    }
    // Writing straight into storage would overwrite input still to be read when the output is
    // longer.
    std::unique_ptr<T[]> temporary(new T[static_cast<size_t>(count) + 1]);
    convertChannel(storage.getData(), frames, 1, temporary.get(), count, 1);
    if (storage.getCount() < count) storage.enlarge(count);
    // A borrowed storage that cannot grow receives what fits.
    const int n = count < storage.getCount() ? count : storage.getCount();
    if (n > 0) std::memcpy(static_cast<void*>(storage.getData()), temporary.get(), sizeof(T) * static_cast<size_t>(n));
    outFrames = n;
}

template class qelResample<float, 0>;
template class qelResample<double, 1>;
