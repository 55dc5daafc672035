// Module panels: set-up, small buttons, bypass, parameter bridge, popup, module
// parameter files, edge drags and the splitter panels.
#include "tests/product/editor/qvEditorTestSupport.h"

#include "primitives/qelAudioPlugin/qelPresetManager.h"
#include "primitives/qelAudioPlugin/utl_splitter.h"
#include "primitives/qelButton/qelPushButton.h"
#include "primitives/qelStatic/qelStatic.h"
#include "product/modules/amps/amp_harlundBasalt.h"
#include "product/panels/utl/utl_splitter_a_gui.h"
#include "primitives/qelAudioPlugin/gui/chooseModuleDialog.h"
#include "tests/primitives/qelAudioPlugin/gui/dialogTestSupport.h"
#include "tests/support/qvWindowShot.h"
#include "primitives/qelSplash/qelSplash.h"

#include <wx/stattext.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

using namespace qveditor;

namespace {

// Fixture for the panel, file and splitter tests. The editor is not built here: each test calls
// makeEditor itself, so it can set the TestPanel statics or the skin files first.
class EditorPanel : public EditorTest {
protected:
    // Copies the skin folder without filmstrip_100.png (plain push buttons) or back.
    void hideFilmstrip(bool hide)
    {
        // The strip is renamed in place inside the resource directory, so a hide must be paired
        // with a later hideFilmstrip(false), or whatever runs next finds no strip.
        const std::string strip = g_resourceDirectory + "/skins/filmstrip_100.png";
        // The result of rename is ignored. Asking to show a strip that was not hidden fails on the
        // absent ".away" file and leaves the real one untouched, which the filmstrip pass of the
        // first test relies on.
        if (hide)
            std::rename(strip.c_str(), (strip + ".away").c_str());
        else
            std::rename((strip + ".away").c_str(), strip.c_str());
    }
};

// What one small button must look like after set-up: its XRC id, its position in the panel, and
// the type value expected without the filmstrip (pushType) or with it (perspectiveType).
struct ButtonPlace {
    const char* id;
    int x;
    int y;
    int pushType;
    int perspectiveType;
};
// The group is a grid of two columns and three rows: x is 600 or 618 and y is 20, 38 or 56, so
// neighbours are 18 pixels apart. The normalize button expects the same type, 95, in both styles.
const ButtonPlace kPlaces[] = {
    {"IDS_ENABLE_MODULE", 600, 20, 84, 1},   {"IDS_TWEAK", 600, 38, 85, 6},
    {"IDS_BUTTON_MONO_STEREO", 600, 56, 80, 7}, {"IDS_NORMALIZE_INPUT", 618, 20, 95, 95},
    {"IDS_LOAD_PRESET", 618, 38, 81, 8},     {"IDS_SAVE_PRESET", 618, 56, 82, 9},
};

// Builds the editor twice, first without the filmstrip and then with it, and checks that the same
// six ids land on the same places while the button class and type follow the skin.
TEST_F(EditorPanel, APlaceholderSetsTheSmallButtonGroupAndIsRemoved)
{
    for (bool filmstrip : {false, true}) {
        hideFilmstrip(!filmstrip);
        // The mask and the resource name are statics, so they have to be set before engine->add
        // leads to a panel being built from them. 127 sets one bit more than the 63 that later
        // tests start from.
        TestPanel::mask = 127;
        TestPanel::resource = "IDS_TEST_PLACEHOLDER_GUI";
        makeEditor(4);
        // The button style was settled while makeEditor ran, so the strip can go back now. Doing
        // it before the first ASSERT matters: a failed ASSERT leaves the test at once and would
        // leave the skin folder without its strip.
        hideFilmstrip(false);
        EXPECT_EQ(editor->m_bFilmstripButtons, filmstrip);
        engine->add("amp_harlundCobalt");
        // The panel for an added module appears while pending events run, so panelOf is asked
        // after the pump.
        pump();
        TestPanel* panel = panelOf(0);
        ASSERT_NE(panel, nullptr);
        // The placeholder marks where the button group goes; once the buttons are made it must no
        // longer be found among the panel's children.
        EXPECT_EQ(panel->FindWindow(XRCID("IDS_BUTTON_GROUP_PLACEHOLDER")), nullptr);
        for (const ButtonPlace& place : kPlaces) {
            auto* button = dynamic_cast<qelPushButton*>(panel->FindWindow(XRCID(place.id)));
            ASSERT_NE(button, nullptr) << place.id;
            EXPECT_EQ(button->GetPosition(), wxPoint(place.x, place.y)) << place.id;
            EXPECT_EQ(button->type, filmstrip ? place.perspectiveType : place.pushType) << place.id;
            // Checks both directions: with the strip each button is a qelPerspectiveButton, and
            // without it none of them is, though all of them pass the cast to qelPushButton above.
            EXPECT_EQ(dynamic_cast<qelPerspectiveButton*>(button) != nullptr, filmstrip) << place.id;
            EXPECT_GT(button->GetSize().x, 1) << place.id << ": its skin images exist";
        }
        // Bypass and mono/stereo show a state and so hold their position; load just starts a
        // command and is not sticky.
        EXPECT_TRUE(panel->m_pBypassButton->sticky);
        EXPECT_TRUE(panel->m_pMonoStereoButton->sticky);
        EXPECT_FALSE(panel->m_pLoadButton->sticky);
        EXPECT_TRUE(panel->m_pBypassButton->midiAware);
        // Each style has its own picture name, so the second pass does not overwrite the picture
        // of the first.
        if (filmstrip) screenshot("panel_small_buttons_perspective");
        else screenshot("panel_small_buttons_push");
        // The next pass needs a new editor, because the button style is decided when the editor is
        // made.
        destroyEditor();
    }
}

TEST_F(EditorPanel, SetUpOnceAtTheEditorsPlaceAndTheDefaultButtonPosition)
{
    makeEditor(4);
    engine->add("amp_harlundCobalt");
    pump();
    TestPanel* panel = panelOf(0);
    ASSERT_NE(panel, nullptr);
    // The skin panel names pos 0,300; the slot keeps the editor's place.
    EXPECT_EQ(panel->GetPosition(), wxPoint(0, editor->getHeaderPanel()->GetSize().y));
    EXPECT_EQ(panel->GetSize(), wxSize(750, 128));
    // Where no placeholder moves the group, the bypass button sits here, at the default position.
    EXPECT_EQ(panel->m_pBypassButton->GetPosition(), wxPoint(674, 5));
    // The panel already has its buttons and knob by now, so this is a repeated call. It must
    // report success, and the checks below still have to find the panel in order.
    EXPECT_TRUE(panel->setUpPanel());
    // Without the debugbuttons option the two debug controls are not created and their pointers
    // stay null, so code that uses them has to test for that.
    EXPECT_EQ(panel->m_pDebugToggle, nullptr);
    EXPECT_EQ(panel->m_pDebugAdjust, nullptr);
    ASSERT_NE(panel->knob, nullptr);
    // The knob is given the address of a member of the panel, not a bitmap of its own, so this
    // pointer is valid just as long as the panel lives.
    EXPECT_EQ(panel->knob->parentBackground, &panel->m_pBackground);
    EXPECT_EQ(panel->knob->controlCallbacks, engine->getControlCallbacks());
    // A mask without the tweak bit, and the engine's tweak ability, decide the tweak button.
    TestPanel::mask = 63 & ~QEL_BUTTON_TWEAK;
    // The second module's panel is built after the mask changed, so it alone is checked for the
    // missing button; the bypass bit is still set and that button must exist.
    engine->add("amp_harlundCobalt");
    pump();
    EXPECT_EQ(panelOf(1)->m_pTweakButton, nullptr);
    EXPECT_NE(panelOf(1)->m_pBypassButton, nullptr);
}

TEST_F(EditorPanel, TheDebugOptionAddsTheDebugControlsBoundToTheModule)
{
    makeEditor(4);
    // The options are written after the editor is made and before the module is added, so they are
    // in place when the panel is set up. The unit height repeats the 4 passed to makeEditor.
    qvengine::writeOptions("unit_height = 4\nauto select cabs = false\ndebugbuttons = true\n");
    Zed_miscCoreAccess* amp = engine->add("amp_harlundCobalt");
    pump();
    TestPanel* panel = panelOf(0);
    ASSERT_NE(panel->m_pDebugToggle, nullptr);
    ASSERT_NE(panel->m_pDebugAdjust, nullptr);
    EXPECT_EQ(panel->m_pDebugToggle->GetPosition(), wxPoint(10, 5));
    EXPECT_EQ(panel->m_pDebugAdjust->GetPosition(), wxPoint(5, 30));
    // No handler is called and no events are pumped between the press and the check: the toggle is
    // bound to the module's own flag, and the adjust control below to its coefficient in the same
    // way.
    panel->m_pDebugToggle->press(true, false);
    EXPECT_TRUE(*amp->debugFlag());
    panel->m_pDebugAdjust->setValue(2.5f);
    EXPECT_FLOAT_EQ(*amp->tweakAdjustCoefficient(), 2.5f);
}

// Drives the handler directly in both directions. Bypassing leaves one usable child, the bypass
// button, since otherwise the module could not be switched on again from its panel.
TEST_F(EditorPanel, BypassDisablesEveryChildButTheBypassButton)
{
    makeEditor(4);
    Zed_miscCoreAccess* amp = engine->add("amp_harlundCobalt");
    pump();
    TestPanel* panel = panelOf(0);
    // Pressed means the module is running, so a bypassed module shows a released button.
    ASSERT_TRUE(panel->m_pBypassButton->isPressed());
    panel->m_pBypassButton->press(false, false);
    // The event holds just a type and an id. The new state therefore has to come from the button,
    // which is why press is called before OnEnable and why the same event serves again for
    // switching back on.
    wxCommandEvent click(wxEVT_BUTTON, XRCID("IDS_ENABLE_MODULE"));
    panel->OnEnable(click);
    EXPECT_FALSE(amp->isEnabled());
    // 114 is the id of the enable parameter; the MIDI test at the end looks for the same id in the
    // parameter map.
    EXPECT_EQ(panel->m_nLastParamId, 114);
    // IsThisEnabled asks for the child's own flag. IsEnabled would also take the parents into
    // account and could hide which window was really disabled.
    for (wxWindow* child : panel->GetChildren())
        EXPECT_EQ(child->IsThisEnabled(), child == panel->m_pBypassButton) << child->GetName();
    screenshot("panel_bypassed");
    panel->m_pBypassButton->press(true, false);
    panel->OnEnable(click);
    for (wxWindow* child : panel->GetChildren()) EXPECT_TRUE(child->IsThisEnabled());
}

// Follows values both ways: from the module to the buttons through reflectPresetOnGUI, and from
// the knob to the module through OnKnob. The header panel then uses the same two bridge calls for
// a level of the engine.
TEST_F(EditorPanel, ReflectionAndTheParameterBridge)
{
    makeEditor(4);
    Zed_miscCoreAccess* amp = engine->add("amp_harlundCobalt");
    pump();
    TestPanel* panel = panelOf(0);
    amp->setCurrentProcessingChannels(2);
    // With true the buttons are updated before the call returns, so they can be checked at once.
    // With false, further down, the update is posted and shows after the pump.
    panel->reflectPresetOnGUI(true);
    EXPECT_TRUE(panel->m_pMonoStereoButton->isPressed());
    EXPECT_TRUE(panel->m_pBypassButton->isPressed());
    // Both states are turned round from what the buttons show, so a refresh that misses one of
    // them is caught.
    amp->setCurrentProcessingChannels(1);
    amp->enable(false);
    panel->reflectPresetOnGUI(false);
    EXPECT_TRUE(panel->m_pMonoStereoButton->isPressed());  // posted: not yet
    pump();
    EXPECT_FALSE(panel->m_pMonoStereoButton->isPressed());
    EXPECT_FALSE(panel->m_pBypassButton->isPressed());
    // The knob sends through the module; the header sends to the engine's own levels.
    panel->knob->setValue(7.0f);
    // The event names the knob by id and carries no value, so the 7.0 has to be read from the knob
    // itself.
    wxScrollEvent turn(wxEVT_SCROLL_THUMBTRACK, panel->knob->GetId());
    panel->OnKnob(turn);
    float v = 0.0f;
    ASSERT_TRUE(amp->paramFromCore(qvBasaltId::Bass, v));
    EXPECT_FLOAT_EQ(v, 7.0f);
    // The header stands for no module in the chain, yet takes the chain output level and gives it
    // back through the same calls as a module panel.
    qelModulePanel* header = editor->getHeaderPanel();
    header->paramToCore(QEL_PARAM_CHAIN_OUTPUT, -6.0f, false);
    ASSERT_TRUE(header->paramFromCore(QEL_PARAM_CHAIN_OUTPUT, v));
    EXPECT_FLOAT_EQ(v, -6.0f);
    // An id that the header does not handle is answered with false, so callers must check the
    // result before they use v.
    EXPECT_FALSE(header->paramFromCore(5, v));
}

TEST_F(EditorPanel, MonoStereoToggleAndThePopupsEntries)
{
    makeEditor(4);
    Zed_miscCoreAccess* amp = engine->add("amp_harlundCobalt");
    pump();
    TestPanel* panel = panelOf(0);
    // The starting channel count is not assumed; the toggle merely has to change it, and the
    // button must then be pressed exactly when the count is 2.
    const int before = amp->getCurrentProcessingChannels();
    wxCommandEvent click(wxEVT_BUTTON, XRCID("IDS_BUTTON_MONO_STEREO"));
    panel->OnToggleMonoStereo(click);
    EXPECT_NE(amp->getCurrentProcessingChannels(), before);
    EXPECT_EQ(panel->m_pMonoStereoButton->isPressed(), amp->getCurrentProcessingChannels() == 2);
    // Unlike the toggle, this command names its result: whatever the toggle left, the count must
    // now be 1.
    wxCommandEvent mono(wxEVT_MENU, XRCID("IDS_FORCE_MONO"));
    panel->OnForceMono(mono);
    EXPECT_EQ(amp->getCurrentProcessingChannels(), 1);
    // The caller owns the returned menu, hence the unique_ptr; the reset below frees the first
    // menu when it takes the second.
    std::unique_ptr<wxMenu> menu(panel->preparePopupMenu());
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->IsChecked(XRCID("IDS_FORCE_MONO")));
    EXPECT_FALSE(menu->IsChecked(XRCID("IDS_FORCE_STEREO")));
    EXPECT_TRUE(menu->IsEnabled(XRCID("IDS_TWEAK")));
    // The panel exists already when the mask changes, so the second menu shows that
    // preparePopupMenu reads the mask on each call. Load and tweak lose their bits and are greyed,
    // while save keeps its bit.
    TestPanel::mask = 63 & ~(QEL_BUTTON_LOAD | QEL_BUTTON_TWEAK);
    menu.reset(panel->preparePopupMenu());
    EXPECT_FALSE(menu->IsEnabled(XRCID("IDS_LOAD_PRESET")));
    EXPECT_TRUE(menu->IsEnabled(XRCID("IDS_SAVE_PRESET")));
    EXPECT_FALSE(menu->IsEnabled(XRCID("IDS_TWEAK")));
}

