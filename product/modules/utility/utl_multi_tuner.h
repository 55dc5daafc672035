// Six-string tuner. Channel 0 is band-limited, decimated to between 5 and
// 10 kHz into an 8192-sample ring and analysed every hop samples with a Hann
// window and an 8192-point spectrum; each string reads the magnitude-weighted
// centre of a window 2 % either side of its target note, as cents from the
// target, and a ratio of the magnitude there to those at about 2/3 and 3/2 of
// it. The audio passes unchanged unless silenced; nothing is analysed while
// the module has no panel.
#pragma once

#include "platform/fft/FFTReal.h"
#include "primitives/qelFilter/qelWindowFunction.h"
#include "product/modules/utility/qvNoteTable.h"
#include "product/modules/utility/utl_levels.h"

constexpr int kQvStrings = 6;

#pragma pack(push, 1)
struct PRESET_UTL_MULTI_TUNER {
    float64le reference;          // id 177, Hz of A
    boolxe silence;               // id 19
    int32le notes[kQvStrings];    // ids 212 .. 222 (even), note-table entries of strings 1 .. 6
    int32le reserved[8];          // zero in a new module, carried along

    PRESET_UTL_MULTI_TUNER() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
#pragma pack(pop)

static_assert(sizeof(PRESET_UTL_MULTI_TUNER) == 68, "the multi tuner record is a stored format");
static_assert(offsetof(PRESET_UTL_MULTI_TUNER, silence) == 8);
static_assert(offsetof(PRESET_UTL_MULTI_TUNER, notes) == 12);
static_assert(offsetof(PRESET_UTL_MULTI_TUNER, reserved) == 36);

// The engine-free analyser: filters, decimation, ring and the per-string search.
template <typename T, int P>
class qvStringAnalyser {
public:
    static constexpr int kLength = 8192;
    static constexpr int kTopBin = kLength / 2 - 1;
    static constexpr int kRest = qvNoteTable::kNotes;  // entry 96, "-" at 0 Hz

    qvStringAnalyser();

    // Rebuilds the table, clears the results and the write position and derives
    // the filters, the decimation factor and the hop for rate (Hz).
    void prepare(float rate, double reference) noexcept;
    bool setReference(double reference) noexcept;
    // One block of channel c (0 or 1); channel 0 feeds the ring and runs the
    // analysis against the given six note entries. audio thread
    void process(const T* x, int count, int c, const int32le* notes) noexcept;
    // The analysis of the full ring, then the slide by one hop. audio thread
    void analyse(const int32le* notes) noexcept;
    // Bins lo..hi searched for a target (Hz) at the decimated rate fd (Hz):
    // 2 % either side of the target cut to whole hertz, kept within the
    // analysed bins. lo > hi: an empty window.
    static void searchWindow(double target, float fd, int& lo, int& hi) noexcept;
    // A stored note index as the analysis uses it.
    static int usableNote(int32_t stored) noexcept { return std::min(std::max(stored, 0), kRest); }

    qvNoteTable table;
    T cents[kQvStrings] = {};
    T ratio[kQvStrings] = {};
    int decimation = 1;
    int hop = kLength / 4;
    int writePosition = 0;

private:
    qelcGenfilter<T, P> bandLowPass;
    qelcGenfilter<T, P> bandHighPass;
    qelcGenfilter<T, P> decimationLowPass;
    qelcWindowFunction<T> window;
    FFTReal<T> fft;
    qelSafeStorage<T> ring;
    qelSafeStorage<T> windowed;
    qelSafeStorage<T> spectrum;
    int countdown = 1;
    float rate = 44100.0f;
};

template <typename T, int Q>
class utl_multi_tuner : public qvAmpFrame<T, Q, PRESET_UTL_MULTI_TUNER, kQvCategoryTools, 1> {
public:
    explicit utl_multi_tuner(qelcGenericNative<T, Q>* engine)
        : qvAmpFrame<T, Q, PRESET_UTL_MULTI_TUNER, kQvCategoryTools, 1>(engine)
    {
        this->OnSetPreset(nullptr, 0);
        analyser.setReference(440.0);
    }

    const char* getName() override { return "utl_multi_tuner"; }
    bool OnAcceptsPresetWithSize(int size) override { return size <= this->OnGetPresetSize() + 4; }
    void OnPrepare() override;
    void processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept override;
    bool OnParamToCore(int id, float f, int i, bool b) override;
    bool OnParamFromCore(int id, float& f, int& i, bool& b) override;
    bool OnParamFromCore(int id, wxString& text) override;
    using qvAmpFrame<T, Q, PRESET_UTL_MULTI_TUNER, kQvCategoryTools, 1>::OnParamFromCore;

    qvStringAnalyser<T, Q> analyser;
    bool silenced = false;

protected:
    void loadFactorySettings() override;
};

void utl_multi_tuner_register(std::vector<MODULE_CORE_INFO>& stock);

extern template class qvStringAnalyser<float, 0>;
extern template class qvStringAnalyser<double, 1>;
extern template class utl_multi_tuner<float, 0>;
extern template class utl_multi_tuner<double, 1>;
