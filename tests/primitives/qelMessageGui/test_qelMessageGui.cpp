#include "primitives/qelMessage/qelMessage.h"
#include "primitives/qelMessageGui/qelMessageGui.h"

#include "tests/support/qvTest.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Answers every modal dialog at once instead of showing it, and notes what it saw.
class AnswerHook : public wxModalDialogHook {
public:
    struct Seen {
        std::thread::id thread;
        wxString message, caption;
        long style;
        bool countedOpen;
    };
    int answer = wxID_OK;
    std::vector<Seen> seen;

protected:
    int Enter(wxDialog* dialog) override
    {
        auto* box = dynamic_cast<wxMessageDialog*>(dialog);
        seen.push_back({std::this_thread::get_id(), box ? box->GetMessage() : wxString(),
                        box ? box->GetCaption() : wxString(), box ? box->GetMessageDialogStyle() : 0,
                        isAnyQelMessageBoxOpened()});
        return answer;
    }
    void Exit(wxDialog*) override {}
};

// Ends the process if a test ever waits on a dialog after all.
class Watchdog {
public:
    Watchdog()
        : thread([this] {
              std::unique_lock<std::mutex> lock(mutex);
              if (!cv.wait_for(lock, std::chrono::seconds(60), [this] { return done; })) {
                  std::fprintf(stderr, "message box test hung\n");
                  std::_Exit(3);
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        cv.notify_all();
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::thread thread;
};

class MessageGui : public ::testing::Test {
protected:
    void SetUp() override
    {
        hook.Register();
        qelInstallMessageGui();
        qelSetMessageTitle("Quovane LUX");
    }
    void TearDown() override
    {
        hook.Unregister();
        qelSetMessageTitle("No Title");
        qelSetAllergyHandler(nullptr);
        qvtest::installSeams();
    }
    Watchdog watchdog;
    AnswerHook hook;
};

TEST_F(MessageGui, TheGuiThreadShowsTheDialogAndMapsTheButton)
{
    struct Case {
        int button, answer;
    };
    const Case cases[] = {{wxID_OK, 4}, {wxID_CANCEL, 16}, {wxID_YES, 2}, {wxID_NO, 8}, {wxID_HELP, 0}};
    for (const Case& c : cases) {
        hook.answer = c.button;
        EXPECT_EQ(qelMessage(516, "disk %s", "full"), c.answer);
    }
    ASSERT_EQ(hook.seen.size(), std::size(cases));
    EXPECT_EQ(hook.seen[0].thread, std::this_thread::get_id());
    EXPECT_EQ(hook.seen[0].message, "disk full");
    EXPECT_EQ(hook.seen[0].caption, "Quovane LUX");
    EXPECT_TRUE(hook.seen[0].style & wxICON_ERROR);
    EXPECT_TRUE(hook.seen[0].style & wxOK);
    EXPECT_TRUE(hook.seen[0].countedOpen);
    EXPECT_FALSE(isAnyQelMessageBoxOpened());
}

TEST_F(MessageGui, AWorkerThreadPostsTheBoxInsteadOfBlocking)
{
    int answer = -99;
    std::thread worker([&] { answer = qelMessage(4, "from the audio side"); });
    worker.join();
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(hook.seen.empty());
    EXPECT_FALSE(isAnyQelMessageBoxOpened());

    wxTheApp->ProcessPendingEvents();
    ASSERT_EQ(hook.seen.size(), 1u);
    EXPECT_EQ(hook.seen[0].thread, std::this_thread::get_id());
    EXPECT_EQ(hook.seen[0].message, "from the audio side");
    EXPECT_TRUE(hook.seen[0].style & wxICON_INFORMATION);
}

TEST_F(MessageGui, ABoxAskedWhileTheEngineLockIsHeldIsPosted)
{
    int answer = -99;
    {
        qelMessageDeferScope engineLockHeld;
        answer = qelMessage(516, "impulse unreadable");
    }
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(hook.seen.empty());

    wxTheApp->ProcessPendingEvents();
    ASSERT_EQ(hook.seen.size(), 1u);
    EXPECT_EQ(hook.seen[0].message, "impulse unreadable");
}

TEST_F(MessageGui, TheFirstBoxDestroysTheSplashAndLaterOnesLeaveWindowsAlone)
{
    auto* splash = new wxFrame(nullptr, wxID_ANY, "splash");
    splash->Show();
    bool splashDestroyed = false;
    splash->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& e) {
        if (e.GetEventObject() == splash) splashDestroyed = true;
        e.Skip();
    });
    qelMessageBoxAllergy(splash);
    qelMessage(4, "first");
    EXPECT_FALSE(splash->IsShown());
    wxTheApp->ProcessIdle();
    EXPECT_TRUE(splashDestroyed);

    auto* other = new wxFrame(nullptr, wxID_ANY, "main frame");
    other->Show();
    qelMessage(4, "second");
    EXPECT_TRUE(other->IsShown());
    EXPECT_EQ(hook.seen.size(), 2u);
    other->Destroy();
    wxTheApp->ProcessIdle();
}

TEST_F(MessageGui, TextThatIsNotUtf8StillShows)
{
    qelMessage(4, "caf\xE9");
    ASSERT_EQ(hook.seen.size(), 1u);
    EXPECT_EQ(hook.seen[0].message, wxString::FromUTF8("caf\xC3\xA9"));
}

}  // namespace
