// Circuit pieces the amplifier-style modules share: stage-table writers, the
// supply taps, the phase inverter with push-pull output stage, supply sag and
// output transformer, checked output stores and the channel runner. The module
// side (record, parameters, catalogue) is qvModuleFrame's.
#pragma once

#include "product/modules/frame/qvModuleFrame.h"

#include "primitives/qelAudioPlugin/qelcGenericNative.h"
#include "primitives/qelAudioPlugin/qelcLog.h"
#include "primitives/qelAudioPlugin/qelcModuleCore.h"
#include "primitives/qelBase/qelTypes.h"
#include "primitives/qelCircuit/qelPowerSupply.h"
#include "primitives/qelCircuit/qelSignalIO.h"
#include "primitives/qelCircuit/qelTonestack.h"
#include "primitives/qelFilter/qelGenfilter.h"
#include "primitives/qelModeling/qelTransformer.h"
#include "primitives/qelTube/qelTube.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <new>
#include <vector>

// ---------------------------------------------------------------------------
// Record helpers.

// One value of a stage table: a TUBE_SET field and its value. A whole-number
// field takes the value as int32_t, a switch is on for a value != 0.
struct qvTubeField {
    qvTubeField(float32le TUBE_SET::*field, float v) noexcept : number(field), value(v) {}
    qvTubeField(int32le TUBE_SET::*field, float v) noexcept : whole(field), value(v) {}
    qvTubeField(boolxe TUBE_SET::*field, float v) noexcept : flag(field), value(v) {}

    float32le TUBE_SET::*number = nullptr;
    int32le TUBE_SET::*whole = nullptr;
    boolxe TUBE_SET::*flag = nullptr;
    float value;
};

// Loads tube template type into record, then writes the fields in order.
void qvWriteTubeRow(TUBE_SET& record, int type, std::initializer_list<qvTubeField> fields);

// Copies the four stored bytes of one field into another, uncleaned.
template <typename A, typename B>
inline void qvCopyRawWord(A& to, const B& from) noexcept
{
    static_assert(sizeof(A) == 4 && sizeof(B) == 4, "four-byte fields");
    std::memcpy(static_cast<void*>(&to), static_cast<const void*>(&from), 4);
}

// Control position 0..10 to 0..1 after cleaning (taper input).
inline float qvPosition(float value) noexcept { return qelCleanFloat(value) / 10.0f; }

// Relative impulse path of a model's default 4x12 cabinet.
wxString qvDefaultCabinet(const char* cabinetFolder, const char* microphoneFile);

// ---------------------------------------------------------------------------
// Shared signal-path pieces.

// Supply levels of one sample: s0 the charge state before this sample's drain,
// s1..s3 the ever slower taps, advanced once per sample in that order.
template <typename T>
struct qvSupplyTaps {
    T s0, s1, s2, s3;
};

// Channel 0 or 1, or qelBoth for both in lockstep.
template <typename T, int P, typename C>
inline qvSupplyTaps<qelLane<T, C>> qvReadTaps(qelcPowerSupply<T, P>& supply, C c) noexcept
{
    qvSupplyTaps<qelLane<T, C>> t;
    t.s0 = qelGet(supply.taps[0], c);
    t.s1 = supply.getTap(1, c);
    t.s2 = supply.getTap(2, c);
    t.s3 = supply.getTap(3, c);
    return t;
}

// x times a constant with the product taken in double precision (the models'
// "rounded to single" products).
template <typename V>
inline V qvScaleDouble(V x, double k) noexcept
{
    return qelScaleDouble(x, k);
}

// Gain a stage brings into the feedback loop: 1 for a final stage, else its
// table gain times its output level.
template <typename T, int P>
inline float qvLoopGain(const qelcTube3<T, P>& stage) noexcept
{
    return stage.getFinalStageGain();
}

// Feedback scale of a power section: (1 / f) * scale * amount with
// f = g(output) * (g(positive) + g(negative)), f = 0 counted as 1.
template <typename T, int P>
inline float qvFeedbackGain(const qelcTube3<T, P>& positive, const qelcTube3<T, P>& negative,
                            const qelcTube3<T, P>& output, float scale, float amount) noexcept
{
    float f = qvLoopGain(output) * (qvLoopGain(positive) + qvLoopGain(negative));
    if (f == 0.0f) f = 1.0f;
    return (1.0f / f) * scale * qelCleanFloat(amount);
}