// --- Module parameter files -------------------------------------------------

TEST_F(EditorPanel, ABasaltSavedAsCrunchyRestoresIntoAnotherBasalt)
{
    // Saves one Basalt through the menu handler, compares the file with the preset block in
    // memory, then loads it into a second Basalt and checks the parameter, the bypass state and
    // the channel count.
    makeEditor(6);
    Zed_miscCoreAccess* source = engine->add("amp_harlundBasalt");
    Zed_miscCoreAccess* target = engine->add("amp_harlundBasalt");
    pump();
    // Exactly two modules means that no cabinet was added, so panelOf(0) belongs to the source and
    // panelOf(1) to the target.
    ASSERT_EQ(engine->getCurrentModuleNumber(), 2);
    // Three kinds of state are changed on the source, a parameter, the enable state and the
    // channels, so the load has to carry all three across.
    source->paramToCore(qvBasaltId::Bass, 8.25f);
    source->enable(false);
    source->setCurrentProcessingChannels(1);
    const std::string folder = qelModulePanel::moduleParamsFolder().ToStdString();
    // The answer given to the save dialog ends in .txt, but the file checked below is
    // Crunchy.amp_harlundBasalt: the typed extension gives way to the module's name.
    TestPanel::saveAnswer = wxString::FromUTF8((folder + "/Crunchy.txt").c_str());
    wxCommandEvent save(wxEVT_MENU, XRCID("IDS_SAVE_PRESET"));
    panelOf(0)->OnSavePreset(save);
    const std::string file = folder + "/Crunchy.amp_harlundBasalt";
    ASSERT_TRUE(std::filesystem::exists(file));
    // The file is the preset block and nothing else, 2712 bytes for this module, as the memcmp
    // below confirms byte for byte.
    EXPECT_EQ(std::filesystem::file_size(file), 2712u);
    const std::vector<unsigned char> bytes = qvtest::readFile(file);
    // getPreset returns an array that the caller has to free with delete[].
    char* block = source->getPreset(10);
    EXPECT_EQ(0, std::memcmp(bytes.data(), block, 2712));
    delete[] block;
    // The fields are read with the low byte first. The state is at offset 0 and the channel mode
    // at offset 4, where mono is 2006, stored as 0xD6 0x07: 214 + 7 * 256 = 2006.
    EXPECT_EQ(bytes[0] | bytes[1] << 8, 0);     // bypassed
    EXPECT_EQ(bytes[4] | bytes[5] << 8, 2006);  // mono

    TestPanel::loadAnswer = wxString::FromUTF8(file.c_str());
    wxCommandEvent load(wxEVT_MENU, XRCID("IDS_LOAD_PRESET"));
    // The load goes through the second panel, so the values can reach the target from the file
    // alone.
    panelOf(1)->OnLoadPreset(load);
    float v = 0.0f;
    ASSERT_TRUE(target->paramFromCore(qvBasaltId::Bass, v));
    EXPECT_FLOAT_EQ(v, 8.25f);
    EXPECT_FALSE(target->isEnabled());
    EXPECT_EQ(target->getCurrentProcessingChannels(), 1);
    // Loading must leave the module prepared, so that it can go on processing without another
    // call.
    EXPECT_TRUE(target->isPrepared());
    // No pump comes between the load and this check: the handler has to refresh the panel before
    // it returns.
    EXPECT_FALSE(panelOf(1)->m_pBypassButton->isPressed());
    EXPECT_TRUE(qvtest::messages().empty());
}

