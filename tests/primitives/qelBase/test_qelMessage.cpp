/*
 * Drives the message box code through recording handlers, so no real window appears. The fixture
 * installs a box handler and an allergy handler before each test; a call to qelMessage then lands
 * in g_shown, and the value the handler returns comes from g_answer. Windows handed to the allergy
 * handler collect in g_destroyed. Notices go through a separate handler and list, and the last
 * test checks the per-thread scope markers without the fixture.
 */
#include "primitives/qelBase/qelLog.h"
#include "primitives/qelMessage/qelMessage.h"

#include "tests/support/qvTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// One recorded call. openWhileShown is sampled inside the handler, because the open state is over
// again by the time qelMessage returns.
struct Shown {
    int style;
    std::string text, title;
    bool openWhileShown;
};
std::vector<Shown> g_shown;
// Set this before calling qelMessage to choose the button that the simulated user presses. SetUp
// puts it back to QEL_MB_OK.
int g_answer = QEL_MB_OK;

int recordBox(int style, const std::string& text, const std::string& title)
{
    g_shown.push_back({style, text, title, isAnyQelMessageBoxOpened()});
    return g_answer;
}

std::vector<wxWindow*> g_destroyed;
// Stores the pointer without dereferencing it, which is why the tests can pass made-up addresses
// such as 0x1234.
void recordAllergy(wxWindow* window) { g_destroyed.push_back(window); }

class MessageBox : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_shown.clear();
        g_destroyed.clear();
        g_answer = QEL_MB_OK;
        qelSetMessageHandler(&recordBox);
        qelSetAllergyHandler(&recordAllergy);
    }
    void TearDown() override
    {
        qelSetAllergyHandler(nullptr);
        // Runs after the allergy handler is cleared, so whatever it installs is what stays in
        // place after the test.
        qvtest::installSeams();
    }
};

TEST_F(MessageBox, TitleIsNoTitleUntilSetAndNullShowsEmpty)
{
    qelMessage(QEL_MB_OK, "first");
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].title, "No Title");
    qelSetMessageTitle(static_cast<const char*>(nullptr));
    qelMessage(QEL_MB_OK, "second");
    EXPECT_EQ(g_shown[1].title, "");
    qelSetMessageTitle("Quovane LUX");
    qelMessage(QEL_MB_OK, "third");
    EXPECT_EQ(g_shown[2].title, "Quovane LUX");
    // The title outlives the message it was set for, so the starting text is put back; otherwise
    // the first expectation would fail if the test ran again in the same process.
    qelSetMessageTitle("No Title");
}

TEST_F(MessageBox, StylesWithoutIconGainTheInformationIcon)
{
    struct Case {
        int style, shown;
    };
    // The bit 2048 is added only when none of 256, 512, 1024 and 2048 is set: 4 becomes 2052 and
    // 10 becomes 2058, while 260 (256 + 4) and 1028 (1024 + 4) pass through unchanged.
    const Case cases[] = {{4, 2052}, {10, 2058}, {260, 260}, {276, 276}, {516, 516},
                          {522, 522}, {512, 512}, {2048, 2048}, {1024 | 4, 1028}};
    for (const Case& c : cases) {
        g_shown.clear();
        qelMessage(c.style, "style %d", c.style);
        ASSERT_EQ(g_shown.size(), 1u);
        EXPECT_EQ(g_shown[0].style, c.shown) << c.style;
        EXPECT_EQ(g_shown[0].text, "style " + std::to_string(c.style));
    }
}

TEST_F(MessageBox, LongTextsAreCutTo1023Characters)
{
    const std::string text(2000, 'm');
    qelMessage(516, "%s", text.c_str());
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].text, std::string(1023, 'm'));
}

TEST_F(MessageBox, CountsOpenBoxesOnlyWhileShown)
{
    EXPECT_FALSE(isAnyQelMessageBoxOpened());
    qelMessage(4, "open");
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_TRUE(g_shown[0].openWhileShown);
    EXPECT_FALSE(isAnyQelMessageBoxOpened());
}

TEST_F(MessageBox, TheFirstBoxDestroysTheAllergicWindowOnce)
{
    auto* splash = reinterpret_cast<wxWindow*>(0x1234);
    qelMessageBoxAllergy(splash);
    qelMessage(4, "one");
    // The first box has used up the registration, so this one must hand nothing on.
    qelMessage(4, "two");
    ASSERT_EQ(g_destroyed.size(), 1u);
    EXPECT_EQ(g_destroyed[0], splash);
}

