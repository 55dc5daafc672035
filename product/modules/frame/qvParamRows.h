// The parameter rows a module on the frame declares its parameters with: the
// row kinds, the ids and their synonyms, the record words a row writes, the
// row modifiers and the row builders (qvParams), and what a module tells about
// its table without its type (qvDeclaredParams). Included by qvModuleFrame.h.
#pragma once

#include "primitives/qelAudioPlugin/Zed_miscNativeAccess.h"
#include "primitives/qelBase/qelTypes.h"
#include "product/engine/QvKxParameterTable.h"

#include <wx/string.h>

#include <cstddef>
#include <initializer_list>

enum class qvParamKind : unsigned char {
    Float,   // float argument; float32le word; reads back cleaned
    Switch,  // bool argument; boolxe word, 2006 or 0
    Int,     // int argument (a float stores its step); int32le word; a float read answers the step
    Text,    // string form; UTF-32BE text field
    Meter,   // read-only run-time value: written into the float (int, text), answered 0
    Block,   // float array read
};

// Facts of an id for the product's table (see qvParamFacts): a float, an int or
// a switch (0 or 1), with a short name and a host index where it has them.
constexpr qvParamFacts qvFloatFacts(int id, const char* name, float minimum, float maximum,
                                    const char* shortName = nullptr, int hostIndex = -1)
{
    return {{id, name, shortName, minimum, maximum, QEL_PARAM_TYPE_FLOAT}, hostIndex};
}
// An int's steps are the whole numbers of its range; a host sees them as steps.
constexpr qvParamFacts qvIntFacts(int id, const char* name, float minimum, float maximum,
                                  const char* shortName = nullptr, int hostIndex = -1)
{
    return {{id, name, shortName, minimum, maximum, QEL_PARAM_TYPE_INT}, hostIndex};
}
constexpr qvParamFacts qvSwitchFacts(int id, const char* name, const char* shortName = nullptr, int hostIndex = -1)
{
    return {{id, name, shortName, 0.0f, 1.0f, QEL_PARAM_TYPE_BOOL}, hostIndex};
}

// One id of a row: a bare id, or an id constant with its facts.
struct qvParamId {
    int id;
    const qvParamFacts* facts = nullptr;

    constexpr qvParamId(int v) : id(v) {}
    constexpr qvParamId(const qvParamFacts& f) : id(f.row.id), facts(&f) {}
};

// An id and its synonyms (up to four; unused slots are -1), each with the
// facts its constant carries (null for a bare id).
struct qvParamIds {
    static constexpr int kMax = 4;
    int id[kMax] = {-1, -1, -1, -1};
    const qvParamFacts* facts[kMax] = {nullptr, nullptr, nullptr, nullptr};

    constexpr qvParamIds() = default;
    constexpr qvParamIds(std::initializer_list<qvParamId> ids)
    {
        int k = 0;
        for (qvParamId v : ids)
            if (k < kMax) {
                facts[k] = v.facts;
                id[k++] = v.id;
            }
    }
    constexpr qvParamIds(int single) : qvParamIds({qvParamId(single)}) {}
    constexpr qvParamIds(const qvParamFacts& single) : qvParamIds({qvParamId(single)}) {}
    constexpr bool has(int v) const
    {
        if (v < 0) return false;
        for (int x : id)
            if (x == v) return true;
        return false;
    }
    constexpr int primary() const { return id[0]; }
};

// The part of a row every reader sees (conformance suite, id documentation).
struct qvParamInfo {
    qvParamIds ids;
    qvParamKind kind = qvParamKind::Float;
    bool writable = true;        // false: writes answer 0 and change nothing (reads still answer)
    bool storesRaw = true;       // the record keeps the value exactly as sent
    bool appliesOnAudioThread = true;  // false: a panel-only id (file loads); automation never sends it
    bool setsUpFromRecord = false;     // the action sets the chain up from the whole record (see fromRecord)
    bool answersWrite = true;    // what a write answers (the value is stored and applied either way)
    bool answersRead = true;     // what a read answers (the value is written out either way)
    bool wide = false;           // Float: the word is a float64le, read narrowed
    float minimum = 0.0f;        // declared range; equal bounds: the product's parameter table holds it
    float maximum = 0.0f;
    float smoothMs = 0.0f;       // Float: a change while the module runs ramps over this long (0: at once)
    int smoothStep = 2;          // samples between the action's steps on a ramp (kQvRampInDsp: the DSP ramps)
};

