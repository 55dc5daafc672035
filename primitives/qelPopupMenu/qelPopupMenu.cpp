// Owner-drawn popup menu.
#include "primitives/qelPopupMenu/qelPopupMenu.h"

#include "primitives/qelBase/qelLog.h"

#include <wx/dcclient.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include <algorithm>

namespace {
const char* const kSource = "primitives/qelPopupMenu/qelPopupMenu";
constexpr int kWatchTimerId = 501;
constexpr int kFontSize = 14;

// The heights also tell the kinds apart: tests for a height above 2 elsewhere in the class mean "a
// real item". A taller separator would become hoverable and pressable unless those tests change
// too.
int rowHeight(const wxMenuItem* item)
{
    switch (item->GetKind()) {
    case wxITEM_NORMAL:
    case wxITEM_CHECK:
        return 26;
    case wxITEM_SEPARATOR:
        return 2;
    default:
        return 0;
    }
}

int textWidth(const wxString& text)
{
    // A one-pixel bitmap is enough, as it serves only to measure. The font size must match the one
    // used for drawing in SetupInternal, or labels would not fit their rows.
    qelBitmap measure(1, 1);
    measure.fontSize = kFontSize;
    int w = 0;
    measure.GetTextExtent(text, &w, nullptr);
    return w;
}
}  // namespace

// Left and right buttons act alike. The erase handler does nothing because OnPaint covers the
// whole window, which avoids flicker.
wxBEGIN_EVENT_TABLE(qelPopupMenu, wxPopupWindow)
    EVT_MOTION(qelPopupMenu::OnMouseMove)
    EVT_LEFT_UP(qelPopupMenu::OnMouseUp)
    EVT_RIGHT_UP(qelPopupMenu::OnMouseUp)
    EVT_CLOSE(qelPopupMenu::OnClose)
    EVT_TIMER(kWatchTimerId, qelPopupMenu::OnTimer)
    EVT_PAINT(qelPopupMenu::OnPaint)
    EVT_ERASE_BACKGROUND(qelPopupMenu::OnErase)
    EVT_RIGHT_DOWN(qelPopupMenu::OnMouseClick)
    EVT_LEFT_DOWN(qelPopupMenu::OnMouseClick)
    EVT_KILL_FOCUS(qelPopupMenu::OnLostFocus)
wxEND_EVENT_TABLE()

qelPopupMenu::qelPopupMenu() { ossinScopeLog scope(kSource, __LINE__, "qelPopupMenu"); }

qelPopupMenu::~qelPopupMenu()
{
    ossinScopeLog scope(kSource, __LINE__, "~qelPopupMenu");
    watchTimer.Stop();
    // Submenus belong to the top wxMenu, so the root level alone deletes; deleting at each level
    // would free them twice. A popup that was never set up has a null root and deletes nothing.
    if (root == this) delete menu;
}

int qelPopupMenu::labelWidth(wxMenu* m)
{
    int widest = 0;
    bool submenu = false;
    for (const wxMenuItem* item : m->GetMenuItems()) {
        widest = std::max(widest, textWidth(wxMenuItem::GetLabelText(item->GetItemLabel())));
        submenu = submenu || item->GetSubMenu();
    }
    return submenu ? widest + textWidth(">") : widest;
}

// Items without height still get a rectangle, which keeps row indexes equal to menu positions for
// FindItemByPosition. A normal item, a separator and a check item start at 0, 26 and 28 and end at
// 54.
std::vector<wxRect> qelPopupMenu::layoutRows(wxMenu* m, int width)
{
    std::vector<wxRect> rects;
    int y = 0;
    for (const wxMenuItem* item : m->GetMenuItems()) {
        const int h = rowHeight(item);
        rects.emplace_back(0, y, width, h);
        y += h;
    }
    return rects;
}

