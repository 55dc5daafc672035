// Tube stage: tube equations, set-up, tone voicing and pairing.

#include "primitives/qelTube/qelTube.h"

#include "primitives/qelBase/qelQuotient.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Circuit constants are single-precision literals in both engines (the double
// engine uses their exact widening).
template <typename T>
inline T lit(float v) noexcept
{
    // In the double engine lit<double>(0.3f) is 0.30000001192..., not 0.3, so writing a double
    // literal instead would make the two engines' constants differ.
    return static_cast<T>(v);
}


}  // namespace

template <typename T, int P>
qelcTube3<T, P>::qelcTube3() = default;

template <typename T, int P>
qelcTube3<T, P>::~qelcTube3() = default;

// ---------------------------------------------------------------------------
// Tube equations

template <typename T, int P>
T qelcTube3<T, P>::transferFunction(T x)
{
    // The record's values are converted to T once, while sqrt, log, exp, pow and atan below run in
    // double and are rounded back, so the float engine loses little in these steps.
    const T mu = settings.mu;
    const T ex = settings.ex;
    const T kg1 = settings.kg1;
    const T kp = settings.kp;
    const T kvb = settings.kvb;
    // The curve is taken at this one fixed plate voltage, so calcIdleCurrent and then
    // calcVoltageOnPlate must have run for the current row before any call.
    const T vp = plateVoltage;
    // Constants from a record may be zero: the quotients are IEEE ones, and what
    // is not finite is refused by the table checks after.
    if (triode) {
        const T sum = vp * vp + kvb;
        const T s = static_cast<T>(qelIeeeQuotient(1.0, std::sqrt(static_cast<double>(sum))));
        const T arg = kp * (s * x + qelIeeeQuotient(T(1), mu));
        // log(1 + exp(arg)) bends smoothly from 0 to arg: about 0.693 at arg = 0 and practically
        // arg itself from 20 upwards. That bend is the tube's soft cut-off.
        const T e1 = qelIeeeQuotient(vp, kp) * static_cast<T>(std::log(1.0 + std::exp(static_cast<double>(arg))));
        const T ip = static_cast<T>(std::pow(static_cast<double>(e1), static_cast<double>(ex))) * qelIeeeQuotient(T(1), kg1);
        // Written so that NaN, which fails the comparison, also comes out as the floor.
        return ip > T(-10) ? ip : T(-10);
    }
    const T vs = lit<T>(0.95f) * vp;
    const T arg = kp * (qelIeeeQuotient(x, vs) + qelIeeeQuotient(T(1), mu));
    const T e1 = qelIeeeQuotient(vs, kp) * static_cast<T>(std::log(1.0 + std::exp(static_cast<double>(arg))));
    // The atan factor levels off towards pi/2 as the plate voltage grows past kvb. At vp = kvb it
    // is pi/4.
    const T ip = static_cast<T>(qelIeeeQuotient(std::pow(static_cast<double>(e1), static_cast<double>(ex)),
                                                static_cast<double>(kg1))) *
                 static_cast<T>(std::atan(static_cast<double>(qelIeeeQuotient(vp, kvb))));
    return ip > T(0) ? ip : T(0);
}

// Sets effectiveSupply, clipLevel and idleCurrent for the row named by currentRow, so it has to be
// repeated when currentRow changes. calcVoltageOnPlate reads its results and must follow it.
template <typename T, int P>
void qelcTube3<T, P>::calcIdleCurrent()
{
    const T mu = settings.mu;
    const T rk = settings.cathodeResistor;
    const T rl = settings.plateLoad;
    const T rp = settings.plateResistance;
    const T clipLimit = settings.clipLimit;

    effectiveSupply = settings.supplyVoltage;
    // Row 1 is the sagged supply: 300 V with a factor of 0.8 gives 240 V. The supply is read
    // afresh from the settings above, so repeated calls do not compound the factor.
    if (currentRow == 1) effectiveSupply *= static_cast<T>(settings.sagSupplyFactor);

    // For a triode the level is a voltage, because biasRow scales its row to volts before
    // softClipRow compares against it; otherwise it is a current. Resistances are in kilohms,
    // hence the 1000, and the added 100 keeps the divisor above zero when they are zero.
    // Single-ended with 300 V, limit 1, mu 10 and rk 0.25: 600 / (2750 + 100) = 0.21.
    if (triode)
        clipLevel = effectiveSupply * clipLimit;
    else if (singleEnded)
        clipLevel = T(2) * effectiveSupply * clipLimit / ((mu + T(1)) * rk * T(1000) + T(100));
    else
        clipLevel = T(2) * effectiveSupply * clipLimit / (((mu + T(1)) * rk + rl) * T(1000) + T(100));

    idleCurrent = T(1000);
    const int form = settings.configuration;
    // The cathode resistor counts mu + 1 times in the series path. With 300 V, rp 60, rl 100, mu
    // 100 and rk 1.5 the sum is 311.5 kilohms and the current 0.963 mA.
    if (form == QEL_TUBE_PLATE_FOLLOWER)
        idleCurrent = effectiveSupply / ((rp + rl + (mu + T(1)) * rk) * T(1000));
    else if (form == QEL_TUBE_SINGLE_ENDED)
        idleCurrent = settings.forceBias.raw() == boolxe::kTrue ? T(1001) : effectiveSupply / ((rp + (mu + T(1)) * rk) * T(1000));
    else if (form == QEL_TUBE_PUSH_PULL)
        idleCurrent = T(1001);
}

template <typename T, int P>
void qelcTube3<T, P>::calcVoltageOnPlate()
{
    const int form = settings.configuration;
    // Carrying on that example, 0.963 mA through 100 kilohms drops 96.3 V and leaves 203.7 V. The
    // other two forms do not use idleCurrent, so its provisional value does no harm there.
    if (form == QEL_TUBE_PLATE_FOLLOWER)
        plateVoltage = effectiveSupply - static_cast<T>(settings.plateLoad) * idleCurrent * T(1000);
    else if (form == QEL_TUBE_PUSH_PULL || form == QEL_TUBE_SINGLE_ENDED)
        plateVoltage = effectiveSupply * lit<T>(0.98f);
    else
        plateVoltage = T(1000);
}

