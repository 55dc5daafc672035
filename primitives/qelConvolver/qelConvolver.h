// Time-domain convolution with an impulse response read from a WAVE file: the
// impulse is trimmed, brought to the processing rate, normalised and stored
// reversed; each sample is a direct FIR sum over a circular history followed by
// a fixed low shelf. A long kernel may have its tail partitioned: its first
// taps stay a direct sum and the rest runs as uniformly partitioned FFT
// convolution whose blocks are ready before their first sample is due, so
// the output is the same sum, sample for sample, with no added latency. A
// kernel may instead run block by block (process) as uniformly partitioned FFT
// convolution, again with no added latency: the samples of the partition being
// filled meet the kernel's first partition as soon as a call brings them.
#pragma once

#include <memory>
#include <type_traits>

#include "platform/fft/FFTReal.h"

#include <wx/string.h>

#include "primitives/qelBase/qelSampleRates.h"
#include "primitives/qelBase/qelTypes.h"
#include "primitives/qelFilter/qelGenfilter.h"

// Largest sample magnitude an impulse may hold. A float wave is full scale at 1;
// a peak 120 dB above that is no recording, and the normalisation of such
// samples overflows (single precision) or leaves the level to rounding.
constexpr float kQelImpulseMaxMagnitude = 1.0e6f;

// Sample rates an impulse file may state: those the engine runs at. Another is
// a damaged header, and resampling from it would let the header size the kernel.
constexpr int kQelImpulseLowestRate = static_cast<int>(kQelLowestSampleRate);
constexpr int kQelImpulseHighestRate = static_cast<int>(kQelHighestSampleRate);

// Whether count samples can be an impulse: all finite, none beyond
// kQelImpulseMaxMagnitude. The one test every impulse passes before it is used.
bool qelImpulseSamplesUsable(const float* samples, size_t count) noexcept;

enum class qelImpulseRead {
    Loaded,
    Unreadable,  // the wave file layer has told the user why
    Refused,     // readable, but its samples fail qelImpulseSamplesUsable (logged only)
};

// Reads the mono or stereo impulse wave file at path as interleaved floats, at
// most maxFrames frames; null when it cannot, with the reason in status (a
// stated rate outside kQelImpulseLowestRate..kQelImpulseHighestRate is told by
// the wave file layer as unreadable). Every impulse reader (cabinet,
// convolution reverbs) loads through it.
std::unique_ptr<float[]> qelReadImpulseWave(const wxString& path, int maxFrames, int& frames, int& channels,
                                            int& fileRate, qelImpulseRead* status = nullptr);

template <typename T, int P = (std::is_same<T, double>::value ? 1 : 0)>
class qelcConvolver {
public:
    // Frames read from an impulse file (and accepted by set); longer ones are cut.
    static constexpr int kMaxFrames = 100000;
    // The most taps a kernel holds at the processing rate: a full-length file at
    // 44.1 kHz brought to four times that rate (the 64-bit engine's). A longer
    // resampled impulse is cut there, as a long file is cut at kMaxFrames.
    static constexpr int kMaxTaps = 4 * kMaxFrames;

    // An empty convolver (passes audio unchanged).
    qelcConvolver();
    // Loads the impulse file at path for processing at rate, trimming quiet
    // frames at both ends below trimDb. On any failure the convolver stays
    // empty; for an unreadable file the wave file layer has told the user why,
    // refused samples are only logged (status tells which). taps has no effect.
    qelcConvolver(const wxString& path, int taps, float rate, float trimDb, qelImpulseRead* status = nullptr);
    virtual ~qelcConvolver() = default;
    qelcConvolver(const qelcConvolver&) = delete;
    qelcConvolver& operator=(const qelcConvolver&) = delete;

    // Builds the kernel from frames interleaved frames of 1 or 2 channels at
    // fileRate; replaces the previous kernel and history. data is only read.
    void set(const T* data, int frames, int channels, float fileRate, float rate, int taps, float trimDb);

    // From now on taps from block on run partitioned in blocks of block taps
    // (a power of two, 32 to 4096); the history starts again from silence.
    // False, changing nothing, when the kernel is not longer than two blocks.
    // Allocates: call it where a load may allocate.
    bool partitionTail(int block);
    // The block partitionTail suits best for the current kernel (balancing the
    // direct head against the spectral products); 0 when a direct sum is cheaper.
    int suggestTailBlock() const noexcept;
    int getTailBlock() const noexcept { return tailBlock; }

    // From now on process() runs the kernel in partitions of partition taps (a
    // power of two, 32 to 4096); its history starts again from silence. False,
    // changing nothing, for any other partition or an empty kernel. Allocates:
    // call it where a load may allocate.
    bool partitionBlocks(int partition);
    // The partition process() suits best for the current kernel: a quarter of it,
    // 64 to 1024 taps; 0 when a kernel of under 64 taps is cheaper as a direct sum.
    int suggestBlockPartition() const noexcept;
    int getBlockPartition() const noexcept { return blockSize; }
    // count samples of channel c in place through the convolution and the shelf:
    // the same sum as inline_process on the same samples, within rounding, and
    // with the same (no) delay, whatever the sizes of the calls. Runs sample by
    // sample until partitionBlocks. One stream runs either this or inline_process.
    // audio thread
    void process(T* data, int count, int c) noexcept;

