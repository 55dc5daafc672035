/*
 * Describes a module's tweakable blocks as qelTweakEntry values and uses such entries to repair
 * the stored tube stages. The chainable qvTweakBoard calls each fill an entry with pointers to a
 * record and, where there is one, its block, and pass it to the dialog. A qvTubeStageList takes
 * entries too, but keeps just the tube stages, as pointers into the caller's data.
 * qvHoldTubeStages then walks that list and writes factory words over non-finite ones in place.
 */
#include "product/modules/frame/qvModuleFrame.h"

#include "primitives/qelCircuit/qelPowerSupply.h"
#include "primitives/qelCircuit/qelSignalIO.h"
#include "primitives/qelCircuit/qelTonestack.h"
#include "primitives/qelModeling/qelTransformer.h"
#include "primitives/qelTube/qelTube.h"

#include <cmath>
#include <cstddef>
#include <cstring>

void qvTubeStageList::addTweak(int kind, const char* picture, void* record)
{
    addTweakAsEntry(kind, picture, record);
}

void qvTubeStageList::addTweakEntry(const qelTweakEntry& entry)
{
    // The kind is tested before the casts below, since record and block are untyped here. Stages
    // beyond kCapacity are dropped, so their records are not checked later.
    if (entry.kind != QEL_TWEAK_TUBE || entry.record == nullptr || count >= kCapacity) return;
    stages[count++] = {static_cast<TUBE_SET*>(entry.record), static_cast<Zed_qelcTube*>(entry.block)};
}

namespace {
// Byte offsets of TUBE_SET's float words (the rest are ints, switches and reserved bytes).
bool isTubeFloatWord(size_t at)
{
    // Words count as float unless listed, so a new integer or switch field in TUBE_SET must be
    // added here; otherwise its bits would be tested as a float.
    switch (at) {
    case offsetof(TUBE_SET, tubeType):
    case offsetof(TUBE_SET, character):
    case offsetof(TUBE_SET, forceBias):
    case offsetof(TUBE_SET, disabled):
    case offsetof(TUBE_SET, configuration):
    case offsetof(TUBE_SET, reserved120):
    case offsetof(TUBE_SET, cathodeUnbypassed):
    case offsetof(TUBE_SET, finalStage):
    case offsetof(TUBE_SET, reserved152):
        return false;
    default:
        return true;
    }
}
}  // namespace

bool qvHoldTubeStages(const qvTubeStageList& list, unsigned char* record, const unsigned char* factory, size_t size,
                      bool wholeStages, const char* /*moduleName*/)
{
    // A stage its record cannot set up runs as a pass-through. Not replaced by
    // the factory stage after the set-up: a full set-up keeps the stage's
    // dynamic-bias twin histories, so a factory stage run beside the record's
    // other hostile blocks left its state blown up for the next program.
    if (wholeStages) return false;
    bool changed = false;
    for (int k = 0; k < list.count; ++k) {
        auto* stage = reinterpret_cast<unsigned char*>(list.stages[k].record);
        // The factory copy is found by the stage's offset in the record: a stage 64 bytes in takes
        // its words from factory + 64. A stage not wholly inside the record has no such
        // counterpart and is skipped.
        if (stage < record || stage + sizeof(TUBE_SET) > record + size) continue;
        const unsigned char* fallback = factory + (stage - record);
        for (size_t at = 0; at < sizeof(TUBE_SET); at += 4) {
            if (!isTubeFloatWord(at)) continue;
            float32le word;
            std::memcpy(&word, stage + at, 4);
            // NaN and infinity are replaced; a finite word stays as stored.
            if (std::isfinite(word.raw())) continue;
            std::memcpy(stage + at, fallback + at, 4);
            changed = true;
        }
    }
    return changed;
}

void qvTweakBoard::add(const qelTweakEntry& entry)
{
    // Without a dialog the entry is dropped, so a module's chained calls need no null check.
    if (dialog != nullptr) dialog->addTweakEntry(entry);
}

qvTweakBoard& qvTweakBoard::tube(TUBE_SET& record, const char* caption, Zed_qelcTube* block)
{
    // The entry is a local that ends with this call, so a receiver must copy what it keeps. The
    // record it points to has to outlive that copy.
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
    // Here record points to a single float32le, not a settings struct, so a receiver must look at
    // kind before casting.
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
