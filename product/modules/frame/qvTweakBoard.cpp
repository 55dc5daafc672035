#include "product/modules/frame/qvTweakBoard.h"

#include "primitives/qelAudioPlugin/qelcLog.h"
#include "primitives/qelCircuit/qelPowerSupply.h"
#include "primitives/qelCircuit/qelSignalIO.h"
#include "primitives/qelCircuit/qelTonestack.h"
#include "primitives/qelModeling/qelTransformer.h"
#include "primitives/qelTube/qelTube.h"

#include <cstddef>
#include <cstring>

void qvTubeStageList::addTweak(int kind, const char* picture, void* record)
{
    addTweakAsEntry(kind, picture, record);
}

void qvTubeStageList::addTweakEntry(const qelTweakEntry& entry)
{
    if (entry.record == nullptr) return;
    if (entry.kind == QEL_TWEAK_TUBE && count < kCapacity)
        stages[count++] = {static_cast<TUBE_SET*>(entry.record), static_cast<Zed_qelcTube*>(entry.block)};
    const bool circuit =
        entry.kind == QEL_TWEAK_SUPPLY || entry.kind == QEL_TWEAK_TRANSFORMER || entry.kind == QEL_TWEAK_SIGNALIO;
    if (circuit && circuitCount < kCapacity) circuits[circuitCount++] = {entry.kind, entry.record};
}

