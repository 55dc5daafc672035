// Measurement runs of one module of the live chain, and the level and spectrum
// arithmetic the analysis views share.
//
// A run borrows the module on the GUI thread: the engine's skip counter is
// raised first (the output stays silent and no block runs the chain), the
// module's GUI section is held only while buffers pass through it, with a
// silent 1024-frame block before and after the test, and the counter is lowered
// last, after the plot has its data. qelMeasurementRun gives both back on every
// exit, an exception included. Nothing prepares, resets or restores the module.
#pragma once

#include <functional>
#include <string>
#include <vector>

class Zed_miscCoreAccess;
class qelModuleDialogLink;

constexpr int kQelMeasureBlock = 1024;      // frames of a silent block and of a test block
constexpr int kQelSpectrumLength = 8192;    // samples of a transform
constexpr int kQelSpectrumBins = 4096;      // bins read from it: 0 Hz up to half the rate

class qelMeasurementRun {
public:
    // Raises the skip counter. With a link, the module is driven through the
    // link's write (nothing runs once its dialog is detached).
    explicit qelMeasurementRun(Zed_miscCoreAccess* module, qelModuleDialogLink* link = nullptr);
    ~qelMeasurementRun();
    qelMeasurementRun(const qelMeasurementRun&) = delete;
    qelMeasurementRun& operator=(const qelMeasurementRun&) = delete;

    // The standard run: inside the GUI section a silent block, the test (blocks
    // of blockFrames, or one call when blockFrames is 0), the fold to mono in
    // channels[0] for two channels, a silent block. False when nothing ran.
    bool process(float** channels, int channelCount, int frames, int blockFrames);

    // The export run over two channels of frames (a whole number of blocks):
    // inside the section a pre-roll of silence as long as the test, then fill()
    // writes the test and it runs block by block; the skip counter is lowered
    // before the section is left.
    bool processExport(float* left, float* right, int frames, const std::function<void()>& fill);

    // Lowers the skip counter (after the plot); the destructor does it otherwise.
    void finish();

private:
    void runSilentBlock(int channelCount);
    void runBlocks(float** channels, int channelCount, int frames, int blockFrames);
    bool inSection(const std::function<void()>& body);

    Zed_miscCoreAccess* module;
    qelModuleDialogLink* link;
    bool skipping = false;
    std::vector<float> silence[2];
};

// Test signals.
// An impulse of 0.01 at frame 4096 of 8192, in each given buffer.
void qelImpulseTest(float* left, float* right);

// The frequency-response measurement. A single impulse large enough to stand
// above a model's rounding drives a high-gain amplifier far out of its small-
// signal range, and any test with many partials at once has them mixed down
// into its bass (bias and supply follow the level), so the response is taken
// with one quiet tone at a time: a sine swept exponentially from half the
// first bin to half the rate, its spectrum divided out of the output's; the
// distortion products land before time 0 and are left out. At -90 dB the
// amplifiers stay linear and the sweep's energy still stands above their
// rounding. The result is what the impulse test gives for a module that passes
// the impulse linearly: 8192 samples, silent before frame 4096, 0.01 x the
// impulse response from there on.
constexpr int kQelSweepFrames = 65536;  // frames of the test: the sweep, then its tail
constexpr int kQelSweepTail = 8192;     // silent frames that end it
constexpr float kQelSweepDb = -90.0f;   // sweep amplitude (level law)
// The sweep in kQelSweepFrames samples at rate (its tail silent).
void qelSweepTest(float* out, float rate);
// Runs the sweep through the module in 1024-frame blocks (a standard run on
// two channels) and writes the 8192 samples above into response; false when
// nothing ran.
bool qelSweptResponse(qelMeasurementRun& run, float rate, float* response);

// count samples of a sine: phase step 2 pi f / rate and the phase accumulated in
// single precision, the sine in double; amplitude by the level law.
void qelSineTest(float* out, int count, float frequency, float dB, float rate);

// Hann window (8192 points, no amplitude correction) and forward transform of
// 8192 samples, read as 4096 bins: re[k], im[k] (im[0] = 0).
void qelWindowedSpectrum(const float* samples, float* re, float* im);

// Frequency response of the 8192 folded output samples of an impulse test:
// level in dB of each bin (the magnitude times 100 undoes the impulse's 0.01)
// and its phase unwrapped from bin to bin. The extremes start at 0.
struct qelResponseExtremes {
    float highestLevel = 0.0f;
    float lowestPhase = 0.0f;
    float highestPhase = 0.0f;
};
qelResponseExtremes qelFrequencyResponse(const float* folded, float* levels, float* phases);

// Harmonic analysis of 8192 output samples of a sine at frequency: levels of
// the 4096 bins in dB relative to the strongest component, with the band
// outside half the fundamental .. order + 1/2 lowered by 400 dB; one annotation
// per order 1 .. harmonics that rises above -199 dB.
struct qelHarmonic {
    int order;
    float frequency;  // n x the test frequency
    float level;      // dB below the strongest component
    std::string text;
};
std::vector<qelHarmonic> qelHarmonicAnalysis(const float* samples, float* levels, float frequency, float rate,
                                             int harmonics);

// Impulse-response export.
// Blocks of 1024 frames that hold at least one second at rate.
int qelExportBlocks(float rate);
// Normalises the interleaved stereo response to a peak of 1 and trims it to the
// frames whose mono magnitude reaches -48 dB; answers the frames kept (moved to
// the start of the buffer).
int qelTrimImpulseResponse(float* interleaved, int frames);

// Oscilloscope: samples of periods whole periods of frequency at rate.
int qelPeriodsFrames(float periods, float frequency, float rate);
// Transient: frames of totalMs at rate, and the decaying burst over them:
// silent for the first quarter, then a sine of frequency from phase 0 peaking at
// dB (level law) whose amplitude halves every halfLifeMs; all in real time.
int qelTransientFrames(float totalMs, float rate);
void qelTransientBurst(float* out, int frames, float rate, float frequency, float dB, float halfLifeMs);

// Peak magnitude of count samples (0 for none).
float qelPeak(const float* samples, int count);
