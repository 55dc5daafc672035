#include "qelFftConvTestSupport.h"

#include "primitives/qelConvolver/qelConvolver.h"

#include "primitives/qelmmFileHandling/qelmmFileHandling.h"
#include "tests/primitives/qelmmFileHandling/waveBytes.h"
#include "tests/support/qvTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

using namespace fftconvtest;

namespace {

std::vector<std::string>& notices()
{
    static std::vector<std::string> recorded;
    return recorded;
}

void recordNotice(const std::string& text) { notices().push_back(text); }

// A shared root in a fresh temporary folder, with its reverbs folder.
class LoadingFixture {
public:
    LoadingFixture()
    {
        std::filesystem::create_directories(root.path() + "/reverbs/sub");
        qelSetConvolverNoticeSink(&recordNotice);
        notices().clear();
        qvtest::clearMessages();
    }
    ~LoadingFixture() { qelSetConvolverNoticeSink(nullptr); }

    wxString base() const { return wxString(root.path() + "/reverbs/"); }
    std::string reverb(const std::string& name) const { return root.path() + "/reverbs/" + name; }
    const std::string& rootPath() const { return root.path(); }

    static void write(const std::string& path, const std::vector<float>& interleaved, int channels, int rate)
    {
        ASSERT_TRUE(qelWriteFloatWave(wxString(path), interleaved.data(),
                                      static_cast<int>(interleaved.size()) / channels, channels, rate, QEL_MM_RIFF));
    }

