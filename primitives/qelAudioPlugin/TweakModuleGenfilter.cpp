/*
 * Carries an edit from the filter editor to the preset record and the running blocks. Each setter
 * packs its work into a lambda, change() drops it when no record is bound, and applyChange()
 * decides how it runs. Binding float blocks unbinds double ones and the reverse, so one setter
 * body serves both precisions.
 */
#include "primitives/qelAudioPlugin/TweakModuleGenfilter.h"

#include "primitives/qelAudioPlugin/Zed_miscCoreAccess.h"

void TweakModuleGenfilter::setStruct(GENFILTER_SET* set, qelcGenfilter<float, 0>* blocks, int count, int mask)
{
    record = set;
    floatBlocks = blocks;
    doubleBlocks = nullptr;
    // Null blocks or a negative count become 0, so later edits still reach the record and touch no
    // block.
    blockCount = blocks != nullptr && count > 0 ? count : 0;
    flags = mask;
    // Last, because the editor fills its controls from the fields set above.
    onBound();
}

void TweakModuleGenfilter::setStruct(GENFILTER_SET* set, qelcGenfilter<double, 1>* blocks, int count, int mask)
{
    record = set;
    floatBlocks = nullptr;
    doubleBlocks = blocks;
    blockCount = blocks != nullptr && count > 0 ? count : 0;
    flags = mask;
    onBound();
}

template <typename Apply>
void TweakModuleGenfilter::change(Apply apply)
{
    if (record == nullptr) return;
    // The lambda refers to locals of this call, so an override of applyChange must run it before
    // returning or not at all.
    applyChange([&] { apply(*record, floatBlocks, doubleBlocks); });
}

bool TweakModuleGenfilter::applyChange(const std::function<void()>& change)
{
    if (lockOwner != nullptr) lockOwner->enterGUISection();
    change();
    if (lockOwner != nullptr) lockOwner->leaveGUISection();
    return true;
}

namespace {
// Runs f on each of count blocks of either precision.
template <typename F>
void eachBlock(qelcGenfilter<float, 0>* a, qelcGenfilter<double, 1>* b, int count, F f)
{
    for (int k = 0; k < count; ++k) {
        if (a != nullptr) f(a[k]);
        if (b != nullptr) f(b[k]);
    }
}
}  // namespace

void TweakModuleGenfilter::setFrequency(float hz)
{
    change([&](GENFILTER_SET& r, auto* a, auto* b) {
        // The record keeps the value as given, while the blocks get it through qelCleanFloat; the
        // other float setters do the same.
        r.frequency = hz;
        eachBlock(a, b, blockCount, [&](auto& block) { block.setFreq(qelCleanFloat(hz)); });
    });
}

void TweakModuleGenfilter::setBandGain(float dB)
{
    change([&](GENFILTER_SET& r, auto* a, auto* b) {
        r.bandGainDb = dB;
        eachBlock(a, b, blockCount, [&](auto& block) { block.setDB(qelCleanFloat(dB)); });
    });
}

void TweakModuleGenfilter::setQ(float q)
{
    change([&](GENFILTER_SET& r, auto* a, auto* b) {
        r.q = q;
        eachBlock(a, b, blockCount, [&](auto& block) { block.setQ(qelCleanFloat(q)); });
    });
}

void TweakModuleGenfilter::setOutputGain(float dB)
{
    change([&](GENFILTER_SET& r, auto* a, auto* b) {
        r.gainDb = dB;
        eachBlock(a, b, blockCount, [&](auto& block) { block.setGain_in_DB(qelCleanFloat(dB)); });
    });
}

void TweakModuleGenfilter::setType(int code)
{
    change([&](GENFILTER_SET& r, auto* a, auto* b) {
        r.type = code;
        eachBlock(a, b, blockCount, [&](auto& block) { block.setType(code); });
    });
}

void TweakModuleGenfilter::storeValues(float hz, float bandDb, float q, float gainDb)
{
    // Goes through change() like the setters, so the four values are written within one GUI
    // section.
    change([&](GENFILTER_SET& r, auto*, auto*) {
        r.frequency = hz;
        r.bandGainDb = bandDb;
        r.q = q;
        r.gainDb = gainDb;
    });
}

bool TweakModuleGenfilter::isBandGainDisabled() const
{
    // The flag wins even with no record bound. Otherwise the type decides: 4 gives true, 3 gives
    // false.
    if ((flags & kNoBandGain) != 0) return true;
    if (record == nullptr) return false;
    const int type = record->type;
    return type == 4 || type == 5;
}