template <typename T, int P>
T qelcTube3<T, P>::calculateMillerBandwidth(T voltageGain)
{
    // The grid to plate capacitance counts gain + 1 times (the Miller effect). With 1.6 pF, 1.7 pF
    // and a gain of 60 the input capacitance is 1.6 + 1.7 * 61 = 105.3 pF.
    const T cin = static_cast<T>(settings.gridCathodeCapacitance) +
                  static_cast<T>(settings.gridPlateCapacitance) * (voltageGain + T(1));
    const T r = static_cast<T>(settings.gridResistor) * T(1000);
    const T floor = lit<T>(1e-12f);
    // The usual corner 1 / (2 pi R C): 68 kilohms and 105.3 pF give about 22.2 kHz. The floors
    // turn a zero resistor or capacitance into a huge but finite frequency, which the set-up then
    // limits.
    return T(1) / (std::max(floor, r) * lit<T>(6.283185f) * std::max(floor, cin));
}

template <typename T, int P>
T qelcTube3<T, P>::measureAmplificationOfLUT(int)
{
    // The row measured is currentRow, not the argument, so the caller must have it on a row
    // already built. A missing row answers 0, which the set-up turns into an infinite inverse
    // gain.
    if (currentRow < 0 || currentRow > 1 || lut.rowStorage[currentRow].getCount() < kTablePoints) return T(0);
    const T* t = lut.rowStorage[currentRow].getData();
    T g = T(-1);
    for (int i = 0; i < kTablePoints - 1; i++) {
        const T d = t[i + 1] - t[i];
        if (d > g) g = d;
    }
    // The steepest rise per entry times the entries per unit of input: a rise of 2.5 with entries
    // 0.05 apart is a gain of 50.
    return g * lut.inverseStep;
}

// ---------------------------------------------------------------------------
// Tone voicing and pairing

template <typename T, int P>
void qelcTube3<T, P>::applyToneFilters(T rate, int character)
{
    preFilter.resetHistory();
    preFilter.setSamplerate(rate);
    postFilter.resetHistory();
    postFilter.setSamplerate(rate);

    // An index outside the table keeps the filters' present type, frequency and gains; just the
    // rate and the histories are renewed.
    if (character >= 0 && character < kQelTubeCharacterCount) {
        const qelTubeCharacter& row = kQelTubeCharacters[character];
        preFilter.setType(row.pre.type);
        preFilter.setFreq(static_cast<T>(row.pre.frequencyHz));
        preFilter.setDB(static_cast<T>(row.pre.bandGainDb));
        preFilter.setQ(static_cast<T>(row.pre.q));
        preFilter.setGain_in_DB(T(0));
        postFilter.setType(row.post.type);
        postFilter.setFreq(static_cast<T>(row.post.frequencyHz));
        postFilter.setDB(static_cast<T>(row.post.bandGainDb));
        postFilter.setQ(static_cast<T>(row.post.q));
        postFilter.setGain_in_DB(T(0));
    }

    // Whole copies, so both pairs start with equal coefficients and cleared histories. Any later
    // change to preFilter or postFilter has to be made to its B twin too, as applyToneAndHeadroom
    // does.
    preFilterB = preFilter;
    postFilterB = postFilter;
    refreshIdentities();
}

// The flags go stale as soon as one of these filters is redesigned, so call this after such a
// change; makeLTPpair and derivePlateFrame both do.
template <typename T, int P>
void qelcTube3<T, P>::refreshIdentities() noexcept
{
    // y = x in exact arithmetic from cleared histories: numerator equal to the
    // denominator, or a plain unit pass.
    const auto second = [](Filter& f) {
        // The coefficients may be nonzero, as in a peak filter at 0 dB: b1 * x1 and a1 * y1 then
        // cancel, but only while the input and output histories agree. Clearing the histories
        // makes them agree.
        const bool identity = f.nb0 == T(1) && f.nb1 == f.na1 && f.nb2 == f.na2;
        if (identity) f.resetHistory();
        return identity;
    };
    const auto first = [](Filter& f) {
        const bool identity = f.fb0 == T(1) && f.fb1 == T(0) && f.fa1 == T(0);
        if (identity) f.resetHistory();
        return identity;
    };
    preIdentity = second(preFilter);
    preBIdentity = second(preFilterB);
    postIdentity = second(postFilter);
    shelfIdentity = first(cathodeShelfFilter);
    millerIdentity = first(millerFilter);
}

// Gives both stages the same low shelf, designed at this stage's rate, so the two must run at one
// rate. Call it after setup: a later setup redesigns the shelf and puts pairLowPass back to its
// default corner. The link is one-way, as the partner's own ltpPartner is not set, and a null
// partner ends it but leaves this stage's shelf in place.
template <typename T, int P>
void qelcTube3<T, P>::makeLTPpair(qelcTube3* partner, T frequency)
{
    pairLowPass.setFreq(frequency);
    ltpPartner = partner;
    if (partner != nullptr) {
        partner->cathodeShelfFilter.setupLS(sampleRate, T(320), T(-2), T(0.5));
        partner->refreshIdentities();
    }
    cathodeShelfFilter.setupLS(sampleRate, T(320), T(-2), T(0.5));
    refreshIdentities();
}

// ---------------------------------------------------------------------------
// Analysis block path

template <typename T, int P>
void qelcTube3<T, P>::processSamples(T* samples, int count)
{
    // Null samples mean a run on silence whose output is dropped while the stage's state moves on.
    // The high pass is designed before the count test, so a call with null and a count of 0 just
    // prepares it.
    if (samples == nullptr) analysisHighPass.setupHP(sampleRate, T(30), T(0.5));
    if (count < 1) return;
    for (int i = 0; i < count; i++) {
        const T x = samples != nullptr ? samples[i] : T(0);
        T y = x;
        switch (configuration) {
        case QEL_TUBE_PLATE_FOLLOWER:
            y = process_triode(x, T(1), 0);
            break;
        case QEL_TUBE_PUSH_PULL:
            // The two halves get the same sample in opposite phase.
            y = process_push_pull_sag(x, -x, T(1), 0);
            break;
        case QEL_TUBE_SINGLE_ENDED: {
            // The single-ended form at full supply: only row 0 is looked up.
            const T g = gridChain(x, 0);
            // biasShift still holds the value from the previous sample. This one-sample delay lets
            // the plate value be looked up directly, with no equation to solve for the feedback;
            // updating the shift first would break that order.
            const T plate = lut.lookupUpValue(gridBias[0][0] - biasShift[0] + g, 0);
            biasShift[0] = dcBlockFilter.inline_process_1st_denorm(cathodeBypassFilter.inline_process_1st_denorm(plate, 0), 0);
            y = analysisHighPass.inline_process_2nd_denorm(-outputChain(plate, 0), 0);
            break;
        }
        default:
            break;
        }
        if (samples != nullptr) samples[i] = y;
    }
}

