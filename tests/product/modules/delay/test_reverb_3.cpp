// The convolution reverb on the generated 3 s reverb: its amount law, the
// onset of the wet path, exact dry output at amount 0, and stored names.
#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelmmFileHandling/qelmmFileHandling.h"
#include "product/modules/delay/reverb_3.h"
#include "tests/primitives/qelmmFileHandling/waveBytes.h"
#include "tests/support/qvTest.h"
#include "tests/product/modules/dynamics/qvEffectTestSupport.h"

#include <cmath>
#include <limits>
#include <string>

using namespace qvtest_fx;

namespace {

std::vector<std::string> notices;
void recordNotice(const std::string& text) { notices.push_back(text); }

template <typename E>
class ConvolutionReverb : public ::testing::Test {
protected:
    static constexpr int Q = E::Q;
    void SetUp() override
    {
        g_sharedDirectory = QUOVANE_SHARE_DIR;
        notices.clear();
        qelSetConvolverNoticeSink(&recordNotice);
    }
    void TearDown() override { qelSetConvolverNoticeSink(nullptr); }
};
TYPED_TEST_SUITE(ConvolutionReverb, BothEngines);

template <typename T>
size_t firstNonZero(const std::vector<T>& y, size_t from)
{
    for (size_t n = from; n < y.size(); ++n)
        if (y[n] != T(0)) return n;
    return y.size();
}

TEST(ConvolutionReverbRecord, FactoryRecordAndCategories)
{
    FxUnit<float, 0> unit("reverb_3");
    std::vector<unsigned char> expected(400, 0);
    std::memcpy(expected.data(), "Default.ewav", 12);
    const int32_t on = 2006;
    std::memcpy(expected.data() + 256, &on, 4);
    std::memcpy(expected.data() + 260, &on, 4);
    const float wet = 1.0f;
    std::memcpy(expected.data() + 264, &wet, 4);
    EXPECT_EQ(expected, unit.record());
    EXPECT_EQ(3, unit.module->getCategory());
    std::vector<MODULE_CORE_INFO> stock;
    qvRegisterCatalogue(stock);
    const auto entry = std::find_if(stock.begin(), stock.end(), [](const MODULE_CORE_INFO& e) { return e.name == "reverb_3"; });
    ASSERT_NE(stock.end(), entry);
    EXPECT_EQ(1, entry->category);
}

TYPED_TEST(ConvolutionReverb, AmountSplitsDryAndWetAndTheWetStartsAfterTheConvolverDelay)
{
    using T = typename TypeParam::T;
    constexpr int Q = TestFixture::Q;
    FxUnit<T, Q> unit("reverb_3");
    auto& m = unit.template as<reverb_3<T, Q>>();
    m.prepare();
    EXPECT_TRUE(notices.empty());
    ASSERT_NE(nullptr, m.fftConvolver);
    const size_t n = static_cast<size_t>(kRate<Q> / 2);
    std::vector<std::vector<T>> x{std::vector<T>(n), std::vector<T>(n)};
    x[0][0] = x[1][0] = T(1);
    unit.run(x, 512);
    EXPECT_EQ(static_cast<T>(1.0f - 0.1f * 1.0f), x[0][0]);

    // The same convolver on its own, set up from the same record at the module's rate.
    std::unique_ptr<Zed_fftconv<T, Q>> alone(Zed_fftconv<T, Q>::createReverb(9));
    alone->setup(m.getSampleRate(), &m.record.convolver, wxString(QUOVANE_SHARE_DIR) + "/reverbs/");
    std::vector<std::vector<T>> z{std::vector<T>(n), std::vector<T>(n)};
    z[0][0] = z[1][0] = T(1);
    for (size_t start = 0; start < n; start += 512) {
        T* io[2] = {z[0].data() + start, z[1].data() + start};
        alone->process(io, static_cast<int>(std::min<size_t>(512, n - start)), 2);
    }
    const size_t onset = firstNonZero(x[0], 1);
    EXPECT_EQ(firstNonZero(z[0], 1), onset);
    EXPECT_GE(onset, 512u);
    EXPECT_LT(onset, n / 4);
    EXPECT_EQ(z[0], x[0]);
    // A diffuse room: the two sides of the generated reverb differ.
    EXPECT_NE(x[0], x[1]);

    m.paramToCore(qvConvolutionReverbId::Amount, 0.0f);
    float amount = -1;
    EXPECT_TRUE(m.paramFromCore(qvConvolutionReverbId::Amount, amount));
    EXPECT_EQ(0.0f, amount);
    std::vector<std::vector<T>> y{std::vector<T>(8192), std::vector<T>(8192)};
    // The convolver mixes in single precision: input it can hold comes out unchanged.
    for (size_t k = 0; k < y[0].size(); ++k) y[0][k] = y[1][k] = static_cast<T>(static_cast<float>(std::sin(0.01 * k)));
    const auto dry = y;
    unit.run(y, 512);
    EXPECT_EQ(dry, y);
}

TYPED_TEST(ConvolutionReverb, AnImpulseWithUnusableSamplesIsRefusedAndThePreviousOneKeepsPlaying)
{
    using T = typename TypeParam::T;
    constexpr int Q = TestFixture::Q;
    FxUnit<T, Q> unit("reverb_3");
    auto& m = unit.template as<reverb_3<T, Q>>();
    m.prepare();
    auto* conv = dynamic_cast<qelcFFTConvolver<T, Q, 9, 512>*>(m.fftConvolver.get());
    ASSERT_NE(nullptr, conv);
    const int frames = conv->getPreparedFrames();
    ASSERT_GT(frames, 0);
    const std::vector<T> partition(conv->getImpulsePartition(0, 0), conv->getImpulsePartition(0, 0) + 512);
    qvtest::TempDir dir;
    const std::string path = dir.file("bad.wav");
    std::vector<float> h(3000);
    for (size_t i = 0; i < h.size(); ++i) h[i] = static_cast<float>(std::exp(-0.002 * i) * std::cos(0.3 * i));
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e30f,
                            std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()}) {
        std::vector<float> damaged = h;
        damaged[1000] = bad;
        ASSERT_TRUE(qelWriteFloatWave(wxString::FromUTF8(path.c_str()), damaged.data(),
                                      static_cast<int>(damaged.size()), 1, 44100, QEL_MM_RIFF));
        notices.clear();
        m.paramToCore(qvConvolutionReverbId::Relative, false);
        m.paramToCore(qvConvolutionReverbId::FileName, wxString::FromUTF8(path.c_str()));
        ASSERT_EQ(1u, notices.size()) << bad;
        EXPECT_EQ("Could not load file " + path, notices[0]);
        // The same object with the same impulse plays on, and the record names it again.
        EXPECT_EQ(conv, m.fftConvolver.get());
        EXPECT_EQ(frames, conv->getPreparedFrames());
        EXPECT_EQ(partition, std::vector<T>(conv->getImpulsePartition(0, 0), conv->getImpulsePartition(0, 0) + 512));
        EXPECT_EQ("Default.ewav", std::string(m.record.convolver.fileName));
        EXPECT_EQ(kQvOn, static_cast<int32_t>(m.record.convolver.relativePath));
        std::vector<std::vector<T>> x{std::vector<T>(4096), std::vector<T>(4096)};
        x[0][0] = x[1][0] = T(1);
        unit.run(x, 256);
        double energy = 0;
        for (const auto& c : x)
            for (T v : c) {
                ASSERT_TRUE(std::isfinite(static_cast<double>(v))) << bad;
                energy += static_cast<double>(v) * static_cast<double>(v);
            }
        EXPECT_LT(energy, 4.0) << bad;
    }
}

