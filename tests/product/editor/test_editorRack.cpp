// The rack: geometry, fillers, scrolling, rebuilds, posted commands, the
// default-cabinet rule, the modal stack and the engine's editor operations.
#include "tests/product/editor/qvEditorTestSupport.h"

#include "primitives/qelAudioPlugin/gui/qelMissingDataPanel.h"
#include "primitives/qelAudioPlugin/qelOptions.h"
#include "primitives/qelButton/qelPushButton.h"
#include "product/modules/cabinet/convolver.h"

#include <wx/evtloop.h>
#include <wx/xrc/xmlres.h>
#include <wx/scrolbar.h>

using namespace qveditor;

namespace {

// These tests build a real engine and editor, change the chain or send events, and then read back
// panel positions, scroll state, message boxes and counters. Most changes reach the rack through
// posted events, so the usual order is to act, call pump() to run the queue, and then check.
// Checks placed before pump() prove that work was deferred rather than done inside the call.
// Geometry is in pixels: one unit is 64 high, and scroll positions are zero or negative offsets of
// the rack within the view. Some tests change things outside the fixture, such as a panel factory
// or a skin file, and put them back themselves.
class EditorRack : public EditorTest {};

TEST_F(EditorRack, UnitHeightTwoWithAnEmptyChainShowsTheHeaderAndOneFillerWithACentredInsertButton)
{
    makeEditor(2);
    int w = 0;
    int h = 0;
    engine->getGUISize(w, h);
    // 766 is the 750 wide rack plus the 16 wide scroll bar; 128 is two units of 64.
    EXPECT_EQ(w, 766);
    EXPECT_EQ(h, 128);
    ASSERT_NE(editor->getHeaderPanel(), nullptr);
    EXPECT_EQ(editor->getHeaderPanel()->GetPosition(), wxPoint(0, 0));
    qelModulePanel* filler = editor->getFiller(0);
    ASSERT_NE(filler, nullptr);
    for (int slot = 1; slot < QEL_FILLER_SLOTS; ++slot) EXPECT_EQ(editor->getFiller(slot), nullptr) << slot;
    EXPECT_EQ(filler->GetSize(), wxSize(750, 64));
    EXPECT_EQ(filler->GetPosition().y, editor->getHeaderPanel()->GetSize().y);
    EXPECT_EQ(filler->m_pBorrowedBackground, editor->m_pEmptyAbove);
    auto* insert = dynamic_cast<qelPushButton*>(filler->FindWindow(XRCID("IDS_INSERT_MODULE_LAST")));
    ASSERT_NE(insert, nullptr);
    EXPECT_EQ(insert->type, 192);
    const wxSize b = insert->GetSize();
    // Checked first because the centring sum below would also hold for a button that had never
    // been given a real size.
    EXPECT_GT(b.x, 1);
    // The filler's centre is (375, 32). Integer halving matters here: a button 41 wide belongs at
    // x = 375 - 20 = 355.
    EXPECT_EQ(insert->GetPosition(), wxPoint(375 - b.x / 2, 32 - b.y / 2));
    EXPECT_FALSE(insert->sticky);
    EXPECT_TRUE(insert->hoverFrame);
    EXPECT_EQ(editor->getScrollBar()->GetRect(), wxRect(750, 0, 16, 128));
    screenshot("rack_empty_unit2");
}

TEST_F(EditorRack, UnitHeightZeroTakesTwelveUnitsOnTheTestScreen)
{
    makeEditor(0);
    int w = 0;
    int h = 0;
    engine->getGUISize(w, h);
    EXPECT_EQ(engine->getCurrentUnitHeight(), 12);
    EXPECT_EQ(w, 766);
    // Twelve units of 64 give 768.
    EXPECT_EQ(h, 768);
    EXPECT_EQ(editor->GetSize(), wxSize(766, 768));
}

TEST_F(EditorRack, FillersFillTheViewAndGoAgainWhenModulesArrive)
{
    makeEditor(8);
    const int header = editor->getHeaderPanel()->GetSize().y;
    int fillers = 0;
    for (int slot = 0; slot < QEL_FILLER_SLOTS; ++slot) fillers += editor->getFiller(slot) != nullptr;
    // Slot 0 always; further slots while the rack is shorter than the view.
    int expected = 1;
    // Repeats the fill rule independently: one filler is always there, and another is added while
    // the rack ends above the view's bottom at 512, up to seven. With a header of 64 the height
    // runs 128, 192 and so on to 448, which adds six and gives seven fillers.
    for (int height = header + 64; height < 8 * 64 && expected < 7; height += 64) ++expected;
    EXPECT_EQ(fillers, expected);
    EXPECT_EQ(editor->getFiller(1)->m_pBorrowedBackground, editor->m_pEmptyBelow);
    for (int i = 0; i < 3; ++i) engine->add("amp_harlundBasalt");
    pump();
    fillers = 0;
    for (int slot = 0; slot < QEL_FILLER_SLOTS; ++slot) fillers += editor->getFiller(slot) != nullptr;
    EXPECT_EQ(fillers, 1);
    // Each amplifier panel is two units high, so three take 384. The last 64 is the one filler
    // that stays, because slot 0 is kept even when modules are present.
    EXPECT_EQ(editor->getRackHeight(), header + 3 * 128 + 64);
    // Panels stack without gaps in chain order.
    int y = header;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(panelOf(i)->GetPosition(), wxPoint(0, y));
        y += 128;
    }
    // After the loop y is the bottom edge of the last panel, so the remaining filler must follow
    // the modules directly.
    EXPECT_EQ(editor->getFiller(0)->GetPosition().y, y);
    screenshot("rack_three_amps");
}

