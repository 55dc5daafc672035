#include "primitives/qelConvolver/qelConvolver.h"

#include "primitives/qelConvolver/qelBinProducts.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "primitives/qelBase/qelLog.h"
#include "primitives/qelFilter/qelResample.h"
#include "primitives/qelmmFileHandling/qelmmFileHandling.h"

template <typename T, int P>
qelcConvolver<T, P>::qelcConvolver() : shelf(1, T(44100))
{
}

bool qelImpulseSamplesUsable(const float* samples, size_t count) noexcept
{
    if (samples == nullptr) return false;
    for (size_t i = 0; i < count; i++)
        if (!(std::fabs(samples[i]) <= kQelImpulseMaxMagnitude)) return false;  // NaN fails too
    return true;
}

std::unique_ptr<float[]> qelReadImpulseWave(const wxString& path, int maxFrames, int& frames, int& channels,
                                            int& fileRate, qelImpulseRead* status)
{
    frames = channels = fileRate = 0;
    if (status != nullptr) *status = qelImpulseRead::Unreadable;
    qelmmFileHandling file(path, QEL_MM_RIFF, false);
    if (!file.IsOpened()) return nullptr;
    channels = file.getWaveChannels();
    fileRate = file.getWaveSampleRate();
    if (channels != 1 && channels != 2) return nullptr;
    if (!file.requireSampleRate(kQelImpulseLowestRate, kQelImpulseHighestRate)) return nullptr;
    std::unique_ptr<float[]> samples(file.getWaveData(maxFrames, frames, QEL_MM_SLOT_DATA));
    if (!samples) {
        QLOG(QLS_VERBOSE, "No impulse file loaded.");
        return nullptr;
    }
    // The wave layer gives non-finite samples as 0; an impulse holding any is damaged.
    const size_t count = static_cast<size_t>(frames) * static_cast<size_t>(channels);
    if (file.getNonFiniteSampleCount() > 0 || !qelImpulseSamplesUsable(samples.get(), count)) {
        QLOG(QLS_ERROR, "Impulse file %s refused: its samples are not finite or beyond %g",
             static_cast<const char*>(path.utf8_str()), static_cast<double>(kQelImpulseMaxMagnitude));
        frames = 0;
        if (status != nullptr) *status = qelImpulseRead::Refused;
        return nullptr;
    }
    QLOG(QLS_VERBOSE, "Loading impulse file with %d impulses.", frames);
    if (status != nullptr) *status = qelImpulseRead::Loaded;
    return samples;
}

template <typename T, int P>
qelcConvolver<T, P>::qelcConvolver(const wxString& path, int taps, float rate, float trimDb, qelImpulseRead* status)
    : shelf(1, T(44100))
{
    int frames = 0, channels = 0, fileRate = 0;
    std::unique_ptr<float[]> samples = qelReadImpulseWave(path, kMaxFrames, frames, channels, fileRate, status);
    if (!samples) {
        // The wave file layer has already shown the user the reason (a missing or
        // unreadable file, a damaged header, an unsupported channel count or
        // format), so no second box is shown here.
        QLOG(QLS_ERROR, "Could not open file %s", static_cast<const char*>(path.utf8_str()));
        return;
    }
    if (frames > kMaxFrames) frames = kMaxFrames;
    const size_t count = static_cast<size_t>(frames) * static_cast<size_t>(channels);
    if constexpr (std::is_same<T, float>::value) {
        set(samples.get(), frames, channels, static_cast<float>(fileRate), rate, taps, trimDb);
    } else {
        std::vector<T> wide(samples.get(), samples.get() + count);
        samples.reset();
        set(wide.data(), frames, channels, static_cast<float>(fileRate), rate, taps, trimDb);
    }
}

template <typename T, int P>
void qelcConvolver<T, P>::clear()
{
    length = 0;
    tailBlock = 0;
    tailPartitions = 0;
    blockSize = 0;
    blockPartitions = 0;
    writePosition[0] = writePosition[1] = 0;
    for (int c = 0; c < 2; c++) {
        kernel[c] = qelSafeStorage<T>();
        history[c] = qelSafeStorage<T>();
    }
}