// The size has to match exactly: 2711 and 2713 bytes are both refused, with one message each, and
// the module keeps the state it had.
TEST_F(EditorPanel, AFileOneByteShortOrLongIsRefusedAndChangesNothing)
{
    makeEditor(4);
    Zed_miscCoreAccess* amp = engine->add("amp_harlundBasalt");
    pump();
    char* good = amp->getPreset(10);
    std::vector<unsigned char> bytes(good, good + 2712);
    delete[] good;
    // One byte is changed so that the file differs from the module's present state. Without this,
    // a load that copied the data before refusing the file would leave the same block behind and
    // go unnoticed.
    bytes[8] ^= 0x55;
    const std::string folder = qelModulePanel::moduleParamsFolder().ToStdString();
    std::filesystem::create_directories(folder);
    for (int length : {2711, 2713}) {
        qvtest::clearMessages();
        const std::string file = folder + "/Bad" + std::to_string(length) + ".amp_harlundBasalt";
        std::vector<unsigned char> damaged = bytes;
        // For 2711 this cuts off the last byte, and for 2713 it appends a zero; the bytes before
        // that stay as they were.
        damaged.resize(static_cast<size_t>(length), 0);
        qvtest::writeFile(file, damaged);
        // Both snapshots are taken around the load and compared over the full 2712 bytes, so a
        // half-applied file shows up as well as a fully applied one.
        char* before = amp->getPreset(10);
        EXPECT_FALSE(panelOf(0)->loadModuleParameters(wxString::FromUTF8(file.c_str())));
        char* after = amp->getPreset(10);
        EXPECT_EQ(0, std::memcmp(before, after, 2712)) << length;
        delete[] before;
        delete[] after;
        ASSERT_EQ(qvtest::messages().size(), 1u);
        // Just the low byte of the style is compared here. The failed save in the next test checks
        // the whole value, 516, whose low byte is also 4 (516 - 512).
        EXPECT_EQ(qvtest::messages()[0].style & 0xff, 4);
        EXPECT_EQ(qvtest::messages()[0].text,
                  "Could not open file:\n" + file + "\n\nParameter file format may have changed.");
    }
}

// Stands in for a crash during a save. _exit ends the process at once, without destructors, exit
// handlers or flushing of stdio buffers, and 42 tells this end apart from the child's normal exit
// with 0.
void crashAfterFirstWrite(int) { ::_exit(42); }

// A child process dies in the middle of overwriting a file, and the parent then checks that the
// old contents are intact. The second half gives a path that cannot be written and expects a
// message.
TEST_F(EditorPanel, AnInterruptedSaveLeavesTheOldFileAndAFailedSaveIsReported)
{
    makeEditor(4);
    Zed_miscCoreAccess* amp = engine->add("amp_harlundBasalt");
    pump();
    const std::string folder = qelModulePanel::moduleParamsFolder().ToStdString();
    std::filesystem::create_directories(folder);
    const std::string file = folder + "/Keep.amp_harlundBasalt";
    // The old file has the full length of a real one but a fill of 0x11, so a partly overwritten
    // file differs in its contents even if its length is right.
    const std::vector<unsigned char> old(2712, 0x11);
    qvtest::writeFile(file, old);
    amp->paramToCore(qvBasaltId::Bass, 3.0f);
    TestPanel* panel = panelOf(0);
    // The child works on a copy of the process, so the write hook it installs and its sudden end
    // do not touch the editor in the parent. The files are shared, and that is what the test looks
    // at.
    const pid_t child = ::fork();
    if (child == 0) {
        qelSetFileWriteHook(&crashAfterFirstWrite);
        panel->saveModuleParameters(wxString::FromUTF8(file.c_str()));
        ::_exit(0);
    }
    int status = 0;
    // Waiting also fixes the order: the file is read after the child has ended.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // 42 proves that the save got as far as a write. With 0 the child would have finished
    // normally, and an unchanged file would say nothing about interruption.
    EXPECT_EQ(WEXITSTATUS(status), 42);
    // For this to hold, the new data must not be written straight into the existing file; the old
    // one has to stay whole until the new one is complete.
    EXPECT_EQ(qvtest::readFile(file), old);
    // A folder that cannot hold the file: reported, not skipped silently.
    qvtest::clearMessages();
    // The path treats the regular file Keep.amp_harlundBasalt as a folder, so it cannot be created
    // whatever the user's rights are.
    EXPECT_FALSE(panel->saveModuleParameters(wxString::FromUTF8((file + "/inside").c_str())));
    ASSERT_EQ(qvtest::messages().size(), 1u);
    EXPECT_EQ(qvtest::messages()[0].style, 516);
    EXPECT_NE(qvtest::messages()[0].text.find("Could not save file"), std::string::npos);
}

// --- Edge drags ---------------------------------------------------------------

