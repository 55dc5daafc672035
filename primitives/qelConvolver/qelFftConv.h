// Partitioned FFT convolution of one or two channels with an impulse response
// read from a WAVE file: the settings record, the interface that modules hold and
// its one implementation. The head of the impulse is cut into partitions of N/2
// samples (that sets the latency); a long impulse's tail goes to larger
// partitions, each level of them started one of its own blocks late, so that its
// work spreads evenly over the stream blocks before its result falls due.
#pragma once

#include "platform/fft/FFTReal.h"
#include "primitives/qelBase/qelTypes.h"
#include "primitives/qelFilter/qelGenfilter.h"
#include "primitives/qelFilter/qelQuickDoubleHalf.h"

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

// ---------------------------------------------------------------------------
// Stored settings of one convolution reverb (inside module presets).

#pragma pack(push, 1)
struct FFT_CONVOLVER_SET {
    char fileName[256];     // zero-terminated; relative to the reverbs folder or a full path
    int32le relativePath;   // 2006: fileName is relative to the reverbs folder
    int32le halfRate;       // 2006: convolve at half the processing rate
    float32le wet;          // wet amount, 0 .. 10
    int32le spare;          // written 0, never read
    int32le reserved[16];   // written 0, never read

    FFT_CONVOLVER_SET() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
#pragma pack(pop)

static_assert(sizeof(FFT_CONVOLVER_SET) == 336, "FFT_CONVOLVER_SET is a 336-byte stored record");
static_assert(offsetof(FFT_CONVOLVER_SET, fileName) == 0);
static_assert(offsetof(FFT_CONVOLVER_SET, relativePath) == 256);
static_assert(offsetof(FFT_CONVOLVER_SET, halfRate) == 260);
static_assert(offsetof(FFT_CONVOLVER_SET, wet) == 264);
static_assert(offsetof(FFT_CONVOLVER_SET, spare) == 268);
static_assert(offsetof(FFT_CONVOLVER_SET, reserved) == 272);

// ---------------------------------------------------------------------------
// Where a failed impulse load is reported. setup runs under the engine's lock, so
// it never shows a box itself: the text is logged and handed to this sink, which
// by default queues a message box on the application's GUI thread (CallAfter).
using qelConvolverNoticeSink = void (*)(const std::string& text);
// Null restores the default.
void qelSetConvolverNoticeSink(qelConvolverNoticeSink sink);

// ---------------------------------------------------------------------------
// The interface modules hold. P is the engine precision tag (0 float, 1 double).

template <typename T, int P>
class Zed_fftconv {
public:
    virtual ~Zed_fftconv() = default;

    // Convolves channelCount (1 or 2) buffers of count samples in place and mixes
    // wetGain * wet + dryGain * dry. The wet part is late by N samples. audio thread
    virtual void process(T** channels, int count, int channelCount) noexcept = 0;
    // One sample in, one wet sample (times wetGain) out, late by 3N/2 samples;
    // 0 while enabled is false. audio thread
    virtual T processWet(T x, int channel, int channelCount) noexcept = 0;
    // Copies the record, sets the wet level and loads the impulse file it names.
    // A failed load keeps the previous impulse; it is logged and posted to the GUI
    // thread, never shown here (callers hold the engine's lock).
    virtual void setup(float rate, const FFT_CONVOLVER_SET* record, const wxString& basePath) = 0;
    // Under the engine's lock, the cheap half of setup: copies the record, sets the
    // wet level and makes the stream buffers; then, when staged (a convolver of
    // this kind on which setup ran, without the lock) holds an impulse, takes that
    // impulse in place of its own and leaves its own in staged, to be freed after
    // the lock is released. Allocates nothing.
    virtual void adoptSetup(const FFT_CONVOLVER_SET* record, Zed_fftconv* staged) noexcept = 0;
    // wet = 0.1 x, dry = 1 - 0.1 x (single precision, not clamped).
    virtual void setWetLin10(float x) noexcept = 0;
    // Drops every tail of earlier input; the latency stays the same.
    virtual void silenceBuffers() noexcept = 0;
    // Whether an impulse has been loaded (a failed first load leaves none).
    virtual bool hasImpulse() const noexcept = 0;

