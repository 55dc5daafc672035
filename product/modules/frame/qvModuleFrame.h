// The frame every module of the catalogue stands on. Its parts have headers of
// their own, included here: the parameter rows (qvParamRows.h), the output
// checks (qvOutputChecks.h) and the tweak board (qvTweakBoard.h).
//
// Writing a module
// ----------------
// A module is three things: a packed record (its whole stored state), an
// engine-free chain or set of blocks that does the sound, and a thin module
// class on this frame that ties them to the engine. The frame holds the record
// by value between two guard words, writes the factory settings at
// construction and for OnSetPreset(nullptr, 0), copies records in and out
// capped at the record size, answers the name, both categories and the default
// channels from one spec, and walks the module's declared parameter table for
// every OnParamToCore / OnParamFromCore form. A new module adds rows, not a
// switch over ids. An OnParamToCore override is left for what a row does not
// say: a record word that follows another id's value (the flanger's second
// stage, set before it calls the frame's) and a text id that loads a file
// (reverb_3's impulse name).
//
//   // amp_x.h
//   #pragma pack(push, 1)
//   struct PRESET_AMP_X { float32le gain; boolxe bright; int32le reserved[6]; PRESET_AMP_X() noexcept {...zero...} };
//   #pragma pack(pop)
//   static_assert(sizeof(PRESET_AMP_X) == 32, "stored format");  // and every offset others rely on
//   void qvXFactorySettings(PRESET_AMP_X& record);              // named fields only
//
//   // Parameter ids of amp_x, used by the module, its panel and its tests: an
//   // id only it names with its facts, a shared one by name (qvSharedParams.h).
//   struct qvXId {
//       static constexpr qvParamFacts Drive = qvFloatFacts(263, "Amp X drive", 0, 10);
//       static constexpr const qvParamFacts& Bright = kQvParamAmpBright;
//   };
//
//   template <typename T, int Q>
//   class amp_x : public qvModuleFrame<amp_x<T, Q>, T, Q, PRESET_AMP_X> {
//   public:
//       static constexpr qvModuleSpec<PRESET_AMP_X> kSpec{"amp_x", kQvCategoryAmps, kQvCategoryAmps, 1,
//                                                         &qvXFactorySettings};
//       using qvModuleFrame<amp_x<T, Q>, T, Q, PRESET_AMP_X>::qvModuleFrame;
//       static qvParamTable<amp_x> paramTable();  // defined in the .cpp
//       void OnPrepare() override;                // blocks from the record, replayParams({...})
//       void processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept override;
//       ... blocks by value ...
//   };
//   void amp_x_register(std::vector<MODULE_CORE_INFO>& stock);  // { qvRegisterModule<amp_x>(stock); }
//
//   // amp_x.cpp
//   template <typename T, int Q>
//   qvParamTable<amp_x<T, Q>> amp_x<T, Q>::paramTable()
//   {
//       using M = amp_x<T, Q>;
//       using P = qvParams<M>;
//       static const qvParamRow<M> rows[] = {
//           P::floatParam(qvXId::Drive, offsetof(PRESET_AMP_X, gain), [](M& m, float v) { m.setGain(v); }),
//           P::switchParam(qvXId::Bright, offsetof(PRESET_AMP_X, bright), [](M& m, bool on) { m.setBright(on); }),
//       };
//       return qvParamTable<M>(rows);
//   }
//   template class amp_x<float, 0>;   // both twins, explicitly, in the .cpp only
//   template class amp_x<double, 1>;
//
// Rules the frame relies on:
// - Row kinds: float (float argument, float32le word), switch (bool argument,
//   stores 2006 or 0), int (int argument, int32le word; a float written
//   stores its step, qvStepOf, and a float read answers it), text (string form,
//   UTF-32BE field), meter (read-only run-time value: written out, answered 0)
//   and block (float array read). A row lists an id and its synonyms (by their
//   constants, which carry the ids' facts into the product's table); it names
//   its record word by offset or by a selector (the selected channel's copy),
//   may carry a stored-value law and a read-back law, and an apply action.
//   answers() sets what a write and a read answer where a module's description
//   says other than 1 (a meter answers 0 unless told); widened() makes a float
//   row's word a float64le; a text meter may share its id with an int row.
// - Every write reaches the record held to the id's range: the row's own
//   (range(), a travel narrower than the id's) or else the product's
//   parameter table, which the ids' facts build; a non-finite value acts
//   as 0.5 (the system's value cleaning) before it is clamped. The value is
//   stored after the stored-value law; read-back answers the cleaned stored
//   value through the read-back law. A stored record is held to the same
//   ranges when it is loaded: an out-of-range word is clamped, a non-finite
//   one takes the factory setting, and that is what the record then holds.
//   The tube stages and the supply, transformer and conditioning records a
//   module lists on its tweak board take the factory's float word where
//   theirs lies outside its physical range or is not finite (qvHoldTubeStages
//   holds the tables of ranges, and logs each word it replaces); a stage whose
//   block cannot be set up from the record then runs as a pass-through (see
//   qvHoldTubeStages).
// - Apply actions run under the engine's lock on whichever thread sent the id
//   (automation and MIDI reach them on the audio thread): they allocate
//   nothing and open no file; tables are refilled in place, delay lines are
//   sized at prepare. File loads belong to panel-only ids and to OnPrepare.
//   A panel refresh wanted by a handler goes through requestPanelRefresh():
//   the engine's worker posts it to the GUI thread.
// - A float row that scales, mixes or moves the signal (a gain, level, mix,
//   drive, depth, delay time) is smoothed(): written while the module runs in
//   the chain (processChainBlock), the record takes the value at once and the
//   action follows over a linear ramp, the block run in pieces between the
//   ramp's steps; the last step takes the value sent, so the sound that stays
//   is exactly an unramped write's. A delay time's action moves its lines
//   with moveDelay (they glide between samples). Writes before the first
//   block after a prepare apply at once.
// - OnPrepare sets every block up from the record and re-sends, with
//   replayParams, the stored ids whose actions set up what the record alone
//   does not: the same path as a user change. Either may come first (the
//   flanger replays before it sets its stages up), as long as a set-up that
//   follows the replay does not undo an action's work.
//   A module that rebuilds its blocks (rebuildIfBlownUp: the chain modules,
//   qvEffectFrame, the tube stage) does so at the prepare after a new record
//   (OnSetPreset) too, so that they start clean; the rebuild comes first, and
//   every state an action sets must be set again after it, from the record or
//   by the replay.
// - A block whose output is not finite: store samples through qvCheckedOutput
//   (or mark nonFiniteOutput) and call requestReset(); the engine outputs zeros
//   and prepares the module again off the audio thread. The engine does the
//   same for any block it finds not finite or over its output ceiling. Chains rebuild in
//   prepareChain (qvChainModuleFrame does both).
// - Register in QvKxCatalogue.cpp at the module's stock position; the
//   conformance suite and the benchmarks find it there and read its table,
//   and the product's parameter table gathers the facts its rows name.
#pragma once

