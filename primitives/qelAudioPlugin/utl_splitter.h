// Splitter modules: markers that divide the chain into the parallel chains A and
// B, which a merge module combines. They process nothing themselves; the engine
// switches streams when it meets them.
#pragma once

#include "primitives/qelAudioPlugin/qelcModuleCore.h"
#include "primitives/qelBase/qelTypes.h"

constexpr int QEL_PARAM_MIX = 141;
constexpr int QEL_PARAM_PAN_A = 230;
constexpr int QEL_PARAM_PAN_B = 231;
constexpr int QEL_PARAM_FEATURE_1 = 19;

#pragma pack(push, 1)
// Settings of the merge that follows the pair.
struct PRESET_UTL_SPLITTER {
    float32le mix;   // id 141, percent
    float32le panA;  // id 230
    float32le panB;  // id 231
    boolxe invert;   // id 19
    int32le reserved[16];
};
#pragma pack(pop)
static_assert(sizeof(PRESET_UTL_SPLITTER) == 80, "splitter record is 80 bytes");
static_assert(offsetof(PRESET_UTL_SPLITTER, invert) == 12, "invert at +12");

template <typename T, int Q>
class utl_splitter_a : public qelcModuleCore<T, Q> {
public:
    explicit utl_splitter_a(qelcGenericNative<T, Q>* engine);

    const char* getName() override { return "utl_splitter_a"; }
    int getCategory() override { return QEL_CATEGORY_TOOLS; }
    int isSplitterModule() override { return 1; }
    void OnPrepare() override;
    void OnUnprepare() override {}
    void processSamples(qelSafeStorage<T>*, int, int) noexcept override {}
    bool OnSetPreset(const char* data, int length) override;
    int OnGetPresetSize() override { return sizeof(PRESET_UTL_SPLITTER); }
    char* OnGetPreset() override { return this->presetCopyOut(record); }

    const PRESET_UTL_SPLITTER& getRecord() const noexcept { return record; }

private:
    PRESET_UTL_SPLITTER record;
};

template <typename T, int Q>
class utl_splitter_b : public utl_splitter_a<T, Q> {
public:
    explicit utl_splitter_b(qelcGenericNative<T, Q>* engine) : utl_splitter_a<T, Q>(engine) {}

    const char* getName() override { return "utl_splitter_b"; }
    int isSplitterModule() override { return 2; }
};

extern template class utl_splitter_a<float, 0>;
extern template class utl_splitter_a<double, 1>;
extern template class utl_splitter_b<float, 0>;
extern template class utl_splitter_b<double, 1>;
