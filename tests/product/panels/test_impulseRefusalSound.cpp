// A refused impulse file loaded through the cabinet panel's Load button while a
// tone plays, in the 32-bit and the 64-bit engine: the impulse that played plays
// on (its level and spectrum, no step beyond the steady one), and the panel and
// a saved program go on naming it.
#include "qvPanelTestSupport.h"

#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelmmFileHandling/qelmmFileHandling.h"
#include "product/modules/cabinet/convolver.h"
#include "primitives/qelDropDown/qelDropDown.h"
#include "product/panels/frame/qvAmpPanel.h"
#include "product/panels/fx/qvImpulseList.h"
#include "tests/support/qvDsp.h"
#include "tests/support/qvTest.h"

#include <wx/filedlg.h>
#include <wx/filename.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace qvpanels;

namespace {

constexpr double kRate = 44100.0;
constexpr int kBlock = 64;
constexpr double kToneHz = 110.0;
constexpr double kToneLevel = 0.25;
// 55 whole periods of the tone.
constexpr size_t kWindow = 22050;

using Bytes = std::vector<unsigned char>;

void put(Bytes& out, uint32_t value, int bytes)
{
    for (int k = 0; k < bytes; ++k) out.push_back(static_cast<unsigned char>(value >> (8 * k)));
}

void tag(Bytes& out, const char* fourcc) { out.insert(out.end(), fourcc, fourcc + 4); }

// A mono 24-bit PCM WAVE of seconds of a quiet tone at 48 kHz; without its format
// chunk when asked.
Bytes pcm24Wave(double seconds, bool withFormat = true)
{
    const uint32_t frames = static_cast<uint32_t>(seconds * 48000.0);
    Bytes data;
    for (uint32_t i = 0; i < frames; ++i)
        put(data, static_cast<uint32_t>(static_cast<int32_t>(200000.0 * std::sin(0.01 * i))) & 0xFFFFFFu, 3);
    Bytes out;
    tag(out, "RIFF");
    put(out, static_cast<uint32_t>(4 + (withFormat ? 24 : 0) + 8 + data.size()), 4);
    tag(out, "WAVE");
    if (withFormat) {
        tag(out, "fmt ");
        put(out, 16, 4);
        put(out, 1, 2);          // PCM
        put(out, 1, 2);          // mono
        put(out, 48000, 4);      // rate
        put(out, 48000 * 3, 4);  // bytes per second
        put(out, 3, 2);          // block align
        put(out, 24, 2);         // bits
    }
    tag(out, "data");
    put(out, static_cast<uint32_t>(data.size()), 4);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes cut(Bytes bytes, size_t length)
{
    bytes.resize(length);
    return bytes;
}

// A dark cabinet: 0.2 s of decaying noise through a 400 Hz low pass, peak at -3 dB.
void writeDarkImpulse(const std::string& path)
{
    const int frames = 9600;
    std::vector<float> samples(frames);
    std::mt19937 noise(17);
    std::uniform_real_distribution<float> white(-1.0f, 1.0f);
    const double pole = std::exp(-2.0 * M_PI * 400.0 / 48000.0);
    double a = 0.0, b = 0.0, peak = 0.0;
    for (int i = 0; i < frames; ++i) {
        a = (1.0 - pole) * white(noise) + pole * a;
        b = (1.0 - pole) * a + pole * b;
        samples[i] = static_cast<float>(b * (1.0 - static_cast<double>(i) / frames));
        peak = std::max(peak, std::fabs(static_cast<double>(samples[i])));
    }
    for (float& s : samples) s = static_cast<float>(s / peak * std::pow(10.0, -3.0 / 20.0));
    wxFileName::Mkdir(wxFileName(path).GetPath(), 0700, wxPATH_MKDIR_FULL);
    ASSERT_TRUE(qelWriteFloatWave(path, samples.data(), frames, 1, 48000));
}

struct Refusal {
    const char* what;
    Bytes bytes;  // empty: the file is not there
    const char* told;
};

std::vector<Refusal> refusals()
{
    const Bytes tenSeconds = pcm24Wave(10.0);
    return {
        {"truncated data", cut(tenSeconds, 3000), "runs past the end of the file"},
        {"a header alone", cut(tenSeconds, 44), "runs past the end of the file"},
        {"no format chunk", pcm24Wave(0.1, false), "Could not find format information"},
        {"samples not finite", {}, "not finite"},
    };
}

// Level and spectral centroid (power-weighted over the tone's first 40 harmonics).
struct Sound {
    double levelDb;
    double centroidHz;
};

Sound measure(const std::vector<float>& y, size_t start)
{
    double power = 0.0;
    for (size_t i = start; i < start + kWindow; ++i) power += static_cast<double>(y[i]) * y[i];
    double weighted = 0.0, harmonics = 0.0;
    for (int k = 1; k <= 40; ++k) {
        const double a = qvdsp::amplitudeAt(y, start, k * kToneHz, kRate);
        weighted += k * kToneHz * a * a;
        harmonics += a * a;
    }
    return {10.0 * std::log10(power / kWindow), harmonics > 0.0 ? weighted / harmonics : 0.0};
}

double largestStep(const std::vector<float>& y, size_t from, size_t to)
{
    double step = 0.0;
    for (size_t i = from + 1; i < to; ++i) step = std::max(step, std::fabs(static_cast<double>(y[i]) - y[i - 1]));
    return step;
}

// A tone through the engine on a thread of its own, block by block at about the
// pace of a device, the left output kept.
template <typename Engine>
class TonePlayer {
public:
    explicit TonePlayer(Engine& engine) : engine(engine), take(static_cast<size_t>(kRate) * 120)
    {
        thread = std::thread([this] { run(); });
    }
    ~TonePlayer() { stop(); }
    void stop()
    {
        running.store(false);
        if (thread.joinable()) thread.join();
    }
    size_t recorded() const { return written.load(); }
    // Waits (running the toolkit's events) until seconds more of output are kept.
    bool playFor(double seconds)
    {
        const size_t until = recorded() + static_cast<size_t>(seconds * kRate);
        // The bound only ends a hang.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (recorded() < until && running.load() && std::chrono::steady_clock::now() < limit) {
            pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return recorded() >= until;
    }
    const std::vector<float>& output() const { return take; }

private:
    void run()
    {
        std::vector<float> left(kBlock), right(kBlock);
        float* channels[2] = {left.data(), right.data()};
        size_t phase = 0;
        while (running.load() && written.load() + kBlock <= take.size()) {
            for (int i = 0; i < kBlock; ++i, ++phase)
                left[i] = right[i] = static_cast<float>(kToneLevel * std::sin(2.0 * M_PI * kToneHz * phase / kRate));
            engine.processReplacing32bit(channels, channels, kBlock);
            const size_t at = written.load();
            std::copy(left.begin(), left.end(), take.begin() + static_cast<long>(at));
            written.store(at + kBlock);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        running.store(false);
    }

    Engine& engine;
    std::vector<float> take;
    std::atomic<size_t> written{0};
    std::atomic<bool> running{true};
    std::thread thread;
};

wxString g_answer;
bool answerDialog(wxFileDialog&, wxString& path)
{
    path = g_answer;
    return true;
}

template <typename P>
class ImpulseRefusalSound : public ::testing::Test {
protected:
    using T = typename P::first_type;
    static constexpr int Q = P::second_type::value;

    static void SetUpTestSuite()
    {
        g_resourceDirectory = QUOVANE_SHARE_DIR;
        ASSERT_TRUE(loadSkin());
    }
    void SetUp() override
    {
        qvengine::setUpFolders();
        g_resourceDirectory = QUOVANE_SHARE_DIR;
        savedShared = g_sharedDirectory;
        g_sharedDirectory = shared.path();
        qvSetImpulseDialogRunner(&answerDialog);
        qvtest::clearMessages();
    }
    void TearDown() override
    {
        qvSetImpulseDialogRunner(nullptr);
        g_sharedDirectory = savedShared;
    }

    // The cabinet's stored name.
    static wxString storedName(Zed_miscCoreAccess* cabinet)
    {
        wxString name;
        cabinet->paramFromCore(kQvIdImpulseName, name);
        return name;
    }

    qvtest::TempDir shared;
    std::string savedShared;
};

using Engines = ::testing::Types<std::pair<float, std::integral_constant<int, 0>>,
                                 std::pair<double, std::integral_constant<int, 1>>>;
TYPED_TEST_SUITE(ImpulseRefusalSound, Engines);

TYPED_TEST(ImpulseRefusalSound, TheImpulseThatPlaysPlaysOnAndIsNamedAfterEveryRefusal)
{
    using T = typename TestFixture::T;
    constexpr int Q = TestFixture::Q;
    const std::string dark = this->shared.file("mine/ir16_48k_dark.wav");
    writeDarkImpulse(dark);
    const std::vector<Refusal> cases = refusals();
    std::vector<std::string> paths;
    for (const Refusal& c : cases) {
        const std::string path = this->shared.file(std::string("mine/") + c.what + ".wav");
        if (c.bytes.empty()) {
            std::vector<float> infinite(64, 0.25f);
            infinite[10] = std::numeric_limits<float>::infinity();
            ASSERT_TRUE(qelWriteFloatWave(path, infinite.data(), 64, 1, 44100));
        } else {
            ASSERT_TRUE(qvtest::writeFile(path, c.bytes));
        }
        paths.push_back(path);
    }

    qvengine::RecordingWrapper wrapper{"VST"};
    auto engine = std::make_unique<QvKxNative_lux<T, Q>>(&wrapper);
    engine->LoadModuleCoreList();
    engine->setNullPreset();
    engine->insertModuleLast(engine->findFirstFromStock("amp_harlundBasalt"));
    engine->insertModuleLast(engine->findFirstFromStock("convolver"));
    engine->setExternalSampleRate(static_cast<float>(kRate));
    engine->setMaximumBlockSize(kBlock);
    engine->prepareProcessing();
    Zed_miscCoreAccess* cabinet = engine->findFirstModule("convolver");
    ASSERT_NE(cabinet, nullptr);

    auto* frame = new wxFrame(nullptr, wxID_ANY, "refused impulses", wxDefaultPosition, wxSize(780, 300));
    auto* editor = new TestEditor(engine.get(), frame);
    editor->createPanel();
    const qelPanelFactory factory = qelFindPanelFactory("convolver");
    ASSERT_NE(factory, nullptr);
    auto* panel = dynamic_cast<qvAmpPanel*>(factory(editor, cabinet, engine.get(), qelPanelPosition{0, 0}));
    ASSERT_NE(panel, nullptr);
    panel->setUpPanel();
    frame->Show();
    pump();
    auto* files = dynamic_cast<qelDropDown*>(panel->FindWindow(XRCID("IDS_DROPDOWN_FILES")));
    ASSERT_NE(files, nullptr);
    const auto load = [&](const std::string& path) {
        g_answer = wxString::FromUTF8(path.c_str());
        wxCommandEvent event(wxEVT_BUTTON, XRCID("IDS_LOAD"));
        panel->GetEventHandler()->ProcessEvent(event);
        pump();
    };

    TonePlayer<QvKxNative_lux<T, Q>> tone(*engine);
    // The factory cabinet is not in this shared folder: the amplifier plays alone.
    ASSERT_TRUE(tone.playFor(1.0));
    const size_t alone = tone.recorded() - kWindow;
    // What the factory cabinet (not in this shared folder) told is not counted.
    qvtest::clearMessages();
    load(dark);
    ASSERT_TRUE(tone.playFor(1.5));
    ASSERT_TRUE(qvtest::messages().empty()) << qvtest::messages()[0].text;

    const size_t reference = tone.recorded() - kWindow;
    std::vector<size_t> after;
    for (size_t k = 0; k < cases.size(); ++k) {
        load(paths[k]);
        ASSERT_TRUE(tone.playFor(1.0)) << cases[k].what;
        after.push_back(tone.recorded() - kWindow);
    }
    tone.stop();
    const std::vector<float>& y = tone.output();

    const Sound played = measure(y, reference);
    this->RecordProperty("dark_level_db", std::to_string(played.levelDb));
    this->RecordProperty("dark_centroid_hz", std::to_string(played.centroidHz));
    // The amplifier alone is far louder: a stage left without an impulse would show.
    const Sound amplifier = measure(y, alone);
    EXPECT_GT(amplifier.levelDb - played.levelDb, 3.0);
    const double steadyStep = largestStep(y, reference, reference + kWindow);
    ASSERT_EQ(qvtest::messages().size(), cases.size());
    for (size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].what);
        EXPECT_NE(qvtest::messages()[k].text.find(cases[k].told), std::string::npos) << qvtest::messages()[k].text;
        const Sound now = measure(y, after[k]);
        EXPECT_NEAR(now.levelDb, played.levelDb, 0.1);
        EXPECT_NEAR(now.centroidHz, played.centroidHz, played.centroidHz * 0.01);
    }
    // From the steady stretch before the first refusal to the end, no step beyond
    // the steady one (a swap of impulse or a restart of the stage is a click).
    EXPECT_LE(largestStep(y, reference, tone.recorded()), steadyStep * 1.1);

    // The panel, the module and a saved program name the impulse that plays.
    EXPECT_EQ(wxString::FromUTF8(dark.c_str()), this->storedName(cabinet));
    EXPECT_EQ(-1, files->selection);
    EXPECT_EQ(wxString::FromUTF8(dark.c_str()), files->displayText);
    panel->OnReflectPresetOnGUI();
    EXPECT_EQ(wxString::FromUTF8(dark.c_str()), files->displayText);
    save(picture(panel), std::string("convolver_after_refusals_") + (Q == 0 ? "32" : "64") + "bit.png");
    char* data = nullptr;
    int length = 0;
    ASSERT_TRUE(engine->getPreset(&data, &length));
    std::unique_ptr<char[]> program(data);
    qvengine::RecordingWrapper otherWrapper{"VST"};
    auto other = std::make_unique<QvKxNative_lux<T, Q>>(&otherWrapper);
    other->LoadModuleCoreList();
    ASSERT_TRUE(other->setPreset(program.get(), length, false));
    Zed_miscCoreAccess* restored = other->findFirstModule("convolver");
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(wxString::FromUTF8(dark.c_str()), this->storedName(restored));

    frame->Destroy();
    pump();
    other.reset();
    engine.reset();
}

}  // namespace
