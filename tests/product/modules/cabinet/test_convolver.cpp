// The cabinet stage in both engines: its record, finding and refusing impulse
// files, the convolution against a direct sum, half rate on odd blocks and the
// parameter ids.
#include "product/modules/cabinet/convolver.h"
#include "tests/product/modules/qvModuleTestSupport.h"
#include "tests/support/qvLogLines.h"
#include "tests/support/qvTest.h"

#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelmmFileHandling/qelmmFileHandling.h"
#include "tests/primitives/qelmmFileHandling/waveBytes.h"

#include <sys/stat.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

using namespace qvtest_module;

namespace {

template <typename T>
using Cabinet = ModuleUnderTest<convolver<T, std::is_same<T, double>::value ? 1 : 0>>;

template <typename T>
std::vector<T> noise(size_t n, unsigned seed, double amplitude = 0.5)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> d(-amplitude, amplitude);
    std::vector<T> x(n);
    for (T& v : x) v = static_cast<T>(d(random));
    return x;
}

// A mono 44.1 kHz impulse of 64 decaying taps written as a float WAVE file.
void writeImpulse(const std::string& path, float scale = 1.0f)
{
    std::vector<float> taps(64);
    for (size_t i = 0; i < taps.size(); i++) taps[i] = scale * static_cast<float>(std::exp(-0.1 * i) * std::cos(0.7 * i));
    qelmmFileHandling out(wxString::FromUTF8(path.c_str()), QEL_MM_RIFF, true);
    ASSERT_TRUE(out.IsOpened()) << path;
    ASSERT_TRUE(out.saveWaveData(taps.data(), static_cast<int>(taps.size()), 1, 44100));
}

// The shared folder for one test: the build's factory folder, or a fresh one.
class SharedFolder {
public:
    SharedFolder() : previous(g_sharedDirectory) { g_sharedDirectory = QUOVANE_SHARE_DIR; }
    explicit SharedFolder(const std::string& folder) : previous(g_sharedDirectory) { g_sharedDirectory = folder; }
    ~SharedFolder() { g_sharedDirectory = previous; }

private:
    std::string previous;
};

template <typename T>
class CabinetStage : public ::testing::Test {
protected:
    void SetUp() override { qvtest::clearMessages(); }
};
using Engines = ::testing::Types<float, double>;
TYPED_TEST_SUITE(CabinetStage, Engines);

TYPED_TEST(CabinetStage, FactoryRecordIsTheTableByteForByte)
{
    using T = TypeParam;
    std::vector<unsigned char> expected(1132, 0);
    const std::string name = "Default 4x12.ewav";
    for (size_t i = 0; i < name.size(); i++) expected[4 * i + 3] = static_cast<unsigned char>(name[i]);
    putInt(expected, 1024, 2006);
    putFloat(expected, 1044, 1.2f);
    putFloat(expected, 1048, 2.4f);
    putFloat(expected, 1076, 80.0f);
    putFloat(expected, 1080, 4150.0f);
    putFloat(expected, 1084, 7000.0f);
    putFloat(expected, 1088, 80.0f);
    Cabinet<T> cabinet("convolver");
    EXPECT_EQ(cabinet.record(), expected);
    EXPECT_EQ(cabinet.module->getCategory(), 3);
    EXPECT_EQ(cabinet.module->OnDefaultProcessingChannels(), 1);
    EXPECT_TRUE(cabinet.module->doesAcceptDefaultCabinets());
}

TYPED_TEST(CabinetStage, ImpulseNameRoundTripsThroughUtf32BigEndian)
{
    using T = TypeParam;
    SharedFolder shared;
    Cabinet<T> cabinet("convolver");
    const wxString name = wxString::FromUTF8("K\xC3\xA4" "fig/\xE2\x98\x83 \xF0\x9F\x8E\xB8.ewav");
    EXPECT_TRUE(cabinet.module->paramToCore(kQvIdImpulseName, name));
    const std::vector<unsigned char> bytes = cabinet.record();
    // U+00E4 at unit 1, U+1F3B8 at unit 8, all big-endian.
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 4, bytes.begin() + 8),
              (std::vector<unsigned char>{0, 0, 0, 0xE4}));
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 32, bytes.begin() + 36),
              (std::vector<unsigned char>{0, 1, 0xF3, 0xB8}));
    wxString back;
    EXPECT_TRUE(cabinet.module->paramFromCore(kQvIdImpulseName, back));
    EXPECT_EQ(back, name);
    // A record copied into another module carries the name.
    Cabinet<T> other("convolver");
    other.module->OnSetPreset(reinterpret_cast<const char*>(bytes.data()), 1132);
    EXPECT_EQ((*other).impulseName(), name);
}

