// Tweak board: the module side of the tweak dialog's addTweak forms. Every
// item is followed by next() where the circuit moves on by a column.
// Also the list of tube stages and circuit records a module's board names,
// and the hold of their words to physical ranges. Included by qvModuleFrame.h.
#pragma once

#include "primitives/qelAudioPlugin/qelCoreSeams.h"
#include "primitives/qelFilter/qelGenfilter.h"

#include <cstddef>

struct TUBE_SET;
struct TONESTACK_SET;
struct RECTIFIER_SET;
struct TRANSFORMER_SET;
struct SIGNALIO_SET;
class Zed_qelcTube;
class Zed_qelcPowerSupply;
class Zed_qelcSignalIO;

class qvTweakBoard {
public:
    explicit qvTweakBoard(qelTweakSink* sink) : dialog(sink) {}

    qvTweakBoard& tube(TUBE_SET& record, const char* caption, Zed_qelcTube* block);
    qvTweakBoard& tonestack(TONESTACK_SET& record, const char* caption);
    qvTweakBoard& picture(const char* file, const char* caption = "");
    // A filter item: the editor changes record and blockCount live blocks from
    // blocks on, through the module's locked path; disabledControls is the
    // editor's mask (TweakModuleGenfilter flags).
    template <typename T, int P>
    qvTweakBoard& genfilter(GENFILTER_SET& record, const char* caption, qelcGenfilter<T, P>* blocks, int blockCount,
                            int disabledControls = 0)
    {
        qelTweakEntry e;
        e.kind = P == 0 ? QEL_TWEAK_GENFILTER : QEL_TWEAK_GENFILTER_DOUBLE;
        e.caption = caption;
        e.picture = "tweak_genfilter.png";
        e.record = &record;
        e.block = blocks;
        e.blockCount = blockCount;
        e.option = disabledControls;
        if constexpr (P == 0)
            e.filterFloat = blocks;
        else
            e.filterDouble = blocks;
        add(e);
        return *this;
    }
    qvTweakBoard& next();
    // The supply and transformer items; the dialog gives them their captions.
    qvTweakBoard& supply(RECTIFIER_SET& record, Zed_qelcPowerSupply* block);
    qvTweakBoard& transformer(TRANSFORMER_SET& record);
    // The input/output conditioning item (top row).
    qvTweakBoard& signalIO(SIGNALIO_SET& record, Zed_qelcSignalIO* block);
    // Supply, transformer, feedback amount and conditioning, in one column; the
    // dialog gives these their captions.
    void circuit(RECTIFIER_SET& supply, Zed_qelcPowerSupply* supplyBlock, TRANSFORMER_SET& transformer,
                 float32le& feedbackAmount, SIGNALIO_SET& io, Zed_qelcSignalIO* ioBlock);

private:
    void add(const qelTweakEntry& entry);
    qelTweakSink* dialog;
};

// The tube stages a module lists on its tweak board: each stage's record
// (inside the module's record) and its block; and the other circuit records it
// lists (supply, transformer, input/output conditioning) with their kind.
class qvTubeStageList final : public qelTweakSink {
public:
    struct Stage {
        TUBE_SET* record;
        Zed_qelcTube* block;
    };
    struct Circuit {
        int kind;  // QEL_TWEAK_SUPPLY, _TRANSFORMER or _SIGNALIO
        void* record;
    };
    static constexpr int kCapacity = 32;

    void addTweak(int kind, const char* picture, void* record) override;
    void addTweakEntry(const qelTweakEntry& entry) override;

    Stage stages[kCapacity] = {};
    int count = 0;
    Circuit circuits[kCapacity] = {};
    int circuitCount = 0;
};

// Gives every stage and circuit record of list that lies inside record (size
// bytes) the float words of the same record in factory where its own lie
// outside their physical range or are not finite, and logs each (wholeStages:
// nothing, the stages its record cannot set up stay pass-throughs). Answers
// whether any record changed.
bool qvHoldTubeStages(const qvTubeStageList& list, unsigned char* record, const unsigned char* factory, size_t size,
                      bool wholeStages, const char* moduleName);
