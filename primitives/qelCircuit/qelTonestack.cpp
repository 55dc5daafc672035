/*
 * Turns a tone stack id and three knob positions into section records, then designs a filter pair
 * from each record. setup and the knob setters store their values and call recalculate, which
 * wipes the records, picks the branch for the id, appends sections and hands them to the pairs.
 * Record k describes pair k, and sectionCount says how many are live. sumMode and bandGains tell
 * the per-sample code whether the sections share one input and are added, or peel bands off the
 * signal in turn.
 */
#include "primitives/qelCircuit/qelTonestack.h"

#include <algorithm>

#include "primitives/qelCircuit/qelTonestackTables.h"

using namespace qelTonestackTables;

float getInterArray(const iARRAY* table, int n, float x)
{
    if (table == nullptr || n < 1) return 0.0f;
    const float x0 = table[0].x;
    const float xl = table[n - 1].x;
    // The direction is read from the end points, so the same function serves rising and falling
    // tables. A one-point table takes the rising branch and answers its single y.
    if (x0 > xl) {
        if (x >= x0) return table[0].y;
        if (x <= xl) return table[n - 1].y;
        for (int d = 1; d < n; ++d) {
            if (table[d].x <= x) {
                const float u = (x - table[d].x) / (table[d - 1].x - table[d].x);
                return table[d - 1].y * u + (1.0f - u) * table[d].y;
            }
        }
    } else {
        if (x <= x0) return table[0].y;
        if (x >= xl) return table[n - 1].y;
        for (int d = 1; d < n; ++d) {
            if (x <= table[d].x) {
                // u is the weight of the earlier point. Between (0, 1) and (10, 5), x = 2.5 gives
                // u = 0.75 and 0.75 * 1 + 0.25 * 5 = 2. Strictly monotonic x keeps the divisor
                // from being 0.
                const float u = (table[d].x - x) / (table[d].x - table[d - 1].x);
                return table[d - 1].y * u + (1.0f - u) * table[d].y;
            }
        }
    }
    // Only a NaN position gets here: answer the last point rather than read past the table.
    return table[n - 1].y;
}

// ---------------------------------------------------------------------------

template <typename T, int P>
void qelcRCFilterPair<T, P>::set(T rate, const GENFILTER_RC_PAIR_SET* s)
{
    // Each filter is designed once, from the settings all its setters leave.
    firstFilter.changeTogether([&] { secondFilter.changeTogether([&] { configure(rate, s); }); });
}

template <typename T, int P>
void qelcRCFilterPair<T, P>::configure(T rate, const GENFILTER_RC_PAIR_SET* s)
{
    const T q = float(s->q) > 0.0f ? T(float(s->q)) : T(0.707f);
    const T gain = float(s->gain);
    const T minimum = T(1e-12f);
    const T twoPi = T(6.283185f);

    // A band pass takes the whole section: the return skips the capacitor and shelf fields, even
    // if they are set.
    if (float(s->bandPassFrequency) > 0.0f) {
        firstFilter.setSamplerate(rate);
        firstFilter.setType(QEL_GF_BP);
        firstFilter.setFreq(float(s->bandPassFrequency));
        firstFilter.setQ(q);
        firstFilter.setGain(gain);
        firstOn = true;
        secondOn = false;
        return;
    }

    firstOn = false;
    secondOn = false;
    if (float(s->highPassCapacitance) > 0.0f) {
        // RC corner, 1 / (2 pi R C): 100 kohm with 22 nF gives about 72 Hz. The floors matter
        // because builders pass a resistance of 0 when a knob is at its end.
        const T hz = T(1) / (std::max(minimum, T(float(s->highPassResistance))) * twoPi *
                             std::max(minimum, T(float(s->highPassCapacitance))));
        firstFilter.setSamplerate(rate);
        firstFilter.setType(QEL_GF_HP);
        firstFilter.setFreq(hz);
        firstFilter.setQ(q);
        firstFilter.setGain(gain);
        firstOn = true;
    }
    if (float(s->lowPassCapacitance) > 0.0f) {
        const T hz = T(1) / (std::max(minimum, T(float(s->lowPassResistance))) * twoPi *
                             std::max(minimum, T(float(s->lowPassCapacitance))));
        secondFilter.setSamplerate(rate);
        secondFilter.setType(QEL_GF_LP);
        secondFilter.setFreq(hz);
        secondFilter.setQ(q);
        // The two stages run in series, so a high pass that already carries the section gain
        // leaves 1 for the low pass.
        secondFilter.setGain(firstOn ? T(1) : gain);
        secondOn = true;
    }
    if (float(s->shelfFrequency) > 0.0f) {
        const bool earlier = firstOn || secondOn;
        secondFilter.setSamplerate(rate);
        secondFilter.setType(QEL_GF_HSM);
        secondFilter.setFreq(float(s->shelfFrequency));
        secondFilter.setDB(float(s->shelfGainDb));
        secondFilter.setGain(earlier ? T(1) : gain);
        secondOn = true;
    }
    if (!firstOn && !secondOn) {
        secondFilter.setupNONE(true);
        firstFilter.setupNONE(true);
    }
}

