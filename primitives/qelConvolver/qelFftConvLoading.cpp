// Impulse loading of the FFT convolver: the stored file name resolved under its
// folder, the file read, trimmed, resampled, normalised and cut into partitions,
// a staged load adopted under the engine's lock, and failed loads posted to the
// GUI thread. The real-time convolution is in qelFftConv.cpp, which instantiates
// the classes; the members here are instantiated at the end of this file.
#include "primitives/qelConvolver/qelFftConv.h"

#include "primitives/qelBase/qelLog.h"
#include "primitives/qelConvolver/qelConvolver.h"
#include "primitives/qelFile/qelFile.h"
#include "primitives/qelFilter/qelResample.h"
#include "primitives/qelMessage/qelMessage.h"

#include <wx/app.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>

namespace {

// Both stored flags are tested for equality with this value, so a stored 1 reads as off just as 0
// does.
constexpr int32_t kFlagOn = 2006;
constexpr int kMaxFileFrames = 1000000;
// Longest prepared impulse, in frames at the processing rate: a full-length file
// at 44.1 kHz brought to four times that rate. Longer requests come from absurd
// rate headers and are refused.
constexpr double kMaxPreparedFrames = 4194304.0;

// Atomic because one thread may set the sink while another reports a failed load. Null stands for
// the default message box.
std::atomic<qelConvolverNoticeSink> g_noticeSink{nullptr};

// Reports in two steps: the log line is written first, whatever happens next, then the text goes
// to the sink or, without one, to the GUI thread. With neither a sink nor an application object
// the log line is all there is.
void postNotice(const std::string& text)
{
    QLOG(QLS_WARNING, "%s", text.c_str());
    // Read once into a local, so that the null test and the call see the same pointer even if the
    // sink is replaced in between.
    const qelConvolverNoticeSink sink = g_noticeSink.load();
    if (sink != nullptr) {
        sink(text);
        return;
    }
    // The lambda takes its own copy of text, since it runs after this call has returned and the
    // caller's string may be gone. The text is passed through "%s" so that a percent sign in a
    // file name is not read as a format.
    if (wxTheApp != nullptr) wxTheApp->CallAfter([text] { qelMessage(QEL_MB_OK, "%s", text.c_str()); });
}

void postLoadFailure(const wxString& path)
{
    postNotice("Could not load file " + std::string(path.utf8_str().data()));
}

// Level law constants, single precision as the rest of the system computes them.
inline float levelGain(float dB) noexcept { return qelDbToGain(dB); }

// The regular-file test rules out folders, which an access check alone would accept. With the
// error_code overload a missing path answers false instead of throwing.
bool isReadableFile(const wxString& path)
{
    const std::string native = qelFileNameBytes(path);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(native, ec)) return false;
    return access(native.c_str(), R_OK) == 0;
}

}  // namespace

void qelSetConvolverNoticeSink(qelConvolverNoticeSink sink) { g_noticeSink.store(sink); }

// The wet level is left out of the key, so two records that differ only in it compare equal. The
// rate is the processing rate before any halving; halfRate is compared separately.
qelImpulseKey qelImpulseKey::of(const FFT_CONVOLVER_SET& record, float rate)
{
    qelImpulseKey key;
    // The length is bounded by the field, because a name that fills all 256 bytes has no
    // terminator.
    key.fileName.assign(record.fileName, strnlen(record.fileName, sizeof record.fileName));
    key.relative = record.relativePath == kFlagOn;
    key.halfRate = record.halfRate == kFlagOn;
    key.rate = rate;
    key.valid = true;
    return key;
}


// ---------------------------------------------------------------------------
// Set-up and impulse loading

template <typename T, int P, int k, int N>
wxString qelcFFTConvolver<T, P, k, N>::resolveImpulsePath(const FFT_CONVOLVER_SET& record, const wxString& basePath)
{
    const std::string name(record.fileName, strnlen(record.fileName, sizeof record.fileName));
    const std::string path =
        qelResolveStoredFileName(qelFileNameBytes(basePath), name, record.relativePath == kFlagOn);
    return qelFileNameFromBytes(path);
}

