// The bindings of the tube-stage and tone-stack editors to a module: the
// records they edit in place and, for the tube editor, the live stage and the
// module. Modules bind an editor a panel has built through setupTweakableItem;
// the editor windows (GUI) derive from these and fill their controls in onBound.
#pragma once

class Zed_miscCoreAccess;
class Zed_qelcTube;
struct TUBE_SET;
struct TONESTACK_SET;

class TweakModuleTubeV2 {
public:
    // Option bit of setStruct: the plate-to-grid feedback slider is kept.
    enum : int { kPlateGridFeedback = 0x1 };

    virtual ~TweakModuleTubeV2() = default;

    // blockCount 1: "Apply" sets block up again from the record; 0: it stays disabled.
    void setStruct(TUBE_SET* set, Zed_miscCoreAccess* core, Zed_qelcTube* tube, int count, int optionBits)
    {
        record = set;
        module = core;
        block = tube;
        blockCount = count;
        options = optionBits;
        onBound();
    }

    TUBE_SET* getRecord() const { return record; }
    Zed_miscCoreAccess* getModule() const { return module; }
    Zed_qelcTube* getBlock() const { return block; }
    int getBlockCount() const { return blockCount; }
    int getOptions() const { return options; }

protected:
    virtual void onBound() {}

private:
    TUBE_SET* record = nullptr;
    Zed_miscCoreAccess* module = nullptr;
    Zed_qelcTube* block = nullptr;
    int blockCount = 0;
    int options = 0;
};

class TweakModuleTonestack {
public:
    virtual ~TweakModuleTonestack() = default;

    void setStruct(TONESTACK_SET* set)
    {
        record = set;
        onBound();
    }
    TONESTACK_SET* getRecord() const { return record; }

protected:
    virtual void onBound() {}

private:
    TONESTACK_SET* record = nullptr;
};
