/*
 * Draws a skinned drop-down field, turns mouse presses into selection changes and tells the parent
 * window about them. Nearly every selection change ends in doSelectArrayIndex, which moves the
 * selection and updates the tip, followed by a refresh that recomposes the face. A press only sets
 * a pressed flag or steps the selection; the full list or file selector opens on release. Picks
 * from the expanded list arrive as a menu event and are applied by a short timer. Text edits run
 * on a copied entry and are written back only if that entry still matches.
 */
#include "primitives/qelDropDown/qelDropDown.h"

#include "primitives/qelBase/qelLog.h"
#include "primitives/qelBitmap/qelImageFile.h"
#include "primitives/qelFileSelector/qelFileSelector.h"

#include <wx/app.h>
#include <wx/filefn.h>
#include <wx/intl.h>

wxIMPLEMENT_DYNAMIC_CLASS(qelDropDown, qelControl);
wxIMPLEMENT_DYNAMIC_CLASS(qelDropDownXmlHandler, wxXmlResourceHandler);

// Timer id 502 must equal the id given to SetOwner in initFields, otherwise a pick from the
// expanded list would never be applied.
wxBEGIN_EVENT_TABLE(qelDropDown, qelControl)
    EVT_MENU(XRCID("IDS_SELECTED_ITEM"), qelDropDown::OnSelectedItem)
    EVT_TIMER(502, qelDropDown::OnTimerSelectedItem)
wxEND_EVENT_TABLE()

namespace {
const char* const kSource = "primitives/qelDropDown/qelDropDown";

// The value tip formats a text that holds exactly one numeric conversion. Entry
// texts come from file names and typing: such a text gets its '%' doubled so it
// is never used as a format; any other text is shown as it is.
wxString literalTip(const wxString& text)
{
    if (!qelIsSafeValueFormat(text, false)) return text;
    wxString escaped = text;
    // For example "IR %d" becomes "IR %%d", which the formatter shows as "IR %d" again.
    escaped.Replace("%", "%%");
    return escaped;
}
}  // namespace

// The default form creates no window: the dynamic class macro and the XML handler build the object
// first and call Create on it later.
qelDropDown::qelDropDown() { initFields(); }

qelDropDown::qelDropDown(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                         const wxValidator& validator, const wxString& name)
    : qelControl(parent, id, pos, size, style | wxNO_BORDER | wxWANTS_CHARS, validator, name)
{
    initFields();
}

qelDropDown::~qelDropDown()
{
    selectTimer.Stop();
    // The expanded list is a child window and goes with its owner; it must not call back.
    if (popup) popup->owner = nullptr;
    // An open editor is detached before it is destroyed, so that no handler it still runs can
    // reach this half-destroyed control.
    if (nameEditor != nullptr) {
        nameEditor->owner = nullptr;
        nameEditor->Destroy();
    }
}

void qelDropDown::initFields()
{
    selection = -1;
    nextIndex = 0;
    allItemsPressed = previousPressed = nextPressed = false;
    editable = false;
    displayExtra = false;
    // Zero marks the text layout as unmeasured; the next composition then works out textHeight,
    // boxWidth, textWidth and textLeft.
    textHeight = 0;
    selectTimer.SetOwner(this, 502);
    useBackgroundCharacteristic = true;
    transferSaturation = 1.0f;
    transferContrast = 0.5f;
    captureOnPress = false;
    overlayImage.reset();
    allItemsIcon.reset();
    previousIcon.reset();
    nextIcon.reset();
    popup = nullptr;
    // The face is drawn also without skin images.
    bitmapsLoaded = true;
}

void qelDropDown::reset() { initFields(); }

int qelDropDown::AppendWithPath(const wxString& text, const wxString& path, int extra, bool select)
{
    const int index = append(text, path, extra);
    if (select) {
        // doSelectArrayIndex wants a position in entries, not the index that append returned, so
        // the last position is computed here.
        doSelectArrayIndex(static_cast<int>(entries.size()) - 1, false);
        refreshControl(true);
    }
    return index;
}

int qelDropDown::AppendRegular(const wxString& text, int extra, bool select)
{
    return AppendWithPath(text, wxString(), extra, select);
}

bool qelDropDown::Clear()
{
    clear();
    doSelectArrayIndex(-1, false);
    refreshControl(false);
    return true;
}