// Settings are applied before the file is looked at, so a new wet level holds even when the load
// fails. Every failure returns before prepare is reached, which is what keeps the previous impulse
// playing.
template <typename T, int P, int k, int N>
void qelcFFTConvolver<T, P, k, N>::setup(float rate, const FFT_CONVOLVER_SET* record, const wxString& basePath)
{
    QSCOPE("qelcFFTConvolver::setup");
    if (record == nullptr) {
        QLOG(QLS_ERROR, "Convolver set-up without a settings record");
        return;
    }
    applySettings(*record);
    const bool halfRate = settings.halfRate == kFlagOn;
    // Has to come before loadImpulse, because prepare multiplies each head partition by this
    // window.
    buildPartitionWindow();

    const wxString path = resolveImpulsePath(settings, basePath);
    if (path.empty()) {
        const std::string name(settings.fileName, strnlen(settings.fileName, sizeof settings.fileName));
        QLOG(QLS_ERROR, "Impulse file name %s leaves the reverbs folder; refused", name.c_str());
        postNotice("Could not load file " + name);
        return;
    }
    if (!isReadableFile(path)) {
        QLOG(QLS_ERROR, "Impulse file %s does not exist or cannot be read", static_cast<const char*>(path.utf8_str()));
        postLoadFailure(path);
        return;
    }

    int frames = 0, channels = 0, fileRate = 0;
    const std::unique_ptr<float[]> block = qelReadImpulseWave(path, kMaxFileFrames, frames, channels, fileRate);
    // A null block skips loadImpulse, so a file that cannot be read and an impulse that is refused
    // end in the same single notice.
    const bool loaded =
        block && loadImpulse(block.get(), frames, channels, static_cast<float>(fileRate), rate, halfRate);
    if (!loaded) postLoadFailure(path);
}

template <typename T, int P, int k, int N>
void qelcFFTConvolver<T, P, k, N>::applySettings(const FFT_CONVOLVER_SET& record) noexcept
{
    std::memcpy(static_cast<void*>(&settings), &record, sizeof settings);
    setWetLin10(settings.wet.getNative());  // cleaned: NaN or infinity 0.5, denormal 0
    // Only the first call gets here, when streamChannels is still 0. Later calls find 2 and leave
    // the queues and the input ramp alone, so a change of settings does not interrupt the stream.
    if (streamChannels != 2) {
        if (streamChannels <= 1) makeStreamBuffers();
        streamChannels = 2;
        fadeInGain[0] = fadeInGain[1] = 0;
    }
}

template <typename T, int P, int k, int N>
void qelcFFTConvolver<T, P, k, N>::adoptSetup(const FFT_CONVOLVER_SET* record, Zed_fftconv<T, P>* other) noexcept
{
    if (record != nullptr) applySettings(*record);
    // The matching radix is what makes the cast below valid: T and P are already fixed by the
    // parameter type, and k fixes N. With a null other only the settings change.
    if (other == nullptr || other->radix != k) return;
    auto& staged = static_cast<qelcFFTConvolver&>(*other);
    if (staged.partitionCount == 0) return;  // its load failed: the impulse here stays
    // Everything prepare() writes; the queues stay, so the latency does.
    for (int c = 0; c < 2; c++) {
        std::swap(samplePos[c], staged.samplePos[c]);
        std::swap(sampleIn[c], staged.sampleIn[c]);
        std::swap(sampleOut[c], staged.sampleOut[c]);
        std::swap(impulseSpectra[c], staged.impulseSpectra[c]);
        // The partition vectors hold raw pointers into the spectra, so storage and vectors must
        // change hands together. Swapping one without the other would leave pointers into memory
        // that is freed with staged.
        std::swap(historySpectra[c], staged.historySpectra[c]);
        impulsePartitions[c].swap(staged.impulsePartitions[c]);
        historyPartitions[c].swap(staged.historyPartitions[c]);
        std::swap(historyHead[c], staged.historyHead[c]);
        std::swap(tailRing[c], staged.tailRing[c]);
        std::swap(tailRead[c], staged.tailRead[c]);
    }
    std::swap(partitionCount, staged.partitionCount);
    std::swap(headCount, staged.headCount);
    std::swap(preparedFrames, staged.preparedFrames);
    tailLevels.swap(staged.tailLevels);
    std::swap(tailMask, staged.tailMask);
    // The mode follows the impulse and not settings.halfRate: after a failed load the record may
    // ask for one rate while the impulse still in use was prepared for the other.
    halfRateMode = staged.halfRateMode;
}

