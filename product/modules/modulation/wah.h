// Wah stomp box: a resonant filter whose frequency and Q travel between two
// settings as a sweep position moves from 0 to 1 (BPM triangle, MIDI pedal,
// envelope-speed "Smart" triangle or envelope-following "Auto"), with an
// arctangent-saturated overtone band pass and a dry/wet mix. Both filters come
// from tables of 1000 designs indexed by the position.
#pragma once

#include "product/modules/frame/qvEffectLoop.h"

#pragma pack(push, 1)
struct PRESET_WAH {
    float32le minFrequency;  // Hz at position 0 (id 11)
    float32le minQ;          // id 13
    float32le maxFrequency;  // Hz toward position 1 (id 15)
    float32le maxQ;          // id 17
    int32le mode;            // 0 BPM, 1 MIDI, 2 Smart, 3 Auto (id 185); others pass audio
    int32le filterType;      // 0 low pass, 1 band pass, 2 high pass (id 14)
    float32le bpmAmount;     // each mode keeps its own amount (ids 186, 242)
    float32le midiPosition;
    float32le smartAmount;
    float32le autoAmount;
    float32le overtones;   // 0..10 (id 178)
    float32le mixPercent;  // ids 141, 243
    int32le reserved[16];

    PRESET_WAH() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
#pragma pack(pop)
static_assert(sizeof(PRESET_WAH) == 112, "the wah record is 112 bytes");
static_assert(offsetof(PRESET_WAH, mode) == 16);
static_assert(offsetof(PRESET_WAH, bpmAmount) == 24);
static_assert(offsetof(PRESET_WAH, mixPercent) == 44);

void qvWahFactorySettings(PRESET_WAH& record);

// One biquad design: y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2.
template <typename T>
struct qvBiquadCoefficients {
    T b0, b1, b2, a1, a2;
};

// Parameter ids of the wah.
struct qvWahId {
    static constexpr const qvParamFacts& MinFrequency = kQvEqBandParams[0].frequency;
    static constexpr const qvParamFacts& MinQ = kQvEqBandParams[0].q;
    static constexpr const qvParamFacts& FilterType = kQvEqBandParams[0].type;
    static constexpr const qvParamFacts& MaxFrequency = kQvEqBandParams[1].frequency;
    static constexpr const qvParamFacts& MaxQ = kQvEqBandParams[1].q;
    static constexpr const qvParamFacts& Mix = kQvParamDryWetMix;
    static constexpr qvParamFacts Overtones = qvFloatFacts(178, "Overtones", 0, 10);
    static constexpr qvParamFacts Amount = qvFloatFacts(186, "Amount", 0, 10);
    static constexpr qvParamFacts PedalAmount = qvFloatFacts(242, "Wow-Wah Amount/Position", 0, 10, "Wah Pos", 28);
    static constexpr qvParamFacts PedalMix = qvFloatFacts(243, "Wow-Wah Mix", 0, 100, "Wah Mix", 29);
    enum : int { Mode = 185 };
};

template <typename T, int Q>
class wah : public qvEffectFrame<wah<T, Q>, T, Q, PRESET_WAH> {
public:
    using Frame = qvEffectFrame<wah<T, Q>, T, Q, PRESET_WAH>;
    static constexpr qvModuleSpec<PRESET_WAH> kSpec{"wah", kQvCategoryStompBoxes, kQvCategoryStompBoxes, 1,
                                                    &qvWahFactorySettings};
    static constexpr int kTableSize = 1000;
    using Frame::Frame;
    static qvParamTable<wah> paramTable();

    void OnPrepare() override;
    void processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept override;
    // Rebuilds both coefficient tables from the record (allocates nothing).
    void calculateCF() noexcept;
    // Mode m: resets positions and directions as the mode wants and sends its amount.
    void changeMode(int m);
    // The current mode's amount drives its own value.
    void setAmount(float v) noexcept;

    T overtoneAmount = 0;
    qelcGenfilter<T, Q> sweptDesign;
    qelcGenfilter<T, Q> overtoneDesign;
    qvBiquadCoefficients<T> sweptTable[kTableSize] = {};
    qvBiquadCoefficients<T> overtoneTable[kTableSize] = {};
    // The tables again with every coefficient twice over, as both channels
    // take it in one register when their positions move together.
    T sweptTwice[kTableSize][5][2] = {};
    T overtoneTwice[kTableSize][5][2] = {};
    T position[2] = {0, 0};
    T bpmStep = 0;
    T direction[2] = {1, 1};
    T smartSensitivity = 0;
    T autoSensitivity = 0;
    qelcGenfilter<T, Q> envelope;
    T midiTarget = 0;
    T dryGain = 0;
    T wetGain = 1;
    // Running biquad memories per channel: x1, x2, y1, y2.
    T sweptState[2][4] = {};
    T overtoneState[2][4] = {};

private:
    template <int M, bool Overtones>
    bool runChannel(T* d, int count, int c) noexcept;
    template <int M>
    bool runChannelIn(T* d, int count, int c) noexcept;
    template <int M, bool Overtones, bool Lockstep>
    bool runPair(T* d0, T* d1, int count) noexcept;
    template <int M>
    bool runPairIn(T* d0, T* d1, int count) noexcept;
};

void wah_register(std::vector<MODULE_CORE_INFO>& stock);

extern template class wah<float, 0>;
extern template class wah<double, 1>;