TEST_F(EditorRack, ScrollBarWheelAndShrinkingChain)
{
    makeEditor(4);
    for (int i = 0; i < 4; ++i) engine->add("amp_harlundCobalt");
    pump();
    const int view = 4 * 64;
    const int rack = editor->getRackHeight();
    ASSERT_GT(rack, view);
    wxScrollBar* bar = editor->getScrollBar();
    EXPECT_TRUE(bar->IsEnabled());
    EXPECT_EQ(bar->GetRange(), rack);
    // With the range equal to the rack height and the thumb equal to the view, the furthest thumb
    // position is rack - view, which is the value expected at the bottom.
    EXPECT_EQ(bar->GetThumbSize(), view);

    wxMouseEvent up(wxEVT_MOUSEWHEEL);
    up.m_wheelRotation = 120;
    wxMouseEvent down(wxEVT_MOUSEWHEEL);
    down.m_wheelRotation = -120;
    editor->OnMouseWheel(up);
    // Already at the top, so a notch upwards must be clamped to 0 and not open a gap above the
    // header.
    EXPECT_EQ(editor->getScrollPosition(), 0);
    // Far more notches than needed: at 64 pixels each, 40 would move 2560, so the result shows the
    // clamp at the bottom and not the sum of the steps.
    for (int i = 0; i < 40; ++i) editor->OnMouseWheel(down);
    EXPECT_EQ(editor->getScrollPosition(), view - rack);
    // The bar counts downwards from zero while the scroll position is negative, so the two are the
    // same distance with opposite signs.
    EXPECT_EQ(bar->GetThumbPosition(), rack - view);
    // The header leads the rack and every panel keeps its place relative to it.
    EXPECT_EQ(editor->getHeaderPanel()->GetPosition().y, view - rack);
    EXPECT_EQ(panelOf(0)->GetPosition().y, view - rack + editor->getHeaderPanel()->GetSize().y);
    screenshot("rack_scrolled_to_bottom");
    editor->OnMouseWheel(up);
    EXPECT_EQ(editor->getScrollPosition(), view - rack + 64);
    // Returns to the bottom, undoing the notch above, so that the chain shrinks while the rack is
    // scrolled as far as it goes.
    for (int i = 0; i < 3; ++i) editor->OnMouseWheel(down);

    // The chain shrinks so that the rack no longer reaches the view's bottom.
    for (int i = 0; i < 4; ++i) engine->deleteModule(engine->getModules().back());
    pump();
    // The old negative offset would leave the short rack partly above the view, so the rebuild has
    // to bring it back to 0.
    EXPECT_EQ(editor->getScrollPosition(), 0);
    EXPECT_EQ(editor->getHeaderPanel()->GetPosition().y, 0);
    EXPECT_FALSE(bar->IsEnabled());
    // When there is nothing to scroll the bar is disabled and given a fixed range of 100, not the
    // rack height.
    EXPECT_EQ(bar->GetRange(), 100);
}

