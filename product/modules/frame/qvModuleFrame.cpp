#include "product/modules/frame/qvModuleFrame.h"

#include "primitives/qelCircuit/qelPowerSupply.h"
#include "primitives/qelCircuit/qelSignalIO.h"
#include "primitives/qelCircuit/qelTonestack.h"
#include "primitives/qelModeling/qelTransformer.h"
#include "primitives/qelTube/qelTube.h"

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