TYPED_TEST(CabinetStage, StoredShelfFrequenciesBelowTenHertzTakeTheirDefaultsAtPrepare)
{
    using T = TypeParam;
    SharedFolder shared;
    struct Case {
        float stored, prepared;
    };
    for (const Case& c : {Case{5.0f, 80.0f}, Case{NAN, 80.0f}, Case{12.0f, 12.0f}, Case{-3.4e38f, 80.0f}}) {
        Cabinet<T> cabinet("convolver");
        std::vector<unsigned char> bytes = cabinet.record();
        putFloat(bytes, 1076, c.stored);
        putFloat(bytes, 1088, c.stored);
        cabinet.module->OnSetPreset(reinterpret_cast<const char*>(bytes.data()), 1132);
        cabinet.module->prepare();
        const std::vector<unsigned char> after = cabinet.record();
        EXPECT_EQ(getFloat(after, 1076), c.prepared) << c.stored;
        EXPECT_EQ(getFloat(after, 1088), c.prepared) << c.stored;
        EXPECT_EQ((*cabinet).bass.frequency, T(c.prepared));
    }
    EXPECT_TRUE(qvtest::messages().empty());
}

TYPED_TEST(CabinetStage, ConvolutionStageEqualsTheDirectSumOfTheLoadedImpulse)
{
    using T = TypeParam;
    SharedFolder shared;
    Cabinet<T> cabinet("convolver");
    cabinet.module->prepare();
    const auto* block = (*cabinet).impulseBlock();
    ASSERT_NE(block, nullptr);
    const int taps = block->getLength();
    ASSERT_GT(taps, 100);
    // The factory impulse stays within 1024 taps at 44.1 kHz (four times that in the 64-bit engine).
    EXPECT_LE(taps, cabinet.module->getSampleRate() > 50000 ? 4 * 1024 + 8 : 1024);
    EXPECT_GT(block->getBlockPartition(), 0) << "the kernel runs block by block in partitions";
    EXPECT_TRUE(qvtest::messages().empty());

    const std::vector<T> x = noise<T>(static_cast<size_t>(taps) * 3, 9);
    for (int c = 0; c < 2; c++) {
        std::vector<T> y = x;
        for (size_t start = 0; start < y.size(); start += 301)
            (*cabinet).convolveStage(y.data() + start, static_cast<int>(std::min<size_t>(301, y.size() - start)), c);
        const T* kernel = block->kernel[c].getData();
        double worst = 0;
        for (size_t n = 0; n < x.size(); n++) {
            double sum = 0;
            for (int d = 0; d < taps && d <= static_cast<int>(n); d++)
                sum += static_cast<double>(kernel[taps - 1 - d]) * static_cast<double>(x[n - static_cast<size_t>(d)]);
            worst = std::max(worst, std::abs(sum - static_cast<double>(y[n])));
        }
        // The kernel runs through transforms: within a millionth of full scale.
        const double tolerance = 1e-6;
        EXPECT_LT(worst, tolerance) << "channel " << c;
    }
}