// Draws the whole level twice, plain and highlighted, so that hovering needs no text drawing.
// Labels, check marks and enabled states are therefore those at the time of opening. A null
// rootMenu makes this popup the root, which owns the menu and runs the timer.
void qelPopupMenu::SetupInternal(wxWindow* parent, wxWindow* ownerWindow, qelPopupMenu* rootMenu, wxMenu* m)
{
    Create(parent, wxBORDER_NONE);
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    menu = m;
    owner = ownerWindow;
    childPopup = nullptr;
    pressedIndex = openSubmenuIndex = -1;
    mousePosition = wxPoint(-1, -1);
    root = rootMenu ? rootMenu : this;

    const int W = labelWidth(menu);
    itemRects = layoutRows(menu, W + 12);
    // GetBottom is the last row's own pixel, hence the + 1. At least one pixel is kept for a menu
    // with no visible rows, since a bitmap needs a height.
    const int H = itemRects.empty() ? 1 : std::max(1, itemRects.back().GetBottom() + 1);

    normalImage = std::make_unique<qelBitmap>(W + 12, H);
    highlightImage = std::make_unique<qelBitmap>(W + 12, H);
    normalImage->set(wxSystemSettings::GetColour(wxSYS_COLOUR_MENU), 0, 0, 10000, 10000, 1.0f);
    normalImage->textColour = wxSystemSettings::GetColour(wxSYS_COLOUR_MENUTEXT);
    normalImage->fontSize = kFontSize;
    normalImage->drawFrame(wxColour(0, 0, 0));
    highlightImage->set(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT), 0, 0, 10000, 10000, 1.0f);
    highlightImage->textColour = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT);
    highlightImage->fontSize = kFontSize;
    const wxColour disabled(128, 128, 128);

    size_t index = 0;
    for (const wxMenuItem* item : menu->GetMenuItems()) {
        const wxRect& row = itemRects[index++];
        if (row.height == 0) continue;  // kinds without a row draw nothing
        if (item->IsSeparator()) {
            for (qelBitmap* picture : {normalImage.get(), highlightImage.get()})
                picture->DrawEtchedRectangle(wxRect(3, row.y + row.height - 1, W + 12 - 5, 2), disabled, true);
            continue;
        }
        const wxString label = wxMenuItem::GetLabelText(item->GetItemLabel());
        for (qelBitmap* picture : {normalImage.get(), highlightImage.get()}) {
            // Kept and put back after the item; otherwise one disabled item would turn the labels
            // after it grey.
            const wxColour text = picture->textColour;
            if (!item->IsEnabled()) picture->textColour = disabled;
            picture->DrawText(label, 6, row.y + 6, 1.0f);
            if (item->GetSubMenu())
                picture->DrawText(">", W - textWidth(">"), row.y + row.height / 2 - kFontSize / 2, 1.0f);
            if (item->IsCheckable() && item->IsChecked())
                picture->fillBox(picture->textColour, 1, row.y + row.height / 2 - 2, 5, row.y + row.height / 2 + 2);
            picture->textColour = text;
        }
    }

    const wxPoint mouse = wxGetMousePosition();
    if (root == this) {
        // The offset puts the pointer just inside the first row. If the popup opened clear of the
        // pointer, the watch timer would close it at its first tick.
        Position(mouse + wxPoint(-2, -6), wxSize(0, 0));
    } else {
        const wxRect parentRect = parent->GetScreenRect();
        // Overlaps the parent by two pixels, so the pointer can cross into the submenu without
        // leaving the chain.
        Position(wxPoint(parentRect.GetRight() + 1 - 2, mouse.y - 6), wxSize(0, 0));
    }
    SetSize(W + 12, H);
    // One timer on the root suffices, because its check walks through the open levels.
    if (root == this) {
        watchTimer.SetOwner(this, kWatchTimerId);
        watchTimer.Stop();
        watchTimer.Start(500);
    }
    Show();
}

// Answers -1 outside the visible rows, which includes the starting mouse position of (-1, -1).
int qelPopupMenu::rowAt(const wxPoint& position) const
{
    for (size_t i = 0; i < itemRects.size(); ++i)
        if (itemRects[i].height > 0 && itemRects[i].Contains(position)) return static_cast<int>(i);
    return -1;
}

// Closes from the deepest level upwards. The index is reset with the pointer, or openPopup would
// take the row for one still open and refuse to reopen it.
void qelPopupMenu::closeChild()
{
    if (!childPopup) return;
    childPopup->closeChild();
    childPopup->Hide();
    childPopup->Destroy();
    childPopup = nullptr;
    openSubmenuIndex = -1;
}

void qelPopupMenu::openPopup(int index)
{
    if (index < 0 || index >= static_cast<int>(itemRects.size()) || itemRects[index].height <= 2) return;
    // Movement within the row of an open submenu must not rebuild it. Another real row closes the
    // old child even if it has no submenu itself, while a separator leaves it open.
    if (index == openSubmenuIndex) return;
    closeChild();
    wxMenuItem* item = menu->FindItemByPosition(index);
    if (!item || !item->GetSubMenu() || !item->IsEnabled()) return;
    openSubmenuIndex = index;
    childPopup = new qelPopupMenu();
    // Passes on the same owner and root, so that a choice at any depth reaches the window that
    // asked and closes the whole chain.
    childPopup->SetupInternal(this, owner, root, item->GetSubMenu());
}

