// The real-time convolution of the FFT convolver: construction, the stream
// buffers, the partitioned head and the tail levels, the block and one-sample
// paths. Impulses are loaded and prepared in qelFftConvLoading.cpp.
#include "primitives/qelConvolver/qelFftConv.h"

#include "primitives/qelConvolver/qelBinProducts.h"

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------------------
// Interface statics

template <typename T, int P>
Zed_fftconv<T, P>* Zed_fftconv<T, P>::createReverb(int k)
{
    switch (k) {
    case 8: return new qelcFFTConvolver<T, P, 8, 256>();
    case 9: return new qelcFFTConvolver<T, P, 9, 512>();
    case 10: return new qelcFFTConvolver<T, P, 10, 1024>();
    case 11: return new qelcFFTConvolver<T, P, 11, 2048>();
    case 12: return new qelcFFTConvolver<T, P, 12, 4096>();
    case 13: return new qelcFFTConvolver<T, P, 13, 8192>();
    case 14: return new qelcFFTConvolver<T, P, 14, 16384>();
    default: return new qelcFFTConvolver<T, P, 7, 128>();
    }
}

template <typename T, int P>
int Zed_fftconv<T, P>::suggestRadix(float, const FFT_CONVOLVER_SET*) noexcept
{
    return 9;
}

// ---------------------------------------------------------------------------
// Construction

template <typename T, int P, int k, int N>
qelcFFTConvolver<T, P, k, N>::qelcFFTConvolver() : fft(std::make_unique<FFTReal<T>>(N))
{
    this->radix = k;
    this->enabled = false;
    buildPartitionWindow();
    // Everything the stream touches is sized here, so that processing never allocates:
    // process() works in chunks of at most B samples, which bounds every queue.
    transformScratch.enlarge(N);
    for (int c = 0; c < 2; c++) {
        blockOut[c].enlarge(N);
        dryCopy[c].enlarge(B);
        inputFifo[c].append(nullptr, 2 * N);
        inputFifo[c].clear();
        outputFifo[c].append(nullptr, 2 * N);
        outputFifo[c].clear();
    }
}

template <typename T, int P, int k, int N>
qelcFFTConvolver<T, P, k, N>::~qelcFFTConvolver() = default;

template <typename T, int P, int k, int N>
void qelcFFTConvolver<T, P, k, N>::buildPartitionWindow()
{
    partitionWindow.enlarge(N);
    for (int i = 0; i < N; i++) partitionWindow[i] = i < B ? T(1) : T(0);
}

template <typename T, int P, int k, int N>
void qelcFFTConvolver<T, P, k, N>::makeStreamBuffers() noexcept
{
    for (int c = 0; c < 2; c++) {
        inputFifo[c].clear();
        outputFifo[c].clear();
        outputFifo[c].append(nullptr, N + B);
    }
    clearTail(false);
}
// ---------------------------------------------------------------------------
// Streaming

template <typename T, int P, int k, int N>
void qelcFFTConvolver<T, P, k, N>::setWetLin10(float x) noexcept
{
    wetGain = 0.1f * x;
    dryGain = 1.0f - wetGain;
}

template <typename T, int P, int k, int N>
void qelcFFTConvolver<T, P, k, N>::checkLayout(int channelCount) noexcept
{
    if (channelCount == streamChannels) return;
    historySpectra[0].zero();
    historySpectra[1].zero();
    clearTail(true);
    if (streamChannels <= 0 || (streamChannels == 1 && channelCount == 2)) makeStreamBuffers();
    streamChannels = channelCount;
    fadeInGain[0] = fadeInGain[1] = 0;
}

