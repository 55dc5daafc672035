// A careless host drives the VST 2 effect in this process, through its AEffect only:
// it destroys the editor's parent window before it closes the editor or the effect,
// hands the editor ids that name no window, and sends a state whose impulse file is
// missing while the editor is open. Nothing may touch a freed window, leave a stray
// window on the screen, or wait for a person inside a host call.
#include "platform/x11/qelDllApp.h"
#include "tests/support/qvSharedFolder.h"
#include "platform/x11/qelMacTLW.h"
#include "plugins/vst/qelVSTWrapper.h"
#include "primitives/qelAudioPlugin/gui/qelMessageDialog.h"
#include "tests/support/qvHostileStates.h"
#include "tests/support/qvLogLines.h"
#include "tests/support/qvWatchdog.h"

#include <gtest/gtest.h>
#include <wx/modalhook.h>
#include <wx/toplevel.h>

// After GoogleTest: Xlib defines macros that clash with its names.
#include "tests/support/qvX11Host.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string gShared;
std::string gProduct = "Some Host";

intptr_t hostCallback(AEffect*, int32_t opcode, int32_t, intptr_t, void* ptr, float)
{
    switch (opcode) {
    case audioMasterVersion: return 2400;
    case audioMasterGetSampleRate: return 44100;
    case audioMasterGetBlockSize: return 512;
    case audioMasterGetProductString:
    case audioMasterGetVendorString: std::snprintf(static_cast<char*>(ptr), 65, "%s", gProduct.c_str()); return 1;
    default: return 0;
    }
}

// Answers every modal dialog at once, so a regression fails instead of hanging,
// and counts them: a host call must never open one.
class ModalCount : public wxModalDialogHook {
public:
    std::atomic<int> entered{0};

protected:
    int Enter(wxDialog*) override
    {
        ++entered;
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}
};

class Effect {
public:
    Effect() : effect(VSTPluginMain(&hostCallback))
    {
        call(effOpen);
        call(effSetSampleRate, 0, 0, nullptr, 44100.0f);
        call(effSetBlockSize, 0, 256);
        call(effMainsChanged, 0, 1);
    }
    ~Effect() { close(); }
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;
    intptr_t call(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    void idle(int times)
    {
        for (int i = 0; i < times; ++i) call(effEditIdle);
    }
    Zed_miscNativeAccess* engine()
    {
        return static_cast<qelVSTWrapper*>(AudioEffect::fromAeffect(effect))->getCurrentEngine();
    }
    std::vector<uint8_t> chunk()
    {
        void* data = nullptr;
        const intptr_t size = call(effGetChunk, 0, 0, &data);
        const auto* bytes = static_cast<const uint8_t*>(data);
        return size > 0 && bytes != nullptr ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>();
    }
    void setChunk(std::vector<uint8_t>& bytes) { call(effSetChunk, 0, static_cast<intptr_t>(bytes.size()), bytes.data()); }
    // effClose without effEditClose.
    void close()
    {
        if (effect == nullptr) return;
        call(effMainsChanged, 0, 0);
        call(effClose);
        effect = nullptr;
    }
    AEffect* effect;
};

void* idOf(Window w) { return reinterpret_cast<void*>(static_cast<uintptr_t>(w)); }

class HostileHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (screen.display == nullptr) GTEST_SKIP() << "no X display";
        std::ofstream(gShared + "/options.ini", std::ios::trunc) << "unit_height=4\n";
        gProduct = "Some Host";
        modal.Register();
    }
    void TearDown() override
    {
        if (screen.display != nullptr) modal.Unregister();
    }
    // An editor opened in the host's window works: the process is sound afterwards.
    void expectAFreshEditorOpens()
    {
        qvtest::X11Host host;
        Effect effect;
        ASSERT_EQ(1, effect.call(effEditOpen, 0, 0, idOf(host.window)));
        effect.idle(2);
        EXPECT_EQ(1, qelLiveEditorWindows());
        effect.call(effEditClose);
        EXPECT_EQ(0, qelLiveEditorWindows());
    }
    qvtest::Watchdog watchdog{::testing::UnitTest::GetInstance()->current_test_info()->name()};
    qvtest::X11Host screen;  // a window of the test's own, for queries of the screen
    ModalCount modal;
};

// ---------------------------------------------------------------------------
// The host destroys the editor's parent window first.

struct TeardownCase {
    const char* name;
    const char* product;  // chooses the hooked or the floating editor
    bool idleBetween;     // the host's idle calls go on after its window went
    bool editClose;       // effEditClose before effClose, or effClose alone
};

void PrintTo(const TeardownCase& c, std::ostream* out) { *out << c.name; }

class ParentDestroyedFirst : public HostileHost, public ::testing::WithParamInterface<TeardownCase> {};