// ---------------------------------------------------------------------------
// Set-up

template <typename T, int P>
bool qelcTube3<T, P>::tubeConstantsUsable(const TUBE_SET& record) const
{
    // The equations divide by mu, kp and kg1 and take logarithms scaled by kp.
    return record.mu > 0.0f && record.kp > 0.0f && record.kg1 > 0.0f;
}

// The result, also kept in applied, is true only when the caller's own record is running. False
// means that either a pass-through or the earlier stage is running instead.
template <typename T, int P>
bool qelcTube3<T, P>::setup(float rate, TUBE_SET* record)
{
    applied = setupFromRecord(rate, record);
    return applied;
}

template <typename T, int P>
bool qelcTube3<T, P>::setupFromRecord(float rate, TUBE_SET* record)
{
    // These tests come before buildStage because takeRecord deletes the tables at once: a record
    // refused here leaves a running stage untouched, one refused by stageFinite no longer can.
    const bool rateUsable = std::isfinite(rate) && rate > 0.0f;
    if (record != nullptr && rateUsable && tubeConstantsUsable(*record)) {
        buildStage(rate, record);
        if (stageFinite()) return true;
        // The circuit values gave a non-finite curve or gain: run as a pass-through.
        TUBE_SET safe = *record;
        // The flag is set on a copy, so the caller's record is not turned into a disabled one.
        safe.disabled = true;
        buildStage(rate, &safe);
        makeFinitePassThrough();
        return false;
    }
    if (lut.isReady(0)) return false;  // refused: keep the previous stage

    // Refused before any usable set-up: a pass-through keeps processing safe.
    TUBE_SET safe;
    qelTubeLoadTemplate(16, safe);
    // The asked-for configuration is kept, because processing picks its form by it.
    if (record != nullptr) safe.configuration = static_cast<int>(record->configuration);
    safe.disabled = true;
    buildStage(rateUsable ? rate : 44100.0f, &safe);
    makeFinitePassThrough();
    return false;
}

// Checks the derived numbers after the build, which is why the set-up may let a zero divisor give
// infinity and carry on. The base twins need no entry in the filter list: derivePlateFrame copies
// their coefficients from filters that are in it.
template <typename T, int P>
bool qelcTube3<T, P>::stageFinite() const
{
    for (int r = 0; r < 2; r++) {
        if (!qelAllFinite(lut.rowStorage[r].getData(), static_cast<size_t>(lut.rowStorage[r].getCount())))
            return false;
        if (!qelAllFinite({gridBias[r][0], gridBias[r][1], clipInput[r], lineSlope[r], lineOffset[r]})) return false;
    }
    if (!qelAllFinite({tableInputMin, tableInputMax, lut.inputMin, lut.inverseStep, lut.upperSlope, lut.lowerSlope,
                       idleOutput, gridCurrentDivider, stageGain, inverseStageGain, attenuationGain, pentodeGain}))
        return false;
    for (const Filter* f : {&outputFilter, &preFilter, &preFilterB, &cathodeShelfFilter, &postFilter, &postFilterB,
                            &cathodeBypassFilter, &cathodeBypassFilter2x, &millerFilter, &dcBlockFilter, &dcBlockFilter2x,
                            &biasShiftFilter, &biasShiftFilter2x, &upsampleFilter, &downsampleFilter}) {
        if (!qelAllFinite({f->nb0, f->nb1, f->nb2, f->na1, f->na2, f->fb0, f->fb1, f->fa1})) return false;
    }
    return true;
}

// The dynamic bias path's value at idle (silent grid, full supply) of a plate
// follower: B with B = -G (plate(x) - line(x)) / stageGain at grid x =
// gridBias - B, G the bias low pass's gain at DC (the cathode path's high
// pass gives 0 there). 0 where there is none or it is not found.
template <typename T, int P>
double qelcTube3<T, P>::settledBiasOffset(int c) const
{
    if (configuration != QEL_TUBE_PLATE_FOLLOWER || disabled) return 0.0;
    const T* t = lut.rowTable[0];
    const Filter& f = biasShiftFilter;
    // Equal and opposite coefficients make the high pass exactly 0 at DC, which the equation
    // relies on. The second test is negated so that a NaN pole is turned away too.
    if (t == nullptr || !(dcBlockFilter.fb1 == -dcBlockFilter.fb0) || !(f.fa1 < T(1))) return 0.0;
    // For y = b0 x + b1 x1 + a1 y1 the settled gain is (b0 + b1) / (1 - a1): 0.01, 0.01 and 0.98
    // give 0.02 / 0.02 = 1.
    const double dcGain = (static_cast<double>(f.fb0) + static_cast<double>(f.fb1)) / (1.0 - static_cast<double>(f.fa1));
    const double from = static_cast<double>(lut.inputMin), scale = static_cast<double>(lut.inverseStep);
    const double bias = static_cast<double>(gridBias[0][c]), gain = dcGain * static_cast<double>(inverseStageGain);
    if (!std::isfinite(gain) || gain == 0.0 || !std::isfinite(scale)) return 0.0;
    const int N = kTablePoints;
    auto excess = [&](double b) {
        // The position in table entries: a bias of -1, b = 0.5, a table from -51 and 20 entries
        // per volt give 49.5 * 20 = 990. The reference line below is measured in the same unit.
        const double u = (bias - b - from) * scale;
        double plate;
        // NaN takes the first branch: only a position inside the table indexes it.
        if (!(u >= 0.0))
            plate = static_cast<double>(t[0]) + u * static_cast<double>(lut.lowerSlope);
        else if (!(u < N - 1))
            plate = static_cast<double>(t[N - 1]) + (u - (N - 1)) * static_cast<double>(lut.upperSlope);
        else {
            const int i = static_cast<int>(u);
            const double w = u - i;
            plate = static_cast<double>(t[i]) + w * (static_cast<double>(t[i + 1]) - static_cast<double>(t[i]));
        }
        const double line = static_cast<double>(lineSlope[0]) * u + static_cast<double>(lineOffset[0]);
        // Zero exactly where b equals the shift that its own plate value would produce.
        return b + gain * (plate - line);
    };
    // The excess rises with b (the plate falls as the grid rises): bisect.
    const double span = static_cast<double>(tableInputMax) - static_cast<double>(tableInputMin);
    // The bracket needs a negative value at low and a positive one at high; without that sign
    // change the search has no meaning and 0 is answered.
    double low = -span, high = span;
    double atLow = excess(low), atHigh = excess(high);
    if (!std::isfinite(atLow) || !std::isfinite(atHigh) || !(atLow < 0.0 && atHigh > 0.0)) return 0.0;
    // The bracket starts 2 * span wide, so about 41 halvings reach the limit. The cap of 200 ends
    // the loop whatever the numbers do.
    for (int k = 0; k < 200 && high - low > 1e-12 * span; k++) {
        const double mid = 0.5 * (low + high);
        const double at = excess(mid);
        if (!std::isfinite(at)) return 0.0;
        (at < 0.0 ? low : high) = mid;
    }
    return 0.5 * (low + high);
}

