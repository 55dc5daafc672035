// The tweak window.
#include "product/panels/tweak/tweakModuleDialog.h"

#include "primitives/qelAudioPlugin/Zed_miscCoreAccess.h"
#include "primitives/qelAudioPlugin/gui/chooseModuleDialog.h"
#include "primitives/qelAudioPlugin/gui/qelGenericGUI.h"
#include "primitives/qelAudioPlugin/gui/qelModulePanel.h"
#include "primitives/qelAudioPlugin/qelcModuleCore.h"
#include "primitives/qelBase/qelScopedCount.h"
#include "primitives/qelBitmap/qelBitmap.h"
#include "primitives/qelBitmap/qelImageFile.h"
#include "primitives/qelCabinetTweak/qelCabinetTweak.h"
#include "primitives/qelControl/qelControl.h"
#include "primitives/qelModeling/views/TweakModuleFrequencyResponse.h"
#include "primitives/qelModeling/views/TweakModuleIR.h"
#include "primitives/qelModeling/views/TweakModuleOscilloscope.h"
#include "primitives/qelModeling/views/TweakModuleThdAnalysis.h"
#include "primitives/qelModeling/views/TweakModuleTransient.h"
#include "primitives/qelTube/qelTubeSet.h"
#include "product/panels/frame/qvGenfilterEditor.h"
#include "product/panels/tweak/qvTweakEditors.h"
#include "product/panels/tweak/qvTubeStageEditor.h"

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/filefn.h>
#include <wx/intl.h>
#include <wx/sizer.h>

#include <algorithm>
#include <iterator>
#include <cstring>