TEST_F(EditorRack, TheScrollBarThumbMovesTheRack)
{
    makeEditor(3);
    for (int i = 0; i < 3; ++i) engine->add("amp_harlundBasalt");
    pump();
    wxScrollBar* bar = editor->getScrollBar();
    bar->SetThumbPosition(100);
    // The same position is sent three times as different event types. The offset must stay at -100
    // each time, which shows that the position is taken as absolute and not added up.
    for (wxEventType type : {wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLL_LINEDOWN, wxEVT_SCROLL_CHANGED}) {
        wxScrollEvent event(type, bar->GetId(), 100, wxVERTICAL);
        // An event built by hand carries no source object, unlike one sent by the real control, so
        // it is set here.
        event.SetEventObject(bar);
        editor->GetEventHandler()->ProcessEvent(event);
        EXPECT_EQ(editor->getScrollPosition(), -100);
        EXPECT_EQ(editor->getHeaderPanel()->GetPosition().y, -100);
    }
}

TEST_F(EditorRack, AModuleWithoutAPanelFactoryTakesNoSlot)
{
    makeEditor(6);
    engine->add("amp_harlundBasalt");
    // Registered before the module is added, so the rebuild already finds no factory for it.
    qelRegisterPanelFactory("amp_harlundCobalt", nullptr);
    engine->add("amp_harlundCobalt");
    engine->add("amp_harlundBasalt");
    pump();
    EXPECT_EQ(engine->getModuleGUI(1, editor), nullptr);
    // The null answer covers three cases: a module without a panel (1), an index past the end (7)
    // and a negative index (-1).
    EXPECT_EQ(engine->getModuleGUI(7, editor), nullptr);
    EXPECT_EQ(engine->getModuleGUI(-1, editor), nullptr);
    const int header = editor->getHeaderPanel()->GetSize().y;
    // The third module sits directly below the first, at header + 128 and not header + 256,
    // because the one between them takes no height.
    EXPECT_EQ(panelOf(2)->GetPosition().y, header + 128);
    // One header, two module panels and one filler.
    EXPECT_EQ(editor->rackSlots().size(), 1u + 2u + 1u);
    // The registration is not tied to this editor, so the test panel's factory is put back for
    // tests that run later.
    qelRegisterPanelFactory("amp_harlundCobalt", [](qelEditorLink* e, Zed_miscCoreAccess* m, Zed_miscNativeAccess* n,
                                                    const qelPanelPosition& p) -> qelPanelHandle* {
        return new TestPanel(qelEditorOf(e), m, n, wxPoint(p.x, p.y));
    });
}