// All checks come before the first write to the convolver, so a refusal leaves the old impulse and
// its mode intact. frames is a local copy here, which prepare shortens.
template <typename T, int P, int k, int N>
bool qelcFFTConvolver<T, P, k, N>::loadImpulse(const float* interleaved, int frames, int channels, float fileRate,
                                                float rate, bool halfRate)
{
    if (interleaved == nullptr || (channels != 1 && channels != 2) || frames < 0) return false;
    // In half-rate mode at 48000 Hz the impulse is prepared for 24000 Hz, the rate at which it is
    // convolved.
    const float targetRate = halfRate ? rate * 0.5f : rate;
    // A stated rate no impulse has (the file reader refuses it too) would let a
    // header set the prepared length.
    const bool fileRateUsable = fileRate >= static_cast<float>(kQelImpulseLowestRate) &&
                                fileRate <= static_cast<float>(kQelImpulseHighestRate);
    // The test is written as a negated comparison so that a NaN rate is refused too; a plain
    // targetRate < 1 would let it through.
    if (!fileRateUsable || !(targetRate >= 1.0f) || !std::isfinite(targetRate)) {
        QLOG(QLS_ERROR, "Impulse refused: sample rates %f Hz and %f Hz", fileRate, targetRate);
        return false;
    }
    // Computed in double, from the length before trimming, so silence counts as well. 1000000
    // frames at 44100 Hz give 4000000 at 176400 Hz, which passes, but about 4353741 at 192000 Hz,
    // which is refused.
    if (static_cast<double>(frames) * targetRate / fileRate > kMaxPreparedFrames) {
        QLOG(QLS_ERROR, "Impulse refused: %d frames at %f Hz would exceed %d frames at %f Hz", frames, fileRate,
             static_cast<int>(kMaxPreparedFrames), targetRate);
        return false;
    }
    const size_t count = static_cast<size_t>(frames) * static_cast<size_t>(channels);
    // One NaN or infinity would spread through a transform into a whole partition's spectrum, so
    // the samples are tested before anything is computed from them.
    if (!qelImpulseSamplesUsable(interleaved, count)) {
        QLOG(QLS_ERROR, "Impulse refused: its samples are not finite or beyond %g",
             static_cast<double>(kQelImpulseMaxMagnitude));
        return false;
    }
    std::unique_ptr<T[]> samples(new T[count > 0 ? count : 1]);
    for (size_t i = 0; i < count; i++) samples[i] = static_cast<T>(interleaved[i]);
    prepare(samples.get(), frames, channels, fileRate, targetRate);
    halfRateMode = halfRate;
    return true;
}

// Each channel is scaled by its own RMS, so a level difference between the two sides of a stereo
// impulse is not kept. Doubling all samples changes nothing in the result: the RMS doubles and the
// gain halves.
template <typename T, int P, int k, int N>
void qelcFFTConvolver<T, P, k, N>::normalizeImpulses(T* samples, int count) noexcept
{
    if (samples == nullptr || count <= 0) return;
    T peak = 0;
    T energy = 0;
    for (int i = 0; i < count; i++) {
        const T a = std::fabs(samples[i]);
        if (a > peak) peak = a;
        energy += samples[i] * samples[i];
    }
    const T rms = std::sqrt(energy / static_cast<T>(count));
    // The RMS can be 0 with a nonzero peak when the squares underflow, and infinite when their sum
    // overflows. Dividing by either would ruin the samples, so they stay as they are.
    if (peak == 0 || rms == 0 || !std::isfinite(rms)) return;
    const T gain = static_cast<T>(levelGain(-55.0f)) / rms;
    for (int i = 0; i < count; i++) samples[i] *= gain;
}

