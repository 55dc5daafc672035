// The filter editor's binding to a module: one filter record inside the
// module's preset and the live blocks that follow it. The editor window (GUI)
// derives from it and calls the set... operations; each writes the record and
// applies the value to every bound block under the module's lock, so a design
// never overlaps the processing of a block.
#pragma once

#include "primitives/qelBase/qelTypes.h"
#include "primitives/qelFilter/qelGenfilter.h"

#include <functional>

class Zed_miscCoreAccess;

class TweakModuleGenfilter {
public:
    // Flags of setStruct: controls disabled, and captions marked as driven
    // from outside ("* Through controller").
    enum : int {
        kNoFrequency = 0x1,
        kNoBandGain = 0x2,
        kNoQ = 0x4,
        kNoOutputGain = 0x8,
        kNoType = 0x10,
        kDrivenFrequency = 0x10000,
        kDrivenBandGain = 0x20000,
        kDrivenQ = 0x40000,
        kDrivenOutputGain = 0x80000,
        kDrivenType = 0x100000,
    };

    virtual ~TweakModuleGenfilter() = default;

    // Binds record and blockCount blocks from blocks on, then has the editor fill its controls.
    void setStruct(GENFILTER_SET* record, qelcGenfilter<float, 0>* blocks, int blockCount, int flags);
    void setStruct(GENFILTER_SET* record, qelcGenfilter<double, 1>* blocks, int blockCount, int flags);
    // The module whose engine lock guards each change (null: none, for blocks not in a chain).
    void setLock(Zed_miscCoreAccess* module) { lockOwner = module; }
    Zed_miscCoreAccess* getLock() const { return lockOwner; }

    // Editor changes: record first, then every bound block.
    void setFrequency(float hz);
    void setBandGain(float dB);
    void setQ(float q);
    void setOutputGain(float dB);
    void setType(int code);
    // Writes the record's four values (as the editor's controls clamped them);
    // the live blocks are left alone.
    void storeValues(float hz, float bandDb, float q, float gainDb);

    GENFILTER_SET* getRecord() const { return record; }
    int getFlags() const { return flags; }
    int getBlockCount() const { return blockCount; }
    // Whether the band-gain control is greyed out: by flag, or for the pass types 4 and 5.
    bool isBandGainDisabled() const;

protected:
    // The editor fills its controls from the record.
    virtual void onBound() {}
    // Runs one change of record and blocks inside the lock owner's GUI section;
    // false when nothing ran. An editor bound to its module's dialog guard
    // runs it through the guard instead.
    virtual bool applyChange(const std::function<void()>& change);

private:
    template <typename Apply>
    void change(Apply apply);

    GENFILTER_SET* record = nullptr;
    qelcGenfilter<float, 0>* floatBlocks = nullptr;
    qelcGenfilter<double, 1>* doubleBlocks = nullptr;
    int blockCount = 0;
    int flags = 0;
    Zed_miscCoreAccess* lockOwner = nullptr;
};