TEST_F(EditorRack, PostedCommandsEditTheChainAfterTheHandlerReturns)
{
    makeEditor(6);
    Zed_miscCoreAccess* a = engine->add("amp_harlundBasalt");
    Zed_miscCoreAccess* b = engine->add("amp_harlundBasalt");
    pump();
    const int cobalt = engine->findFirstFromStock("amp_harlundCobalt");
    const int diru = engine->findFirstFromStock("amp_harlundDiruzeruvu");
    auto post = [&](const char* id, Zed_miscCoreAccess* module, int integer) {
        // Allocated with new because wxQueueEvent takes ownership and deletes the event after
        // handling it. The module travels as client data and the stock index as the integer.
        auto* event = new wxCommandEvent(wxEVT_MENU, XRCID(id));
        event->SetClientData(module);
        event->SetInt(integer);
        wxQueueEvent(editor, event);
    };
    // The commands name modules by pointer and not by index, so the first insertion does not
    // disturb the second. The chain goes from a, b to Cobalt, a, b, Diruzeruvu.
    post("IDS_INSERT_MODULE_BEFORE_BY_MODULECORE_WITH_ID", a, cobalt);
    post("IDS_INSERT_MODULE_AFTER_BY_MODULECORE_WITH_ID", b, diru);
    EXPECT_EQ(engine->getCurrentModuleNumber(), 2);  // nothing happens before the queue runs
    pump();
    ASSERT_EQ(engine->getCurrentModuleNumber(), 4);
    EXPECT_STREQ(engine->getModules()[0]->getName(), "amp_harlundCobalt");
    EXPECT_STREQ(engine->getModules()[3]->getName(), "amp_harlundDiruzeruvu");
    post("IDS_REPLACE_MODULE_BY_MODULECORE_WITH_ID", a, diru);
    post("IDS_DELETE_MODULE_BY_MODULECORE", b, 0);
    // A delete command without a module must be ignored. Of this batch only the replacement and
    // the deletion of b take effect, so four modules become three.
    post("IDS_DELETE_MODULE_BY_MODULECORE", nullptr, 0);
    pump();
    ASSERT_EQ(engine->getCurrentModuleNumber(), 3);
    EXPECT_STREQ(engine->getModules()[1]->getName(), "amp_harlundDiruzeruvu");
    // A command for a module that has left the chain does nothing.
    post("IDS_DELETE_MODULE_BY_MODULECORE", b, 0);
    pump();
    EXPECT_EQ(engine->getCurrentModuleNumber(), 3);
    EXPECT_FALSE(editor->isFrozen());
}

TEST_F(EditorRack, DefaultCabinetRuleInsertsOneConvolverAfterTheAmplifier)
{
    // The second argument turns on the default-cabinet rule, so the single add below ends with two
    // modules.
    makeEditor(8, true);
    engine->add("amp_harlundBasalt");
    pump();
    ASSERT_EQ(engine->getCurrentModuleNumber(), 2);
    EXPECT_STREQ(engine->getModules()[1]->getName(), "convolver");
    auto* cabinet = static_cast<convolver<float, 0>*>(engine->getModules()[1]);
    // Makes sure the amplifier does name a cabinet; otherwise two empty names would satisfy the
    // next comparison.
    EXPECT_FALSE(engine->getModules()[0]->prefersDefaultCabinet().empty());
    EXPECT_EQ(cabinet->impulseName(), engine->getModules()[0]->prefersDefaultCabinet());
    ASSERT_NE(cabinet->impulseBlock(), nullptr);
    EXPECT_GT(cabinet->impulseBlock()->getLength(), 0);
    EXPECT_TRUE(qvtest::messages().empty());
    // A second amplifier finds the cabinet already there.
    engine->insertModuleBefore(engine->getModules()[0], engine->findFirstFromStock("amp_harlundCobalt"));
    pump();
    ASSERT_EQ(engine->getCurrentModuleNumber(), 3);
    EXPECT_STREQ(engine->getModules()[2]->getName(), "convolver");
}