class EditorDrag : public EditorTest {
protected:
    // Each drag test starts with three amplifiers in a fixed order in a rack of 12 units. Their
    // panels are 128 pixels high, two units each, which leaves room for fillers below the chain.
    void SetUp() override
    {
        EditorTest::SetUp();
        makeEditor(12);
        for (const char* name : {"amp_harlundBasalt", "amp_harlundCobalt", "amp_harlundDiruzeruvu"})
            engine->add(name);
        pump();
        // The tests address panels by index 0 to 2, so an extra or missing module has to stop them
        // here.
        ASSERT_EQ(engine->getCurrentModuleNumber(), 3);
        // These pointers are kept for comparing identity and are not owned; one of them dangles
        // once its module is deleted.
        for (int i = 0; i < 3; ++i) modules.push_back(engine->getModules()[i]);
    }
    // Press at (x, 60) on panel i, move by (dx, dy) in panel coordinates, release.
    void drag(int i, int x, int toX, int toY, bool release = true)
    {
        // The index is the panel's place in the chain now, not the module's place at the start.
        // toX and toY are positions measured from this panel's top-left corner, so negative values
        // lie left of it or above it.
        TestPanel* panel = panelOf(i);
        wxMouseEvent down = mouseAt(wxEVT_LEFT_DOWN, x, 60);
        panel->OnMouseClick(down);
        wxMouseEvent move = mouseAt(wxEVT_MOTION, toX, toY);
        panel->OnMouseMove(move);
        // With release false the drag is left under way, so that a test can look at the overlay;
        // that test has to send the button-up itself.
        if (release) {
            wxMouseEvent up = mouseAt(wxEVT_LEFT_UP, toX, toY);
            panel->OnMouseUp(up);
            // The change of the chain is posted to the editor, so order() shows it after the pump.
            pump();
        }
    }
    std::vector<std::string> order()
    {
        std::vector<std::string> names;
        for (int i = 0; i < engine->getCurrentModuleNumber(); ++i) names.push_back(engine->getModules()[i]->getName());
        return names;
    }
    std::vector<Zed_miscCoreAccess*> modules;
};

// Tries both sides of each border in a panel 750 pixels wide. Columns 0 to 31 and 719 to 749 start
// a drag, while 32 and 718 already belong to the face and open the popup.
TEST_F(EditorDrag, EdgesStartADragAndTheFaceOpensThePopup)
{
    const struct {
        int x;
        bool drags;
    } cases[] = {{0, true}, {31, true}, {32, false}, {375, false}, {718, false}, {719, true}, {749, true}};
    for (const auto& c : cases) {
        TestPanel* panel = panelOf(1);
        const int popups = panel->popups;
        // Even columns use the left button and odd ones the right, so drags and popups are both
        // tried with either button: 0 and 31 drag, 32 and 375 open the popup.
        wxMouseEvent down = mouseAt(c.x % 2 ? wxEVT_RIGHT_DOWN : wxEVT_LEFT_DOWN, c.x, 60);
        panel->OnMouseClick(down);
        EXPECT_EQ(panel->isDragging(), c.drags) << c.x;
        // Exactly one of the two things happens for each press: the popup count rises by one on
        // the face and stays the same on an edge.
        EXPECT_EQ(panel->popups, popups + (c.drags ? 0 : 1)) << c.x;
        wxMouseEvent up = mouseAt(c.x % 2 ? wxEVT_RIGHT_UP : wxEVT_LEFT_UP, c.x, 60);
        // The release comes at the same spot, which ends the drag without a move and must give up
        // the drag picture.
        panel->OnMouseUp(up);
        EXPECT_FALSE(panel->isDragging());
        EXPECT_EQ(panel->dragCanvas(), nullptr);
    }
    // Lets a posted change run, if there were one, so that the unchanged order means something.
    pump();
    EXPECT_EQ(order(), (std::vector<std::string>{"amp_harlundBasalt", "amp_harlundCobalt", "amp_harlundDiruzeruvu"}));
}

// Four drops in a row on the same chain, so each index refers to the order the previous drop left.
// They cover the header, a filler, the panel's own slot and a neighbouring module.
TEST_F(EditorDrag, ReleaseOverTheHeaderFillersOwnSlotAndAnotherModule)
{
    // Over the chain header: to position 0.
    drag(2, 10, 10, -(128 * 2 + 64));
    // From the third panel, 128 * 2 leads up to the top of the first one and the further 64 pixels
    // reach the header.
    EXPECT_EQ(order(), (std::vector<std::string>{"amp_harlundDiruzeruvu", "amp_harlundBasalt", "amp_harlundCobalt"}));
    // Over a filler below the chain: to the last position.
    drag(0, 740, 740, 128 * 3 + 30);
    // The three panels end 384 pixels below the top of the first, so y = 414 is 30 pixels into the
    // filler area. This drag also starts from the right edge, at x = 740.
    EXPECT_EQ(order(), (std::vector<std::string>{"amp_harlundBasalt", "amp_harlundCobalt", "amp_harlundDiruzeruvu"}));
    // Over its own slot: nothing.
    drag(1, 10, 10, 100);
    // y = 100 is still inside the panel's 128 pixels, so the drop target is the panel itself and
    // the chain keeps its order.
    EXPECT_EQ(order(), (std::vector<std::string>{"amp_harlundBasalt", "amp_harlundCobalt", "amp_harlundDiruzeruvu"}));
    // Down one slot onto the next module: takes its position.
    drag(0, 10, 10, 60 + 128);
    // 60 + 128 = 188 is the same height in the next slot. The dragged module takes index 1 and the
    // one that was there moves up.
    EXPECT_EQ(order(), (std::vector<std::string>{"amp_harlundCobalt", "amp_harlundBasalt", "amp_harlundDiruzeruvu"}));
}

// A delete is pending while the pointer is more than ten pixels outside the panel's left or right
// side, and it can still be called off by moving back. The release carries it out.
TEST_F(EditorDrag, PulledSidewaysTheOverlayShowsTheCrossAndTheReleaseDeletes)
{
    TestPanel* panel = panelOf(1);
    // x = -11 is the first column beyond the ten-pixel margin on the left; the move to -10 further
    // down is the last one within it.
    drag(1, 10, -11, 60, false);
    ASSERT_TRUE(panel->isDragging());
    EXPECT_TRUE(panel->isDeletePending());
    ASSERT_NE(panel->dragCanvas(), nullptr);
    // Positions on the drag canvas are those of the editor, so the panel's own position locates
    // its ghost.
    const wxPoint at = panel->GetPosition();
    // The red cross: a diagonal from the ghost's top-left corner to its bottom-right.
    int reddest = 0;
    // The diagonal falls 128 pixels over a width of 750, so at x = 100 it is 100 * 128 / 750,
    // about 17 pixels below the top. The loop scans three pixels to either side of that.
    for (int y = at.y + 14; y <= at.y + 20; ++y) {
        const wxColour c = panel->dragCanvas()->getPixel(100, y, 0);
        // Bright pixels are skipped by the limit on green, and the largest lead of red over green
        // is kept, so one clearly red pixel in the column is enough.
        if (c.Green() < 120) reddest = std::max(reddest, static_cast<int>(c.Red()) - c.Green());
    }
    EXPECT_GT(reddest, 80);
    EXPECT_TRUE(editor->dragOverlay()->IsShown());
    screenshot("drag_delete_overlay", panel->dragCanvas());
    // Back within ten pixels cancels; then out again and release deletes.
    wxMouseEvent back = mouseAt(wxEVT_MOTION, -10, 60);
    panel->OnMouseMove(back);
    EXPECT_FALSE(panel->isDeletePending());
    wxMouseEvent out = mouseAt(wxEVT_MOTION, 761, 60);
    panel->OnMouseMove(out);
    // On the right the margin ends at 750 + 10 = 760, so 761 is outside again and the delete is
    // pending once more.
    EXPECT_TRUE(panel->isDeletePending());
    wxMouseEvent up = mouseAt(wxEVT_LEFT_UP, 761, 60);
    panel->OnMouseUp(up);
    // The overlay goes at the release itself, before the posted delete has run.
    EXPECT_FALSE(editor->dragOverlay()->IsShown());
    EXPECT_EQ(engine->getCurrentModuleNumber(), 3);  // posted to the editor
    pump();
    EXPECT_EQ(order(), (std::vector<std::string>{"amp_harlundBasalt", "amp_harlundDiruzeruvu"}));
}