namespace {

// Shared tail of the SelectBy methods: the lower-case search sets the selection, then
// doSelectArrayIndex is run on it to bring the tip in line. The result tells whether anything is
// selected afterwards, which is not the same as whether this search matched.
template <typename Select>
bool selectAndShow(qelDropDown* dropDown, Select select)
{
    const bool found = select();
    if (found) dropDown->doSelectArrayIndex(dropDown->selection, false);
    dropDown->refreshControl(true);
    return dropDown->hasSelection();
}

}  // namespace

bool qelDropDown::SelectByIndex(int index)
{
    return selectAndShow(this, [&] { return selectByIndex(index); });
}

bool qelDropDown::SelectByString(const wxString& text)
{
    return selectAndShow(this, [&] { return selectByString(text); });
}

bool qelDropDown::SelectByExtra(int extra)
{
    return selectAndShow(this, [&] { return selectByExtra(extra); });
}

bool qelDropDown::SelectByPath(const wxString& path)
{
    return selectAndShow(this, [&] { return selectByPath(path); });
}

bool qelDropDown::UnselectWithString(const wxString& text)
{
    unselectWithString(text);
    refreshControl(true);
    return true;
}

void qelDropDown::setEditable(bool on)
{
    editable = on;
    refreshControl(false);
}

void qelDropDown::setDisplayExtra(bool on)
{
    displayExtra = on;
    refreshControl(false);
}

// Selects by position in entries, with -1 for no selection. The selection moves whatever clearTip
// says; the flag only decides whether the tip shows the new text or is emptied. It neither
// repaints nor notifies the parent, so callers do that themselves.
void qelDropDown::doSelectArrayIndex(int position, bool clearTip)
{
    const wxString tip = literalTip(selectPosition(position));
    setToolTip(clearTip ? wxString() : tip, false);
}

// Hands over the path of a file picked outside the list once: the swap leaves the member empty, so
// a second call returns an empty string.
wxString qelDropDown::takePickedOutsideList()
{
    wxString picked;
    picked.swap(pickedOutsideList);
    return picked;
}

// The event is queued, not handled here, so the parent reacts after the current mouse or timer
// handler has returned. Without a parent nothing is sent.
void qelDropDown::postEventNewItem()
{
    if (!GetParent()) return;
    wxCommandEvent event(wxEVT_COMMAND_COMBOBOX_SELECTED, GetId());
    GetParent()->GetEventHandler()->AddPendingEvent(event);
}

// Unlike postEventNewItem this runs the parent's handler before returning, so the edited text must
// already be in the list when it is called.
void qelDropDown::sendEventItemEdited()
{
    if (!GetParent()) return;
    wxCommandEvent event(wxEVT_COMMAND_TEXT_UPDATED, GetId());
    event.SetEventObject(this);
    GetParent()->GetEventHandler()->ProcessEvent(event);
}

void qelDropDown::OnSelectedItem(wxCommandEvent&)
{
    qlsLogAllFields(kSource, __LINE__, QLS_VERBOSE, "User selected item %d from the list", pendingSelection);
    removeTip();
    selectTimer.Stop();
    // The one-shot wait restarts with each pick: two picks within 100 ms give one selection change
    // and one event, for the later pendingSelection.
    selectTimer.StartOnce(100);
}

void qelDropDown::OnTimerSelectedItem(wxTimerEvent&)
{
    ossinScopeLog scope(kSource, __LINE__, "OnTimerSelectedItem");
    // The list may have been refilled since the pick: a stale position selects nothing.
    doSelectArrayIndex(pendingSelection, false);
    refreshControl(true);
    postEventNewItem();
}