TYPED_TEST(CabinetStage, AMissingMicrophoneFileLoadsItsTwinAndStoresTheNewName)
{
    using T = TypeParam;
    qvtest::TempDir dir;
    ASSERT_EQ(0, ::mkdir((dir.path() + "/impulses").c_str(), 0700));
    ASSERT_EQ(0, ::mkdir((dir.path() + "/impulses/Cab").c_str(), 0700));
    writeImpulse(dir.path() + "/impulses/Cab/sx57 (b).ewav");
    SharedFolder shared(dir.path());
    Cabinet<T> cabinet("convolver");
    qvtest::LogLines log;
    cabinet.module->paramToCore(kQvIdImpulseName, wxString("Cab/sm57 (b).ewav"));
    EXPECT_EQ((*cabinet).impulseName(), wxString("Cab/sx57 (b).ewav"));
    ASSERT_NE((*cabinet).impulseBlock(), nullptr);
    EXPECT_GT((*cabinet).impulseBlock()->getLength(), 0);
    EXPECT_EQ(log.count("Speaker IR file does not exist: " + dir.path() + "/impulses/Cab/sm57 (b).ewav"), 1);
    EXPECT_EQ(log.count("Found file: " + dir.path() + "/impulses/Cab/sx57 (b).ewav"), 1);
    EXPECT_TRUE(qvtest::messages().empty());

    // No twin: a chosen name is refused with one message, and the impulse that
    // plays plays on under its name.
    const auto* playing = (*cabinet).impulseBlock();
    cabinet.module->paramToCore(kQvIdImpulseName, wxString("Cab/u99.ewav"));
    ASSERT_EQ(qvtest::messages().size(), 1u);
    EXPECT_NE(qvtest::messages()[0].text.find("u99.ewav\ndoes not seem to exist and is not loaded"),
              std::string::npos)
        << qvtest::messages()[0].text;
    EXPECT_EQ((*cabinet).impulseName(), wxString("Cab/sx57 (b).ewav"));
    EXPECT_EQ((*cabinet).impulseBlock(), playing);
}

// A stored name whose file has gone (a program made where the file was): the
// cabinet plays the impulse the amplifier before it prefers, or else its factory
// one, and names it; with neither there it names the stored file and plays
// none. Each says so once, and a prepare after it reads no file that is not there.
TYPED_TEST(CabinetStage, AStoredImpulseThatHasGoneGivesWayToTheAmplifiersOrTheFactoryCabinet)
{
    using T = TypeParam;
    struct Case {
        const char* name;
        bool amplifierFile;  // the amplifier's cabinet is there
        bool factoryFile;    // the factory cabinet is there
        const char* plays;   // what the cabinet names after the load
    };
    const Case cases[] = {
        {"the amplifier's cabinet", true, true, "Amp/4x12/own.ewav"},
        {"the factory cabinet when the amplifier's is not there", false, true, "Default 4x12.ewav"},
        {"nothing to fall back on", false, false, "Mine/gone.ewav"},
    };
    // A record naming a file of the impulses folder that is not there.
    std::unique_ptr<char[]> state;
    int size = 0;
    {
        qvtest::TempDir empty;
        SharedFolder shared(empty.path());
        Cabinet<T> source("convolver");
        source.module->paramToCore(kQvIdImpulseName, wxString("Mine/gone.ewav"));
        ASSERT_EQ((*source).impulseName(), wxString("Mine/gone.ewav"));
        size = source.module->getPresetSize(QEL_PRESET_VERSION);
        state.reset(source.module->getPreset(QEL_PRESET_VERSION));
        qvtest::clearMessages();
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvtest::TempDir dir;
        ASSERT_EQ(0, ::mkdir(dir.file("impulses").c_str(), 0700));
        ASSERT_EQ(0, ::mkdir(dir.file("impulses/Amp").c_str(), 0700));
        ASSERT_EQ(0, ::mkdir(dir.file("impulses/Amp/4x12").c_str(), 0700));
        if (c.amplifierFile) writeImpulse(dir.file("impulses/Amp/4x12/own.ewav"), 0.5f);
        if (c.factoryFile) writeImpulse(dir.file("impulses/Default 4x12.ewav"), 0.8f);
        SharedFolder shared(dir.path());
        qvtest::clearMessages();
        Cabinet<T> cabinet("convolver");
        ASSERT_TRUE(cabinet.module->setPreset(state.get(), size, QEL_PRESET_VERSION));
        cabinet.module->setCabinetPreferredBefore(wxString("Amp/4x12/own.ewav"));
        cabinet.module->prepare();
        EXPECT_EQ((*cabinet).impulseName(), wxString(c.plays));
        bool relative = false;
        cabinet.module->paramFromCore(kQvIdRelativeName, relative);
        EXPECT_TRUE(relative);
        ASSERT_EQ(qvtest::messages().size(), 1u);
        const std::string& told = qvtest::messages()[0].text;
        EXPECT_NE(told.find(dir.file("impulses/Mine/gone.ewav") + "\ndoes not seem to exist"), std::string::npos)
            << told;
        if (std::string(c.plays) != "Mine/gone.ewav") {
            EXPECT_NE(told.find(std::string("The cabinet plays ") + c.plays + " instead"), std::string::npos) << told;
        }
        // What plays is what a cabinet given that name plays, tap for tap.
        const auto* block = (*cabinet).impulseBlock();
        ASSERT_NE(block, nullptr);
        Cabinet<T> named("convolver");
        named.module->paramToCore(kQvIdImpulseName, wxString(c.plays));
        const auto* reference = (*named).impulseBlock();
        ASSERT_NE(reference, nullptr);
        ASSERT_EQ(block->getLength(), reference->getLength());
        EXPECT_EQ(block->isEmpty(), std::string(c.plays) == "Mine/gone.ewav");
        for (int i = 0; i < block->getLength(); ++i)
            ASSERT_EQ(block->kernel[0].getData()[i], reference->kernel[0].getData()[i]) << i;
        // The next prepare (a stream start) plays the same and tells nothing new.
        qvtest::clearMessages();
        cabinet.module->unprepare();
        cabinet.module->prepare();
        EXPECT_EQ((*cabinet).impulseName(), wxString(c.plays));
        EXPECT_TRUE(qvtest::messages().empty());
    }
}

