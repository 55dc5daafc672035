// The shipped engine with one small module kind in its catalogue, for the
// program-state fuzz targets.
#pragma once

#include "product/QvKxNative.h"

#include <cstring>

#pragma pack(push, 1)
struct PRESET_FUZZ_MODULE {
    float32le gain;  // id 0
    int32le words[15];
};
#pragma pack(pop)
static_assert(sizeof(PRESET_FUZZ_MODULE) == 64, "fuzz record is 64 bytes");

template <typename T, int Q>
class FuzzModule : public qelcModuleCore<T, Q> {
public:
    explicit FuzzModule(qelcGenericNative<T, Q>* engine) : qelcModuleCore<T, Q>(engine) { OnSetPreset(nullptr, 0); }
    const char* getName() override { return "fuzz_module"; }
    int getCategory() override { return 1; }
    bool OnSetPreset(const char* data, int length) override
    {
        if (data == nullptr) {
            std::memset(static_cast<void*>(&record), 0, sizeof record);
            record.gain = 1.0f;
            return true;
        }
        this->presetCopyIn(record, data, length);
        return true;
    }
    int OnGetPresetSize() override { return sizeof record; }
    char* OnGetPreset() override { return this->presetCopyOut(record); }
    bool OnParamToCore(int id, float f, int, bool) override
    {
        if (id != 0) return false;
        record.gain = f;
        return true;
    }
    bool OnParamFromCore(int id, float& f, int&, bool&) override
    {
        if (id != 0) return false;
        f = record.gain;
        return true;
    }
    PRESET_FUZZ_MODULE record;
};

inline QvKxNative_lux<float, 0>* makeFuzzEngine()
{
    auto* engine = new QvKxNative_lux<float, 0>(nullptr);
    MODULE_CORE_INFO info;
    info.name = "fuzz_module";
    info.category = 1;
    info.create32 = [](qelcGenericNative<float, 0>* e) -> qelcModuleCore<float, 0>* { return new FuzzModule<float, 0>(e); };
    info.create64 = [](qelcGenericNative<double, 1>* e) -> qelcModuleCore<double, 1>* { return new FuzzModule<double, 1>(e); };
    engine->getStock().push_back(info);
    return engine;
}