    static FFT_CONVOLVER_SET record(const std::string& name, bool relative, bool halfRate = false, float wet = 5)
    {
        FFT_CONVOLVER_SET set;
        std::strncpy(set.fileName, name.c_str(), sizeof set.fileName - 1);
        set.relativePath = relative ? 2006 : 0;
        set.halfRate = halfRate ? 2006 : 0;
        set.wet = wet;
        return set;
    }

private:
    qvtest::TempDir root;
};

template <typename T>
class FftConvLoading : public ::testing::Test {};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(FftConvLoading, SampleTypes);

TYPED_TEST(FftConvLoading, StereoWaveIsTrimmedAndEachChannelNormalised)
{
    using T = TypeParam;
    LoadingFixture fx;
    // 300 frames under the lead level, the impulse (left loud, right 20 dB down),
    // a tail that decays through the tail level, then silence.
    const int lead = 300, body = 3000, total = 6000;
    std::vector<float> left(total, 0.0f), right(total, 0.0f);
    const std::vector<float> hiss = noise(total, 31, 0.02f);
    for (int i = 0; i < lead; i++) left[static_cast<size_t>(i)] = right[static_cast<size_t>(i)] = hiss[static_cast<size_t>(i)];
    const std::vector<float> shape = noise(body, 32);
    for (int i = 0; i < body; i++) {
        const float env = std::exp(-12.0f * i / body);
        left[static_cast<size_t>(lead + i)] = 0.8f * env * shape[static_cast<size_t>(i)];
        right[static_cast<size_t>(lead + i)] = 0.08f * env * shape[static_cast<size_t>(body - 1 - i)];
    }
    left[lead] = 0.8f;
    const float leadLevel = 0.024801338f, tailLevel = 0.000015255457f;
    int first = -1, last = -1;
    for (int i = 0; i < total; i++) {
        const float a = std::fabs(left[static_cast<size_t>(i)]), b = std::fabs(right[static_cast<size_t>(i)]);
        if (first < 0 && (a > leadLevel || b > leadLevel)) first = i;
        if (first >= 0 && (a > tailLevel || b > tailLevel)) last = i;
    }
    ASSERT_EQ(first, lead);
    ASSERT_LT(last, lead + body);
    std::vector<float> interleaved;
    for (int i = 0; i < total; i++) {
        interleaved.push_back(left[static_cast<size_t>(i)]);
        interleaved.push_back(right[static_cast<size_t>(i)]);
    }
    LoadingFixture::write(fx.reverb("sub/stereo.wav"), interleaved, 2, 44100);

    Conv<T> conv;
    const FFT_CONVOLVER_SET set = LoadingFixture::record("sub/stereo.wav", true);
    conv.setup(44100.0f, &set, fx.base());
    EXPECT_TRUE(notices().empty());
    EXPECT_TRUE(qvtest::messages().empty());
    const int frames = last - first + 1;
    ASSERT_EQ(conv.getPreparedFrames(), frames);
    EXPECT_EQ(conv.getPartitionCount(), frames / kB + 1);
    EXPECT_EQ(conv.getWetGain(), 0.5f);
    EXPECT_EQ(conv.getStreamChannels(), 2);
    for (int c = 0; c < 2; c++) {
        const std::vector<double> p = preparedImpulse<T>(conv, c, 44100);
        EXPECT_NEAR(rms(p), 0.00173982, 0.00173982 * 1e-5) << c;
        // Same rates: the trimmed samples only change by the channel's gain.
        const std::vector<float>& src = c == 0 ? left : right;
        const double gain = p[0] / src[static_cast<size_t>(first)];
        for (int i = 0; i < frames; i += 97)
            ASSERT_NEAR(p[static_cast<size_t>(i)], gain * src[static_cast<size_t>(first + i)], 1e-6 * 0.00173982 * 50) << c << " " << i;
    }
}

TYPED_TEST(FftConvLoading, PartitionCountFollowsThePreparedLength)
{
    using T = TypeParam;
    LoadingFixture fx;
    for (int frames : {255, 256}) {
        LoadingFixture::write(fx.reverb("flat.wav"), std::vector<float>(static_cast<size_t>(frames) * 2, 0.5f), 2, 44100);
        Conv<T> conv;
        const FFT_CONVOLVER_SET set = LoadingFixture::record("flat.wav", true);
        conv.setup(44100.0f, &set, fx.base());
        EXPECT_EQ(conv.getPreparedFrames(), frames);
        EXPECT_EQ(conv.getPartitionCount(), frames == 256 ? 2 : 1) << frames;
    }
}

TYPED_TEST(FftConvLoading, ImpulseIsResampledToTheProcessingOrHalfRate)
{
    using T = TypeParam;
    LoadingFixture fx;
    std::vector<float> mono(4800);
    for (size_t i = 0; i < mono.size(); i++) mono[i] = 0.5f * std::exp(-3.0f * i / 4800.0f) * (i % 7 == 0 ? 1.0f : -0.3f);
    LoadingFixture::write(fx.reverb("mono48k.wav"), mono, 1, 48000);
    struct Case {
        float rate;
        bool half;
        int frames;
    };
    for (const Case& c : {Case{48000, false, 4800}, Case{44100, false, static_cast<int>(4800 * (44100.0f / 48000.0f))},
                          Case{96000, true, 4800}, Case{44100, true, static_cast<int>(4800 * (22050.0f / 48000.0f))}}) {
        Conv<T> conv;
        const FFT_CONVOLVER_SET set = LoadingFixture::record("mono48k.wav", true, c.half);
        conv.setup(c.rate, &set, fx.base());
        EXPECT_EQ(conv.getPreparedFrames(), c.frames) << c.rate << " " << c.half;
        EXPECT_EQ(conv.isHalfRate(), c.half);
        // A mono file serves both channels.
        for (int p = 0; p < conv.getHeadPartitionCount(); p++)
            ASSERT_EQ(std::memcmp(conv.getImpulsePartition(0, p), conv.getImpulsePartition(1, p), sizeof(T) * kN), 0);
    }
}

TYPED_TEST(FftConvLoading, FailedReloadKeepsTheImpulseAndItsHalfRateFlagAndPostsTheFailure)
{
    using T = TypeParam;
    LoadingFixture fx;
    LoadingFixture::write(fx.reverb("room.wav"), decayingImpulse(1000, 33), 1, 44100);
    Conv<T> conv;
    const FFT_CONVOLVER_SET good = LoadingFixture::record("room.wav", true, true, 2);
    conv.setup(44100.0f, &good, fx.base());
    ASSERT_TRUE(conv.isHalfRate());
    const int partitions = conv.getPartitionCount();
    const std::vector<T> before(conv.getImpulsePartition(0, 0), conv.getImpulsePartition(0, 0) + kN);

    struct Case {
        const char* name;
        bool relative;
        bool readerReports;  // the wave reader shows its own box for a damaged or odd file
    };
    const std::string outside = fx.rootPath() + "/outside.wav";
    LoadingFixture::write(outside, decayingImpulse(100, 34), 1, 44100);
    LoadingFixture::write(fx.reverb("quad.wav"), std::vector<float>(400, 0.5f), 4, 44100);
    for (const Case& c : {Case{"missing.wav", true, false}, Case{"../outside.wav", true, false},
                          Case{"sub/../../outside.wav", false, false}, Case{"quad.wav", true, true}, Case{"", true, false},
                          Case{"sub", true, false}}) {
        notices().clear();
        qvtest::clearMessages();
        const FFT_CONVOLVER_SET bad = LoadingFixture::record(c.name, c.relative, false, 7);
        conv.setup(44100.0f, &bad, fx.base());
        // The convolver itself never shows a box: it runs under the engine's lock.
        for (const qvtest::RecordedMessage& m : qvtest::messages())
            EXPECT_EQ(m.text.find("Could not load file"), std::string::npos) << m.text;
        EXPECT_EQ(qvtest::messages().size(), c.readerReports ? 1u : 0u) << c.name;
        ASSERT_EQ(notices().size(), 1u) << c.name;
        EXPECT_EQ(notices()[0].rfind("Could not load file ", 0), 0u) << notices()[0];
        EXPECT_NE(notices()[0].find(c.name), std::string::npos) << notices()[0];
        // The new record and wet level apply; the impulse and its rate stay.
        EXPECT_EQ(conv.getWetGain(), 0.7f);
        EXPECT_EQ(conv.getSettings().halfRate, 0);
        EXPECT_TRUE(conv.isHalfRate()) << c.name;
        EXPECT_EQ(conv.getPartitionCount(), partitions);
        EXPECT_EQ(std::vector<T>(conv.getImpulsePartition(0, 0), conv.getImpulsePartition(0, 0) + kN), before);
    }
}

TYPED_TEST(FftConvLoading, SamplesThatAreNotFiniteOrFarBeyondFullScaleAreRefusedAndThePreviousImpulseStays)
{
    using T = TypeParam;
    LoadingFixture fx;
    const std::vector<float> h = decayingImpulse(2000, 41);
    LoadingFixture::write(fx.reverb("room.wav"), h, 1, 44100);
    Conv<T> conv;
    const FFT_CONVOLVER_SET good = LoadingFixture::record("room.wav", true);
    conv.setup(44100.0f, &good, fx.base());
    ASSERT_EQ(notices().size(), 0u);
    const std::vector<T> before(conv.getImpulsePartition(0, 0), conv.getImpulsePartition(0, 0) + kN);

    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 1e30f, std::numeric_limits<float>::max(),
                         -std::numeric_limits<float>::max(), 2.0f * kQelImpulseMaxMagnitude};
    for (const float value : bad) {
        std::vector<float> damaged = h;
        damaged[700] = value;
        LoadingFixture::write(fx.reverb("bad.wav"), damaged, 1, 44100);
        notices().clear();
        const FFT_CONVOLVER_SET set = LoadingFixture::record("bad.wav", true);
        conv.setup(44100.0f, &set, fx.base());
        ASSERT_EQ(notices().size(), 1u) << value;
        EXPECT_EQ(notices()[0], "Could not load file " + fx.reverb("bad.wav")) << value;
        EXPECT_EQ(std::vector<T>(conv.getImpulsePartition(0, 0), conv.getImpulsePartition(0, 0) + kN), before)
            << value;
        // From memory the same test holds.
        EXPECT_FALSE(conv.loadImpulse(damaged.data(), 2000, 1, 44100.0f, 44100.0f, false)) << value;
        std::vector<T> x(4096, T(0));
        x[0] = T(1);
        T* io[2] = {x.data(), nullptr};
        conv.process(io, 4096, 1);
        for (T v : x) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < T(2)) << value;
    }

    // Far above full scale but within the bound, the impulse is only a level: it
    // normalises to the same impulse.
    std::vector<float> loud = h;
    for (float& v : loud) v *= 0.5f * kQelImpulseMaxMagnitude;
    LoadingFixture::write(fx.reverb("loud.wav"), loud, 1, 44100);
    notices().clear();
    const FFT_CONVOLVER_SET set = LoadingFixture::record("loud.wav", true);
    conv.setup(44100.0f, &set, fx.base());
    EXPECT_TRUE(notices().empty());
    const std::vector<T> after(conv.getImpulsePartition(0, 0), conv.getImpulsePartition(0, 0) + kN);
    for (size_t i = 0; i < static_cast<size_t>(kN); i++) {
        const double expected = static_cast<double>(before[i]);
        EXPECT_NEAR(static_cast<double>(after[i]), expected, 1e-4 * std::fabs(expected) + 1e-9);
    }
}

