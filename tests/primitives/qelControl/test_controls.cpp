// Skinned controls in real windows (Xvfb): resource loading from the generated
// skin, buttons, knob drag, value tip, popup menu, and a picture of a test panel.
#include "primitives/qelButton/qelPushButton.h"
#include "primitives/qelControl/qelTipWindow.h"
#include "primitives/qelFile/qelFolders.h"
#include "primitives/qelKnob/qelKnob.h"
#include "primitives/qelPopupMenu/qelPopupMenu.h"
#include "primitives/qelSlider/qelSlider.h"

#include "tests/support/qvTest.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/filefn.h>
#include <wx/frame.h>
#include <wx/log.h>
#include <wx/panel.h>
#include <wx/xrc/xmlres.h>

#include <string>

namespace {

// Root of the generated resources. It becomes g_resourceDirectory, and the tests append
// "/skins/..." to it for the images they open themselves.
const std::string kShare = QUOVANE_SHARE_DIR;

// A module-panel stand-in: paints its background and hands its address to controls.
class TestPanel : public wxPanel {
public:
    // Borrowed from the fixture. The controls receive the address of this pointer, not the bitmap,
    // so the panel has to outlive their use of it.
    qelBitmap* background = nullptr;
    int buttonEvents = 0;
    int scrollEvents = 0;
    std::vector<float> scrollValues;  // the control's value as each scroll event is handled
    int menuEvents = 0;
    int lastMenuId = 0;
    std::vector<int> buttonIds;

    // Connects the loaded children to the panel. The background pointer and the panel size have to
    // be set before, because the controls are told here that their parent's bitmap is available
    // and are refreshed at once. Children that are not qelControls are passed over.
    void wire()
    {
        for (wxWindow* child : GetChildren()) {
            qelControl* control = dynamic_cast<qelControl*>(child);
            if (!control) continue;
            control->parentBackground = &background;
            control->OnSetParentWindowBitmap();
            control->refreshControl(false);
        }
        Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
            ++buttonEvents;
            buttonIds.push_back(e.GetId());
        });
        // The value is read from the control while the event is handled, not taken from the event.
        // A change that slips in between posting and handling thus becomes visible in
        // scrollValues.
        Bind(wxEVT_SCROLL_THUMBTRACK, [this](wxScrollEvent& e) {
            ++scrollEvents;
            if (auto* control = dynamic_cast<qelControl*>(e.GetEventObject())) scrollValues.push_back(control->getValue());
        });
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
            // The paint DC is created even when there is no background, as a wx paint handler must
            // do to mark the region as painted.
            wxPaintDC dc(this);
            if (background) dc.DrawBitmap(background->toWxBitmap(), 0, 0, false);
        });
    }
};