// A chosen file the stage refuses (samples not finite or far beyond full scale;
// a stated rate no impulse has, which never sizes the kernel) is told once, and
// the impulse that played plays on, named by the record. A 64-bit float file as
// long as one is read, stating the lowest rate the engine runs at, plays held
// to the longest kernel the cabinet takes.
TYPED_TEST(CabinetStage, ARefusedImpulseLeavesThePreviousOnePlayingAndALongOneIsHeldToTheLongestKernel)
{
    using T = TypeParam;
    qvtest::TempDir dir;
    writeImpulse(dir.file("good.wav"));
    SharedFolder shared(dir.path());
    Cabinet<T> cabinet("convolver");
    cabinet.module->paramToCore(kQvIdRelativeName, false);
    cabinet.module->paramToCore(kQvIdImpulseName, wxString::FromUTF8(dir.file("good.wav").c_str()));
    cabinet.module->prepare();
    const auto* block = (*cabinet).impulseBlock();
    ASSERT_NE(block, nullptr);
    const int taps = block->getLength();
    ASSERT_GT(taps, 0);
    const std::vector<T> kernel(block->kernel[0].getData(), block->kernel[0].getData() + taps);
    // 2048 samples of noise through the stage: their energy, every one finite.
    auto play = [&cabinet] {
        std::vector<T> x = noise<T>(2048, 3);
        qelSafeStorage<T> channels[2];
        channels[0] = qelSafeStorage<T>(2048);
        channels[1] = qelSafeStorage<T>(2048);
        std::copy(x.begin(), x.end(), channels[0].getData());
        cabinet.module->processSamples(channels, 2048, 1);
        double energy = 0;
        for (int i = 0; i < 2048; i++) {
            EXPECT_TRUE(std::isfinite(static_cast<double>(channels[0][i])));
            energy += static_cast<double>(channels[0][i]) * static_cast<double>(channels[0][i]);
        }
        return energy;
    };
    EXPECT_GT(play(), 0.0);
    struct Case {
        std::string what;
        std::function<void(const std::string&)> write;
        std::string message;
    };
    std::vector<Case> cases;
    for (const float scale : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e30f,
                              std::numeric_limits<float>::max(), -2.0f * kQelImpulseMaxMagnitude})
        cases.push_back({"samples scaled by " + std::to_string(scale),
                         [scale](const std::string& path) { writeImpulse(path, scale); },
                         "not finite or far beyond full scale"});
    struct Stated {
        int bits, frames;
        uint32_t rate;
    };
    for (const Stated& c : {Stated{16, 100, 1}, Stated{64, 600, 1}, Stated{32, 1000, 8}, Stated{32, 1000, 200}})
        cases.push_back({std::to_string(c.frames) + " frames stating " + std::to_string(c.rate) + " Hz",
                         [c](const std::string& path) {
                             ASSERT_TRUE(qvtest::writeFile(path, wavebytes::decayingWave(c.bits, c.frames, 1, c.rate)));
                         },
                         "declares a sample rate of " + std::to_string(c.rate) + " Hz"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.write(dir.file("bad.wav"));
        qvtest::clearMessages();
        cabinet.module->paramToCore(kQvIdImpulseName, wxString::FromUTF8(dir.file("bad.wav").c_str()));
        ASSERT_EQ(qvtest::messages().size(), 1u);
        EXPECT_NE(qvtest::messages()[0].text.find(c.message), std::string::npos) << qvtest::messages()[0].text;
        EXPECT_EQ((*cabinet).impulseName(), wxString::FromUTF8(dir.file("good.wav").c_str()))
            << "the record names the impulse that plays on";
        const auto* now = (*cabinet).impulseBlock();
        ASSERT_EQ(now, block);
        EXPECT_EQ(std::vector<T>(now->kernel[0].getData(), now->kernel[0].getData() + taps), kernel);
        EXPECT_GT(play(), 0.0) << "the impulse that played plays on";
    }
    // A chosen file that is not there is refused too: the impulse plays on.
    qvtest::clearMessages();
    cabinet.module->paramToCore(kQvIdImpulseName, wxString::FromUTF8(dir.file("missing.wav").c_str()));
    EXPECT_EQ(qvtest::messages().size(), 1u);
    EXPECT_EQ((*cabinet).impulseBlock(), block);
    EXPECT_EQ((*cabinet).impulseName(), wxString::FromUTF8(dir.file("good.wav").c_str()));

    constexpr int kMost = qelcConvolver<float>::kMaxFrames;
    ASSERT_TRUE(qvtest::writeFile(dir.file("long.wav"), wavebytes::decayingWave(64, kMost, 2, 8000)));
    qvtest::clearMessages();
    cabinet.module->paramToCore(kQvIdImpulseName, wxString::FromUTF8(dir.file("long.wav").c_str()));
    EXPECT_TRUE(qvtest::messages().empty());
    ASSERT_NE((*cabinet).impulseBlock(), nullptr);
    EXPECT_EQ((*cabinet).impulseBlock()->getLength(), qelcConvolver<float>::kMaxTaps)
        << "not 5.5 (or 22) times the frames read";
    EXPECT_GT((*cabinet).impulseBlock()->getBlockPartition(), 0);
    EXPECT_GT(play(), 0.0);
}