template <typename T, int P, int k, int N>
void qelcFFTConvolver<T, P, k, N>::addStreamChunk(const T* block, int channel, int) noexcept
{
    T* scratch = transformScratch.getData();
    std::memcpy(static_cast<void*>(scratch), block, sizeof(T) * B);
    std::memset(static_cast<void*>(scratch + B), 0, sizeof(T) * B);
    // The oldest slot becomes the newest: no spectrum is copied.
    historyHead[channel] = (historyHead[channel] + headCount - 1) % headCount;
    fft->do_fft(historyPartitions[channel][static_cast<size_t>(historyHead[channel])], scratch);
}

template <typename T, int P, int k, int N>
void qelcFFTConvolver<T, P, k, N>::compose(T* out, int channel) noexcept
{
    T* acc = transformScratch.getData();
    std::memset(static_cast<void*>(acc), 0, sizeof(T) * N);
    const int count = headCount;
    const int head = historyHead[channel];
    for (int p = 0; p < count; p++) {
        int slot = head + p;
        if (slot >= count) slot -= count;
        qelSpectrumMultiplyAdd(acc, impulsePartitions[channel][static_cast<size_t>(p)],
                           historyPartitions[channel][static_cast<size_t>(slot)], N);
    }
    fft->do_ifft(acc, out);
}

template <typename T, int P, int k, int N>
void qelcFFTConvolver<T, P, k, N>::runTail(const T* block, int c) noexcept
{
    // The block of B samples just taken enters every level. A level whose block of
    // L is complete starts a job on it; its result belongs to stream positions L
    // past the B positions about to enter outputFifo, that is L / B blocks from
    // now, and it waits in the ring until they enter.
    for (TailLevel& level : tailLevels) {
        const int L = level.length;
        std::memcpy(static_cast<void*>(level.input[c].getData() + level.fill[c]), block, sizeof(T) * B);
        level.fill[c] += B;
        if (level.fill[c] == L) {
            // The previous job ended one block ago (it has L / B blocks).
            level.fill[c] = 0;
            std::swap(level.input[c], level.ready[c]);
            level.unit[c] = 0;
            level.step[c] = 0;
            level.done[c] = 0;
            level.at[c] = (tailRead[c] + L) & tailMask;
        }
        advanceJob(level, c);
    }
}

template <typename T, int P, int k, int N>
void qelcFFTConvolver<T, P, k, N>::advanceJob(TailLevel& level, int c) noexcept
{
    // Units: 0 the forward transform, 1 .. partitions the products, then the
    // inverse transform. Each block runs units until the work done reaches its
    // even share; the last block before the result is due runs what is left.
    const int units = level.partitions + 2;
    if (level.unit[c] >= units) return;
    const int steps = level.length / B;
    const int total = level.partitions + 2 * level.transformWeight;
    const int step = ++level.step[c];
    const long target = static_cast<long>(total) * step / steps;
    while (level.unit[c] < units && (step >= steps || level.done[c] < target)) {
        const int u = level.unit[c]++;
        runJobUnit(level, c, u);
        level.done[c] += u == 0 || u == units - 1 ? level.transformWeight : 1;
    }
}

template <typename T, int P, int k, int N>
void qelcFFTConvolver<T, P, k, N>::runJobUnit(TailLevel& level, int c, int u) noexcept
{
    const int L = level.length;
    const int size = 2 * L;
    const int count = level.partitions;
    T* acc = level.accumulator[c].getData();
    T* history = level.history[c].getData();
    int& head = level.historyHead[c];
    if (u == 0) {
        T* scratch = level.scratch.getData();
        std::memcpy(static_cast<void*>(scratch), level.ready[c].getData(), sizeof(T) * L);
        std::memset(static_cast<void*>(scratch + L), 0, sizeof(T) * L);
        head = (head + count - 1) % count;
        level.fft->do_fft(history + static_cast<size_t>(head) * size, scratch);
        level.valid[c] = std::min(level.valid[c] + 1, count);
        std::memset(static_cast<void*>(acc), 0, sizeof(T) * size);
        return;
    }
    if (u <= count) {
        // Partition p meets the input spectrum p blocks old, if one came since the last clear.
        const int p = u - 1;
        if (p >= level.valid[c]) return;
        int slot = head + p;
        if (slot >= count) slot -= count;
        qelSpectrumMultiplyAdd(acc, level.impulse[c].getData() + static_cast<size_t>(p) * size,
                               history + static_cast<size_t>(slot) * size, size);
        return;
    }
    level.fft->do_ifft(acc, acc);
    // Added in at most two runs: up to the ring's end, then from its start.
    T* ring = tailRing[c].getData();
    const int at = level.at[c];
    const int first = std::min(size, tailMask + 1 - at);
    T* __restrict target = ring + at;
    for (int i = 0; i < first; i++) target[i] += acc[i];
    for (int i = first; i < size; i++) ring[i - first] += acc[i];
}