// The range values of id are held to: the row's declared one, else the
// product table's for id, else for a synonym of the row (synonyms write the
// same word); false when none is known.
inline bool qvRangeOf(const qvParamInfo& info, int id, float& minimum, float& maximum) noexcept
{
    if (info.minimum != info.maximum) {
        minimum = info.minimum;
        maximum = info.maximum;
        return true;
    }
    if (qvParameterRange(id, minimum, maximum)) return true;
    for (int synonym : info.ids.id)
        if (synonym >= 0 && qvParameterRange(synonym, minimum, maximum)) return true;
    return false;
}

// Record words a row writes (one offset, or the selected channel's copies)
// and the word it reads back: -1 leaves the caller's value as it was, and
// readsZero answers 0 (a channel without that control).
struct qvFieldSet {
    int offset[3] = {-1, -1, -1};
    int count = 0;
    int readOffset = -1;
    bool readsZero = false;

    constexpr void add(size_t at)
    {
        if (count < 3) offset[count++] = static_cast<int>(at);
        readOffset = static_cast<int>(at);
    }
};
constexpr qvFieldSet qvFields() { return qvFieldSet(); }
constexpr qvFieldSet qvFields(size_t a)
{
    qvFieldSet s;
    s.add(a);
    return s;
}

// One channel's part in a per-channel record word: whether its select word
// is on, and the offset of its copy of the word (0: the channel has none).
struct qvChannelCopy {
    bool selected;
    size_t offset;
};

// The selected channels' copies of a per-channel word, in the order given:
// every selected copy takes a written value and the last one answers. A
// selected channel without the word takes nothing; with noneReadsZero it reads
// 0 unless a later channel answers, else the caller's value is left as it was.
inline qvFieldSet qvSelectedCopies(std::initializer_list<qvChannelCopy> channels, bool noneReadsZero)
{
    qvFieldSet s;
    for (const qvChannelCopy& c : channels) {
        if (!c.selected) continue;
        if (c.offset == 0) {
            s.readsZero = noneReadsZero;
            continue;
        }
        s.add(c.offset);
        s.readsZero = false;
    }
    return s;
}

// Makes chosen the only selected word of a set of channel words: the others
// are cleared, chosen holds on (2006) or nothing.
inline void qvSelectOnly(boolxe& chosen, bool on, std::initializer_list<boolxe*> words)
{
    for (boolxe* w : words)
        if (w != &chosen) *w = false;
    chosen = on;
}

// Ramp lengths of smoothed rows: levels, mixes and depths; delay times.
constexpr float kQvSmoothMs = 10.0f;
constexpr float kQvGlideMs = 20.0f;
// Samples between the steps of a ramp's action; of an action that designs a
// set of filters; of one that rebuilds a table (a sweep curve).
constexpr int kQvSmoothStep = 2;
constexpr int kQvDesignStep = 8;
constexpr int kQvTableStep = 32;
// A pure gain or mix the module's DSP ramps sample by sample (qvRampedGain):
// the action runs once per write, with rampSamples() the ramp's length.
constexpr int kQvRampInDsp = 0;

template <typename M>
struct qvParamRow {
    using Record = typename M::Record;

    qvParamInfo info;
    int offset = -1;                                // the record word (text: its first byte)
    qvFieldSet (*select)(const Record&) = nullptr;  // replaces offset
    int textBytes = 0;
    float (*storeLaw)(float) = nullptr;             // value sent -> value stored (null: as sent)
    float (*readLaw)(float) = nullptr;              // cleaned stored value -> value read (null: as stored)
    void (*onFloat)(M&, float) = nullptr;           // gets the cleaned stored value
    void (*onInt)(M&, int) = nullptr;
    void (*onSwitch)(M&, bool) = nullptr;
    void (*onText)(M&) = nullptr;
    float (*meter)(M&) = nullptr;
    int (*intMeter)(M&) = nullptr;                  // replaces meter: read through the int form
    void (*textMeter)(M&, wxString&) = nullptr;     // a meter read through the text form
    bool (*block)(M&, float*, int) = nullptr;

