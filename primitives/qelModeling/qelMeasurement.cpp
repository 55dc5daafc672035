#include "primitives/qelModeling/qelMeasurement.h"

#include "platform/fft/FFTReal.h"
#include "primitives/qelAudioPlugin/Zed_miscCoreAccess.h"
#include "primitives/qelAudioPlugin/qelModuleDialogs.h"
#include "primitives/qelBase/qelTypes.h"
#include "primitives/qelFilter/qelWindowFunction.h"
#include "primitives/qelFilter/qelZine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// ---------------------------------------------------------------------------
// Runs.

qelMeasurementRun::qelMeasurementRun(Zed_miscCoreAccess* module, qelModuleDialogLink* link)
    : module(module), link(link)
{
    if (module == nullptr || (link != nullptr && link->isDetached())) return;
    for (auto& s : silence) s.assign(kQelMeasureBlock, 0.0f);
    module->doSkipProcessing();
    skipping = true;
}

qelMeasurementRun::~qelMeasurementRun() { finish(); }

void qelMeasurementRun::finish()
{
    if (!skipping) return;
    skipping = false;
    module->dontSkipProcessing();
}

bool qelMeasurementRun::inSection(const std::function<void()>& body)
{
    if (!skipping) return false;
    if (link != nullptr) return link->write(body);
    struct Leave {
        Zed_miscCoreAccess* m;
        ~Leave() { m->leaveGUISection(); }
    };
    module->enterGUISection();
    Leave leave{module};
    body();
    return true;
}

void qelMeasurementRun::runSilentBlock(int channelCount)
{
    float* channels[2] = {silence[0].data(), silence[1].data()};
    for (int c = 0; c < channelCount; ++c) std::fill(silence[c].begin(), silence[c].end(), 0.0f);
    module->processSamples32bit(channels, kQelMeasureBlock, channelCount);
}

void qelMeasurementRun::runBlocks(float** channels, int channelCount, int frames, int blockFrames)
{
    if (blockFrames <= 0) {
        module->processSamples32bit(channels, frames, channelCount);
        return;
    }
    for (int at = 0; at < frames; at += blockFrames) {
        float* block[2] = {channels[0] + at, channelCount > 1 ? channels[1] + at : nullptr};
        module->processSamples32bit(block, std::min(blockFrames, frames - at), channelCount);
    }
}

bool qelMeasurementRun::process(float** channels, int channelCount, int frames, int blockFrames)
{
    channelCount = std::clamp(channelCount, 1, 2);
    return inSection([&] {
        runSilentBlock(channelCount);
        runBlocks(channels, channelCount, frames, blockFrames);
        if (channelCount == 2)
            for (int i = 0; i < frames; ++i) channels[0][i] = 0.5f * (channels[0][i] + channels[1][i]);
        runSilentBlock(channelCount);
    });
}

bool qelMeasurementRun::processExport(float* left, float* right, int frames, const std::function<void()>& fill)
{
    float* channels[2] = {left, right};
    return inSection([&] {
        std::fill(left, left + frames, 0.0f);
        std::fill(right, right + frames, 0.0f);
        runBlocks(channels, 2, frames, kQelMeasureBlock);
        fill();
        runBlocks(channels, 2, frames, kQelMeasureBlock);
        finish();
    });
}

// ---------------------------------------------------------------------------
// Signals and spectra.

void qelImpulseTest(float* left, float* right)
{
    for (float* channel : {left, right}) {
        if (channel == nullptr) continue;
        std::fill(channel, channel + kQelSpectrumLength, 0.0f);
        channel[kQelSpectrumLength / 2] = 0.01f;
    }
}

void qelSweepTest(float* out, float rate)
{
    constexpr int sweep = kQelSweepFrames - kQelSweepTail;
    constexpr int fade = 256;  // frames of the closing half-Hann taper
    const double pi = 3.14159265358979323846;
    const double low = static_cast<double>(rate) / (2.0 * kQelSpectrumLength);
    const double high = 0.5 * static_cast<double>(rate);
    // Phase 2 pi low L (e^(n / L) - 1) / rate: the frequency rises from low to high over the sweep.
    const double L = sweep / std::log(high / low);
    const double amplitude = qelDbToGain(kQelSweepDb);
    for (int n = 0; n < kQelSweepFrames; ++n) {
        if (n >= sweep) {
            out[n] = 0.0f;
            continue;
        }
        const double phase = 2.0 * pi * low * L * std::expm1(n / L) / static_cast<double>(rate);
        const double taper = n < sweep - fade ? 1.0 : 0.5 + 0.5 * std::cos(pi * (n - (sweep - fade)) / fade);
        out[n] = static_cast<float>(amplitude * taper * std::sin(phase));
    }
}