template <typename T, int P>
void qelcConvolver<T, P>::set(const T* data, int frames, int channels, float fileRate, float rate, int, float trimDb)
{
    clear();
    if (data == nullptr || frames <= 0 || (channels != 1 && channels != 2)) return;
    if (frames > kMaxFrames) frames = kMaxFrames;

    qelcGenfilter<T, P> fileShelf;
    fileShelf.setupLS(T(fileRate), T(450), T(0), T(0.7f));
    shelf.setupLS(T(rate), T(450), T(0), T(0.7f));

    // Both shelves are designed at 0 dB, an exact identity; they run only when
    // their design is not (so silence stays exact zeros for the trimming).
    auto isIdentity = [](const qelcGenfilter<T, P>& f) { return f.nb0 == T(1) && f.nb1 == f.na1 && f.nb2 == f.na2; };
    const bool fileShelfActive = !isIdentity(fileShelf);
    shelfActive = !isIdentity(shelf);
    auto fileStep = [&](T x, int c) { return fileShelfActive ? fileShelf.inline_process_2nd_denorm(x, c) : x; };

    std::vector<T> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    for (int i = 0; i < frames; i++) {
        if (channels == 1) {
            left[i] = right[i] = fileStep(data[i], 0);
        } else {
            left[i] = fileStep(data[2 * i], 0);
            right[i] = fileStep(data[2 * i + 1], 1);
        }
    }

    // Trim frames at both ends where both channels stay at or below the threshold.
    const T threshold = trimDb == kQelMinusInfDb ? T(0) : static_cast<T>(qelDbToGain(trimDb));
    auto audible = [&](int i) { return std::abs(left[i]) > threshold || std::abs(right[i]) > threshold; };
    int first = 0;
    while (first < frames && !audible(first)) first++;
    if (first == frames) return;
    int last = frames - 1;
    while (!audible(last)) last--;
    int n = last - first + 1;
    QLOG(QLS_VERBOSE, "Triming impulse file to %d samples", n);

    // At most kMaxTaps taps at the processing rate: only the frames that give
    // them are resampled (each the same as from the whole impulse), so the work
    // and the memory stay bounded whatever rate the file states.
    qelResample<T, P> resampler(fileRate, rate);
    const int whole = resampler.outputFrames(n);
    if (whole < 0 || whole > kMaxTaps) {
        n = std::min(n, resampler.inputFramesFor(kMaxTaps));
        QLOG(QLS_WARNING, "Impulse cut to %d taps at %g Hz", kMaxTaps, static_cast<double>(rate));
    }
    int outLeft = 0, outRight = 0;
    std::unique_ptr<T[]> l(resampler.resampleBlock(left.data() + first, n, 1, outLeft, false));
    std::unique_ptr<T[]> r(resampler.resampleBlock(right.data() + first, n, 1, outRight, false));
    left = std::vector<T>();
    right = std::vector<T>();
    if (!l || !r || outLeft != outRight || outLeft <= 0) return;
    n = std::min(outLeft, kMaxTaps);

    // Each channel on its own: D = (sum |s| + |sum s|) / 2, so an impulse of one
    // sign sums to +1 or -1.
    for (T* s : {l.get(), r.get()}) {
        T magnitudes = 0, total = 0;
        for (int i = 0; i < n; i++) {
            magnitudes += std::abs(s[i]);
            total += s[i];
        }
        const T d = T(0.5) * (magnitudes + std::abs(total));
        if (d != T(0) && std::isfinite(d)) {
            const T scale = T(1) / d;
            for (int i = 0; i < n; i++) s[i] *= scale;
        }
    }

    const T* source[2] = {l.get(), r.get()};
    for (int c = 0; c < 2; c++) {
        kernel[c] = qelSafeStorage<T>(n);
        history[c] = qelSafeStorage<T>(n);
        T* k = kernel[c].getData();
        for (int d = 0; d < n; d++) k[d] = qelFlushDenorm(source[c][n - 1 - d]);
    }
    length = n;
}

template <typename T, int P>
int qelcConvolver<T, P>::suggestTailBlock() const noexcept
{
    // Per sample the head costs B products and the tail about 4 N / B (complex
    // products), plus the transforms: B near 2 sqrt(N) balances them.
    int block = 32;
    while (block < 4096 && static_cast<double>(block) * block < 4.0 * length) block *= 2;
    return length > 4 * block ? block : 0;
}

