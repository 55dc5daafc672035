// The analyser panel's levels: the newest 4096 samples, cleaned, shaped by a
// Hann window, transformed without scaling and turned into levels in dB by the
// level law (kLevelLaw ln m, -192 below the floor); optionally averaged into a
// running mean. Buffers, window and transform are made once, at construction.
#pragma once

#include "platform/fft/FFTReal.h"
#include "primitives/qelFilter/qelWindowFunction.h"

#include <vector>

class qvAnalyserLevels {
public:
    static constexpr int kPoints = 4096;
    static constexpr int kBins = kPoints / 2;
    // The level of a magnitude below the floor.
    static constexpr float kSilence = -192.0f;

    qvAnalyserLevels();

    // The block the module fills (kPoints samples, a few spare).
    float* samples() { return block.data(); }
    // Cleans, windows and transforms the block and converts bins 0..kBins-1 to
    // levels; answers how many samples were cleaned (not finite or denormal).
    int analyse();
    // Levels of the last analysis.
    const float* levels() const { return spectrum.data(); }

    // The displayed curve: the last levels, or the running mean of every
    // analysis since the mean was last cleared.
    void updateDisplay(bool mean);
    void clearMean();
    const float* display() const { return shown.data(); }
    float* display() { return shown.data(); }
    int meanCount() const { return count; }

private:
    FFTReal<float> fft;
    qelcWindowFunction<float> window;
    std::vector<float> block;
    std::vector<float> spectrum;
    std::vector<float> shown;
    std::vector<float> sum;
    int count = 0;
};
