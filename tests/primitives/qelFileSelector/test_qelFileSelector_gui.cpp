/*
 * Runs the real dialog in its modal loop and drives it by setting its controls and calling its
 * event handlers directly. Each test fills a folder tree, sets the selector up for loading or
 * saving, and hands its steps to runModal(), which runs them once the loop is going. What holds
 * only while the dialog is open is read inside those steps; the result is checked after the loop
 * has ended. Message boxes are answered by a hook, so no test waits for a user.
 */
#include "primitives/qelFileSelector/qelFileSelector.h"

#include "tests/support/qvTest.h"
#include "tests/support/qvWxAsserts.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/debug.h>
#include <wx/filefn.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/frame.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>

#include <functional>
#include <vector>

namespace {

// Message boxes are answered at once; the selector itself runs its modal loop.
class AnswerHook : public wxModalDialogHook {
public:
    int answer = wxID_NO;
    std::vector<wxString> questions;

protected:
    // wxWidgets calls this before a modal dialog is shown. Returning wxID_NONE lets it open as
    // usual; any other value becomes the result of ShowModal() and the dialog never appears.
    int Enter(wxDialog* dialog) override
    {
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
            questions.push_back(box->GetMessage());
            return answer;
        }
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}
};

// Runs the selector modally with `steps` run inside its loop; a watchdog timer
// ends the loop after ten seconds so that no test can hang.
void runModal(qelFileSelector& selector, std::function<void()> steps)
{
    bool timedOut = false;
    wxTimer watchdog;
    watchdog.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        timedOut = true;
        // Ending the loop here lets ShowModal() return, so that the test fails on timedOut below.
        if (selector.IsModal()) selector.EndModal(0);
    });
    watchdog.StartOnce(10000);
    // Queued before ShowModal(), which does not return until the dialog ends; the pending call is
    // then handled by the modal loop. The steps are copied into the lambda, the selector is held
    // by reference.
    selector.CallAfter([&selector, steps] {
        steps();
        // Steps that pressed OK or Cancel may have ended the dialog already, and EndModal() may
        // only be called while it is modal.
        if (selector.IsModal()) selector.EndModal(0);
    });
    selector.ShowModal();
    watchdog.Stop();
    EXPECT_FALSE(timedOut);
}

class FileSelectorGui : public ::testing::Test {
protected:
    void SetUp() override
    {
        // SetActiveTarget() hands back the previous target, which the caller then owns and
        // deletes. Logging to stderr keeps messages out of wxLogGui's dialogs, which would wait
        // for a user.
        delete wxLog::SetActiveTarget(new wxLogStderr);
        root = wxString::FromUTF8(dir.path()) + "/root";
        wxMkdir(root);
        wxMkdir(root + "/cab");
        for (const char* f : {"x.Wav", "xwav", "take1.wav", "cab/a.wav"})
            qvtest::writeFile((root + "/" + f).ToStdString(), {1});
        // Lies beside the root, so that "../x" names a file that exists and is refused for its
        // suffix, not for being missing.
        qvtest::writeFile(dir.file("x"), {1});
        frame = new wxFrame(nullptr, wxID_ANY, "selector");
        frame->Show();
        hook.Register();
        suffixes.push_back("wav");
    }
    void TearDown() override
    {
        hook.Unregister();
        // Destroy() only schedules a top-level window for deletion; ProcessPendingEvents() carries
        // it out before the next test starts.
        frame->Destroy();
        wxTheApp->ProcessPendingEvents();
    }
    qvtest::TempDir dir;
    wxString root;
    wxFrame* frame = nullptr;
    AnswerHook hook;
    wxArrayString suffixes;
};