namespace {
// The physical range of a float word of a circuit record: wide around every
// template, every value the factory records and their controls give and every
// value the circuit editors set. A word the block does not read, or limits
// itself, only has to be finite.
struct WordRange {
    size_t offset;
    float lowest;
    float highest;
};
constexpr float kAny = 3.4028235e38f;
// TUBE_SET: the ints, switches and reserved bytes are not listed.
const WordRange kTubeWordRanges[] = {
    {offsetof(TUBE_SET, mu), 0.5f, 500.0f},
    {offsetof(TUBE_SET, ex), 0.5f, 4.0f},
    {offsetof(TUBE_SET, kg1), 1.0f, 1.0e5f},
    {offsetof(TUBE_SET, kp), 0.1f, 1.0e5f},
    {offsetof(TUBE_SET, kvb), 0.0f, 1.0e5f},                  // V^2 or V
    {offsetof(TUBE_SET, couplingFrequency), 0.0f, 20000.0f},  // Hz
    {offsetof(TUBE_SET, biasVoltage), -500.0f, 500.0f},       // V
    {offsetof(TUBE_SET, sagSupplyFactor), 0.0f, 4.0f},
    {offsetof(TUBE_SET, supplyVoltage), 0.0f, 2000.0f},  // V
    {offsetof(TUBE_SET, biasAdjust), -500.0f, 500.0f},   // V
    {offsetof(TUBE_SET, classBias), -2.0f, 3.0f},
    {offsetof(TUBE_SET, unused64), -kAny, kAny},
    {offsetof(TUBE_SET, unused68), -kAny, kAny},
    {offsetof(TUBE_SET, dynamicBiasAmount), -10.0f, 100.0f},
    {offsetof(TUBE_SET, trebleBoost), -10.0f, 100.0f},
    {offsetof(TUBE_SET, clipLimit), 0.0f, 1000.0f},
    {offsetof(TUBE_SET, clipSoftness), -10.0f, 10.0f},
    {offsetof(TUBE_SET, cathodeResistor), 0.0f, 10000.0f},      // kOhm
    {offsetof(TUBE_SET, cathodeCapacitor), 0.0f, 1.0e5f},       // microfarads
    {offsetof(TUBE_SET, plateLoad), 0.0f, 1.0e5f},              // kOhm
    {offsetof(TUBE_SET, plateResistance), 0.0f, 1.0e5f},        // kOhm
    {offsetof(TUBE_SET, gridCathodeCapacitance), 0.0f, 1e-6f},  // farads
    {offsetof(TUBE_SET, gridPlateCapacitance), 0.0f, 1e-6f},    // farads
    {offsetof(TUBE_SET, gridResistor), 0.0f, 1.0e5f},           // kOhm
    {offsetof(TUBE_SET, attenuation), -200.0f, 60.0f},          // dB
    {offsetof(TUBE_SET, extraHeadroom), -100.0f, 100.0f},       // dB
    {offsetof(TUBE_SET, plateGridFeedback), -200.0f, 60.0f},    // dB
    {offsetof(TUBE_SET, unused136), -kAny, kAny},
    {offsetof(TUBE_SET, biasShiftTime), -kAny, 1.0e5f},  // Hz; <= 0.02 is replaced at set-up
    {offsetof(TUBE_SET, unused148), -kAny, kAny},
    {offsetof(TUBE_SET, reserved156[0]), -kAny, kAny},
    {offsetof(TUBE_SET, reserved156[1]), -kAny, kAny},
    {offsetof(TUBE_SET, reserved156[2]), -kAny, kAny},
    {offsetof(TUBE_SET, reserved156[3]), -kAny, kAny},
    {offsetof(TUBE_SET, reserved156[4]), -kAny, kAny},
    {offsetof(TUBE_SET, reserved156[5]), -kAny, kAny},
};
const WordRange kSupplyWordRanges[] = {
    {offsetof(RECTIFIER_SET, drainAmount), 0.0f, 10.0f},
    {offsetof(RECTIFIER_SET, chargeSpeed), 0.0f, 1.0f},         // per sample at 44100 Hz
    {offsetof(RECTIFIER_SET, capacitorSize), -kAny, 1.0e5f},    // microfarads; below 1 is replaced at set-up
    {offsetof(RECTIFIER_SET, influence), -10.0f, 10.0f},
};
const WordRange kTransformerWordRanges[] = {
    {offsetof(TRANSFORMER_SET, primaryHighPass), 0.0f, 20000.0f},  // Hz
    {offsetof(TRANSFORMER_SET, secondaryLowPass), 0.0f, 1.0e5f},   // Hz
    {offsetof(TRANSFORMER_SET, directContribution), -10.0f, 10.0f},
    {offsetof(TRANSFORMER_SET, matching), -kAny, kAny},     // limited at set-up
    {offsetof(TRANSFORMER_SET, fluxLeakage), -kAny, kAny},  // limited at set-up
};
// SIGNALIO_SET: the level, then each conditioning filter's words.
const WordRange kSignalIoWordRanges[] = {
    {offsetof(SIGNALIO_SET, nominalInputLevel), 0.0f, 1000.0f},  // linear
};
const WordRange kFilterWordRanges[] = {
    {offsetof(GENFILTER_SET, frequency), 0.0f, 1.0e5f},     // Hz
    {offsetof(GENFILTER_SET, bandGainDb), -200.0f, 60.0f},  // dB
    {offsetof(GENFILTER_SET, q), 0.0f, 1000.0f},
    {offsetof(GENFILTER_SET, gainDb), -200.0f, 60.0f},  // dB
};

// Holds the words of one record at at (inside record) to ranges, each taking the
// same word of factory where it falls outside; answers whether any did.
template <size_t N>
bool holdWords(unsigned char* at, const unsigned char* record, const unsigned char* factory,
               const WordRange (&ranges)[N], const char* moduleName, const char* what, int k)
{
    const unsigned char* fallback = factory + (at - record);
    bool changed = false;
    for (const WordRange& range : ranges) {
        float32le word;
        std::memcpy(&word, at + range.offset, 4);
        const float value = word.raw();
        // Written so that a NaN falls back too.
        if (value >= range.lowest && value <= range.highest) continue;
        float32le replacement;
        std::memcpy(&replacement, fallback + range.offset, 4);
        QELC_LOG(QLS_WARNING, "%s: %s %d word at %d held %g, outside %g..%g; the factory's %g instead",
                 moduleName != nullptr ? moduleName : "", what, k, static_cast<int>(range.offset),
                 static_cast<double>(value), static_cast<double>(range.lowest), static_cast<double>(range.highest),
                 static_cast<double>(replacement.raw()));
        std::memcpy(at + range.offset, fallback + range.offset, 4);
        changed = true;
    }
    return changed;
}

bool inside(const void* part, size_t partSize, const unsigned char* record, size_t size)
{
    const auto* p = static_cast<const unsigned char*>(part);
    return p >= record && p + partSize <= record + size;
}
}  // namespace