// Writers store 24-bit impulses under the extensible header: a PCM or float
// sub-format plays as the same samples under the plain header. A stored record
// naming a file that cannot be read keeps its name.
TYPED_TEST(ConvolutionReverb, ExtensibleImpulsesLoadAsTheirPlainTwins)
{
    using T = typename TypeParam::T;
    constexpr int Q = TestFixture::Q;
    FxUnit<T, Q> unit("reverb_3");
    auto& m = unit.template as<reverb_3<T, Q>>();
    m.prepare();
    qvtest::clearMessages();
    qvtest::TempDir dir;
    std::vector<float> h(3000);
    for (size_t i = 0; i < h.size(); ++i) h[i] = 0.9f * static_cast<float>(std::exp(-0.002 * i) * std::cos(0.3 * i));
    auto impulseOf = [&](const std::string& path) {
        m.paramToCore(qvConvolutionReverbId::Relative, false);
        m.paramToCore(qvConvolutionReverbId::FileName, wxString::FromUTF8(path.c_str()));
        auto* conv = dynamic_cast<qelcFFTConvolver<T, Q, 9, 512>*>(m.fftConvolver.get());
        std::vector<T> spectra;
        for (int p = 0; conv != nullptr && p < conv->getHeadPartitionCount(); ++p)
            spectra.insert(spectra.end(), conv->getImpulsePartition(0, p), conv->getImpulsePartition(0, p) + 512);
        return spectra;
    };
    for (int tag : {1, 3}) {
        SCOPED_TRACE(tag);
        ASSERT_TRUE(qvtest::writeFile(dir.file("plain.wav"), wavebytes::monoWave(h, tag, false)));
        ASSERT_TRUE(qvtest::writeFile(dir.file("ext.wav"), wavebytes::monoWave(h, tag, true)));
        const std::vector<T> plain = impulseOf(dir.file("plain.wav"));
        ASSERT_FALSE(plain.empty());
        EXPECT_EQ(impulseOf(dir.file("ext.wav")), plain);
        EXPECT_EQ(dir.file("ext.wav"), std::string(m.record.convolver.fileName));
        EXPECT_TRUE(notices.empty());
        EXPECT_TRUE(qvtest::messages().empty());
    }
    // Another sub-format: the wave layer's message, the notice, and the float file plays on under its name.
    const std::vector<T> playing = impulseOf(dir.file("ext.wav"));
    wavebytes::Bytes other = wavebytes::monoWave(h, 3, true);
    other[20 + 24] = 2;  // the sub-format GUID's tag: ADPCM
    ASSERT_TRUE(qvtest::writeFile(dir.file("adpcm.wav"), other));
    EXPECT_EQ(impulseOf(dir.file("adpcm.wav")), playing);
    EXPECT_EQ(dir.file("ext.wav"), std::string(m.record.convolver.fileName));
    EXPECT_EQ((std::vector<std::string>{"Could not load file " + dir.file("adpcm.wav")}), notices);
    ASSERT_EQ(1u, qvtest::messages().size());
    EXPECT_NE(qvtest::messages()[0].text.find("uses a sample format that cannot be read"), std::string::npos);

    // A stored record is never rewritten by a failed load: the name waits for its file.
    PRESET_REVERB_3 stored = m.record;
    const std::string missing = dir.file("elsewhere.wav");
    std::memcpy(stored.convolver.fileName, missing.c_str(), missing.size() + 1);
    ASSERT_TRUE(m.OnSetPreset(reinterpret_cast<const char*>(&stored), sizeof stored));
    notices.clear();
    m.unprepare();
    m.prepare();
    EXPECT_EQ(1u, notices.size());
    EXPECT_EQ(missing, std::string(m.record.convolver.fileName));
}