// A header's rate never sizes the reverb: a rate no impulse has is refused with
// the wave layer's one message, before anything is resampled, and the impulse
// that played stays; a file at the lowest rate the engine runs at loads, or is
// refused when brought to the processing rate it would exceed the longest
// impulse prepared.
TYPED_TEST(FftConvLoading, AStatedRateNoImpulseHasIsRefusedAndThePreviousImpulseStays)
{
    using T = TypeParam;
    LoadingFixture fx;
    LoadingFixture::write(fx.reverb("room.wav"), decayingImpulse(2000, 43), 1, 44100);
    Conv<T> conv;
    const FFT_CONVOLVER_SET good = LoadingFixture::record("room.wav", true);
    conv.setup(48000.0f, &good, fx.base());
    ASSERT_TRUE(notices().empty());
    const int frames = conv.getPreparedFrames();
    const std::vector<T> before(conv.getImpulsePartition(0, 0), conv.getImpulsePartition(0, 0) + kN);
    struct Case {
        int bits, frames;
        uint32_t rate;
        bool readerReports;
    };
    for (const Case& c : {Case{16, 100, 1, true}, Case{64, 600, 1, true}, Case{32, 1000, 8, true},
                          Case{32, 1000, 200, true}, Case{32, 1000000, 8000, false}}) {
        SCOPED_TRACE(c.rate);
        ASSERT_TRUE(qvtest::writeFile(fx.reverb("stated.wav"), wavebytes::decayingWave(c.bits, c.frames, 1, c.rate)));
        notices().clear();
        qvtest::clearMessages();
        const FFT_CONVOLVER_SET set = LoadingFixture::record("stated.wav", true);
        conv.setup(48000.0f, &set, fx.base());
        ASSERT_EQ(qvtest::messages().size(), c.readerReports ? 1u : 0u);
        if (c.readerReports) {
            EXPECT_NE(qvtest::messages()[0].text.find("declares a sample rate of " + std::to_string(c.rate) + " Hz"),
                      std::string::npos)
                << qvtest::messages()[0].text;
        }
        ASSERT_EQ(notices().size(), 1u);
        EXPECT_EQ(notices()[0], "Could not load file " + fx.reverb("stated.wav"));
        EXPECT_EQ(conv.getPreparedFrames(), frames);
        EXPECT_EQ(std::vector<T>(conv.getImpulsePartition(0, 0), conv.getImpulsePartition(0, 0) + kN), before);
        // From memory the rate is refused alike.
        const std::vector<float> h = decayingImpulse(c.frames < 4000 ? c.frames : 4000, 44);
        const int count = static_cast<int>(h.size());
        EXPECT_EQ(conv.loadImpulse(h.data(), count, 1, static_cast<float>(c.rate), 48000.0f, false), c.rate >= 8000);
        conv.setup(48000.0f, &good, fx.base());
    }
    notices().clear();
    ASSERT_TRUE(qvtest::writeFile(fx.reverb("stated.wav"), wavebytes::decayingWave(32, 100000, 2, 8000)));
    const FFT_CONVOLVER_SET lowest = LoadingFixture::record("stated.wav", true);
    conv.setup(48000.0f, &lowest, fx.base());
    EXPECT_TRUE(notices().empty());
    EXPECT_EQ(conv.getPreparedFrames(), 600000);
}