TEST_F(EditorRack, ModalWindowsDisableThePanelsUntilTheLastCloses)
{
    makeEditor(6);
    engine->add("amp_harlundCobalt");
    engine->add("amp_harlundCobalt");
    pump();
    wxWindow first;
    wxWindow second;
    // Two closing orders are tried. Normally second closes before first; reversed, first goes
    // while second is still open. Either way one window remains after the first removal, so the
    // panels must stay disabled.
    for (bool reverse : {false, true}) {
        editor->storeModalWindowOnStack(&first);
        editor->storeModalWindowOnStack(&second);
        // IsThisEnabled reads the window's own flag, so a disabled parent cannot influence the
        // result.
        EXPECT_FALSE(panelOf(0)->IsThisEnabled());
        EXPECT_FALSE(panelOf(1)->IsThisEnabled());
        editor->removeModalWindowOnStack(reverse ? &first : &second);
        EXPECT_FALSE(panelOf(0)->IsThisEnabled()) << reverse;
        editor->removeModalWindowOnStack(&first);  // not on the stack any more when reversed
        // In the normal order this removes first a second time. Removing a window that is no
        // longer on the stack must change nothing in either order.
        editor->removeModalWindowOnStack(reverse ? &second : &first);
        EXPECT_TRUE(panelOf(0)->IsThisEnabled()) << reverse;
        EXPECT_TRUE(panelOf(1)->IsThisEnabled()) << reverse;
        EXPECT_TRUE(editor->getHeaderPanel()->IsThisEnabled());
        EXPECT_TRUE(editor->isModalStackEmpty());
    }
}

TEST_F(EditorRack, CreateGUITwiceAnswersTheSameEditorAndTheHeaderIsReachable)
{
    makeEditor(4);
    wxFrame* other = new wxFrame(nullptr, wxID_ANY, "other");
    // The second call passes a different parent, yet the existing editor is returned and stays
    // under its original frame.
    EXPECT_EQ(engine->createGUI(other), static_cast<qelEditorLink*>(editor));
    EXPECT_EQ(editor->GetParent(), frame);
    EXPECT_EQ(engine->getChainHeaderGUI(), static_cast<qelPanelHandle*>(editor->getHeaderPanel()));
    EXPECT_EQ(engine->getHelpFile(), wxString("userguide.pdf"));
    EXPECT_TRUE(engine->hasModuleTweakAbility());
    other->Destroy();
    destroyEditor();
    // The editor's destruction makes the engine forget it.
    engine = std::make_unique<EditorEngine>();
    engine->postCtor(-1, -1);
    editor = qelEditorOf(engine->createGUI(frame));
    EXPECT_EQ(engine->getGUI(), static_cast<qelEditorLink*>(editor));
    editor->Destroy();
    pump();
    // The window is gone, so the fixture's pointer is cleared before anything can use it again.
    editor = nullptr;
    EXPECT_EQ(engine->getGUI(), nullptr);
    EXPECT_EQ(engine->getChainHeaderGUI(), nullptr);
}

// A tweak window that runs a nested event loop, in which a second request arrives.
int g_tweakOpens = 0;
bool g_secondAnswer = false;
// The opener is installed as a plain function pointer and cannot capture, so it reaches the engine
// and reports its results through globals.
EditorEngine* g_engine = nullptr;
bool recordingOpener(Zed_miscCoreAccess* module, Zed_miscNativeAccess*)
{
    ++g_tweakOpens;
    wxGUIEventLoop loop;
    // The callback runs from inside loop.Run(), while the first request is still in progress.
    // Capturing loop by reference works because Run() does not return until this callback has
    // called Exit().
    wxTheApp->CallAfter([module, &loop] {
        g_secondAnswer = g_engine->openModuleTweak(module);
        loop.Exit(0);
    });
    loop.Run();
    return true;
}