class QelControls : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Toolkit errors go to stderr instead of a modal box that would stall the run.
        delete wxLog::SetActiveTarget(new wxLogStderr());
        // A failed toolkit assertion becomes a test failure with its place and message, instead of
        // a dialog that waits for a click.
        wxSetAssertHandler([](const wxString& file, int line, const wxString&, const wxString& cond,
                              const wxString& msg) {
            ADD_FAILURE() << "toolkit assertion " << cond << " " << msg << " at " << file << ":" << line;
        });
        g_resourceDirectory = kShare;
        // The handlers for the knob, slider and button classes have to be registered before
        // LoadPanel builds a panel that uses them. All of this is process-wide, so it is done once
        // for the suite.
        wxXmlResource::Get()->InitAllHandlers();
        qelAddKnobXmlHandlers();
        qelAddSliderXmlHandler();
        qelAddButtonXmlHandlers();
        ASSERT_TRUE(wxXmlResource::Get()->Load(std::string(QUOVANE_TEST_DATA_DIR) + "/test_panel.xrc"));
        ASSERT_TRUE(wxXmlResource::Get()->Load(std::string(QUOVANE_TEST_DATA_DIR) + "/test_edges.xrc"));
    }

    void SetUp() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, "Quovane test panel", wxPoint(0, 0), wxSize(480, 200));
        // The panel is created empty and then filled by LoadPanel as a child of the frame, so the
        // frame deletes it along with the controls.
        panel = new TestPanel();
        ASSERT_TRUE(wxXmlResource::Get()->LoadPanel(panel, frame, "IDS_TEST_PANEL"));
        background = std::make_unique<qelBitmap>(wxString(kShare + "/skins/test_background.jpg"), wxBITMAP_TYPE_ANY);
        ASSERT_TRUE(background->Ok());
        panel->background = background.get();
        panel->SetSize(480, 200);
        panel->wire();
        frame->Show();
    }

    // The clock and the pointer source are static and may hold lambdas that capture locals of the
    // finished test, so both are reset first. Destroying a top-level window is deferred, so the
    // background pointers are cleared before the fixture frees the bitmap they lead to.
    void TearDown() override
    {
        qelControl::setClock(nullptr);
        qelKnob::setPointerSource(nullptr);
        panel->background = nullptr;
        for (wxWindow* child : panel->GetChildren())
            if (qelControl* control = dynamic_cast<qelControl*>(child)) control->parentBackground = nullptr;
        frame->Destroy();
        wxTheApp->ProcessPendingEvents();
    }

    template <class T>
    T* find(const char* name)
    {
        // An unknown name or a control of another class records a failure but does not stop the
        // test; the caller then gets null.
        T* control = dynamic_cast<T*>(panel->FindWindow(XRCID(name)));
        EXPECT_NE(nullptr, control) << name;
        return control;
    }

    // The test knob without inertia at value, its drag reading pointerY, pressed.
    qelKnob* pressKnob(float value, int& pointerY)
    {
        qelKnob* knob = find<qelKnob>("IDS_TEST_KNOB");
        knob->movementWeight = 0.0f;
        knob->setValue(value);
        // pointerY is captured by reference, so the caller moves the pointer by assigning to its
        // own variable. The source is installed before the press, which makes the drag start from
        // the same coordinate system as later ticks.
        qelKnob::setPointerSource([&pointerY] { return wxPoint(0, pointerY); });
        wxMouseEvent down(wxEVT_LEFT_DOWN);
        down.SetLeftDown(true);
        knob->OnLDown(down);
        return knob;
    }

    // Calls the handlers directly with synthetic events. The button state has to be set by hand,
    // because the event type alone does not mark the left button as held. Events the control posts
    // still wait for ProcessPendingEvents.
    static void click(qelControl* control)
    {
        wxMouseEvent down(wxEVT_LEFT_DOWN);
        down.SetLeftDown(true);
        control->OnLDown(down);
        wxMouseEvent up(wxEVT_LEFT_UP);
        control->OnLUp(up);
    }

    wxFrame* frame = nullptr;
    TestPanel* panel = nullptr;
    std::unique_ptr<qelBitmap> background;
};

}  // namespace

TEST_F(QelControls, EveryControlClassLoadsFromTheGeneratedSkin)
{
    qelKnob* knob = find<qelKnob>("IDS_TEST_KNOB");
    qelFilmStripControl* strip = find<qelFilmStripControl>("IDS_TEST_STRIP");
    qelFilmStripControl2* strip2 = find<qelFilmStripControl2>("IDS_TEST_STRIP2");
    qelSlider* slider = find<qelSlider>("IDS_TEST_SLIDER");
    qelPushButton* button = find<qelPushButton>("IDS_TEST_BUTTON");
    qelPushButton* momentary = find<qelPushButton>("IDS_TEST_MOMENTARY");
    qelPerspectiveButton* perspective = find<qelPerspectiveButton>("IDS_TEST_PERSPECTIVE");
    // Stops before the checks below would dereference a control that was not found.
    ASSERT_TRUE(knob && strip && strip2 && slider && button && momentary && perspective);

    EXPECT_EQ("skins", knob->bitmapPath);
    EXPECT_TRUE(knob->bitmapsLoaded);
    EXPECT_EQ(48, knob->cachedWidth);
    EXPECT_FLOAT_EQ(7.0f, knob->getValue());
    EXPECT_FLOAT_EQ(7.0f, knob->defaultValue);
    EXPECT_EQ("dB", knob->unit);
    EXPECT_TRUE(knob->midiAware);
    EXPECT_FLOAT_EQ(0.6f, knob->movementWeight);
    EXPECT_EQ("%.1f dB", knob->toolTip);

    EXPECT_TRUE(strip->bitmapsLoaded);
    EXPECT_EQ(100, strip->frameCount);
    EXPECT_EQ(64, strip->cachedWidth);
    EXPECT_TRUE(strip->decoration && strip->decoration->Ok());
    EXPECT_FLOAT_EQ(0.3f, strip->colorDepthEffect);

    EXPECT_TRUE(strip2->bitmapsLoaded);
    EXPECT_EQ(48, strip2->cachedWidth);
    EXPECT_EQ(48, strip2->cachedHeight);
    EXPECT_EQ(64, strip2->frameCount);
    EXPECT_TRUE(strip2->decoration) << "family decoration filmstrip_x_b";
    EXPECT_TRUE(strip2->integerLocked);

    EXPECT_EQ(22, slider->handleWidth);
    EXPECT_EQ("Mix", slider->caption);
    EXPECT_FLOAT_EQ(30.0f, slider->value);

    EXPECT_EQ(2, button->group);
    EXPECT_TRUE(button->sticky);
    EXPECT_FALSE(momentary->sticky);
    EXPECT_EQ(100, perspective->shapeId);
    EXPECT_EQ(24, perspective->cachedWidth);
}