// Frames per chunk where a chain runs in passes: the stages no feedback joins
// run stage after stage over a chunk (each stage's samples in order), the
// stages inside a feedback loop sample after sample.
constexpr int kQvChunk = 64;

// f(slot) for every slot of a chunk of n frames. audio thread
template <typename F>
[[gnu::always_inline]] inline void qvPass(int n, F f) noexcept
{
    for (int j = 0; j < n; ++j) f(j);
}

// Phase inverter (long-tailed pair of positive and its partner) driven by x
// with feedback fb, push-pull output stage times outputScale, supply drain and
// recharge, output transformer writing the next feedback reference into
// feedbackState[channel], which is then scaled by feedbackGain. Answers the
// transformer's signal before its output filter, which feeds nothing back:
// qvPowerOutput runs it. Channel 0 or 1, or qelBoth. audio thread
template <typename T, int P, typename C>
inline qelLane<T, C> qvPowerSection(qelcTube3<T, P>& positive, qelcTube3<T, P>& output, qelcPowerSupply<T, P>& supply,
                                    qelcTransformer<T, P>& transformer, qelLane<T, C> x, qelLane<T, C> fb,
                                    const qvSupplyTaps<qelLane<T, C>>& taps, T outputScale, T* feedbackState,
                                    T feedbackGain, C c) noexcept
{
    using V = qelLane<T, C>;
    V a, b;
    positive.process_ltp(x, fb, a, b, taps.s1, c);
    const V y = output.process_pentode_os(a, b, taps.s0, c) * outputScale;
    supply.drain(y, c);
    supply.charge(c);
    V reference = fb;  // a bypassed transformer leaves the feedback as it was
    const V t = transformer.core(y, c, taps.s0, reference);
    qelPut(feedbackState, c, reference * feedbackGain);
    return t;
}

// The transformer's output filter on a value of qvPowerSection (in the
// channel's sample order). audio thread
template <typename T, int P, typename V, typename C>
inline V qvPowerOutput(qelcTransformer<T, P>& transformer, V t, C c) noexcept
{
    return transformer.finish(t, c);
}

// Writes a sample to channel 0 (and a pair to channels 0 and 1) of frame i,
// checked as qvCheckedOutput does.
template <typename T>
inline void qvStoreChecked(T* const* data, int i, T y, bool& blownUp) noexcept
{
    data[0][i] = qvCheckedOutput(y, blownUp);
}
template <typename T>
inline void qvStoreChecked(T* const* data, int i, qelPair<T> y, bool& blownUp) noexcept
{
    data[0][i] = qvCheckedOutput(y.lane(0), blownUp);
    data[1][i] = qvCheckedOutput(y.lane(1), blownUp);
}

// Frame i of channel 0, or of channels 0 and 1.
template <typename T>
inline T qvLoadFrame(T* const* data, int i, int) noexcept
{
    return data[0][i];
}
template <typename T>
inline qelPair<T> qvLoadFrame(T* const* data, int i, qelBoth) noexcept
{
    return qelPair<T>(data[0][i], data[1][i]);
}

// Runs a chain's per-sample body over a block: both channels in lockstep when
// two are given, else each channel on its own. body(data, count, channel)
// is called with an int channel or qelBoth. audio thread
template <typename T, typename Body>
inline void qvRunChannels(qelSafeStorage<T>* channels, int count, int channelCount, Body body) noexcept
{
    T* data[2] = {channels[0].getData(), channelCount > 1 ? channels[1].getData() : nullptr};
    if (data[0] != nullptr && data[1] != nullptr) {
        body(data, count, qelBoth{});
        return;
    }
    for (int c = 0; c < std::min(channelCount, 2); ++c) {
        if (data[c] == nullptr) continue;
        T* one[2] = {data[c], nullptr};
        body(one, count, c);
    }
}

// Writes the supply's dip voltage into the supply factor of every stage record.
template <typename T, int P>
inline void qvWriteDipVoltage(qelcPowerSupply<T, P>& supply, std::initializer_list<TUBE_SET*> stages)
{
    const float dip = supply.getDipVoltage();
    for (TUBE_SET* s : stages) s->sagSupplyFactor = dip;
}