// A refused name stays in the entry, with the reason under the folder; a typed
// path of a file, inside the root or not, is the result.
TEST_F(FileSelectorGui, LoadTakesATypedPathOrShowsWhyNot)
{
    qelFileSelector selector(frame, 10000, "File Selector");
    selector.SetupLoad(root, "", suffixes, "Please pick Impulse Response");
    EXPECT_EQ(selector.GetTitle(), "Please pick Impulse Response");
    EXPECT_EQ(selector.statusLabel->GetLabel(), "Displaying files of type: *.wav");
    EXPECT_EQ(selector.fileList->GetItemCount(), 3);  // cab, x.Wav, take1.wav
    const struct {
        wxString typed;
        const char* reason;
    } refused[] = {
        {"../x", "Only files of type *.wav can be picked here."},
        {wxString::FromUTF8(dir.file("x")), "Only files of type *.wav can be picked here."},
        {root + "/cab/missing.wav", "There is no such file."},
        {"cab", "This is a folder: pick a file in it."},
        {"", "Type a file's name, or pick a file in the list."},
    };
    int stayedOpen = 0;
    wxString reasonAfterTyping;
    runModal(selector, [&] {
        // The handlers are called directly, with an empty event standing in for the click.
        wxCommandEvent none;
        selector.OnUpClicked(none);
        EXPECT_EQ(selector.lastFolder, root);  // Up at the root stays there
        for (const auto& r : refused) {
            SCOPED_TRACE(r.typed);
            selector.fileNameEntry->SetValue(r.typed);
            selector.OnOkButtonClick(none);
            // Counted inside the loop, since the dialog is closed by the time runModal() returns.
            // An OK that wrongly closed it would leave the count below 5.
            stayedOpen += selector.IsModal() ? 1 : 0;
            EXPECT_EQ(selector.fileNameEntry->GetValue(), r.typed) << "kept, to be mended";
            EXPECT_EQ(selector.reasonLabel->GetLabel(), r.reason);
        }
        // SetValue() sends a text event just as typing does, and that event clears the reason. The
        // label is read at once, before the next OK can change it.
        selector.fileNameEntry->SetValue("x.W");
        reasonAfterTyping = selector.reasonLabel->GetLabel();
        selector.fileNameEntry->SetValue(root + "/cab/a.wav");
        selector.OnOkButtonClick(none);
    });
    EXPECT_EQ(stayedOpen, 5);
    // Trim() lets a label made of blanks count as cleared.
    EXPECT_EQ(reasonAfterTyping.Trim(), "") << "typing clears the reason";
    EXPECT_EQ(selector.GetResult(), root + "/cab/a.wav");

    // Outside the root.
    qvtest::writeFile(dir.file("mine.wav"), {1});
    qelFileSelector again(frame, 10000, "File Selector");
    again.SetupLoad(root, "", suffixes, "Please pick Impulse Response");
    runModal(again, [&] {
        wxCommandEvent none;
        // Here the path leads out of the root and has a listed suffix, so it is accepted; the same
        // kind of path to "x" was refused above for its suffix alone.
        again.fileNameEntry->SetValue(wxString::FromUTF8(dir.file("mine.wav")));
        again.OnOkButtonClick(none);
    });
    EXPECT_EQ(again.GetResult(), wxString::FromUTF8(dir.file("mine.wav")));
    EXPECT_EQ(again.lastFolder, root) << "the walk stays where it was";
}

TEST_F(FileSelectorGui, TypingFiltersAndActivatingWalks)
{
    qelFileSelector selector(frame, 10000, "File Selector");
    selector.SetupLoad(root, "", suffixes, "pick");
    runModal(selector, [&] {
        selector.fileNameEntry->SetValue("TAK");
        EXPECT_EQ(selector.fileList->GetItemCount(), 2);  // the folder and take1.wav
        // The event passed in below carries no row, so the row is chosen through the list's
        // selection first. Row 0 is cab, as folders come before files.
        selector.fileList->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        wxListEvent none;
        selector.OnListctrlItemActivated(none);
        EXPECT_EQ(selector.lastFolder, root + "/cab");
        // Row 0 is now a.wav, the only entry of cab. It would be missing if "TAK" still filtered
        // the list after the walk into the folder.
        selector.fileList->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        selector.OnListctrlSelected(none);
        EXPECT_EQ(selector.fileNameEntry->GetValue(), "a.wav");
        EXPECT_EQ(selector.fileList->GetItemCount(), 1);  // choosing does not narrow the list
        // Activating a file, unlike a folder, accepts it and ends the dialog with its path.
        selector.OnListctrlItemActivated(none);
    });
    EXPECT_EQ(selector.GetResult(), root + "/cab/a.wav");
    EXPECT_EQ(selector.lastFolder, root + "/cab");
}