TEST_F(EditorRack, ASecondTweakRequestWhileOneIsOpenOpensNothing)
{
    makeEditor(4);
    Zed_miscCoreAccess* amp = engine->add("amp_harlundCobalt");
    pump();
    g_engine = engine.get();
    g_tweakOpens = 0;
    qelSetTweakDialogOpener(&recordingOpener);
    EXPECT_TRUE(engine->openModuleTweak(amp));
    EXPECT_EQ(g_tweakOpens, 1);
    // The nested request is answered with true although the opener was not called again, so a true
    // answer does not mean that a new window was opened.
    EXPECT_TRUE(g_secondAnswer);
    EXPECT_FALSE(engine->isTweakWindowOpen());
    // Once the first window has closed, the same request opens one again, so the open state must
    // be released when the opener returns.
    EXPECT_TRUE(engine->openModuleTweak(amp));
    EXPECT_EQ(g_tweakOpens, 2);
    // The panel's tweak button opens it through the engine.
    TestPanel* panel = panelOf(0);
    ASSERT_NE(panel->m_pTweakButton, nullptr);
    wxCommandEvent menu(wxEVT_MENU, XRCID("IDS_TWEAK"));
    panel->OnTweakMenu(menu);
    EXPECT_EQ(g_tweakOpens, 3);
    EXPECT_FALSE(panel->m_pTweakButton->isPressed());
    // A quick click: pressed and released before the click it posted is handled.
    wxMouseEvent down(wxEVT_LEFT_DOWN), up(wxEVT_LEFT_UP);
    down.SetPosition(wxPoint(2, 2));
    up.SetPosition(wxPoint(2, 2));
    // ProcessEvent handles both mouse events at once, before the queue runs. The button must
    // already be released by then, and the posted click raises the count from 3 to 4 in pump().
    panel->m_pTweakButton->GetEventHandler()->ProcessEvent(down);
    panel->m_pTweakButton->GetEventHandler()->ProcessEvent(up);
    EXPECT_FALSE(panel->m_pTweakButton->isPressed());
    pump();
    EXPECT_EQ(g_tweakOpens, 4);
}

// Records boxes like the test seam, but posts the ones asked for under the engine's
// lock, as the real box does.
int deferringRecorder(int style, const std::string& text, const std::string&)
{
    if (qelMessageMustDefer()) {
        // Style and text are captured by copy, because the text reference may no longer be valid
        // when the queued call runs. By then the lock has been released and the box is recorded.
        wxTheApp->CallAfter([style, text] { qelShowMessageBox(style, text); });
        return QEL_MB_POSTED;
    }
    qvtest::messages().push_back({style, text});
    return QEL_MB_OK;
}

TEST_F(EditorRack, BoxesRaisedWhileTheLockIsHeldAreShownAfterItsRelease)
{
    qelSetMessageHandler(&deferringRecorder);
    // With a resource file that does not load the first rebuild (inside
    // createGUI, under the engine's lock) cannot load the empty panel.
    const std::string skins = g_resourceDirectory + "/skins/";
    ASSERT_EQ(std::rename((skins + "QuovaneKx.xrc").c_str(), (skins + "QuovaneKx.xrc.away").c_str()), 0);
    // The file exists but holds broken XML, so this tests a failed load; a missing file is handled
    // differently in the next test.
    ASSERT_TRUE(qvtest::writeFile(skins + "QuovaneKx.xrc", {'<', 'x'}));
    qvengine::writeOptions("unit_height = 2\n");
    engine = std::make_unique<EditorEngine>();
    engine->postCtor(-1, -1);
    // Starts at -1 so that it cannot be mistaken for a count of zero messages.
    int shownUnderLock = -1;
    {
        // The lock is held across createGUI and the count is read before the guard ends, so any
        // box shown too early would be counted.
        std::lock_guard<qelEngineLock> guard(engine->getCriticalSectionGUI());
        editor = qelEditorOf(engine->createGUI(frame));
        shownUnderLock = static_cast<int>(qvtest::messages().size());
    }
    EXPECT_EQ(shownUnderLock, 0);
    pump();
    // Called after pump(), so that the posted boxes have already gone through deferringRecorder.
    qvtest::installSeams();
    std::rename((skins + "QuovaneKx.xrc.away").c_str(), (skins + "QuovaneKx.xrc").c_str());
    // wxXmlResource keeps what it has loaded, so the entry is dropped and later loads read the
    // restored file.
    wxXmlResource::Get()->Unload(skins + "QuovaneKx.xrc");
    int reinstall = 0;
    int emptyPanel = 0;
    for (const auto& m : qvtest::messages()) {
        if (m.text == "Please reinstall program.\nCould not load resource file.") {
            ++reinstall;
            EXPECT_EQ(m.style, 516);
        }
        if (m.text == "Could not load empty panel. Please check the installation.") ++emptyPanel;
    }
    // The resource failure is reported once, while the empty panel message may come up repeatedly.
    EXPECT_EQ(reinstall, 1);
    EXPECT_GE(emptyPanel, 1);
    ASSERT_NE(editor, nullptr);
    // The editor is still built: the filler takes its size without the skin panel.
    ASSERT_NE(editor->getFiller(0), nullptr);
    EXPECT_EQ(editor->getFiller(0)->GetSize(), wxSize(750, 64));
}