#include "primitives/qelAudioPlugin/TweakModuleGenfilter.h"
#include "primitives/qelAudioPlugin/qelcGenericNative.h"
#include "primitives/qelAudioPlugin/qelcLog.h"
#include "primitives/qelAudioPlugin/qelcModuleCore.h"
#include "primitives/qelBase/qelTypes.h"
#include "primitives/qelFilter/qelGenfilter.h"
#include "primitives/qelFilter/qelSmooth.h"
#include "product/engine/QvKxParameterTable.h"
#include "product/modules/frame/qvOutputChecks.h"
#include "product/modules/frame/qvParamRows.h"
#include "product/modules/frame/qvSharedParams.h"
#include "product/modules/frame/qvTweakBoard.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <utility>
#include <vector>

// Catalogue categories.
constexpr int kQvCategoryPreamps = 0;
constexpr int kQvCategoryEffects = 1;
constexpr int kQvCategoryPoweramps = 2;
constexpr int kQvCategorySpeakers = 3;
constexpr int kQvCategoryAmps = 4;
constexpr int kQvCategoryStompBoxes = 5;
constexpr int kQvCategoryTools = 6;

constexpr int32_t kQvOn = boolxe::kTrue;

// ---------------------------------------------------------------------------
// Identity.

// Everything the catalogue and the frame need to know of a module, stated once.
template <typename Record>
struct qvModuleSpec {
    const char* name;            // catalogue key, getName()
    int registeredCategory;      // the catalogue list the module appears in
    int category;                // what getCategory answers (may differ)
    int defaultChannels;         // OnDefaultProcessingChannels
    void (*factory)(Record&);    // writes the factory settings (named fields only)
    int extraRecordBytes = 0;    // stored records up to this much longer are taken (their leading bytes)
};