template <typename T, int P, int k, int N>
void qelcFFTConvolver<T, P, k, N>::clearTail(bool keepFill) noexcept
{
    // No history spectrum is zeroed: the products skip every slot filled before now.
    for (TailLevel& level : tailLevels) {
        for (int c = 0; c < 2; c++) {
            level.valid[c] = 0;
            level.input[c].zero();
            level.unit[c] = level.partitions + 2;  // no job in flight
            if (!keepFill) level.fill[c] = level.phase[c];
        }
    }
    for (int c = 0; c < 2; c++) {
        tailRing[c].zero();
        if (!keepFill) tailRead[c] = 0;
    }
}

template <typename T, int P, int k, int N>
void qelcFFTConvolver<T, P, k, N>::expandHalfRate(T* buf, int e, int n, int c) noexcept
{
    qelQuickDoubleHalf<T, P>& hr = halfRateResampler;
    for (int i = 0; i < e; i++) buf[i] = hr.lowPass.inline_process_2nd_denorm(buf[i], c);
    qelStretchHalfRate(buf, e, n, hr.heldSample[c], hr.phaseFlag[c]);
    hr.upFilter.processBlock(buf, n, c);
}

template <typename T, int P, int k, int N>
void qelcFFTConvolver<T, P, k, N>::processChunk(T* buf, int n, int c) noexcept
{
    const int e = halfRateMode ? halfRateResampler.sampleDown2(buf, n, c) : n;
    qelFifo<T>& in = inputFifo[c];
    qelFifo<T>& out = outputFifo[c];
    in.append(buf, e);
    while (in.getCount() >= B) {
        addStreamChunk(in.getData(), c, B);
        if (!tailLevels.empty()) runTail(in.getData(), c);
        in.take(nullptr, B);
        compose(blockOut[c].getData(), c);
        // Overlap-add: the block's first half lands on the last B queued samples.
        const int queued = out.getCount();
        out.append(nullptr, B);
        T* __restrict target = out.getData() + (queued - B);
        const T* __restrict block = blockOut[c].getData();
        for (int j = 0; j < N; j++) target[j] += block[j];
        if (!tailLevels.empty()) {
            // The tail's share of the B positions that just entered the queue.
            T* ring = tailRing[c].getData();
            T* __restrict entered = out.getData() + queued;
            for (int j = 0; j < B; j++) {
                const int slot = (tailRead[c] + j) & tailMask;
                entered[j] += ring[slot];
                ring[slot] = 0;
            }
            tailRead[c] = (tailRead[c] + B) & tailMask;
        }
    }
    out.take(buf, e);
    if (halfRateMode) expandHalfRate(buf, e, n, c);
}

template <typename T, int P, int k, int N>
void qelcFFTConvolver<T, P, k, N>::processWet(T* buf, int n, int channel, int channelCount) noexcept
{
    if (buf == nullptr || n <= 0 || channel < 0 || channel > 1) return;
    checkLayout(channelCount);
    if (partitionCount == 0) {
        // No impulse yet: the wet signal is silence.
        std::memset(static_cast<void*>(buf), 0, sizeof(T) * static_cast<size_t>(n));
        return;
    }
    for (int offset = 0; offset < n; offset += B) processChunk(buf + offset, std::min(B, n - offset), channel);
}

