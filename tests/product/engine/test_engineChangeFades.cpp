// Changes that silence the chain, heard as a host hears them: a 220 Hz sine runs
// block by block through the engine on the test's thread (the audio thread) while
// another thread loads a program, edits the chain or takes a chunk. The sound must
// fade out before the silence and ramp in after it: no step between two samples
// larger than the sine's own largest one. The blocks meanwhile allocate nothing
// and take no lock but the engine's.
#include "qvEngineTestSupport.h"
#include "product/modules/cabinet/convolver.h"

#include "tests/support/qvAllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace qvengine;

namespace {

template <typename T, int Q>
class PassLux : public TestLux<T, Q> {
public:
    PassLux()
    {
        addTestStock<0>(this->getStock());
        addTestStock<1>(this->getStock());
    }
};

template <typename E>
class ChangeFades : public ::testing::Test {
protected:
    void SetUp() override
    {
        setUpFolders();
        writeOptions("");
        qvtest::clearMessages();
        qvtest::setMessageAnswer(QEL_MB_OK);
    }
};

using Engines = ::testing::Types<PassLux<float, 0>, PassLux<double, 1>>;

template <typename E>
struct CabinetOf;
template <typename T, int Q>
struct CabinetOf<PassLux<T, Q>> {
    using type = convolver<T, Q>;
};
TYPED_TEST_SUITE(ChangeFades, Engines);

constexpr int kBlock = 256;
constexpr double kRate = 44100.0;
constexpr double kHz = 220.0;
constexpr double kAmplitude = 0.47;

// What a run of blocks sounded like, in steps between neighbouring samples.
struct Heard {
    double steadyStep = 0;  // the largest step once the sound had settled, before the change
    double largestStep = 0;  // the largest step from there to the end
    double settledStep = 0;  // the largest step of the last blocks, the sound settled again
    int longestHush = 0;  // the longest run of samples below 0.01 after the change began
    double lastPeak = 0;  // the peak of the last block
    double steadyPeak = 0, largestPeak = 0, settledPeak = 0;  // the same spans' peaks
    long allocations = 0;  // heap calls of the blocks (0 where the counter stands aside)
    long mostLockTakes = 0;  // the most mutex takes of one block
};

// Blocks at the end that show the sound settled again after the change.
constexpr int kSettledBlocks = 40;

// Runs blocks of the sine through the engine on this thread: `settle` blocks,
// then blocks for as long as `change` runs on a second thread, then `after`
// blocks. The host's audio keeps going all along, as it would. A change made
// on the audio thread (a MIDI controller in the host's event entry) runs
// between two blocks on this thread instead.
template <typename E>
Heard hearAround(E& engine, const std::function<void()>& change, int after, bool onAudioThread = false)
{
    engine.setExternalSampleRate(static_cast<float>(kRate));
    engine.setMaximumBlockSize(kBlock);
    engine.prepareProcessing();
    std::vector<float> left(kBlock), right(kBlock);
    float* channels[2] = {left.data(), right.data()};
    long position = 0;
    float previous = 0.0f;
    Heard heard;
    int hush = 0;
    auto block = [&](double& largest, bool watchQuiet) {
        for (int i = 0; i < kBlock; ++i, ++position)
            left[i] = right[i] = static_cast<float>(kAmplitude * std::sin(2.0 * M_PI * kHz * double(position) / kRate));
        const qvtest::AllocationCount counted =
            qvtest::countAllocations([&] { engine.processReplacing32bit(channels, channels, kBlock); });
        heard.allocations += counted.allocations + counted.frees;
        heard.mostLockTakes = std::max(heard.mostLockTakes, counted.mutexTakes);
        double peak = 0;
        for (int i = 0; i < kBlock; ++i) {
            largest = std::max(largest, std::fabs(double(left[i]) - double(previous)));
            previous = left[i];
            peak = std::max(peak, std::fabs(double(left[i])));
            // The sine itself stays below 0.01 for one sample at most.
            hush = std::fabs(left[i]) < 0.01f ? hush + 1 : 0;
            if (watchQuiet) heard.longestHush = std::max(heard.longestHush, hush);
        }
        heard.lastPeak = peak;
    };
    double ignored = 0;
    // The engine ramps in after it is made and its modules fade in after they are prepared.
    for (int b = 0; b < 160; ++b) block(ignored, false);
    for (int b = 0; b < 40; ++b) {
        block(heard.steadyStep, false);
        heard.steadyPeak = std::max(heard.steadyPeak, heard.lastPeak);
    }
    heard.largestStep = heard.steadyStep;
    heard.largestPeak = heard.steadyPeak;
    if (onAudioThread) {
        change();
    } else {
        std::atomic<bool> done{false};
        std::thread changer([&] {
            change();
            done.store(true);
        });
        while (!done.load()) {
            block(heard.largestStep, true);
            heard.largestPeak = std::max(heard.largestPeak, heard.lastPeak);
            std::this_thread::yield();
        }
        changer.join();
    }
    for (int b = 0; b < after; ++b) {
        double step = 0;
        block(step, true);
        heard.largestStep = std::max(heard.largestStep, step);
        heard.largestPeak = std::max(heard.largestPeak, heard.lastPeak);
        if (b < after - kSettledBlocks) continue;
        heard.settledStep = std::max(heard.settledStep, step);
        heard.settledPeak = std::max(heard.settledPeak, heard.lastPeak);
    }
    return heard;
}

// What every change must keep to on the audio thread.
void expectRealTimeBlocks(const Heard& heard)
{
    EXPECT_EQ(heard.allocations, 0) << "heap calls in the blocks";
    EXPECT_LE(heard.mostLockTakes, 1) << "a block takes the engine's lock once at most";
}

std::vector<char> blobOf(Zed_miscNativeAccess& engine)
{
    char* data = nullptr;
    int size = 0;
    EXPECT_TRUE(engine.getPreset(&data, &size));
    std::vector<char> bytes(data, data + size);
    delete[] data;
    return bytes;
}

TYPED_TEST(ChangeFades, ChangesThatSilenceTheChainFadeOutAndRampBackIn)
{
    // The sine's own largest step, sample to sample.
    const double sineStep = 2.0 * kAmplitude * std::sin(M_PI * kHz / kRate);
    struct Case {
        const char* name;
        std::function<void(TypeParam&)> arrange;  // before the sound starts
        std::function<void(TypeParam&)> change;  // on the second thread
        bool onAudioThread = false;  // the change runs between two blocks instead
    };
    // The first module's enable switch as host automation and MIDI set it.
    auto enableFirst = [](TypeParam& e, bool on) { e.getModules()[0]->paramToCore(QEL_PARAM_ENABLE, on); };
    const Case cases[] = {
        {"program change",
         [](TypeParam& e) {
             ASSERT_GE(e.newBank(), 0);
             e.append("test_amp_a");
             ASSERT_EQ(0, e.savePresetToBank(wxT("Fades"), e.getCurrentlySelectedBank(), wxT("A"), 0));
             e.clearProgram(true);
             e.append("test_amp_b");
             ASSERT_EQ(1, e.savePresetToBank(wxT("Fades"), e.getCurrentlySelectedBank(), wxT("B"), 1));
             ASSERT_TRUE(e.loadProgram(0));
         },
         [](TypeParam& e) { e.loadProgram(1); }},
        {"insert", [](TypeParam& e) { e.append("test_amp_a"); },
         [](TypeParam& e) { e.insertModuleLast(e.findFirstFromStock("test_amp_b")); }},
        {"chunk load",
         [](TypeParam& e) {
             e.append("test_amp_a");
             e.append("test_amp_b");
         },
         [](TypeParam& e) {
             TypeParam other;
             other.append("test_amp_b");
             const std::vector<char> blob = blobOf(other);
             e.setPreset(blob.data(), static_cast<int>(blob.size()), false);
         }},
        {"replace", [](TypeParam& e) { e.append("test_amp_a"); },
         [](TypeParam& e) { e.replaceModule(e.getModules()[0], e.findFirstFromStock("test_amp_b")); }},
        {"delete", [](TypeParam& e) { e.append("test_amp_a"); },
         [](TypeParam& e) { e.deleteModule(e.getModules()[0]); }},
        {"clear", [](TypeParam& e) { e.append("test_amp_a"); }, [](TypeParam& e) { e.clearProgram(true); }},
        {"enable switch off", [](TypeParam& e) { e.append("test_amp_a"); },
         [&](TypeParam& e) { enableFirst(e, false); }},
        {"enable switch on",
         [&](TypeParam& e) {
             e.append("test_amp_a");
             enableFirst(e, false);
         },
         [&](TypeParam& e) { enableFirst(e, true); }},
        {"bypass button", [](TypeParam& e) { e.append("test_amp_a"); },
         [](TypeParam& e) { e.getModules()[0]->enable(false); }},
        {"enable switch from a MIDI controller on the audio thread",
         [](TypeParam& e) {
             e.append("test_amp_a");
             ASSERT_TRUE(e.createNewMidiMap(0, QEL_PARAM_ENABLE, 0xB0, 20));
         },
         [](TypeParam& e) { e.processMidiMessage(0xB0, 20, 127); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TypeParam engine;
        c.arrange(engine);
        const Heard heard = hearAround(engine, [&] { c.change(engine); }, 200, c.onAudioThread);
        EXPECT_NEAR(heard.steadyStep, sineStep, 0.02 * sineStep) << "the chain passes the sine";
        EXPECT_GE(heard.longestHush, 8) << "the change silenced the chain";
        EXPECT_LE(heard.largestStep, heard.steadyStep * 1.01) << "no step larger than the sine's own";
        EXPECT_NEAR(heard.lastPeak, kAmplitude, 0.02) << "the sound came back";
        expectRealTimeBlocks(heard);
    }
}

// A module dragged to another place in a chain of modules with memory (the
// amplifier's and the drive's filters, the cabinet's and the reverb's tails):
// the modules around the gap, and the moved one with its own state, meet another
// signal. The move fades out, is made in the silence, and the output ramps back
// in once the chain has run on the new order: no step or peak above the chain's
// own, before the move or once the sound has settled after it. A reverb's tail
// of the sound before the move rings on into the new order and adds to it, so
// the level may swell by up to 2 dB while the tail dies out; the unfaded move
// gives two to four times the step.
TYPED_TEST(ChangeFades, AModuleMovedInTheChainFadesOutAndRampsBackIn)
{
    const std::string factory = QUOVANE_SHARE_DIR;
    struct Case {
        const char* name;
        std::vector<const char*> chain;
        int from;
        int to;
        double swell;  // the largest step and peak against the chain's own
    };
    const Case cases[] = {
        {"the drive from after the cabinet to before the amplifier",
         {"amp_harlundBasalt", "convolver", "ped_screamer"}, 2, 0, 1.01},
        {"the impulse reverb from after the cabinet to before it", {"convolver", "reverb_3"}, 1, 0, 1.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TypeParam engine;
        engine.LoadModuleCoreList();
        for (const char* name : c.chain) engine.insertModuleLast(engine.findFirstFromStock(name));
        ASSERT_EQ(engine.getCurrentModuleNumber(), static_cast<int>(c.chain.size()));
        // The factory impulses, named by their full paths.
        for (auto* module : engine.getModules()) {
            const std::string name = module->getName();
            const char* file = name == "convolver" ? "/impulses/Default 4x12.ewav"
                               : name == "reverb_3" ? "/reverbs/Default.ewav"
                                                    : nullptr;
            if (file == nullptr) continue;
            // The reverb's Relative and FileName are the cabinet's ids.
            module->paramToCore(kQvIdRelativeName, false);
            module->paramToCore(kQvIdImpulseName, wxString::FromUTF8((factory + file).c_str()));
        }
        // The call a panel's drag makes.
        Zed_miscNativeAccess& chain = engine;
        const Heard heard = hearAround(engine, [&] { EXPECT_TRUE(chain.moveModule(c.from, c.to)); }, 400);
        EXPECT_STREQ(engine.getModules()[static_cast<size_t>(c.to)]->getName(), c.chain[static_cast<size_t>(c.from)]);
        EXPECT_GE(heard.longestHush, kBlock) << "the move was made in silence";
        EXPECT_LE(heard.largestStep, std::max(heard.steadyStep, heard.settledStep) * c.swell)
            << "steps " << heard.steadyStep << " before, " << heard.settledStep << " after";
        EXPECT_LE(heard.largestPeak, std::max(heard.steadyPeak, heard.settledPeak) * c.swell)
            << "peaks " << heard.steadyPeak << " before, " << heard.settledPeak << " after";
        EXPECT_GT(heard.settledPeak, 0.5 * heard.steadyPeak) << "the sound came back";
        expectRealTimeBlocks(heard);
    }
}

// A new impulse chosen on the cabinet while a tone plays: the sound through the
// old impulse fades out, the new one is swapped in in the silence, and the output
// ramps back in over it. Cut at a block's edge instead, the swap steps two and a
// half to four times the steady tone's largest step. A name whose file is absent
// plays on what plays, untouched.
TYPED_TEST(ChangeFades, AnImpulseSwapFadesOutAndRampsBackIn)
{
    const std::string factory = QUOVANE_SHARE_DIR;
    struct Case {
        const char* name;
        const char* from;
        const char* to;
        bool swaps;
    };
    const Case cases[] = {
        {"the factory cabinet to the Basalt's", "/impulses/Default 4x12.ewav",
         "/impulses/Harlund Collection/Basalt 4x12/md441 (a).ewav", true},
        {"the Heron's to the Cobalt's", "/impulses/Harlund Collection/Heron 2x12/md421.ewav",
         "/impulses/Harlund Collection/Cobalt 4x12/bo bm3 (b).ewav", true},
        {"to a file that is not there", "/impulses/Default 4x12.ewav", "/impulses/gone.ewav", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TypeParam engine;
        engine.LoadModuleCoreList();
        engine.insertModuleLast(engine.findFirstFromStock("convolver"));
        ASSERT_EQ(engine.getCurrentModuleNumber(), 1);
        auto* cabinet = dynamic_cast<typename CabinetOf<TypeParam>::type*>(engine.getModules()[0]);
        ASSERT_NE(cabinet, nullptr);
        cabinet->paramToCore(kQvIdRelativeName, false);
        cabinet->paramToCore(kQvIdImpulseName, wxString::FromUTF8((factory + c.from).c_str()));
        ASSERT_NE(cabinet->impulseBlock(), nullptr);
        ASSERT_FALSE(cabinet->impulseBlock()->isEmpty());
        const wxString to = wxString::FromUTF8((factory + c.to).c_str());
        // The stream's start swaps a prepared twin in for the chain's cabinet.
        const void* before = nullptr;
        const auto change = [&] {
            cabinet = dynamic_cast<typename CabinetOf<TypeParam>::type*>(engine.getModules()[0]);
            before = cabinet->impulseBlock();
            qvtest::clearMessages();
            cabinet->paramToCore(kQvIdImpulseName, to);
        };
        const Heard heard = hearAround(engine, change, 400);
        EXPECT_EQ(cabinet->impulseName(), c.swaps ? to : wxString::FromUTF8((factory + c.from).c_str()))
            << "the cabinet names what it plays";
        EXPECT_EQ(static_cast<const void*>(cabinet->impulseBlock()) != before, c.swaps);
        EXPECT_EQ(qvtest::messages().size(), c.swaps ? 0u : 1u);
        this->RecordProperty(std::string(c.name) + " steps", std::to_string(heard.steadyStep) + " " +
                                                          std::to_string(heard.largestStep) + " " +
                                                          std::to_string(heard.settledStep));
        EXPECT_LE(heard.largestStep, std::max(heard.steadyStep, heard.settledStep) * 1.01)
            << "steps " << heard.steadyStep << " before, " << heard.settledStep << " after";
        EXPECT_LE(heard.largestPeak, std::max(heard.steadyPeak, heard.settledPeak) * 1.01)
            << "peaks " << heard.steadyPeak << " before, " << heard.settledPeak << " after";
        EXPECT_GT(heard.settledPeak, 0.5 * heard.steadyPeak) << "the sound came back";
        if (!c.swaps) {
            EXPECT_NEAR(heard.settledPeak, heard.steadyPeak, 0.01 * heard.steadyPeak) << "the same sound plays on";
        }
        expectRealTimeBlocks(heard);
    }
}

}  // namespace