// ---------------------------------------------------------------------------
// The frame.

template <typename M, typename T, int Q, typename R>
class qvModuleFrame : public qelcModuleCore<T, Q>, public qvDeclaredParams {
public:
    using Base = qelcModuleCore<T, Q>;
    using Engine = qelcGenericNative<T, Q>;
    using Record = R;

    explicit qvModuleFrame(Engine* engine) : Base(engine)
    {
        this->setGuardSlot(0, &guardBefore);
        this->setGuardSlot(1, &guardAfter);
        M::kSpec.factory(record);
    }

    const char* getName() override { return M::kSpec.name; }
    int getCategory() override { return M::kSpec.category; }
    int OnDefaultProcessingChannels() override { return M::kSpec.defaultChannels; }
    int OnGetPresetSize() override { return static_cast<int>(sizeof(R)); }
    bool OnAcceptsPresetWithSize(int size) override
    {
        return size <= static_cast<int>(sizeof(R)) + M::kSpec.extraRecordBytes;
    }
    char* OnGetPreset() override { return Base::presetCopyOut(record); }
    // With data: the leading bytes (never more than the record), applied at the
    // next prepare. Without: the factory settings over the current record.
    bool OnSetPreset(const char* data, int length) override
    {
        // Blocks run on another record keep its histories: the next prepare rebuilds them.
        recordReplaced = true;
        if (data == nullptr) {
            M::kSpec.factory(record);
            return true;
        }
        Base::presetCopyIn(record, data, length);
        holdRecordToRanges();
        return true;
    }
    void OnUnprepare() override {}

    // The gate every numeric write passes (panel, automation, MIDI, replay),
    // before a module's own handler sees the value.
    using Base::paramToCore;
    // A float written to an int row (a knob's value) stores its step.
    bool paramToCore(int id, float value) override
    {
        const qvParamRow<M>* row = M::paramTable().find(id);
        if (row != nullptr && row->info.kind == qvParamKind::Int)
            return Base::paramToCore(id, heldValue(id, qvStepOf(heldValue(id, value))));
        return Base::paramToCore(id, heldValue(id, value));
    }
    bool paramToCore(int id, int value) override { return Base::paramToCore(id, heldValue(id, value)); }
    // The record's numeric words held to their rows' ranges (see the rules above),
    // and the tube stages' float words that are not finite to the factory's.
    void holdRecordToRanges();
    // After the blocks' set-up: true when a tube stage record was replaced (the
    // caller sets the blocks up again); none is, see qvHoldTubeStages, and a
    // stage its record cannot set up runs as a pass-through.
    bool fallBackUnusableTubeStages() { return holdTubeStages(true); }

    bool OnParamToCore(int id, float f, int i, bool b) override;
    bool OnParamToCore(int id, const wxString& text) override;
    void beginWrites() noexcept override { writesTogether = true; }
    bool takesParameter(int id) const noexcept override
    {
        if (id == QEL_PARAM_ENABLE) return true;
        const qvParamRow<M>* row = M::paramTable().find(id);
        return row != nullptr && row->info.writable;
    }
    void endWrites() noexcept override;
    bool OnParamFromCore(int id, float& f, int& i, bool& b) override;
    bool OnParamFromCore(int id, wxString& text) override;
    bool OnParamFromCore(int id, float* values, int count) override;

    int declaredParamCount() override { return M::paramTable().count; }
    const qvParamInfo& declaredParam(int row) override { return M::paramTable().rows[row].info; }
    int declaredParamOffset(int row) override
    {
        const qvFieldSet s = M::paramTable().rows[row].fields(record);
        for (int k = 0; k < s.count; ++k)
            if (s.offset[k] == s.readOffset && !s.readsZero) return s.readOffset;
        return -1;
    }
    const unsigned char* recordBytes() override { return reinterpret_cast<const unsigned char*>(&record); }