TEST_F(QelControls, ResourceAttributeEdges)
{
    // Messages from earlier tests are dropped, so the last one seen below comes from loading this
    // panel.
    qvtest::clearMessages();
    TestPanel* edges = new TestPanel();
    ASSERT_TRUE(wxXmlResource::Get()->LoadPanel(edges, frame, "IDS_EDGE_PANEL"));
    qelKnob* falling = dynamic_cast<qelKnob*>(edges->FindWindow(XRCID("IDS_EDGE_FALLING")));
    qelKnob* unlimited = dynamic_cast<qelKnob*>(edges->FindWindow(XRCID("IDS_EDGE_NOLIMITS")));
    qelKnob* missing = dynamic_cast<qelKnob*>(edges->FindWindow(XRCID("IDS_EDGE_MISSING")));
    qelPushButton* atRoot = dynamic_cast<qelPushButton*>(edges->FindWindow(XRCID("IDS_EDGE_AT")));
    ASSERT_TRUE(falling && unlimited && missing && atRoot);

    EXPECT_TRUE(falling->inverted);
    EXPECT_FLOAT_EQ(7.0f, falling->value);
    // An inverted knob stores the mirrored value: 7 inside and 3 through getValue(), which add up
    // to 10.
    EXPECT_FLOAT_EQ(3.0f, falling->getValue());
    EXPECT_FALSE(falling->midiAware) << "only the digit one is true";
    // The blank after the number belongs to the format and stays even though the unit adds no
    // text.
    EXPECT_EQ("7.00 ", qelFormatValue(falling->valuePrintf, falling->value, falling->unit));

    EXPECT_FLOAT_EQ(37.5f, unlimited->value) << "stored unclamped without limits";
    EXPECT_FLOAT_EQ(0.5f, unlimited->hueModifier);
    EXPECT_EQ(0.0f, unlimited->saturationModifier);

    EXPECT_EQ(0, missing->type) << "a type that is not a number reads 0";
    // back() on an empty list is undefined, so an absent message has to end the test here.
    ASSERT_FALSE(qvtest::messages().empty());
    EXPECT_EQ("Missing knob bitmaps for id 0", qvtest::messages().back().text);
    EXPECT_EQ(516, qvtest::messages().back().style);

    EXPECT_FALSE(atRoot->sticky) << "an empty STICKY makes the button momentary";
    EXPECT_EQ(1, atRoot->cachedWidth) << "no pushbutton images in the resource root itself";
    // This panel was never wired and shares the frame with the regular one, so the test removes it
    // itself.
    edges->Destroy();
}

TEST_F(QelControls, DefaultEventsReachTheParentAtOnce)
{
    // There is no ProcessPendingEvents before the counts are read, so these events must be handled
    // within the call. A queued event would leave the counters at 0.
    find<qelKnob>("IDS_TEST_KNOB")->OnFireDefaultEvent();
    find<qelSlider>("IDS_TEST_SLIDER")->OnFireDefaultEvent();
    EXPECT_EQ(2, panel->scrollEvents);
    find<qelPushButton>("IDS_TEST_BUTTON")->OnFireDefaultEvent();
    EXPECT_EQ(1, panel->buttonEvents);
}