// Writers store 24-bit impulses under the extensible header: a PCM or float
// sub-format plays as the same samples under the plain header.
TYPED_TEST(CabinetStage, ExtensibleImpulsesLoadAsTheirPlainTwins)
{
    using T = TypeParam;
    qvtest::TempDir dir;
    std::vector<float> taps(64);
    for (size_t i = 0; i < taps.size(); i++) taps[i] = 0.9f * static_cast<float>(std::exp(-0.1 * i) * std::cos(0.7 * i));
    SharedFolder shared(dir.path());
    Cabinet<T> cabinet("convolver");
    cabinet.module->paramToCore(kQvIdRelativeName, false);
    auto kernelOf = [&](const std::string& path) {
        cabinet.module->paramToCore(kQvIdImpulseName, wxString::FromUTF8(path.c_str()));
        const auto* block = (*cabinet).impulseBlock();
        std::vector<T> kernel;
        if (block != nullptr && !block->isEmpty())
            kernel.assign(block->kernel[0].getData(), block->kernel[0].getData() + block->getLength());
        return kernel;
    };
    for (int tag : {1, 3}) {
        SCOPED_TRACE(tag);
        ASSERT_TRUE(qvtest::writeFile(dir.file("plain.wav"), wavebytes::monoWave(taps, tag, false)));
        ASSERT_TRUE(qvtest::writeFile(dir.file("ext.wav"), wavebytes::monoWave(taps, tag, true)));
        const std::vector<T> plain = kernelOf(dir.file("plain.wav"));
        ASSERT_FALSE(plain.empty());
        EXPECT_EQ(kernelOf(dir.file("ext.wav")), plain);
        EXPECT_TRUE(qvtest::messages().empty());
    }
    // Another sub-format is refused with the wave layer's one message, and the
    // impulse that played plays on, named by the record.
    const std::vector<T> played = kernelOf(dir.file("plain.wav"));
    wavebytes::Bytes other = wavebytes::monoWave(taps, 1, true);
    other[20 + 24] = 2;  // the sub-format GUID's tag: ADPCM
    ASSERT_TRUE(qvtest::writeFile(dir.file("adpcm.wav"), other));
    EXPECT_EQ(kernelOf(dir.file("adpcm.wav")), played);
    EXPECT_EQ((*cabinet).impulseName(), wxString::FromUTF8(dir.file("plain.wav").c_str()));
    ASSERT_EQ(qvtest::messages().size(), 1u);
    EXPECT_NE(qvtest::messages()[0].text.find("uses a sample format that cannot be read"), std::string::npos);
}