// Fixes R at 1 ohm so that C alone encodes the corner: 350 Hz becomes about 455 microfarads, and
// configure turns that back into 350 Hz. The shelf, q and band-pass fields are left alone, so the
// record should arrive zeroed.
template <typename T, int P>
void qelcRCFilterPair<T, P>::getRCfromFreq(T highPassHz, T lowPassHz, T gain, GENFILTER_RC_PAIR_SET* s)
{
    const T twoPi = T(6.283185f);
    s->highPassResistance = 1.0f;
    s->highPassCapacitance = highPassHz < T(1) ? 0.0f : static_cast<float>(T(1) / (twoPi * highPassHz));
    s->lowPassResistance = 1.0f;
    s->lowPassCapacitance = lowPassHz < T(1) ? 0.0f : static_cast<float>(T(1) / (twoPi * lowPassHz));
    s->gain = static_cast<float>(gain);
}

// ---------------------------------------------------------------------------

namespace {

float applyTaper(const Taper& taper, float x)
{
    switch (taper.kind) {
    case kTaperLog:
        return logTaper(x, taper.base);
    case kTaperLinToLog:
        return linToLogTaper(x, taper.base);
    case kTaperNone:
        break;
    }
    return x;
}

float clampPosition(float x)
{
    // The argument order matters: std::max(0.0f, x) returns its first argument when x is NaN, so a
    // NaN knob acts as 0 and does not reach the tapers.
    return std::min(1.0f, std::max(0.0f, x));
}

// Returns the first row with the id, or nullptr, which recalculate uses to move on to the next
// family of circuits.
template <typename Row, size_t N>
const Row* findRow(const Row (&rows)[N], int id)
{
    for (const Row& row : rows)
        if (row.id == id) return &row;
    return nullptr;
}

}  // namespace

template <typename T, int P>
qelcTonestack<T, P>::qelcTonestack()
{
    // settings and pairSettings zero themselves; externalResistance starts at 0.
}

template <typename T, int P>
void qelcTonestack<T, P>::setup(T rate, const TONESTACK_SET* set)
{
    sampleRate = rate;
    std::memcpy(static_cast<void*>(&settings), set, sizeof(TONESTACK_SET));
    // The switch is not part of the record. An owner that wants the alternative circuit sets it
    // after setup and calls recalculate again.
    boostSwitch = false;
    recalculate();
}

template <typename T, int P>
void qelcTonestack<T, P>::setBassLin10(T v)
{
    // Stored as given; recalculate limits its own copy, so settings can hold a value outside
    // 0..10.
    settings.bass = static_cast<float>(v);
    recalculate();
}

template <typename T, int P>
void qelcTonestack<T, P>::setMidLin10(T v)
{
    settings.mid = static_cast<float>(v);
    recalculate();
}

template <typename T, int P>
void qelcTonestack<T, P>::setTrebleLin10(T v)
{
    settings.treble = static_cast<float>(v);
    recalculate();
}

template <typename T, int P>
void qelcTonestack<T, P>::setControlsLin10(T bass, T mid, T treble)
{
    settings.bass = static_cast<float>(bass);
    settings.mid = static_cast<float>(mid);
    settings.treble = static_cast<float>(treble);
    recalculate();
}

template <typename T, int P>
GENFILTER_RC_PAIR_SET* qelcTonestack<T, P>::appendSection()
{
    // The cap protects the fixed arrays, and callers drop a section that gets nullptr. The record
    // handed out was zeroed by recalculate, so fields a builder leaves unset mean a stage that is
    // off.
    if (sectionCount >= kMaxSections) return nullptr;
    return &pairSettings[sectionCount++];
}