// Works in a fixed order: split into two channels, trim, resample, normalise, then cut and
// transform. Normalising follows trimming and resampling because the RMS must be that of the
// samples actually convolved. It allocates throughout, so it has no place on the audio thread.
template <typename T, int P, int k, int N>
void qelcFFTConvolver<T, P, k, N>::prepare(const T* interleaved, int& frames, int channels, float fileRate,
                                            float targetRate)
{
    if (frames < 0 || interleaved == nullptr) frames = 0;
    if (!(targetRate > 0.0f) || !std::isfinite(targetRate)) targetRate = 44100.0f;

    for (int c = 0; c < 2; c++) {
        samplePos[c] = 0;
        sampleIn[c] = qelSafeStorage<T>(B);
        sampleOut[c] = qelSafeStorage<T>(B);
    }
    // The start is cut at a much higher level than the end: a quiet lead-in would only delay the
    // reverb, while a quiet decay is part of it. Both thresholds apply to the samples before
    // normalising.
    const T lead = static_cast<T>(levelGain(-32.0f));
    const T tail = static_cast<T>(levelGain(-96.0f));

    qelSafeStorage<T> channel[2];
    if (frames > 0) {
        channel[0].enlarge(frames);
        channel[1].enlarge(frames);
        for (int i = 0; i < frames; i++) {
            if (channels == 1) {
                // A mono impulse fills both channels, so the code below need not tell mono from
                // stereo.
                channel[0][i] = channel[1][i] = interleaved[i];
            } else if (channels == 2) {
                channel[0][i] = interleaved[2 * i];
                channel[1][i] = interleaved[2 * i + 1];
            }
        }
    }

    // The first sample above the threshold in either channel sets the cut for both, which keeps
    // the two aligned in time.
    int first = frames;
    for (int i = 0; i < frames; i++) {
        if (std::fabs(channel[0][i]) > lead || std::fabs(channel[1][i]) > lead) {
            first = i;
            break;
        }
    }
    // Starts one below first, so that the range counts as empty unless the backward search finds
    // an end.
    int last = first - 1;
    for (int i = frames - 1; i >= first; i--) {
        if (std::fabs(channel[0][i]) > tail || std::fabs(channel[1][i]) > tail) {
            last = i;
            break;
        }
    }

    // With first = 100 and last = 899 the impulse becomes 800 frames, moved to the front of both
    // buffers.
    if (first <= last) {
        frames = last - first + 1;
        QLOG(QLS_VERBOSE, "Triming impulse file to %d samples", frames);
        channel[0].move(first, 0, frames);
        channel[1].move(first, 0, frames);
        if (frames >= 4) {
            qelResample<T, P> resampler(fileRate, targetRate);
            int out0 = 0;
            int out1 = 0;
            resampler.resampleBlock(channel[0], frames, out0);
            resampler.resampleBlock(channel[1], frames, out1);
            // The shorter result counts, so that no index below frames lies past the output of
            // either channel.
            frames = std::min(out0, out1);
        }
        if (frames != 0) {
            normalizeImpulses(channel[0].getData(), frames);
            normalizeImpulses(channel[1].getData(), frames);
        }
        for (int c = 0; c < 2; c++)
            for (int i = 0; i < frames; i++) channel[c][i] = qelFlushDenorm(channel[c][i]);
    }

    // Rounds down and adds one, so even an empty impulse gets a partition and hasImpulse answers
    // true. With B = 64, 1000 frames give 16 partitions; 640 frames give 11, the last all zeros.
    // Multiplying by 1 / B is exact, as B is a power of two.
    const int partitions = static_cast<int>(static_cast<T>(frames) * (T(1) / static_cast<T>(B))) + 1;
    partitionCount = partitions;
    preparedFrames = frames;
    // A long impulse keeps partitions of B up to where the first tail level starts (2L).
    const int firstLevel = 8 * B;
    // With B = 64 the first level has L = 512, so a tail needs more than 2048 frames. The head
    // then always has 16 partitions, whatever B is, and ends where the tail starts, here at sample
    // 1024.
    const bool withTail = tailPartitioning && 2 * firstLevel <= static_cast<int>(FFTReal<T>::kMaxLength) &&
                      frames > 4 * firstLevel;
    const int heads = withTail ? 2 * firstLevel / B : partitions;
    headCount = heads;
    for (int c = 0; c < 2; c++) {
        impulseSpectra[c] = qelSafeStorage<T>(heads * N);
        historySpectra[c] = qelSafeStorage<T>(heads * N);
        impulsePartitions[c].clear();
        historyPartitions[c].clear();
        for (int p = 0; p < heads; p++) {
            // These pointers are valid only for the storage allocated just above and must be
            // rebuilt whenever it is.
            impulsePartitions[c].push_back(impulseSpectra[c].getData() + static_cast<size_t>(p) * N);
            historyPartitions[c].push_back(historySpectra[c].getData() + static_cast<size_t>(p) * N);
        }
        historyHead[c] = 0;
    }

    // The inverse transform does not divide by N: the 1/N is part of the impulse.
    const double rateScale = 22050.0 / static_cast<double>(targetRate);
    // The normalised RMS is the same at every rate, but a higher rate puts more samples into the
    // same time. rateScale evens this out: 0.5 at 44100 Hz, 0.25 at 88200 Hz. With N = 128 at
    // 44100 Hz, scale is 0.5 / 128.
    const T scale = static_cast<T>(rateScale * (1.0 / N));
    for (int c = 0; c < 2; c++) {
        for (int p = 0; p < heads; p++) {
            T* slot = impulsePartitions[c][static_cast<size_t>(p)];
            // Reads N samples but advances by B per partition; the window zeroes the second half.
            // That padding gives the product of two spectra room for the full linear convolution
            // of two B-sample blocks, which would otherwise wrap around.
            for (int i = 0; i < N; i++) {
                const int index = p * B + i;
                const T x = index < frames ? channel[c][index] : T(0);
                slot[i] = (x * partitionWindow[i]) * scale;
            }
            fft->do_fft(slot, slot);
        }
    }
    // The head loop scaled copies, so channel still holds unscaled samples. The tail gets
    // rateScale without the 1/N, because each level divides by its own transform length. Without a
    // tail the levels of an earlier impulse must go.
    if (withTail)
        prepareTail(channel, frames, rateScale);
    else
        tailLevels.clear();
}