    // Radix 8 .. 14 gives that size; anything else the 128-point convolver.
    static Zed_fftconv* createReverb(int k);
    static int suggestRadix(float rate, const FFT_CONVOLVER_SET* record) noexcept;

    int32_t radix = 7;     // log2 of the transform length
    bool enabled = false;  // written by the owner; gates the one-sample path only
};

// ---------------------------------------------------------------------------
// Loading outside the engine's lock.

// What decides an impulse load: the record's file fields and the rate.
struct qelImpulseKey {
    std::string fileName;
    bool relative = false;
    bool halfRate = false;
    float rate = 0.0f;
    bool valid = false;  // false: nothing loaded yet

    static qelImpulseKey of(const FFT_CONVOLVER_SET& record, float rate);
    bool operator==(const qelImpulseKey& other) const noexcept
    {
        return valid && other.valid && fileName == other.fileName && relative == other.relative &&
               halfRate == other.halfRate && rate == other.rate;
    }
    bool operator!=(const qelImpulseKey& other) const noexcept { return !(*this == other); }
};

// Sets live up from request at rate, as setup does, holding lock only to swap:
// a convolver of the given radix is made and the file read and prepared before
// lock is taken. Under the lock, current(loaded) answers the record that stands
// now, or null when the request was replaced meanwhile (nothing changes then);
// loaded says whether the file gave an impulse (when not, live keeps its own).
// live takes the new impulse with that record's settings. What it replaces is
// freed after the lock is released. Answers whether live changed.
template <typename T, int P, typename Lock, typename Current>
bool qelSetupOutsideLock(std::unique_ptr<Zed_fftconv<T, P>>& live, int radix, float rate,
                         const FFT_CONVOLVER_SET& request, const wxString& basePath, Lock& lock, Current current)
{
    std::unique_ptr<Zed_fftconv<T, P>> staged(Zed_fftconv<T, P>::createReverb(radix));
    staged->setup(rate, &request, basePath);
    const bool loaded = staged->hasImpulse();
    std::unique_ptr<Zed_fftconv<T, P>> retired;  // freed after the guard
    std::lock_guard<Lock> guard(lock);
    const FFT_CONVOLVER_SET* now = current(loaded);
    if (now == nullptr) {
        retired = std::move(staged);
        return false;
    }
    if (!live || live->radix != staged->radix) {
        retired = std::move(live);
        live = std::move(staged);
        live->adoptSetup(now, nullptr);
    } else {
        live->adoptSetup(now, staged.get());
        retired = std::move(staged);
    }
    return true;
}

// ---------------------------------------------------------------------------

template <typename T, int P, int k, int N>
class qelcFFTConvolver : public Zed_fftconv<T, P> {
    static_assert(N == (1 << k), "N is 2^k");
    static_assert(k >= 7 && k <= 14, "radix 7 .. 14");

public:
    static constexpr int B = N / 2;  // block and partition length, samples

    qelcFFTConvolver();
    ~qelcFFTConvolver() override;
    qelcFFTConvolver(const qelcFFTConvolver&) = delete;
    qelcFFTConvolver& operator=(const qelcFFTConvolver&) = delete;

    void process(T** channels, int count, int channelCount) noexcept override;
    T processWet(T x, int channel, int channelCount) noexcept override;
    void setup(float rate, const FFT_CONVOLVER_SET* record, const wxString& basePath) override;
    void adoptSetup(const FFT_CONVOLVER_SET* record, Zed_fftconv<T, P>* staged) noexcept override;
    void setWetLin10(float x) noexcept override;
    void silenceBuffers() noexcept override;
    bool hasImpulse() const noexcept override { return partitionCount > 0; }