// Restates the stage around its operating point: plate values less plateBase, grid positions
// counted from the bias entry. Small signals are then not rounded against large idle voltages. It
// must run after any change to the tables, bias, lines or path filters, and its own order matters:
// the offsets fix plateBase, which the entries, lines and look-up forms subtract.
template <typename T, int P>
void qelcTube3<T, P>::derivePlateFrame()
{
    const int N = kTablePoints;
    // The grid offset keeps its meaning across the move of the frame.
    const T oldOffset[2] = {biasOffset[0], biasOffset[1]};
    for (int c = 0; c < 2; c++) biasOffset[c] = static_cast<T>(settledBiasOffset(c));
    // The sum of shift and offset is preserved: a shift of 0.2 on an old offset of 0.5 becomes 0.1
    // on a new one of 0.6. After buildTransferRows both are 0, so the shift starts as minus the
    // new offset.
    for (int c = 0; c < 2; c++) gridShift[c] = (gridShift[c] + oldOffset[c]) - biasOffset[c];
    // One base, from row 0 and channel 0, serves both rows and channels, so differences between
    // them survive the subtraction.
    plateBase = lut.lookupUpValue(gridBias[0][0] - biasOffset[0], 0);
    idleRelative = idleOutput - plateBase;
    for (int r = 0; r < 2; r++) {
        const T* t = lut.rowTable[r];
        firstEntry[r] = t != nullptr ? t[0] - plateBase : T(0);
        lastEntry[r] = t != nullptr ? t[N - 1] - plateBase : T(0);
        for (int c = 0; c < 2; c++) {
            // The operating point's position, taken in double precision.
            double u = (static_cast<double>(gridBias[r][c]) - static_cast<double>(biasOffset[c]) -
                        static_cast<double>(lut.inputMin)) *
                       static_cast<double>(lut.inverseStep);
            // Held where the entry and both bounds are exact in float, so the
            // look-up's bounds keep its index inside the table.
            if (!std::isfinite(u)) u = 0.0;
            u = std::min(std::max(u, -kFramePositionLimit), kFramePositionLimit);
            // floor, not a cast, keeps the fraction from 0 up to 1 for negative positions as well:
            // 990.25 gives entry 990 and fraction 0.25, -3.25 gives -4 and 0.75. In this frame the
            // table starts at -entry and ends at N - 1 - entry.
            const double entry = std::floor(u);
            biasEntry[r][c] = static_cast<int>(entry);
            biasFraction[r][c] = static_cast<T>(u - entry);
            positionLow[r][c] = static_cast<T>(-entry);
            positionHigh[r][c] = static_cast<T>(static_cast<double>(N - 1) - entry);
            lineAtBias[r][c] = static_cast<T>(static_cast<double>(lineSlope[r]) * u + static_cast<double>(lineOffset[r]) -
                                              static_cast<double>(plateBase));
        }
    }
    for (int c = 0; c < 2; c++) {
        // Lines are kept as their distance from row 0's line at the operating point. Row 0's own
        // constant goes into drive below, so storing it here too would count it twice.
        lineFromRow0[0][c] = 0;
        lineFromRow0[1][c] = static_cast<T>(static_cast<double>(lineAtBias[1][c]) - static_cast<double>(lineAtBias[0][c]));
        // The dynamic bias path's input is (plate - line) * inverseStageGain;
        // its constant part at full supply and idle plate is this drive.
        const T drive = -lineAtBias[0][c] * inverseStageGain;
        for (Held* h : {&biasShiftHeld, &biasShiftHeld2x}) {
            h->drive[c] = drive;
            h->settled[c] = false;
            // NaN equals nothing, so the test against the value two steps back cannot succeed
            // before a real value has been stored.
            h->twoBack[c] = std::numeric_limits<T>::quiet_NaN();
        }
    }
    // The base's cathode twins take the current designs and keep their histories.
    auto follow = [](Filter& twin, const Filter& design) {
        T x1[2], x2[2], y1[2], y2[2];
        for (int c = 0; c < 2; c++) {
            x1[c] = twin.x1[c];
            x2[c] = twin.x2[c];
            y1[c] = twin.y1[c];
            y2[c] = twin.y2[c];
        }
        twin = design;
        for (int c = 0; c < 2; c++) {
            twin.x1[c] = x1[c];
            twin.x2[c] = x2[c];
            twin.y1[c] = y1[c];
            twin.y2[c] = y2[c];
        }
    };
    follow(cathodeBypassBaseFilter, cathodeBypassFilter);
    follow(dcBlockBaseFilter, dcBlockFilter);
    follow(biasShiftBaseFilter, biasShiftFilter);
    follow(biasShiftBaseFilter2x, biasShiftFilter2x);
    // A fixed point found with the old coefficients or base no longer holds, so the twins have to
    // step and settle again.
    baseSettled[0] = baseSettled[1] = false;
    refreshIdentities();
    // Last, because it copies plateBase, the entries and the fractions worked out above.
    deriveLookupForms();
}