template <typename T, int P>
bool qelcConvolver<T, P>::partitionTail(int block)
{
    if (block < 32 || block > 4096 || (block & (block - 1)) != 0 || length <= 2 * block) return false;
    const int B = block;
    const int M = 2 * B;
    const int partitions = (length - B + B - 1) / B;
    tailFft = std::make_unique<FFTReal<T>>(M);
    tailScratch = qelSafeStorage<T>(M);
    T* buffer = tailScratch.getData();
    const T scale = T(1) / static_cast<T>(M);
    for (int c = 0; c < 2; c++) {
        tailSpectra[c] = qelSafeStorage<T>(partitions * M);
        inputSpectra[c] = qelSafeStorage<T>(partitions * M);
        blockInput[c] = qelSafeStorage<T>(M);
        tailOutput[c] = qelSafeStorage<T>(B);
        const T* k = kernel[c].getData();
        for (int j = 0; j < partitions; j++) {
            // Partition j holds taps (j + 1) B .. (j + 2) B - 1, zero-padded.
            for (int t = 0; t < M; t++) {
                const int d = (j + 1) * B + t;
                buffer[t] = t < B && d < length ? k[length - 1 - d] * scale : T(0);
            }
            tailFft->do_fft(tailSpectra[c].getData() + static_cast<size_t>(j) * M, buffer);
        }
        newestSpectrum[c] = 0;
        blockPosition[c] = 0;
    }
    tailPartitions = partitions;
    tailBlock = B;
    return true;
}

template <typename T, int P>
void qelcConvolver<T, P>::advanceTail(int c) noexcept
{
    const int B = tailBlock;
    const int M = 2 * B;
    T* in = blockInput[c].getData();
    // The oldest input spectrum gives its slot to the newest.
    const int newest = newestSpectrum[c] = (newestSpectrum[c] + 1) % tailPartitions;
    T* spectra = inputSpectra[c].getData();
    tailFft->do_fft(spectra + static_cast<size_t>(newest) * M, in);
    T* acc = tailScratch.getData();
    std::fill(acc, acc + M, T(0));
    const T* partitions = tailSpectra[c].getData();
    // Partition j meets the input spectrum j blocks old.
    for (int j = 0; j < tailPartitions; j++) {
        const int slot = (newest - j + tailPartitions) % tailPartitions;
        qelSpectrumMultiplyAdd(acc, partitions + static_cast<size_t>(j) * M, spectra + static_cast<size_t>(slot) * M, M);
    }
    tailFft->do_ifft(acc, acc);
    T* out = tailOutput[c].getData();
    for (int i = 0; i < B; i++) out[i] = qelFlushDenorm(acc[B + i]);
    std::copy(in + B, in + M, in);
    blockPosition[c] = 0;
}

template <typename T, int P>
int qelcConvolver<T, P>::suggestBlockPartition() const noexcept
{
    // Per sample a partition costs two transforms of 2P points and K = N / P
    // spectral products: from P = N / 4 on the transforms dominate, and a larger
    // partition than the engine's blocks would only repeat them within a partition.
    if (length < 64) return 0;
    int partition = 64;
    while (partition < 1024 && 4 * partition < length) partition *= 2;
    return partition;
}

template <typename T, int P>
bool qelcConvolver<T, P>::partitionBlocks(int partition)
{
    if (partition < 32 || partition > 4096 || (partition & (partition - 1)) != 0 || length <= 0) return false;
    const int B = partition;
    const int M = 2 * B;
    const int K = (length + B - 1) / B;
    blockFft = std::make_unique<FFTReal<T>>(M);
    blockSpectrum = qelSafeStorage<T>(M);
    blockOutput = qelSafeStorage<T>(M);
    T* buffer = blockSpectrum.getData();
    const T scale = T(1) / static_cast<T>(M);
    for (int c = 0; c < 2; c++) {
        const T* k = kernel[c].getData();
        blockKernel[c] = qelSafeStorage<T>(K * M);
        for (int j = 0; j < K; j++) {
            // Partition j holds taps j B .. (j + 1) B - 1, zero-padded.
            for (int t = 0; t < M; t++) {
                const int d = j * B + t;
                buffer[t] = t < B && d < length ? k[length - 1 - d] * scale : T(0);
            }
            blockFft->do_fft(blockKernel[c].getData() + static_cast<size_t>(j) * M, buffer);
        }
        blockHead[c] = qelSafeStorage<T>(B);
        for (int d = 0; d < B; d++) blockHead[c][B - 1 - d] = d < length ? k[length - 1 - d] : T(0);
        blockSpectra[c] = qelSafeStorage<T>(K * M);
        blockFilling[c] = qelSafeStorage<T>(M);
        blockCarry[c] = qelSafeStorage<T>(B);
        blockSum[c] = qelSafeStorage<T>(M);
        blockNext[c] = qelSafeStorage<T>(M);
        blockPrefix[c] = qelSafeStorage<T>(M);
        blockNewest[c] = 0;
        blockFill[c] = 0;
        blockNextTerms[c] = 0;
        blockPrefixReady[c] = false;
    }
    int bits = 0;
    while ((1 << bits) < M) bits++;
    // A stretch through the transforms costs about three products per point and level.
    directLimit = 3 * M * bits / 2;
    blockPartitions = K;
    blockSize = B;
    return true;
}