    // Module rate as the blocks take it.
    T rate() { return static_cast<T>(this->getSampleRate()); }

    // While a smoothed row's ramp runs, the block is run in pieces: each
    // ramp's action takes the ramp's value at the middle of its step (the
    // row's smoothStep samples) at the step's start. audio thread
    void processChainBlock(qelSafeStorage<T>* channels, int count, int channelCount) noexcept override;
    void endRamps() noexcept override
    {
        // The record holds the values sent, and OnPrepare sets up from it.
        live = false;
        rampCount = 0;
    }
    // Inside an action a ramp runs: the samples until its next step (a delay
    // line glides over them), or for a row the DSP ramps (kQvRampInDsp) the
    // ramp's length; 0 for a change applied at once.
    int rampSamples() const noexcept { return applyingRamp; }
    // Moves a delay line for an action: a change applied at once sets whole
    // samples; a ramp's step glides over the piece to exact samples, and its
    // last to whole ones, so the line rests where an unramped change puts it.
    template <typename Line>
    void moveDelay(Line& line, float exact, int whole) const noexcept
    {
        if (applyingRamp == 0)
            line.setDistance(whole);
        else
            line.glideTo(rampLanding ? T(whole) : T(exact), applyingRamp);
    }

protected:
    // The range of id's row (see qvRangeOf); false for an id without a row or range.
    static bool heldRange(int id, float& lo, float& hi) noexcept
    {
        const qvParamRow<M>* row = M::paramTable().find(id);
        return row != nullptr && qvRangeOf(row->info, id, lo, hi);
    }
    float heldValue(int id, float value) const noexcept
    {
        float lo = 0.0f, hi = 0.0f;
        return heldRange(id, lo, hi) ? qvHeldToRange(value, lo, hi) : value;
    }
    int heldValue(int id, int value) const noexcept
    {
        float lo = 0.0f, hi = 0.0f;
        if (!heldRange(id, lo, hi)) return value;
        const double low = std::ceil(static_cast<double>(lo)), high = std::floor(static_cast<double>(hi));
        return static_cast<int>(std::clamp(static_cast<double>(value), low, high));
    }
    // Re-sends the stored values of ids, in this order, through the base's
    // paramToCore of each id's kind: read back, then applied as a user change would be.
    void replayParams(std::initializer_list<int> ids);
    // After non-finite output (blownUp): logs it and rebuilds the signal blocks;
    // also, quietly, after a new record came in since the last prepare. The
    // caller sets every block up again after it (see the rules above).
    template <typename Rebuild>
    void rebuildIfBlownUp(bool blownUp, Rebuild rebuild)
    {
        const bool replaced = std::exchange(recordReplaced, false);
        if (!blownUp && !replaced) return;
        if (blownUp) QELC_LOG(QLS_WARNING, "%s: output was not finite; rebuilding the signal blocks", this->getName());
        rebuild();
    }
    // Binds the filter editor to record and blockCount blocks, with this
    // module's lock around each change.
    void bindGenfilter(TweakModuleGenfilter* editor, GENFILTER_SET& set, qelcGenfilter<T, Q>* blocks, int blockCount,
                       int flags)
    {
        if (editor == nullptr) return;
        editor->setLock(this);
        editor->setStruct(&set, blocks, blockCount, flags);
    }

    M& self() noexcept { return static_cast<M&>(*this); }
    // Sets the chain up from the whole record with setUp: at once, or between
    // beginWrites and endWrites once at the end (see fromRecord).
    void setUpFromRecord(void (*setUp)(M&))
    {
        if (!writesTogether) {
            setUp(self());
        } else if (heldSetUp == nullptr && heldCall == nullptr) {
            heldCall = setUp;
        }
    }
    // Runs the action of row for a written value, or, between beginWrites and
    // endWrites, keeps the first set-up from the record for the end.
    template <typename A, typename V>
    void runAction(const qvParamRow<M>& row, A action, V value)
    {
        if (action == nullptr) return;
        if (writesTogether && row.info.setsUpFromRecord) {
            if (heldSetUp == nullptr && heldCall == nullptr) heldSetUp = &row;
            return;
        }
        action(self(), value);
    }
    bool holdTubeStages(bool wholeStages)
    {
        qvTubeStageList list;
        this->setupTweakableList(&list);
        if (list.count == 0) return false;
        R defaults;
        M::kSpec.factory(defaults);
        return qvHoldTubeStages(list, reinterpret_cast<unsigned char*>(&record),
                                reinterpret_cast<const unsigned char*>(&defaults), sizeof(R), wholeStages,
                                this->getName());
    }
    template <typename W>
    W& word(int offset) noexcept
    {
        return *reinterpret_cast<W*>(reinterpret_cast<unsigned char*>(&record) + offset);
    }

