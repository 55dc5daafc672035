// Shared pieces of the effect module tests: an engine of one precision with the
// whole catalogue, a module made through it, block runs and record byte access.
#pragma once

#include "primitives/qelBase/qelFloatModes.h"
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
        const qelAudioFloatModes floatModes;  // as the engine runs its blocks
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

// A module whose per-block work runs in chunks or pipelines must give the same
// samples whatever the host's block sizes: a loud, clipping burst and a quiet
// tail, different in the two channels, run through two fresh units (prepared
// after setUp), one in blocks of 512 frames and one in uneven blocks from 1 to
// 300 frames; every sample must agree bit for bit, in mono and in stereo.
template <typename T, int Q, typename SetUp>
void expectBlockSizesDoNotMatter(const char* name, SetUp setUp)
{
    const size_t n = static_cast<size_t>(kRate<Q> / 4);
    std::vector<T> left(n), right(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate<Q>;
        const double level = t < 0.1 ? 0.8 : 0.01;
        left[i] = static_cast<T>(level * std::sin(2 * M_PI * 196.0 * t) + 0.3 * level * std::sin(2 * M_PI * 1510.0 * t));
        right[i] = static_cast<T>(0.6 * level * std::sin(2 * M_PI * 247.0 * t + 1.0));
    }
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels == 1 ? "mono" : "stereo");
        std::vector<std::vector<T>> outputs[2];
        for (int uneven : {0, 1}) {
            FxUnit<T, Q> u(name);
            ASSERT_NE(u.module, nullptr);
            setUp(*u.module);
            u.module->prepare();
            std::vector<std::vector<T>> io{left, right};
            io.resize(static_cast<size_t>(channels));
            const int sizes[] = {1, 5, 63, 64, 65, 130, 300, 2, 128, 7};
            const qelAudioFloatModes floatModes;  // as the engine runs its blocks
            qelSafeStorage<T> buffers[2];
            size_t k = 0;
            for (size_t start = 0; start < n; ++k) {
                const size_t m = std::min(n - start, static_cast<size_t>(uneven ? sizes[k % 10] : 512));
                for (int c = 0; c < channels; ++c)
                    buffers[c].attach(io[static_cast<size_t>(c)].data() + start, static_cast<int>(m));
                u.module->processSamples(buffers, static_cast<int>(m), channels);
                start += m;
            }
            for (auto& b : buffers) b.attach(nullptr, 0);
            outputs[uneven] = io;
        }
        for (int c = 0; c < channels; ++c) {
            const std::vector<T>& a = outputs[0][static_cast<size_t>(c)];
            const std::vector<T>& b = outputs[1][static_cast<size_t>(c)];
            EXPECT_GT(peakOf(a, 0), 0.0);
            for (size_t i = 0; i < n; ++i) ASSERT_EQ(a[i], b[i]) << "channel " << c << " sample " << i;
        }
    }
}

}  // namespace qvtest_fx

