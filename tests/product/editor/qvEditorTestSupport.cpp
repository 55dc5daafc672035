/*
 * Prepares a skin folder with a generated background and panel resource, then gives each test a
 * frame that can hold a real engine and its editor. The suite step registers the test panel for a
 * few modules, so a chain built from them shows panels the tests can drive. A test calls
 * makeEditor once the frame exists, and destroyEditor takes the editor down before the engine.
 * Commands posted to the toolkit take effect in pump, which the other steps call after changing
 * windows. Screenshots pair what the X server shows with the composed rack picture.
 */
#include "tests/product/editor/qvEditorTestSupport.h"

#include <wx/image.h>
#include <wx/utils.h>

#include <gtk/gtk.h>

#include <sys/stat.h>

namespace qveditor {

// Ties the scroll events of the skin's knob to OnKnob, which passes the value on to the engine;
// the id must match the knob's name in the resource below.
wxBEGIN_EVENT_TABLE(TestPanel, qelModulePanel)
    EVT_COMMAND_SCROLL(XRCID("IDS_TEST_GAIN"), TestPanel::OnKnob)
wxEND_EVENT_TABLE()

namespace {

// Two panels share the knob's name, and TestPanel::resource picks which one is loaded. The second
// gives its knob no start value and adds a placeholder for the button group.
const char* const kTestXrc = R"(<?xml version="1.0" encoding="UTF-8"?>
<resource xmlns="http://www.wxwidgets.org/wxxrc" version="2.5.3.0">
  <object class="wxPanel" name="IDS_TEST_RACK_GUI">
    <pos>0,300</pos>
    <size>750,128</size>
    <object class="qelKnob" name="IDS_TEST_GAIN">
      <style>wxNO_BORDER</style>
      <pos>120,40</pos>
      <size>48,48</size>
      <fMin>0</fMin>
      <fMax>10</fMax>
      <fValue>5</fValue>
      <BITMAP_PATH>skins</BITMAP_PATH>
      <Type>0</Type>
      <midiAware>1</midiAware>
    </object>
  </object>
  <object class="wxPanel" name="IDS_TEST_PLACEHOLDER_GUI">
    <size>750,128</size>
    <object class="qelKnob" name="IDS_TEST_GAIN">
      <style>wxNO_BORDER</style>
      <pos>120,40</pos>
      <size>48,48</size>
      <fMin>0</fMin>
      <fMax>10</fMax>
      <BITMAP_PATH>skins</BITMAP_PATH>
      <Type>0</Type>
    </object>
    <object class="wxPanel" name="IDS_BUTTON_GROUP_PLACEHOLDER">
      <pos>600,20</pos>
      <size>36,54</size>
    </object>
  </object>
</resource>
)";

qelPanelHandle* makeTestPanel(qelEditorLink* editor, Zed_miscCoreAccess* module, Zed_miscNativeAccess* engine,
                              const qelPanelPosition& position)
{
    return new TestPanel(qelEditorOf(editor), module, engine, wxPoint(position.x, position.y));
}

// A 750 x 128 panel background: a gradient with a stripe, so ghosts and panels show.
void writeTestBackground(const std::string& path)
{
    wxImage image(750, 128);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 750; ++x) {
            const bool edge = x < 32 || x >= 718;
            // The colours stay within a byte: red reaches 150 + 717 / 10 = 221 and blue 60 + 127 /
            // 2 = 123. At x = 375, y = 64 the pixel is 187, 110, 92.
            image.SetRGB(x, y, edge ? 90 : 150 + x / 10, edge ? 90 : 110, edge ? 95 : 60 + y / 2);
        }
    image.SaveFile(wxString::FromUTF8(path.c_str()), wxBITMAP_TYPE_JPEG);
}

}  // namespace

std::string outputFolder()
{
    const std::string dir = std::string(QUOVANE_TEST_OUTPUT_DIR) + "/editor";
    // The full flag creates missing parent folders and accepts a folder that is already there.
    wxFileName::Mkdir(wxString::FromUTF8(dir.c_str()), 0755, wxPATH_MKDIR_FULL);
    return dir;
}

wxMouseEvent mouseAt(wxEventType type, int x, int y)
{
    wxMouseEvent event(type);
    event.SetPosition(wxPoint(x, y));
    return event;
}

