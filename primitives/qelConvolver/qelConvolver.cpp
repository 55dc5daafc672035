#include "primitives/qelConvolver/qelConvolver.h"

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

std::unique_ptr<float[]> qelReadImpulseWave(const wxString& path, int maxFrames, int& frames, int& channels,
                                            int& fileRate)
{
    frames = channels = fileRate = 0;
    qelmmFileHandling file(path, QEL_MM_RIFF, false);
    if (!file.IsOpened()) return nullptr;
    channels = file.getWaveChannels();
    fileRate = file.getWaveSampleRate();
    if (channels != 1 && channels != 2) return nullptr;
    std::unique_ptr<float[]> samples(file.getWaveData(maxFrames, frames, QEL_MM_SLOT_DATA));
    if (samples)
        QLOG(QLS_VERBOSE, "Loading impulse file with %d impulses.", frames);
    else
        QLOG(QLS_VERBOSE, "No impulse file loaded.");
    return samples;
}

template <typename T, int P>
qelcConvolver<T, P>::qelcConvolver(const wxString& path, int taps, float rate, float trimDb) : shelf(1, T(44100))
{
    int frames = 0, channels = 0, fileRate = 0;
    std::unique_ptr<float[]> samples = qelReadImpulseWave(path, kMaxFrames, frames, channels, fileRate);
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

    qelResample<T, P> resampler(fileRate, rate);
    int outLeft = 0, outRight = 0;
    std::unique_ptr<T[]> l(resampler.resampleBlock(left.data() + first, n, 1, outLeft, false));
    std::unique_ptr<T[]> r(resampler.resampleBlock(right.data() + first, n, 1, outRight, false));
    left.clear();
    right.clear();
    if (!l || !r || outLeft != outRight || outLeft <= 0) return;
    n = outLeft;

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

template class qelcConvolver<float, 0>;
template class qelcConvolver<double, 1>;
