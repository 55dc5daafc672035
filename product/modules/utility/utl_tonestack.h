// One passive tone stack as a module: bass, mid and treble act at once; the
// circuit (tone-stack id, chosen in the tone-stack chooser) at the next prepare.
#pragma once

#include "primitives/qelCircuit/qelTonestack.h"
#include "product/modules/frame/qvModuleFrame.h"

#pragma pack(push, 1)
struct PRESET_UTL_TONESTACK {
    TONESTACK_SET tonestack;  // edited in place by the chooser
    int32le reserved[16];     // written 0, never read

    PRESET_UTL_TONESTACK() noexcept { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};
#pragma pack(pop)

static_assert(sizeof(PRESET_UTL_TONESTACK) == 212, "the tone-stack module record is a stored format");
static_assert(offsetof(PRESET_UTL_TONESTACK, reserved) == 148);

struct qvToneStackId {
    static constexpr const qvParamFacts& Bass = kQvParamToneBass;
    static constexpr const qvParamFacts& Mid = kQvParamToneMid;
    static constexpr const qvParamFacts& Treble = kQvParamToneTreble;
};

// Positions 5, 5, 5 (and the unread fourth), tone stack 1 ("Tweed guitar").
void qvToneStackModuleFactorySettings(PRESET_UTL_TONESTACK& record);

template <typename T, int Q>
class utl_tonestack : public qvModuleFrame<utl_tonestack<T, Q>, T, Q, PRESET_UTL_TONESTACK> {
public:
    static constexpr qvModuleSpec<PRESET_UTL_TONESTACK> kSpec{"utl_tonestack", kQvCategoryTools, kQvCategoryTools, 1,
                                                              &qvToneStackModuleFactorySettings};
    using qvModuleFrame<utl_tonestack<T, Q>, T, Q, PRESET_UTL_TONESTACK>::qvModuleFrame;

    static qvParamTable<utl_tonestack> paramTable();
    bool setupTweakableList(qelTweakSink* dialog) override;
    // The panel's tone-stack editor: the record at the start of the preset.
    void setupTweakableItem(TweakModuleTonestack* editor, int index) override;
    using qelcModuleCore<T, Q>::setupTweakableItem;
    void OnPrepare() override;
    void processSamples(qelSafeStorage<T>* channels, int count, int channelCount) noexcept override;
    // Writes a cleaned position into the block's own copy and recalculates.
    void setPosition(float32le TONESTACK_SET::*field, float value);

    qelcTonestack<T, Q> tonestack;
};

void utl_tonestack_register(std::vector<MODULE_CORE_INFO>& stock);

extern template class utl_tonestack<float, 0>;
extern template class utl_tonestack<double, 1>;