TEST_F(QelControls, GroupReleasesTheFirstButtonWithoutAnEvent)
{
    qelPushButton* first = find<qelPushButton>("IDS_TEST_BUTTON");
    qelPushButton* second = find<qelPushButton>("IDS_TEST_BUTTON2");
    bool firstBound = false;
    // The button writes its pressed state into this variable. It must also follow a release caused
    // by another member of the group, which is checked after the second click.
    first->setAutoVariable(&firstBound);
    click(first);
    EXPECT_TRUE(first->isPressed());
    EXPECT_TRUE(firstBound);
    click(second);
    EXPECT_TRUE(second->isPressed());
    EXPECT_FALSE(first->isPressed());
    EXPECT_FALSE(firstBound);
    wxTheApp->ProcessPendingEvents();
    // Two clicks give two events. The release of the first button by its group adds none, or its
    // id would appear twice.
    EXPECT_EQ((std::vector<int>{first->GetId(), second->GetId()}), panel->buttonIds);
    // This click is the third and last source of an event. The count of 3 at the end therefore
    // proves that the later press(true, false) posted nothing.
    click(second);
    EXPECT_FALSE(second->isPressed()) << "clicking the pressed member leaves none pressed";
    first->press(true, false);
    EXPECT_TRUE(first->isPressed());
    EXPECT_FALSE(second->isPressed());
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(3, panel->buttonEvents) << "press from code sends nothing";
}

TEST_F(QelControls, MomentaryButtonSpringsBackAfter500Milliseconds)
{
    long long now = 1000;
    // Time comes from a local variable, so the 500 ms limit can be tested exactly: 1499 is 499 ms
    // after the press and keeps the button down, 1500 releases it.
    qelControl::setClock([&now] { return now; });
    qelPushButton* button = find<qelPushButton>("IDS_TEST_MOMENTARY");
    wxMouseEvent down(wxEVT_LEFT_DOWN);
    down.SetLeftDown(true);
    // No OnLUp follows. The release has to come from checkSimulatedRelease alone, which also
    // clears leftDown.
    button->OnLDown(down);
    EXPECT_TRUE(button->isPressed());
    now += 499;
    button->checkSimulatedRelease();
    EXPECT_TRUE(button->isPressed());
    now += 1;
    button->checkSimulatedRelease();
    EXPECT_FALSE(button->isPressed());
    EXPECT_FALSE(button->leftDown);
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(1, panel->buttonEvents) << "one event on press, none on release";
    // Pressing a momentary button from code does not latch it, as no mouse release would follow to
    // free it.
    button->press(true, false);
    EXPECT_FALSE(button->isPressed());
}

TEST_F(QelControls, AnOffImageAloneBuildsThePair)
{
    qelPushButton* button = find<qelPushButton>("IDS_TEST_MOMENTARY");
    ASSERT_TRUE(button->onImage && button->offImage);
    ASSERT_EQ(40, button->onImage->GetWidth());
    ASSERT_EQ(24, button->onImage->GetHeight());
    qelBitmap templateImage(wxString(kShare + "/skins/pushbutton_off_1.png"), wxBITMAP_TYPE_ANY);
    unsigned char r, g, b, a, r2, g2, b2, a2;
    // The on image is the off image moved one pixel right and down, so the template pixel at (20,
    // 12) is found at (21, 13) there and at its own place in the off image.
    for (const wxPoint p : {wxPoint(20, 12), wxPoint(10, 8)}) {
        templateImage.getPixel(p.x, p.y, r, g, b, a);
        button->offImage->getPixel(p.x, p.y, r2, g2, b2, a2);
        EXPECT_EQ(r, r2);
        button->onImage->getPixel(p.x + 1, p.y + 1, r2, g2, b2, a2);
        EXPECT_EQ(r, r2);
        EXPECT_EQ(g, g2);
    }
}

