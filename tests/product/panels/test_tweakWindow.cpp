// The tweak window and the circuit editors under Xvfb: a board module that
// adds one item of every kind (its own records and live blocks), the real
// Basalt amplifier opened from its panel's tweak button, and every module of
// the catalogue walked for its board pictures.
#include "qvPanelTestSupport.h"

#include "primitives/qelAudioPlugin/gui/qelModulePanel.h"
#include "primitives/qelButton/qelPushButton.h"
#include "primitives/qelCabinetTweak/qelCabinetTweak.h"
#include "primitives/qelCircuit/qelPowerSupply.h"
#include "primitives/qelConvolver/qelFftConv.h"
#include "primitives/qelCircuit/qelSignalIO.h"
#include "primitives/qelCircuit/qelTonestack.h"
#include "primitives/qelFilter/qelGenfilter.h"
#include "primitives/qelGraph/qelGraph.h"
#include "primitives/qelModeling/qelTransformer.h"
#include "primitives/qelModeling/qelMeasurement.h"
#include "primitives/qelModeling/views/TweakModuleFrequencyResponse.h"
#include "primitives/qelModeling/views/TweakModuleOscilloscope.h"
#include "primitives/qelModeling/views/TweakModuleTransient.h"
#include "primitives/qelSlider/qelSlider.h"
#include "primitives/qelTube/qelTube.h"
#include "product/modules/amps/amp_harlundBasalt.h"
#include "product/modules/frame/qvModuleFrame.h"
#include "product/panels/frame/qvGenfilterEditor.h"
#include "product/panels/tweak/qvTubeStageEditor.h"
#include "product/panels/tweak/qvTweakEditors.h"
#include "product/panels/tweak/tweakModuleDialog.h"
#include "tests/support/qvWindowShot.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

using namespace qvpanels;

namespace {

// Runs an action on the first modal window of class D that opens, then closes it.
template <class D>
class ModalDriver : public wxTimer {
public:
    // Must exist before the call that opens the dialog, because that call blocks until the dialog
    // ends. The timer started here fires inside the dialog's own event loop and gives the test its
    // way in. The callbacks usually capture locals of the test by reference, so those are declared
    // first.
    explicit ModalDriver(std::function<void(D&)> action, std::function<void(D&)> closing = nullptr)
        : action(std::move(action)), closing(std::move(closing))
    {
        Start(20);
    }
    void Notify() override
    {
        // Looks through the open top-level windows on each tick. If no window of class D is modal
        // yet, the timer simply runs on and tries again 20 ms later, so a slow opening does no
        // harm.
        for (wxWindow* w : wxTopLevelWindows) {
            auto* dialog = dynamic_cast<D*>(w);
            if (dialog == nullptr || !dialog->IsModal()) continue;
            // Stopped before the action runs, since the action may process events itself, for a
            // screenshot or a nested dialog, and another tick would then start it a second time.
            // From here on a custom closing has to end the dialog, as no later tick will do it.
            Stop();
            ++runs;
            if (action) action(*dialog);
            if (closing)
                closing(*dialog);
            else if (dialog->IsModal())
                dialog->EndModal(0);
            // Leaves the loop at once: the action or the closing may have created or removed
            // windows, and the list being walked could have changed.
            return;
        }
    }
    std::function<void(D&)> action;
    std::function<void(D&)> closing;
    int runs = 0;
};

// A module with one board item of every kind, on records and blocks of its own.
class BoardModule : public qelcModuleCore<float, 0> {
public:
    // Fills the records first and then sets the stages up from them, so that records and live
    // blocks agree when a window opens. The three tubes cover different cases: a disabled triode,
    // an enabled one and a push-pull pentode. Cabinet and microphone get values, 2 and 7, that
    // each have a picture of their own.
    explicit BoardModule(qelcGenericNative<float, 0>* engine, bool empty = false)
        : qelcModuleCore<float, 0>(engine), empty(empty)
    {
        qelTubeLoadTemplate(4, tubes[0]);
        tubes[0].disabled = true;
        qelTubeLoadTemplate(1, tubes[1]);
        qelTubeLoadTemplate(15, tubes[2]);
        for (int k = 0; k < 3; ++k) stages[k].setup(44100.0f, &tubes[k]);
        tonestack.tonestackId = 11;
        qelcPowerSupply<float>::loadTemplate(1, supply);
        qelcTransformer<float>::loadTemplate(3, transformer);
        feedback = 0.5f;
        qelcSignalIO<float>::loadTemplate(&io);
        filter.frequency = 1000.0f;
        filter.q = 1.0f;
        filter.type = 1;
        cabinet.speakers = 2;
        miking.present = 1;
        miking.model = 7;
    }
    const char* getName() override { return "test_board"; }
    int getCategory() override { return 5; }
    bool OnSetPreset(const char*, int) override { return true; }
    int OnGetPresetSize() override { return 4; }
    // The array holds four zeroed bytes, the same number that OnGetPresetSize reports. The two
    // have to change together.
    char* OnGetPreset() override { return new char[4](); }
    bool OnParamToCore(int, float, int, bool) override { return false; }
    bool OnParamFromCore(int, float&, int&, bool&) override { return false; }
    // Counts calls and does nothing else. The tests compare the count before and after an action
    // to see whether an editor made the window prepare the module again.
    void OnPrepare() override { ++prepares; }
    // Counts the entry and then hands on to the base class, so the section is still really entered
    // and whatever leaves it later finds the matching state.
    void enterGUISection() override
    {
        ++sections;
        qelcModuleCore<float, 0>::enterGUISection();
    }
    void OnUnprepare() override { ++unprepares; }

    bool setupTweakableList(qelTweakSink* dialog) override
    {
        // Reports success without adding an entry. The window then has to fill the middle of the
        // board itself.
        if (empty) return true;
        qvTweakBoard board(dialog);
        // next() closes a column, so the first two tubes share one and every later step up to the
        // power stage gets its own. circuit() adds items without a column: supply, transformer,
        // feedback and signal conditioning end up in the top row behind the analysis tools.
        board.tube(tubes[0], "V1A", &stages[0]).tube(tubes[1], "V1B", &stages[1]).next();
        board.picture("tweak_arrow_right.png").next();
        board.tonestack(tonestack, "Tonestack").next();
        board.genfilter(filter, "Presence filter", &filterBlock, 1, 0x20002).next();
        board.tube(tubes[2], "Power stage", &stages[2]).next();
        board.circuit(supply, nullptr, transformer, feedback, io, &ioBlock);
        qelTweakEntry box;
        box.kind = QEL_TWEAK_CABINETBOX;
        box.caption = "Cabinet";
        box.record = &cabinet;
        dialog->addTweakEntry(box);
        // Copied from the cabinet entry, so both items point at the same cabinet record. The
        // number of speakers is kept there, while the speaker model goes along as the block. The
        // microphone entry below starts afresh and leaves its caption empty, which makes the
        // window supply its own.
        qelTweakEntry speakers = box;
        speakers.kind = QEL_TWEAK_SPEAKERS;
        speakers.caption = "Speakers";
        speakers.block = &speakerModel;
        dialog->addTweakEntry(speakers);
        qelTweakEntry mike;
        mike.kind = QEL_TWEAK_MIKING;
        mike.record = &miking;
        dialog->addTweakEntry(mike);
        return true;
    }

    bool empty;
    TUBE_SET tubes[3];
    qelcTube3<float> stages[3];
    TONESTACK_SET tonestack;
    RECTIFIER_SET supply;
    TRANSFORMER_SET transformer;
    float32le feedback;
    SIGNALIO_SET io;
    qelcSignalIO<float> ioBlock;
    GENFILTER_SET filter;
    qelcGenfilter<float> filterBlock{1, 44100.0f};
    CABINETBOX_SET cabinet{};
    SPEAKER_MODEL_SET speakerModel{};
    MIKING_SET miking{};
    int prepares = 0;
    int unprepares = 0;
    int sections = 0;
};

class TweakWindow : public PanelTest {
protected:
    TweakWindow() : PanelTest("tweak window") {}