bool qelDropDown::OnLoadBitmaps()
{
    // A loaded overlay stops a second load. Without an overlay file the icons are read again on
    // each call.
    if (overlayImage) return false;
    const wxSize size = GetSize();
    const wxString root = qelSkinRoot();
    const wxString overlayFile = wxString::Format("%s/%s/graph_overlay_%d.png", root, bitmapPath, type);
    if (wxFileExists(overlayFile)) {
        wxImage image;
        // The overlay is stretched to the control, so a control without a positive width and
        // height gets none.
        if (qelLoadSkinImage(overlayFile, image) && size.x > 0 && size.y > 0) {
            image.Rescale(size.x, size.y);
            overlayImage = std::make_unique<qelBitmap>(image);
        }
    }
    // The suffix picks the button: with type 3 the files are graph_icon_3.png for all items,
    // graph_icon_3b.png for previous and graph_icon_3c.png for next. A missing file leaves its
    // pointer as it was, and drawing skips null icons.
    struct Icon {
        const char* suffix;
        std::unique_ptr<qelBitmap>* target;
    } icons[] = {{"", &allItemsIcon}, {"b", &previousIcon}, {"c", &nextIcon}};
    for (const Icon& icon : icons) {
        const wxString file = wxString::Format("%s/%s/graph_icon_%d%s.png", root, bitmapPath, type, icon.suffix);
        if (wxFileExists(file)) *icon.target = std::make_unique<qelBitmap>(file, wxBITMAP_TYPE_ANY);
    }
    return true;
}

void qelDropDown::OnApplyHSLOnBitmaps()
{
    for (qelBitmap* image : {allItemsIcon.get(), previousIcon.get(), nextIcon.get(), overlayImage.get()})
        if (image) image->modulateHSL(hueModifier, saturationModifier, lightnessModifier, 1.0f);
}

// Shortens the text to textWidth as measured in the bitmap's current font, so the font must be set
// before the call.
void qelDropDown::PrintText(qelBitmap* bitmap, const wxString& text)
{
    const wxString shown = cutText(text, editable, textWidth, [bitmap](const wxString& candidate) {
        int w = 0, h = 0;
        bitmap->GetTextExtent(candidate, &w, &h);
        return w;
    });
    bitmap->DrawText(shown, textLeft, cachedHeight / 2 - textHeight / 2, 1.0f);
}

void qelDropDown::PrintExtra(qelBitmap* bitmap)
{
    const wxString text = hasSelection() ? wxString::Format("%d", selectedExtra()) : wxString("-");
    // This changes the font of the shared bitmap, so the entry text has to be drawn first; the
    // next composition sets size 12 and normal weight again.
    bitmap->fontSize = 14;
    bitmap->fontBold = true;
    int w = 0, h = 0;
    bitmap->GetTextExtent(text, &w, &h);
    bitmap->DrawText(text, boxWidth / 2 - w / 2, cachedHeight / 2 - h / 2, 1.0f);
}

bool qelDropDown::OnDoComposeBitmap()
{
    if (!composed) return false;
    qelBitmap& B = *composed;
    const int W = cachedWidth;
    const int H = cachedHeight;
    std::unique_ptr<qelBitmap> background;
    // Keeps the picture from before drawing. At the end it is blended back over the face: an
    // opacity of 0.7 lays the old picture on top at 0.3.
    if (drawingOpacity != 1.0f) background = std::make_unique<qelBitmap>(composed);
    B.fontSize = 12;
    B.fontBold = false;
    const wxColour foreground = GetForegroundColour();
    const wxColour back = GetBackgroundColour();
    B.textColour = hasSelection() || !displayText.empty() ? foreground
                                                          : qelBitmap::getBlendedColor(foreground, back, 0.5f);
    // Measured once and then kept. The 48 is the 32 pixels of buttons plus 8 on either side of the
    // text: an editable control with W = 200 and H = 24 gets a box of 24, text from x = 32 and a
    // text width of 128, ending at 160, 8 short of the buttons at 168.
    if (textHeight == 0) {
        int w = 0;
        B.GetTextExtent("O", &w, &textHeight);
        boxWidth = editable ? H : 0;
        textWidth = W - boxWidth - 48;
        textLeft = boxWidth + 8;
    }
    B.set(back, 0, 0, W, H, 0.75f);
    if (hasSelection())
        PrintText(&B, selectedText());
    else if (!displayText.empty())
        PrintText(&B, displayText);
    else
        PrintText(&B, "-");
    if (boxWidth > 0) PrintExtra(&B);

    const int count = static_cast<int>(entries.size());
    if (count > 0) {
        const auto centred = [&B](const qelBitmap* icon, int cx, int cy) {
            if (icon && icon->Ok()) B.normal(icon, cx - icon->GetWidth() / 2, cy - icon->GetHeight() / 2, 1.0f);
        };
        centred(allItemsIcon.get(), W - 24, H / 2);
        // An arrow is drawn only where a step exists: of three entries, position 0 shows next
        // alone and position 2 previous alone. With no selection neither shows, though a press on
        // next then selects position 0.
        if (selection > 0) centred(previousIcon.get(), W - 8, H / 4);
        if (selection != -1 && selection < count - 1) centred(nextIcon.get(), W - 8, 3 * H / 4);
    }
    if (overlayImage) B.normal(overlayImage.get(), 0, 0, 1.0f);
    B.DrawEtchedRectangle(wxRect(0, 0, W - 32, H + 1), -96);
    B.DrawEtchedRectangle(wxRect(W - 32, 0, 16, H + 1), allItemsPressed ? 96 : -96);
    B.DrawEtchedRectangle(wxRect(W - 16, 0, 16, H / 2 + 1), previousPressed ? 96 : -96);
    B.DrawEtchedRectangle(wxRect(W - 16, H / 2, 16, H / 2 + 1), nextPressed ? 96 : -96);
    if (background) B.normal(background.get(), 0, 0, 1.0f - drawingOpacity);
    return true;
}

