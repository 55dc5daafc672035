// Shared pieces of the tool-module tests: an engine of either precision with
// the whole catalogue, a module made through it, block runs, and a recording
// panel that the tuners need before they measure anything.
#pragma once

#include "primitives/qelBase/qelFloatModes.h"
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

    // Runs the channels through the module in blocks of block samples; allocates nothing.
    void run(std::vector<std::vector<T>>& channels, int block = 256)
    {
        T* data[2] = {channels[0].data(), channels.size() > 1 ? channels[1].data() : nullptr};
        runArrays(data, static_cast<int>(channels.size()), static_cast<int>(channels[0].size()), block);
    }
    // One channel, in place.
    void runMono(std::vector<T>& x, int block = 256)
    {
        T* data[2] = {x.data(), nullptr};
        runArrays(data, 1, static_cast<int>(x.size()), block);
    }
    void runArrays(T* const* data, int channelCount, int n, int block)
    {
        const qelAudioFloatModes floatModes;  // as the engine runs its blocks
        qelSafeStorage<T> buffers[2];
        for (int start = 0; start < n; start += block) {
            const int m = std::min(block, n - start);
            for (int c = 0; c < channelCount; ++c) buffers[c].attach(data[c] + start, m);
            module->processSamples(buffers, m, channelCount);
        }
        for (auto& b : buffers) b.attach(nullptr, 0);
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

// A plucked-string-like tone: harmonics 1 to 8 of hz at amplitudes 0.5 / k,
// each decaying k times faster than the fundamental's 2 s, over seeded noise
// 60 dB below the tone's start.
template <typename T>
std::vector<T> pluckedTone(double hz, double rate, double seconds, unsigned seed = 1)
{
    const size_t n = static_cast<size_t>(rate * seconds);
    std::vector<T> x(n);
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        double v = 0;
        for (int k = 1; k <= 8; ++k)
            v += 0.5 / k * std::exp(-t * k / 2.0) * std::sin(2 * M_PI * k * hz * t + 0.7 * k);
        state = state * 1664525u + 1013904223u;
        const double noise = (static_cast<double>(state >> 8) / 8388608.0 - 1.0) * 1e-3;
        x[i] = static_cast<T>(v + noise);
    }
    return x;
}

// hz moved by a number of cents.
inline double detuned(double hz, double cents) { return hz * std::pow(2.0, cents / 1200.0); }

// The level law's dB of a linear ratio (8.656 ln).
inline double lawDb(double ratio) { return 8.656 * std::log(ratio); }

}  // namespace qvtest_utl
