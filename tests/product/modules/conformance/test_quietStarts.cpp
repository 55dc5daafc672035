// Every module of the catalogue starts without a thump, in both engines: after
// an insert while audio runs, after the engine's state is loaded again (a
// program load) and after a stream start, with -70 dBFS noise at the input as a
// guitar cable gives, no 20 ms window of the first two seconds lies more than
// 1 dB above the module's settled output on the same noise, or above -60 dBFS,
// whichever is higher. And settling is only time passing: a module the engine
// settled plays exactly as one prepared in place that was fed the same silence.
#include "primitives/qelFile/qelFolders.h"
#include "tests/product/modules/conformance/qvConformanceSupport.h"
#include "tests/support/qvTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace qvtest_conformance;

constexpr int kHostRate = 44100;
constexpr int kBlock = 256;
constexpr int kWindow = kHostRate / 50;  // 20 ms
constexpr int kWindows = 100;            // the first two seconds
constexpr double kNoisePeak = 3.1622777e-4;  // -70 dBFS
constexpr double kFloorDb = -60.0;
constexpr double kMarginDb = 1.0;

double toDb(double peak) { return peak > 0.0 ? 20.0 * std::log10(peak) : -400.0; }

// Measured departures, each for its module to shed. The float Meridian preamp's
// output on -70 dBFS noise is mostly its own rounding noise (about -59 dBFS; the
// 64-bit engine's is below -60): for about a second after the noise begins it
// runs up to 2.3 dB above its level later on. It does so alike without any
// engine event, after any length of silence (a module fed 5 s of silence and
// then noise directly), so it is how that model answers a player starting, not
// a start transient.
struct Departure {
    const char* name;
    int precision;  // 0: 32-bit engine, 1: 64-bit engine
    double marginDb;
};
const Departure kDepartures[] = {
    {"pre_harlundMeridian", 0, 3.0},
};

double marginOf(const std::string& name, int precision)
{
    for (const Departure& d : kDepartures)
        if (name == d.name && precision == d.precision) return d.marginDb;
    return kMarginDb;
}

// The shipped engine with the whole catalogue, run by a host at 44.1 kHz stereo
// in blocks of 256 frames.
template <typename T, int Q>
class Host {
public:
    explicit Host(unsigned seed) : random(seed)
    {
        engine.LoadModuleCoreList();
        engine.setExternalSampleRate(static_cast<float>(kHostRate));
        engine.setChannels(2);
        engine.prepareProcessing();
        engine.OnStartStream();
    }
    // Runs frames of a noise passage (seeded: the same seed gives the same
    // noise) and answers the peak of each 20 ms window of the output.
    std::vector<double> play(int frames, unsigned passage)
    {
        std::minstd_rand noise(passage);
        std::uniform_real_distribution<float> sample(-static_cast<float>(kNoisePeak), static_cast<float>(kNoisePeak));
        std::vector<double> windows;
        double peak = 0.0;
        int inWindow = 0;
        for (int done = 0; done < frames; done += kBlock) {
            for (int c = 0; c < 2; ++c)
                for (float& x : in[c]) x = sample(noise);
            float* inputs[2] = {in[0].data(), in[1].data()};
            float* outputs[2] = {out[0].data(), out[1].data()};
            engine.processReplacing32bit(inputs, outputs, kBlock);
            for (int i = 0; i < kBlock; ++i) {
                peak = std::max({peak, std::fabs(static_cast<double>(out[0][static_cast<size_t>(i)])),
                                 std::fabs(static_cast<double>(out[1][static_cast<size_t>(i)]))});
                if (++inWindow == kWindow) {
                    windows.push_back(peak);
                    peak = 0.0;
                    inWindow = 0;
                }
            }
        }
        return windows;
    }
    void warmUp() { play(kHostRate / 4, random()); }