// Without its skin (a plug-in copied without its data) no part of the editor is
// built: its window says what is missing and where it was looked for, and no box
// asks anybody anything.
TEST_F(EditorRack, WithoutItsSkinTheWindowSaysWhatIsMissingAndWhereItLooked)
{
    const std::string skins = g_resourceDirectory + "/skins/";
    ASSERT_EQ(std::rename((skins + "QuovaneKx.xrc").c_str(), (skins + "QuovaneKx.xrc.away").c_str()), 0);
    qvtest::clearMessages();
    engine = std::make_unique<EditorEngine>();
    engine->postCtor(-1, -1);
    // With the file absent createGUI returns null, unlike the broken file above, with which an
    // editor is still built.
    EXPECT_EQ(engine->createGUI(frame), nullptr);
    pump();
    // Put back before the checks, so that a failing assertion cannot leave later tests without the
    // skin.
    std::rename((skins + "QuovaneKx.xrc.away").c_str(), (skins + "QuovaneKx.xrc").c_str());
    // The streamed text is evaluated only if the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(qvtest::messages().empty()) << qvtest::messages().front().text;
    qelMissingDataPanel* panel = nullptr;
    for (wxWindow* child : frame->GetChildren())
        if (auto* p = dynamic_cast<qelMissingDataPanel*>(child)) panel = p;
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->IsShown());
    const std::string text = panel->text().utf8_string();
    EXPECT_NE(text.find("Missing: skins/QuovaneKx.xrc"), std::string::npos) << text;
    EXPECT_NE(text.find("Looked in the shared folder " + g_resourceDirectory), std::string::npos) << text;
    EXPECT_NE(text.find("and for the factory content in "), std::string::npos) << text;
    panel->Destroy();
}

TEST_F(EditorRack, ProgramLoadsAndBankSelectionPostAHeaderListRefill)
{
    makeEditor(4);
    int refills = 0;
    // The handler does not call Skip(), so each refill event is counted here and goes no further
    // in the header.
    editor->getHeaderPanel()->Bind(wxEVT_MENU, [&](wxCommandEvent&) { ++refills; },
                                   XRCID("IDS_ASYNC_REFRESH_DROPDOWNS"));
    // Joining at once means the load has finished before the count is read. A count still at 0
    // therefore shows that the refill was queued, not that the thread was late.
    std::thread([this] { engine->loadProgram(0); }).join();
    EXPECT_EQ(refills, 0);  // posted, not run on the loading thread
    pump();
    EXPECT_GE(refills, 1);
    const int before = refills;
    ASSERT_GE(engine->newBank(), 0);
    pump();
    // Creating a bank must post exactly one refill, while a program load may post more than one.
    EXPECT_EQ(refills, before + 1);
}

TEST_F(EditorRack, ProgramLoadingFreezesTheRackUntilTheRebuild)
{
    makeEditor(4);
    engine->add("amp_harlundCobalt");
    pump();
    char* blob = nullptr;
    int length = 0;
    ASSERT_TRUE(engine->getPreset(&blob, &length));
    EXPECT_FALSE(editor->isFrozen());
    engine->setPreset(blob, length, false);
    // getPreset hands the buffer to the caller to free. It is freed before pump(), so the rebuild
    // must not depend on it.
    delete[] blob;
    // The rack stays frozen from the load until the queued rebuild has run, so it is not redrawn
    // halfway through the change.
    EXPECT_TRUE(editor->isFrozen());
    pump();
    EXPECT_FALSE(editor->isFrozen());
    EXPECT_NE(panelOf(0), nullptr);
}

}  // namespace
