// Level modules: set an output level in dB and meter the result. utl_levels
// applies one level to every channel, utl_stereo_levels one per channel. Both
// keep a per-block decaying output peak per channel and learn the highest
// (signed) input sample since the last reset, for their panels' learn button.
#pragma once

#include "product/modules/frame/qvModuleFrame.h"

// Parameter ids of the level modules (and the tube stage's output level).
struct qvLevelsId {
    static constexpr const qvParamFacts& OutputLevel = kQvParamOutputLevel;  // dB; utl_stereo_levels: the left level
    static constexpr const qvParamFacts& RightLevel = kQvParamOutputLevel2;  // dB, utl_stereo_levels
    enum : int {
        PeakLeft = 129,      // output peak of channel 0, dB
        PeakRight = 130,     // output peak of channel 1, dB
        ResetLearned = 131,  // resets the learned input peak(s)
        LearnedLeft = 133,   // learned input peak, dB
        LearnedRight = 134,  // learned input peak of channel 1, dB (utl_stereo_levels)
    };
};

// Linear gain of a level in dB by the level law, held finite: levels far past
// any real use (above about +179 dB) act as +179 dB, so no infinite gain or
// 0 x infinity reaches a sample or a filter state.
template <typename T>
inline T qvLevelGain(float dB) noexcept
{
    return static_cast<T>(std::min(qelDbToGain(dB), 1e9f));
}

#pragma pack(push, 1)
struct PRESET_UTL_LEVELS {
    float32le level[1];     // id 28, dB
    int32le reserved[16];   // written 0, never read

    PRESET_UTL_LEVELS() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
struct PRESET_UTL_STEREO_LEVELS {
    float32le level[2];     // ids 28 (left) and 229 (right), dB
    int32le reserved[16];

    PRESET_UTL_STEREO_LEVELS() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
#pragma pack(pop)

static_assert(sizeof(PRESET_UTL_LEVELS) == 68, "the levels record is a stored format");
static_assert(sizeof(PRESET_UTL_STEREO_LEVELS) == 72, "the stereo levels record is a stored format");
static_assert(offsetof(PRESET_UTL_STEREO_LEVELS, level) == 0);
static_assert(offsetof(PRESET_UTL_STEREO_LEVELS, reserved) == 8);

// Factory settings: every level 0 dB.
template <typename Record>
void qvLevelsFactorySettings(Record& record)
{
    for (auto& level : record.level) level = 0.0f;
}

// Engine-free meter and gain stage. Levels is 1 (one gain and one learned
// peak for all channels) or 2 (one of each per channel).
template <typename T, int Levels>
struct qvLevelMeter {
    T gain[Levels] = {};
    T outputPeak[2] = {};   // linear
    T inputPeak[Levels] = {};

    // In place; channelCount 1 or 2. audio thread
    void process(qelSafeStorage<T>* channels, int count, int channelCount) noexcept;
    void resetInputPeaks() noexcept
    {
        for (T& p : inputPeak) p = T(0);
    }
};

template <typename M, typename T, int Q, typename Record, int Levels>
class qvLevelsModule : public qvModuleFrame<M, T, Q, Record> {
public:
    using qvModuleFrame<M, T, Q, Record>::qvModuleFrame;

    static qvParamTable<M> paramTable();
    void OnPrepare() override;
    void processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept override
    {
        meter.process(channels, count, channelCount);
    }

    qvLevelMeter<T, Levels> meter;
};

template <typename T, int Q>
class utl_levels : public qvLevelsModule<utl_levels<T, Q>, T, Q, PRESET_UTL_LEVELS, 1> {
public:
    static constexpr qvModuleSpec<PRESET_UTL_LEVELS> kSpec{"utl_levels", kQvCategoryTools, kQvCategoryTools, 2,
                                                           &qvLevelsFactorySettings<PRESET_UTL_LEVELS>};
    using qvLevelsModule<utl_levels<T, Q>, T, Q, PRESET_UTL_LEVELS, 1>::qvLevelsModule;
};

template <typename T, int Q>
class utl_stereo_levels : public qvLevelsModule<utl_stereo_levels<T, Q>, T, Q, PRESET_UTL_STEREO_LEVELS, 2> {
public:
    static constexpr qvModuleSpec<PRESET_UTL_STEREO_LEVELS> kSpec{
        "utl_stereo_levels", kQvCategoryTools, kQvCategoryTools, 2, &qvLevelsFactorySettings<PRESET_UTL_STEREO_LEVELS>};
    using qvLevelsModule<utl_stereo_levels<T, Q>, T, Q, PRESET_UTL_STEREO_LEVELS, 2>::qvLevelsModule;
};

void utl_levels_register(std::vector<MODULE_CORE_INFO>& stock);
void utl_stereo_levels_register(std::vector<MODULE_CORE_INFO>& stock);

extern template struct qvLevelMeter<float, 1>;
extern template struct qvLevelMeter<double, 1>;
extern template struct qvLevelMeter<float, 2>;
extern template struct qvLevelMeter<double, 2>;
extern template class qvLevelsModule<utl_levels<float, 0>, float, 0, PRESET_UTL_LEVELS, 1>;
extern template class qvLevelsModule<utl_levels<double, 1>, double, 1, PRESET_UTL_LEVELS, 1>;
extern template class qvLevelsModule<utl_stereo_levels<float, 0>, float, 0, PRESET_UTL_STEREO_LEVELS, 2>;
extern template class qvLevelsModule<utl_stereo_levels<double, 1>, double, 1, PRESET_UTL_STEREO_LEVELS, 2>;
extern template class utl_levels<float, 0>;
extern template class utl_levels<double, 1>;
extern template class utl_stereo_levels<float, 0>;
extern template class utl_stereo_levels<double, 1>;