template <typename T, int P, int k, int N>
void qelcFFTConvolver<T, P, k, N>::process(T** channels, int count, int channelCount) noexcept
{
    if (channels == nullptr || count <= 0 || channelCount <= 0) return;
    const int used = std::min(channelCount, 2);
    for (int c = 0; c < used; c++) {
        T* buf = channels[c];
        if (buf == nullptr) continue;
        for (int offset = 0; offset < count; offset += B) {
            const int n = std::min(B, count - offset);
            T* chunk = buf + offset;
            T* dry = dryCopy[c].getData();
            std::memcpy(static_cast<void*>(dry), chunk, sizeof(T) * static_cast<size_t>(n));
            processWet(chunk, n, c, used);
            // The mix is single precision in both instantiations; a denormal
            // result (the half-rate path's filters decaying) leaves as 0.
            for (int i = 0; i < n; i++)
                chunk[i] = qelFlushDenorm(
                    static_cast<T>(wetGain * static_cast<float>(chunk[i]) + dryGain * static_cast<float>(dry[i])));
        }
    }
}

template <typename T, int P, int k, int N>
T qelcFFTConvolver<T, P, k, N>::processWet(T x, int channel, int channelCount) noexcept
{
    if (!this->enabled || channel < 0 || channel > 1 || partitionCount == 0) return 0;
    T& gain = fadeInGain[channel];
    gain = gain >= T(1) ? T(1) : static_cast<T>(static_cast<double>(gain) + 0.001);
    int& pos = samplePos[channel];
    sampleIn[channel][pos] = gain * x;
    const T y = sampleOut[channel][pos];
    if (++pos >= B) {
        processWet(sampleIn[channel].getData(), B, channel, channelCount);
        std::memcpy(static_cast<void*>(sampleOut[channel].getData()), sampleIn[channel].getData(), sizeof(T) * B);
        pos = 0;
    }
    return static_cast<T>(wetGain) * y;
}

template <typename T, int P, int k, int N>
void qelcFFTConvolver<T, P, k, N>::silenceBuffers() noexcept
{
    for (int c = 0; c < 2; c++) {
        sampleIn[c].zero();
        sampleOut[c].zero();
        historySpectra[c].zero();
        // Whole storage, counts kept: the latency stays, the tails go.
        for (qelFifo<T>* q : {&inputFifo[c], &outputFifo[c]})
            if (q->getData() != nullptr)
                std::memset(static_cast<void*>(q->getData()), 0, sizeof(T) * static_cast<size_t>(q->getCapacity()));
        fadeInGain[c] = 0;
    }
    clearTail(true);
}

// ---------------------------------------------------------------------------

template class Zed_fftconv<float, 0>;
template class Zed_fftconv<double, 1>;
template class qelcFFTConvolver<float, 0, 7, 128>;
template class qelcFFTConvolver<float, 0, 8, 256>;
template class qelcFFTConvolver<float, 0, 9, 512>;
template class qelcFFTConvolver<float, 0, 10, 1024>;
template class qelcFFTConvolver<float, 0, 11, 2048>;
template class qelcFFTConvolver<float, 0, 12, 4096>;
template class qelcFFTConvolver<float, 0, 13, 8192>;
template class qelcFFTConvolver<float, 0, 14, 16384>;
template class qelcFFTConvolver<double, 1, 7, 128>;
template class qelcFFTConvolver<double, 1, 8, 256>;
template class qelcFFTConvolver<double, 1, 9, 512>;
template class qelcFFTConvolver<double, 1, 10, 1024>;
template class qelcFFTConvolver<double, 1, 11, 2048>;
template class qelcFFTConvolver<double, 1, 12, 4096>;
template class qelcFFTConvolver<double, 1, 13, 8192>;
template class qelcFFTConvolver<double, 1, 14, 16384>;