template <typename T, int P>
void qelcTube3<T, P>::deriveLookupForms()
{
    const int N = kTablePoints;
    for (int r = 0; r < 2; r++) {
        std::vector<T>& s = rowSteps[r];
        // One zero pair is placed in front of the row, so index -1 can still be read and gives
        // value 0 and step 0.
        s.assign(2 * static_cast<size_t>(N + 1), T(0));
        T* const row = s.data() + 2;
        const T* t = lut.rowTable[r];
        if (t != nullptr) {
            // Value and step to the next entry lie side by side: entries 10, 12, 15 with a base of
            // 10 become (0, 2), (2, 3), (5, 0). The last step is 0, as there is no next entry.
            for (int i = 0; i < N; i++) {
                row[2 * i] = t[i] - plateBase;
                row[2 * i + 1] = i + 1 < N ? t[i + 1] - t[i] : T(0);
            }
        }
        // Points into rowSteps, whose storage assign may move, so it is taken anew here and passed
        // on by derivePushPullLanes afterwards.
        steps[r] = row;
        // Lanes 0 and 1 belong to row 0, lanes 2 and 3 to row 1.
        for (int lane = 2 * r; lane < 2 * r + 2; lane++) {
            rowLanes.clip[lane] = clipInput[r];
            rowLanes.lineSlope[lane] = lineSlope[r];
            rowLanes.divider[lane] = gridCurrentDivider;
        }
    }
    // Under these conditions zero overdrive times the divider is exactly +0; an infinite divider
    // would give NaN and a negative one -0.
    rowLanes.plainDivider = !std::signbit(gridCurrentDivider) && std::isfinite(gridCurrentDivider);
    dcBlockForm.take(dcBlockFilter);
    dcBlockForm2x.take(dcBlockFilter2x);
    derivePushPullLanes();
}

// Gathers the row values for the double engine; for float the body is empty. It copies finished
// numbers, so it must follow derivePlateFrame's loops and the steps pointers.
template <typename T, int P>
void qelcTube3<T, P>::derivePushPullLanes()
{
    if constexpr (std::is_same<T, double>::value) {
        for (int r = 0; r < 2; r++) {
            qelPushPullQuad& q = pushPullLanes.row[r];
            for (int i = 0; i < 4; i++) {
                // Lanes 0 and 2 carry channel 0, lanes 1 and 3 channel 1.
                const int ch = i & 1;
                q.fraction[i] = biasFraction[r][ch];
                q.low[i] = positionLow[r][ch];
                q.high[i] = positionHigh[r][ch];
                q.entry[i] = biasEntry[r][ch];
            }
            q.first = firstEntry[r];
            q.last = lastEntry[r];
            q.steps = steps[r];
        }
        pushPullLanes.lowerSlope = lut.lowerSlope;
        pushPullLanes.upperSlope = lut.upperSlope;
    }
}

template <typename T, int P>
void qelcTube3<T, P>::makeFinitePassThrough()
{
    // Called after building a disabled stage: replaces whatever is still not
    // finite by the values of an identity curve.
    if (!std::isfinite(tableInputMin) || !std::isfinite(tableInputMax) || !(tableInputMax > tableInputMin)) {
        tableInputMin = T(-201);
        tableInputMax = T(10);
    }
    lut.inputMin = tableInputMin;
    lut.inputMax = tableInputMax;
    // The factor is 1/4096. The default range of 211 gives a step of about 0.0515, and the range
    // test above guarantees it is not zero.
    lut.step = (tableInputMax - tableInputMin) * T(0.000244140625);
    lut.inverseStep = T(1) / lut.step;
    for (int r = 0; r < 2; r++) {
        T* t = lut.rowStorage[r].getData();
        // Each entry equals its own input, so the look-up returns what it is given.
        for (int i = 0; i < kTablePoints; i++) t[i] = tableInputMin + static_cast<T>(i) * lut.step;
        lut.scaleLUT(r, T(1));
        gridBias[r][0] = gridBias[r][1] = 0;
        if (!std::isfinite(clipInput[r])) clipInput[r] = tableInputMax;
        if (!std::isfinite(lineSlope[r]) || !std::isfinite(lineOffset[r])) lineSlope[r] = lineOffset[r] = 0;
    }
    if (!std::isfinite(gridCurrentDivider)) gridCurrentDivider = 0;
    tableGain = inverseTableGain = T(1);
    idleOutput = lut.lookupUpValue(T(0), 0);
    for (Filter* f : {&upsampleFilter, &downsampleFilter})
        if (!std::isfinite(f->nb0)) f->setupNONE(false);
    // buildStage derived the frame from the values just replaced, so it has to be derived again.
    derivePlateFrame();
}

// The order is a chain of needs: the table range uses the circuit, the rows use the range, the
// filter gains use the stage gain from row 0, and the idle level uses the finished row. Switching
// out comes after the last filter design, which would otherwise bring a filter back, and the frame
// comes last of all.
template <typename T, int P>
void qelcTube3<T, P>::buildStage(float rateIn, TUBE_SET* record)
{
    const T rate = static_cast<T>(rateIn);
    takeRecord(rate, record);
    const StageCircuit circuit = stageCircuit();
    setGainsAndTableRange(circuit);
    buildTransferRows(circuit);
    // The time is taken from the record, not from settings, because takeRecord copies the settings
    // before it replaces a value that is too small.
    setupCouplingAndMillerFilters(rate, circuit, record->biasShiftTime);
    const T shelfGain = setupCathodeBypass(rate, circuit);
    resetRunState(rate);
    applyToneAndHeadroom(rate, circuit, shelfGain);
    if (disabled) switchOutFilters();
    derivePlateFrame();
}

template <typename T, int P>
void qelcTube3<T, P>::takeRecord(T rate, TUBE_SET* record)
{
    settings = *record;
    // From here on the earlier stage's tables are gone.
    lut.deleteLUT();
    currentRow = 0;
    millerFrequency = T(-1);
    // Written to the caller's own record, which therefore may come back changed.
    if (record->biasShiftTime <= 0.02f) record->biasShiftTime = 25.0f;
    triode = isTriode();
    pentode = !triode;
    configuration = record->configuration;
    sampleRate = rate;
    singleEnded = configuration == QEL_TUBE_SINGLE_ENDED;
    pushPull = configuration == QEL_TUBE_PUSH_PULL;
    disabled = settings.disabled.raw() == boolxe::kTrue;
}

