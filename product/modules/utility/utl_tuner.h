// Single-note tuner. A coarse estimate (Hann window, 16384-point spectrum,
// 1/k-weighted peak with a sub-harmonic check) steers a band pass; the timing
// of the band-passed signal's rising zero crossings, smoothed, gives the note
// and its deviation in cents. The audio passes unchanged unless silenced, and
// nothing is measured while the module has no panel.
#pragma once

#include "platform/fft/FFTReal.h"
#include "primitives/qelFilter/qelWindowFunction.h"
#include "product/modules/utility/qvNoteTable.h"
#include "product/modules/utility/utl_levels.h"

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
class utl_tuner : public qvAmpFrame<T, Q, PRESET_UTL_TUNER, kQvCategoryTools, 1> {
public:
    explicit utl_tuner(qelcGenericNative<T, Q>* engine)
        : qvAmpFrame<T, Q, PRESET_UTL_TUNER, kQvCategoryTools, 1>(engine)
    {
        this->OnSetPreset(nullptr, 0);
        // A table from the start, so that no note search ever meets an empty one.
        tracker.setReference(440.0);
    }

    const char* getName() override { return "utl_tuner"; }
    bool OnAcceptsPresetWithSize(int size) override { return size <= this->OnGetPresetSize() + 4; }
    void OnPrepare() override;
    void processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept override;
    bool OnParamToCore(int id, float f, int i, bool b) override;
    bool OnParamFromCore(int id, float& f, int& i, bool& b) override;
    bool OnParamFromCore(int id, wxString& text) override;
    using qvAmpFrame<T, Q, PRESET_UTL_TUNER, kQvCategoryTools, 1>::OnParamFromCore;

    qvPitchTracker<T, Q> tracker;
    bool silenced = false;
    bool noiseRequest = false;  // raised by id 20; nothing consumes it
    int selectedName = -1;      // entry whose name id 252 answers

protected:
    void loadFactorySettings() override
    {
        this->record.reference = 440.0;
        this->record.silence = false;
    }
};

void utl_tuner_register(std::vector<MODULE_CORE_INFO>& stock);

extern template class qvPitchTracker<float, 0>;
extern template class qvPitchTracker<double, 1>;
extern template class utl_tuner<float, 0>;
extern template class utl_tuner<double, 1>;