// Holds a drag over the next module and checks the target and the picture, then takes it back to
// its own slot, where the release must change nothing.
TEST_F(EditorDrag, AMoveShowsTheGhostAndTheMarkerOverTheTarget)
{
    TestPanel* panel = panelOf(0);
    drag(0, 10, 10, 60 + 128, false);
    ASSERT_EQ(panel->dropTarget(), panelOf(1));
    const qelBitmap* canvas = panel->dragCanvas();
    // The marker's green arrow sits at the ghost's centre.
    const int cy = panel->GetPosition().y + 128 + 64;
    const wxColour centre = canvas->getPixel(375, cy - 10, 0);
    EXPECT_GT(centre.Green(), 150) << centre.GetAsString().ToStdString();
    screenshot("drag_move_ghost", panel->dragCanvas());
    wxMouseEvent back = mouseAt(wxEVT_MOTION, 10, 60);
    panel->OnMouseMove(back);
    // Back at the starting point the panel is its own target, which is how a drag is given up.
    EXPECT_EQ(panel->dropTarget(), panel);
    wxMouseEvent up = mouseAt(wxEVT_LEFT_UP, 10, 60);
    panel->OnMouseUp(up);
    pump();
    // Compares the module pointer, not the name: the first module must still be the same object
    // after the pending events ran.
    EXPECT_EQ(engine->getModules()[0], modules[0]);
}

// No button goes down here. Moving over an edge alone shows the sizing cursor, and moving on to
// the face has to bring the arrow back.
TEST_F(EditorDrag, HoveringAnEdgeShowsTheSizingCursor)
{
    TestPanel* panel = panelOf(0);
    wxMouseEvent edge = mouseAt(wxEVT_MOTION, 10, 60);
    panel->OnMouseMove(edge);
    EXPECT_EQ(panel->shownCursor(), wxCURSOR_SIZING);
    wxMouseEvent face = mouseAt(wxEVT_MOTION, 300, 60);
    panel->OnMouseMove(face);
    EXPECT_EQ(panel->shownCursor(), wxCURSOR_ARROW);
}

// --- Splitter panels --------------------------------------------------------------

TEST_F(EditorPanel, SplitterPanelsNameTheirChainAndTheMergeShowsTheBlend)
{
    makeEditor(8);
    // The mix value is the second number and the first is what remains to 100, so 30 gives 70/30.
    EXPECT_EQ(qvSplitterBlendText(30.0f), wxString("70/30"));
    EXPECT_EQ(qvSplitterBlendText(0.0f), wxString("100/0"));
    // 25.7 is cut to 25, and the first number is 100 - 25 = 75, so the two still add up to 100.
    // Cutting 74.3 on its own would have shown 74.
    EXPECT_EQ(qvSplitterBlendText(25.7f), wxString("75/25"));
    for (bool chainB : {false, true}) {
        // The panel is created without a module, so its set-up has to cope with a null one.
        auto* panel = new utl_splitter_a_gui(editor, nullptr, engine.get(), wxPoint(0, 0));
        // Despite its name this call is made for its effect: it turns the panel into the one for
        // chain B. It comes before setUpPanel, which makes the label that depends on it.
        if (chainB) panel->isSplitterB();
        EXPECT_EQ(panel->OnGetBackgroundBitmap(),
                  chainB ? wxString("utl_splitter_b_background.jpg") : wxString("utl_splitter_a_background.jpg"));
        EXPECT_TRUE(panel->setUpPanel());
        auto* say = dynamic_cast<qelStaticText*>(panel->FindWindow(XRCID("IDS_SAY_CHAIN")));
        ASSERT_NE(say, nullptr);
        EXPECT_EQ(say->getLabel(), chainB ? wxString("Signal chain B") : wxString("Signal chain A"));
        EXPECT_EQ(panel->GetSize(), wxSize(750, 32));
        panel->Destroy();
    }
    // The merge panel is also set up without a module, and its five controls must exist all the
    // same. Their values are checked later with a MergeModule.
    auto* merge = new utl_splitter_merge_gui(editor, nullptr, engine.get(), wxPoint(0, 0));
    EXPECT_TRUE(merge->setUpPanel());
    EXPECT_NE(merge->panA, nullptr);
    EXPECT_NE(merge->panB, nullptr);
    EXPECT_NE(merge->mix, nullptr);
    EXPECT_NE(merge->invert, nullptr);
    EXPECT_NE(merge->blend, nullptr);
    merge->Destroy();
}

}  // namespace

namespace {

// The chooser as the commands see it: records what it was offered, answers a choice.
struct ChooserCall {
    // -99 means that the chooser has not been called. -1 would not do, because the commands really
    // pass it to ask for the category shown last.
    int startCategory = -99;
    bool mergeOffered = true;
    int calls = 0;
    wxString cabinetNote;
};
ChooserCall g_chooser;
// What the chooser will answer: an index into the stock, or -1 for cancel. SetUp does not reset
// it, so a test that opens the chooser sets it first.
int g_choice = -1;
// Takes the place of the modal dialog: it notes what it was given and returns g_choice at once, so
// the commands can be tested without a window being answered.
int recordingChooser(wxWindow*, Zed_miscNativeAccess*, const std::vector<MODULE_CORE_INFO>& cores, int category)
{
    ++g_chooser.calls;
    g_chooser.startCategory = category;
    // Set afresh on each call, so a catalogue without a merge entry counts as offered; false means
    // that the entry was there and marked unavailable.
    g_chooser.mergeOffered = true;
    for (const MODULE_CORE_INFO& entry : cores)
        if (entry.name == "utl_splitter_merge") g_chooser.mergeOffered = entry.available;
    // The note reaches the chooser through a global, so it is copied while the call is running.
    g_chooser.cabinetNote = g_chooserCabinetNote;
    return g_choice;
}

// Fixture for the commands that open the chooser. The chooser is a setting of the whole process,
// so it is swapped in SetUp and must be put back in TearDown, or later tests would get the
// recording one.
class EditorCommands : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        g_chooser = ChooserCall();
        qelSetModuleChooser(&recordingChooser);
        makeEditor(8);
    }
    void TearDown() override
    {
        // The editor is taken down first, while the recording chooser is still in place, and then
        // the real one returns.
        EditorTest::TearDown();
        qelSetModuleChooser(realChooser);
    }
    // Initialised when the fixture object is built, which is before SetUp installs the recording
    // chooser. Read any later, it would hold the replacement.
    qelModuleChooser realChooser = qelGetModuleChooser();
};

// Sends the click through the button's own handler, first with a cancelled choice and then with a
// real one, and watches the category the chooser is opened on.
TEST_F(EditorCommands, TheFillersInsertButtonAppendsTheChosenModule)
{
    auto* insert = dynamic_cast<qelPushButton*>(editor->getFiller(0)->FindWindow(XRCID("IDS_INSERT_MODULE_LAST")));
    ASSERT_NE(insert, nullptr);
    g_choice = -1;
    wxCommandEvent click(wxEVT_BUTTON, insert->GetId());
    // The event is sent by hand, so it needs the sender that wxWidgets would otherwise fill in.
    click.SetEventObject(insert);
    insert->GetEventHandler()->ProcessEvent(click);  // rises to the filler
    EXPECT_EQ(g_chooser.calls, 1);
    EXPECT_EQ(g_chooser.startCategory, 4);
    EXPECT_EQ(engine->getCurrentModuleNumber(), 0);  // cancelled
    // The chooser answers with a stock index, and findFirstFromStock gives the one for this name.
    g_choice = engine->findFirstFromStock("amp_harlundCobalt");
    insert->GetEventHandler()->ProcessEvent(click);
    EXPECT_EQ(g_chooser.startCategory, -1) << "the second opening shows the category shown last";
    pump();
    ASSERT_EQ(engine->getCurrentModuleNumber(), 1);
    EXPECT_STREQ(engine->getModules()[0]->getName(), "amp_harlundCobalt");
    EXPECT_NE(panelOf(0), nullptr);
}