TEST_F(QelControls, KnobDragThroughTheControlPostsScrollEvents)
{
    int pointerY = 400;
    qelKnob* knob = pressKnob(2.0f, pointerY);
    EXPECT_TRUE(knob->isDragTimerRunning());
    pointerY = 350;
    knob->dragTick();
    // Moving up by 50 pixels raises the value by 5.5, that is 0.11 per pixel, so 2 becomes 7.5.
    // The tick is called by hand and does not wait for the timer.
    EXPECT_NEAR(2.0f + 5.5f, knob->getValue(), 1e-4);
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(1, panel->scrollEvents);
    wxMouseEvent up(wxEVT_LEFT_UP);
    knob->OnLUp(up);
    // One tick after the release the timer must have stopped.
    knob->dragTick();
    EXPECT_FALSE(knob->isDragTimerRunning());
    ASSERT_TRUE(knob->composeNow());
}

// A panel refresh queued before a drag tick (an engine's answer to the change before)
// would set the knob back before the panel reads the new value, and the panel would
// send the old one: the knob keeps its own until the panel has come to its change.
TEST_F(QelControls, KnobKeepsItsChangeAgainstARefreshQueuedBeforeIt)
{
    int pointerY = 400;
    qelKnob* knob = pressKnob(2.0f, pointerY);
    for (int step = 1; step <= 3; ++step) {
        SCOPED_TRACE("tick " + std::to_string(step));
        const float before = knob->getValue();
        // Queued before the tick posts its scroll event, so it runs first when the pending events
        // are processed. While a change is unread, setValue from outside has to be ignored, or the
        // panel would read the old value.
        panel->CallAfter([knob, before] { knob->setValue(before); });
        pointerY -= 10;
        knob->dragTick();
        EXPECT_EQ(1, knob->unreadChanges());
        wxTheApp->ProcessPendingEvents();
        ASSERT_EQ(size_t(step), panel->scrollValues.size());
        // Each tick moves 10 pixels, hence 1.1: the value goes 2, 3.1, 4.2, 5.3. Handling the
        // scroll event brings the count of unread changes back to 0.
        EXPECT_NEAR(before + 1.1f, panel->scrollValues.back(), 1e-4) << "the panel read the knob's own value";
        EXPECT_NEAR(before + 1.1f, knob->getValue(), 1e-4);
        EXPECT_EQ(0, knob->unreadChanges());
    }
    // Once read, values from outside land again, during the drag and after it.
    knob->setValue(3.0f);
    EXPECT_FLOAT_EQ(3.0f, knob->getValue());
    wxMouseEvent up(wxEVT_LEFT_UP);
    knob->OnLUp(up);
    knob->dragTick();
    wxTheApp->ProcessPendingEvents();
    knob->setValue(4.0f);
    EXPECT_FLOAT_EQ(4.0f, knob->getValue());
}

TEST_F(QelControls, SliderDragFollowsTheHandle)
{
    qelSlider* slider = find<qelSlider>("IDS_TEST_SLIDER");
    // Composed first, because the geometry checked and used below, such as trackTop, belongs to
    // the laid-out slider.
    ASSERT_TRUE(slider->composeNow());
    EXPECT_EQ(12, slider->trackTop);
    // Finds the centre of the handle by the slider's own mapping from value to pixel. Pressing
    // exactly there gives a grab offset of 0, so the later move puts the handle centre right under
    // the pointer.
    const int centre = slider->getPixelFromCoeff(slider->getInverseLinearity(slider->getValueCoeff()));
    wxMouseEvent down(wxEVT_LEFT_DOWN);
    down.SetLeftDown(true);
    down.SetPosition(wxPoint(11, centre));
    slider->OnLDown(down);
    EXPECT_EQ(0, slider->grabOffset);
    const int middle = slider->getPixelFromCoeff(0.5f);
    wxMouseEvent move(wxEVT_MOTION);
    move.SetLeftDown(true);
    move.SetPosition(wxPoint(11, middle));
    slider->OnMouseMove(move);
    // The tolerance covers the rounding to whole pixels. The scroll event is counted without
    // processing pending events, so the slider delivers it during the move.
    EXPECT_NEAR(50.0f, slider->value, 1.0f);
    EXPECT_EQ(1, panel->scrollEvents);
    wxMouseEvent up(wxEVT_LEFT_UP);
    slider->OnLUp(up);
}