// The caller sets nextPressed or previousPressed first, so that this refresh draws the button
// sunk; OnLUpControl clears the flags. The caller also checks the range.
void qelDropDown::stepTo(int position)
{
    doSelectArrayIndex(position, true);
    removeTip();
    refreshControl(true);
    postEventNewItem();
    simulateButtonUp(250);
}

void qelDropDown::OnLDownControl(wxMouseEvent& event)
{
    const int count = static_cast<int>(entries.size());
    switch (qelDropDownHitTest(event.GetX(), event.GetY(), cachedWidth, cachedHeight, boxWidth)) {
    case qelDropDownZone::TextField:
        startUserEdit();
        break;
    case qelDropDownZone::AllItems:
        if (count > 0) {
            // Only the flag is set here; OnLUpControl reads it and opens the list.
            allItemsPressed = true;
            refreshControl(true);
            simulateButtonUp(250);
        } else {
            simulateButtonUp(25);
        }
        break;
    case qelDropDownZone::Next:
        if (selection + 1 < count) {
            nextPressed = true;
            stepTo(selection + 1);
        } else {
            simulateButtonUp(25);
        }
        break;
    case qelDropDownZone::Previous:
        if (selection - 1 >= 0) {
            previousPressed = true;
            stepTo(selection - 1);
        } else {
            simulateButtonUp(25);
        }
        break;
    case qelDropDownZone::Elsewhere:
        refreshControl(true);
        break;
    }
}

void qelDropDown::OnLUpControl(wxMouseEvent&)
{
    // The flag is saved before clearing because the repaint must show the buttons raised. Clearing
    // it first also means that another release arriving while the modal selector is open does not
    // open a second one.
    const bool wasAllItems = allItemsPressed;
    allItemsPressed = previousPressed = nextPressed = false;
    refreshControl(true);
    if (!wasAllItems) return;
    ossinScopeLog scope(kSource, __LINE__, "OnLUpControl");
    removeTip();
    if (popup) {
        popup->Destroy();
        popup = nullptr;
    }
    // Without a directory the entries are shown in the expanded list; with one, the user picks a
    // wav or ewav file in a modal selector.
    if (directory.empty()) {
        popup = new qelDropDownExpanded2();
        popup->Setup(this);
        popup->Show();
        popup->SetFocus();
        return;
    }
    qelFileSelector selector(this, 10000, wxGetTranslation("File Selector"), wxDefaultPosition, wxDefaultSize,
                             wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL);
    wxArrayString suffixes;
    suffixes.push_back("wav");
    suffixes.push_back("ewav");
    selector.SetupLoad(directory, pickerFolder, suffixes, "Please pick Impulse Response");
    selector.ShowModal();
    pickerFolder = selector.lastFolder;
    // Emptied before the result is looked at, so a cancelled dialog leaves no earlier outside file
    // waiting for takePickedOutsideList.
    pickedOutsideList.clear();
    if (!selector.GetResult().empty()) {
        pickedFile = selector.GetResult();
        // A typed path may name a file the list does not hold: it is shown as the
        // list's text, and the owner takes it as a file from elsewhere.
        if (!SelectByPath(GetFilePickedFromPath(true))) {
            UnselectWithString(pickedFile);
            pickedOutsideList = pickedFile;
        }
        removeTip();
        postEventNewItem();
        simulateButtonUp(250);
    }
}