    // A bare module panel in the editor for a module, known to the module as its panel.
    qelModulePanel* barePanelFor(qelcModuleCore<float, 0>* core)
    {
        auto* panel = new qelModulePanel(editor, core, engine.get(), wxPoint(0, 0));
        panel->Create(editor, wxID_ANY, wxPoint(0, 0), wxSize(750, 64));
        // Links module and panel in the direction the panel's constructor does not cover. A test
        // that owns its module has to undo both links before either side goes away.
        core->setPanel(panel);
        return panel;
    }
    BoardModule* boardModule(bool empty = false) { return engine->append(new BoardModule(engine.get(), empty)); }

    // Finds the nth item of a kind in list order. nth is counted down on a match only, since &&
    // skips the decrement for other kinds: with nth 1 the first tube turns it to 0 and the second
    // is returned. Callers use the result as an index right away, so -1 has to be ruled out by
    // asking for kinds the board holds.
    static int indexOfKind(const tweakModuleDialog& w, int kind, int nth = 0)
    {
        const auto& items = w.getItems();
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].kind == kind && nth-- == 0) return static_cast<int>(i);
        return -1;
    }
    // The window point inside an item's icon (the board sits 5 pixels in).
    static wxPoint pointOf(const tweakModuleDialog& w, int index)
    {
        const TWEAK_PARAM& item = w.getItems()[static_cast<size_t>(index)];
        return wxPoint(item.x + 5, item.y + 5);
    }
};

const char* const kAnalysisIcons[5] = {"tweak_frequency_response.png", "tweak_thd_analysis.png",
                                       "tweak_oscilloscope.png", "tweak_transient.png", "tweak_ir.png"};

}  // namespace

TEST_F(TweakWindow, BoardPlacesTheTopRowAndTheColumnsAndHitTestsInListOrder)
{
    BoardModule* core = boardModule();
    qelModulePanel* panel = barePanelFor(core);
    tweakModuleDialog w(panel, tweakModuleDialog::kWindowId, "Module Tweak GUI");
    w.Show();
    // Rendering composes the board and settles the layout, so it comes before anything that reads
    // the bitmap's size or the positions of the items.
    const wxImage shot = w.renderPicture();
    ASSERT_NE(nullptr, w.getBoard());
    EXPECT_GE(w.getBoard()->GetWidth(), 750);
    EXPECT_GE(w.getBoard()->GetHeight(), 402);
    save(shot, "tweak_window_board.png");

    const auto& items = w.getItems();
    // Analysis tools first, then the module's top-row items in the order added.
    const int topKinds[] = {QEL_TWEAK_FREQUENCY_RESPONSE, QEL_TWEAK_THD, QEL_TWEAK_OSCILLOSCOPE,
                            QEL_TWEAK_TRANSIENT,          QEL_TWEAK_IR,  QEL_TWEAK_SUPPLY,
                            QEL_TWEAK_TRANSFORMER,        QEL_TWEAK_FEEDBACK, QEL_TWEAK_SIGNALIO};
    // Rebuilds the row from the icon widths. The first icon starts at 10 and each next one 5
    // pixels after the last. With icons 40 wide, the centres are 10 + 20 = 30 and then 55 + 20 =
    // 75.
    int left = 10;
    int k = 0;
    for (const TWEAK_PARAM& item : items) {
        if (item.column != -1) continue;
        // Guards the array of nine expected kinds: an extra item in the top row ends the test here
        // instead of reading past the end.
        ASSERT_LT(k, 9);
        EXPECT_EQ(topKinds[k], item.kind);
        ASSERT_TRUE(item.icon) << k;
        const int width = item.icon->GetWidth();
        EXPECT_EQ(40, item.y);
        EXPECT_EQ(left + width / 2, item.x) << k;
        left += width + 5;
        ++k;
    }
    EXPECT_EQ(9, k);

    // Columns: input, two tubes, arrow, tone stack, filter, power stage, three cabinet items, output.
    std::map<int, std::vector<const TWEAK_PARAM*>> columns;
    for (const TWEAK_PARAM& item : items)
        if (item.column >= 0) columns[item.column].push_back(&item);
    const int H = w.getBoard()->GetHeight();
    const int W = w.getBoard()->GetWidth();
    int total = 0;
    int firstLeft = -1;
    int lastRight = 0;
    for (const auto& [column, stack] : columns) {
        int width = 0;
        for (const TWEAK_PARAM* item : stack) width = std::max(width, item->icon ? item->icon->GetWidth() : 0);
        total += width;
        const int n = static_cast<int>(stack.size());
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(stack[0]->x, stack[static_cast<size_t>(i)]->x) << "one centre per column";
            // A column is stacked at steps of 64 pixels around the middle of the board. For a
            // height of 402 and two items, the first centre is (402 - 64) / 2 = 169 and the second
            // 233, which lie evenly around 201.
            EXPECT_EQ(static_cast<int>((H - (n - 1) * 64) * 0.5f + i * 64), stack[static_cast<size_t>(i)]->y);
        }
        if (firstLeft < 0) firstLeft = stack[0]->x - width / 2;
        lastRight = stack[0]->x + width / 2;
    }
    EXPECT_NEAR(W / 2, (firstLeft + lastRight) / 2, 2) << "the columns are centred as a group";
    // Halving an odd icon width drops a pixel, so edges worked out from the centres can be off by
    // up to one pixel per column. The tolerance grows with the number of columns for that reason.
    EXPECT_NEAR(total, lastRight - firstLeft, static_cast<double>(columns.size())) << "no gaps between columns";

    // Hit test: the rectangle is shifted by the board's 5-pixel border, right and bottom edges excluded.
    const int tube = indexOfKind(w, QEL_TWEAK_TUBE);
    const TWEAK_PARAM& t = items[static_cast<size_t>(tube)];
    const int iw = t.icon->GetWidth(), ih = t.icon->GetHeight();
    // Items store their centre. An icon 40 wide at x = 100 covers window x from 100 - 20 + 5 = 85
    // up to 124. The first check uses the inside corner, and the next two use the first pixel
    // beyond the right and the bottom edge, 125 in this example.
    EXPECT_EQ(tube, w.mouseInsideWhichTweakRect(t.x - iw / 2 + 5, t.y - ih / 2 + 5));
    EXPECT_EQ(-1, w.mouseInsideWhichTweakRect(t.x - iw / 2 + 5 + iw, t.y));
    EXPECT_EQ(-1, w.mouseInsideWhichTweakRect(t.x, t.y - ih / 2 + 5 + ih));
    EXPECT_EQ(-1, w.mouseInsideWhichTweakRect(2, 2)) << "the board's background";
}

