// Shared pieces of the conformance suite: the catalogue, a module of either
// engine created through it, seeded noise runs and the declared parameter
// table of modules on the frame.
#pragma once

#include "primitives/qelBase/qelFloatModes.h"
#include "product/engine/QvKxNative.h"
#include "product/engine/QvKxParameterTable.h"
#include "product/modules/frame/qvModuleFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace qvtest_conformance {

inline std::vector<MODULE_CORE_INFO> catalogue()
{
    std::vector<MODULE_CORE_INFO> stock;
    qvRegisterCatalogue(stock);
    return stock;
}

inline std::vector<std::string> catalogueNames()
{
    std::vector<std::string> names;
    for (const MODULE_CORE_INFO& info : catalogue()) names.push_back(info.name);
    return names;
}

// The engine of one precision with the whole catalogue.
template <typename T, int Q>
class CatalogueEngine : public qelcGenericNative<T, Q> {
public:
    CatalogueEngine() : qelcGenericNative<T, Q>(nullptr)
    {
        qvRegisterCatalogue(this->getStock());
        this->setExternalSampleRate(44100.0f);
        this->setChannels(2);
    }
};

template <typename T, int Q>
struct Unit {
    using Sample = T;
    static constexpr int kPrecision = Q;

    std::unique_ptr<CatalogueEngine<T, Q>> engine = std::make_unique<CatalogueEngine<T, Q>>();
    std::unique_ptr<qelcModuleCore<T, Q>> module;
    explicit Unit(const std::string& name) { module.reset(engine->createNewModule(name.c_str())); }

    std::vector<unsigned char> record()
    {
        std::unique_ptr<char[]> bytes(module->OnGetPreset());
        const int size = module->OnGetPresetSize();
        return std::vector<unsigned char>(bytes.get(), bytes.get() + size);
    }
    // The module's declared parameter table; null for a module not on the frame.
    qvDeclaredParams* table() { return dynamic_cast<qvDeclaredParams*>(module.get()); }

    // Runs one block of 512 frames of data (two channels) through the module in place.
    void runBlock()
    {
        const qelAudioFloatModes floatModes;  // as the engine runs its blocks
        qelSafeStorage<T> channels[2];
        for (int c = 0; c < 2; ++c) channels[c].attach(data[c].data(), 512);
        module->processSamples(channels, 512, 2);
        for (auto& c : channels) c.attach(nullptr, 0);
    }
    // Runs frames of seeded full-scale noise on two channels in blocks of 512;
    // answers false at the first output sample that is not finite. Allocates nothing.
    bool runNoiseIsFinite(int frames, unsigned seed)
    {
        std::minstd_rand random(seed);
        bool finite = true;
        for (int done = 0; done < frames && finite; done += 512) {
            for (auto& d : data)
                for (T& x : d) x = static_cast<T>(int(random() % 65536) - 32768) / T(32768);
            runBlock();
            for (auto& d : data)
                for (T x : d) finite = finite && std::isfinite(x);
        }
        return finite;
    }
    std::vector<T> data[2] = {std::vector<T>(512), std::vector<T>(512)};
};

// Runs check for the 32-bit and the 64-bit engine.
template <typename F>
void forBothEngines(const std::string& name, F check)
{
    {
        SCOPED_TRACE("32-bit engine");
        Unit<float, 0> unit(name);
        ASSERT_NE(unit.module, nullptr);
        check(unit);
    }
    {
        SCOPED_TRACE("64-bit engine");
        Unit<double, 1> unit(name);
        ASSERT_NE(unit.module, nullptr);
        check(unit);
    }
}

inline std::string testName(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

}  // namespace qvtest_conformance