void qelDropDown::OnMouseMoveControl(wxMouseEvent& event)
{
    const int x = event.GetX();
    const int y = event.GetY();
    const int W = cachedWidth;
    const int H = cachedHeight;
    setToolTip(wxString(), false);
    // With W = 200 the all-items strip is x 169 to 183 and the arrows x 185 to 199, split into
    // previous and next at half the height.
    const bool allItems = W - 32 < x && x < W - 16;
    const bool arrows = W - 16 < x && x < W;
    if (editable && hasSelection()) {
        if (y <= 0 || y >= H) {
            SetCursor(wxNullCursor);
            return;
        }
        if (boxWidth < x && x < W - 32) {
            setToolTip(literalTip(selectedText()), false);
            SetCursor(wxCursor(wxCURSOR_IBEAM));
            return;
        }
        SetCursor(wxNullCursor);
        if (allItems) setToolTip("All items...", false);
        if (arrows) setToolTip(y >= H / 2 ? "Next" : "Previous", false);
        return;
    }
    SetCursor(wxNullCursor);
    if (allItems)
        setToolTip("All items...", false);
    else if (arrows)
        setToolTip(y >= H / 2 ? "Next" : "Previous", false);
    else if (hasSelection())
        setToolTip(literalTip(selectedText()), false);
}

void qelDropDown::OnDoubleClickControl(wxMouseEvent& event)
{
    if (qelDropDownHitTest(event.GetX(), event.GetY(), cachedWidth, cachedHeight, boxWidth) ==
        qelDropDownZone::TextField)
        startUserEdit();
}

void qelDropDown::startUserEdit()
{
    // One editor at a time, and only for a selected entry of an editable control that has a
    // parent.
    if (nameEditor != nullptr || !hasSelection() || entries.empty() || !editable || GetParent() == nullptr) return;
    removeTip();
    // The editor works on a copy: the list may be refilled while it is open, so the
    // text goes back only to the same entry.
    editPosition = selection;
    editOriginal = entries[static_cast<size_t>(selection)];
    nameEditor = new qelDropDownEditable(this, editOriginal.text);
}

bool qelDropDown::finishUserEdit(bool keep)
{
    if (nameEditor == nullptr) return false;
    qelDropDownEditable* editor = nameEditor;
    // Cleared before the editor is hidden: if hiding it leads back into this method, the nested
    // call finds no editor and returns false instead of finishing twice.
    nameEditor = nullptr;
    const wxString edited = editor->GetValue();
    editor->owner = nullptr;
    editor->Hide();
    // It may be inside one of its own handlers now.
    wxTheApp->ScheduleForDestruction(editor);
    refreshControl(true);
    // The order of the tests matters: the entry is written only for a kept and changed text, and
    // the parent hears of it only if writeBackEdit accepted the entry as still the same.
    if (keep && edited != editOriginal.text && writeBackEdit(editPosition, editOriginal, edited)) sendEventItemEdited();
    return true;
}

qelDropDownXmlHandler::qelDropDownXmlHandler() : qelControlXmlHandler("qelDropDown") {}

wxObject* qelDropDownXmlHandler::DoCreateResource()
{
    // An instance supplied by the resource loader is filled in; otherwise a new control is made.
    // Either way Create comes before the properties, since the default constructor makes no
    // window.
    qelDropDown* control = dynamic_cast<qelDropDown*>(m_instance);
    if (!control) control = new qelDropDown();
    long style = HasParam("style") ? GetStyle("style", 0) : 0;
    control->Create(m_parentAsWindow, GetID(), GetPosition(), GetSize(), style | wxWANTS_CHARS, wxDefaultValidator,
                    "control");
    wxString t;
    bool b;
    readSkin(control);
    if (text("HSL_MODIFIERS", t)) control->setHSLModifiers(t);
    if (HasParam("qelToolTip")) control->setToolTip(GetText("qelToolTip"), false);
    if (boolean("Editable", b)) control->setEditable(b);
    if (boolean("Extra", b)) control->setDisplayExtra(b);
    finish(control);
    return control;
}