    // A smoothed row's change on its way: the value sent, ramped.
    struct Ramp {
        const qvParamRow<M>* row;
        int id;
        float applied;  // the value the action last took
        int due;        // samples until the action's next step
        qelcSmoothed<float> value;
    };
    static constexpr int kMaxRamps = 8;
    // A smoothed write while the module runs in the chain: the action follows
    // over the row's ramp (false: none free, apply at once).
    bool startRamp(const qvParamRow<M>& row, int id, float sent) noexcept;
    int rampLength(const qvParamRow<M>& row) noexcept
    {
        return static_cast<int>(std::lround(row.info.smoothMs * 0.001f * this->getSampleRate()));
    }
    void applyRamped(Ramp& ramp, float sent, int samples) noexcept;

    Ramp ramps[kMaxRamps] = {};
    int rampCount = 0;
    bool live = false;      // processChainBlock ran since the last prepare
    int applyingRamp = 0;   // inside applyRamped: the piece's samples
    bool rampLanding = false;  // inside applyRamped: this step takes the value sent (moveDelay)
    unsigned char heldRecord[sizeof(R)] = {};  // the record as written, while ramped values pass through it

    bool recordReplaced = false;                  // OnSetPreset ran since the last prepare
    bool writesTogether = false;                  // between beginWrites and endWrites
    const qvParamRow<M>* heldSetUp = nullptr;     // the set-up from the record held for endWrites: a row's action
    void (*heldCall)(M&) = nullptr;               // or what setUpFromRecord was given

public:
    uint32_t guardBefore = QEL_GUARD_BYTES;
    R record;
    uint32_t guardAfter = QEL_GUARD_BYTES;
};

template <typename M, typename T, int Q, typename R>
void qvModuleFrame<M, T, Q, R>::endWrites() noexcept
{
    writesTogether = false;
    const qvParamRow<M>* row = heldSetUp;
    void (*call)(M&) = heldCall;
    heldSetUp = nullptr;
    heldCall = nullptr;
    if (call != nullptr) call(self());
    if (row == nullptr) return;
    // The action does not read the value (see fromRecord).
    if (row->onFloat != nullptr) row->onFloat(self(), 0.0f);
    else if (row->onSwitch != nullptr) row->onSwitch(self(), false);
    else if (row->onInt != nullptr) row->onInt(self(), 0);
}

template <typename M, typename T, int Q, typename R>
bool qvModuleFrame<M, T, Q, R>::OnParamToCore(int id, float f, int i, bool b)
{
    const qvParamRow<M>* row = M::paramTable().find(id);
    if (row == nullptr || !row->info.writable) return false;
    const qvFieldSet fields = row->fields(record);
    switch (row->info.kind) {
    case qvParamKind::Float: {
        const bool ramps = row->info.smoothMs > 0.0f && live && applyingRamp == 0;
        const bool dspRamps = ramps && row->info.smoothStep == kQvRampInDsp;
        if (ramps && !dspRamps && startRamp(*row, id, f)) return row->info.answersWrite;
        const float stored = row->storeLaw != nullptr ? row->storeLaw(f) : f;
        for (int k = 0; k < fields.count; ++k) {
            if (row->info.wide)
                word<float64le>(fields.offset[k]) = static_cast<double>(stored);
            else
                word<float32le>(fields.offset[k]) = stored;
        }
        // A gain the DSP ramps: the action sets its target once, over the ramp's length.
        if (dspRamps) applyingRamp = rampLength(*row);
        runAction(*row, row->onFloat, qelCleanFloat(stored));
        if (dspRamps) applyingRamp = 0;
        return row->info.answersWrite;
    }
    case qvParamKind::Switch:
        for (int k = 0; k < fields.count; ++k) word<boolxe>(fields.offset[k]) = b;
        runAction(*row, row->onSwitch, b);
        return row->info.answersWrite;
    case qvParamKind::Int:
        for (int k = 0; k < fields.count; ++k) word<int32le>(fields.offset[k]) = i;
        runAction(*row, row->onInt, i);
        return row->info.answersWrite;
    default: return false;
    }
}