    // Prepares an impulse held in memory (interleaved 32-bit samples of one or two
    // channels at fileRate) for processing at rate, or at rate / 2 in half-rate
    // mode, as setup does with the samples of a file. Returns false (changing
    // nothing) for a channel count other than 1 or 2 or a missing block.
    bool loadImpulse(const float* interleaved, int frames, int channels, float fileRate, float rate, bool halfRate);

    // Trims, resamples, normalises and partitions an impulse (interleaved T).
    // frames returns the prepared length at targetRate.
    void prepare(const T* interleaved, int& frames, int channels, float fileRate, float targetRate);

    // Scales one channel to the target RMS exp(-55 / kLevelLaw); silent channels stay.
    static void normalizeImpulses(T* samples, int count) noexcept;

    // Block form of the wet path: buf[0 .. n-1] becomes the wet signal. audio thread
    void processWet(T* buf, int n, int channel, int channelCount) noexcept;

    // The path of a stored file name, or an empty string when the name is refused.
    static wxString resolveImpulsePath(const FFT_CONVOLVER_SET& record, const wxString& basePath);

    // Long impulses get a tail of larger partitions unless this is switched off
    // before the impulse loads (tests compare both forms).
    void setTailPartitioning(bool on) noexcept { tailPartitioning = on; }

    // Read-only views for owners and tests.
    // Partitions of N/2 samples the whole prepared impulse spans.
    int getPartitionCount() const noexcept { return partitionCount; }
    // Of those, the ones at the impulse start that run at N/2; the rest is tail.
    int getHeadPartitionCount() const noexcept { return headCount; }
    int getTailLevelCount() const noexcept { return static_cast<int>(tailLevels.size()); }
    int getPreparedFrames() const noexcept { return preparedFrames; }
    int getStreamChannels() const noexcept { return streamChannels; }
    float getWetGain() const noexcept { return wetGain; }
    float getDryGain() const noexcept { return dryGain; }
    bool isHalfRate() const noexcept { return halfRateMode; }
    const FFT_CONVOLVER_SET& getSettings() const noexcept { return settings; }
    // Head partition p of channel c's impulse (N values in the FFTReal layout).
    const T* getImpulsePartition(int c, int p) const noexcept { return impulsePartitions[c][static_cast<size_t>(p)]; }

private:
    // One level of tail partitions: blocks of L input samples, transforms of 2L.
    // Its partitions start at 2L, so the result for a block falls due L samples
    // after the block is complete: the work runs as a job of units (the forward
    // transform, one spectral product per partition, the inverse transform) spread
    // over the L / B stream blocks in between.
    struct TailLevel {
        int length = 0;      // L, samples
        int start = 0;       // offset of the level's first partition in the impulse: 2L
        int partitions = 0;
        std::unique_ptr<FFTReal<T>> fft;
        qelSafeStorage<T> impulse[2];  // partitions * 2L spectra
        qelSafeStorage<T> history[2];  // partitions * 2L spectra; newest at historyHead
        int historyHead[2] = {0, 0};
        // History slots filled since the last clear: older slots hold stale spectra
        // that the products skip (a clear then costs nothing however long the level).
        int valid[2] = {0, 0};
        qelSafeStorage<T> input[2];    // L: input gathered for the next block
        qelSafeStorage<T> ready[2];    // L: the complete block the job transforms
        int fill[2] = {0, 0};
        int phase[2] = {0, 0};         // fill after a clear: the channels' jobs fall due apart
        qelSafeStorage<T> accumulator[2];  // 2L: the job's spectral sum, then its output
        qelSafeStorage<T> scratch;     // 2L: forward transform input
        // The job in flight per channel: next unit (idle past the last), blocks of
        // B run since it began, work done in units of one spectral product.
        int unit[2] = {0, 0};
        int step[2] = {0, 0};
        int done[2] = {0, 0};
        int at[2] = {0, 0};            // ring index of the job's first output sample
        int transformWeight = 1;       // one transform in units of one spectral product
    };