TEST_F(QelControls, ValueTipFollowsAndGoes)
{
    frame->Show();
    qelKnob* knob = find<qelKnob>("IDS_TEST_KNOB");
    // No real pointer takes part, so the last mouse position is set by hand. The tip appears 25
    // pixels to the right of it in screen coordinates.
    knob->lastMouse = wxPoint(10, 10);
    knob->splashTip();
    ASSERT_NE(nullptr, g_qelTipWindow);
    EXPECT_EQ(knob, g_qelTipWindow->getControl());
    EXPECT_EQ(knob->ClientToScreen(wxPoint(10, 10)) + wxPoint(25, 0), g_qelTipWindow->getTipPosition());
    EXPECT_GT(g_qelTipWindow->getBitmap()->GetWidth(), 8);
    qelFilmStripControl* strip = find<qelFilmStripControl>("IDS_TEST_STRIP");
    strip->toolTip.clear();
    // There is one tip window for all controls. A splash from a control with an empty format
    // therefore takes away the tip that the knob had put up.
    strip->splashTip();
    EXPECT_EQ(nullptr, g_qelTipWindow) << "a control without a tip format removes the tip";
    knob->splashTip();
    ASSERT_NE(nullptr, g_qelTipWindow);
    knob->removeTip();
    EXPECT_EQ(nullptr, g_qelTipWindow);
}

TEST_F(QelControls, MidiLearnMenuRemembersTheControl)
{
    frame->Show();
    qelKnob* knob = find<qelKnob>("IDS_TEST_KNOB");
    knob->midiAwareGlobally = true;
    wxMouseEvent right(wxEVT_RIGHT_DOWN);
    knob->OnRDown(right);
    // Asking also forgets: the first call returns the knob and the second null, so one menu choice
    // cannot be applied to a control twice.
    EXPECT_EQ(knob, qelControl::whichControlInvokedMidiLearnMenu());
    EXPECT_EQ(nullptr, qelControl::whichControlInvokedMidiLearnMenu());
}

TEST_F(QelControls, PopupMenuRowsChoicesAndItemStates)
{
    frame->Show();
    wxMenu probe;
    probe.Append(11, "First");
    probe.AppendSeparator();
    probe.Append(12, "Second");
    // Items are 26 pixels high and separators 2, stacked without gaps, so the tops are 0, 26 and
    // 28.
    const std::vector<wxRect> rows = qelPopupMenu::layoutRows(&probe, 100);
    ASSERT_EQ(3u, rows.size());
    EXPECT_EQ(wxRect(0, 0, 100, 26), rows[0]);
    EXPECT_EQ(wxRect(0, 26, 100, 2), rows[1]);
    EXPECT_EQ(wxRect(0, 28, 100, 26), rows[2]);

    wxMenu* menu = new wxMenu();
    menu->Append(21, "Enabled");
    menu->Append(22, "Disabled");
    menu->Enable(22, false);
    menu->AppendCheckItem(23, "Checked");
    menu->Check(23, true);
    qelPopupMenu* popup = new qelPopupMenu();
    panel->Bind(wxEVT_MENU, [this](wxCommandEvent& e) {
        ++panel->menuEvents;
        panel->lastMenuId = e.GetId();
    });
    popup->Setup(panel, panel, menu);
    // Three items of 26 pixels. The hover positions below follow from this: y = 5 is the first
    // item, 30 the disabled second and 60 the checked third.
    EXPECT_EQ(78, popup->GetSize().y);
    // Press and release before any move chooses nothing.
    popup->press();
    EXPECT_FALSE(popup->release());
    // Pressing on one item and releasing on another chooses nothing.
    popup->hover(wxPoint(10, 5));
    popup->press();
    popup->hover(wxPoint(10, 60));
    EXPECT_FALSE(popup->release());
    // A disabled item cannot be chosen.
    popup->hover(wxPoint(10, 30));
    popup->press();
    EXPECT_FALSE(popup->release());
    // The checked item shows a mark left of its label.
    unsigned char r, g, b, a, r0, g0, b0, a0;
    // 52 is the top of the third row and 13 half a row, so this is a point at the left edge
    // halfway down the checked item. The same point in the first, unchecked row serves as the
    // comparison.
    popup->normalPicture()->getPixel(3, 52 + 13, r, g, b, a);
    popup->normalPicture()->getPixel(3, 13, r0, g0, b0, a0);
    EXPECT_NE(r, r0);
    popup->hover(wxPoint(10, 5));
    popup->press();
    EXPECT_TRUE(popup->release());
    // The choice arrives as a queued menu event. The single count also confirms that the three
    // refused attempts above posted nothing.
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(1, panel->menuEvents);
    EXPECT_EQ(21, panel->lastMenuId);
}