// The resistances share one unit, so it cancels in the gains. With mu 100, rl 100, rp 60 and rk
// 1.5 the bypassed gain is 10000 / 160 = 62.5 and the unbypassed one 10000 / 311.5 = 32.1;
// gainEstimate equals whichever applies.
template <typename T, int P>
typename qelcTube3<T, P>::StageCircuit qelcTube3<T, P>::stageCircuit() const
{
    StageCircuit c;
    c.mu = settings.mu;
    c.rl = settings.plateLoad;
    c.rp = settings.plateResistance;
    c.rk = settings.cathodeResistor;
    c.unbypassed = settings.cathodeUnbypassed.raw() == boolxe::kTrue;
    c.cathodeTerm = c.unbypassed ? c.rk * (c.mu + T(1)) : T(0);
    c.gainEstimate = c.mu * c.rl / (c.rl + c.cathodeTerm + c.rp);
    c.bypassedGain = c.mu * c.rl / (c.rl + c.rp);
    c.unbypassedGain = c.mu * c.rl / (c.rl + c.rp + c.rk * (c.mu + T(1)));
    return c;
}

template <typename T, int P>
void qelcTube3<T, P>::setGainsAndTableRange(const StageCircuit& c)
{
    pentodeGain = triode ? T(1) : c.mu * lit<T>(0.005f) * c.rl * T(1000);

    const T supplyVoltage = settings.supplyVoltage;
    const T clipLimit = settings.clipLimit;
    // A pentode with 400 V and mu 10 reaches to 400 * 2.5 / 10 + 150 = 250. A bypassed triode with
    // 250 V, mu 100 and clip limit 1 reaches to 10.
    if (pentode)
        tableInputMax = supplyVoltage * lit<T>(2.5f) / c.mu + T(150);
    else
        tableInputMax = ((c.cathodeTerm / T(300) + T(1)) * T(10)) * (clipLimit * T(0.5) + T(0.5)) * (T(100) / c.mu) *
                        (supplyVoltage / T(250));

    attenuationGain = qelDbToGain(settings.attenuation);
    // currentRow is still 0 here, so the range is found at full supply and then shared by both
    // rows.
    calcIdleCurrent();
    calcVoltageOnPlate();

    // The lower end of the table is just below cut-off.
    tableInputMin = T(-201);
    // Steps down one volt at a time: a first zero at -40 puts the lower end at -41, and a curve
    // still positive at -199 keeps -201. The curve does reach exactly 0, since exp(arg) is lost
    // against 1 below an arg of about -37.
    for (int i = 0; i > -200; i--) {
        const T v = transferFunction(static_cast<T>(i));
        if (v <= T(0)) {
            tableInputMin = static_cast<T>(i - 1);
            break;
        }
    }
}

// Maps softness to the factor by which the rise shrinks per entry: 0 gives 0, 0.0625 gives about
// 0.928 and 1 about 0.995. The upper limit keeps it below 1, so the rise above the clip level adds
// up to a finite amount.
template <typename T, int P>
T qelcTube3<T, P>::softnessDecay() const
{
    const double decayScale = static_cast<double>(static_cast<float>(0.99 / std::log(200.0)));
    double decaySquared =
        std::log(1.0 + 199.0 * std::pow(static_cast<double>(static_cast<T>(settings.clipSoftness)), 0.25)) * decayScale;
    if (!(decaySquared > 0.0)) decaySquared = 0.0;  // negative or NaN softness: hard clip
    if (decaySquared > 0.99) decaySquared = 0.99;
    return static_cast<T>(std::sqrt(decaySquared));
}

template <typename T, int P>
void qelcTube3<T, P>::buildTransferRows(const StageCircuit& c)
{
    const T decay = softnessDecay();
    // The member itself is the counter, because calcIdleCurrent and measureAmplificationOfLUT read
    // it to pick the row.
    for (currentRow = 0; currentRow < 2; currentRow++) {
        const int row = currentRow;
        calcIdleCurrent();
        calcVoltageOnPlate();
        lut.setupLut(tableInputMin, tableInputMax, this, false, row);
        biasRow(row, c);
        softClipRow(row, decay);
        if (configuration == QEL_TUBE_PUSH_PULL) {
            T* t = lut.rowStorage[row].getData();
            // Read before the loop, which changes the very entries it comes from. Afterwards the
            // row is 0 at its bias point.
            const T atBias = lut.lookupUpValue(gridBias[row][0], row);
            for (int i = 0; i < kTablePoints; i++) t[i] -= atBias;
        }
        // Direct edits of the entries are followed by a scaleLUT call throughout this set-up; keep
        // to that when adding one.
        lut.scaleLUT(row, T(1));
        fitReferenceLine(row);

        if (row == 0) {
            // Row 0 alone sets the gains, and the sagged row shares them.
            stageGain = triode ? c.gainEstimate : measureAmplificationOfLUT() * pentodeGain;
            // A zero gain gives no inverse: the stage is refused as with any non-finite one.
            inverseStageGain = stageGain != T(0) ? T(1) / stageGain : std::numeric_limits<T>::infinity();
            tableGain = measureAmplificationOfLUT();
            inverseTableGain = tableGain != T(0) ? T(1) / tableGain : std::numeric_limits<T>::infinity();
        }

        // Looked up in the clipped and scaled row, so it has to follow the edits above.
        clipInput[row] = lut.output2input(clipLevel, row, nullptr);
        biasShift[0] = biasShift[1] = 0;
        gridShift[0] = gridShift[1] = 0;
        biasOffset[0] = biasOffset[1] = 0;

        // Must stay after the row 0 block, which would overwrite the unit gains set by
        // makeRowStraight.
        if (disabled) makeRowStraight(row);
    }
}