    // Modifiers for the row builders below.
    constexpr qvParamRow range(float minimum, float maximum) const
    {
        qvParamRow r = *this;
        r.info.minimum = minimum;
        r.info.maximum = maximum;
        return r;
    }
    // Writes answer 0 and change nothing; reads answer 1 with the cleaned field.
    constexpr qvParamRow readOnly() const
    {
        qvParamRow r = *this;
        r.info.writable = false;
        return r;
    }
    // The hook answers, where a module's description gives an id other answers
    // than taken (1) for writes and reads.
    constexpr qvParamRow answers(bool onWrite, bool onRead) const
    {
        qvParamRow r = *this;
        r.info.answersWrite = onWrite;
        r.info.answersRead = onRead;
        return r;
    }
    // A float row whose record word is a float64le: writes store the value
    // widened, reads answer it narrowed and cleaned.
    constexpr qvParamRow widened() const
    {
        qvParamRow r = *this;
        r.info.wide = true;
        return r;
    }
    constexpr qvParamRow laws(float (*store)(float), float (*read)(float)) const
    {
        qvParamRow r = *this;
        r.storeLaw = store;
        r.readLaw = read;
        r.info.storesRaw = store == nullptr;
        return r;
    }
    // The row's action sets the chain up again from the whole record and does
    // not read the value: among writes applied together (beginWrites) one such
    // action runs once, after the others, instead of once per write. A
    // module's set-ups from the record (these actions, setUpFromRecord) all do
    // the same.
    constexpr qvParamRow fromRecord() const
    {
        qvParamRow r = *this;
        r.info.setsUpFromRecord = true;
        return r;
    }
    // A value that scales, mixes or moves the signal: while the module runs in
    // the chain, a change reaches the action over a linear ramp of ms, in
    // steps of stepSamples (an action that rebuilds a table steps less often;
    // see qvModuleFrame::processChainBlock; kQvRampInDsp: the action ramps its
    // gain itself); the record holds the value sent at once.
    constexpr qvParamRow smoothed(float ms = kQvSmoothMs, int stepSamples = kQvSmoothStep) const
    {
        qvParamRow r = *this;
        r.info.smoothMs = ms;
        r.info.smoothStep = stepSamples > 1 || stepSamples == kQvRampInDsp ? stepSamples : 1;
        return r;
    }
    // An id only a panel or the module itself sends (file loads may happen in its action).
    constexpr qvParamRow panelOnly() const
    {
        qvParamRow r = *this;
        r.info.appliesOnAudioThread = false;
        return r;
    }

    qvFieldSet fields(const Record& record) const { return select != nullptr ? select(record) : qvFields(offset); }
};

template <typename M>
struct qvParamTable {
    const qvParamRow<M>* rows = nullptr;
    int count = 0;

    qvParamTable() = default;
    template <size_t N>
    explicit qvParamTable(const qvParamRow<M> (&table)[N]) : rows(table), count(static_cast<int>(N))
    {
    }
    const qvParamRow<M>* find(int id) const noexcept
    {
        for (int k = 0; k < count; ++k)
            if (rows[k].info.ids.has(id) && rows[k].textMeter == nullptr) return &rows[k];
        return nullptr;
    }
    // The row an id's text form reads: a text field or a text meter.
    const qvParamRow<M>* findText(int id) const noexcept
    {
        for (int k = 0; k < count; ++k)
            if (rows[k].info.ids.has(id) && (rows[k].info.kind == qvParamKind::Text || rows[k].textMeter != nullptr))
                return &rows[k];
        return nullptr;
    }
};

