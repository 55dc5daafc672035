// Four-band noise gate: four dynamic filters in series, each opened by its own
// detector in proportion to the level below the band's threshold. Every gate
// position's filter is designed in advance (1000 per band), so the audio path
// designs nothing. A change of the band-4 frequency starts two seconds of
// audition, in which only band 4's band-pass part is heard.
#pragma once

#include "product/modules/dynamics/compressor_simple.h"

#include <cstdint>

#pragma pack(push, 1)
struct PRESET_FX_NOISEGATE {
    float32le range;           // id 45: how far band 1's low pass may close, 0..10
    float32le unused4;
    float32le unused8;
    float32le band4Frequency;  // id 172, Hz
    float32le threshold[4];    // ids 168..171, knob units
    float32le unused32;
    float32le depthDb[3];      // bands 2..4: ids 16, 65, 78
    int32le reserved[32];

    PRESET_FX_NOISEGATE() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
#pragma pack(pop)

static_assert(sizeof(PRESET_FX_NOISEGATE) == 176, "the noise gate record is a stored format");
static_assert(offsetof(PRESET_FX_NOISEGATE, band4Frequency) == 12);
static_assert(offsetof(PRESET_FX_NOISEGATE, threshold) == 16);
static_assert(offsetof(PRESET_FX_NOISEGATE, depthDb) == 36);
static_assert(offsetof(PRESET_FX_NOISEGATE, reserved) == 48);

void qvNoiseGateFactorySettings(PRESET_FX_NOISEGATE& record);

// Threshold law: the level of knob x for a band of base level L0, L0 x 1000^(x/10).
double qvNoiseGateLevel(float baseLevel, float knob);

template <typename T, int P>
class qvNoiseGateChain {
public:
    static constexpr int kBands = 4;
    static constexpr int kPositions = 1000;

    // Band constants, detector coefficients, filters at rate, meters 1,
    // envelopes 0, audition off and every table (thresholds are the owner's).
    void prepare(const PRESET_FX_NOISEGATE& r, T rate);
    // The threshold level and its inverse of band (0..3) from a cleaned knob value.
    void setThreshold(int band, float knob);
    // Rebuilds the table of band (0..3), or of all four with -1; band 4's also
    // retunes its split filters. Allocates nothing.
    void calculateCF(const PRESET_FX_NOISEGATE& r, int band);
    // Two seconds of band 4's band-pass part, from the next block on.
    void startAudition() { countdown = static_cast<int32_t>(sampleRate + sampleRate); }
    bool auditioning() const { return countdown > 0; }
    // The louder channel's envelope of band (0..3).
    T learnEnvelope(int band) const
    {
        return envelope[1][band] > envelope[0][band] ? envelope[1][band] : envelope[0][band];
    }

    // In place; one mode (gating or audition) for the whole block. audio thread
    void process(qelSafeStorage<T>* channels, int count, int channelCount) noexcept;
    void rebuild() { qvRebuildBlock(*this); }

    float baseLevel[kBands] = {0.0001f, 0.0003f, 0.0003f, 0.0003f};
    T coefficient[kBands] = {0, 0, 0, 0};  // detector smoothing
    T level[kBands] = {1, 1, 1, 1};
    T inverse[kBands] = {1, 1, 1, 1};
    T meter[2][kBands] = {};
    T envelope[2][kBands] = {};
    qelcGenfilter<T, P> split[2][kBands];
    T gateState[2][kBands][4] = {};  // x1, x2, y1, y2
    T table[kBands][kPositions][5] = {};  // b0, b1, b2, a1, a2 (a0 = 1)
    int32_t countdown = -1;
    T sampleRate = 44100;
    bool nonFiniteOutput = false;

private:
    void copyDesign(const qelcGenfilter<T, P>& f, int band, int position);
};

template <typename T, int Q>
class fx_noisegate
    : public qvChainModuleFrame<fx_noisegate<T, Q>, T, Q, PRESET_FX_NOISEGATE, qvNoiseGateChain<T, Q>> {
public:
    using Frame = qvChainModuleFrame<fx_noisegate<T, Q>, T, Q, PRESET_FX_NOISEGATE, qvNoiseGateChain<T, Q>>;
    static constexpr qvModuleSpec<PRESET_FX_NOISEGATE> kSpec{"fx_noisegate", kQvCategoryStompBoxes,
                                                             kQvCategoryStompBoxes, 1, &qvNoiseGateFactorySettings};
    using Frame::Frame;
    using Frame::OnParamFromCore;

    static qvParamTable<fx_noisegate> paramTable();
    void OnPrepare() override;
    // The audition flag (id 255) reads as a boolean too.
    bool OnParamFromCore(int id, float& f, int& i, bool& b) override;

    // Thresholds from the current envelopes (id 48).
    void learn();
};

void fx_noisegate_register(std::vector<MODULE_CORE_INFO>& stock);

extern template class qvNoiseGateChain<float, 0>;
extern template class qvNoiseGateChain<double, 1>;
extern template class fx_noisegate<float, 0>;
extern template class fx_noisegate<double, 1>;