// Finds the grid bias and fits the curve to it. Where the current or the bias is read from the
// curve itself the factor stays 1; otherwise the row is scaled so that it agrees with the circuit
// at the bias point.
template <typename T, int P>
void qelcTube3<T, P>::biasRow(int row, const StageCircuit& c)
{
    T bias = 0;
    T factor = 1;
    if (triode) {
        bias = idleCurrent * c.rk * T(1000);
    } else if (settings.forceBias.raw() == boolxe::kTrue) {
        idleCurrent = lut.lookupUpValue(static_cast<T>(settings.biasVoltage), row);
        bias = settings.biasVoltage;
    } else if (configuration == QEL_TUBE_PUSH_PULL) {
        // A class bias of 0 idles at 0.4 of the clip level and 1 at 0.9; the inverse look-up then
        // finds the grid voltage for that current.
        idleCurrent = (static_cast<T>(settings.classBias) * T(0.5) + lit<T>(0.4f)) * clipLevel;
        bias = lut.output2input(idleCurrent, row, nullptr);
    } else {
        bias = -idleCurrent * c.rk * T(1000);
        const T atBias = lut.lookupUpValue(bias, row);
        // Makes the curve pass through the idle current at the bias: 0.05 wanted where the table
        // gives 0.04 is a factor of 1.25.
        factor = atBias != T(0) ? idleCurrent / atBias : std::numeric_limits<T>::infinity();
    }

    // The user's adjustment is part of gridBias, but gridBiasRow0 below keeps the bias without it.
    gridBias[row][0] = gridBias[row][1] = static_cast<T>(settings.biasAdjust) + bias;
    if (row == 0) {
        gridBiasRow0 = bias;
        idleCurrentRow0 = idleCurrent;
    }

    if (triode) {
        lut.scaleLUT(row, c.rl * T(1000));  // volts across the plate load
        const T above = lut.lookupUpValue(gridBias[row][0] + lit<T>(0.01f), row);
        const T below = lut.lookupUpValue(gridBias[row][0] - lit<T>(0.01f), row);
        // A flat curve gives no factor: the stage is refused as with any non-finite one.
        const T slope = (above - below) * T(50);
        factor = slope != T(0) ? c.gainEstimate / slope : std::numeric_limits<T>::infinity();
    }
    lut.scaleLUT(row, factor);
}

template <typename T, int P>
void qelcTube3<T, P>::softClipRow(int row, T decay)
{
    // Above the clip level the rise shrinks by decay per entry.
    T* t = lut.rowStorage[row].getData();
    T rise = 0;
    bool marked = false;
    for (int i = 0; i < kTablePoints; i++) {
        // Compared before it is rewritten, so the choice depends on the unclipped curve.
        const T original = t[i];
        if (!(original > clipLevel)) continue;
        if (!marked) {
            marked = true;
            rise = i > 0 ? original - t[i - 1] : T(0);
        }
        // With a clip level of 10 and a decay of 0.5, the entries 9, 11, 13, 15 become 9, 11, 12,
        // 12.5: the first one above the level keeps its value. A decay of 0 holds every later
        // entry at that first value.
        if (i >= 1) t[i] = t[i - 1] + rise;
        rise *= decay;
    }
}

template <typename T, int P>
void qelcTube3<T, P>::fitReferenceLine(int row)
{
    // The reference line runs through the steepest segment.
    const T* t = lut.rowStorage[row].getData();
    T best = T(-1);
    int steepest = 0;
    for (int i = 1; i < kTablePoints; i++) {
        const T d = t[i] - t[i - 1];
        // A strict comparison, so the first of equal segments wins. A flat row still beats the
        // start value of -1 and gives a level line.
        if (d > best) {
            best = d;
            steepest = i;
        }
    }
    if (steepest > 0) {
        // Slope and offset count in table entries, not volts: a rise of 2 ending at entry 3 with
        // value 8 gives offset 2 and slope 2.
        lineOffset[row] = t[steepest] - best * static_cast<T>(steepest);
        lineSlope[row] = (t[steepest] - lineOffset[row]) / static_cast<T>(steepest);
    } else {
        lineOffset[row] = 0;
        lineSlope[row] = 0;
    }
}

template <typename T, int P>
void qelcTube3<T, P>::makeRowStraight(int row)
{
    gridBias[row][0] = gridBias[row][1] = 0;
    // These gains are shared by both rows; at 1 they let the straight curve pass the signal at its
    // own level.
    stageGain = inverseStageGain = attenuationGain = pentodeGain = T(1);
    T* t = lut.rowStorage[row].getData();
    const T step = (tableInputMax - tableInputMin) * T(0.000244140625);
    for (int i = 0; i < kTablePoints; i++) t[i] = tableInputMin + static_cast<T>(i) * step;
    lut.scaleLUT(row, T(1));
}

template <typename T, int P>
void qelcTube3<T, P>::setupCouplingAndMillerFilters(T rate, const StageCircuit& c, T biasShiftTime)
{
    outputFilter.setSamplerate(rate);
    // A final stage divides its own gain out again; other stages apply the attenuation and the
    // pentode gain.
    outputFilter.setGain(settings.finalStage.raw() == boolxe::kTrue ? inverseStageGain : attenuationGain * pentodeGain);
    // A low pass lets the plate's idle level through, which is why the single-ended case of
    // processSamples adds its own high pass.
    if (singleEnded) {
        outputFilter.setFreq(T(15000));
        outputFilter.setType(QEL_GF_LP);
    } else {
        outputFilter.setFreq(static_cast<T>(settings.couplingFrequency));
        outputFilter.setType(QEL_GF_HP);
    }
    pairLowPass.setupLP(rate, T(1000), T(0.5));
    if (configuration == QEL_TUBE_PLATE_FOLLOWER) {
        // The coupling high pass starts settled at the idle level. The forms
        // feed it the plate value minus the idle reference, so settled means
        // an input history of 0: the idle plate voltage itself would give a
        // thump of about a hundred volts after every set-up.
        for (int c = 0; c < 2; c++) {
            outputFilter.x1[c] = outputFilter.x2[c] = 0;
            outputFilter.y1[c] = outputFilter.y2[c] = 0;
        }
    }

    const T biasShiftGain = static_cast<T>(settings.dynamicBiasAmount) * lit<T>(0.75f) * lit<T>(0.3f);
    // biasShiftTime is used as the corner frequency. The 2x filter has the same corner at twice
    // the rate, and the two must be kept alike.
    biasShiftFilter.setupLP(rate, biasShiftTime, T(0.5));
    biasShiftFilter2x.setupLP(T(2) * rate, biasShiftTime, T(0.5));
    biasShiftFilter.setGain(biasShiftGain);
    biasShiftFilter2x.setGain(biasShiftGain);

    millerFrequency = calculateMillerBandwidth(c.gainEstimate);
    const T millerCorner = std::min(millerFrequency, T(35000));
    millerFilter.setupLP(rate, millerCorner, T(0.5));
    // At 44100 a corner of 22.2 kHz lies above half the rate, so the filter is taken out; at 96000
    // it always stays, as the corner is at most 35 kHz.
    if (millerCorner > rate * T(0.5)) millerFilter.setupNONE(false);

    // Grid current divides between the grid resistor and the plate side.
    const T rpar =
        qelParallellResistors(static_cast<float>(c.rl * T(1000)), static_cast<float>(c.rk * T(1000) * (c.mu + T(1))));
    // With rl 100, rk 1.5, mu 100, rp 60 and a grid resistor of 68, rpar is about 60.2 kilohms and
    // the divider 60.2 / 188.2 = 0.32.
    gridCurrentDivider = rpar / ((c.rp + static_cast<T>(settings.gridResistor)) * T(1000) + rpar);
}