bool qvHoldTubeStages(const qvTubeStageList& list, unsigned char* record, const unsigned char* factory, size_t size,
                      bool wholeStages, const char* moduleName)
{
    // A stage its record cannot set up runs as a pass-through. Not replaced by
    // the factory stage after the set-up: a full set-up keeps the stage's
    // dynamic-bias twin histories, so a factory stage run beside the record's
    // other hostile blocks left its state blown up for the next program.
    if (wholeStages) return false;
    bool changed = false;
    for (int k = 0; k < list.count; ++k) {
        auto* stage = reinterpret_cast<unsigned char*>(list.stages[k].record);
        if (!inside(stage, sizeof(TUBE_SET), record, size)) continue;
        changed = holdWords(stage, record, factory, kTubeWordRanges, moduleName, "tube stage", k) || changed;
    }
    for (int k = 0; k < list.circuitCount; ++k) {
        auto* at = static_cast<unsigned char*>(list.circuits[k].record);
        switch (list.circuits[k].kind) {
        case QEL_TWEAK_SUPPLY:
            if (!inside(at, sizeof(RECTIFIER_SET), record, size)) break;
            changed = holdWords(at, record, factory, kSupplyWordRanges, moduleName, "supply", k) || changed;
            break;
        case QEL_TWEAK_TRANSFORMER:
            if (!inside(at, sizeof(TRANSFORMER_SET), record, size)) break;
            changed = holdWords(at, record, factory, kTransformerWordRanges, moduleName, "transformer", k) || changed;
            break;
        case QEL_TWEAK_SIGNALIO: {
            if (!inside(at, sizeof(SIGNALIO_SET), record, size)) break;
            changed = holdWords(at, record, factory, kSignalIoWordRanges, moduleName, "conditioning", k) || changed;
            auto& io = *reinterpret_cast<SIGNALIO_SET*>(at);
            for (GENFILTER_SET* filter : {&io.inputShaping[0], &io.inputShaping[1], &io.inputShaping[2],
                                          &io.outputShaping[0], &io.outputShaping[1], &io.outputShaping[2]}) {
                auto* f = reinterpret_cast<unsigned char*>(filter);
                changed = holdWords(f, record, factory, kFilterWordRanges, moduleName, "conditioning filter", k) ||
                          changed;
            }
            break;
        }
        default: break;
        }
    }
    return changed;
}

void qvTweakBoard::add(const qelTweakEntry& entry)
{
    if (dialog != nullptr) dialog->addTweakEntry(entry);
}

qvTweakBoard& qvTweakBoard::tube(TUBE_SET& record, const char* caption, Zed_qelcTube* block)
{
    qelTweakEntry e;
    e.kind = QEL_TWEAK_TUBE;
    e.caption = caption;
    e.record = &record;
    e.block = block;
    e.x = 0;
    e.y = 0;
    add(e);
    return *this;
}

qvTweakBoard& qvTweakBoard::tonestack(TONESTACK_SET& record, const char* caption)
{
    qelTweakEntry e;
    e.kind = QEL_TWEAK_TONESTACK;
    e.caption = caption;
    e.record = &record;
    e.option = 0;
    add(e);
    return *this;
}

qvTweakBoard& qvTweakBoard::picture(const char* file, const char* caption)
{
    qelTweakEntry e;
    e.kind = QEL_TWEAK_PICTURE;
    e.picture = file;
    e.caption = caption;
    add(e);
    return *this;
}

qvTweakBoard& qvTweakBoard::next()
{
    if (dialog != nullptr) dialog->nextColumn();
    return *this;
}

qvTweakBoard& qvTweakBoard::supply(RECTIFIER_SET& record, Zed_qelcPowerSupply* block)
{
    qelTweakEntry e;
    e.kind = QEL_TWEAK_SUPPLY;
    e.record = &record;
    e.block = block;
    add(e);
    return *this;
}

qvTweakBoard& qvTweakBoard::transformer(TRANSFORMER_SET& record)
{
    qelTweakEntry e;
    e.kind = QEL_TWEAK_TRANSFORMER;
    e.record = &record;
    add(e);
    return *this;
}

void qvTweakBoard::circuit(RECTIFIER_SET& supplyRecord, Zed_qelcPowerSupply* supplyBlock,
                           TRANSFORMER_SET& transformerRecord, float32le& feedbackAmount, SIGNALIO_SET& io,
                           Zed_qelcSignalIO* ioBlock)
{
    supply(supplyRecord, supplyBlock).transformer(transformerRecord);
    qelTweakEntry e;
    e.kind = QEL_TWEAK_FEEDBACK;
    e.record = &feedbackAmount;
    add(e);
    signalIO(io, ioBlock);
}

qvTweakBoard& qvTweakBoard::signalIO(SIGNALIO_SET& record, Zed_qelcSignalIO* block)
{
    qelTweakEntry e;
    e.kind = QEL_TWEAK_SIGNALIO;
    e.record = &record;
    e.block = block;
    add(e);
    return *this;
}