bool qelSweptResponse(qelMeasurementRun& run, float rate, float* response)
{
    constexpr int n = kQelSweepFrames;
    std::vector<float> left(n), right(n);
    qelSweepTest(left.data(), rate);
    std::vector<double> x(left.begin(), left.end());
    right = left;
    float* channels[2] = {left.data(), right.data()};
    if (!run.process(channels, 2, n, kQelMeasureBlock)) return false;
    std::vector<double> y(left.begin(), left.end());

    FFTReal<double> fft(n);
    fft.do_fft(x.data(), x.data());
    fft.do_fft(y.data(), y.data());
    // Y / X, with the bins the sweep leaves empty (far below its start) held
    // off by a floor far under its level instead of divided by near nothing.
    constexpr int half = n / 2;
    double peak = 0.0;
    for (int m = 0; m <= half; ++m) {
        const double re = x[m], im = m == 0 || m == half ? 0.0 : x[half + m];
        peak = std::max(peak, re * re + im * im);
    }
    const double floor = 1e-12 * peak;
    std::vector<double> h(n);
    for (int m = 0; m <= half; ++m) {
        const bool real = m == 0 || m == half;
        const double xr = x[m], xi = real ? 0.0 : -x[half + m];
        const double yr = y[m], yi = real ? 0.0 : -y[half + m];
        const double d = xr * xr + xi * xi + floor;
        h[m] = (yr * xr + yi * xi) / d;
        if (!real) h[half + m] = -(yi * xr - yr * xi) / d;
    }
    fft.do_ifft(h.data(), h.data());
    fft.rescale(h.data());
    constexpr int centre = kQelSpectrumLength / 2;
    std::fill(response, response + centre, 0.0f);
    for (int i = 0; i < centre; ++i) response[centre + i] = static_cast<float>(0.01 * h[static_cast<size_t>(i)]);
    return true;
}

void qelSineTest(float* out, int count, float frequency, float dB, float rate)
{
    const float step = frequency * 2.0f * 3.1415927f / rate;
    const float amplitude = qelDbToGain(dB);
    float phase = 0.0f;
    for (int i = 0; i < count; ++i) {
        out[i] = static_cast<float>(std::sin(static_cast<double>(phase)) * amplitude);
        phase += step;
    }
}

void qelWindowedSpectrum(const float* samples, float* re, float* im)
{
    std::vector<float> buffer(samples, samples + kQelSpectrumLength);
    const qelcWindowFunction<float> window(kQelSpectrumLength, QEL_WINDOW_HANN, 1.0f);
    window.apply(buffer.data());
    FFTReal<float> fft(kQelSpectrumLength);
    fft.do_fft(buffer.data(), buffer.data());
    constexpr int half = kQelSpectrumLength / 2;
    for (int k = 0; k < kQelSpectrumBins; ++k) {
        re[k] = buffer[static_cast<size_t>(k)];
        im[k] = k == 0 ? 0.0f : -buffer[static_cast<size_t>(half + k)];
    }
}

qelResponseExtremes qelFrequencyResponse(const float* folded, float* levels, float* phases)
{
    std::vector<float> re(kQelSpectrumBins), im(kQelSpectrumBins);
    qelWindowedSpectrum(folded, re.data(), im.data());
    qelResponseExtremes e;
    float previous = 0.0f;
    for (int k = 0; k < kQelSpectrumBins; ++k) {
        const float power = re[k] * re[k] + im[k] * im[k];
        const float magnitude = static_cast<float>(std::sqrt(static_cast<double>(power)) * 100.0);
        levels[k] = qelGainToDb(magnitude);
        phases[k] = qelcZine<2>::getRadians(im[k], re[k], previous, 0.75f);
        previous = phases[k];
        e.highestLevel = std::max(e.highestLevel, levels[k]);
        e.lowestPhase = std::min(e.lowestPhase, phases[k]);
        e.highestPhase = std::max(e.highestPhase, phases[k]);
    }
    return e;
}

