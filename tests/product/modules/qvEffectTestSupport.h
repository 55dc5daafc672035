// Shared pieces of the effect module tests: an engine of either precision with
// the whole catalogue, and a module made through it that runs sample vectors.
#pragma once

#include "product/engine/QvKxNative.h"
#include "tests/support/qvDsp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace qvtest_fx {

template <typename T, int Q>
class EffectEngine : public qelcGenericNative<T, Q> {
public:
    EffectEngine() : qelcGenericNative<T, Q>(nullptr)
    {
        qvRegisterCatalogue(this->getStock());
        this->setExternalSampleRate(44100.0f);
        this->setChannels(2);
    }
};

// A module of the catalogue with its engine; M is its class on (T, Q).
template <typename M>
struct EffectUnderTest;
template <template <typename, int> class M, typename T, int Q>
struct EffectUnderTest<M<T, Q>> {
    std::unique_ptr<EffectEngine<T, Q>> engine = std::make_unique<EffectEngine<T, Q>>();
    std::unique_ptr<qelcModuleCore<T, Q>> core;
    M<T, Q>* module = nullptr;

    explicit EffectUnderTest(const char* name)
    {
        core.reset(engine->createNewModule(name));
        module = dynamic_cast<M<T, Q>*>(core.get());
    }
    M<T, Q>& operator*() { return *module; }
    M<T, Q>* operator->() { return module; }
    float rate() { return module->getSampleRate(); }

    // Runs the channels through the module in blocks of 256.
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
    std::vector<T> runMono(std::vector<T> x)
    {
        std::vector<std::vector<T>> c{std::move(x)};
        run(c);
        return c[0];
    }
};

template <typename T>
std::vector<T> noise(size_t n, unsigned seed, double amplitude = 0.5)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> u(-amplitude, amplitude);
    std::vector<T> x(n);
    for (T& v : x) v = static_cast<T>(u(random));
    return x;
}

template <typename T>
std::vector<T> impulse(size_t n, T height = T(1))
{
    std::vector<T> x(n, T(0));
    x[0] = height;
    return x;
}

}  // namespace qvtest_fx

// Both engines, for typed tests: the float one at 44.1 kHz, the double one at 176.4 kHz.
template <typename T>
struct QvEngineOf {
    static constexpr int Q = std::is_same<T, double>::value ? 1 : 0;
};
