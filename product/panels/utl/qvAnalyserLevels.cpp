// The analyser panel's levels.
#include "product/panels/utl/qvAnalyserLevels.h"

#include "primitives/qelBase/qelTypes.h"

#include <cmath>
#include <algorithm>
#include <cstring>

qvAnalyserLevels::qvAnalyserLevels()
    : fft(kPoints),
      window(kPoints, QEL_WINDOW_HANN, 1.0f),
      block(kPoints + 8, 0.0f),
      spectrum(kPoints, 0.0f),
      shown(kBins, 0.0f),
      sum(kBins, 0.0f)
{
}

int qvAnalyserLevels::analyse()
{
    // The magnitude the level law maps to -192 dB, as single precision gives it.
    const double floor = static_cast<double>(std::exp(-22.1811466f));
    int cleaned = 0;
    for (int i = 0; i < kPoints; ++i) {
        float& v = block[static_cast<size_t>(i)];
        // Cleaning has to come before the transform, because a single NaN or infinity would spread
        // into all bins.
        if (!qelIsUncleanFloat(v)) continue;
        v = qelCleanFloat(v);
        ++cleaned;
    }
    window.apply(block.data());
    float* s = spectrum.data();
    fft.do_fft(s, block.data());
    // The transform stores real parts from 0 to kBins and imaginary parts above that, so bin k
    // pairs s[k] with s[kBins + k]. Bin 0 has no imaginary part and would pick up the half-rate
    // value stored at kBins; zeroing it leaves the magnitude of bin 0 as |s[0]|.
    s[kBins] = 0.0f;
    for (int k = 0; k < kPoints; ++k)
        if (std::fpclassify(s[k]) == FP_SUBNORMAL) s[k] = 0.0f;
    for (int k = 0; k < kBins; ++k) {
        const float squares = s[k] * s[k] + s[kBins + k] * s[kBins + k];
        const double m = std::sqrt(static_cast<double>(squares));
        // The floor test also keeps zero away from the logarithm. Levels overwrite the real half
        // in place, while the imaginary half stays readable for later bins.
        s[k] = m < floor ? kSilence : static_cast<float>(kLevelLaw * std::log(m));
    }
    return cleaned;
}

void qvAnalyserLevels::updateDisplay(bool mean)
{
    if (!mean) {
        std::memcpy(shown.data(), spectrum.data(), sizeof(float) * kBins);
        return;
    }
    ++count;
    // The mean is taken over levels, not magnitudes: -60 and then -40 show as -50.
    const float scale = 1.0f / static_cast<float>(count);
    for (int k = 0; k < kBins; ++k) {
        sum[static_cast<size_t>(k)] += spectrum[static_cast<size_t>(k)];
        shown[static_cast<size_t>(k)] = sum[static_cast<size_t>(k)] * scale;
    }
}

void qvAnalyserLevels::clearMean()
{
    count = 0;
    std::fill(sum.begin(), sum.end(), 0.0f);
}