std::vector<qelHarmonic> qelHarmonicAnalysis(const float* samples, float* levels, float frequency, float rate,
                                             int harmonics)
{
    std::vector<float> re(kQelSpectrumBins), im(kQelSpectrumBins);
    qelWindowedSpectrum(samples, re.data(), im.data());
    for (int k = 0; k < kQelSpectrumBins; ++k) levels[k] = qelGainToDb(std::sqrt(re[k] * re[k] + im[k] * im[k]));

    // Everything below half the fundamental and beyond half an order past the last drops off the plot.
    const float fundamentalBin = frequency * static_cast<float>(kQelSpectrumLength) / rate;
    const float low = 0.5f * fundamentalBin;
    const float high = (static_cast<float>(harmonics) + 0.5f) * fundamentalBin;
    float peak = -200.0f;
    for (int k = 0; k < kQelSpectrumBins; ++k) {
        const float bin = static_cast<float>(k);
        if (!(bin > low && bin <= high)) levels[k] -= 400.0f;
        peak = std::max(peak, levels[k]);
    }
    for (int k = 0; k < kQelSpectrumBins; ++k) levels[k] -= peak;

    std::vector<qelHarmonic> found;
    for (int n = 1; n <= harmonics; ++n) {
        const int centre = static_cast<int>(static_cast<float>(n) * fundamentalBin);
        float level = -200.0f;
        for (int k = centre - 3; k <= centre + 2; ++k)
            if (k >= 0 && k < kQelSpectrumBins) level = std::max(level, levels[k]);
        if (!(level > -199.0f)) continue;
        const float at = static_cast<float>(n) * frequency;
        const int hz = static_cast<int>(at);
        const char* parity = n % 2 == 1 ? "odd" : "even";
        const double shown = level;
        char text[96];
        if (n == 1)
            std::snprintf(text, sizeof text, "Fundamental (%d Hz) %.1f dB", hz, shown);
        else if (n == 2)
            std::snprintf(text, sizeof text, "2nd, %s, (%d Hz) %.1f dB", parity, hz, shown);
        else if (n == 3)
            std::snprintf(text, sizeof text, "3rd, %s,  (%d Hz) %.1f dB", parity, hz, shown);
        else
            std::snprintf(text, sizeof text, "%dth, %s, (%d Hz) %.1f dB", n, parity, hz, shown);
        found.push_back({n, at, level, text});
    }
    return found;
}

int qelPeriodsFrames(float periods, float frequency, float rate)
{
    if (!(frequency > 0.0f)) return 0;
    return std::max(0, static_cast<int>(periods * rate / frequency));
}

int qelTransientFrames(float totalMs, float rate)
{
    return std::max(0, static_cast<int>(totalMs * rate / 1000.0f));
}

void qelTransientBurst(float* out, int frames, float rate, float frequency, float dB, float halfLifeMs)
{
    const float step = (frequency + frequency) * 3.1415927f / rate;
    const float peak = qelDbToGain(dB);
    const float halfLife = halfLifeMs * rate / 1000.0f;
    const float decay = halfLife > 0.0f ? static_cast<float>(std::exp(std::log(0.5) / halfLife)) : 0.0f;
    const float start = 0.25f * static_cast<float>(frames);
    float phase = 0.0f;
    float amplitude = peak;
    for (int i = 0; i < frames; ++i) {
        if (static_cast<float>(i) < start) {
            out[i] = 0.0f;
            continue;
        }
        out[i] = static_cast<float>(amplitude * std::sin(static_cast<double>(phase)));
        phase += step;
        amplitude *= decay;
    }
}

// ---------------------------------------------------------------------------
// Impulse-response export.

int qelExportBlocks(float rate)
{
    const float blocks = static_cast<float>(static_cast<int>(rate)) / static_cast<float>(kQelMeasureBlock);
    return std::max(1, static_cast<int>(std::ceil(blocks)));
}

int qelTrimImpulseResponse(float* interleaved, int frames)
{
    if (interleaved == nullptr || frames <= 0) return 0;
    const float peak = qelPeak(interleaved, 2 * frames);
    if (peak != 0.0f) {
        const float scale = 1.0f / peak;
        for (int i = 0; i < 2 * frames; ++i) interleaved[i] *= scale;
    }
    // The level law's -48 dB.
    const float threshold = static_cast<float>(std::exp(-5.5452867));
    auto audible = [&](int frame) {
        const float sum = interleaved[2 * frame] + interleaved[2 * frame + 1];
        return static_cast<float>(std::fabs(sum) * 0.5) >= threshold;
    };
    int start = 0;
    while (start < frames && !audible(start)) ++start;
    if (start == frames) return 0;
    std::memmove(interleaved, interleaved + 2 * start, sizeof(float) * 2 * static_cast<size_t>(frames - start));
    int kept = frames - start;
    while (kept > 0 && !audible(kept - 1)) --kept;
    return kept;
}

float qelPeak(const float* samples, int count)
{
    float peak = 0.0f;
    for (int i = 0; i < count; ++i) peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}
