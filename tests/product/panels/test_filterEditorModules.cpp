// The filter editor opened from the graphic equaliser's Tweak buttons and the
// echo reverb's Character buttons, bound to the real modules' filters: what the
// editor moves is what the module stores, reads back and plays.
#include "qvFxPanelTestSupport.h"

#include "primitives/qelSlider/qelSlider.h"
#include "product/modules/frame/qvSharedParams.h"

#include <wx/choice.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <memory>
#include <vector>

using namespace qvpanels;

namespace {

// Opens the filter editor from two effect panels and checks that it works on the module's own
// filter and not on a copy. A click opens the modal editor, and an EditorCloser created beforehand
// runs the test's lambda on it. Inside, move imitates a slider drag; afterwards the result is read
// back as a parameter, as preset bytes or as the measured level of a sine. The last test does the
// same while a second thread keeps processing audio.
constexpr double kPi = 3.14159265358979323846;

class FilterEditorModules : public FxPanelTest {
protected:
    FilterEditorModules() : FxPanelTest("filter editor on the real modules") {}

    // Level (RMS, dB) of a sine of f Hz after the module, once it has settled.
    double levelAt(qelcModuleCore<float, 0>* core, double f)
    {
        // Twice as long as the part that is measured: the first 4096 samples let the filter settle
        // and the second half is summed.
        const int n = 8192;
        const double rate = core->getSampleRate();
        qelSafeStorage<float> channels[2] = {qelSafeStorage<float>(n), qelSafeStorage<float>(n)};
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                channels[c].getData()[i] = static_cast<float>(0.25 * std::sin(2.0 * kPi * f * i / rate));
        core->processSamples(channels, n, 2);
        double sum = 0.0;
        for (int i = n / 2; i < n; ++i) sum += double(channels[0].getData()[i]) * channels[0].getData()[i];
        // Relative to the input's own RMS of 0.25 / sqrt 2, about 0.177, so an unchanged sine
        // reads 0 dB and a doubled one about 6 dB.
        return 20.0 * std::log10(std::sqrt(sum / (n / 2)) / (0.25 / std::sqrt(2.0)));
    }

    // The value is set first so that the handler finds it. The event carries both the id and the
    // slider itself, so it can be told apart either way.
    static void move(qvGenfilterEditor& editor, qelSlider* slider, float value)
    {
        slider->setValue(value);
        wxScrollEvent event(wxEVT_SCROLL_THUMBTRACK, slider->GetId());
        event.SetEventObject(slider);
        editor.GetEventHandler()->ProcessEvent(event);
    }