TEST_F(TweakWindow, HoverCaptionsNameTubesAndAnalysisToolsAndRepaintOnlyOnChange)
{
    BoardModule* core = boardModule();
    // Written before the window is built, as the window takes its items from the module when it is
    // constructed.
    core->tubes[1].tubeType = 40;  // outside the table: the separator alone
    tweakModuleDialog w(barePanelFor(core), tweakModuleDialog::kWindowId, "Module Tweak GUI");
    w.Show();
    w.renderPicture();
    EXPECT_EQ("V1A: 7025 Triode (Disabled)", w.hoverCaption(indexOfKind(w, QEL_TWEAK_TUBE, 0)));
    EXPECT_EQ("V1B: ", w.hoverCaption(indexOfKind(w, QEL_TWEAK_TUBE, 1)));
    EXPECT_EQ("Power stage: EL34 Pentode", w.hoverCaption(indexOfKind(w, QEL_TWEAK_TUBE, 2)));
    const std::pair<int, const char*> fixed[] = {
        {QEL_TWEAK_FREQUENCY_RESPONSE, "Frequency analysis"},  {QEL_TWEAK_THD, "Harmonic Distortion analysis"},
        {QEL_TWEAK_OSCILLOSCOPE, "Oscilloscope analysis"},     {QEL_TWEAK_TRANSIENT, "Transient analysis"},
        {QEL_TWEAK_FEEDBACK, "Negative feedback loop (NFB)"},  {QEL_TWEAK_IR, "Save as Impulse Response (IR)"},
        {QEL_TWEAK_SUPPLY, "Power supply"},                    {QEL_TWEAK_TRANSFORMER, "Output transformer"},
        {QEL_TWEAK_SIGNALIO, "Signal input / output"},         {QEL_TWEAK_GENFILTER, "Presence filter"},
        {QEL_TWEAK_MIKING, "Microphone"},
    };
    // Most of these captions come from the kind of item and ignore the caption given by the
    // module. The filter shows the text it was added with, and the microphone, added without one,
    // gets a default.
    for (const auto& [kind, text] : fixed) EXPECT_EQ(text, w.hoverCaption(indexOfKind(w, kind))) << kind;
    EXPECT_EQ("", w.hoverCaption(indexOfKind(w, QEL_TWEAK_PICTURE))) << "the input picture has no caption";
    // The tubes' icons follow their configuration.
    const auto& items = w.getItems();
    EXPECT_LT(items[static_cast<size_t>(indexOfKind(w, QEL_TWEAK_TUBE, 0))].icon->GetHeight(),
              items[static_cast<size_t>(indexOfKind(w, QEL_TWEAK_TUBE, 2))].icon->GetHeight())
        << "plate followers show the triode, others the pentode";

    // Motion within one icon changes nothing; the board is composed once.
    const int tube = indexOfKind(w, QEL_TWEAK_TUBE, 0);
    const wxPoint p = pointOf(w, tube);
    // The coordinates are put straight into the event, so the test does not depend on a real
    // pointer. The second move is one pixel to the right, still inside the same icon, and must
    // keep the same hovered item.
    wxMouseEvent move(wxEVT_MOTION);
    move.m_x = p.x;
    move.m_y = p.y;
    w.GetEventHandler()->ProcessEvent(move);
    EXPECT_EQ(tube, w.getHoveredItem());
    move.m_x = p.x + 1;
    w.GetEventHandler()->ProcessEvent(move);
    EXPECT_EQ(tube, w.getHoveredItem());
    const wxImage hovered = w.renderPicture();
    save(hovered, "tweak_window_hover.png");
    wxMouseEvent leave(wxEVT_LEAVE_WINDOW);
    w.GetEventHandler()->ProcessEvent(leave);
    EXPECT_EQ(-1, w.getHoveredItem());
    pump();
    // By now the window has been rendered twice, and the hover has come and gone. One composition
    // means that the hover frame is painted over the finished board each time and is not part of
    // it.
    EXPECT_EQ(1, w.compositions()) << "hover repaints draw the composed board";
    // The frame: dotted, in (127, 100, 90), around the icon, drawn over the board.
    const wxPoint o = w.boardOrigin();
    const TWEAK_PARAM& t = items[static_cast<size_t>(tube)];
    const int top = o.y + t.y - t.icon->GetHeight() / 2;
    // Starts above any possible distance: the furthest colour from (127, 100, 90) is 128 + 155 +
    // 165 = 448 away.
    int nearest = 1000;
    // The frame is dotted, so most pixels of the row may show the icon or the board. The scan
    // keeps the best match along the whole top edge, and a single dot of the right colour is
    // enough.
    for (int x = o.x + t.x - t.icon->GetWidth() / 2; x < o.x + t.x + t.icon->GetWidth() / 2; ++x)
        nearest = std::min(nearest, std::abs(hovered.GetRed(x, top) - 127) + std::abs(hovered.GetGreen(x, top) - 100) +
                                        std::abs(hovered.GetBlue(x, top) - 90));
    EXPECT_LT(nearest, 24) << "the dotted frame's colour on the icon's top edge";
}

TEST_F(TweakWindow, AModuleThatAddsNothingShowsInputNoneAndOutput)
{
    BoardModule* core = boardModule(true);
    tweakModuleDialog w(barePanelFor(core), tweakModuleDialog::kWindowId, "Module Tweak GUI");
    w.renderPicture();
    std::vector<const TWEAK_PARAM*> columnItems;
    for (const TWEAK_PARAM& item : w.getItems())
        if (item.column >= 0) columnItems.push_back(&item);
    ASSERT_EQ(3u, columnItems.size());
    EXPECT_EQ(0, columnItems[0]->column);
    EXPECT_EQ(1, columnItems[1]->column);
    EXPECT_STREQ("No editable components...", columnItems[1]->caption);
    EXPECT_EQ(2, columnItems[2]->column);
    for (const TWEAK_PARAM* item : columnItems) {
        EXPECT_EQ(QEL_TWEAK_PICTURE, item->kind);
        EXPECT_TRUE(item->icon);
        // With one item in a column the stacking formula loses its 64-pixel term and leaves half
        // the height, cut to a whole number just as the integer division does.
        EXPECT_EQ(w.getBoard()->GetHeight() / 2, item->y) << "a single item sits at half the board height";
    }
    EXPECT_LT(columnItems[0]->x, columnItems[1]->x);
    EXPECT_LT(columnItems[1]->x, columnItems[2]->x);
    // The module added nothing, so the top row holds the analysis tools alone, without supply,
    // transformer, feedback or signal items.
    EXPECT_EQ(8u, w.getItems().size()) << "five analysis tools and three pictures";
    save(w.renderPicture(), "tweak_window_empty.png");
}