namespace {


// Fixed-size frame for the tweak window, the tube editor and the measurement views;
// kResizableEditor below adds a sizing border for the other record editors.
constexpr long kEditorStyle = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX;
constexpr long kResizableEditor = kEditorStyle | wxRESIZE_BORDER;

// An empty name yields the folder path itself, which is why loadIcon tests for an empty name
// separately.
wxString skinFile(const wxString& name) { return qelSkinRoot() + "/skins/" + name; }

// The kind decides which struct the untyped record is read as, so kind and record must come from
// the same item. A speakers value of 4 gives "tweak_speakers_4.png". A null record gives an empty
// name, which loadIcon turns into "no icon".
wxString cabinetPicture(int kind, const void* record)
{
    if (record == nullptr) return wxString();
    if (kind == QEL_TWEAK_SPEAKERS)
        return wxString::Format("tweak_speakers_%d.png", int(static_cast<const CABINETBOX_SET*>(record)->speakers));
    if (kind == QEL_TWEAK_MIKING) {
        const auto* miking = static_cast<const MIKING_SET*>(record);
        return miking->present != 0 ? wxString::Format("tweak_mike_%d.png", int(miking->model))
                                    : wxString("tweak_mike_none.png");
    }
    // The box picture does not depend on the record's contents, so it needs no reload after
    // editing.
    return "tweak_cabinet_box.png";
}

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(tweakModuleDialog, wxDialog);

wxBEGIN_EVENT_TABLE(tweakModuleDialog, wxDialog)
    EVT_CLOSE(tweakModuleDialog::OnCloseWindow)
    EVT_PAINT(tweakModuleDialog::OnPaint)
    EVT_ERASE_BACKGROUND(tweakModuleDialog::OnEraseBackground)
    EVT_LEFT_DOWN(tweakModuleDialog::OnLeftDown)
    EVT_MOTION(tweakModuleDialog::OnMotion)
    EVT_LEAVE_WINDOW(tweakModuleDialog::OnLeaveWindow)
    EVT_BUTTON(wxID_CANCEL, tweakModuleDialog::OnCancelClick)
wxEND_EVENT_TABLE()

tweakModuleDialog::tweakModuleDialog() : fontBunch(std::make_unique<qelFontBunch>("")) {}

// The base is default-constructed here and the real window is made by Create, so both ways of
// constructing the dialog share one setup path.
tweakModuleDialog::tweakModuleDialog(wxWindow* parent, int id, const wxString& caption, const wxPoint& pos,
                                     const wxSize& size, long style)
    : fontBunch(std::make_unique<qelFontBunch>(""))
{
    Create(parent, id, caption, pos, size, style);
}

tweakModuleDialog::~tweakModuleDialog() = default;

// Puts the board back to its smallest size with nothing composed and nothing hovered. A null
// boardBitmap is the signal that makes the next paint compose the board.
void tweakModuleDialog::clearMembers()
{
    boardSizer = nullptr;
    boardBitmap.reset();
    boardPainted = wxNullBitmap;
    boardExtent = wxSize(kBoardWidth, kBoardHeight);
    hoveredItem = -1;
}

// Order matters: parentPanel must be known before moduleCore can answer, and moduleCore is needed
// both for binding the guard and for collecting the items in CreateControls.
bool tweakModuleDialog::Create(wxWindow* parent, int id, const wxString& caption, const wxPoint& pos,
                               const wxSize& size, long style)
{
    clearMembers();
    // A parent of another class leaves this null. The dialog then has no module and shows the "No
    // editable components..." entry between input and output.
    parentPanel = dynamic_cast<qelModulePanel*>(parent);
    if (parentPanel != nullptr)
        if (qelGenericGUI* editor = parentPanel->getMainGUI()) modalGuard.set(this, editor);
    // Keeps command events of the dialog's controls from climbing to the parent panel.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    wxDialog::Create(parent, id, caption, pos, size, style);
    guard.bind(moduleCore());
    CreateControls();
    // Fits the window to its sizer, so the board and button decide the final size rather than the
    // size passed in.
    if (GetSizer() != nullptr) GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    return true;
}

// Looked up through the panel on each call instead of being cached; null when the dialog has no
// panel.
Zed_miscCoreAccess* tweakModuleDialog::moduleCore() const
{
    return parentPanel != nullptr ? parentPanel->m_pCore : nullptr;
}

// Items are added in signal order: column 0 holds the input, column 1 what the module contributes,
// and the next column the output. The five measurement tools go to the top row whatever the
// current column is.
void tweakModuleDialog::CreateControls()
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    boardSizer = new wxBoxSizer(wxHORIZONTAL);
    column->Add(boardSizer, 0, wxALIGN_CENTER_HORIZONTAL, 0);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    column->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    // The cancel id routes this button, and the Escape key with it, to OnCancelClick.
    auto* done = new wxButton(this, wxID_CANCEL, wxGetTranslation("Done"), wxDefaultPosition, wxDefaultSize, 0);
    done->SetDefault();
    buttons->Add(done, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    // Both layout cursors must be set before the first add, because append reads them.
    currentColumn = 0;
    // Left edge of the next top-row picture; append moves it to the right.
    topRowX = 10;
    addTweakFrequencyAnalysis();
    addTweakTHDanalysis();
    addTweakOscilloscope();
    addTweakTransient();
    addTweakIR();
    // Passing -1 for both coordinates asks for automatic placement in the current column.
    addTweak("tweak_input.png", nullptr, -1, -1);
    // Remembered so that a module which adds nothing can be told apart from one that fills the
    // list.
    const size_t before = items.size();
    ++currentColumn;
    if (Zed_miscCoreAccess* core = moduleCore()) core->setupTweakableList(this);
    if (items.size() == before) addTweak("tweak_none.png", "No editable components...", -1, -1);
    ++currentColumn;
    addTweak("tweak_output.png", nullptr, -1, -1);
    // The board grows to hold the whole circuit.
    boardExtent = boardSize();
    // A spacer, not a child window: the dialog itself paints this area and receives its mouse
    // events. The 5-pixel border here is the offset that boardOrigin and the hit test add.
    boardSizer->Add(boardExtent.x, boardExtent.y, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
}

// ---------------------------------------------------------------------------
// Items.

void tweakModuleDialog::loadIcon(TWEAK_PARAM& item, const wxString& file)
{
    const wxString path = skinFile(file);
    // Dropped first, so a missing or unreadable file leaves the item without an icon. Such an item
    // counts as zero by zero in layout and hit testing.
    item.icon.reset();
    if (file.empty() || !wxFileExists(path)) return;
    auto icon = std::make_unique<qelBitmap>(path, wxBITMAP_TYPE_ANY);
    if (icon->Ok()) item.icon = std::move(icon);
}

// The icon must already be loaded, since its width is used for placement here. Items keep the
// order in which they arrive, which later decides their order within a column.
void tweakModuleDialog::append(TWEAK_PARAM item)
{
    const bool topRow = item.kind == QEL_TWEAK_SUPPLY || item.kind == QEL_TWEAK_TRANSFORMER ||
                        item.kind == QEL_TWEAK_FEEDBACK || item.kind == QEL_TWEAK_SIGNALIO ||
                        item.kind == QEL_TWEAK_FREQUENCY_RESPONSE || item.kind == QEL_TWEAK_THD ||
                        item.kind == QEL_TWEAK_OSCILLOSCOPE || item.kind == QEL_TWEAK_TRANSIENT ||
                        item.kind == QEL_TWEAK_IR;
    const int w = item.icon ? item.icon->GetWidth() : 0;
    if (topRow) {
        item.y = kTopRowY;
        // Coordinates are picture centres. With topRowX at 10, a 64-pixel icon is centred at 42
        // and the next one starts at 79, leaving a 5-pixel gap.
        item.x = topRowX + w / 2;
        // Marks the item as lying outside the columns, so placedInColumn rejects it and boardSize
        // counts it towards the top row.
        item.column = -1;
        topRowX += w + 5;
    } else {
        item.column = currentColumn;
    }
    items.push_back(std::move(item));
}

void tweakModuleDialog::addTweak(int kind, const char* picture, void* record)
{
    addTweakAsEntry(kind, picture, record);
}

// Common path for entries: the kind selects picture, caption and the fields to carry over, then
// the icon is loaded and the item appended. Loading must come before append, which measures the
// icon.
void tweakModuleDialog::addTweakEntry(const qelTweakEntry& e)
{
    TWEAK_PARAM item;
    item.kind = e.kind;
    item.record = e.record;
    item.block = e.block;
    wxString icon;
    switch (e.kind) {
    case QEL_TWEAK_GENFILTER:
    case QEL_TWEAK_GENFILTER_DOUBLE:
        icon = "tweak_genfilter.png";
        item.caption = e.caption;
        // The names shift by one here: blockCount becomes option, and option becomes argument. A
        // filter added with option 2 and argument 7 is stored as 2 and 7 again, and openGenfilter
        // passes them on in that order.
        item.option = e.blockCount;
        item.argument = e.option;
        item.filterFloat = e.filterFloat;
        item.filterDouble = e.filterDouble;
        break;
    case QEL_TWEAK_TUBE: {
        const auto* tube = static_cast<const TUBE_SET*>(e.record);
        // A null record falls back to the same picture as the plate follower; other configurations
        // get the pentode picture.
        icon = tube != nullptr && tube->configuration != QEL_TUBE_PLATE_FOLLOWER ? "tweak_pentode.png"
                                                                                 : "tweak_tube_v2.png";
        item.caption = e.caption;
        item.argument = e.tubeOptions;
        break;
    }
    case QEL_TWEAK_TONESTACK:
        icon = "tweak_tonestack.png";
        item.caption = e.caption;
        item.x = e.x;
        item.y = e.y;
        break;
    case QEL_TWEAK_SUPPLY:
        icon = "tweak_rectifier.png";
        item.caption = "Power supply";
        // The supply editor is filled from the record alone, so no block is kept.
        item.block = nullptr;
        break;
    case QEL_TWEAK_TRANSFORMER:
        icon = "tweak_transformer.png";
        item.caption = "Output transformer";
        break;
    case QEL_TWEAK_FEEDBACK:
        icon = "tweak_nfb.png";
        item.caption = "Feedback loop (NFB)";
        break;
    case QEL_TWEAK_SIGNALIO:
        icon = "tweak_signalio.png";
        item.caption = "Signal input / output";
        break;
    case QEL_TWEAK_PICTURE:
        // Without a picture name the item is still added, just without an icon.
        icon = e.picture != nullptr ? wxString::FromUTF8(e.picture) : wxString();
        item.caption = e.caption;
        item.x = e.x;
        item.y = e.y;
        break;
    case QEL_TWEAK_CABINETBOX:
    case QEL_TWEAK_SPEAKERS:
    case QEL_TWEAK_MIKING:
        // Derived from the record's present state, so reloadCabinetPicture can work it out again
        // after an edit.
        icon = cabinetPicture(e.kind, e.record);
        item.caption = e.kind == QEL_TWEAK_MIKING ? "Microphone" : e.caption;
        item.x = e.x;
        item.y = e.y;
        break;
    // The measurement kinds need no caption: hoverCaption and their openers supply the texts.
    case QEL_TWEAK_FREQUENCY_RESPONSE: icon = "tweak_frequency_response.png"; break;
    case QEL_TWEAK_THD: icon = "tweak_thd_analysis.png"; break;
    case QEL_TWEAK_OSCILLOSCOPE: icon = "tweak_oscilloscope.png"; break;
    case QEL_TWEAK_TRANSIENT: icon = "tweak_transient.png"; break;
    case QEL_TWEAK_IR: icon = "tweak_ir.png"; break;
    // An unknown kind is still appended, with no picture and therefore no area to hover or click.
    default: break;
    }
    loadIcon(item, icon);
    append(std::move(item));
}

// The filter is stored twice, as the general block and under its own type. The typed copy lets
// openGenfilter hand it to the editor without a cast.
void tweakModuleDialog::addTweak(GENFILTER_SET* set, qelcGenfilter<float, 0>* filter, int option,
                                 const char* caption, int argument)
{
    qelTweakEntry e;
    e.kind = QEL_TWEAK_GENFILTER;
    e.record = set;
    e.block = filter;
    e.filterFloat = filter;
    e.blockCount = option;
    e.option = argument;
    e.caption = caption;
    addTweakEntry(e);
}

// Same as the float overload, but the kind and the typed pointer are those of the double filter.
// The two must agree, since openGenfilter picks the pointer by kind.
void tweakModuleDialog::addTweak(GENFILTER_SET* set, qelcGenfilter<double, 1>* filter, int option,
                                 const char* caption, int argument)
{
    qelTweakEntry e;
    e.kind = QEL_TWEAK_GENFILTER_DOUBLE;
    e.record = set;
    e.block = filter;
    e.filterDouble = filter;
    e.blockCount = option;
    e.option = argument;
    e.caption = caption;
    addTweakEntry(e);
}

// The unnamed integer is ignored; argument travels as tubeOptions and reaches the tube editor as
// the item's argument.
void tweakModuleDialog::addTweak(TUBE_SET* set, const char* caption, Zed_qelcTube* tube, int, int argument)
{
    qelTweakEntry e;
    e.kind = QEL_TWEAK_TUBE;
    e.record = set;
    e.caption = caption;
    e.block = tube;
    e.tubeOptions = argument;
    addTweakEntry(e);
}

// The unnamed integer is ignored. Coordinates other than -1, -1 pin the picture to that centre on
// the board instead of placing it in a column.
void tweakModuleDialog::addTweak(TONESTACK_SET* set, const char* caption, int, int x, int y)
{
    qelTweakEntry e;
    e.kind = QEL_TWEAK_TONESTACK;
    e.record = set;
    e.caption = caption;
    e.x = x;
    e.y = y;
    addTweakEntry(e);
}

// The power supply object is not kept; the settings record is what the editor works on.
void tweakModuleDialog::addTweak(RECTIFIER_SET* set, Zed_qelcPowerSupply*) { addTweak(QEL_TWEAK_SUPPLY, nullptr, set); }

void tweakModuleDialog::addTweak(TRANSFORMER_SET* set) { addTweak(QEL_TWEAK_TRANSFORMER, nullptr, set); }

// The record is the bare value itself rather than a settings struct, and openFeedback casts it
// back to the same type.
void tweakModuleDialog::addTweak(float32le* feedback) { addTweak(QEL_TWEAK_FEEDBACK, nullptr, feedback); }

void tweakModuleDialog::addTweak(SIGNALIO_SET* set, Zed_qelcSignalIO* io)
{
    qelTweakEntry e;
    e.kind = QEL_TWEAK_SIGNALIO;
    e.record = set;
    e.block = io;
    addTweakEntry(e);
}

// Builds the item directly instead of through addTweakEntry, as the caller names the file.
// Pictures have no opener, so they show a caption on hover but do nothing when clicked.
void tweakModuleDialog::addTweak(const wxString& file, const char* caption, int x, int y)
{
    TWEAK_PARAM item;
    item.kind = QEL_TWEAK_PICTURE;
    item.caption = caption;
    item.x = x;
    item.y = y;
    loadIcon(item, file);
    append(std::move(item));
}

void tweakModuleDialog::addTweakFrequencyAnalysis() { addTweak(QEL_TWEAK_FREQUENCY_RESPONSE, nullptr, nullptr); }
void tweakModuleDialog::addTweakTHDanalysis() { addTweak(QEL_TWEAK_THD, nullptr, nullptr); }
void tweakModuleDialog::addTweakOscilloscope() { addTweak(QEL_TWEAK_OSCILLOSCOPE, nullptr, nullptr); }
void tweakModuleDialog::addTweakTransient() { addTweak(QEL_TWEAK_TRANSIENT, nullptr, nullptr); }
void tweakModuleDialog::addTweakIR() { addTweak(QEL_TWEAK_IR, nullptr, nullptr); }

// ---------------------------------------------------------------------------
// Layout and painting.

namespace {
int iconWidth(const TWEAK_PARAM& item) { return item.icon ? item.icon->GetWidth() : 0; }
int iconHeight(const TWEAK_PARAM& item) { return item.icon ? item.icon->GetHeight() : 0; }
// True just until setXandY has assigned coordinates. From then on the item counts as fixed, so
// boardSize has to measure the columns before the first composition.
bool placedInColumn(const TWEAK_PARAM& item) { return item.x == -1 && item.y == -1 && item.column >= 0; }
}  // namespace

// Works out the smallest board that holds the columns, the fullest column and the top row, without
// going below the default size.
wxSize tweakModuleDialog::boardSize() const
{
    // Starting at one keeps the vectors below non-empty, so max_element always has an element to
    // return.
    int columns = 1;
    for (const TWEAK_PARAM& item : items)
        if (placedInColumn(item)) columns = std::max(columns, item.column + 1);
    std::vector<int> widths(static_cast<size_t>(columns), 0);
    std::vector<int> counts(static_cast<size_t>(columns), 0);
    int tallest = 0, topRowRight = 0;
    for (const TWEAK_PARAM& item : items) {
        // Item x is a centre, so half the width gives the right edge: centre 42 with a 64-pixel
        // icon ends at 74.
        if (item.column == -1 && item.x != -1) topRowRight = std::max(topRowRight, item.x + iconWidth(item) / 2);
        if (!placedInColumn(item)) continue;
        const auto c = static_cast<size_t>(item.column);
        widths[c] = std::max(widths[c], iconWidth(item));
        ++counts[c];
        tallest = std::max(tallest, iconHeight(item));
    }
    int total = 0;
    for (int w : widths) total += w;
    const int most = *std::max_element(counts.begin(), counts.end());
    // The columns are centred and need a margin on both sides. The top row's right edge already
    // includes its left offset, so one margin is enough there.
    const int width = std::max({kBoardWidth, total + 2 * kBoardMargin, topRowRight + kBoardMargin});
    // Centres lie one step apart, so three items span two steps, plus the tallest icon to cover
    // the halves that stick out above and below.
    const int height = std::max(kBoardHeight, (most - 1) * kColumnStep + tallest + 2 * kBoardMargin);
    return wxSize(width, height);
}

// Gives column items their centre coordinates. Items that already have coordinates are left alone,
// so a second composition keeps the layout of the first.
void tweakModuleDialog::setXandY()
{
    const int W = boardBitmap ? boardBitmap->GetWidth() : boardExtent.x;
    const int H = boardBitmap ? boardBitmap->GetHeight() : boardExtent.y;
    int columns = 1;
    for (const TWEAK_PARAM& item : items)
        if (placedInColumn(item)) columns = std::max(columns, item.column + 1);
    std::vector<int> widths(static_cast<size_t>(columns), 0);
    std::vector<int> counts(static_cast<size_t>(columns), 0);
    for (const TWEAK_PARAM& item : items) {
        if (!placedInColumn(item)) continue;
        widths[static_cast<size_t>(item.column)] = std::max(widths[static_cast<size_t>(item.column)], iconWidth(item));
        ++counts[static_cast<size_t>(item.column)];
    }
    int total = 0;
    for (int w : widths) total += w;
    // Centres the block of columns. On an 800-pixel board with widths 60, 120 and 60 the total is
    // 240, left starts at 280, and the centres come out at 310, 400 and 490.
    int left = W / 2 - total / 2;
    for (int c = 0; c < columns; ++c) {
        const int n = counts[static_cast<size_t>(c)];
        // An empty column takes up no space, so its neighbours close up.
        if (n == 0) continue;
        const int width = widths[static_cast<size_t>(c)];
        const int centre = left + width / 2;
        int k = 0;
        for (TWEAK_PARAM& item : items) {
            if (!placedInColumn(item) || item.column != c) continue;
            // Spreads the column evenly around the middle of the board: a single item sits at H /
            // 2, and of three the second sits there with the others one step above and below.
            const float y = static_cast<float>(H - (n - 1) * kColumnStep) * 0.5f + static_cast<float>(k * kColumnStep);
            item.x = centre;
            item.y = static_cast<int>(y);
            ++k;
        }
        // Moves on by twice the halved width, so a column of odd width advances one pixel less
        // than it measures.
        left = centre + width / 2;
    }
}

// Rebuilds the cached board whenever boardBitmap is null. Background, layout, icons and conversion
// run in that order because each uses the result of the one before.
void tweakModuleDialog::composeBoard()
{
    // The board picture, stretched where the circuit needs more board than it has.
    wxImage picture;
    if (qelLoadSkinImage(skinFile("circuitboard.jpg"), picture) && picture.IsOk()) {
        if (picture.GetSize() != boardExtent) picture.Rescale(boardExtent.x, boardExtent.y, wxIMAGE_QUALITY_HIGH);
        boardBitmap = std::make_unique<qelBitmap>(picture);
    }
    // Without a usable picture a plain bitmap of the same size takes its place, so layout and icon
    // drawing work on a valid board either way.
    if (!boardBitmap || !boardBitmap->Ok()) boardBitmap = std::make_unique<qelBitmap>(boardExtent.x, boardExtent.y);
    // Has to follow the creation of the bitmap, whose size it measures.
    setXandY();
    for (const TWEAK_PARAM& item : items)
        if (item.icon)
            boardBitmap->normal(item.icon.get(), item.x - item.icon->GetWidth() / 2,
                                item.y - item.icon->GetHeight() / 2, 1.0f);
    // Keeps a wx copy for painting, so hover changes redraw this copy without blending the icons
    // again.
    boardPainted = boardBitmap->toWxBitmap();
    ++composeCount;
}

// Top left corner of the board in window coordinates: the sizer's position plus the spacer's
// 5-pixel border.
wxPoint tweakModuleDialog::boardOrigin() const
{
    const wxPoint p = boardSizer != nullptr ? boardSizer->GetPosition() : wxPoint(0, 0);
    return p + wxPoint(5, 5);
}

// Forwards to the tube editor so that the hover text and the editor share one list of names.
const char* tweakModuleDialog::tubeTypeName(int type) { return qvTubeStageEditor::tubeName(type); }

// Gives the text for the hover box; an index out of range, including -1, gives an empty string.
// Fixed texts here take precedence over the item's own caption, which the feedback item also has.
wxString tweakModuleDialog::hoverCaption(int index) const
{
    if (index < 0 || index >= static_cast<int>(items.size())) return wxString();
    const TWEAK_PARAM& item = items[static_cast<size_t>(index)];
    switch (item.kind) {
    case QEL_TWEAK_FREQUENCY_RESPONSE: return "Frequency analysis";
    case QEL_TWEAK_THD: return "Harmonic Distortion analysis";
    case QEL_TWEAK_OSCILLOSCOPE: return "Oscilloscope analysis";
    case QEL_TWEAK_TRANSIENT: return "Transient analysis";
    case QEL_TWEAK_FEEDBACK: return "Negative feedback loop (NFB)";
    case QEL_TWEAK_IR: return "Save as Impulse Response (IR)";
    case QEL_TWEAK_TUBE: {
        wxString text = item.caption != nullptr ? wxString::FromAscii(item.caption) : wxString();
        // Once the module is detached its record is not read, and the text ends after the colon.
        // Otherwise a tube captioned "V1" reads "V1: ", then the type name, then " (Disabled)"
        // where that applies.
        const auto* tube = isDetached() ? nullptr : static_cast<const TUBE_SET*>(item.record);
        text += ": ";
        if (tube != nullptr) {
            text += tubeTypeName(tube->tubeType);
            // Compares the raw value with kTrue, so any other stored value counts as enabled.
            if (tube->disabled.raw() == boolxe::kTrue) text += " (Disabled)";
        }
        return text;
    }
    default: return item.caption != nullptr ? wxString::FromAscii(item.caption) : wxString();
    }
}

// Draws the cached board and, over it, the frame and caption of the hovered item. OnPaint and
// renderPicture share it, so the off-screen picture matches the window.
void tweakModuleDialog::drawOverlay(wxDC& dc)
{
    if (boardPainted.IsOk()) {
        const wxPoint origin = boardOrigin();
        dc.DrawBitmap(boardPainted, origin.x, origin.y, false);
    }
    if (hoveredItem < 0 || hoveredItem >= static_cast<int>(items.size())) return;
    const TWEAK_PARAM& item = items[static_cast<size_t>(hoveredItem)];
    const int w = iconWidth(item);
    const int h = iconHeight(item);
    // Pictures get no frame because they cannot be opened; their caption is still shown.
    if (item.kind != QEL_TWEAK_PICTURE) {
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.SetPen(wxPen(wxColour(127, 100, 90), 1, wxPENSTYLE_DOT));
        // The added 5 is the board's border, the same offset the hit test uses, so the frame
        // surrounds the clickable area.
        dc.DrawRectangle(item.x - w / 2 + 5, item.y - h / 2 + 5, w, h);
    }
    const wxString caption = hoverCaption(hoveredItem);
    if (caption.empty()) return;
    // The font has to be chosen before the text is measured below; if none is available, the
    // context keeps its current one.
    if (wxFont* font = fontBunch->getFont(12, false)) dc.SetFont(*font);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.SetTextForeground(*wxBLACK);
    wxCoord tw = 0, th = 0;
    dc.GetTextExtent(caption, &tw, &th);
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.SetPen(*wxBLACK_PEN);
    // The box has 5 pixels of padding on each side and is centred on x + 5, like the shifted icon.
    // With x at 400 and a text width of 100 it runs from 350 to 460, with the text starting at
    // 355. Its top lies 6 pixels below the icon frame.
    dc.DrawRectangle(item.x - tw / 2, item.y + h / 2 + 11, tw + 10, th + 10);
    dc.DrawText(caption, item.x - tw / 2 + 5, item.y + h / 2 + 16);
}

void tweakModuleDialog::OnPaint(wxPaintEvent&)
{
    // A paint handler must create this context even if nothing is drawn, or the window stays
    // marked as needing a repaint on some platforms.
    wxPaintDC dc(this);
    // The board is composed on demand: at the first paint and again after reloadCabinetPicture has
    // dropped it.
    if (!boardBitmap) composeBoard();
    drawOverlay(dc);
}

// Renders the client area off screen, including any current hover box, and composes the board
// itself if no paint has happened yet.
wxImage tweakModuleDialog::renderPicture()
{
    if (!boardBitmap) composeBoard();
    const wxSize size = GetClientSize();
    wxBitmap canvas(size.x, size.y, 24);
    {
        // The inner block ends the memory context's hold on the bitmap before it is converted to
        // an image.
        wxMemoryDC dc(canvas);
        // No system erase happens off screen, so the area around the board has to be filled by
        // hand.
        dc.SetBackground(wxBrush(GetBackgroundColour()));
        dc.Clear();
        drawOverlay(dc);
    }
    return canvas.ConvertToImage();
}

// Skipping passes the event on to the default background erase.
void tweakModuleDialog::OnEraseBackground(wxEraseEvent& event) { event.Skip(); }

// ---------------------------------------------------------------------------
// Mouse.

int tweakModuleDialog::mouseInsideWhichTweakRect(int x, int y) const
{
    // The first match wins, so where pictures overlap, the item added earlier is chosen. Returns
    // -1 when the point hits nothing.
    for (size_t i = 0; i < items.size(); ++i) {
        const TWEAK_PARAM& item = items[i];
        const int w = iconWidth(item);
        const int h = iconHeight(item);
        const int left = item.x - w / 2 + 5;
        const int top = item.y - h / 2 + 5;
        // Right and bottom edges are exclusive: a 64-pixel icon centred at 42 covers x from 15 to
        // 78. An item without an icon has an empty area and cannot be hit.
        if (x >= left && x < left + w && y >= top && y < top + h) return static_cast<int>(i);
    }
    return -1;
}

void tweakModuleDialog::updateHover(int x, int y)
{
    const int index = mouseInsideWhichTweakRect(x, y);
    // Motion within the same item ends here, so the window is repainted only when the hovered item
    // changes.
    if (index == hoveredItem) return;
    hoveredItem = index;
    // Repaints without erasing the background first, which reduces flicker as the board is drawn
    // over it.
    Refresh(false);
}

void tweakModuleDialog::OnMotion(wxMouseEvent& event) { updateHover(event.GetX(), event.GetY()); }

void tweakModuleDialog::OnLeaveWindow(wxMouseEvent&)
{
    hoveredItem = -1;
    Refresh(false);
}

void tweakModuleDialog::OnLeftDown(wxMouseEvent& event)
{
    // The hover is brought up to date first, so the click acts on the item under the pointer even
    // if no motion event came before it.
    updateHover(event.GetX(), event.GetY());
    if (hoveredItem == -1) return;
    openItem(hoveredItem);
}

// Tells which kinds make openItem prepare the module again after their editor closes. Filters,
// measurement views and plain pictures do not.
bool tweakModuleDialog::needsPrepare(int kind)
{
    switch (kind) {
    case QEL_TWEAK_TUBE:
    case QEL_TWEAK_TONESTACK:
    case QEL_TWEAK_SUPPLY:
    case QEL_TWEAK_TRANSFORMER:
    case QEL_TWEAK_FEEDBACK:
    case QEL_TWEAK_SIGNALIO:
    case QEL_TWEAK_CABINETBOX:
    case QEL_TWEAK_SPEAKERS:
    case QEL_TWEAK_MIKING: return true;
    default: return false;
    }
}

void tweakModuleDialog::reprepare()
{
    // A detached module must not be touched, so this does nothing once it has gone.
    if (isDetached()) return;
    if (Zed_miscCoreAccess* core = moduleCore()) {
        core->unprepare();
        core->prepare();
    }
}

// Swaps the icon for the one that matches the edited record. The item's centre stays where it was,
// even if the new picture has another size.
void tweakModuleDialog::reloadCabinetPicture(TWEAK_PARAM& item)
{
    const wxString picture = cabinetPicture(item.kind, item.record);
    // Checked before loadIcon, which would drop the old icon first; a missing file thus leaves the
    // old picture in place.
    if (!wxFileExists(skinFile(picture))) return;
    loadIcon(item, picture);
    // Dropping the bitmap makes the next paint compose the board again with the new icon.
    boardBitmap.reset();
    Refresh(false);
}

namespace {
// What an opener is handed: the tweak window as parent, the item and its module.
struct EditorOpening {
    wxWindow* parent;
    // Refers to the entry in the dialog's list instead of copying it, so that entry must stay in
    // place while the editor is open.
    TWEAK_PARAM& item;
    Zed_miscCoreAccess* core;
    wxString title;  // the item's caption
    wxSize size;
};

// Shows an editor bound to the module, modal; fill hands it the item's record.
template <typename Editor, typename Fill>
bool showBoundEditor(const EditorOpening& o, const wxString& caption, long style, Fill fill)
{
    // The editor lives on the stack for the length of the modal loop and is destroyed on return.
    // Binding and filling come before showing, so it opens with its data in place.
    Editor editor(o.parent, wxID_ANY, caption, wxDefaultPosition, o.size, style);
    editor.guard.bind(o.core);
    fill(editor);
    editor.guard.showModal();
    // Means that the editor was shown, not that anything was changed; openItem treats the two
    // alike.
    return true;
}

// Shows a measurement view of the module, modal; set hands it the module.
template <typename View, typename Set>
bool showView(const EditorOpening& o, const char* caption, Set set)
{
    // Unlike showBoundEditor this does not bind the guard itself; the module reaches the view
    // through the set callback.
    View view(o.parent, wxID_ANY, caption, wxDefaultPosition, o.size, kEditorStyle);
    set(view);
    view.guard.showModal();
    return true;
}

// Opens one editor class for both precisions; the item's kind says which of the two typed filter
// pointers was filled in.
bool openGenfilter(const EditorOpening& o)
{
    qvGenfilterEditor editor(o.parent, wxID_ANY, o.title, wxDefaultPosition, o.size, kResizableEditor);
    editor.setLock(o.core);  // binds the editor's guard to the module
    auto* set = static_cast<GENFILTER_SET*>(o.item.record);
    if (o.item.kind == QEL_TWEAK_GENFILTER)
        editor.setStruct(set, o.item.filterFloat, o.item.option, o.item.argument);
    else
        editor.setStruct(set, o.item.filterDouble, o.item.option, o.item.argument);
    editor.guard.showModal();
    return true;
}

bool openTube(const EditorOpening& o)
{
    return showBoundEditor<qvTubeStageEditor>(o, o.title, kEditorStyle, [&](qvTubeStageEditor& e) {
        // These casts restore the types that the tube overload of addTweak stored, so the two
        // places have to change together.
        e.setStruct(static_cast<TUBE_SET*>(o.item.record), o.core, static_cast<Zed_qelcTube*>(o.item.block), 1,
                    o.item.argument);
    });
}

bool openTonestack(const EditorOpening& o)
{
    return showBoundEditor<qvTonestackEditor>(o, o.title, kResizableEditor, [&](qvTonestackEditor& e) {
        e.setStruct(static_cast<TONESTACK_SET*>(o.item.record));
    });
}

bool openSupply(const EditorOpening& o)
{
    return showBoundEditor<TweakModulePowerSupply>(o, "Power supply", kResizableEditor, [&](TweakModulePowerSupply& e) {
        e.setStruct(static_cast<RECTIFIER_SET*>(o.item.record));
    });
}

bool openTransformer(const EditorOpening& o)
{
    return showBoundEditor<TweakModuleTransformer>(o, "Audio transformer", kResizableEditor,
                                                   [&](TweakModuleTransformer& e) {
                                                       e.setStruct(static_cast<TRANSFORMER_SET*>(o.item.record));
                                                   });
}

bool openFeedback(const EditorOpening& o)
{
    return showBoundEditor<TweakModuleNFB>(o, o.title, kResizableEditor, [&](TweakModuleNFB& e) {
        // Takes the module along with the bare feedback value, whereas the supply and transformer
        // editors are given just their record.
        e.setStruct(static_cast<float32le*>(o.item.record), o.core);
    });
}

bool openSignalIO(const EditorOpening& o)
{
    return showBoundEditor<TweakModuleSignalIO>(o, "Input & Output shaping", kResizableEditor,
                                                [&](TweakModuleSignalIO& e) {
                                                    // Needs both the settings record and the signal
                                                    // block, as stored by the matching addTweak
                                                    // overload.
                                                    e.setStruct(static_cast<SIGNALIO_SET*>(o.item.record),
                                                                static_cast<Zed_qelcSignalIO*>(o.item.block));
                                                });
}

// Cabinet, speakers and miking: false when nothing was shown.
bool openCabinet(const EditorOpening& o)
{
    // Rebuilds an entry from the stored item, as the cabinet editor takes that form. Fields not
    // set here keep their defaults.
    qelTweakEntry entry;
    entry.kind = o.item.kind;
    entry.record = o.item.record;
    entry.block = o.item.block;
    // A value-initialised outcome means nothing was shown.
    const auto outcome = qelOpenCabinetTweak(o.parent, o.core, entry);
    // Comparing with a value-initialised outcome works without knowing its type here. A false
    // result makes openItem skip both the picture reload and the new preparation.
    return !(outcome == decltype(outcome){});
}

// Like the other measurement openers, this sets its own window title and uses neither the item's
// caption nor its record.
bool openFrequencyResponse(const EditorOpening& o)
{
    return showView<TweakModuleFrequencyResponse>(o, "Frequency response", [&](auto& v) { v.set(o.core); });
}

bool openThd(const EditorOpening& o)
{
    return showView<TweakModuleThdAnalysis>(o, "Harmonic Distortion Analysis", [&](auto& v) { v.set(o.core); });
}

bool openOscilloscope(const EditorOpening& o)
{
    return showView<TweakModuleOscilloscope>(o, "Oscilloscope", [&](auto& v) { v.set(o.core, nullptr); });
}

bool openTransient(const EditorOpening& o)
{
    return showView<TweakModuleTransient>(o, "Transient", [&](auto& v) { v.set(o.core, nullptr); });
}

bool openIR(const EditorOpening& o)
{
    return showView<TweakModuleIR>(o, "Save as IR...", [&](auto& v) { v.set(o.core); });
}

// Editor kind to opener; an opener answers whether it showed anything. Kinds
// not listed (pictures) open nothing.
struct EditorOpener {
    int kind;
    // A plain function pointer, so the table below can be constant. An item kind gains an editor
    // by getting a row there.
    bool (*open)(const EditorOpening&);
};
const EditorOpener kEditorOpeners[] = {
    {QEL_TWEAK_GENFILTER, openGenfilter},
    {QEL_TWEAK_GENFILTER_DOUBLE, openGenfilter},
    {QEL_TWEAK_TUBE, openTube},
    {QEL_TWEAK_TONESTACK, openTonestack},
    {QEL_TWEAK_SUPPLY, openSupply},
    {QEL_TWEAK_TRANSFORMER, openTransformer},
    {QEL_TWEAK_FEEDBACK, openFeedback},
    {QEL_TWEAK_SIGNALIO, openSignalIO},
    {QEL_TWEAK_CABINETBOX, openCabinet},
    {QEL_TWEAK_SPEAKERS, openCabinet},
    {QEL_TWEAK_MIKING, openCabinet},
    {QEL_TWEAK_FREQUENCY_RESPONSE, openFrequencyResponse},
    {QEL_TWEAK_THD, openThd},
    {QEL_TWEAK_OSCILLOSCOPE, openOscilloscope},
    {QEL_TWEAK_TRANSIENT, openTransient},
    {QEL_TWEAK_IR, openIR},
};
}  // namespace

// Runs the whole edit: finds the opener, shows the editor modally, then updates picture and module
// as the kind requires.
void tweakModuleDialog::openItem(int index)
{
    if (index < 0 || index >= static_cast<int>(items.size()) || isDetached()) return;
    TWEAK_PARAM& item = items[static_cast<size_t>(index)];
    // Lives until the function returns, so the picture reload and the new preparation still fall
    // within the counted time.
    const qelScopedCount editing(editorsOpen);
    const auto opener = std::find_if(std::begin(kEditorOpeners), std::end(kEditorOpeners),
                                     [&](const EditorOpener& o) { return o.kind == item.kind; });
    if (opener == std::end(kEditorOpeners)) return;
    const wxString title = item.caption != nullptr ? wxString::FromAscii(item.caption) : wxString();
    // Blocks until the editor closes. When nothing was shown there is nothing to update, so the
    // rest is skipped.
    if (!opener->open({this, item, moduleCore(), title, wxSize(400, 300)})) return;
    // Checked again because the modal loop handles events, and the module may have gone since the
    // check at the top. Past this point the item's record is read.
    if (isDetached()) {
        // The module left the chain while the editor was open: the window goes too.
        guard.release();
        return;
    }
    // The cabinet box is absent because its picture is the same for any record.
    if (item.kind == QEL_TWEAK_SPEAKERS || item.kind == QEL_TWEAK_MIKING) reloadCabinetPicture(item);
    if (needsPrepare(item.kind)) reprepare();
}

// Ends the modal loop instead of destroying the window, which qvOpenTweakWindow holds on its
// stack. The test is needed because EndModal is valid only while the dialog is modal.
void tweakModuleDialog::OnCloseWindow(wxCloseEvent&)
{
    if (IsModal()) EndModal(0);
}

void tweakModuleDialog::OnCancelClick(wxCommandEvent&)
{
    if (IsModal()) EndModal(0);
}

// ---------------------------------------------------------------------------
// Opener.

qelModulePanel* qvPanelOfModule(Zed_miscCoreAccess* module)
{
    // A module core exists in a float and a double form, so both casts are tried. A null module or
    // another class fails both and leaves the handle null.
    qelPanelHandle* handle = nullptr;
    if (auto* f = dynamic_cast<qelcModuleCore<float, 0>*>(module))
        handle = f->getPanel();
    else if (auto* d = dynamic_cast<qelcModuleCore<double, 1>*>(module))
        handle = d->getPanel();
    // Null as well when the handle's window is not a module panel.
    return handle != nullptr ? dynamic_cast<qelModulePanel*>(handle->panelWindow()) : nullptr;
}

wxString qvTweakWindowTitle(Zed_miscCoreAccess* module)
{
    // Just the word after the dash is translated here.
    return qelModuleTitle(module->getName()) + " - " + wxGetTranslation("Tweak");
}

// Returns false when the module has no panel to act as parent, and true otherwise, even if the
// window was not shown. The second parameter is not used.
bool qvOpenTweakWindow(Zed_miscCoreAccess* module, Zed_miscNativeAccess*)
{
    qelModulePanel* panel = qvPanelOfModule(module);
    // Leaves before the title is built, so a null module ends here without getName being called on
    // it.
    if (panel == nullptr) return false;
    tweakModuleDialog window(panel, tweakModuleDialog::kWindowId, qvTweakWindowTitle(module), wxDefaultPosition,
                             wxSize(400, 300), kEditorStyle);
    // The constructor has already created the window and collected its items; if the module is
    // detached by then, the modal loop is not started.
    if (!window.isDetached()) window.ShowModal();
    return true;
}