TYPED_TEST(CabinetStage, ANameThatLeavesTheImpulsesFolderIsRefusedWithOneMessage)
{
    using T = TypeParam;
    qvtest::TempDir dir;
    ASSERT_EQ(0, ::mkdir((dir.path() + "/impulses").c_str(), 0700));
    writeImpulse(dir.path() + "/x.ewav");
    SharedFolder shared(dir.path() + "/impulses/a");
    Cabinet<T> cabinet("convolver");
    cabinet.module->paramToCore(kQvIdRelativeName, true);
    cabinet.module->paramToCore(kQvIdImpulseName, wxString("../../x.ewav"));
    EXPECT_EQ(qvtest::messages().size(), 1u);
    EXPECT_EQ((*cabinet).impulseBlock(), nullptr);
    // An absolute name chosen in the file dialog is used as it is.
    qvtest::clearMessages();
    cabinet.module->paramToCore(kQvIdRelativeName, false);
    cabinet.module->paramToCore(kQvIdImpulseName, wxString::FromUTF8((dir.path() + "/x.ewav").c_str()));
    EXPECT_TRUE(qvtest::messages().empty());
    ASSERT_NE((*cabinet).impulseBlock(), nullptr);
    EXPECT_GT((*cabinet).impulseBlock()->getLength(), 0);
}

TYPED_TEST(CabinetStage, HalfRateGivesEveryBlockItsLengthAndStaysAlignedAcrossOddBlocks)
{
    using T = TypeParam;
    SharedFolder shared;
    auto render = [](const std::vector<int>& blocks, bool half) {
        Cabinet<T> cabinet("convolver");
        cabinet.module->prepare();
        if (half) cabinet.module->paramToCore(kQvIdForceDownsampling, true);
        EXPECT_EQ((*cabinet).isHalfRate(), half);
        std::vector<T> x = noise<T>(6000, 11, 0.3);
        qelSafeStorage<T> buffer[1];
        size_t at = 0;
        for (size_t k = 0; at < x.size(); k++) {
            const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(blocks[k % blocks.size()]), x.size() - at));
            // A sentinel past the block: the module writes exactly n samples.
            const T keep = at + static_cast<size_t>(n) < x.size() ? x[at + static_cast<size_t>(n)] : T(0);
            buffer[0].attach(x.data() + at, n);
            cabinet.module->processSamples(buffer, n, 1);
            if (at + static_cast<size_t>(n) < x.size()) {
                EXPECT_EQ(x[at + static_cast<size_t>(n)], keep);
            }
            at += static_cast<size_t>(n);
        }
        buffer[0].attach(nullptr, 0);
        return x;
    };
    const std::vector<T> whole = render({6000}, true);
    const std::vector<T> odd = render({1, 7, 333, 64, 5, 128, 3}, true);
    // The same samples up to the rounding of the transforms, which differs with
    // where calls cut a partition (the loudspeaker stage's filters carry it on);
    // a sample out of place would differ by far more.
    ASSERT_EQ(whole.size(), odd.size());
    double worst = 0, peak = 0;
    for (size_t i = 0; i < whole.size(); i++) {
        worst = std::max(worst, std::abs(static_cast<double>(whole[i]) - static_cast<double>(odd[i])));
        peak = std::max(peak, std::abs(static_cast<double>(whole[i])));
    }
    EXPECT_LT(worst, (std::is_same<T, float>::value ? 2e-5 : 1e-13) * peak);
    EXPECT_GT(peak, 0.01);
    // Half rate changes the sound but keeps its level in the pass band.
    const std::vector<T> full = render({6000}, false);
    EXPECT_NE(whole, full);
    double a = 0, b = 0;
    for (size_t i = 3000; i < 6000; i++) {
        a += static_cast<double>(whole[i]) * whole[i];
        b += static_cast<double>(full[i]) * full[i];
    }
    EXPECT_NEAR(10 * std::log10(a / b), 0.0, 3.0);
}