template <typename M, typename T, int Q, typename R>
bool qvModuleFrame<M, T, Q, R>::startRamp(const qvParamRow<M>& row, int id, float sent) noexcept
{
    Ramp* ramp = nullptr;
    for (int k = 0; k < rampCount && ramp == nullptr; ++k)
        if (ramps[k].row == &row) ramp = &ramps[k];
    if (ramp == nullptr) {
        if (rampCount == kMaxRamps) return false;
        float now = sent;
        bool unused = false;
        int unusedInt = 0;
        // The value the action took last: what the record reads back before this write.
        if (!OnParamFromCore(id, now, unusedInt, unused) || !std::isfinite(now)) return false;
        ramp = &ramps[rampCount++];
        ramp->row = &row;
        ramp->applied = now;
        ramp->due = 0;
        ramp->value.jumpTo(now);
    }
    ramp->id = id;
    ramp->value.setLength(rampLength(row));
    ramp->value.setTarget(sent);
    // The record holds the value sent, as an unramped write leaves it.
    const qvFieldSet fields = row.fields(record);
    const float stored = row.storeLaw != nullptr ? row.storeLaw(sent) : sent;
    for (int k = 0; k < fields.count; ++k) {
        if (row.info.wide)
            word<float64le>(fields.offset[k]) = static_cast<double>(stored);
        else
            word<float32le>(fields.offset[k]) = stored;
    }
    return true;
}

// The whole write path (the module's own handler too) with the ramped value,
// then the record as it was written: reads, saves and later writes see the
// values sent.
template <typename M, typename T, int Q, typename R>
void qvModuleFrame<M, T, Q, R>::applyRamped(Ramp& ramp, float sent, int samples) noexcept
{
    std::memcpy(heldRecord, static_cast<const void*>(&record), sizeof(R));
    applyingRamp = samples;
    rampLanding = sent == ramp.value.getTarget();
    this->OnParamToCore(ramp.id, sent, 0, false);
    applyingRamp = 0;
    rampLanding = false;
    std::memcpy(static_cast<void*>(&record), heldRecord, sizeof(R));
    ramp.applied = sent;
}

template <typename M, typename T, int Q, typename R>
void qvModuleFrame<M, T, Q, R>::processChainBlock(qelSafeStorage<T>* channels, int count, int channelCount) noexcept
{
    live = true;
    if (rampCount == 0 || channels == nullptr) {
        self().processSamples(channels, count, channelCount);
        return;
    }
    // Every block starts a step: a block shorter than a step follows the ramp as
    // closely as the blocks come.
    for (int k = 0; k < rampCount; ++k) ramps[k].due = 0;
    qelSafeStorage<T> piece[2];
    const int used = std::min(channelCount, 2);
    for (int start = 0; start < count;) {
        int n = count - start;
        if (rampCount > 0) {
            for (int k = 0; k < rampCount; ++k) {
                Ramp& ramp = ramps[k];
                if (ramp.due <= 0) {
                    const int every = ramp.row->info.smoothStep;
                    const float v = ramp.value.peek(every / 2);
                    if (v != ramp.applied) applyRamped(ramp, v, every);
                    ramp.due = every;
                }
                n = std::min(n, ramp.due);
            }
        }
        for (int c = 0; c < used; ++c) {
            T* data = channels[c].getData();
            piece[c].attach(data != nullptr ? data + start : nullptr, data != nullptr ? n : 0);
        }
        self().processSamples(piece, n, channelCount);
        start += n;
        for (int k = 0; k < rampCount;) {
            Ramp& ramp = ramps[k];
            ramp.value.skip(n);
            ramp.due -= n;
            if (ramp.value.isRamping() || ramp.applied != ramp.value.getTarget()) {
                ++k;
                continue;
            }
            ramp = ramps[--rampCount];
        }
    }
    for (auto& p : piece) p.attach(nullptr, 0);
}