void EditorTest::SetUpTestSuite()
{
    qvengine::setUpFolders();
    qelCopyFactoryContent(QUOVANE_SHARE_DIR, g_sharedDirectory);
    const std::string skins = g_resourceDirectory + "/skins";
    writeTestBackground(skins + "/test_rack_background.jpg");
    const std::string xrc = skins + "/testpanels.xrc";
    // strlen leaves the closing null out of the file.
    qvtest::writeFile(xrc, std::vector<unsigned char>(kTestXrc, kTestXrc + std::strlen(kTestXrc)));
    qvInstallEditorGui();
    qvtest::installSeams();  // the message recorder in place of the real box
    // Modules outside this list do not get a TestPanel from here.
    for (const char* name : {"amp_harlundBasalt", "amp_harlundDiruzeruvu", "amp_harlundCobalt", "convolver"})
        qelRegisterPanelFactory(name, &makeTestPanel);
    qvAddSkinXmlHandlers();
    wxXmlResource::Get()->Load(wxString::FromUTF8(xrc.c_str()));
}

void EditorTest::SetUp()
{
    qvengine::writeOptions("");
    qvtest::clearMessages();
    qvtest::setMessageAnswer(QEL_MB_OK);
    // These are static and outlive a test, so a value set by one test would reach the next.
    TestPanel::mask = 63;
    TestPanel::resource = "IDS_TEST_RACK_GUI";
    frame = new wxFrame(nullptr, wxID_ANY, "Quovane editor test", wxPoint(0, 0), wxSize(800, 1000));
    frame->Show();
    pump();
}

void EditorTest::TearDown()
{
    // The editor lives inside the frame, so it goes first.
    destroyEditor();
    if (frame != nullptr) frame->Destroy();
    frame = nullptr;
    // Destroy only queues a top-level window for deletion; pump lets the deletion happen.
    pump();
    qvengine::writeOptions("");
    qelSetTweakDialogOpener(nullptr);
}

void EditorTest::makeEditor(int unitHeight, bool autoCabinets)
{
    // Written before the engine is built, so that it starts with them: makeEditor(2) gives
    // unit_height 2 and no automatic cabinets.
    qvengine::writeOptions("unit_height = " + std::to_string(unitHeight) + "\nauto select cabs = " +
                           (autoCabinets ? "true" : "false") + "\n");
    engine = std::make_unique<EditorEngine>();
    engine->postCtor(-1, -1);
    engine->setNullPreset();
    editor = qelEditorOf(engine->createGUI(frame));
    ASSERT_NE(editor, nullptr);
    pump();
}

void EditorTest::destroyEditor()
{
    if (editor != nullptr) {
        editor->Destroy();
        pump();
    }
    // Clearing the pointer lets a test call this itself and TearDown call it again.
    editor = nullptr;
    engine.reset();
}

void EditorTest::pump()
{
    // Several rounds, because handling one event may post another. The argument to Yield makes a
    // nested call return quietly.
    for (int i = 0; i < 5; ++i) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
    }
}

TestPanel* EditorTest::panelOf(int index)
{
    // Null when the module's panel is of another class.
    return dynamic_cast<TestPanel*>(engine->getModuleGUI(index, editor));
}

bool grabWindow(wxWindow* window, const std::string& path)
{
    // What the X server shows in the window, child windows included.
    const wxSize size = window->GetClientSize();
    GdkWindow* gdk = gtk_widget_get_window(window->GetHandle());
    // A window that is not realised yet has no GDK window, which ends in false, as a failed grab
    // does.
    GdkPixbuf* grab = gdk != nullptr ? gdk_pixbuf_get_from_window(gdk, 0, 0, size.x, size.y) : nullptr;
    if (grab == nullptr) return false;
    const bool saved = gdk_pixbuf_save(grab, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(grab);
    return saved;
}

void EditorTest::screenshot(const std::string& name, const qelBitmap* picture)
{
    frame->Raise();
    editor->Refresh(false);
    for (wxWindow* child : editor->GetChildren()) child->Refresh(false);
    editor->Update();
    // The X server maps and exposes windows in its own time, and the scroll bar animates
    // its thumb for some 200 ms: only the picture waits.
    for (int i = 0; i < 30; ++i) {
        // Thirty rounds with a 10 ms sleep take at least 300 ms, longer than the thumb's
        // animation.
        pump();
        wxMilliSleep(10);
    }
    const std::string dir = outputFolder();
    grabWindow(editor, dir + "/" + name + "_screen.png");
    std::unique_ptr<qelBitmap> rack = qelComposeRackImage(editor);
    // The composed picture stays owned by rack until the function ends, so the plain pointer
    // remains valid for the save.
    if (picture == nullptr) picture = rack.get();
    picture->cloneToImage().SaveFile(wxString::FromUTF8((dir + "/" + name + "_rack.png").c_str()), wxBITMAP_TYPE_PNG);
}

}  // namespace qveditor
