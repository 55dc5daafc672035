// Multi-tap delay: a chain of equal delay lines, so the taps sound at one, two,
// ... delay times; every tap (the direct one too) has a level and two filters,
// every delayed tap a vibrato of its own, and the last tap feeds back into the
// head of the chain. A tap-tempo press sets the delay from the interval between
// presses. `delay` holds the behaviour for four taps; only the two-tap
// `delay2` is registered.
#pragma once

#include "primitives/qelDelay/qelDelayline.h"
#include "primitives/qelDelay/qelVibrato.h"
#include "product/modules/frame/qvEffectLoop.h"

#include <cstdint>

#pragma pack(push, 1)
struct PRESET_DELAY {
    float32le tapLevel[5];  // linear level of tap k (0 direct, 1..4 delayed)
    float32le feedback;     // 0..10 (id 142)
    float32le delayMs;      // time between neighbouring taps (id 190)
    GENFILTER_SET tapFilter1[5];
    GENFILTER_SET tapFilter2[5];
    float32le depth;  // modulation depth 0..10 (id 144)
    float32le mix;    // dry/wet percent (id 141)
    int32le reserved[16];

    PRESET_DELAY() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
#pragma pack(pop)
static_assert(sizeof(PRESET_DELAY) == 460, "the delay record is 460 bytes");
static_assert(offsetof(PRESET_DELAY, feedback) == 20);
static_assert(offsetof(PRESET_DELAY, tapFilter1) == 28);
static_assert(offsetof(PRESET_DELAY, tapFilter2) == 208);
static_assert(offsetof(PRESET_DELAY, depth) == 388);
static_assert(offsetof(PRESET_DELAY, mix) == 392);

// Writes the factory entries of taps 0 to lastTap and the shared controls.
void qvDelayFactorySettings(PRESET_DELAY& record, int lastTap);

// Milliseconds of a steady clock (a wall-clock step must not fake a tempo).
int64_t qvSteadyMilliseconds();

// Parameter ids of the multi-tap delay.
struct qvDelayId {
    static constexpr const qvParamFacts& Mix = kQvParamDryWetMix;
    static constexpr const qvParamFacts& Feedback = kQvParamFeedback;
    static constexpr const qvParamFacts& Depth = kQvParamDepth;
    static constexpr qvParamFacts Time = qvFloatFacts(190, "Delay", 1, 1000);
    static constexpr qvParamFacts DirectTap = qvFloatFacts(191, "Direct tap", 0, 10);
    static constexpr qvParamFacts Tap1 = qvFloatFacts(192, "Tap 1", 0, 10);
    static constexpr qvParamFacts Tap2 = qvFloatFacts(193, "Tap 2", 0, 10);
    static constexpr qvParamFacts Tap3 = qvFloatFacts(194, "Tap 3", 0, 10);
    static constexpr qvParamFacts TapTempo = qvSwitchFacts(197, "Tap tempo");
};

// The behaviour of the delays, for M's tap count M::kTaps (at most 4).
template <typename M, typename T, int Q>
class qvMultiTapDelay : public qvEffectFrame<M, T, Q, PRESET_DELAY> {
public:
    using Frame = qvEffectFrame<M, T, Q, PRESET_DELAY>;
    static constexpr int kMaxTaps = 4;
    using Frame::Frame;
    using Frame::OnParamFromCore;
    static qvParamTable<M> paramTable();

    int getTaps() const noexcept { return M::kTaps; }
    void OnPrepare() override;
    void processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept override;
    // Id 197 reads back as pressed.
    bool OnParamFromCore(int id, float& f, int& i, bool& b) override;
    bool setupTweakableList(qelTweakSink* dialog) override;
    // Every delayed line of both channels reads the tap distance behind its write position.
    void positionLines() noexcept;
    void tapTempo() noexcept;

    int tapCount = 0;
    qelcDelayline<T, Q> lines[2 * kMaxTaps];  // channel 0: 0..3, channel 1: 4..7
    qelcVibrato<T, Q> vibratos[kMaxTaps];
    T feedbackGain = 0;
    T levels[kMaxTaps + 1] = {};
    T feedbackState[2] = {0, 0};
    qelcGenfilter<T, Q> filters1[kMaxTaps + 1];
    qelcGenfilter<T, Q> filters2[kMaxTaps + 1];
    int64_t lastTapTime = 0;
    T wetGain = 0;
    T dryGain = 1;
    // The tap-tempo clock, in milliseconds (tests put their own here).
    int64_t (*clock)() = &qvSteadyMilliseconds;

private:
    static constexpr int kBlock = 64;
    int tapDistance() noexcept;
    // One sample of channel c through n taps.
    T sample(T x, int c, int n) noexcept;
    // A block of channel c in place, when the lines allow (else false, untouched).
    bool runBlock(T* x, int count, int c, bool& blownUp) noexcept;
    bool runBlockPair(T* x0, T* x1, int count, bool& blownUp) noexcept;
    template <int G>
    void tapGroupMono(int t, int c, const T (*s)[kBlock], T* wet, int count) noexcept;
    template <int G>
    void tapGroup(int t, const T (*s)[kMaxTaps + 1][kBlock], qelPair<T>* wet, int count) noexcept;
};

template <typename T, int Q>
class delay : public qvMultiTapDelay<delay<T, Q>, T, Q> {
public:
    static constexpr int kTaps = 4;
    static void factory(PRESET_DELAY& r) { qvDelayFactorySettings(r, kTaps); }
    static constexpr qvModuleSpec<PRESET_DELAY> kSpec{"delay", kQvCategoryStompBoxes, kQvCategoryStompBoxes, 1,
                                                      &factory};
    using qvMultiTapDelay<delay<T, Q>, T, Q>::qvMultiTapDelay;
};

// The registered delay: two taps. A reset rewrites taps 0 to 2; a new one also
// holds the entries of taps 3 and 4, as a four-tap delay writes them.
template <typename T, int Q>
class delay2 : public qvMultiTapDelay<delay2<T, Q>, T, Q> {
public:
    static constexpr int kTaps = 2;
    static void factory(PRESET_DELAY& r) { qvDelayFactorySettings(r, kTaps); }
    static constexpr qvModuleSpec<PRESET_DELAY> kSpec{"delay2", kQvCategoryStompBoxes, kQvCategoryStompBoxes, 1,
                                                      &factory};
    explicit delay2(qelcGenericNative<T, Q>* engine) : qvMultiTapDelay<delay2<T, Q>, T, Q>(engine)
    {
        qvDelayFactorySettings(this->record, delay<T, Q>::kTaps);
    }
};

void delay2_register(std::vector<MODULE_CORE_INFO>& stock);

extern template class qvMultiTapDelay<delay<float, 0>, float, 0>;
extern template class qvMultiTapDelay<delay<double, 1>, double, 1>;
extern template class qvMultiTapDelay<delay2<float, 0>, float, 0>;
extern template class qvMultiTapDelay<delay2<double, 1>, double, 1>;