template <typename T, int P>
void qelcTonestack<T, P>::appendHighLow(T hpR, T hpC, T lpR, T lpC, T gain)
{
    GENFILTER_RC_PAIR_SET* s = appendSection();
    if (s == nullptr) return;
    s->highPassResistance = static_cast<float>(hpR);
    s->highPassCapacitance = static_cast<float>(hpC);
    s->lowPassResistance = static_cast<float>(lpR);
    s->lowPassCapacitance = static_cast<float>(lpC);
    s->gain = static_cast<float>(gain);
}

template <typename T, int P>
void qelcTonestack<T, P>::appendRC(T highPassHz, T lowPassHz, T gain)
{
    GENFILTER_RC_PAIR_SET* s = appendSection();
    if (s != nullptr) qelcRCFilterPair<T, P>::getRCfromFreq(highPassHz, lowPassHz, gain, s);
}

// Builds treble, bass and mid sections that are meant to be summed. Passing 0 for a capacitance
// leaves that stage out.
template <typename T, int P>
void qelcTonestack<T, P>::recalculateMarshallVariant(T slopeResistance, T treblePot, T bassPot, T midPot, T trebleCap,
                                                     T bassCap, T midCap, T outputLoad, T trebleShunt, T bass, T mid,
                                                     T treble)
{
    if (trebleShunt > 0) {
        // The shunt lies across the part of the pot below the wiper. With 220 kohm at 0.5 and a
        // 110 kohm shunt, the lower 110 kohm becomes 55 kohm and the pot counts as 165 kohm. At
        // position 0 that part is taken as 1 ohm.
        const T p = treblePot * treble;
        treblePot = treblePot - p + (p > 0 ? T(qelParallellResistors(float(trebleShunt), float(p))) : T(1));
    }
    const T trebleR = (outputLoad > 0 && treblePot > 0) ? T(qelParallellResistors(float(outputLoad), float(treblePot)))
                                                        : T(1);
    appendHighLow(trebleR, trebleCap, 0, 0, treble);

    float d = 0.0f;
    // Loads up to 500 kohm cost level: 150 kohm gives -350000 * 4 / 350000 = -4 dB. Larger loads
    // stay at 0 dB.
    if (!(outputLoad > T(500000))) {
        const float difference = static_cast<float>(outputLoad - T(500000));
        d = static_cast<float>(static_cast<double>(difference) * 4.0 / 350000.0);
    }
    const T u = qelDbToGain(d);
    // Turning treble up lowers the bass section by as much as 3 dB.
    const T r = qelDbToGain(static_cast<float>(T(-3) * treble));
    appendHighLow(bassPot * bass, bassCap, slopeResistance, midCap, r * bass * u);
    // The mid level is a divider against the slope resistor: 25 kohm at 0.5 with 33 kohm gives
    // 12.5 / 45.5, about 0.27.
    appendHighLow(slopeResistance, midCap, 0, 0, u * (midPot * mid) / (midPot * mid + slopeResistance));
}

template <typename T, int P>
void qelcTonestack<T, P>::recalculateQRYcleanVariant(T slopeResistance, T treblePot, T bassPot, T midPot, T trebleCap,
                                                     T bassCap, T midCap, T /*outputLoad*/, T bass, T mid, T treble)
{
    appendHighLow(treblePot, trebleCap, 0, 0, treble);
    const T half = T(0.5f);
    appendHighLow(bassPot * bass, bassCap, slopeResistance, half * midCap,
                  T(qelDbToGain(static_cast<float>(T(-3) * treble))) * bass);
    // c serves twice, as the low-pass resistance and as the lower leg of the divider, so mid at 0
    // silences this section.
    const T c = midPot * mid * half;
    appendHighLow(slopeResistance, half * midCap, c, T(1.5e-8f), c / (slopeResistance + c));
}

