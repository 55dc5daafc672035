// Control mappings, set-ups and circuit-board pieces that several amplifiers
// of this folder share. The circuit pieces of every amplifier-style module
// are qvAmpCircuit's.
#pragma once

#include "product/modules/frame/qvAmpCircuit.h"

#include "primitives/qelCircuit/qelPresence.h"
#include "primitives/qelCircuit/qelTonestack.h"
#include "primitives/qelTube/qelTriodeQuad.h"

#include <algorithm>
#include <initializer_list>
#include <type_traits>

// One tone control of stack: 0 bass, 1 mid, 2 treble (any other does nothing).
template <typename T, int P>
inline void qvSetTone(qelcTonestack<T, P>& stack, int control, float value)
{
    if (control == 0) stack.setBassLin10(T(value));
    if (control == 1) stack.setMidLin10(T(value));
    if (control == 2) stack.setTrebleLin10(T(value));
}

// The stored knobs of ts (cleaned) into stack, with one recalculation.
template <typename T, int P>
inline void qvLoadTone(qelcTonestack<T, P>& stack, const TONESTACK_SET& ts)
{
    stack.setControlsLin10(T(ts.bass.getNative()), T(ts.mid.getNative()), T(ts.treble.getNative()));
}

// Writes the factory knobs and the tone stack's type into ts.
inline void qvWriteTonestack(TONESTACK_SET& ts, float bass, float mid, float treble, int id)
{
    ts.bass = bass;
    ts.mid = mid;
    ts.treble = treble;
    ts.tonestackId = id;
}

// Component values of a presence/resonance feedback network: ohms and farads.
struct qvPresenceParts {
    double shunt;         // feedback junction to ground
    double feedback;      // series feedback resistor
    double presencePot;
    double presenceCap;
    double resonancePot;
    double resonanceCap;
};

// The Basalt network (also the Diruzeruvu's).
constexpr qvPresenceParts kQvBasaltPresenceParts{4700.0, 39000.0, 10000.0, 1.33e-7f, 1000000.0, 1e-8f};

// Sets the network's parts and rate with both controls at 0; applying them is the caller's.
template <typename T, int P>
inline void qvSetPresenceParts(qelcPresence<T, P>& presence, T rate, const qvPresenceParts& parts)
{
    presence.sampleRate = rate;
    presence.shuntResistance = T(parts.shunt);
    presence.feedbackResistance = T(parts.feedback);
    presence.presencePot = T(parts.presencePot);
    presence.presenceCap = T(parts.presenceCap);
    presence.resonancePot = T(parts.resonancePot);
    presence.resonanceCap = T(parts.resonanceCap);
    presence.presence = 0;
    presence.resonance = 0;
}

// The presence and resonance controls (0..10), each applied at once.
template <typename T, int P>
inline void qvSetPresence(qelcPresence<T, P>& presence, float value)
{
    presence.presence = T(value);
    presence.applyParams();
}
template <typename T, int P>
inline void qvSetResonance(qelcPresence<T, P>& presence, float value)
{
    presence.resonance = T(value);
    presence.applyParams();
}

// Makes chosen the only selected one of a module's exclusive channel words
// (as qvSelectOnly does), then sets each of flags, given in the order of
// words (a flag past the last word is left as it was), to whether its word is on.
inline void qvSelectChannel(boolxe& chosen, bool on, std::initializer_list<boolxe*> words,
                            std::initializer_list<bool*> flags)
{
    qvSelectOnly(chosen, on, words);
    const boolxe* const* word = words.begin();
    for (bool* flag : flags) {
        if (word == words.end()) break;
        *flag = (*word++)->raw() == kQvOn;
    }
}

// One exclusive channel's select word and the id that selects it.
struct qvChannelId {
    const boolxe* word;
    int id;
};

// Sends on to the id of each channel whose word is on, in the order given; a
// word is read when its turn comes (an earlier send may have cleared it). A
// prepared chain has forgotten the selected channel: this restores it.
template <typename Module>
inline void qvResendChannels(Module& module, std::initializer_list<qvChannelId> channels)
{
    for (const qvChannelId& c : channels)
        if (c.word->raw() == kQvOn) module.paramToCore(c.id, true);
}

// The circuit board's power section of a chain whose phase inverter is a
// long-tailed pair (ltpPositive, ltpNegative) before outputStage: the pair,
// the output stage, then the supply, transformer, feedback and signal I/O.
template <typename R, typename Chain>
inline void qvTweakPowerSection(qvTweakBoard& board, R& r, Chain& chain)
{
    board.tube(r.ltpPositive, "LTP (Positive input)", &chain.ltpPositive)
        .tube(r.ltpNegative, "LTP (Negative input)", &chain.ltpNegative)
        .next();
    board.tube(r.outputStage, "Output stage", &chain.outputStage).next();
    board.circuit(r.supply, &chain.supply, r.transformer, r.negativeFeedback, r.signalIO, &chain.io);
}

// Two plate followers at full supply of a chain that runs in chunks (no
// supply, no feedback), a chunk apart in one four-lane run: stage a takes
// chunk k while stage b takes chunk k - 1 (a in lanes 0 and 1, b in lanes 2
// and 3, each lane exactly as process_triode at supply 1). One channel alone
// takes its own lane of each half and repeats it into the other. The stages'
// memories are the run's until it ends (at the end of the block). audio thread
template <typename T, int P, typename C>
class qvTriodePair {
public:
    using V = qelLane<T, C>;
    static constexpr bool kBoth = std::is_same<C, qelBoth>::value;

    qvTriodePair(qelcTube3<T, P>& a, qelcTube3<T, P>& b, C c) noexcept
        : lane(laneOf(c)), stages(a, b, kBoth ? 15u : 5u << laneOf(c))
    {
    }

    // The input of frame j of stage a's chunk (half 0) or of stage b's (half 1).
    void put(int j, int half, V v) noexcept
    {
        T* q = frames + 4 * j + 2 * half;
        if constexpr (kBoth) {
            qelStoreLanes<C>(q, v);
        } else {
            q[0] = q[1] = v;
        }
    }
    // Frame j's result of a half after run().
    V take(int j, int half) const noexcept { return qelLoadLanes<C>(frames + 4 * j + 2 * half + lane); }

    // Stage a over its na frames and stage b over its nb (each at most
    // kQvChunk); the frames past the shorter count are put as silence.
    void run(int na, int nb) noexcept
    {
        const int paired = std::min(na, nb), longer = std::max(na, nb);
        for (int j = na; j < longer; ++j) put(j, 0, V(T(0)));
        for (int j = nb; j < longer; ++j) put(j, 1, V(T(0)));
        stages.run(frames, frames, paired);
        if (longer > paired) {
            // One half runs on alone; the other keeps its memories.
            const auto kept = stages.snapshot();
            stages.run(frames + 4 * paired, frames + 4 * paired, longer - paired);
            stages.keep(kept, na > paired ? 1 : 0);
        }
    }

private:
    static int laneOf(qelBoth) noexcept { return 0; }
    static int laneOf(int c) noexcept { return c; }
    int lane;
    qelTriodeQuadRun<T, P> stages;
    alignas(16) T frames[4 * kQvChunk];
};