// A window that goes by itself ends its own registration, and only its own.
TEST_F(MessageBox, AnAllergicWindowThatIsGoneIsNotHandedOn)
{
    auto* splash = reinterpret_cast<wxWindow*>(0x1234);
    auto* other = reinterpret_cast<wxWindow*>(0x5678);
    const struct {
        wxWindow* forgotten;
        std::vector<wxWindow*> handed;
    } cases[] = {{splash, {}}, {other, {splash}}, {nullptr, {splash}}};
    for (const auto& c : cases) {
        g_destroyed.clear();
        qelMessageBoxAllergy(splash);
        qelForgetAllergicWindow(c.forgotten);
        // Showing a box also ends whatever registration is left, so the next round starts with
        // none.
        qelMessage(4, "box");
        EXPECT_EQ(g_destroyed, c.handed) << c.forgotten;
    }
}

TEST_F(MessageBox, AnswersAreReturnedAndLogged)
{
    struct Case {
        int answer, returned;
        const char* logged;
    };
    // The literals pin the numbers callers receive. An answer that is not a known button, such as
    // 77, is returned as 0 and logged just like 0, while a posted box also returns 0 but has its
    // own log text.
    const Case cases[] = {{QEL_MB_OK, 4, "(User clicks OK)"},         {QEL_MB_CANCEL, 16, "(User clicks CANCEL)"},
                          {QEL_MB_YES, 2, "(User clicks YES)"},       {QEL_MB_NO, 8, "(User clicks NO)"},
                          {0, 0, "(Return zero. Not possible)"},      {77, 0, "(Return zero. Not possible)"},
                          {QEL_MB_POSTED, 0, "(Box posted to the GUI thread, returning zero)"}};
    // QUOVANE_SHARED_DIR must be set before this test runs.
    const std::string path = std::string(std::getenv("QUOVANE_SHARED_DIR")) + "/Session.htm";
    ASSERT_TRUE(qlsStartSessionLog("Test", path.c_str()));
    for (const Case& c : cases) {
        g_answer = c.answer;
        EXPECT_EQ(qelMessage(10, "question"), c.returned) << c.answer;
    }
    // Stopped before the file is read back, so that the search sees a finished log.
    qlsStopSessionLog();
    const auto bytes = qvtest::readFile(path);
    const std::string html(bytes.begin(), bytes.end());
    for (const Case& c : cases) EXPECT_NE(html.find(c.logged), std::string::npos) << c.logged;
    // The log is HTML, so the quotes around the scope name are stored as entities.
    EXPECT_NE(html.find("Entering scope &quot;qelMessage&quot;"), std::string::npos);
}

TEST_F(MessageBox, WithoutAHandlerTheAnswerIsZero)
{
    qelSetMessageHandler(nullptr);
    EXPECT_EQ(qelMessage(516, "nobody sees this"), 0);
}

// SetUp does not clear this list, so a test that uses it has to do so itself.
std::vector<Shown> g_notices;
void recordNotice(int style, const std::string& text, const std::string& title)
{
    g_notices.push_back({style, text, title, isAnyQelMessageBoxOpened()});
}

TEST_F(MessageBox, ANoticeClearsTheAllergicWindowAndIsNotCountedAsAnOpenBox)
{
    g_notices.clear();
    auto* splash = reinterpret_cast<wxWindow*>(0x5678);
    qelMessageBoxAllergy(splash);
    qelShowNotice(QEL_MB_OK, "impulse missing");  // no notice handler: only logged
    EXPECT_EQ(std::vector<wxWindow*>{splash}, g_destroyed);
    qelSetNoticeHandler(&recordNotice);
    qelShowNotice(QEL_MB_ICON_ERROR, "record damaged");
    ASSERT_EQ(1u, g_notices.size());
    EXPECT_EQ("record damaged", g_notices[0].text);
    EXPECT_EQ(QEL_MB_ICON_ERROR, g_notices[0].style);
    EXPECT_FALSE(g_notices[0].openWhileShown);
    // Still one: the first notice already used up the registration, although no notice handler was
    // set at that point.
    EXPECT_EQ(1u, g_destroyed.size());
    EXPECT_TRUE(g_shown.empty()) << "no box handler was asked";
}

// Host calls and the editor's pump nest and belong to the calling thread alone.
TEST(MessageScopes, HostCallsAndTheEditorPumpNestPerThread)
{
    EXPECT_FALSE(qelInsideHostCall());
    {
        qelHostCallScope outer;
        {
            qelHostCallScope inner;  // a plug-in calling its own entry
            qelEditorPumpScope pump;
            EXPECT_TRUE(qelInsideHostCall());
            EXPECT_TRUE(qelInsideEditorPump());
            // Starts as true so that the expected false can only come from the other thread, which
            // is joined before the value is read.
            bool elsewhere = true;
            std::thread([&] { elsewhere = qelInsideHostCall() || qelInsideEditorPump(); }).join();
            EXPECT_FALSE(elsewhere);
        }
        // The inner scope has ended but the outer one still holds. A plain flag cleared by the
        // inner destructor would fail here.
        EXPECT_TRUE(qelInsideHostCall());
        EXPECT_FALSE(qelInsideEditorPump());
    }
    EXPECT_FALSE(qelInsideHostCall());
}

}  // namespace