template <typename T, int P, int k, int N>
void qelcFFTConvolver<T, P, k, N>::prepareTail(qelSafeStorage<T>* channel, int frames, double rateScale)
{
    // Levels of L = 8B, 64B, ... each covering the impulse from 2L to 16L: a block
    // of L samples is complete L samples before its first output is due (see runTail).
    std::vector<TailLevel> levels;
    // The next level has 8L and starts at 16L, exactly where this one ends, so no sample is missed
    // or used twice. With B = 64 and 20000 frames, L = 512 covers 1024 to 8191 in 14 partitions,
    // and L = 4096 covers the rest from 8192.
    for (int length = 8 * B; 2 * length < frames; length *= 8) {
        // The next level would need transforms of 16L points. If those are too long, or the
        // impulse ends before 16L, this level takes everything that remains.
        const bool last = 16 * length > static_cast<int>(FFTReal<T>::kMaxLength) || 16 * length >= frames;
        TailLevel level;
        level.length = length;
        level.start = 2 * length;
        const int end = last ? frames : 16 * length;
        // Rounds up, so a partly filled last partition is counted: 20000 - 8192 = 11808 samples at
        // L = 4096 need 3.
        level.partitions = (end - level.start + length - 1) / length;
        // Transform objects of the same size are kept across loads.
        for (TailLevel& old : tailLevels)
            if (old.length == length && old.fft) level.fft = std::move(old.fft);
        if (!level.fft) level.fft = std::make_unique<FFTReal<T>>(2 * length);
        const int size = 2 * length;
        // A transform of 2L points costs about as much as this many spectral
        // products of that size (measured: 5 at 4096 points, 7 to 9 at 32768).
        int bits = 0;
        while ((1 << bits) < size) bits++;
        // 1024 points give 3 and 8192 points give 6.
        level.transformWeight = std::max(2, bits - 7);
        const T scale = static_cast<T>(rateScale * (1.0 / size));
        level.scratch = qelSafeStorage<T>(size);
        for (int c = 0; c < 2; c++) {
            level.impulse[c] = qelSafeStorage<T>(level.partitions * size);
            level.history[c] = qelSafeStorage<T>(level.partitions * size);
            level.input[c] = qelSafeStorage<T>(length);
            level.ready[c] = qelSafeStorage<T>(length);
            level.accumulator[c] = qelSafeStorage<T>(size);
            // The second channel's blocks end half a level later than the first's.
            level.phase[c] = c == 0 ? 0 : length / 2;
            // Only the first L values of a slot are written, without a window, so the upper half
            // has to come as zeros from the new storage. Samples past end are set to 0: in the
            // example above the third partition spans 16384 to 20479 and is zero from 20000 on.
            for (int p = 0; p < level.partitions; p++) {
                T* slot = level.impulse[c].getData() + static_cast<size_t>(p) * size;
                for (int i = 0; i < length; i++) {
                    const int index = level.start + p * length + i;
                    slot[i] = index < end ? channel[c][index] * scale : T(0);
                }
                level.fft->do_fft(slot, slot);
            }
        }
        levels.push_back(std::move(level));
        if (last) break;
    }
    // Assigned only after the loop, because the loop takes reusable transform objects out of the
    // old levels.
    tailLevels = std::move(levels);
    // The ring holds what a level writes ahead: up to 3L past the read point.
    int span = 4 * B;
    for (const TailLevel& level : tailLevels) span = std::max(span, 3 * level.length + 4 * B);
    int ring = 1;
    while (ring < span) ring *= 2;
    // The ring length is a power of two, so masking an index replaces a modulo. With B = 64 and a
    // largest L of 4096 the span is 12544, the ring 16384 and the mask 16383.
    tailMask = ring - 1;
    for (int c = 0; c < 2; c++) {
        tailRing[c] = qelSafeStorage<T>(ring);
        tailRead[c] = 0;
    }
    // Comes last, since the levels and the ring it resets must already be in place.
    clearTail(false);
}