template <typename T, int P>
T qelcTube3<T, P>::setupCathodeBypass(T rate, const StageCircuit& c)
{
    // The bypass corner and the level the capacitor wins back.
    const bool unbypassed = c.unbypassed;
    const T rc = qelParallellResistors(static_cast<float>(c.rk * T(1000)),
                                       static_cast<float>((c.rl + c.rp) * T(1000) / (c.mu + T(1))));
    const T ck = static_cast<T>(settings.cathodeCapacitor) * lit<T>(0.000001f);
    const T floor = lit<T>(1e-12f);
    // The capacitor sees the cathode resistor in parallel with the tube's own resistance at the
    // cathode. For rk 1.5, rl 100, rp 60 and mu 100 that is 1500 and 1584 ohms, about 770
    // together, and 25 microfarads give a corner near 8.3 Hz.
    bypassFrequency = T(1) / (std::max(floor, rc) * lit<T>(6.283185f) * std::max(floor, ck));
    const T bypassRatio =
        c.unbypassedGain != T(0) ? c.bypassedGain / c.unbypassedGain : std::numeric_limits<T>::infinity();
    bypassDB = unbypassed ? T(0) : static_cast<T>(-qelGainToDb(static_cast<float>(bypassRatio)));
    T shelfGain = 0;
    if (!unbypassed) {
        // With gains of 62.5 and 32.1 the bracket is 1 - 32.1 / 62.5 = 0.486, so a treble boost of
        // 1 gives 0.462.
        shelfGain = (T(1) - static_cast<T>(qelDbToGain(static_cast<float>(bypassDB)))) *
                    (static_cast<T>(settings.trebleBoost) * lit<T>(0.95f));
        // The negated test sends NaN to 0 as well.
        if (!(shelfGain > T(0))) shelfGain = 0;
        if (shelfGain > lit<T>(0.95f)) shelfGain = lit<T>(0.95f);
    }

    cathodeBypassFilter.setupLP(rate, bypassFrequency, T(0.5));
    cathodeBypassFilter.setGain(shelfGain);
    cathodeBypassFilter2x.setupLP(T(2) * rate, bypassFrequency, T(0.5));
    cathodeBypassFilter2x.setGain(shelfGain);
    // Without a bypass capacitor the cathode path is silenced through its gain. Its 1 Hz high pass
    // otherwise keeps a steady plate level from moving the grid.
    const T dcGain = unbypassed ? T(0) : inverseStageGain;
    dcBlockFilter.setupHP(rate, T(1), T(0.5));
    dcBlockFilter.setGain(dcGain);
    dcBlockFilter2x.setupHP(T(2) * rate, T(1), T(0.5));
    dcBlockFilter2x.setGain(dcGain);
    return shelfGain;
}

template <typename T, int P>
void qelcTube3<T, P>::resetRunState(T rate)
{
    for (auto& slot : upsampleHistory) slot[0] = slot[1] = 0;
    upsampleFilter.setupLP(rate, rate * T(0.5), lit<T>(0.7f));
    downsampleFilter.setupLP(rate, rate * T(0.5) * T(0.75), lit<T>(0.7f));
    // A first estimate from the table. The cleared flag marks that the real idle level is still to
    // be taken from a plate value.
    idleOutput = lut.lookupUpValue(gridBias[0][0], 0);
    idleOutputCaptured = false;
    for (Rest& r : rest) r = Rest();
    // 50 ms of samples, 2400 at 48000, and at least 1 at very low rates.
    restSamples = std::max(1, static_cast<int>(rate * T(0.05)));
}

template <typename T, int P>
void qelcTube3<T, P>::applyToneAndHeadroom(T rate, const StageCircuit& c, T shelfGain)
{
    // Comes first, because it sets both filters' gains to 0 dB and copies them to the B twins,
    // which would undo the headroom gains below.
    applyToneFilters(rate, settings.character);
    if (pentode) {
        cathodeBypassFilter2x.setupNONE(true);
        cathodeBypassFilter.setupNONE(true);
        cathodeShelfFilter.setupNONE(false);
    }
    const T headroomDb = settings.extraHeadroom;
    preFilter.setGain_in_DB(-headroomDb);
    preFilterB.setGain_in_DB(-headroomDb);
    if (triode) {
        // For a triode the cut before the curve is won back after it: a headroom of 6 drives the
        // curve 6 dB lower at an unchanged overall level.
        postFilter.setGain_in_DB(headroomDb);
        postFilterB.setGain_in_DB(headroomDb);
        if (!c.unbypassed)
            cathodeShelfFilter.setupLSm(rate, bypassFrequency, lit<T>(0.45f) * bypassDB * shelfGain, T(0.5));
        else
            cathodeShelfFilter.setupNONE(false);
    } else {
        cathodeShelfFilter.setupNONE(false);
    }
}

// The filters in the signal path get setupNONE(false) and those of the bias and cathode paths
// setupNONE(true); a new filter has to join the group it belongs to.
template <typename T, int P>
void qelcTube3<T, P>::switchOutFilters()
{
    for (Filter* f :
         {&outputFilter, &preFilter, &preFilterB, &postFilter, &postFilterB, &cathodeShelfFilter, &millerFilter})
        f->setupNONE(false);
    for (Filter* f : {&biasShiftFilter, &biasShiftFilter2x, &dcBlockFilter, &dcBlockFilter2x, &cathodeBypassFilter,
                      &cathodeBypassFilter2x})
        f->setupNONE(true);
    idleCurrentRow0 = 0;
    gridBiasRow0 = 0;
}

// The member definitions live in this .cpp, so other units can link against just these two forms;
// a further pair of T and P needs its own line here.
template class qelcTube3<float, 0>;
template class qelcTube3<double, 1>;
