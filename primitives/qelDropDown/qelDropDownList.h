// Entries, selection and geometry of the drop-down list and its popup, kept apart
// from the windows so the list logic runs and is tested without a display.
#pragma once

#include <wx/string.h>

#include <functional>
#include <vector>

struct dd_content {
    int index = 0;    // sequence number given on append
    wxString text;
    int extra = 0;    // the caller's value (a program or bank number, for instance)
    wxString path;    // file path relative to the list's folder; empty for plain lists
};

struct qelDropDownRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

struct dd_content_expanded : dd_content {
    int entryPosition = 0;  // array position of the row's entry in the drop-down
    qelDropDownRect rowRect;
};

using arrayDDcontent = std::vector<dd_content>;
using arrayDDcontentExpanded = std::vector<dd_content_expanded>;

class qelDropDownList {
public:
    arrayDDcontent entries;
    int nextIndex = 0;
    int selection = -1;         // array position, -1 for none
    int pendingSelection = -1;  // position picked in the popup, applied later
    wxString displayText;       // shown while nothing is selected
    wxString directory;         // folder the paths are relative to; ends with '/' when set

    int append(const wxString& text, const wxString& path, int extra);
    void clear();
    bool selectByIndex(int index);
    bool selectByString(const wxString& text);
    bool selectByExtra(int extra);
    bool selectByPath(const wxString& path);
    void unselectWithString(const wxString& text);

    bool hasSelection() const { return selection >= 0 && selection < static_cast<int>(entries.size()); }
    wxString selectedPath() const { return hasSelection() ? entries[static_cast<size_t>(selection)].path : wxString(); }
    wxString selectedText() const { return hasSelection() ? entries[static_cast<size_t>(selection)].text : wxString(); }
    int selectedExtra() const { return hasSelection() ? entries[static_cast<size_t>(selection)].extra : 0; }

    // Selects a position (-1 or out of range: nothing) and answers the tip text
    // (the entry's own text, "Available items" or "No items").
    wxString selectPosition(int position);
    // Applies the pending popup pick when it still designates an entry; a stale
    // position (the list was refilled meanwhile) selects nothing. Answers the tip text.
    wxString applyPendingSelection();

    void correspondsToDirectory(const wxString& folder);
    // The picked file, relative to `directory` when asked (empty when it does not lie below it).
    wxString filePickedFromPath(const wxString& picked, bool relative) const;

    // Writes an edited text back to the entry at `position` only when that entry
    // still carries the sequence number `entryIndex`; false otherwise.
    bool writeBackEdit(int position, int entryIndex, const wxString& text);
    // The same, where a list refilled during the edit that lists the same entry
    // again at that place (same text and extra value: a new bank just named by
    // its owner's refresh) also takes the text.
    bool writeBackEdit(int position, const dd_content& original, const wxString& text);

    // Paths compare upper-cased with '/' taken as '\'.
    static bool pathsMatch(const wxString& a, const wxString& b);
    // The text cut to fit `width`: its start kept for editable lists, its end
    // otherwise; "..." when nothing fits.
    static wxString cutText(const wxString& text, bool editable, int width,
                            const std::function<int(const wxString&)>& measure);

private:
    template <typename Match>
    bool selectFirst(Match match);
};

// Zones of the closed drop-down for a pointer at (x, y) in a W x H control.
enum class qelDropDownZone { TextField, AllItems, Next, Previous, Elsewhere };
qelDropDownZone qelDropDownHitTest(int x, int y, int width, int height, int boxWidth);

// Layout of the popup list: at most 15 rows of 16 pixels, 300 pixels wide.
class qelDropDownPopupLayout {
public:
    static constexpr int kWidth = 300;
    static constexpr int kRowHeight = 16;
    static constexpr int kMaxRows = 15;

    arrayDDcontentExpanded rows;
    int selectedRow = -1;
    int hoverRow = -1;
    bool paged = false;
    int firstRow = 0;
    int rowsPerPage = 0;
    int margin = 4;
    int scrollBarWidth = 0;
    qelDropDownRect thumbRect;

    // Copies the entries (sorted by extra value when `byExtra`) and places the
    // page so the selected entry sits in its middle where the list allows.
    void setup(const arrayDDcontent& entries, int selection, bool byExtra);
    int width() const { return kWidth; }
    int height() const { return rowsPerPage * kRowHeight + 2 * margin; }
    int rowCount() const { return static_cast<int>(rows.size()); }

    // Row rectangles of the shown page (others get width 0) and the thumb.
    void layoutPage();
    void computeThumb();
    // Moves the page, limited to the list.
    void setFirstRow(int row);
    void wheel(int rotation, int delta);
    void dragTo(int y, int dragFromY, int dragFromRow);
    // First row containing the point, or -1.
    int rowAt(int x, int y) const;
};