    std::vector<char> preset(qelcModuleCore<float, 0>* core)
    {
        // The caller owns the block and frees it as an array. It carries no length, so the size is
        // asked for separately when the bytes are copied.
        std::unique_ptr<char[]> blob(core->OnGetPreset());
        return std::vector<char>(blob.get(), blob.get() + core->OnGetPresetSize());
    }
};

TEST_F(FilterEditorModules, GraphicEqualiserTweakMovesTheRealBand)
{
    qelcModuleCore<float, 0>* core = engine->appendReal("fx_gr8");
    ASSERT_NE(nullptr, core);
    qvAmpPanel* panel = panelFor(core);
    ASSERT_NE(nullptr, panel);
    knob(panel, "IDS_DB3")->setValue(12.0f);
    scroll(panel, "IDS_DB3");
    float frequency = 0.0f;
    // The table counts from zero, so entry 2 belongs to the controls numbered 3.
    ASSERT_TRUE(core->paramFromCore(kQvEqBandParams[2].frequency, frequency));
    // Both levels are taken before the editor opens, as they are the reference for the
    // measurements after the move.
    const double atBandBefore = levelAt(core, frequency);
    const double at2kBefore = levelAt(core, 2000.0);
    EXPECT_GT(atBandBefore, at2kBefore + 3.0) << "the boost sits at the band";

    bool bound = false;
    EditorCloser closer([&](qvGenfilterEditor& editor) {
        // Noted here and checked after the click, when the editor is no longer available.
        bound = editor.getRecord() != nullptr && editor.getBlockCount() == 1;
        EXPECT_FLOAT_EQ(frequency, editor.frequencySlider()->getValue()) << "the band's own frequency";
        EXPECT_FALSE(editor.bandGainSlider()->IsThisEnabled()) << "the gain is the panel's slider";
        move(editor, editor.frequencySlider(), 2000.0f);
    });
    click(panel, "IDS_TWEAK3");
    ASSERT_EQ(1, closer.runs);
    EXPECT_TRUE(bound) << "the module bound its band";
    ASSERT_TRUE(core->paramFromCore(kQvEqBandParams[2].frequency, frequency));
    EXPECT_NEAR(2000.0f, frequency, 1.0f);
    EXPECT_TRUE(knob(panel, "IDS_DB3")->toolTip.EndsWith("(2000 Hz)")) << knob(panel, "IDS_DB3")->toolTip;
    // The live band moved with the record.
    EXPECT_GT(levelAt(core, 2000.0), at2kBefore + 3.0);
    // The old boost must have gone: if the move had merely added a second peak, the level would
    // not fall 3 dB below the one first measured at the band.
    EXPECT_LT(levelAt(core, 500.0), atBandBefore - 3.0);
}

TEST_F(FilterEditorModules, EchoReverbCharacterEditsTheRealFilter)
{
    qelcModuleCore<float, 0>* core = engine->appendReal("fx_02");
    ASSERT_NE(nullptr, core);
    qvAmpPanel* panel = panelFor(core);
    ASSERT_NE(nullptr, panel);
    for (const char* id : {"IDS_CHAR1", "IDS_CHAR2", "IDS_CHAR3"}) {
        SCOPED_TRACE(id);
        const std::vector<char> before = preset(core);
        bool bound = false;
        float moved = 0.0f;
        EditorCloser closer([&](qvGenfilterEditor& editor) {
            bound = editor.getRecord() != nullptr && editor.getBlockCount() == 1;
            if (!bound) return;
            const float f = editor.frequencySlider()->getValue();
            // Moves by one octave towards the middle, 4000 to 2000 or 300 to 600. The value is
            // sure to change and stays away from the ends of the slider's range.
            moved = f > 1000.0f ? f / 2.0f : f * 2.0f;
            move(editor, editor.frequencySlider(), moved);
        });
        click(panel, id);
        ASSERT_EQ(1, closer.runs);
        EXPECT_TRUE(bound) << "the module bound its character filter";
        // The whole preset is compared byte by byte, so the test needs no knowledge of where the
        // filter is stored.
        EXPECT_NE(before, preset(core)) << "the editor wrote the module's record";
    }
}

// The engine's audio road runs on its own thread while the editor drags the
// band's frequency and Q: every block stays finite, and the module ends with
// the last values. (Also built with -fsanitize=thread, where it must stay quiet.)
TEST_F(FilterEditorModules, AudioKeepsRunningWhileTheEditorDrags)
{
    engine->prepareProcessing();
    qelcModuleCore<float, 0>* core = engine->appendReal("fx_gr8");
    ASSERT_NE(nullptr, core);
    qvAmpPanel* panel = panelFor(core);
    ASSERT_NE(nullptr, panel);
    knob(panel, "IDS_DB3")->setValue(12.0f);
    scroll(panel, "IDS_DB3");

    // Both threads use these three, so they are atomic. Results are passed out through them rather
    // than checked inside the audio thread.
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<bool> finite{true};
    std::thread audio([&] {
        std::vector<float> left(256), right(256);
        float* channels[2] = {left.data(), right.data()};
        unsigned seed = 1;
        while (!stop.load()) {
            for (size_t i = 0; i < left.size(); ++i) {
                seed = seed * 1664525u + 1013904223u;
                // The upper 24 bits fit a float exactly and give noise from -0.5 to just below
                // 0.5. The multiplication above wraps around by design of unsigned arithmetic.
                left[i] = right[i] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
            }
            // Input and output are the same buffers, so the loop below checks processed samples,
            // and fresh noise must be written before the next block.
            engine->processReplacing32bit(channels, channels, 256);
            for (float v : left)
                if (!std::isfinite(v)) finite.store(false);
            blocks.fetch_add(1);
        }
    });
    int moves = 0;
    EditorCloser closer([&](qvGenfilterEditor& editor) {
        // Drag until the audio thread has run many blocks beside the moves (at most 20 s).
        const int first = blocks.load();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Goes on until there are both 400 moves and 200 further blocks, so a slow audio thread
        // still overlaps with the drag. If the time limit ends it early, the checks on the two
        // counts can fail, but the test does not hang.
        while ((moves < 400 || blocks.load() < first + 200) && std::chrono::steady_clock::now() < until) {
            // Climbs in tenths of an octave from 100 Hz to about 5970 Hz and starts again after 60
            // moves. Q runs from 0.3 to 2.2 in 20 steps, so the pairs keep changing.
            move(editor, editor.frequencySlider(), static_cast<float>(100.0 * std::pow(2.0, (moves % 60) / 10.0)));
            move(editor, editor.qSlider(), 0.3f + 0.1f * static_cast<float>(moves % 20));
            ++moves;
        }
        // A final value outside the sweep's pattern, so the check at the end proves that the last
        // move was kept.
        move(editor, editor.frequencySlider(), 1500.0f);
    });
    click(panel, "IDS_TWEAK3");
    // The thread is stopped and joined before the assertions. An ASSERT that returned earlier
    // would destroy a running std::thread, which ends the whole program.
    stop.store(true);
    audio.join();
    ASSERT_EQ(1, closer.runs);
    EXPECT_GE(moves, 400);
    EXPECT_GE(blocks.load(), 200);
    EXPECT_TRUE(finite.load());
    float frequency = 0.0f;
    ASSERT_TRUE(core->paramFromCore(kQvEqBandParams[2].frequency, frequency));
    EXPECT_NEAR(1500.0f, frequency, 1.0f);
}

}  // namespace
