// Shared pieces of the tool-module tests: an engine of either precision with
// the whole catalogue, a module made through it, block runs, and a recording
// panel that the tuners need before they measure anything.
#pragma once

#include "product/engine/QvKxNative.h"
#include "tests/support/qvDsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace qvtest_utl {

constexpr float kLowest = -3.4028235e38f;

// The two engines: sample type and engine flag.
struct Engine32 {
    using T = float;
    static constexpr int Q = 0;
};
struct Engine64 {
    using T = double;
    static constexpr int Q = 1;
};
using Engines = ::testing::Types<Engine32, Engine64>;

template <typename T, int Q>
class ToolEngine : public qelcGenericNative<T, Q> {
public:
    explicit ToolEngine(float hostRate = 44100.0f) : qelcGenericNative<T, Q>(nullptr)
    {
        qvRegisterCatalogue(this->getStock());
        this->setExternalSampleRate(hostRate);
        this->setChannels(2);
    }
};

// A panel handle that only records; installing it is what "the panel exists"
// means to a module.
class RecordingPanel : public qelPanelHandle {
public:
    bool Destroy() override { return true; }
    void reflectPresetOnGUI(bool) override { ++reflections; }
    int reflections = 0;
};

// A module made through the catalogue, with its engine.
template <typename E>
struct ToolUnit {
    using T = typename E::T;
    static constexpr int Q = E::Q;

    explicit ToolUnit(const char* name, float hostRate = 44100.0f)
        : engine(std::make_unique<ToolEngine<T, Q>>(hostRate)), module(engine->createNewModule(name))
    {
    }
    ~ToolUnit()
    {
        if (module) module->unSetPanel();
    }
    template <typename M>
    M& as()
    {
        return *static_cast<M*>(module.get());
    }
    void openPanel() { module->setPanel(&panel); }
    void closePanel() { module->unSetPanel(); }
    double rate() { return module->getSampleRate(); }

    // Runs the channels through the module in blocks of block samples.
    void run(std::vector<std::vector<T>>& channels, int block = 256)
    {
        const int channelCount = static_cast<int>(channels.size());
        const int n = static_cast<int>(channels[0].size());
        qelSafeStorage<T> buffers[2];
        for (int start = 0; start < n; start += block) {
            const int m = std::min(block, n - start);
            for (int c = 0; c < channelCount; ++c) buffers[c].attach(channels[c].data() + start, m);
            module->processSamples(buffers, m, channelCount);
        }
        for (auto& b : buffers) b.attach(nullptr, 0);
    }
    // One channel, in place.
    void runMono(std::vector<T>& x, int block = 256)
    {
        std::vector<std::vector<T>> channels{std::move(x)};
        run(channels, block);
        x = std::move(channels[0]);
    }
    float readFloat(int id)
    {
        float v = std::numeric_limits<float>::quiet_NaN();
        module->paramFromCore(id, v);
        return v;
    }
    std::vector<unsigned char> record()
    {
        std::unique_ptr<char[]> bytes(module->OnGetPreset());
        return std::vector<unsigned char>(bytes.get(), bytes.get() + module->OnGetPresetSize());
    }
    void setRecord(const std::vector<unsigned char>& bytes)
    {
        module->OnSetPreset(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
    }

    std::unique_ptr<ToolEngine<T, Q>> engine;
    std::unique_ptr<qelcModuleCore<T, Q>> module;
    RecordingPanel panel;
};

// Little-endian fields of a raw record image, at byte offsets of the record tables.
inline float getFloat(const std::vector<unsigned char>& b, size_t at)
{
    float v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
inline void putFloat(std::vector<unsigned char>& b, size_t at, float v) { std::memcpy(b.data() + at, &v, 4); }
inline int32_t getInt(const std::vector<unsigned char>& b, size_t at)
{
    int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
inline void putInt(std::vector<unsigned char>& b, size_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); }
inline double getDouble(const std::vector<unsigned char>& b, size_t at)
{
    double v;
    std::memcpy(&v, b.data() + at, 8);
    return v;
}

// The level law's dB of a linear ratio (8.656 ln).
inline double lawDb(double ratio) { return 8.656 * std::log(ratio); }

}  // namespace qvtest_utl