    void makeStreamBuffers() noexcept;
    void applySettings(const FFT_CONVOLVER_SET& record) noexcept;
    void prepareTail(qelSafeStorage<T>* channel, int frames, double scale);
    void runTail(const T* block, int channel) noexcept;
    // Runs job units of level for channel c until its share for this block is done.
    void advanceJob(TailLevel& level, int c) noexcept;
    void runJobUnit(TailLevel& level, int c, int unit) noexcept;
    void clearTail(bool keepFill) noexcept;
    void checkLayout(int channelCount) noexcept;
    void addStreamChunk(const T* block, int channel, int count) noexcept;
    void compose(T* out, int channel) noexcept;
    void processChunk(T* buf, int n, int c) noexcept;
    void expandHalfRate(T* buf, int e, int n, int c) noexcept;
    void buildPartitionWindow();

    FFT_CONVOLVER_SET settings;
    qelQuickDoubleHalf<T, P> halfRateResampler;     // decimator, low pass, hold and up-sampling half-band
    qelSafeStorage<T> partitionWindow;               // N: 1 for the first half, 0 after
    qelSafeStorage<T> transformScratch;              // N: forward input, then compose accumulator
    T fadeInGain[2] = {0, 0};                        // one-sample path input ramp
    std::unique_ptr<FFTReal<T>> fft;
    int32_t samplePos[2] = {0, 0};
    qelSafeStorage<T> sampleIn[2];                   // B: one-sample path, block being collected
    qelSafeStorage<T> sampleOut[2];                  // B: one-sample path, last wet block
    qelFifo<T> inputFifo[2];                         // block path input waiting for a full block
    qelSafeStorage<T> blockOut[2];                   // N: result of compose
    qelFifo<T> outputFifo[2];                        // overlap-add accumulator and output queue
    int32_t partitionCount = 0;
    int headCount = 0;                               // partitions of N/2 at the impulse start
    int preparedFrames = 0;                          // impulse length after prepare
    bool tailPartitioning = true;
    std::vector<TailLevel> tailLevels;
    // Tail output waiting for its place in outputFifo, indexed by stream position
    // modulo its length; tailRead is the index of the next B samples to enter.
    qelSafeStorage<T> tailRing[2];
    int tailMask = 0;
    int tailRead[2] = {0, 0};
    qelSafeStorage<T> impulseSpectra[2];             // partitionCount * N
    qelSafeStorage<T> historySpectra[2];             // partitionCount * N
    std::vector<T*> impulsePartitions[2];            // partition 0 (impulse start) first
    std::vector<T*> historyPartitions[2];            // storage order; newest at historyHead
    int historyHead[2] = {0, 0};
    int32_t streamChannels = 0;
    float wetGain = 0.0f;
    float dryGain = 1.0f;
    qelSafeStorage<T> dryCopy[2];                    // B: dry part of one chunk of process
    bool halfRateMode = false;                       // half-rate flag of the loaded impulse
};

extern template class Zed_fftconv<float, 0>;
extern template class qelcFFTConvolver<float, 0, 7, 128>;
extern template class qelcFFTConvolver<float, 0, 8, 256>;
extern template class qelcFFTConvolver<float, 0, 9, 512>;
extern template class qelcFFTConvolver<float, 0, 10, 1024>;
extern template class qelcFFTConvolver<float, 0, 11, 2048>;
extern template class qelcFFTConvolver<float, 0, 12, 4096>;
extern template class qelcFFTConvolver<float, 0, 13, 8192>;
extern template class qelcFFTConvolver<float, 0, 14, 16384>;
extern template class Zed_fftconv<double, 1>;
extern template class qelcFFTConvolver<double, 1, 7, 128>;
extern template class qelcFFTConvolver<double, 1, 8, 256>;
extern template class qelcFFTConvolver<double, 1, 9, 512>;
extern template class qelcFFTConvolver<double, 1, 10, 1024>;
extern template class qelcFFTConvolver<double, 1, 11, 2048>;
extern template class qelcFFTConvolver<double, 1, 12, 4096>;
extern template class qelcFFTConvolver<double, 1, 13, 8192>;
extern template class qelcFFTConvolver<double, 1, 14, 16384>;