// ---------------------------------------------------------------------------

#define QEL_FFT_LOADING_MEMBERS(T, P, k, N)                                                                        \
    template wxString qelcFFTConvolver<T, P, k, N>::resolveImpulsePath(const FFT_CONVOLVER_SET&, const wxString&); \
    template void qelcFFTConvolver<T, P, k, N>::setup(float, const FFT_CONVOLVER_SET*, const wxString&);           \
    template void qelcFFTConvolver<T, P, k, N>::applySettings(const FFT_CONVOLVER_SET&) noexcept;                  \
    template void qelcFFTConvolver<T, P, k, N>::adoptSetup(const FFT_CONVOLVER_SET*, Zed_fftconv<T, P>*) noexcept; \
    template bool qelcFFTConvolver<T, P, k, N>::loadImpulse(const float*, int, int, float, float, bool);           \
    template void qelcFFTConvolver<T, P, k, N>::normalizeImpulses(T*, int) noexcept;                               \
    template void qelcFFTConvolver<T, P, k, N>::prepare(const T*, int&, int, float, float);                        \
    template void qelcFFTConvolver<T, P, k, N>::prepareTail(qelSafeStorage<T>*, int, double);
#define QEL_FFT_LOADING_ALL_SIZES(T, P)         \
    QEL_FFT_LOADING_MEMBERS(T, P, 7, 128)       \
    QEL_FFT_LOADING_MEMBERS(T, P, 8, 256)       \
    QEL_FFT_LOADING_MEMBERS(T, P, 9, 512)       \
    QEL_FFT_LOADING_MEMBERS(T, P, 10, 1024)     \
    QEL_FFT_LOADING_MEMBERS(T, P, 11, 2048)     \
    QEL_FFT_LOADING_MEMBERS(T, P, 12, 4096)     \
    QEL_FFT_LOADING_MEMBERS(T, P, 13, 8192)     \
    QEL_FFT_LOADING_MEMBERS(T, P, 14, 16384)

// The header declares these classes as extern templates, so other source files only link against
// the members. A member defined in this file must be in the macro's list, or its users fail to
// link.
QEL_FFT_LOADING_ALL_SIZES(float, 0)
QEL_FFT_LOADING_ALL_SIZES(double, 1)

#undef QEL_FFT_LOADING_ALL_SIZES
#undef QEL_FFT_LOADING_MEMBERS
