// A wxWidgets host, as Audacity is: its application's event loop runs, and
// QuovaneVST.so (through dlopen and its AEffect only) opens its editors in the
// host's frames, idled from a wxTimer; a frame of the host's own follows.
#include "qvHostScenario.h"
#include "platform/x11/qelX11Embed.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/timer.h>

namespace {

// wx owns the frames; a null member means that none is open.
class WxToolkit : public qvhost::HostToolkit {
public:
    ~WxToolkit() override
    {
        closeEditorWindow();
        closeOwnWindow();
    }
    unsigned long openEditorWindow(const std::string& title, int width, int height) override
    {
        editor = new wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
                             wxDEFAULT_FRAME_STYLE & ~(wxRESIZE_BORDER | wxMAXIMIZE_BOX));
        // Sized by its client area, so the editor gets the full width and height whatever the
        // title bar and borders add.
        editor->SetClientSize(width, height);
        editor->Show();
        return qelXidOf(editor);
    }
    void resizeEditorWindow(int width, int height) override { editor->SetClientSize(width, height); }
    void closeEditorWindow() override { destroy(editor); }
    unsigned long openOwnWindow(const std::string& title, const std::string& text) override
    {
        own = new wxFrame(nullptr, wxID_ANY, title);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(new wxStaticText(own, wxID_ANY, text), 0, wxALL, 24);
        own->SetSizerAndFit(sizer);
        own->Show();
        return qelXidOf(own);
    }
    void closeOwnWindow() override { destroy(own); }
    void runLoop(qvhost::LoopClient& client) override
    {
        wxTimer timer;
        timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            // A false tick stops only the timer; MainLoop goes on until quit().
            if (!client.tick()) timer.Stop();
        });
        timer.Start(client.periodMs());
        wxTheApp->MainLoop();
        // quit() can end the loop while ticks still return true, so the timer may be running here.
        timer.Stop();
    }
    void quit() override { wxTheApp->ExitMainLoop(); }

private:
    static void destroy(wxFrame*& frame)
    {
        // Destroy() puts off the frame's deletion, so events still queued for it find a live
        // object. The reference clears the caller's member, which makes a second close, such as
        // the destructor's, do nothing.
        if (frame != nullptr) frame->Destroy();
        frame = nullptr;
    }
    wxFrame* editor = nullptr;
    wxFrame* own = nullptr;
};

TEST(WxHost, TwoInstancesWithTheirEditorsThenAFrameOfItsOwn)
{
    WxToolkit toolkit;
    qvhost::runHostTest("Quovane wxWidgets host", toolkit, QUOVANE_VST_SO);
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    qelPrepareX11Embedding();
    auto* app = new wxApp();
    // The host decides when its loop ends, not its last frame.
    app->SetExitOnFrameDelete(false);
    // Set before wxEntryStart, which then uses this app instead of making one; wxEntryCleanup
    // deletes it.
    wxApp::SetInstance(app);
    // wx gets the program name alone, so it parses none of the test's arguments.
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    if (!wxEntryStart(wxArgc, wxArgv)) return 2;
    wxTheApp->CallOnInit();
    // wx's default GUI log target can open dialogs, which would hold up an unattended run.
    // SetActiveTarget returns the old target, which the caller must delete.
    delete wxLog::SetActiveTarget(new wxLogStderr());
    const int result = RUN_ALL_TESTS();
    wxEntryCleanup();
    return result;
}
