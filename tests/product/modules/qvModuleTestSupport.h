// Shared pieces of the effect module tests: the engine of one precision with
// the whole catalogue, a module made through it, blocks of samples run through
// the module, and record bytes written by hand from the modules' tables.
#pragma once

#include "primitives/qelBase/qelFloatModes.h"
#include "product/engine/QvKxNative.h"
#include "tests/support/qvDsp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace qvtest_module {

template <typename T, int Q>
class CatalogueEngine : public qelcGenericNative<T, Q> {
public:
    explicit CatalogueEngine(float rate = 44100.0f) : qelcGenericNative<T, Q>(nullptr)
    {
        qvRegisterCatalogue(this->getStock());
        this->setExternalSampleRate(rate);
        this->setChannels(2);
    }
};

// A module made through the catalogue, with its engine.
template <typename M>
struct ModuleUnderTest {
    using T = typename M::Sample;
    static constexpr int Q = std::is_same<T, double>::value ? 1 : 0;
    std::unique_ptr<CatalogueEngine<T, Q>> engine = std::make_unique<CatalogueEngine<T, Q>>();
    std::unique_ptr<qelcModuleCore<T, Q>> module;

    explicit ModuleUnderTest(const char* name) { module.reset(engine->createNewModule(name)); }
    M& operator*() { return *static_cast<M*>(module.get()); }
    M* operator->() { return static_cast<M*>(module.get()); }

    std::vector<unsigned char> record()
    {
        std::unique_ptr<char[]> bytes(module->OnGetPreset());
        return std::vector<unsigned char>(bytes.get(), bytes.get() + module->OnGetPresetSize());
    }
    // Runs the channels through the module in blocks of block frames.
    void run(std::vector<std::vector<T>>& channels, int block = 512)
    {
        const int channelCount = static_cast<int>(channels.size());
        const int n = static_cast<int>(channels[0].size());
        const qelAudioFloatModes floatModes;  // as the engine runs its blocks
        qelSafeStorage<T> buffers[2];
        for (int start = 0; start < n; start += block) {
            const int m = std::min(block, n - start);
            for (int c = 0; c < channelCount; ++c) buffers[c].attach(channels[c].data() + start, m);
            module->processSamples(buffers, m, channelCount);
        }
        for (auto& b : buffers) b.attach(nullptr, 0);
    }
    // Gain in dB of a sine at hz through channel 0 (one second settles, one is measured).
    double gainDb(double hz)
    {
        const double rate = module->getSampleRate();
        const size_t n = static_cast<size_t>(rate) * 2;
        std::vector<std::vector<T>> x{qvdsp::sine<T>(0.25, hz, rate, n)};
        run(x);
        return qvdsp::toDb(qvdsp::amplitudeAt(x[0], n / 2, hz, rate) / 0.25);
    }
};

// Little-endian record bytes written by hand.
inline void putInt(std::vector<unsigned char>& bytes, size_t offset, int32_t v)
{
    std::memcpy(bytes.data() + offset, &v, 4);
}
inline void putFloat(std::vector<unsigned char>& bytes, size_t offset, float v)
{
    std::memcpy(bytes.data() + offset, &v, 4);
}
inline float getFloat(const std::vector<unsigned char>& bytes, size_t offset)
{
    float v;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}
// A filter band record (36 bytes): frequency, band gain, Q, output gain, type.
inline void putBand(std::vector<unsigned char>& bytes, size_t offset, float hz, float dB, float q, int type)
{
    putFloat(bytes, offset, hz);
    putFloat(bytes, offset + 4, dB);
    putFloat(bytes, offset + 8, q);
    putFloat(bytes, offset + 12, 0.0f);
    putInt(bytes, offset + 16, type);
}

}  // namespace qvtest_module