TEST_F(TweakWindow, ClosingACircuitEditorReprepares_FilterEditorsAndPicturesDoNot)
{
    BoardModule* core = boardModule();
    tweakModuleDialog w(barePanelFor(core), tweakModuleDialog::kWindowId, "Module Tweak GUI");
    struct Case {
        int kind;
        int nth;
        int prepares;
    };
    // The last number is how many times the module should be prepared again once the item's editor
    // has closed. Circuit, cabinet and microphone editors cost one. Filters, pictures and analysis
    // views cost none.
    const Case cases[] = {
        {QEL_TWEAK_TUBE, 0, 1},        {QEL_TWEAK_TONESTACK, 0, 1},  {QEL_TWEAK_SUPPLY, 0, 1},
        {QEL_TWEAK_TRANSFORMER, 0, 1}, {QEL_TWEAK_FEEDBACK, 0, 1},   {QEL_TWEAK_SIGNALIO, 0, 1},
        {QEL_TWEAK_GENFILTER, 0, 0},   {QEL_TWEAK_PICTURE, 0, 0},    {QEL_TWEAK_FREQUENCY_RESPONSE, 0, 0},
        {QEL_TWEAK_THD, 0, 0},         {QEL_TWEAK_OSCILLOSCOPE, 0, 0}, {QEL_TWEAK_TRANSIENT, 0, 0},
        {QEL_TWEAK_IR, 0, 0},          {QEL_TWEAK_CABINETBOX, 0, 1},  {QEL_TWEAK_SPEAKERS, 0, 1},
        {QEL_TWEAK_MIKING, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const int before = core->prepares;
        const int unBefore = core->unprepares;
        wxString title;
        ModalDriver<wxDialog> driver([&](wxDialog& d) { title = d.GetTitle(); },
                                     [](wxDialog& d) {
                                         // The close box, which every editor but the tone stack ends on.
                                         if (dynamic_cast<qvTonestackEditor*>(&d) != nullptr)
                                             d.EndModal(0);
                                         else
                                             d.Close();
                                     });
        // Returns when the editor has closed, so the counters read afterwards include any new
        // preparation. Unprepare has to rise by the same number as prepare, otherwise the module
        // would be set up twice without being taken down.
        w.openItem(indexOfKind(w, c.kind, c.nth));
        EXPECT_EQ(c.prepares, core->prepares - before);
        EXPECT_EQ(c.prepares, core->unprepares - unBefore);
        // A picture opens nothing, so the driver's timer finds no dialog. The loop goes on before
        // the title is looked up, because the map has no entry for pictures and at() would throw.
        if (c.kind == QEL_TWEAK_PICTURE) {
            EXPECT_EQ(0, driver.runs);
            continue;
        }
        EXPECT_EQ(1, driver.runs);
        const std::map<int, const char*> titles = {
            {QEL_TWEAK_TUBE, "V1A"},
            {QEL_TWEAK_TONESTACK, "Tonestack"},
            {QEL_TWEAK_SUPPLY, "Power supply"},
            {QEL_TWEAK_TRANSFORMER, "Audio transformer"},
            {QEL_TWEAK_FEEDBACK, "Feedback loop (NFB)"},
            {QEL_TWEAK_SIGNALIO, "Input & Output shaping"},
            {QEL_TWEAK_GENFILTER, "Presence filter"},
            {QEL_TWEAK_FREQUENCY_RESPONSE, "Frequency response"},
            {QEL_TWEAK_THD, "Harmonic Distortion Analysis"},
            {QEL_TWEAK_OSCILLOSCOPE, "Oscilloscope"},
            {QEL_TWEAK_TRANSIENT, "Transient"},
            {QEL_TWEAK_IR, "Save as IR..."},
            {QEL_TWEAK_CABINETBOX, "Cabinet size"},
            {QEL_TWEAK_SPEAKERS, "Speakers"},
            {QEL_TWEAK_MIKING, "Microphone"},
        };
        EXPECT_EQ(titles.at(c.kind), title);
    }
}

TEST_F(TweakWindow, FilterItemsCarryTheirBlockCountAndControllerFlags)
{
    BoardModule* core = boardModule();
    tweakModuleDialog w(barePanelFor(core), tweakModuleDialog::kWindowId, "Module Tweak GUI");
    const TWEAK_PARAM& item = w.getItems()[static_cast<size_t>(indexOfKind(w, QEL_TWEAK_GENFILTER))];
    EXPECT_EQ(&core->filterBlock, item.filterFloat);
    EXPECT_EQ(1, item.option);
    EXPECT_EQ(0x20002, item.argument);
    int flags = -1;
    bool bandGainEnabled = true;
    // Runs inside the editor's modal loop. Results are carried out in locals and checked after
    // openItem returns, when the editor is gone.
    ModalDriver<qvGenfilterEditor> driver([&](qvGenfilterEditor& e) {
        flags = e.getFlags();
        bandGainEnabled = e.bandGainSlider()->IsThisEnabled();
        // Value first and event second, as with the other sliders. The record started at 1000, so
        // 2500 after closing proves that the scroll was stored, even though this editor does not
        // make the module prepare again.
        e.frequencySlider()->setValue(2500.0f);
        wxScrollEvent scroll(wxEVT_SCROLL_THUMBTRACK, qvGenfilterEditor::kIdFrequency);
        e.GetEventHandler()->ProcessEvent(scroll);
    });
    w.openItem(indexOfKind(w, QEL_TWEAK_GENFILTER));
    EXPECT_EQ(0x20002, flags);
    EXPECT_FALSE(bandGainEnabled);
    EXPECT_EQ(2500.0f, float(core->filter.frequency));
}

TEST_F(TweakWindow, BasaltFromItsTweakButton)
{
    qelcModuleCore<float, 0>* basalt = engine->appendReal("amp_harlundBasalt");
    ASSERT_NE(nullptr, basalt);
    // The opener is a global hook. It is installed before the panel is set up and cleared at the
    // end of the test, so later tests do not open real windows by accident.
    qelSetTweakDialogOpener(&qvOpenTweakWindow);
    auto* panel = dynamic_cast<qelModulePanel*>(engine->getModuleGUI(0, editor));
    ASSERT_NE(nullptr, panel);
    panel->setUpPanel();
    pump();
    ASSERT_NE(nullptr, panel->m_pTweakButton) << "the engine offers module tweaks";
    wxString title;
    int tubes = 0;
    wxString firstTube;
    ModalDriver<tweakModuleDialog> driver([&](tweakModuleDialog& w) {
        title = w.GetTitle();
        save(w.renderPicture(), "tweak_window_basalt.png");
        qvtest::windowShot(&w, "h-tweak-basalt.png");
        // The captions are read while the window is open, because its items go with it. The first
        // tube's caption is kept and the rest are counted.
        for (size_t i = 0; i < w.getItems().size(); ++i) {
            const TWEAK_PARAM& item = w.getItems()[i];
            EXPECT_TRUE(item.icon) << i;
            if (item.kind != QEL_TWEAK_TUBE) continue;
            if (tubes++ == 0) firstTube = w.hoverCaption(static_cast<int>(i));
        }
    });
    // A click as the user makes it: press and release on the small button.
    wxMouseEvent down(wxEVT_LEFT_DOWN);
    down.SetEventObject(panel->m_pTweakButton);
    panel->m_pTweakButton->OnLDown(down);
    // The press posts a click, and this pump delivers it. The tweak window therefore opens and is
    // closed by the driver within this call, while the button still believes it is held. The
    // release that follows must cope with the window having come and gone.
    pump();  // the posted click runs while the button is held down
    wxMouseEvent up(wxEVT_LEFT_UP);
    up.SetEventObject(panel->m_pTweakButton);
    panel->m_pTweakButton->OnLUp(up);
    pump();
    EXPECT_EQ(1, driver.runs);
    EXPECT_EQ("Basalt - Tweak", title) << "the title names the module";
    EXPECT_EQ(11, tubes);
    EXPECT_TRUE(firstTube.EndsWith(": 12AX7 / ECC83 Triode (Syl)")) << firstTube;
    qelSetTweakDialogOpener(nullptr);
}

// The frequency-response view of a Basalt at factory settings. Measured at once
// after an in-place prepare, the amplifier's idle points, supply and coupling
// filters are still settling from their set-up values: their slow swing adds
// to the small test impulse's response and the view rises towards 0 Hz. The
// Basalt the engine inserts was settled first, on both channels (the view runs
// two, though the chain hands this amplifier one): silence gives next to
// nothing back and the view shows the amplifier's own low end rolling off.
TEST_F(TweakWindow, FrequencyResponseOfABasaltShowsTheAmplifierOnceSettled)
{
    // Bins of 44100 / 8192 Hz: bin 2 is 11 Hz, bin 26 140 Hz, bin 186 1 kHz.
    auto measure = [&](Zed_miscCoreAccess* module, const char* file) {
        TweakModuleFrequencyResponse view(frame);
        view.set(module);
        view.Show();
        save(picture(&view), file);
        qvtest::windowShot(&view, std::string("h-") + file);
        view.Hide();
        const qelGraph* g = view.graph();
        EXPECT_EQ(size_t(kQelSpectrumBins), g->dataSets[0].values.size());
        // The lambda returns a copy of the values. The view and its graph are local and disappear
        // on return, so a reference would dangle.
        return g->dataSets[0].values;
    };
    qelcModuleCore<float, 0>* fresh = engine->appendReal("amp_harlundBasalt");
    ASSERT_NE(nullptr, fresh);
    const std::vector<float> atOnce = measure(fresh, "frequency_response_basalt_at_once.png");
    // Removed before the second amplifier goes in, so that the module count is 1 and index 0 is
    // the settled one.
    engine->deleteModule(fresh);
    engine->insertModuleLast(engine->findFirstFromStock("amp_harlundBasalt"));
    ASSERT_EQ(1, engine->getCurrentModuleNumber());
    Zed_miscCoreAccess* settledBasalt = engine->getModules()[0];
    // The view's own run, on silence alone.
    std::vector<float> left(kQelSpectrumLength, 0.0f), right(kQelSpectrumLength, 0.0f);
    float* channels[2] = {left.data(), right.data()};
    {
        // The run lives in a block of its own, so it has ended before the next view starts a
        // measurement on the same module.
        qelMeasurementRun run(settledBasalt);
        ASSERT_TRUE(run.process(channels, 2, kQelSpectrumLength, kQelMeasureBlock));
    }
    float silentPeak = 0.0f;
    for (float x : left) silentPeak = std::max(silentPeak, std::fabs(x));
    const std::vector<float> settled = measure(settledBasalt, "frequency_response_basalt.png");
    std::printf("Basalt response at 11 Hz, 140 Hz, 1 kHz: measured at once %.1f, %.1f, %.1f dB; settled %.1f, %.1f, "
                "%.1f dB; silence out of the settled amplifier peaks at %.1e\n",
                atOnce[2], atOnce[26], atOnce[186], settled[2], settled[26], settled[186], silentPeak);
    // The float model's own rounding floor is about -70 dBFS.
    EXPECT_LT(silentPeak, 1e-3f) << "the settled amplifier has nothing left to settle";
    // The two measurements are compared at both ends. At 11 Hz the one taken at once must lie more
    // than 20 dB higher, and at 1 kHz the two must agree within 3 dB. Together this says that the
    // difference is a slow swing and not a change of gain.
    EXPECT_GT(atOnce[2], settled[2] + 20.0f) << "the settling swing swamps the low end";
    EXPECT_LT(settled[2], settled[186] - 10.0f) << "the settled amplifier rolls its low end off";
    EXPECT_LT(settled[26], settled[186]);
    EXPECT_NEAR(atOnce[186], settled[186], 3.0f) << "the mid band is the amplifier's alike";
}

// What the frequency-response view plots for each amplifier of the catalogue,
// bin by bin, against a steady sine at the bin's frequency through the same
// settled amplifier: within a few dB wherever the sine reads above the plot's
// floor, and no higher than that floor (plus the same few dB) where it reads
// below it. A loud test impulse overdrives the high-gain amplifiers, and any
// test with many partials at once has them mixed down into the bass: either
// lifts the low end by tens of dB.
TEST_F(TweakWindow, FrequencyResponseOfEveryAmplifierFollowsSteadySines)
{
    // Static so that the notice sink can reach it without capturing anything. It keeps its
    // contents between runs in one process, hence the clear.
    static std::vector<std::string> notices;
    notices.clear();
    // Amplifiers that bring a cabinet may tell about its impulse file.
    qelSetConvolverNoticeSink([](const std::string& text) { notices.push_back(text); });
    // Bins of 44100 / 8192 Hz: 11, 22, 32, 43, 65, 140 Hz, 1 and 5.4 kHz.
    const int bins[] = {2, 4, 6, 8, 12, 26, 186, 1000};
    constexpr float kSineDb = -70.0f;
    // The view's Hann window spreads each bin over its neighbours: where the
    // response falls 20 dB an octave or more (the lowest bins), it reads a few
    // dB off the steady sine.
    constexpr float kFewDb = 6.0f;
    // The steady level through the module of a sine at bin k: 32768 frames to
    // settle, then a lock-in over 32768 more (a whole number of periods).
    auto sineLevel = [](Zed_miscCoreAccess* module, int k) {
        // 32768 frames are four spectrum lengths of 8192, so bin k fits exactly 4k periods into
        // the measured half. Over whole periods, steady offsets and the other harmonics cancel out
        // of the sums. Changing either number without keeping a multiple of 8192 lets them leak
        // in.
        constexpr int n = 65536, measured = 32768;
        std::vector<float> left(n), right(n);
        const double amplitude = qelDbToGain(kSineDb);
        // Reducing i by the spectrum length keeps the phase argument small, and because bin k
        // repeats after that length, the sine runs on without a jump. Both channels get the same
        // signal.
        for (int i = 0; i < n; ++i)
            left[static_cast<size_t>(i)] =
                static_cast<float>(amplitude * std::sin(2.0 * M_PI * k * (i % kQelSpectrumLength) / kQelSpectrumLength));
        right = left;
        float* channels[2] = {left.data(), right.data()};
        qelMeasurementRun run(module);
        EXPECT_TRUE(run.process(channels, 2, n, kQelMeasureBlock));
        double c = 0.0, s = 0.0;
        for (int i = n - measured; i < n; ++i) {
            const double phase = 2.0 * M_PI * k * (i % kQelSpectrumLength) / kQelSpectrumLength;
            c += left[static_cast<size_t>(i)] * std::cos(phase);
            s += left[static_cast<size_t>(i)] * std::sin(phase);
        }
        // An output A·sin(wt + p) gives sums of size A·N/2 times sin p and cos p. hypot removes
        // the unknown phase, and 2 / N turns the result back into A. At unity gain hypot is
        // amplitude·16384, and 2·16384 / 32768 = 1 reads 0 dB.
        return qelGainToDb(static_cast<float>(2.0 * std::hypot(c, s) / measured / amplitude));
    };
    const char* const amplifiers[] = {"amp_harlundCobalt",  "amp_harlundBasalt",   "amp_harlundDiruzeruvu",
                                      "amp_harlundHeron",   "amp_harlundMeridian", "amp_harlundQuarry"};
    for (const char* name : amplifiers) {
        SCOPED_TRACE(name);
        engine->insertModuleLast(engine->findFirstFromStock(name));
        // Holds for each amplifier only because the loop deletes the previous one at its end.
        // Index 0 is then sure to be the module just inserted.
        ASSERT_EQ(1, engine->getCurrentModuleNumber());
        Zed_miscCoreAccess* amplifier = engine->getModules()[0];
        std::vector<float> view;
        float floor = 0.0f;
        {
            TweakModuleFrequencyResponse dialog(frame);
            dialog.set(amplifier);
            dialog.Show();
            const std::string shortName = std::string(name).substr(std::strlen("amp_harlund"));
            qvtest::windowShot(&dialog, "fr-" + shortName + ".png");
            dialog.Hide();
            // Copied out while the dialog exists. The block then ends and takes the dialog with
            // it, so the sine runs do not share the amplifier with an open view.
            view = dialog.graph()->dataSets[0].values;
            floor = dialog.graph()->minY[0];
        }
        ASSERT_EQ(size_t(kQelSpectrumBins), view.size());
        std::printf("%s, plot floor %.1f dB; bin: view / steady sine (dB):", name, floor);
        for (int k : bins) {
            const float sine = sineLevel(amplifier, k);
            const float shown = view[static_cast<size_t>(k)];
            std::printf(" %d: %.1f / %.1f", k, shown, sine);
            // Below the plot's floor the view cannot follow the sine, so there it is only held to
            // stay low. With a floor of -60 dB and a sine at -75 dB, anything under -54 passes.
            if (sine > floor)
                EXPECT_NEAR(sine, shown, kFewDb) << "bin " << k;
            else
                EXPECT_LT(shown, floor + kFewDb) << "bin " << k << ", where a sine reads " << sine << " dB";
        }
        std::printf("\n");
        engine->deleteModule(amplifier);
    }
    pump();
    // Taken out after the pump, so that notices still waiting in the event queue are collected
    // before the list is printed.
    qelSetConvolverNoticeSink(nullptr);
    for (const std::string& text : notices) std::printf("notice: %s\n", text.c_str());
}

TEST_F(TweakWindow, EveryBoardOfTheCatalogueFindsEveryPicture)
{
    // Boards are built from the records alone: the modules are made, not prepared.
    for (const MODULE_CORE_INFO& info : engine->getAvailableCores()) {
        SCOPED_TRACE(info.name);
        // The test owns this module and the engine's chain does not hold it, so it goes away at
        // the end of each round.
        std::unique_ptr<qelcModuleCore<float, 0>> core(engine->createNewModule(info.name.c_str()));
        ASSERT_NE(nullptr, core);
        core->postCtor();
        qelModulePanel* panel = barePanelFor(core.get());
        {
            tweakModuleDialog w(panel, tweakModuleDialog::kWindowId, qvTweakWindowTitle(core.get()));
            // A picture that could not be loaded leaves the item without an icon. This loop names
            // the index, and the later one skips such items so that one missing picture does not
            // end in a null access.
            for (size_t i = 0; i < w.getItems().size(); ++i) EXPECT_TRUE(w.getItems()[i].icon) << i;
            // The whole circuit lies on the board, and the board in the window.
            w.renderPicture();
            const qelBitmap* board = w.getBoard();
            ASSERT_NE(nullptr, board);
            for (size_t i = 0; i < w.getItems().size(); ++i) {
                const TWEAK_PARAM& item = w.getItems()[i];
                if (!item.icon) continue;
                const int halfW = item.icon->GetWidth() / 2, halfH = item.icon->GetHeight() / 2;
                // Positions are centres, so half the icon is taken off and added on to test all
                // four edges against the board. The window in turn must hold the board plus its
                // offset, otherwise part of the circuit would be cut off.
                EXPECT_GE(item.x - halfW, 0) << i;
                EXPECT_LE(item.x + halfW, board->GetWidth()) << i;
                EXPECT_GE(item.y - halfH, 0) << i;
                EXPECT_LE(item.y + halfH, board->GetHeight()) << i;
            }
            EXPECT_GE(w.GetClientSize().x, w.boardOrigin().x + board->GetWidth());
            EXPECT_GE(w.GetClientSize().y, w.boardOrigin().y + board->GetHeight());
            EXPECT_FALSE(w.GetTitle().Contains("Module Tweak GUI"));
            EXPECT_FALSE(w.GetTitle().StartsWith(info.name + " ")) << "named by its card: " << w.GetTitle();
            if (info.name.rfind("amp_", 0) == 0) {
                w.Show();
                qvtest::windowShot(&w, "h-tweak-" + info.name + ".png");
                w.Hide();
            }
        }
        // Both directions are cut before the panel is destroyed. Destroy may delete the panel
        // later, while the module dies when this round ends, so neither may be left with a pointer
        // to the other. The tweak window is already gone by then, as its block has closed.
        core->setPanel(nullptr);
        panel->m_pCore = nullptr;
        panel->Destroy();
    }
}

namespace {
// Whether an item shows exactly the skin picture of that name.
bool shows(const TWEAK_PARAM& item, const char* file)
{
    const qelBitmap picture(wxString(QUOVANE_SHARE_DIR "/skins/") + file, wxBITMAP_TYPE_ANY);
    // Sizes are compared first and && stops at the first mismatch, so memcmp runs only when both
    // bitmaps have the same width and height. The byte count comes from the freshly loaded
    // picture.
    return item.icon && picture.Ok() && item.icon->GetWidth() == picture.GetWidth() &&
           item.icon->GetHeight() == picture.GetHeight() &&
           std::memcmp(picture.pixels(), item.icon->pixels(), static_cast<size_t>(picture.stride()) * picture.GetHeight()) == 0;
}
}  // namespace

TEST_F(TweakWindow, CabinetItemsFollowTheirEditorsAndReprepareOnce)
{
    BoardModule* core = boardModule();
    tweakModuleDialog w(barePanelFor(core), tweakModuleDialog::kWindowId, "Module Tweak GUI");
    w.renderPicture();
    const int speakers = indexOfKind(w, QEL_TWEAK_SPEAKERS);
    const int mike = indexOfKind(w, QEL_TWEAK_MIKING);
    EXPECT_TRUE(shows(w.getItems()[static_cast<size_t>(speakers)], "tweak_speakers_2.png"));
    EXPECT_TRUE(shows(w.getItems()[static_cast<size_t>(mike)], "tweak_mike_7.png"));
    EXPECT_TRUE(shows(w.getItems()[static_cast<size_t>(indexOfKind(w, QEL_TWEAK_CABINETBOX))], "tweak_cabinet_box.png"));

    int prepares = core->prepares;
    // Row 2 of the list stands for four speakers, so the row number and the stored count differ.
    // The selection is set silently and "Done" stores it. The picture of the open window must
    // follow from tweak_speakers_2 to tweak_speakers_4.
    ModalDriver<TweakModuleSpeakers> four([](TweakModuleSpeakers& e) { e.countList->SetSelection(2); },
                                          [](TweakModuleSpeakers& e) {
                                              wxCommandEvent done(wxEVT_BUTTON, TweakModuleSpeakers::ID_DONE);
                                              e.GetEventHandler()->ProcessEvent(done);
                                          });
    w.openItem(speakers);
    EXPECT_EQ(1, four.runs);
    EXPECT_EQ(4, int(core->cabinet.speakers));
    EXPECT_TRUE(shows(w.getItems()[static_cast<size_t>(speakers)], "tweak_speakers_4.png"));
    EXPECT_EQ(prepares + 1, core->prepares);

    prepares = core->prepares;
    // Here too the rows are not the stored numbers: row 20 stores model 19.
    ModalDriver<TweakModuleMiking> model19([](TweakModuleMiking& e) { e.modelList->SetSelection(20); },
                                           [](TweakModuleMiking& e) {
                                               wxCommandEvent done(wxEVT_BUTTON, TweakModuleMiking::ID_DONE);
                                               e.GetEventHandler()->ProcessEvent(done);
                                           });
    w.openItem(mike);
    EXPECT_EQ(1, model19.runs);
    EXPECT_EQ(19, int(core->miking.model));
    EXPECT_TRUE(shows(w.getItems()[static_cast<size_t>(mike)], "tweak_mike_19.png"));
    EXPECT_EQ(prepares + 1, core->prepares);
    // The board is composed again with the new pictures.
    w.renderPicture();
    // Two items changed their picture, yet this is just the second composition. The board is
    // composed again when it is next drawn, and one pass covers both changes.
    EXPECT_EQ(2, w.compositions());
    save(w.renderPicture(), "tweak_window_cabinet.png");
}

namespace {

size_t recordSize(int kind)
{
    // The size of the record behind an item. Each kind has to name the same type that bindAndClose
    // casts the record to. A result of 0 tells the caller to leave the item out, which applies to
    // pictures, analysis tools and the cabinet and microphone items.
    switch (kind) {
    case QEL_TWEAK_TUBE: return sizeof(TUBE_SET);
    case QEL_TWEAK_TONESTACK: return sizeof(TONESTACK_SET);
    case QEL_TWEAK_SUPPLY: return sizeof(RECTIFIER_SET);
    case QEL_TWEAK_TRANSFORMER: return sizeof(TRANSFORMER_SET);
    case QEL_TWEAK_FEEDBACK: return sizeof(float32le);
    case QEL_TWEAK_SIGNALIO: return sizeof(SIGNALIO_SET);
    case QEL_TWEAK_GENFILTER:
    case QEL_TWEAK_GENFILTER_DOUBLE: return sizeof(GENFILTER_SET);
    default: return 0;
    }
}

// Binds the editor of an item to its record and closes it again, as a click does
// (without the modal loop): what binding alone writes stays in the record.
void bindAndClose(wxWindow* parent, const TWEAK_PARAM& item)
{
    switch (item.kind) {
    case QEL_TWEAK_TUBE: {
        auto* record = static_cast<TUBE_SET*>(item.record);
        qvTubeStageEditor e(parent, wxID_ANY, "tube");
        e.setStruct(record, nullptr, static_cast<Zed_qelcTube*>(item.block), 1, item.argument);
        // The window for the internal constants writes into the same tube record and clamps on its
        // own, so it is bound as well. It is a child of the stage editor and, being declared
        // later, is destroyed first.
        Tubeinternalproperties internals(&e, 10029, "Tube internal properties");
        internals.setStruct(record);
        wxCommandEvent done(wxEVT_BUTTON, qvTubeStageEditor::kIdDone);
        e.GetEventHandler()->ProcessEvent(done);
        break;
    }
    case QEL_TWEAK_TONESTACK: {
        qvTonestackEditor e(parent, wxID_ANY, "tone stack");
        e.setStruct(static_cast<TONESTACK_SET*>(item.record));
        // Stores the list's choice in the record, which binding does not do. This is the step that
        // would turn an id without a row into 0.
        e.assimilateStruct();
        break;
    }
    case QEL_TWEAK_SUPPLY: {
        TweakModulePowerSupply e(parent, wxID_ANY, "Power supply");
        e.setStruct(static_cast<RECTIFIER_SET*>(item.record));
        break;
    }
    case QEL_TWEAK_TRANSFORMER: {
        TweakModuleTransformer e(parent, wxID_ANY, "Audio transformer");
        e.setStruct(static_cast<TRANSFORMER_SET*>(item.record));
        break;
    }
    case QEL_TWEAK_FEEDBACK: {
        TweakModuleNFB e(parent, wxID_ANY, "Feedback loop (NFB)");
        e.setStruct(static_cast<float32le*>(item.record), nullptr);
        // Opening this editor leaves the record alone, so "Done" is sent to make it write. Without
        // it the check would pass without testing the way back from magnitude and sign to the
        // stored value.
        wxCommandEvent done(wxEVT_BUTTON, TweakModuleNFB::kIdDone);
        e.GetEventHandler()->ProcessEvent(done);
        break;
    }
    case QEL_TWEAK_SIGNALIO: {
        TweakModuleSignalIO e(parent, wxID_ANY, "Input & Output shaping");
        e.setStruct(static_cast<SIGNALIO_SET*>(item.record), nullptr);
        break;
    }
    case QEL_TWEAK_GENFILTER:
    case QEL_TWEAK_GENFILTER_DOUBLE: {
        qvGenfilterEditor e(parent, wxID_ANY, "filter");
        // The record alone: the live blocks are the module's business, not this check's.
        e.setStruct(static_cast<GENFILTER_SET*>(item.record), static_cast<qelcGenfilter<float, 0>*>(nullptr), 0,
                    item.argument);
        break;
    }
    default: break;
    }
}

}  // namespace

TEST_F(TweakWindow, OpeningAndClosingEveryEditorLeavesEveryFactoryRecordAsItWas)
{
    for (const MODULE_CORE_INFO& info : engine->getAvailableCores()) {
        SCOPED_TRACE(info.name);
        std::unique_ptr<qelcModuleCore<float, 0>> core(engine->createNewModule(info.name.c_str()));
        ASSERT_NE(nullptr, core);
        core->postCtor();
        // Puts the factory values in before the window is built, so that the records compared are
        // the ones a user starts from.
        core->resetPreset();
        qelModulePanel* panel = barePanelFor(core.get());
        {
            tweakModuleDialog w(panel, tweakModuleDialog::kWindowId, "Module Tweak GUI");
            for (size_t i = 0; i < w.getItems().size(); ++i) {
                const TWEAK_PARAM& item = w.getItems()[i];
                const size_t size = recordSize(item.kind);
                // Items without a record, or of a kind that recordSize does not know, have nothing
                // to compare.
                if (size == 0 || item.record == nullptr) continue;
                SCOPED_TRACE(::testing::Message() << "item " << i << " kind " << item.kind << " "
                                                  << (item.caption ? item.caption : ""));
                std::vector<unsigned char> before(size);
                std::memcpy(before.data(), item.record, size);
                bindAndClose(frame, item);
                std::vector<unsigned char> after(size);
                std::memcpy(after.data(), item.record, size);
                if (item.kind == QEL_TWEAK_TRANSFORMER) {
                    // The matching coefficient takes over from the template number.
                    auto* t = reinterpret_cast<TRANSFORMER_SET*>(before.data());
                    // Works out in the old copy what binding is expected to write, so that the
                    // comparison below can stay exact. Template 3 gives ln(1) / 6 + 0.5 = 0.5 and
                    // template 5 gives 0.5851. The condition is written as "not greater than 0" so
                    // that a NaN coefficient is replaced as well.
                    if (!(t->matching.getNative() > 0.0f)) {
                        const int n = t->transformerTemplate;
                        t->matching = n == 0 ? 0.5f : static_cast<float>(std::log(n / 3.0) / 6.0 + 0.5);
                    }
                }
                // Goes four bytes at a time so that a failure names the offset of the field that
                // changed. This relies on record sizes being multiples of four.
                for (size_t b = 0; b < size; b += 4)
                    EXPECT_EQ(0, std::memcmp(before.data() + b, after.data() + b, 4)) << "byte " << b;
            }
        }
        core->setPanel(nullptr);
        panel->m_pCore = nullptr;
        panel->Destroy();
    }
}

TEST_F(TweakWindow, AProgramChangeUnderAnOpenTubeEditorClosesEditorAndWindow)
{
    // Each change runs on a thread of its own, as a host would send it, and is joined at once. The
    // GUI thread is blocked in join meanwhile, so the change must get through without waiting for
    // it.
    const std::pair<const char*, std::function<void(PanelEngine&)>> changes[] = {
        {"host program load", [](PanelEngine& e) { std::thread([&] { e.loadProgram(0); }).join(); }},
        {"MIDI program change",
         [](PanelEngine& e) {
             std::thread([&] {
                 std::vector<float> left(256), right(256), outLeft(256), outRight(256);
                 float* in[2] = {left.data(), right.data()};
                 float* out[2] = {outLeft.data(), outRight.data()};
                 e.processReplacing32bit(in, out, 256);
                 // 0xC0 is the MIDI status byte for a program change on the first channel, and the
                 // following 0 picks the program stored by this test. The audio block before it
                 // makes the engine run on this thread first.
                 e.processMidiMessage(0xC0, 0, 0);
             }).join();
         }},
    };
    qelSetTweakDialogOpener(&qvOpenTweakWindow);
    // Saved while the chain does not yet hold the amplifier added below. Loading program 0
    // therefore removes that amplifier, and its open editors lose their module.
    storeChainAsProgram(0);
    for (const auto& [name, changeOf] : changes) {
        SCOPED_TRACE(name);
        const auto& change = changeOf;  // a lambda takes no structured binding in C++17 (clang)
        qelcModuleCore<float, 0>* basalt = engine->appendReal("amp_harlundBasalt");
        ASSERT_NE(nullptr, basalt);
        auto* panel = dynamic_cast<qelModulePanel*>(engine->getModuleGUI(engine->getCurrentModuleNumber() - 1, editor));
        ASSERT_NE(nullptr, panel);
        panel->setUpPanel();
        pump();
        bool windowDetached = false;
        bool editorDetached = false;
        wxString stage;
        // Both drivers are set up before the menu event, because everything after it is nested:
        // the tweak window opens, its driver opens the tube item, and the editor's driver then
        // changes the program from inside both modal loops.
        InsideModal<qvTubeStageEditor> underEditor([&](qvTubeStageEditor& e) {
            stage = e.GetTitle();
            change(*engine);
            editorDetached = e.guard.isDetached();
        });
        InsideModal<tweakModuleDialog> underWindow([&](tweakModuleDialog& w) {
            w.openItem(indexOfKind(w, QEL_TWEAK_TUBE));
            // Reached when openItem has returned, that is, after the tube editor has ended. It
            // shows that the window also knows by then that its module is gone.
            windowDetached = w.isDetached();
        });
        wxCommandEvent tweak(wxEVT_MENU, XRCID("IDS_TWEAK"));
        panel->GetEventHandler()->ProcessEvent(tweak);
        EXPECT_TRUE(underWindow.acted);
        EXPECT_TRUE(underEditor.acted);
        EXPECT_EQ("Input stage (V1A)", stage);
        EXPECT_FALSE(underEditor.forced) << "the program change did not end the tube editor";
        EXPECT_FALSE(underWindow.forced) << "the program change did not end the tweak window";
        EXPECT_TRUE(editorDetached);
        EXPECT_TRUE(windowDetached);
        // The old pointer is compared and not followed, since the module it named should no longer
        // exist.
        for (Zed_miscCoreAccess* m : engine->getModules()) EXPECT_NE(static_cast<Zed_miscCoreAccess*>(basalt), m);
        pump();
        EXPECT_TRUE(editor->isModalStackEmpty());
        // The new chain plays.
        std::vector<float> left(256, 0.25f), right(256, 0.25f), outLeft(256), outRight(256);
        float* in[2] = {left.data(), right.data()};
        float* out[2] = {outLeft.data(), outRight.data()};
        engine->processReplacing32bit(in, out, 256);
        for (float v : outLeft) ASSERT_TRUE(std::isfinite(v));
    }
    qelSetTweakDialogOpener(nullptr);
}

TEST_F(TweakWindow, BodeOfATubeStageOpensOnePlotWindowAndStoresTheCharacter)
{
    TUBE_SET t;
    qelTubeLoadTemplate(1, t);
    t.character = 0;
    qelcTube3<float> block;
    qvTubeStageEditor editor(frame, wxID_ANY, "V1A");
    editor.setStruct(&t, nullptr, &block, 1, 0);
    editor.characterChoice()->SetSelection(2);
    wxString title;
    int points = 0;
    // The plot opens inside the button's handler and holds it until closed, so the driver has to
    // be waiting before the event is sent.
    ModalDriver<qelAutoGraph> plots([&](qelAutoGraph& g) {
        title = g.GetTitle();
        points = g.graph->dataSets[0].count;
        save(picture(&g), "tube_bode_plot.png");
    });
    wxCommandEvent bode(wxEVT_BUTTON, qvTubeStageEditor::kIdBode);
    editor.GetEventHandler()->ProcessEvent(bode);
    EXPECT_EQ(1, plots.runs);
    EXPECT_EQ("Bode (frequency response)", title);
    EXPECT_EQ(16384, points) << "half the 32768-sample record";
    // The selection was made in the list only, and the record held 0 until now. Bode stores the
    // character before measuring, unlike the sine and transient views, which leave it alone.
    EXPECT_EQ(2, int(t.character));
    // No second window follows.
    pump();
    // After the pump, windows waiting for deletion are gone. Any plot window still in the list
    // would be one opened in addition to the first.
    for (wxWindow* w : wxTopLevelWindows) EXPECT_EQ(nullptr, dynamic_cast<qelAutoGraph*>(w));
}

TEST_F(TweakWindow, TubeEditorViewsRunOnAPrivateStageAndLeaveTheCharacter)
{
    BoardModule* core = boardModule();
    TUBE_SET& t = core->tubes[1];
    t.character = 0;
    TUBE_SET before;
    std::memcpy(static_cast<void*>(&before), &t, sizeof t);
    qvTubeStageEditor editor(frame, wxID_ANY, "V1B");
    editor.guard.bind(core);
    editor.setStruct(&t, core, &core->stages[1], 1, 0);
    // The reference copy has to be taken after setStruct, because binding may adjust fields. From
    // here on any changed byte comes from the views.
    std::memcpy(static_cast<void*>(&before), &t, sizeof t);  // as bound
    editor.characterChoice()->SetSelection(4);
    wxString sine, transient;
    ModalDriver<TweakModuleOscilloscope> scope([&](TweakModuleOscilloscope& v) {
        sine = v.GetTitle();
        qvtest::windowShot(&v, "h-sine-wave.png");
    });
    wxCommandEvent sineButton(wxEVT_BUTTON, qvTubeStageEditor::kIdSineWave);
    editor.GetEventHandler()->ProcessEvent(sineButton);
    ModalDriver<TweakModuleTransient> burst([&](TweakModuleTransient& v) { transient = v.GetTitle(); });
    wxCommandEvent transientButton(wxEVT_BUTTON, qvTubeStageEditor::kIdTransient);
    editor.GetEventHandler()->ProcessEvent(transientButton);
    EXPECT_EQ("Sine wave response", sine);
    EXPECT_EQ("Transient response", transient);
    // The list still shows 4 while the record keeps 0, so a view that stored the pending character
    // would fail this comparison.
    EXPECT_EQ(0, std::memcmp(&before, &t, sizeof t)) << "the views change nothing, the character included";
}

TEST_F(TweakWindow, TubeEditorApplySetsTheLiveStageUpAndDoneDoesNot)
{
    BoardModule* core = boardModule();
    TUBE_SET& t = core->tubes[1];
    qvTubeStageEditor editor(frame, wxID_ANY, "V1B");
    editor.guard.bind(core);
    editor.setStruct(&t, core, &core->stages[1], 1, 0);
    const int prepares = core->prepares;
    // Put into the record behind the editor's back, after binding. Record and live stage now
    // differ, which lets the two buttons be told apart: after "Done" the stage still has its old
    // voltage, and after "Apply" it has 300 and character 6.
    t.supplyVoltage = 300.0f;
    editor.characterChoice()->SetSelection(6);
    wxCommandEvent done(wxEVT_BUTTON, qvTubeStageEditor::kIdDone);
    editor.GetEventHandler()->ProcessEvent(done);
    EXPECT_NE(300.0f, float(core->stages[1].settings.supplyVoltage)) << "Done leaves the live stage to the re-prepare";
    wxCommandEvent apply(wxEVT_BUTTON, qvTubeStageEditor::kIdApply);
    editor.GetEventHandler()->ProcessEvent(apply);
    EXPECT_EQ(300.0f, float(core->stages[1].settings.supplyVoltage));
    EXPECT_EQ(6, int(core->stages[1].settings.character));
    EXPECT_EQ(prepares, core->prepares) << "Apply rebuilds the one stage, not the module";
}

// Values the stage cannot be built from (a clip limit of FLT_MAX sent the
// search for its operating point far outside its table; mu 0 or a negative
// knee is refused outright): Apply keeps the live stage on the values it was last
// built from, gives the record those values back and says why.
TEST_F(TweakWindow, TubeEditorApplyRefusesValuesTheStageCannotBeBuiltFrom)
{
    BoardModule* core = boardModule();
    TUBE_SET& t = core->tubes[1];
    qvTubeStageEditor editor(frame, wxID_ANY, "V1B");
    editor.guard.bind(core);
    editor.setStruct(&t, core, &core->stages[1], 1, 0);
    wxCommandEvent apply(wxEVT_BUTTON, qvTubeStageEditor::kIdApply);
    t.supplyVoltage = 300.0f;
    // One good Apply first, so that there is a known state to return to. The copy taken next is
    // compared with both the record and the live stage after each refusal.
    editor.GetEventHandler()->ProcessEvent(apply);
    ASSERT_EQ(300.0f, float(core->stages[1].settings.supplyVoltage));
    TUBE_SET applied;
    std::memcpy(static_cast<void*>(&applied), &t, sizeof t);
    const struct {
        const char* what;
        // Each case spoils one field of an otherwise good record. The functions capture nothing
        // and fit a plain function pointer.
        void (*spoil)(TUBE_SET&);
    } cases[] = {
        {"clip limit FLT_MAX", [](TUBE_SET& r) { r.clipLimit = FLT_MAX; }},
        {"mu 0", [](TUBE_SET& r) { r.mu = 0.0f; }},
        {"knee -1", [](TUBE_SET& r) { r.kp = -1.0f; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // No reset is needed between the rounds: a refused Apply puts the good values back, so
        // each case starts from the same record. If that step failed, later cases would fail along
        // with it.
        c.spoil(t);
        // Emptied before each Apply, so that the count of 1 below means one message for this
        // refusal and not a sum over the rounds.
        qvtest::clearMessages();
        editor.GetEventHandler()->ProcessEvent(apply);
        EXPECT_EQ(0, std::memcmp(&applied, &t, sizeof t)) << "the record takes the applied values back";
        EXPECT_TRUE(core->stages[1].recordApplied());
        EXPECT_EQ(0, std::memcmp(&applied, &core->stages[1].settings, sizeof t)) << "the live stage runs on them";
        EXPECT_EQ(1u, qvtest::messages().size());
    }
}

TEST_F(TweakWindow, TheLiveConditioningBlockIsRefreshedInsideTheModulesGuiSection)
{
    BoardModule* core = boardModule();
    tweakModuleDialog w(barePanelFor(core), tweakModuleDialog::kWindowId, "Module Tweak GUI");
    int during = 0;
    ModalDriver<TweakModuleSignalIO> driver([&](TweakModuleSignalIO& e) {
        // Read inside the open editor, because opening and binding may enter the section as well.
        // The difference then covers the slider movement alone.
        const int before = core->sections;
        e.levelSlider()->setValue(3.0f);
        wxScrollEvent scroll(wxEVT_SCROLL_THUMBTRACK, TweakModuleSignalIO::kIdLevel);
        e.GetEventHandler()->ProcessEvent(scroll);
        during = core->sections - before;
    });
    w.openItem(indexOfKind(w, QEL_TWEAK_SIGNALIO));
    EXPECT_EQ(1, driver.runs);
    EXPECT_GE(during, 1) << "the refresh ran outside the module's GUI section";
    EXPECT_EQ(3.0f, float(core->io.nominalInputLevel));
}