template <typename T, int P>
void qelcConvolver<T, P>::process(T* data, int count, int c) noexcept
{
    if (length <= 0 || data == nullptr || count <= 0) return;
    if (blockSize == 0) {
        for (int i = 0; i < count; i++) data[i] = inline_process(data[i], c);
        return;
    }
    for (int offset = 0; offset < count;) {
        const int n = std::min(count - offset, blockSize - blockFill[c]);
        processSegment(data + offset, n, c);
        offset += n;
    }
    if (shelfActive)
        for (int i = 0; i < count; i++) data[i] = shelf.inline_process_2nd_denorm(data[i], c);
}

template <typename T, int P>
void qelcConvolver<T, P>::sumAhead(int c, int done) noexcept
{
    // The next partition's sum holds H_j X_(m+1-j) for j = 2 .. K-1 before its
    // partition m completes: all of them meet partitions already transformed.
    const int M = 2 * blockSize;
    const int K = blockPartitions;
    int& terms = blockNextTerms[c];
    for (; terms < done; terms++) {
        const int j = terms + 2;
        const int slot = (blockNewest[c] - (j - 2) + K) % K;
        qelSpectrumMultiplyAdd(blockNext[c].getData(), blockKernel[c].getData() + static_cast<size_t>(j) * M,
                               blockSpectra[c].getData() + static_cast<size_t>(slot) * M, M);
    }
}

template <typename T, int P>
void qelcConvolver<T, P>::processSegment(T* data, int count, int c) noexcept
{
    const int B = blockSize;
    const int M = 2 * B;
    const int K = blockPartitions;
    const int f = blockFill[c];
    T* in = blockFilling[c].getData();
    const T* carry = blockCarry[c].getData();
    for (int i = 0; i < count; i++) in[f + i] = qelFlushDenorm(data[i]);
    const bool complete = f + count == B;
    // Direct products for this stretch: sample t of the partition takes t + 1.
    const long direct = static_cast<long>(count) * (f + (count + 1) / 2);
    if (complete || direct > directLimit) {
        // The partition so far (zeros after it) against the kernel's first
        // partition, plus everything earlier partitions give it.
        T* spectrum = blockSpectrum.getData();
        T* out = blockOutput.getData();
        blockFft->do_fft(spectrum, in);
        std::copy(blockSum[c].getData(), blockSum[c].getData() + M, out);
        qelSpectrumMultiplyAdd(out, blockKernel[c].getData(), spectrum, M);
        blockFft->do_ifft(out, out);
        for (int i = 0; i < count; i++) data[i] = out[f + i] + carry[f + i];
    } else {
        T* prefix = blockPrefix[c].getData();
        if (!blockPrefixReady[c]) {
            std::copy(blockSum[c].getData(), blockSum[c].getData() + M, blockOutput.getData());
            blockFft->do_ifft(blockOutput.getData(), prefix);
            blockPrefixReady[c] = true;
        }
        const T* head = blockHead[c].getData();
        for (int i = 0; i < count; i++) {
            const int t = f + i;
            data[i] = prefix[t] + carry[t] + dot(head + (B - 1 - t), in, t + 1);
        }
    }
    if (K > 2) sumAhead(c, static_cast<int>(static_cast<long>(K - 2) * (f + count) / B));
    if (!complete) {
        blockFill[c] = f + count;
        return;
    }
    // The partition is complete: its spectrum (in blockSpectrum) joins the ring,
    // the second half of its full result carries into the next partition.
    const T* out = blockOutput.getData();
    std::copy(out + B, out + M, blockCarry[c].getData());
    if (K > 1) {
        const int newest = blockNewest[c] = (blockNewest[c] + 1) % K;
        T* slot = blockSpectra[c].getData() + static_cast<size_t>(newest) * M;
        std::copy(blockSpectrum.getData(), blockSpectrum.getData() + M, slot);
        T* next = blockNext[c].getData();
        qelSpectrumMultiplyAdd(next, blockKernel[c].getData() + M, slot, M);
        std::swap(blockSum[c], blockNext[c]);
        blockNext[c].zero();
    }
    blockNextTerms[c] = 0;
    blockPrefixReady[c] = false;
    std::fill(in, in + B, T(0));
    blockFill[c] = 0;
}

template class qelcConvolver<float, 0>;
template class qelcConvolver<double, 1>;