TYPED_TEST(FftConvLoading, NamesResolveUnderTheReverbsFolderUnlessAbsolute)
{
    using T = TypeParam;
    LoadingFixture fx;
    LoadingFixture::write(fx.reverb("sub/a.wav"), decayingImpulse(600, 35), 1, 44100);
    const std::string absolute = fx.rootPath() + "/elsewhere.wav";
    LoadingFixture::write(absolute, decayingImpulse(1300, 36), 1, 44100);
    struct Case {
        std::string name;
        bool relative;
        int frames;
    };
    for (const Case& c : {Case{"sub/a.wav", true, 600}, Case{"./sub/../sub/a.wav", true, 600}, Case{"sub/a.wav", false, 600},
                          Case{absolute, false, 1300}}) {
        notices().clear();
        Conv<T> conv;
        const FFT_CONVOLVER_SET set = LoadingFixture::record(c.name, c.relative);
        conv.setup(44100.0f, &set, fx.base());
        EXPECT_TRUE(notices().empty()) << c.name;
        EXPECT_EQ(conv.getPreparedFrames(), c.frames) << c.name;
    }
    EXPECT_EQ(Conv<T>::resolveImpulsePath(LoadingFixture::record("../x.wav", true), fx.base()), wxString());
    EXPECT_EQ(Conv<T>::resolveImpulsePath(LoadingFixture::record("a/b.wav", true), "/r/"), wxString("/r/a/b.wav"));
}