TEST_P(ParentDestroyedFirst, NothingTouchesAFreedWindowAndTheEditorCloses)
{
    const TeardownCase& c = GetParam();
    gProduct = c.product;
    const std::set<Window> before = screen.mappedTopLevels();
    auto host = std::make_unique<qvtest::X11Host>();
    auto effect = std::make_unique<Effect>();
    ASSERT_EQ(1, effect->call(effEditOpen, 0, 0, idOf(host->window)));
    effect->idle(3);
    ASSERT_EQ(1, qelLiveEditorWindows());

    host->destroyWindow();
    if (c.idleBetween) {
        effect->idle(5);
        EXPECT_EQ(0, qelLiveEditorWindows()) << "a parent that went away closes the editor";
    }
    if (c.editClose) {
        effect->call(effEditClose);
        EXPECT_EQ(0, qelLiveEditorWindows());
        effect->idle(2);
    }
    effect->close();
    EXPECT_EQ(0, qelLiveEditorWindows());
    host.reset();
    EXPECT_EQ(before, screen.mappedTopLevels()) << "no window of the editor is left on the screen";
    expectAFreshEditorOpens();
}

INSTANTIATE_TEST_SUITE_P(
    Orders, ParentDestroyedFirst,
    ::testing::Values(TeardownCase{"HookedIdleThenEditClose", "Some Host", true, true},
                      TeardownCase{"HookedEditCloseAtOnce", "Some Host", false, true},
                      TeardownCase{"HookedIdleThenEffClose", "Some Host", true, false},
                      TeardownCase{"HookedEffCloseAtOnce", "Some Host", false, false},
                      TeardownCase{"FloatingIdleThenEditClose", "Tracktion 3", true, true},
                      TeardownCase{"FloatingEditCloseAtOnce", "Tracktion 3", false, true},
                      TeardownCase{"FloatingIdleThenEffClose", "Tracktion 3", true, false},
                      TeardownCase{"FloatingEffCloseAtOnce", "Tracktion 3", false, false}),
    [](const ::testing::TestParamInfo<TeardownCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A parent id that names no window.

TEST_F(HostileHost, AParentIdThatIsNotAWindowOpensNothing)
{
    const auto ids = screen.idsNamingNoWindow();
    for (const char* product : {"Some Host", "Tracktion 3"}) {
        gProduct = product;
        for (const auto& c : ids) {
            SCOPED_TRACE(std::string(product) + ": " + c.name);
            const std::set<Window> before = screen.mappedTopLevels();
            Effect effect;
            EXPECT_EQ(0, effect.call(effEditOpen, 0, 0, reinterpret_cast<void*>(c.id)));
            EXPECT_EQ(0, qelLiveEditorWindows());
            effect.idle(3);
            EXPECT_EQ(before, screen.mappedTopLevels()) << "no stray top-level window";
            effect.call(effEditClose);
        }
    }
    expectAFreshEditorOpens();
}

// ---------------------------------------------------------------------------
// A state whose cabinet impulse is missing, sent while the editor is open.

// The shown notice whose text holds part, if any.
qelMessageDialog* shownNotice(const wxString& part)
{
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<qelMessageDialog*>(w); d != nullptr && d->IsShown() && d->text().Contains(part))
            return d;
    return nullptr;
}

TEST_F(HostileHost, AStateWithAMissingImpulseIsAnsweredAndShownAsANotice)
{
    struct Case {
        const char* name;
        bool fromAnotherThread;
    } cases[] = {{"from the GUI thread", false}, {"from another thread", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvtest::X11Host host;
        Effect effect;
        effect.engine()->insertModuleLast(effect.engine()->findFirstFromStock("convolver"));
        std::vector<uint8_t> state = effect.chunk();
        ASSERT_TRUE(qvtest::renameImpulseAway(state)) << "the cabinet's impulse is named in the state";

        ASSERT_EQ(1, effect.call(effEditOpen, 0, 0, idOf(host.window)));
        effect.idle(3);
        qvtest::LogLines log;
        if (c.fromAnotherThread) {
            std::atomic<bool> done{false};
            std::thread hostThread([&] {
                effect.setChunk(state);
                done = true;
            });
            // The GUI thread goes on with its idle calls meanwhile.
            while (!done) effect.idle(1);
            hostThread.join();
        } else {
            effect.setChunk(state);
        }
        EXPECT_GE(log.count("Speaker IR file does not exist"), 1) << "the problem is logged";
        EXPECT_EQ(0, modal.entered.load()) << "no modal loop inside a host call";

        qelMessageDialog* notice = nullptr;
        for (int i = 0; i < 200 && notice == nullptr; ++i) {
            effect.idle(1);
            notice = shownNotice("does not seem to exist");
        }
        ASSERT_NE(nullptr, notice) << "the problem is shown to the user";
        EXPECT_FALSE(notice->IsModal());
        effect.idle(3);
        EXPECT_EQ(0, modal.entered.load()) << "nor inside the idle calls that show it";
        effect.call(effEditClose);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    gShared = qvtest::makeTemporaryFolder("quovane-hostile");
    if (gShared.empty()) return 2;
    // The factory content (skins, impulses, bank) the deliverable finds beside itself.
    if (std::system(("cp -r '" QUOVANE_BUILD_SHARE "/quovane/.' '" + gShared + "'").c_str()) != 0) return 2;
    setenv("QUOVANE_SHARED_DIR", gShared.c_str(), 1);
    qelInstallDllApp();
    const int result = RUN_ALL_TESTS();
    if (!qvtest::removeSharedFolderOnceUnused(gShared)) {
        std::fprintf(stderr, "a helper process still used %s after the tests\n", gShared.c_str());
        return 1;
    }
    return result;
}
