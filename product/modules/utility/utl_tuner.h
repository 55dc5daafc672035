// Single-note tuner. A coarse estimate (Hann window, 16384-point spectrum,
// 1/k-weighted peak with a sub-harmonic check) steers a band pass; the timing
// of the band-passed signal's rising zero crossings, smoothed, gives the note
// and its deviation in cents. The audio passes unchanged unless silenced, and
// nothing is measured while the module has no panel.
#pragma once

#include "platform/fft/FFTReal.h"
#include "primitives/qelFilter/qelWindowFunction.h"
#include "product/modules/utility/qvNoteTable.h"
#include "product/modules/frame/qvModuleFrame.h"

#include <algorithm>

#pragma pack(push, 1)
struct PRESET_UTL_TUNER {
    float64le reference;  // id 177, Hz of A
    boolxe silence;       // id 19
    int32le reserved[8];  // zero in a new module, carried along

    PRESET_UTL_TUNER() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
#pragma pack(pop)

static_assert(sizeof(PRESET_UTL_TUNER) == 44, "the tuner record is a stored format");
static_assert(offsetof(PRESET_UTL_TUNER, silence) == 8);
static_assert(offsetof(PRESET_UTL_TUNER, reserved) == 12);

// Parameter ids of the tuners.
struct qvTunerId {
    static constexpr const qvParamFacts& Silence = kQvParamFeature1;  // mutes the output while tuning
    static constexpr const qvParamFacts& Noise = kQvParamFeature2;    // the panel's noise button; nothing consumes it
    enum : int {
        Deviation = 175,   // cents from the note
        Note = 176,        // note-table entry
        Reference = 177,   // Hz of A
        Clarity = 204,     // ln(1 + peak / magnitude at half its bin)
        SelectName = 251,  // entry whose name 252 reads
        Name = 252,
    };
};

// Reference 440 Hz, not silenced.
void qvTunerFactorySettings(PRESET_UTL_TUNER& record);

// The tuners' pass over a block: nothing while no panel shows the tuner; each
// of at most two channels given to measure(data, count, channel), then
// silenced when the tuner mutes. audio thread
template <typename T, typename F>
void qvTunerPass(bool shown, qelSafeStorage<T>* channels, int count, int channelCount, bool silenced,
                 F measure) noexcept
{
    if (!shown || channels == nullptr) return;
    for (int c = 0; c < std::min(channelCount, 2); ++c) {
        T* x = channels[c].getData();
        if (x == nullptr) continue;
        measure(x, count, c);
        if (silenced) std::fill(x, x + std::max(count, 0), T(0));
    }
}

// The engine-free pitch detector of channel 0.
template <typename T, int P>
class qvPitchTracker {
public:
    static constexpr int kLength = 16384;  // samples per coarse estimate
    static constexpr int kBins = kLength / 2;

    qvPitchTracker();

    // Starts measuring at rate (Hz) on the given reference; note, deviation and
    // clarity keep their values.
    void prepare(float rate, double reference) noexcept;
    bool setReference(double reference) noexcept { return table.build(reference); }

    // One input sample. audio thread
    inline void measure(T x) noexcept
    {
        const T y2 = highPass.inline_process_2nd_denorm(lowPass.inline_process_2nd_denorm(x, 0), 0);
        samples[fill] = y2;
        if (++fill == kLength) estimateFrequency();
        crossingStep(bandPass.inline_process_2nd_denorm(y2, 0));
    }
    // The fine estimate's step for one band-pass output. audio thread
    void crossingStep(T y) noexcept;
    // The coarse estimate over the collected block; empties it. audio thread
    void estimateFrequency() noexcept;

    qvNoteTable table;
    T coarse = T(10);       // Hz, last coarse estimate
    T clarity = T(0);
    T smoothed = T(80);     // Hz, the fine estimate
    int note = 0;
    T deviation = T(0);     // cents
    qelcGenfilter<T, P> lowPass;
    qelcGenfilter<T, P> highPass;
    qelcGenfilter<T, P> bandPass;

private:
    void takeNote() noexcept;

    FFTReal<T> fft;
    qelcWindowFunction<T> window;
    qelSafeStorage<T> samples;
    qelSafeStorage<T> spectrum;
    qelSafeStorage<T> magnitude;
    qelSafeStorage<T> weight;
    int fill = 0;
    T rate = T(44100);
    double clock = 0;          // samples since prepare
    double lastCrossing = -1;  // samples; -1: none yet
    T previous = T(1);         // previous band-pass output
};

template <typename T, int Q>
class utl_tuner : public qvModuleFrame<utl_tuner<T, Q>, T, Q, PRESET_UTL_TUNER> {
public:
    static constexpr qvModuleSpec<PRESET_UTL_TUNER> kSpec{"utl_tuner", kQvCategoryTools, kQvCategoryTools, 1,
                                                          &qvTunerFactorySettings, 4};
    explicit utl_tuner(qelcGenericNative<T, Q>* engine) : qvModuleFrame<utl_tuner<T, Q>, T, Q, PRESET_UTL_TUNER>(engine)
    {
        // A table from the start, so that no note search ever meets an empty one.
        tracker.setReference(440.0);
    }

    static qvParamTable<utl_tuner> paramTable();
    void OnPrepare() override;
    void processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept override;

    qvPitchTracker<T, Q> tracker;
    bool silenced = false;
    bool noiseRequest = false;  // raised by id 20; nothing consumes it
    int selectedName = -1;      // entry whose name id 252 answers
};

void utl_tuner_register(std::vector<MODULE_CORE_INFO>& stock);

extern template class qvPitchTracker<float, 0>;
extern template class qvPitchTracker<double, 1>;
extern template class utl_tuner<float, 0>;
extern template class utl_tuner<double, 1>;