template <typename T, int P>
void qelcTonestack<T, P>::buildBandSplit(int id, T b, T m, T t)
{
    const BandSplitSet* set = findRow(bandSplitSets, id);
    // Returning here leaves sumMode true and no sections.
    if (set == nullptr) return;
    const float pb = 1.0f - linToLogTaperB(static_cast<float>(T(1) - b));
    const float pm = 1.0f - linToLogTaperB(static_cast<float>(T(1) - m));
    const float pt = 1.0f - linToLogTaperB(static_cast<float>(T(1) - t));
    const float tp = 250.0f * pt;
    const float mp = 250.0f * pm;
    const float bp = 250.0f * pb;

    sumMode = false;
    // Treble drives the two first bands, mid the next two and bass the last. The scale 0..250 is
    // the x range used for the table look-ups.
    const float positions[5] = {tp, tp, mp, mp, bp};
    for (int k = 0; k < kBands; ++k) {
        const float at = getInterArray(set->db[k], set->dbCount[k], positions[k]);
        const float top = getInterArray(set->db[k], set->dbCount[k], 250.0f);
        // Levels are relative to the table's value at 250, so a band at full position has gain 1.
        // A table value of -14 dB against -2 dB at the top gives -12 dB, about 0.25.
        bandGains[k] = qelDbToGain(at - top);
    }
    // Four high passes make five bands: what is left after the last subtraction is the fifth,
    // weighted by bandGains[4]. Section gain stays 1 because each output is also subtracted from
    // the remaining signal.
    for (int k = 0; k < 4; ++k) appendRC(getInterArray(set->freq[k], set->freqCount[k], positions[k]), T(-1), T(1));
}