template <typename M, typename T, int Q, typename R>
void qvModuleFrame<M, T, Q, R>::holdRecordToRanges()
{
    R defaults;
    M::kSpec.factory(defaults);
    const auto* fallback = reinterpret_cast<const unsigned char*>(&defaults);
    const qvParamTable<M> table = M::paramTable();
    for (int r = 0; r < table.count; ++r) {
        const qvParamRow<M>& row = table.rows[r];
        float lo = 0.0f, hi = 0.0f;
        if (!row.info.writable || !qvRangeOf(row.info, row.info.ids.primary(), lo, hi)) continue;
        const qvFieldSet fields = row.fields(record);
        for (int k = 0; k < fields.count; ++k) {
            const int at = fields.offset[k];
            if (row.info.kind == qvParamKind::Int) {
                const int v = word<int32le>(at);
                const int held = heldValue(row.info.ids.primary(), v);
                if (held != v) word<int32le>(at) = held;
                continue;
            }
            if (row.info.kind != qvParamKind::Float) continue;
            const double raw = row.info.wide ? word<float64le>(at).raw() : static_cast<double>(word<float32le>(at).raw());
            const float stored = static_cast<float>(raw);
            const float value = row.readLaw != nullptr ? row.readLaw(stored) : stored;
            if (!std::isfinite(raw) || !std::isfinite(value)) {
                std::memcpy(reinterpret_cast<unsigned char*>(&record) + at, fallback + at, row.info.wide ? 8 : 4);
                continue;
            }
            if (value >= lo && value <= hi) continue;
            const float held = std::clamp(value, lo, hi);
            const float restored = row.storeLaw != nullptr ? row.storeLaw(held) : held;
            if (row.info.wide)
                word<float64le>(at) = static_cast<double>(restored);
            else
                word<float32le>(at) = restored;
        }
    }
    holdTubeStages(false);
}

template <typename M, typename T, int Q, typename R>
bool qvModuleFrame<M, T, Q, R>::OnParamFromCore(int id, float& f, int& i, bool& b)
{
    const qvParamRow<M>* row = M::paramTable().find(id);
    if (row == nullptr) return false;
    const qvFieldSet fields = row->fields(record);
    const int at = fields.readOffset;
    switch (row->info.kind) {
    case qvParamKind::Float:
        if (fields.readsZero) {
            f = 0.0f;
        } else if (at >= 0) {
            const float stored =
                row->info.wide ? qelCleanFloat(static_cast<float>(word<float64le>(at).getNative())) : word<float32le>(at).getNative();
            f = row->readLaw != nullptr ? row->readLaw(stored) : stored;
        }
        return row->info.answersRead;
    case qvParamKind::Switch:
        if (fields.readsZero) b = false;
        else if (at >= 0) b = word<boolxe>(at).raw() == kQvOn;
        return row->info.answersRead;
    case qvParamKind::Int:
        if (fields.readsZero) i = 0;
        else if (at >= 0) i = word<int32le>(at);
        // Read as a float, the step it holds.
        if (fields.readsZero || at >= 0) f = static_cast<float>(i);
        return row->info.answersRead;
    case qvParamKind::Meter:
        if (row->intMeter != nullptr) i = row->intMeter(self());
        else f = row->meter(self());
        return row->info.answersRead;
    default: return false;
    }
}

template <typename M, typename T, int Q, typename R>
bool qvModuleFrame<M, T, Q, R>::OnParamToCore(int id, const wxString& text)
{
    const qvParamRow<M>* row = M::paramTable().find(id);
    if (row == nullptr || row->info.kind != qvParamKind::Text || !row->info.writable) return false;
    qelNameToStorage(text, reinterpret_cast<unsigned char*>(&record) + row->offset, row->textBytes);
    if (row->onText != nullptr) row->onText(self());
    return true;
}

