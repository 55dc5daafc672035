// Shared pieces of the effect module tests: an engine of one precision with the
// whole catalogue, a module made through it, block runs and record byte access.
#pragma once

#include "product/engine/QvKxNative.h"
#include "tests/support/qvDsp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace qvtest_fx {

template <typename T, int Q>
class FxEngine : public qelcGenericNative<T, Q> {
public:
    FxEngine() : qelcGenericNative<T, Q>(nullptr)
    {
        qvRegisterCatalogue(this->getStock());
        this->setExternalSampleRate(44100.0f);
        this->setChannels(2);
    }
};

// The module's rate: 44.1 kHz in the 32-bit engine, four times that in the 64-bit one.
template <int Q>
constexpr double kRate = Q == 0 ? 44100.0 : 176400.0;

template <typename T, int Q>
struct FxUnit {
    std::unique_ptr<FxEngine<T, Q>> engine = std::make_unique<FxEngine<T, Q>>();
    std::unique_ptr<qelcModuleCore<T, Q>> module;

    explicit FxUnit(const char* name) { module.reset(engine->createNewModule(name)); }
    template <typename M>
    M& as()
    {
        return *static_cast<M*>(module.get());
    }
    // Runs the channels through the module in blocks of up to block frames.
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
    // One channel through the module; answers the output.
    std::vector<T> runMono(std::vector<T> x, int block = 256)
    {
        std::vector<std::vector<T>> c{std::move(x)};
        run(c, block);
        return c[0];
    }
    float readFloat(int id)
    {
        float v = -12345.0f;
        module->paramFromCore(id, v);
        return v;
    }
    std::vector<unsigned char> record()
    {
        std::unique_ptr<char[]> bytes(module->OnGetPreset());
        return std::vector<unsigned char>(bytes.get(), bytes.get() + module->OnGetPresetSize());
    }
};

// Little-endian float and int at a byte offset of a record image.
inline float floatAt(const std::vector<unsigned char>& b, size_t at)
{
    uint32_t u = 0;
    for (int k = 0; k < 4; ++k) u |= uint32_t(b[at + k]) << (8 * k);
    float v;
    std::memcpy(&v, &u, 4);
    return v;
}
inline int32_t intAt(const std::vector<unsigned char>& b, size_t at)
{
    uint32_t u = 0;
    for (int k = 0; k < 4; ++k) u |= uint32_t(b[at + k]) << (8 * k);
    return static_cast<int32_t>(u);
}

template <typename T>
double peakOf(const std::vector<T>& y, size_t from)
{
    double m = 0;
    for (size_t i = from; i < y.size(); ++i) m = std::max(m, std::abs(static_cast<double>(y[i])));
    return m;
}

// The two engines as typed-test parameters.
struct Engine32 {
    using T = float;
    static constexpr int Q = 0;
};
struct Engine64 {
    using T = double;
    static constexpr int Q = 1;
};
using BothEngines = ::testing::Types<Engine32, Engine64>;

}  // namespace qvtest_fx