// OK with no name typed would save a file named by its suffix alone (".wav"),
// hidden from the list: the selector stays open, asking nothing.
TEST_F(FileSelectorGui, SaveRefusesAnEmptyNameAndAsksBeforeOverwriting)
{
    qelFileSelector selector(frame, 10000, "File Selector");
    selector.SetupSave(root, "", suffixes, "Save Impulse Response");
    bool openWithoutName = false;
    bool openAfterNo = false;
    runModal(selector, [&] {
        wxCommandEvent none;
        // The entry is still empty. The dialog has to stay open without a question, so the list of
        // questions is checked before the next step can add one.
        selector.OnOkButtonClick(none);
        openWithoutName = selector.IsModal();
        EXPECT_TRUE(hook.questions.empty());
        selector.fileNameEntry->SetValue("take1.wav");
        // No returns to the open dialog with the name still in the entry, so the second OK asks
        // about the same file again; only Yes closes it. That makes two questions in all.
        hook.answer = wxID_NO;
        selector.OnOkButtonClick(none);
        openAfterNo = selector.IsModal();
        hook.answer = wxID_YES;
        selector.OnOkButtonClick(none);
    });
    EXPECT_TRUE(openWithoutName);
    EXPECT_TRUE(openAfterNo);
    ASSERT_EQ(hook.questions.size(), 2u);
    EXPECT_EQ(hook.questions[0], "Overwrite file?");
    EXPECT_EQ(selector.GetResult(), root + "/take1.wav");
}

// The running dialog, grabbed from the X server into the test output folder.
TEST_F(FileSelectorGui, Screenshot)
{
    qelFileSelector selector(frame, 10000, "File Selector");
    selector.SetupLoad(root, "", suffixes, "Please pick Impulse Response");
    wxImage image;
    runModal(selector, [&] {
        selector.fileNameEntry->SetValue("x");
        // Ten rounds of handling events and sleeping 20 ms give the window at least 200 ms to be
        // laid out and painted before the screen is copied.
        for (int i = 0; i < 10; ++i) {
            wxTheApp->Yield(true);
            wxMilliSleep(20);
        }
        const wxRect rect(selector.GetScreenPosition(), selector.GetClientSize());
        wxBitmap bitmap(rect.width, rect.height, 24);
        {
            // Both device contexts end with this block: the bitmap has to be released by the
            // wxMemoryDC before it is converted to an image.
            wxScreenDC screen;
            wxMemoryDC memory(bitmap);
            memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
        }
        image = bitmap.ConvertToImage();
    });
    // Stays invalid if the steps never ran, so the test stops here instead of saving an empty
    // image.
    ASSERT_TRUE(image.IsOk());
    if (!wxDirExists(QUOVANE_TEST_OUTPUT_DIR)) wxMkdir(QUOVANE_TEST_OUTPUT_DIR);
    EXPECT_TRUE(image.SaveFile(wxString(QUOVANE_TEST_OUTPUT_DIR) + "/file_selector.png", wxBITMAP_TYPE_PNG));
}

// Escape and the close box go the way of Cancel, also after a refused name.
TEST_F(FileSelectorGui, ClosingTheWindowCancels)
{
    qelFileSelector selector(frame, 10000, "File Selector");
    selector.SetupLoad(root, "", suffixes, "pick");
    bool closed = false;
    runModal(selector, [&] {
        wxCommandEvent none;
        selector.fileNameEntry->SetValue("missing.wav");
        selector.OnOkButtonClick(none);
        // OK stores the path before judging it, so a refused name leaves a result behind that
        // closing has to clear.
        EXPECT_FALSE(selector.GetResult().empty()) << "the refused name is held";
        selector.Close();
        // Read inside the steps, because runModal() itself ends a dialog that is still open and
        // would hide a Close() that did nothing.
        closed = !selector.IsModal();
    });
    EXPECT_TRUE(closed);
    EXPECT_EQ(selector.GetResult(), "");
}

TEST_F(FileSelectorGui, CancelGivesAnEmptyResult)
{
    qelFileSelector selector(frame, 10000, "File Selector");
    selector.SetupLoad(root, root + "/cab", suffixes, "pick");
    EXPECT_EQ(selector.lastFolder, root + "/cab");
    runModal(selector, [&] {
        wxCommandEvent none;
        selector.fileNameEntry->SetValue("missing.wav");
        selector.OnOkButtonClick(none);
        EXPECT_TRUE(selector.IsModal());
        // Cancel must also drop the path that the refused OK stored, or the caller would take
        // missing.wav for the user's choice.
        selector.OnCancelButtonClick(none);
    });
    EXPECT_EQ(selector.GetResult(), "");
}

}  // namespace