template <typename M, typename T, int Q, typename R>
bool qvModuleFrame<M, T, Q, R>::OnParamFromCore(int id, wxString& text)
{
    const qvParamRow<M>* row = M::paramTable().findText(id);
    if (row == nullptr) return false;
    if (row->textMeter != nullptr) {
        row->textMeter(self(), text);
        return row->info.answersRead;
    }
    text = qelStorageToName(reinterpret_cast<const unsigned char*>(&record) + row->offset, row->textBytes);
    return true;
}

template <typename M, typename T, int Q, typename R>
bool qvModuleFrame<M, T, Q, R>::OnParamFromCore(int id, float* values, int count)
{
    const qvParamRow<M>* row = M::paramTable().find(id);
    if (row == nullptr || row->info.kind != qvParamKind::Block) return false;
    return row->block(self(), values, count);  // the row's reader decides about empty and oversized reads
}

template <typename M, typename T, int Q, typename R>
void qvModuleFrame<M, T, Q, R>::replayParams(std::initializer_list<int> ids)
{
    for (int id : ids) {
        const qvParamRow<M>* row = M::paramTable().find(id);
        if (row == nullptr) continue;
        switch (row->info.kind) {
        case qvParamKind::Float: {
            float value = 0.0f;
            this->paramFromCore(id, value);
            this->paramToCore(id, value);
            break;
        }
        case qvParamKind::Switch: {
            bool value = false;
            this->paramFromCore(id, value);
            this->paramToCore(id, value);
            break;
        }
        case qvParamKind::Int: {
            int value = 0;
            this->paramFromCore(id, value);
            this->paramToCore(id, value);
            break;
        }
        case qvParamKind::Text: {
            wxString value;
            this->paramFromCore(id, value);
            this->paramToCore(id, value);
            break;
        }
        default: break;
        }
    }
}

// A module whose signal path is a chain kept apart from it (so that preamp and
// power-amp modules can run the same chain on the same record layout). The
// chain gives prepare(record, rate), process(channels, count, channelCount),
// rebuild() and a nonFiniteOutput flag.
template <typename M, typename T, int Q, typename R, typename Chain>
class qvChainModuleFrame : public qvModuleFrame<M, T, Q, R> {
public:
    // chainOptions: the chain's constructor arguments (a model's preamp runs
    // the amplifier's chain with options of its own).
    template <typename... A>
    explicit qvChainModuleFrame(qelcGenericNative<T, Q>* engine, A... chainOptions)
        : qvModuleFrame<M, T, Q, R>(engine), chain(chainOptions...)
    {
    }

    // In place, channel after channel. audio thread
    void processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept override
    {
        if (channels == nullptr || count < 1 || channelCount < 1) return;
        chain.process(channels, count, channelCount);
        if (chain.nonFiniteOutput) this->requestReset();
    }

    Chain chain;

protected:
    // Rebuilds the chain after non-finite output or a new record, then sets it
    // up from the record; the stored controls are the caller's to replay.
    // alsoRebuild starts the module's blocks outside the chain clean with it.
    void prepareChain()
    {
        prepareChain([] {});
    }
    template <typename Also>
    void prepareChain(Also alsoRebuild)
    {
        this->rebuildIfBlownUp(chain.nonFiniteOutput, [this, &alsoRebuild] {
            chain.rebuild();
            alsoRebuild();
        });
        chain.prepare(this->record, this->rate());
        if (this->fallBackUnusableTubeStages()) chain.prepare(this->record, this->rate());
    }
};

// ---------------------------------------------------------------------------
// Catalogue.

// Appends M's entry (name and registered category from M::kSpec, both allocators);
// while the parameter table is built, also the facts its rows name.
template <template <typename, int> class M>
void qvRegisterModule(std::vector<MODULE_CORE_INFO>& stock)
{
    stock.push_back(qelMakeModuleCoreInfo<M>(M<float, 0>::kSpec.name, M<float, 0>::kSpec.registeredCategory));
    if (std::vector<const qvParamFacts*>* gathered = qvParamFactsGatherer()) {
        const qvParamTable<M<float, 0>> table = M<float, 0>::paramTable();
        for (int r = 0; r < table.count; ++r)
            for (const qvParamFacts* facts : table.rows[r].info.ids.facts)
                if (facts != nullptr) gathered->push_back(facts);
    }
}