TEST_F(QelControls, DecorationShadingFollowsThePlaceWithoutCompounding)
{
    qelFilmStripControl* strip = find<qelFilmStripControl>("IDS_TEST_STRIP");
    ASSERT_TRUE(strip->decorationOriginal && strip->decoration);
    wxMoveEvent move(wxPoint(400, 52));
    move.SetEventObject(strip);
    // The same move is repeated and composing is forced each time. If shading were applied to an
    // already shaded picture, a factor of 0.9 would become 0.729 after three rounds and a red of
    // 200 would end near 145 instead of 180.
    for (int i = 0; i < 3; ++i) {
        strip->OnMoveControl(move);
        strip->composeNeeded = true;
        ASSERT_TRUE(strip->composeNow());
    }
    const float g = qelDepthShading(strip->colorDepthEffect, strip->centrePercent);
    // With a factor of 1 the comparison below could not tell shaded from unshaded pixels.
    EXPECT_LT(g, 1.0f);
    int compared = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            unsigned char r, gr, b, a, r0, g0, b0, a0;
            strip->decoration->getPixel(x, y, r, gr, b, a);
            strip->decorationOriginal->getPixel(x, y, r0, g0, b0, a0);
            // Fully transparent pixels are left out of the comparison. The count at the end makes
            // sure that enough visible ones were compared.
            if (a0 == 0) continue;
            EXPECT_EQ(static_cast<int>(r0 * g), r);
            ++compared;
        }
    EXPECT_GT(compared, 10);
}

TEST_F(QelControls, CentrePercentFollowsMoves)
{
    qelKnob* knob = find<qelKnob>("IDS_TEST_KNOB");
    knob->SetSize(40, 40);
    panel->SetSize(400, 200);
    // The percentage is the centre of the knob over the panel width: (-20 + 20) / 400 = 0, (380 +
    // 20) / 400 = 100 % and (180 + 20) / 400 = 50 %. The position comes from the event, as the
    // knob itself is not moved.
    for (auto c : {std::pair<int, float>{-20, 0.0f}, {380, 100.0f}, {180, 50.0f}}) {
        wxMoveEvent move(wxPoint(c.first, 0));
        knob->OnMoveControl(move);
        EXPECT_FLOAT_EQ(c.second, knob->centrePercent) << c.first;
        EXPECT_TRUE(knob->movedSinceCompose);
    }
}

TEST_F(QelControls, LayeredBitmapsCrossFade)
{
    qelKnob* knob = find<qelKnob>("IDS_TEST_KNOB");
    qelBitmap target(4, 4), a(2, 2), b(2, 2);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) target.setPixel(x, y, 10, 20, 30, 77);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            a.setPixel(x, y, 200, 100, 0, 255);
            b.setPixel(x, y, 0, 0, 250, 0);
        }
    // The opaque first layer replaces the colour inside the rectangle, but the target keeps its
    // own alpha of 77. Pixel (0, 0) lies outside the rectangle and stays as it was.
    knob->drawLayeredBitmaps(&target, &a, &b, 1, 1, 2, 2, 1.0f, 1.0f);
    unsigned char r, g, bl, al;
    target.getPixel(1, 1, r, g, bl, al);
    EXPECT_EQ(200, r);
    EXPECT_EQ(100, g);
    EXPECT_EQ(77, al);
    target.getPixel(0, 0, r, g, bl, al);
    EXPECT_EQ(10, r);
    qelBitmap clear(2, 2);
    knob->drawLayeredBitmaps(&target, &clear, &clear, 0, 0, 2, 2, 0.5f, 1.0f);
    target.getPixel(0, 0, r, g, bl, al);
    EXPECT_EQ(10, r);
    // Out of range rectangles stay inside the bitmaps.
    knob->drawLayeredBitmaps(&target, &a, &b, 3, 3, 10, 10, 0.5f, 1.0f);
}