TYPED_TEST(FftConvLoading, LongFilesAreCutToAMillionFramesAndTheRecordIsCopiedWhole)
{
    using T = TypeParam;
    LoadingFixture fx;
    std::vector<float> longFile(1500000, 0.25f);
    LoadingFixture::write(fx.reverb("long.wav"), longFile, 1, 44100);
    FFT_CONVOLVER_SET set = LoadingFixture::record("long.wav", true);
    set.spare = 77;
    for (int i = 0; i < 16; i++) set.reserved[i] = i + 1;
    Conv<T> conv;
    conv.setup(44100.0f, &set, fx.base());
    EXPECT_TRUE(notices().empty());
    EXPECT_EQ(conv.getPreparedFrames(), 1000000);
    EXPECT_EQ(conv.getPartitionCount(), 1000000 / kB + 1);
    EXPECT_EQ(std::memcmp(&conv.getSettings(), &set, sizeof set), 0);
}

TYPED_TEST(FftConvLoading, WetLevelOfTheRecordIsCleaned)
{
    using T = TypeParam;
    LoadingFixture fx;
    struct Case {
        float wet;
        float gain;
    };
    for (const Case& c : {Case{std::nanf(""), 0.05f}, Case{INFINITY, 0.05f}, Case{1e-40f, 0.0f}, Case{10.0f, 1.0f}}) {
        Conv<T> conv;
        const FFT_CONVOLVER_SET set = LoadingFixture::record("none.wav", true, false, c.wet);
        conv.setup(44100.0f, &set, fx.base());
        EXPECT_EQ(conv.getWetGain(), c.gain);
        EXPECT_EQ(conv.getDryGain(), 1.0f - c.gain);
    }
}

}  // namespace