TYPED_TEST(CabinetStage, ParameterIdsStoreAndApplyCleanedAndAnswerOne)
{
    using T = TypeParam;
    SharedFolder shared;
    Cabinet<T> cabinet("convolver");
    cabinet.module->prepare();
    for (int id : {kQvIdBassAdjust, kQvIdTrebleAdjust, kQvIdStressA, kQvIdStressB})
        EXPECT_TRUE(cabinet.module->paramToCore(id, 1.0f)) << id;
    for (int id : {kQvIdForceDownsampling, kQvIdRelativeName, kQvIdHighResolution})
        EXPECT_TRUE(cabinet.module->paramToCore(id, false)) << id;
    EXPECT_TRUE(cabinet.module->paramToCore(kQvIdImpulseName, wxString("Default 4x12.ewav")));
    for (int id : {115, 120, 151, 172, 175}) EXPECT_FALSE(cabinet.module->paramToCore(id, 1.0f)) << id;

    EXPECT_TRUE(cabinet.module->paramToCore(kQvIdBassAdjust, NAN));
    EXPECT_EQ(getFloat(cabinet.record(), 1036), 0.5f);
    float back = 0;
    EXPECT_TRUE(cabinet.module->paramFromCore(kQvIdBassAdjust, back));
    EXPECT_EQ(back, 0.5f);
    EXPECT_EQ((*cabinet).bass.bandGainDb, T(0.5f));

    // Stress B rebuilds curve B at the module's rate.
    EXPECT_TRUE(cabinet.module->paramToCore(kQvIdStressB, 0.029f));
    EXPECT_TRUE((*cabinet).speaker.linear);
    EXPECT_EQ(getFloat(cabinet.record(), 1048), 0.029f);

    // 118 alone loads nothing; 119 reloads at once with the longer tail.
    const int taps = (*cabinet).impulseBlock()->getLength();
    const void* before = (*cabinet).impulseBlock();
    EXPECT_TRUE(cabinet.module->paramToCore(kQvIdRelativeName, true));
    EXPECT_EQ((*cabinet).impulseBlock(), before);
    EXPECT_TRUE(cabinet.module->paramToCore(kQvIdHighResolution, true));
    EXPECT_GT((*cabinet).impulseBlock()->getLength(), taps);
    bool flag = false;
    EXPECT_TRUE(cabinet.module->paramFromCore(kQvIdHighResolution, flag));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(qvtest::messages().empty());
}

TYPED_TEST(CabinetStage, DefaultCabinetLoadsTheAmplifiersImpulseRelativeToTheFolder)
{
    using T = TypeParam;
    SharedFolder shared;
    Cabinet<T> cabinet("convolver");
    cabinet.module->paramToCore(kQvIdRelativeName, false);
    cabinet.module->prepare();
    const wxString name = wxString::FromUTF8("Harlund Collection/Basalt 4x12/md441 (a).ewav");
    cabinet.module->loadDefaultCabinet(name);
    EXPECT_EQ((*cabinet).impulseName(), name);
    bool relative = false;
    cabinet.module->paramFromCore(kQvIdRelativeName, relative);
    EXPECT_TRUE(relative);
    ASSERT_NE((*cabinet).impulseBlock(), nullptr);
    EXPECT_GT((*cabinet).impulseBlock()->getLength(), 0);
    EXPECT_TRUE(qvtest::messages().empty());
}

TYPED_TEST(CabinetStage, EqualChannelsThroughAMonoImpulseGiveEqualOutputs)
{
    using T = TypeParam;
    SharedFolder shared;
    Cabinet<T> cabinet("convolver");
    cabinet.module->setCurrentProcessingChannels(2);
    cabinet.module->prepare();
    std::vector<std::vector<T>> x{noise<T>(5000, 4), noise<T>(5000, 4)};
    cabinet.run(x, 500);
    EXPECT_EQ(x[0], x[1]);
    double power = 0;
    for (T v : x[0]) power += static_cast<double>(v) * v;
    EXPECT_GT(power, 1.0);
}

}  // namespace