// Row builders: qvParams<M>::floatParam(ids, offsetof(Record, field), apply) and
// the like; a selector (const Record&) -> qvFieldSet may stand for the offset.
template <typename M>
struct qvParams {
    using Row = qvParamRow<M>;
    using Record = typename M::Record;
    using Select = qvFieldSet (*)(const Record&);

    static constexpr Row floatParam(qvParamIds ids, size_t offset, void (*apply)(M&, float) = nullptr)
    {
        Row r = make(ids, qvParamKind::Float, static_cast<int>(offset));
        r.onFloat = apply;
        return r;
    }
    static constexpr Row floatParam(qvParamIds ids, Select select, void (*apply)(M&, float) = nullptr)
    {
        Row r = make(ids, qvParamKind::Float, -1);
        r.select = select;
        r.onFloat = apply;
        return r;
    }
    static constexpr Row switchParam(qvParamIds ids, size_t offset, void (*apply)(M&, bool) = nullptr)
    {
        Row r = make(ids, qvParamKind::Switch, static_cast<int>(offset));
        r.onSwitch = apply;
        return r;
    }
    static constexpr Row switchParam(qvParamIds ids, Select select, void (*apply)(M&, bool) = nullptr)
    {
        Row r = make(ids, qvParamKind::Switch, -1);
        r.select = select;
        r.onSwitch = apply;
        return r;
    }
    static constexpr Row intParam(qvParamIds ids, size_t offset, void (*apply)(M&, int) = nullptr)
    {
        Row r = make(ids, qvParamKind::Int, static_cast<int>(offset));
        r.onInt = apply;
        return r;
    }
    static constexpr Row intParam(qvParamIds ids, Select select, void (*apply)(M&, int) = nullptr)
    {
        Row r = make(ids, qvParamKind::Int, -1);
        r.select = select;
        r.onInt = apply;
        return r;
    }
    // A UTF-32BE text field of bytes bytes (a longer text is cut).
    static constexpr Row textParam(qvParamIds ids, size_t offset, int bytes, void (*apply)(M&) = nullptr)
    {
        Row r = make(ids, qvParamKind::Text, static_cast<int>(offset));
        r.textBytes = bytes;
        r.onText = apply;
        r.info.appliesOnAudioThread = false;
        return r;
    }
    static constexpr Row meterParam(qvParamIds ids, float (*value)(M&))
    {
        Row r = make(ids, qvParamKind::Meter, -1);
        r.meter = value;
        r.info.writable = false;
        r.info.answersRead = false;
        return r;
    }
    static constexpr Row meterParam(qvParamIds ids, int (*value)(M&))
    {
        Row r = make(ids, qvParamKind::Meter, -1);
        r.intMeter = value;
        r.info.writable = false;
        r.info.answersRead = false;
        return r;
    }
    // A run-time text (a name from a table) read through the text form; an id
    // may have this row beside an int row.
    static constexpr Row meterParam(qvParamIds ids, void (*value)(M&, wxString&))
    {
        Row r = make(ids, qvParamKind::Meter, -1);
        r.textMeter = value;
        r.info.writable = false;
        r.info.answersRead = false;
        return r;
    }
    static constexpr Row blockParam(qvParamIds ids, bool (*read)(M&, float*, int))
    {
        Row r = make(ids, qvParamKind::Block, -1);
        r.block = read;
        r.info.writable = false;
        return r;
    }

private:
    static constexpr Row make(qvParamIds ids, qvParamKind kind, int offset)
    {
        Row r;
        r.info.ids = ids;
        r.info.kind = kind;
        r.offset = offset;
        return r;
    }
};

// What a module on the frame tells about its table without its type.
class qvDeclaredParams {
public:
    virtual int declaredParamCount() = 0;
    virtual const qvParamInfo& declaredParam(int row) = 0;
    // Byte offset of the record word the row now both writes and reads back
    // (the selected copy); -1: none (a channel without that word).
    virtual int declaredParamOffset(int row) = 0;
    // The record as bytes (read-only view for tests and tools).
    virtual const unsigned char* recordBytes() = 0;

protected:
    ~qvDeclaredParams() = default;
};