TEST_F(QelControls, GestureEdges)
{
    qelKnob* knob = find<qelKnob>("IDS_TEST_KNOB");
    // A list with one number sets the hue and leaves saturation at 0.
    knob->setHSLModifiers("0.25");
    EXPECT_FLOAT_EQ(0.25f, knob->hueModifier);
    EXPECT_EQ(0.0f, knob->saturationModifier);
    // Just one trailing slash is removed, so two leave one.
    knob->setBitmapPath("skins//");
    EXPECT_EQ("skins/", knob->bitmapPath);
    // A move without the left button during a gesture ends the gesture first.
    wxMouseEvent down(wxEVT_LEFT_DOWN);
    down.SetLeftDown(true);
    knob->OnLDown(down);
    EXPECT_TRUE(knob->leftDown);
    wxMouseEvent move(wxEVT_MOTION);
    // The left button is deliberately not marked as held, as happens when the release took place
    // where the control could not see it.
    move.SetPosition(wxPoint(5, 5));
    knob->OnMouseMove(move);
    EXPECT_FALSE(knob->leftDown);
    // A release outside the control removes the tip, one on the border keeps it.
    knob->splashTip();
    ASSERT_NE(nullptr, g_qelTipWindow);
    knob->OnLDown(down);
    // (48, 48) is one past the last pixel in both directions and still counts as inside, while -1
    // is outside. The position is set on the control because OnLUp judges by lastMouse here, not
    // by the event.
    knob->lastMouse = wxPoint(knob->cachedWidth, knob->cachedHeight);
    wxMouseEvent up(wxEVT_LEFT_UP);
    knob->OnLUp(up);
    EXPECT_NE(nullptr, g_qelTipWindow);
    knob->OnLDown(down);
    knob->lastMouse = wxPoint(-1, 3);
    knob->OnLUp(up);
    EXPECT_EQ(nullptr, g_qelTipWindow);
    EXPECT_EQ(wxSize(48, 48), knob->GetBestSize());
}

TEST_F(QelControls, PictureOfTheTestPanel)
{
    frame->Show();
    find<qelPushButton>("IDS_TEST_BUTTON")->press(true, false);
    qelPushButton* hovered = find<qelPushButton>("IDS_TEST_BUTTON2");
    // Hovering is switched on by hand, since no pointer enters the button, and the one-time skip
    // is cleared so that it does not suppress the hover picture.
    hovered->hovering = true;
    hovered->skipHoverFrameOnce = false;
    hovered->refreshControl(false);
    // Works on a copy of the background, so the faces are not drawn into the bitmap that the
    // controls use as their parent's picture.
    qelBitmap picture(background.get());
    for (wxWindow* child : panel->GetChildren()) {
        qelControl* control = dynamic_cast<qelControl*>(child);
        if (!control) continue;
        ASSERT_TRUE(control->composeNow()) << control->GetName();
        const wxPoint at = control->GetPosition();
        const qelBitmap* face = control->getComposed().get();
        // Each composed face goes to the control's position on the panel, which rebuilds the panel
        // without the screen. The result is saved for viewing and not compared with a stored
        // picture.
        picture.fastBlit2(face, at.x, at.y, face->GetWidth(), face->GetHeight(), 0, 0);
    }
    if (!wxDirExists(QUOVANE_TEST_OUTPUT_DIR)) wxMkdir(QUOVANE_TEST_OUTPUT_DIR);
    const std::string out = std::string(QUOVANE_TEST_OUTPUT_DIR) + "/control_panel.png";
    ASSERT_TRUE(picture.cloneToImage().SaveFile(out, wxBITMAP_TYPE_PNG));

    // The same panel as the X server shows it.
    frame->Raise();
    frame->Update();
    // Gives the X server and the paint handlers at least 200 ms to bring the window up to date
    // before the screen is copied.
    for (int i = 0; i < 20; ++i) {
        wxTheApp->Yield(true);
        wxMilliSleep(10);
    }
    wxClientDC source(panel);
    wxBitmap grab(480, 200, 24);
    {
        // The inner block ends the memory DC and so releases the bitmap, which must not be
        // selected into a DC while it is converted to an image.
        wxMemoryDC target(grab);
        target.Blit(0, 0, 480, 200, &source, 0, 0);
    }
    EXPECT_TRUE(grab.ConvertToImage().SaveFile(std::string(QUOVANE_TEST_OUTPUT_DIR) + "/control_panel_screen.png",
                                                wxBITMAP_TYPE_PNG));
}