    // One sample of channel 0 or 1 through the convolution and the shelf. An
    // empty convolver returns x unchanged. audio thread
    inline T inline_process(T x, int channel) noexcept
    {
        if (length <= 0) return x;
        if (tailBlock > 0) {
            const T s = partitionedSum(x, channel);
            return shelfActive ? shelf.inline_process_2nd_denorm(s, channel) : s;
        }
        T* h = history[channel].getData();
        const T* k = kernel[channel].getData();
        const int pos = writePosition[channel];
        h[pos] = qelFlushDenorm(x);
        // Two contiguous stretches: newest back to the start of the history,
        // then the end of the history back to the write position.
        const T sum = dot(k + (length - 1 - pos), h, pos + 1) + dot(k, h + pos + 1, length - 1 - pos);
        writePosition[channel] = pos + 1 < length ? pos + 1 : 0;
        return shelfActive ? shelf.inline_process_2nd_denorm(sum, channel) : sum;
    }

    int getLength() const noexcept { return length; }
    bool isEmpty() const noexcept { return length <= 0; }

    qelSafeStorage<T> kernel[2];   // impulse reversed: kernel[d] = impulse[N - 1 - d]
    qelSafeStorage<T> history[2];  // circular buffer of the last N inputs
    int length = 0;                // taps N; 0 when empty
    int writePosition[2] = {0, 0};
    qelcGenfilter<T, P> shelf;     // 450 Hz low shelf at the processing rate
    // False while the shelf is an exact identity (its 0 dB design): running it
    // would only add rounding that its poles near z = 1 amplify in float.
    bool shelfActive = false;

private:
    // Head taps directly, tail from the block computed at the last boundary.
    inline T partitionedSum(T x, int c) noexcept
    {
        const int B = tailBlock;
        int& p = blockPosition[c];
        T* in = blockInput[c].getData();
        in[B + p] = qelFlushDenorm(x);
        // The last B inputs stand at in[p + 1 .. B + p]; the kernel's last B
        // entries are the head taps, reversed.
        const T s = dot(kernel[c].getData() + (length - B), in + p + 1, B) + tailOutput[c].getData()[p];
        if (++p == B) advanceTail(c);
        return s;
    }
    // A block of input is complete: the tail's output for the next block.
    void advanceTail(int c) noexcept;

    int tailBlock = 0;       // B; 0: the whole kernel runs as a direct sum
    int tailPartitions = 0;  // partitions of B taps after the head
    std::unique_ptr<FFTReal<T>> tailFft;  // 2B points
    qelSafeStorage<T> tailSpectra[2];     // partition spectra, scaled by 1 / 2B
    qelSafeStorage<T> inputSpectra[2];    // the last tailPartitions input spectra, a ring
    int newestSpectrum[2] = {0, 0};
    qelSafeStorage<T> blockInput[2];      // 2B: the previous block, then the one being filled
    qelSafeStorage<T> tailOutput[2];      // B: the tail's share of the current block
    qelSafeStorage<T> tailScratch;        // 2B
    int blockPosition[2] = {0, 0};

    // Sum of a[i] * b[i] with eight interleaved partial sums, which the
    // compiler turns into vector code.
    static inline T dot(const T* a, const T* b, int n) noexcept
    {
        T acc[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        int i = 0;
        for (; i + 8 <= n; i += 8)
            for (int l = 0; l < 8; l++) acc[l] += a[i + l] * b[i + l];
        for (; i < n; i++) acc[0] += a[i] * b[i];
        return ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
    }

    void clear();

    // One stretch of a partition: count samples from the partition's position.
    void processSegment(T* data, int count, int c) noexcept;
    // Adds terms to the next partition's spectral sum until done of them stand.
    void sumAhead(int c, int done) noexcept;

    // The block form's state.
    int blockSize = 0;         // P; 0: process() runs sample by sample
    int blockPartitions = 0;   // K partitions of P taps
    int directLimit = 0;       // products above which a stretch is cheaper through the transforms
    std::unique_ptr<FFTReal<T>> blockFft;  // 2P points
    qelSafeStorage<T> blockKernel[2];      // K spectra of 2P, scaled by 1 / 2P; partition 0 first
    qelSafeStorage<T> blockHead[2];        // P: the first partition's taps, reversed, for direct sums
    qelSafeStorage<T> blockSpectra[2];     // K input spectra of complete partitions, a ring
    int blockNewest[2] = {0, 0};
    qelSafeStorage<T> blockFilling[2];     // 2P: the partition being filled, zero-padded
    int blockFill[2] = {0, 0};
    qelSafeStorage<T> blockCarry[2];       // P: what earlier partitions add to this one's outputs
    qelSafeStorage<T> blockSum[2];         // 2P: spectral sum of the earlier partitions' terms
    qelSafeStorage<T> blockNext[2];        // 2P: the next partition's sum, built ahead
    int blockNextTerms[2] = {0, 0};
    qelSafeStorage<T> blockPrefix[2];      // 2P: blockSum back in time, for direct stretches
    bool blockPrefixReady[2] = {false, false};
    qelSafeStorage<T> blockSpectrum;       // 2P scratch
    qelSafeStorage<T> blockOutput;         // 2P scratch
};

extern template class qelcConvolver<float, 0>;
extern template class qelcConvolver<double, 1>;