template <typename T, int P>
void qelcTonestack<T, P>::recalculate()
{
    // Clearing the records keeps fields of the previous circuit from switching stages on in the
    // new one.
    for (auto& s : pairSettings) s = GENFILTER_RC_PAIR_SET();
    sectionCount = 0;
    // buildBandSplit turns this off, so it must be restored before another id is built.
    sumMode = true;

    // Positions outside 0..10 leave the domain of the tapers (negative
    // resistances, logarithms of negative numbers): they act as the nearest end.
    const float bf = clampPosition(float(settings.bass) / 10.0f);
    const float mf = clampPosition(float(settings.mid) / 10.0f);
    const float tf = clampPosition(float(settings.treble) / 10.0f);
    const T b = bf;
    const T m = mf;
    const T t = tf;
    (void)float(settings.reservedControl2);
    (void)bool(settings.reservedSwitch);

    T outputLevelDb = 0;
    const int id = settings.tonestackId;

    if (const MarshallRow* row = findRow(marshallRows, id)) {
        T trebleCap = row->trebleCap;
        T outputLoad = row->outputLoad;
        if (id == 12 && boostSwitch) {
            trebleCap = kBoostTrebleCap12;
            outputLoad = qelParallellResistors(kBoostLoadA12, kBoostLoadB12);
        }
        if (id == 19 && externalResistance > 0) outputLoad = externalResistance;
        // The shunt of -1 skips the treble shunt step in the builder.
        recalculateMarshallVariant(row->slopeResistance, row->treblePot, row->bassPot, row->midPot, trebleCap,
                                   row->bassCap, row->midCap, outputLoad, T(-1), applyTaper(row->bass, bf),
                                   row->mid.kind == kTaperNone ? m : T(applyTaper(row->mid, mf)),
                                   row->treble.kind == kTaperNone ? t : T(applyTaper(row->treble, tf)));
        outputLevelDb = row->outputLevelDb;
    } else if (id == qryCleanRow.id) {
        const QryCleanRow& row = qryCleanRow;
        recalculateQRYcleanVariant(row.slopeResistance, row.treblePot, row.bassPot, row.midPot, row.trebleCap,
                                   row.bassCap, row.midCap, row.outputLoad, linToLogTaperA(bf), m, t);
        outputLevelDb = row.outputLevelDb;
    } else if (id == 9) {
        // A fixed high pass at about 7 Hz; the knobs have no effect on this id.
        appendHighLow(T(1e6f), T(2.2e-8f), 0, 0, T(1));
    } else if (const BritishRow* row = findRow(britishRows, id)) {
        const T B = qelcGenfilter<T, P>::getLogB(b);
        appendHighLow(T(220000), row->Ct, 0, 0, t);
        // Raising mid takes resistance out of the bass section and so moves its high-pass corner
        // up, while the next section gains level in proportion to mid.
        appendHighLow(T(25000) - T(25000) * m + T(1e6f) * B, row->Cb, row->Rs, row->Cm, T(1));
        appendHighLow(row->Rs, row->Cm, 0, 0, T(25000) * m / T(row->D));
        outputLevelDb = row->outputLevelDb;
    } else if (const TweedRow* row = findRow(tweedRows, id)) {
        const T B = qelcGenfilter<T, P>::getLogB(b);
        const T A = qelcGenfilter<T, P>::getLogA(t);
        T cm = row->Cm;
        // The factor is in kohm: 25 at mid 0.5 gives 12500 ohms. A factor of 0 marks a circuit
        // whose mid resistance comes from the row and the boost switch instead of the knob.
        T rm = m * T(row->rmMidFactor) * T(1000);
        if (row->rmMidFactor == 0.0f) {
            rm = boostSwitch ? row->rmBoost : row->rmFixed;
            if (boostSwitch) cm = row->CmBoost;
        }
        appendHighLow(T(250000), row->Ct, 0, 0, A);
        appendHighLow(T(250000) * B, T(9.9999994e-8f), row->Rs, cm, T(1));
        appendHighLow(row->Rs, cm, 0, 0, rm / (rm + T(row->Rs)));
        outputLevelDb = row->outputLevelDb;
    } else if (id == 8) {
        const T logAT = qelcGenfilter<T, P>::getLogA(t);
        const T RB = T(1e6f) * qelcGenfilter<T, P>::getLogA(b);
        const T RT = T(1e6f) * logAT;
        // The upper part of the bass pot in parallel with 10 kohm; it enters both the corner and
        // the level of the third section.
        const T PP = qelParallellResistors(static_cast<float>(T(1e6f) - RB), 10000.0f);
        appendHighLow(T(qelParallellResistors(static_cast<float>(RT), 600000.0f)) + (T(1e6f) - RT), T(4.7e-11f), 0, 0,
                      T(0.64102566f) * logAT);
        // The corner is fixed, but treble loads the level: RT = 600 kohm halves it.
        appendHighLow(T(156000), T(4.4e-8f), 0, 0, T(0.060240965f) * T(600000) / (T(600000) + RT));
        const float inner = qelParallellResistors(156000.0f, 600000.0f);
        appendHighLow(T(156000) + PP, T(2.2e-8f), T(qelParallellResistors(inner, static_cast<float>(T(1e6f) - PP))),
                      T(2.2e-8f), RB / (RB + T(156000)) * T(600000) / (T(600000) + PP + RT));
    } else if (id == 2) {
        const float a = static_cast<float>(qelcGenfilter<T, P>::getLogA(b));
        const float am = static_cast<float>(qelcGenfilter<T, P>::getLogA(m));
        // Bass and mid look up their tables by tapered position, treble by the plain one. Corners
        // of 0 switch a stage off, so this section is a low pass and the treble section a high
        // pass.
        appendRC(T(0), T(350), T(qelDbToGain(getInterArray(bassGainDb, 6, a))));
        appendRC(T(getInterArray(midHPFreq, 7, am)), T(0.2f) * T(getInterArray(midLPFreq, 7, am)),
                 T(qelDbToGain(getInterArray(midGainDb, 7, am) + 12.0f)));
        appendRC(T(5000), T(0), T(qelDbToGain(getInterArray(trebleGainDb, 2, tf))));
        // Independent of the knobs, a quiet 2300 Hz section that ends up at -24 dB after the 6 dB
        // output level.
        appendRC(T(2300), T(2300), T(qelDbToGain(-30.0f)));
        outputLevelDb = 6;
    } else if (id == 16 || id == 15 || id == 20) {
        // outputLevelDb has to stay 0 here: the level is multiplied into each section's gain,
        // which would upset the subtraction between bands.
        buildBandSplit(id, b, m, t);
    }
    // Any other id (21, negative, above 22) builds nothing.

    if (sectionCount < 1) return;
    // In sum mode a factor common to all sections scales the whole output, so no separate output
    // gain is needed. It does not build up over calls, since the records are rebuilt each time.
    const T G = qelDbToGain(static_cast<float>(outputLevelDb));
    for (int k = 0; k < sectionCount; ++k) {
        pairSettings[k].gain = static_cast<float>(T(float(pairSettings[k].gain)) * G);
        pairs[k].set(sampleRate, &pairSettings[k]);
    }
}

// The member bodies live in this source file, so the program can link just the type pairs
// instantiated here.
template class qelcRCFilterPair<float, 0>;
template class qelcRCFilterPair<double, 1>;
template class qelcTonestack<float, 0>;
template class qelcTonestack<double, 1>;