TEST_F(EditorCommands, ReplaceStartsOnTheModulesCategoryAndASplitterHidesTheMerge)
{
    // Goes through two commands: a replace without a splitter in the chain, where the merge is on
    // offer, and an insert with one, where it is not.
    Zed_miscCoreAccess* amp = engine->add("amp_harlundBasalt");
    // A merge entry in the catalogue, and a splitter pair in the chain.
    engine->getStock().push_back(qelMakeModuleCoreInfo<utl_splitter_a>("utl_splitter_merge", 6));
    pump();
    g_choice = engine->findFirstFromStock("amp_harlundCobalt");
    wxCommandEvent replace(wxEVT_MENU, XRCID("IDS_REPLACE_MODULE"));
    panelOf(0)->OnReplaceModule(replace);
    EXPECT_EQ(g_chooser.startCategory, engine->getCategoryFromId("amp_harlundBasalt"));
    EXPECT_TRUE(g_chooser.mergeOffered);
    EXPECT_EQ(engine->getModules()[0], amp);  // posted, not yet done
    pump();
    EXPECT_STREQ(engine->getModules()[0]->getName(), "amp_harlundCobalt");
    {
        // The module list is changed directly here, so the engine's lock is held for it. The block
        // ends before the insert command is called, which releases the lock again.
        std::lock_guard<qelEngineLock> guard(engine->getCriticalSectionGUI());
        auto* splitter = new utl_splitter_a<float, 0>(engine.get());
        // postCtor and prepare come before push_back, so the splitter is ready by the time it can
        // be seen in the chain.
        splitter->postCtor();
        splitter->prepare();
        engine->getModules().push_back(splitter);
    }
    wxCommandEvent after(wxEVT_MENU, XRCID("IDS_INSERT_MODULE_AFTER"));
    g_choice = -1;
    panelOf(0)->OnInsertModuleAfter(after);
    EXPECT_EQ(g_chooser.startCategory, -1);  // where the replace left the chooser
    EXPECT_FALSE(g_chooser.mergeOffered);
}

int countOf(EditorEngine& engine, const char* name)
{
    int n = 0;
    for (Zed_miscCoreAccess* module : engine.getModules()) n += std::strcmp(module->getName(), name) == 0 ? 1 : 0;
    return n;
}

// The text the chooser's card of module `name` shows.
wxString cardText(chooseModuleDialog& dialog, int index)
{
    // The select button's id is a base plus the stock index, and the button's parent is the card.
    // If the dialog shows no such button, the text is empty, so a caller should also check for
    // something that must be there.
    wxWindow* select = wxWindow::FindWindowById(chooseModuleDialog::kSelectBaseId + index, &dialog);
    if (select == nullptr) return wxString();
    wxString all;
    for (wxWindow* child : select->GetParent()->GetChildren())
        if (auto* text = dynamic_cast<wxStaticText*>(child)) all += text->GetLabel() + "|";
    all.Replace("\n", " ");  // the lines the card wraps its texts into
    return all;
}

// The chain as a list of short names: Basalt and Cobalt for the two amplifiers,
// cab for a convolver.
std::string chainText(EditorEngine& engine)
{
    // With "amp_harlundCobalt" the search finds position 4, and 4 + 7 gives the tail "Cobalt". The
    // names must be convolver or contain harlund; other modules do not belong in these chains.
    std::string text;
    for (Zed_miscCoreAccess* module : engine.getModules()) {
        const std::string name = module->getName();
        if (!text.empty()) text += " ";
        text += name == "convolver" ? "cab" : name.substr(name.find("harlund") + std::strlen("harlund"));
    }
    return text;
}