using ConvolutionReverb32 = ConvolutionReverb<Engine32>;

TEST_F(ConvolutionReverb32, StoredNamesAreCutOnACharacterAndKeptInsideTheFolder)
{
    FxUnit<float, 0> unit("reverb_3");
    auto& m = unit.as<reverb_3<float, 0>>();
    // Unprepared, nothing plays yet: the names sent stay although no file is there.
    // 127 two-byte characters and one more: the cut at 255 bytes falls inside it.
    std::string name(1, 'a');
    for (int k = 0; k < 128; ++k) name += "\xc3\xa9";
    m.paramToCore(qvConvolutionReverbId::FileName, wxString::FromUTF8(name.c_str()));
    wxString back;
    m.paramFromCore(qvConvolutionReverbId::FileName, back);
    const std::string stored(back.utf8_str());
    EXPECT_EQ(name.substr(0, 255), stored);
    EXPECT_EQ(255u, strnlen(m.record.convolver.fileName, 256));

    notices.clear();
    m.paramToCore(qvConvolutionReverbId::Relative, true);
    m.paramToCore(qvConvolutionReverbId::FileName, wxString("../../x.ewav"));
    EXPECT_EQ(1u, notices.size());
    bool relative = false;
    EXPECT_TRUE(m.paramFromCore(qvConvolutionReverbId::Relative, relative));
    EXPECT_TRUE(relative);
    EXPECT_EQ("Default.ewav", qvCutUtf8("Default.ewav", 255));
    EXPECT_EQ("ab", qvCutUtf8("ab\xc3\xa9", 3));
}

}  // namespace