    QvKxNative_lux<T, Q> engine{nullptr};
    std::minstd_rand random;
    std::vector<float> in[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
    std::vector<float> out[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
};

struct Excess {
    double worstDb = -400.0;  // largest window level above the settled level
    double worstWindowDb = -400.0;
    int badWindow = -1;       // first window over the bound
};

// The two seconds after an event, then two more of other noise, then the first
// passage again: its second run is the settled output on the same noise.
template <typename T, int Q>
Excess afterEvent(Host<T, Q>& host, double marginDb)
{
    const unsigned passage = host.random();
    const std::vector<double> first = host.play(kWindows * kWindow, passage);
    host.play(kWindows * kWindow, host.random());
    const std::vector<double> settled = host.play(kWindows * kWindow, passage);
    Excess e;
    for (size_t w = 0; w < first.size(); ++w) {
        const double level = toDb(first[w]);
        const double over = level - toDb(settled[w]);
        if (level > kFloorDb && over > e.worstDb) e.worstDb = over;
        e.worstWindowDb = std::max(e.worstWindowDb, level);
        if (e.badWindow < 0 && level > std::max(toDb(settled[w]) + marginDb, kFloorDb)) e.badWindow = static_cast<int>(w);
    }
    return e;
}

template <typename T, int Q>
void startsQuietly(const std::string& name)
{
    const char* engineName = Q ? "64-bit engine" : "32-bit engine";
    SCOPED_TRACE(engineName);
    Host<T, Q> host(17);
    const int index = host.engine.findFirstFromStock(name.c_str());
    ASSERT_GE(index, 0);
    const double margin = marginOf(name, Q);
    auto report = [&](const char* event, const Excess& e) {
        std::printf("quiet start %s (%s) after %s: loudest window %.1f dBFS, worst excess over settled %.1f dB\n",
                    name.c_str(), engineName, event, e.worstWindowDb, e.worstDb);
        EXPECT_LT(e.badWindow, 0) << "after " << event << ": window " << e.badWindow << " (of 20 ms) thumps";
    };

    host.warmUp();
    host.engine.insertModuleLast(index);
    ASSERT_EQ(1, host.engine.getCurrentModuleNumber());
    report("an insert while audio runs", afterEvent(host, margin));

    char* blob = nullptr;
    int size = 0;
    ASSERT_TRUE(host.engine.getPreset(&blob, &size));
    std::unique_ptr<char[]> owned(blob);
    ASSERT_TRUE(host.engine.setPreset(blob, size, false));
    ASSERT_EQ(1, host.engine.getCurrentModuleNumber());
    report("a program load", afterEvent(host, margin));

    host.engine.OnStopStream();
    host.engine.unprepareProcessing();
    host.engine.prepareProcessing();
    host.engine.OnStartStream();
    report("a stream start", afterEvent(host, margin));
}

// A module the engine settled, against one prepared in place and fed the same
// silence in the same blocks: both then play the same noise bit for bit.
template <typename T, int Q>
void settlingIsTimePassing(const std::string& name)
{
    SCOPED_TRACE(Q ? "64-bit engine" : "32-bit engine");
    Unit<T, Q> settled(name);
    Unit<T, Q> fed(name);
    ASSERT_NE(settled.module, nullptr);
    ASSERT_NE(fed.module, nullptr);
    settled.module->setCurrentProcessingChannels(2);
    fed.module->setCurrentProcessingChannels(2);
    settled.module->prepareDetached();
    const long samples = settled.module->getSettledSamples();
    fed.module->prepare();
    for (long done = 0; done < samples; done += 512) {
        const int n = static_cast<int>(std::min<long>(512, samples - done));
        for (auto& d : fed.data) std::fill(d.begin(), d.end(), T(0));
        qelSafeStorage<T> channels[2];
        for (int c = 0; c < 2; ++c) channels[c].attach(fed.data[c].data(), n);
        fed.module->processSamples(channels, n, 2);
        for (auto& c : channels) c.attach(nullptr, 0);
    }
    std::printf("settling %s (%s): %.0f ms\n", name.c_str(), Q ? "double" : "float",
                1000.0 * static_cast<double>(samples) / settled.module->getSampleRate());
    for (int block = 0; block < 40; ++block) {
        std::minstd_rand noise(static_cast<unsigned>(block + 1));
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i) {
                const T x = static_cast<T>(int(noise() % 2001) - 1000) * T(1e-4);
                settled.data[c][static_cast<size_t>(i)] = x;
                fed.data[c][static_cast<size_t>(i)] = x;
            }
        settled.runBlock();
        fed.runBlock();
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ(settled.data[c], fed.data[c]) << "block " << block << ", channel " << c;
    }
}

class QuietStart : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        qvtest::clearMessages();
        savedResources = g_resourceDirectory;
        g_resourceDirectory = resources.path();
    }
    void TearDown() override
    {
        g_resourceDirectory = savedResources;
        EXPECT_TRUE(qvtest::messages().empty());
    }
    qvtest::TempDir resources;
    std::string savedResources;
};

TEST_P(QuietStart, NoThumpAfterAnInsertAProgramLoadOrAStreamStart)
{
    startsQuietly<float, 0>(GetParam());
    startsQuietly<double, 1>(GetParam());
}

TEST_P(QuietStart, SettlingPlaysAsTheSameTimeOfSilenceInTheChain)
{
    settlingIsTimePassing<float, 0>(GetParam());
    settlingIsTimePassing<double, 1>(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Catalogue, QuietStart, ::testing::ValuesIn(catalogueNames()), testName);

}  // namespace