// An amplifier's card says what the default-cabinet rule will do for the place it
// is chosen for, and the chain then holds what it said: a cabinet right after the
// amplifier when the note says it brings one, the chain's own cabinets alone (on
// the side the note names) when it says it adds none.
TEST_F(EditorCommands, TheChooserSaysWhatHappensToTheCabinet)
{
    const char* const brings = "Brings its cabinet: a cabinet with its default impulse is added right after it.";
    const char* const oneAfter = "Adds no cabinet: the chain already has one, after it.";
    const char* const oneBefore =
        "Adds no cabinet: the chain already has one, before it: it plays through no cabinet until one is moved "
        "after it.";
    // The values index the table of command ids below, so the order here and the order there have
    // to match; atEnd has an empty entry because it uses the filler's button.
    enum Place { atEnd, placedBefore, placedAfter, inPlace };
    const struct {
        std::vector<const char*> chain;  // before the edit
        Place place;
        int at;  // the module the edit is asked on
        bool autoCabinets;
        const char* note;
        const char* chainAfter;
    } cases[] = {
        {{}, atEnd, 0, true, brings, "Cobalt cab"},
        {{"amp_harlundBasalt"}, placedAfter, 0, true, brings, "Basalt Cobalt cab"},
        {{"amp_harlundBasalt"}, placedBefore, 0, true, brings, "Cobalt cab Basalt"},
        {{"amp_harlundBasalt"}, inPlace, 0, true, brings, "Cobalt cab"},
        {{"amp_harlundBasalt", "convolver"}, placedBefore, 0, true, oneAfter, "Cobalt Basalt cab"},
        {{"amp_harlundBasalt", "convolver"}, placedAfter, 0, true, oneAfter, "Basalt Cobalt cab"},
        {{"amp_harlundBasalt", "convolver"}, placedBefore, 1, true, oneAfter, "Basalt Cobalt cab"},
        {{"amp_harlundBasalt", "convolver"}, placedAfter, 1, true, oneBefore, "Basalt cab Cobalt"},
        {{"convolver", "amp_harlundBasalt"}, placedAfter, 1, true, oneBefore, "cab Basalt Cobalt"},
        {{"amp_harlundBasalt", "convolver"}, inPlace, 0, true, oneAfter, "Cobalt cab"},
        {{"convolver"}, inPlace, 0, true,
         "Brings its cabinet: it takes the place of the chain's only cabinet, and a cabinet with its default impulse "
         "is added right after it.",
         "Cobalt cab"},
        {{"amp_harlundBasalt", "convolver"}, inPlace, 1, true,
         "Brings its cabinet: it takes the place of the chain's only cabinet, and a cabinet with its default impulse "
         "is added right after it.",
         "Basalt Cobalt cab"},
        {{"convolver", "convolver"}, inPlace, 0, true, "Adds no cabinet: the chain keeps its other cabinet, after it.",
         "Cobalt cab"},
        {{"convolver", "convolver"}, inPlace, 1, true,
         "Adds no cabinet: the chain keeps its other cabinet, before it: it plays through no cabinet until one is "
         "moved after it.",
         "cab Cobalt"},
        {{"convolver", "convolver", "convolver"}, inPlace, 0, true,
         "Adds no cabinet: the chain keeps its 2 other cabinets, all after it.", "Cobalt cab cab"},
        {{"convolver", "amp_harlundBasalt", "convolver"}, inPlace, 1, true,
         "Adds no cabinet: the chain already has 2 cabinets, 1 before it and 1 after it.", "cab Cobalt cab"},
        {{"convolver", "convolver"}, placedBefore, 0, true, "Adds no cabinet: the chain already has 2 cabinets, all after it.",
         "Cobalt cab cab"},
        {{"convolver", "convolver"}, placedAfter, 1, true,
         "Adds no cabinet: the chain already has 2 cabinets, all before it: it plays through no cabinet until one "
         "is moved after it.",
         "cab cab Cobalt"},
        {{"amp_harlundBasalt"}, placedAfter, 0, false,
         "Adds no cabinet: loading the default cabinet is switched off in the options.", "Basalt Cobalt"},
        {{}, atEnd, 0, false, "Adds no cabinet: loading the default cabinet is switched off in the options.",
         "Cobalt"},
    };
    for (const auto& c : cases) {
        // The fixture made an editor already, and the cabinet option is passed to makeEditor, so
        // each case starts from a new one.
        destroyEditor();
        makeEditor(8, c.autoCabinets);
        for (const char* name : c.chain) engine->add(name);
        pump();
        // The cabinet an amplifier added alone brought is not part of the case.
        const int cabinetsWanted = static_cast<int>(
            std::count_if(c.chain.begin(), c.chain.end(), [](const char* name) { return std::strcmp(name, "convolver") == 0; }));
        while (countOf(*engine, "convolver") > cabinetsWanted) engine->deleteModule(engine->getModules().back());
        // The loop above drops modules from the back until the wanted number of cabinets is left.
        // For the chain with just a Basalt that number is 0, so a cabinet it brought is deleted.
        pump();
        // Written down before the command runs, because the checks at the end compare the cabinet
        // count against it.
        const std::string chainBefore = chainText(*engine);
        ASSERT_EQ(countOf(*engine, "convolver"), cabinetsWanted) << chainBefore;
        SCOPED_TRACE(chainBefore + ", " + std::to_string(c.place) + " at " + std::to_string(c.at));
        g_choice = engine->findFirstFromStock("amp_harlundCobalt");
        // Emptied for each case, so a note left from the case before cannot satisfy the check.
        g_chooser.cabinetNote.clear();
        if (c.place == atEnd) {
            // The filler's button appends to the chain, and the cases that use it describe an
            // empty one.
            ASSERT_EQ(engine->getCurrentModuleNumber(), 0);
            wxWindow* insert = editor->getFiller(0)->FindWindow(XRCID("IDS_INSERT_MODULE_LAST"));
            ASSERT_NE(insert, nullptr);
            wxCommandEvent click(wxEVT_BUTTON, insert->GetId());
            click.SetEventObject(insert);
            insert->GetEventHandler()->ProcessEvent(click);
        } else {
            const char* const ids[] = {"", "IDS_INSERT_MODULE_BEFORE", "IDS_INSERT_MODULE_AFTER", "IDS_REPLACE_MODULE"};
            wxCommandEvent command(wxEVT_MENU, XRCID(ids[c.place]));
            TestPanel* panel = panelOf(c.at);
            ASSERT_NE(panel, nullptr);
            if (c.place == placedBefore) panel->OnInsertModuleBefore(command);
            if (c.place == placedAfter) panel->OnInsertModuleAfter(command);
            if (c.place == inPlace) panel->OnReplaceModule(command);
        }
        // The chooser has already run inside the command, so the note can be checked before the
        // pump, while the edit itself is still waiting.
        EXPECT_EQ(g_chooser.cabinetNote, wxString(c.note));
        pump();
        pump();
        const std::string held = chainText(*engine);
        EXPECT_EQ(held, c.chainAfter);

        // The note against the chain it left.
        const size_t cobalt = held.find("Cobalt");
        // The starting chains hold no Cobalt, so the one found is the amplifier that was just
        // placed.
        ASSERT_NE(cobalt, std::string::npos);
        // Counting "cab" in the text works because neither Basalt nor Cobalt contains those
        // letters.
        const auto cabinets = [](const std::string& text) {
            int n = 0;
            for (size_t at = text.find("cab"); at != std::string::npos; at = text.find("cab", at + 1)) ++n;
            return n;
        };
        // 1 when the command replaced a cabinet, otherwise 0. The place is tested first, so the
        // chain is not indexed in the atEnd cases, where it is empty. Replacing the first of two
        // cabinets gives 2 - 1 = 1 left.
        const int replacedCabinets = c.place == inPlace && std::strcmp(c.chain[static_cast<size_t>(c.at)], "convolver") == 0;
        const wxString note(c.note);
        if (note.StartsWith("Brings its cabinet")) {
            // "Cobalt cab" is 10 characters long, so this compares exactly the amplifier and the
            // module behind it.
            EXPECT_EQ(held.compare(cobalt, 10, "Cobalt cab"), 0) << "the cabinet comes right after the amplifier";
            // An amplifier brings a cabinet when the edit leaves the chain without one, so the new
            // one must be the sole cabinet.
            EXPECT_EQ(cabinets(held), 1);
        } else {
            EXPECT_EQ(cabinets(held), cabinets(chainBefore) - replacedCabinets);
            // The text is cut where the amplifier starts. "cab Cobalt cab" is cut at 4, which
            // gives one cabinet ahead and one behind.
            const int ahead = cabinets(held.substr(0, cobalt)), behind = cabinets(held.substr(cobalt));
            // The comma matters: the notes for an amplifier without a cabinet behind it end in
            // "moved after it." and must not match here.
            if (note.EndsWith(", after it.") || note.EndsWith(", all after it.")) {
                EXPECT_EQ(ahead, 0);
            }
            // With the colon this matches the notes that warn of no cabinet behind the amplifier;
            // "1 before it and 1 after it" has none and is left to the next check.
            if (note.Contains("before it:")) {
                EXPECT_EQ(behind, 0);
            }
            if (ahead > 0 && behind > 0) {
                EXPECT_TRUE(note.Contains(wxString::Format("%d before it and %d after it", ahead, behind)));
            }
        }
    }

    // The real chooser: the amplifiers' cards carry the sentence, the others not.
    qelSetModuleChooser(realChooser);
    // The editor of the last case is still open, and that case had the automatic cabinets switched
    // off, which is why the card is expected to say so.
    wxCommandEvent after(wxEVT_MENU, XRCID("IDS_INSERT_MODULE_AFTER"));
    wxString cobalt, preamp;
    // The first function opens the dialog and blocks in it; the second runs while it is open and
    // fills the two strings. The result tells whether the wait ran out.
    const bool timedOut = dialogtest::insideNextModal<chooseModuleDialog>(
        [&] { panelOf(0)->OnInsertModuleAfter(after); },
        [&](chooseModuleDialog& open) {
            // A category's button id is the base plus the category number. The event switches the
            // dialog to the amplifiers before their card is read.
            wxCommandEvent amps(wxEVT_BUTTON, chooseModuleDialog::kCategoryBaseId +
                                                  engine->getCategoryFromId("amp_harlundCobalt"));
            open.ProcessWindowEvent(amps);
            cobalt = cardText(open, engine->findFirstFromStock("amp_harlundCobalt"));
            qvtest::windowShot(&open, "h-chooser-cabinet-note.png");
            wxCommandEvent preamps(wxEVT_BUTTON, chooseModuleDialog::kCategoryBaseId +
                                                     engine->getCategoryFromId("pre_harlundBasalt"));
            open.ProcessWindowEvent(preamps);
            preamp = cardText(open, engine->findFirstFromStock("pre_harlundBasalt"));
            // Needed for the first function to return. -1 is the answer for cancel, so no module
            // is inserted.
            open.EndModal(-1);
        });
    EXPECT_FALSE(timedOut);
    EXPECT_NE(cobalt.Find("Adds no cabinet: loading the default cabinet is switched off"), wxNOT_FOUND) << cobalt;
    EXPECT_EQ(cobalt.Find("Brings its cabinet."), wxNOT_FOUND) << cobalt;
    // Proves that the card was found. An empty text would also pass the next check, which looks
    // for something that must be absent.
    EXPECT_NE(preamp.Find("Description: "), wxNOT_FOUND) << preamp;
    // Both kinds of note contain "cabinet:", so this one search rules out either of them on a
    // preamp's card.
    EXPECT_EQ(preamp.Find("cabinet:"), wxNOT_FOUND) << preamp;
}

// The about window as the editor opens it: the full build date and the toolkit
// under its heading (what it says is pinned by the engine's tests).
TEST_F(EditorCommands, AboutWindowShowsTheEnginesLines)
{
    engine->OnOpenAbout(frame);
    // The window is reached through this global, since OnOpenAbout is not asked for a result, and
    // it is still open when that call returns.
    qelSplash* about = g_pQelSplash;
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->lines().size(), engine->aboutLines().size());
    about->SetTitle("About Quovane");  // the frameless window's name for the capture
    qvtest::windowShot(about, "h-about.png");
    about->Destroy();
    // Lets a deletion that is still pending run before the fixture takes the editor down.
    pump();
}