void qelPopupMenu::hover(const wxPoint& position)
{
    mousePosition = position;
    const int row = rowAt(position);
    if (row >= 0) openPopup(row);
    Refresh(false);
}

// Remembers the row for release, which chooses only when the button goes up on the row where it
// went down.
void qelPopupMenu::press()
{
    const int row = rowAt(mousePosition);
    pressedIndex = row >= 0 && itemRects[row].height > 2 ? row : -1;
}

bool qelPopupMenu::release()
{
    const int row = rowAt(mousePosition);
    if (row < 0 || itemRects[row].height <= 2 || row != pressedIndex) return false;
    const wxMenuItem* item = menu->FindItemByPosition(row);
    // Disabled items and submenu titles are not chosen.
    if (!item || !item->IsEnabled() || item->GetSubMenu()) return false;
    if (owner) {
        // Queued and not handled here, so the command runs after the menu has begun to close. The
        // id is copied into the event beforehand, as closing leads to the deletion of the menu
        // that holds the item. QueueEvent takes over the event.
        wxCommandEvent* event = new wxCommandEvent(wxEVT_MENU, item->GetId());
        event->SetEventObject(owner);
        owner->GetEventHandler()->QueueEvent(event);
    }
    closeParentMenu();
    return true;
}

void qelPopupMenu::closeParentMenu()
{
    if (root) root->Close(true);
}

bool qelPopupMenu::isCursorWithinAnyPopupWindow() const
{
    const wxPoint mouse = wxGetMousePosition();
    for (const qelPopupMenu* level = root; level; level = level->childPopup)
        if (level->GetScreenRect().Contains(mouse)) return true;
    return false;
}

void qelPopupMenu::OnMouseMove(wxMouseEvent& event) { hover(event.GetPosition()); }

void qelPopupMenu::OnMouseClick(wxMouseEvent&) { press(); }

void qelPopupMenu::OnMouseUp(wxMouseEvent&) { release(); }

void qelPopupMenu::OnTimer(wxTimerEvent&)
{
    if (!isCursorWithinAnyPopupWindow()) closeParentMenu();
}

// Focus going to no known window arrives as null, matches no level and closes the menu.
void qelPopupMenu::OnLostFocus(wxFocusEvent& event)
{
    // A submenu taking the focus must not close its own chain.
    wxWindow* gaining = event.GetWindow();
    for (const qelPopupMenu* level = root; level; level = level->childPopup)
        if (gaining == level) return;
    closeParentMenu();
}

void qelPopupMenu::OnClose(wxCloseEvent&)
{
    ossinScopeLog scope(kSource, __LINE__, "OnClose");
    // Hiding or closing a level can bring focus events that ask for another close; the flag lets
    // the teardown run once.
    if (closing) return;
    closing = true;
    watchTimer.Stop();
    if (childPopup) {
        // The child's own OnClose does the same for its child, so the chain unwinds to its end.
        childPopup->Close(false);
        childPopup = nullptr;
    }
    Hide();
    Destroy();
}

void qelPopupMenu::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    if (!normalImage || !highlightImage) return;
    qelBitmap shown(normalImage.get());
    const int row = rowAt(mousePosition);
    if (row >= 0 && itemRects[row].height > 2) {
        const wxRect& r = itemRects[row];
        // Copies the highlighted row, inset by two pixels on each side, so the black frame of the
        // plain picture stays visible. For a second row at 26 this starts at y 28 and is 22 high.
        shown.fastBlit2(highlightImage.get(), r.x + 2, r.y + 2, r.width - 4, r.height - 4, r.x + 2, r.y + 2);
    }
    dc.DrawBitmap(shown.toWxBitmap(), 0, 0, false);
}

// Returns while the menu is still open. The popup destroys itself in OnClose, and its destructor
// then deletes the menu; if either argument is null, the menu is deleted at once.
void PopupMenuWrapper(wxWindow* window, wxMenu* menu)
{
    if (!window || !menu) {
        delete menu;
        return;
    }
    qelPopupMenu* popup = new qelPopupMenu();
    popup->SetupInternal(window, window, nullptr, menu);
}

void PopupMenuNonNative(wxWindow* window, wxMenu* menu) { PopupMenuWrapper(window, menu); }

void PopupMenuNative(wxWindow* window, wxMenu* menu)
{
    // PopupMenu returns after the user has dismissed the menu, so deleting it next is in order.
    if (window && menu) window->PopupMenu(menu);
    delete menu;
}
