// Frequency analyser: keeps the newest 4096 samples of each channel for its
// panel, which pulls them through the block read (ids 135 and 136) and draws
// their spectrum, and stores four display settings of that panel. The audio
// passes unchanged.
#pragma once

#include "primitives/qelDelay/qelDelayline.h"
#include "product/modules/utility/utl_levels.h"

#pragma pack(push, 1)
struct PRESET_UTL_FANALYZER {
    float32le alinearity;  // id 41, frequency-axis slider
    float32le dbOffset;    // id 50, level-offset slider
    boolxe buildMean;      // id 49, the panel averages its spectra
    boolxe slow;           // id 137, the panel's slow mode
    int32le reserved[16];  // written 0, never read

    PRESET_UTL_FANALYZER() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
#pragma pack(pop)

static_assert(sizeof(PRESET_UTL_FANALYZER) == 80, "the analyser record is a stored format");
static_assert(offsetof(PRESET_UTL_FANALYZER, buildMean) == 8);
static_assert(offsetof(PRESET_UTL_FANALYZER, slow) == 12);
static_assert(offsetof(PRESET_UTL_FANALYZER, reserved) == 16);

// The newest samples of two channels. Read and write positions stay equal: both
// name the slot the next sample overwrites, which holds the oldest sample.
template <typename T>
class qvSampleRings {
public:
    static constexpr int kLength = 4096;
    // A block read never asks for more than this (a real ring is far shorter),
    // so a caller cannot make the read allocate without bound.
    static constexpr int kMaxRead = 65536;

    qvSampleRings();
    // Zeroes both rings and their positions.
    void clear() noexcept;
    // audio thread
    void push(const qelSafeStorage<T>* channels, int count, int channelCount) noexcept;
    // n samples of ring c into destination: the oldest held sample first, then
    // the newest backwards in time; zeros past the ring. False (nothing copied)
    // when n exceeds kMaxRead.
    bool read(int c, float* destination, int n);

    qelcDelayline<T, 0> rings[2];

private:
    qelSafeStorage<T> scratch;
};

template <typename T, int Q>
class utl_fanalyzer : public qvAmpFrame<T, Q, PRESET_UTL_FANALYZER, kQvCategoryTools, 2> {
public:
    explicit utl_fanalyzer(qelcGenericNative<T, Q>* engine)
        : qvAmpFrame<T, Q, PRESET_UTL_FANALYZER, kQvCategoryTools, 2>(engine)
    {
        this->OnSetPreset(nullptr, 0);
    }

    const char* getName() override { return "utl_fanalyzer"; }
    void OnPrepare() override;
    void processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept override
    {
        rings.push(channels, count, channelCount);
    }
    bool OnParamToCore(int id, float f, int i, bool b) override;
    bool OnParamFromCore(int id, float& f, int& i, bool& b) override;
    bool OnParamFromCore(int id, float* values, int count) override;
    using qvAmpFrame<T, Q, PRESET_UTL_FANALYZER, kQvCategoryTools, 2>::OnParamFromCore;

    qvSampleRings<T> rings;

protected:
    void loadFactorySettings() override;
};

void utl_fanalyzer_register(std::vector<MODULE_CORE_INFO>& stock);

extern template class qvSampleRings<float>;
extern template class qvSampleRings<double>;
extern template class utl_fanalyzer<float, 0>;
extern template class utl_fanalyzer<double, 1>;