// The command is given on a panel that will itself be removed. It is posted, so both modules are
// still there when the handler returns, and the pump then clears the chain.
TEST_F(EditorCommands, DeleteAllFromAModulePanelClearsThroughTheHeader)
{
    engine->add("amp_harlundBasalt");
    engine->add("amp_harlundCobalt");
    pump();
    wxCommandEvent all(wxEVT_MENU, XRCID("IDS_DELETE_ALL_MODULES"));
    panelOf(1)->OnDeleteAllModules(all);
    EXPECT_EQ(engine->getCurrentModuleNumber(), 2);
    pump();
    EXPECT_EQ(engine->getCurrentModuleNumber(), 0);
    // Header and fillers only: enough 64-pixel fillers to fill the 8-unit view below the header.
    const int header = editor->getHeaderPanel()->GetSize().y;
    // Adding 63 before dividing by 64 rounds up, so a partly visible filler counts. With a header
    // of 100 pixels it would be (512 - 100 + 63) / 64 = 7 fillers, and the 1 in front is the
    // header's slot.
    EXPECT_EQ(editor->rackSlots().size(), 1u + static_cast<size_t>((8 * 64 - header + 63) / 64));
}

// Moves one parameter away from its default and resets it through the panel. No events are pumped
// afterwards, so the module and the knob must both be back when the handler returns.
TEST_F(EditorCommands, ResetRestoresTheModulesDefaultsAndShowsThem)
{
    Zed_miscCoreAccess* amp = engine->add("amp_harlundBasalt");
    pump();
    float before = 0.0f;
    // The module is new and untouched, so this value is its default, and the test need not know
    // the number.
    amp->paramFromCore(qvBasaltId::Bass, before);
    amp->paramToCore(qvBasaltId::Bass, before + 2.5f);
    panelOf(0)->reflectPresetOnGUI(true);
    // Makes sure that the knob has really left the default; otherwise the last check on it would
    // pass without a reset.
    EXPECT_FLOAT_EQ(panelOf(0)->knob->getValue(), before + 2.5f);
    wxCommandEvent reset(wxEVT_MENU, XRCID("IDS_RESET"));
    panelOf(0)->OnResetPreset(reset);
    float after = 0.0f;
    amp->paramFromCore(qvBasaltId::Bass, after);
    EXPECT_FLOAT_EQ(after, before);
    EXPECT_FLOAT_EQ(panelOf(0)->knob->getValue(), before);
    EXPECT_TRUE(amp->isPrepared());
}

}  // namespace

namespace {

// A merge module: owns the pan, mix and invert parameters.
class MergeModule : public qelcModuleCore<float, 0> {
public:
    // The engine pointer is handed on to the base class, and the module does not enter itself into
    // the engine's chain.
    explicit MergeModule(qelcGenericNative<float, 0>* engine) : qelcModuleCore<float, 0>(engine) {}
    const char* getName() override { return "utl_splitter_merge"; }
    int getCategory() override { return 6; }
    bool OnSetPreset(const char*, int) override { return true; }
    int OnGetPresetSize() override { return 4; }
    // Four zero bytes, the length OnGetPresetSize reports; the two have to agree. The array is
    // made with new[], so it must be freed with delete[].
    char* OnGetPreset() override { return new char[4](); }
    // Stores into plain members, so a test can see exactly what a panel sent. The pans and the mix
    // arrive in f and the invert switch in b; an unknown id is refused with false.
    bool OnParamToCore(int id, float f, int, bool b) override
    {
        switch (id) {
        case 141: mix = f; return true;
        case 230: panA = f; return true;
        case 231: panB = f; return true;
        case 19: invert = b; return true;
        default: return false;
        }
    }
    // Writes just the output that belongs to the id and leaves the others as the caller had them.
    // For an unknown id nothing is written.
    bool OnParamFromCore(int id, float& f, int&, bool& b) override
    {
        switch (id) {
        case 141: f = mix; return true;
        case 230: f = panA; return true;
        case 231: f = panB; return true;
        case 19: b = invert; return true;
        default: return false;
        }
    }
    // The starting values differ from one another and from the 50 that the reset gives, so the
    // panel can show them only by reading the module.
    float mix = 30.0f;
    float panA = 20.0f;
    float panB = 80.0f;
    bool invert = true;
};

// Unlike the splitter test above, the panel has a module here: set-up must read the four values
// from it, and each handler must write the right one back.
TEST_F(EditorPanel, TheMergePanelSendsMixPansAndInvertAndShowsTheBlend)
{
    makeEditor(8);
    // The module lives on the stack and is not part of the chain, and the panel keeps working with
    // it, so the panel has to be destroyed before this function ends.
    MergeModule module(engine.get());
    module.prepare();
    auto* merge = new utl_splitter_merge_gui(editor, &module, engine.get(), wxPoint(0, 0));
    ASSERT_TRUE(merge->setUpPanel());
    EXPECT_FLOAT_EQ(merge->panA->getValue(), 20.0f);
    EXPECT_FLOAT_EQ(merge->panB->getValue(), 80.0f);
    // The module's mix of 30 appears as 70/30.
    EXPECT_EQ(merge->blend->getLabel(), wxString("70/30"));
    EXPECT_TRUE(merge->invert->isPressed());
    EXPECT_EQ(merge->m_pBypassButton, nullptr);  // no small buttons

    merge->mix->setValue(25.7f);
    // As with the knob, the event carries the slider's id and no value, so the handler has to take
    // 25.7 from the slider.
    wxScrollEvent slide(wxEVT_SCROLL_THUMBTRACK, merge->mix->GetId());
    merge->OnSliderMix(slide);
    // The module receives the full 25.7; the cut to whole numbers affects the label alone.
    EXPECT_FLOAT_EQ(module.mix, 25.7f);
    EXPECT_EQ(merge->blend->getLabel(), wxString("75/25"));

    // The button starts pressed because the module's invert is true, so releasing it is the change
    // that has to arrive.
    merge->invert->press(false, false);
    wxCommandEvent invert(wxEVT_BUTTON, merge->invert->GetId());
    merge->OnButtonInvert(invert);
    EXPECT_FALSE(module.invert);

    wxCommandEvent reset(wxEVT_BUTTON, XRCID("IDS_RESET_BLEND"));
    merge->OnButtonResetBlend(reset);
    // One command has to bring three things into line: the module's mix, the label and the slider.
    EXPECT_FLOAT_EQ(module.mix, 50.0f);
    EXPECT_EQ(merge->blend->getLabel(), wxString("50/50"));
    EXPECT_FLOAT_EQ(merge->mix->getValue(), 50.0f);
    merge->Destroy();
    pump();
}

// Uses the second module, so that a map entry with a fixed index of 0 would be noticed, and ends
// with the refusal when no control is known.
TEST_F(EditorPanel, MidiClearOnTheBypassButtonMapsTheEnableParameter)
{
    makeEditor(4);
    engine->add("amp_harlundCobalt");
    engine->add("amp_harlundBasalt");
    pump();
    TestPanel* panel = panelOf(1);
    // The menu event does not say which control was clicked, so the control is registered
    // beforehand and the menu handler picks it up.
    qelControl::weInvokedMidiLearnMenu(panel->m_pBypassButton);
    wxCommandEvent clear(wxEVT_MENU, XRCID("IDS_QEL_CONTROL_MIDI_CLEAR"));
    panel->OnMidiClearControl(clear);
    bool mapped = false;
    // Looks for an entry with the module's index, the enable parameter 114 and the status -1 that
    // clearing leaves; other entries in the list do not matter.
    for (const AUTO_PARAMETER_MAP& entry : engine->getAutoParamList())
        mapped = mapped || (entry.moduleIndex == 1 && entry.paramId == 114 && entry.midiStatus == -1);
    EXPECT_TRUE(mapped);
    // Clearing the mapping must not act on the parameter itself: the module stays switched on.
    EXPECT_TRUE(engine->getModules()[1]->isEnabled());
    // A press that came from no control cannot be mapped.
    panel->OnMidiClearControl(clear);
    // The first clear used up the registered control, so the second finds none. A single message
    // in all also shows that the first one went through without complaint.
    ASSERT_EQ(qvtest::messages().size(), 1u);
    EXPECT_EQ(qvtest::messages()[0].text, "This control cannot be mapped to a midi event.");
}

}  // namespace
