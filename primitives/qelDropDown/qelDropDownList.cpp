/*
 * Keeps the entries and selection of a drop-down and computes the geometry of its field and popup,
 * without touching a window. A selection is a position in entries, -1 meaning none, while an
 * entry's index is a running number that tells it apart from later entries at the same position.
 * The popup layout copies the entries into rows, which may be sorted, and each row remembers its
 * entry's position. Its setup comes first, then layoutPage after each change of firstRow, since
 * hit tests use the rectangles made there.
 */
#include "primitives/qelDropDown/qelDropDownList.h"

#include <algorithm>

int qelDropDownList::append(const wxString& text, const wxString& path, int extra)
{
    dd_content entry;
    entry.index = nextIndex++;
    entry.text = text;
    entry.extra = extra;
    entry.path = path;
    entries.push_back(entry);
    return entry.index;
}

// nextIndex keeps counting, so entries appended later do not reuse the index of a removed one;
// writeBackEdit relies on this.
void qelDropDownList::clear()
{
    entries.clear();
    selection = -1;
}

// Drops the old selection before searching, so a failed search leaves nothing selected. With
// duplicates the first match wins.
template <typename Match>
bool qelDropDownList::selectFirst(Match match)
{
    selection = -1;
    displayText.clear();
    for (size_t i = 0; i < entries.size(); ++i)
        if (match(entries[i])) {
            selection = static_cast<int>(i);
            return true;
        }
    return false;
}

bool qelDropDownList::selectByIndex(int index)
{
    return selectFirst([index](const dd_content& e) { return e.index == index; });
}

bool qelDropDownList::selectByString(const wxString& text)
{
    return selectFirst([&text](const dd_content& e) { return e.text == text; });
}

bool qelDropDownList::selectByExtra(int extra)
{
    return selectFirst([extra](const dd_content& e) { return e.extra == extra; });
}

bool qelDropDownList::selectByPath(const wxString& path)
{
    return selectFirst([&path](const dd_content& e) { return pathsMatch(e.path, path); });
}

void qelDropDownList::unselectWithString(const wxString& text)
{
    selection = -1;
    displayText = text;
}

// A position out of range deselects and yields a prompt instead of an entry's text: position 5 in
// a list of 3 gives "Available items".
wxString qelDropDownList::selectPosition(int position)
{
    selection = position >= 0 && position < static_cast<int>(entries.size()) ? position : -1;
    if (entries.empty()) return "No items";
    if (selection < 0) return "Available items";
    return entries[static_cast<size_t>(selection)].text;
}

wxString qelDropDownList::applyPendingSelection() { return selectPosition(pendingSelection); }

void qelDropDownList::correspondsToDirectory(const wxString& folder)
{
    directory = folder;
    // The closing separator makes the prefix test in filePickedFromPath stop at a folder boundary:
    // "maps" becomes "maps/", which "maps2/a.txt" does not start with, while "maps/a.txt" gives
    // "a.txt".
    if (!directory.empty() && !directory.EndsWith("/") && !directory.EndsWith("\\")) directory += "/";
}

wxString qelDropDownList::filePickedFromPath(const wxString& picked, bool relative) const
{
    if (!relative) return picked;
    if (directory.empty() || !picked.StartsWith(directory)) return wxString();
    return picked.Mid(directory.length());
}

bool qelDropDownList::writeBackEdit(int position, int entryIndex, const wxString& text)
{
    if (position < 0 || position >= static_cast<int>(entries.size())) return false;
    dd_content& entry = entries[static_cast<size_t>(position)];
    // The list may have changed during the edit; the index shows whether the position still holds
    // the same entry.
    if (entry.index != entryIndex) return false;
    entry.text = text;
    return true;
}

// Also accepts a list that was cleared and filled again with the same content. Indexes 0 to 2 then
// become 3 to 5, so the index test fails, but an entry with the old text and extra at the old
// position still takes the new name.
bool qelDropDownList::writeBackEdit(int position, const dd_content& original, const wxString& text)
{
    if (writeBackEdit(position, original.index, text)) return true;
    if (position < 0 || position >= static_cast<int>(entries.size())) return false;
    dd_content& entry = entries[static_cast<size_t>(position)];
    if (entry.text != original.text || entry.extra != original.extra) return false;
    entry.text = text;
    return true;
}

// Ignores case and the kind of slash, so "a/b.TXT" matches "A\b.txt".
bool qelDropDownList::pathsMatch(const wxString& a, const wxString& b)
{
    wxString left = a.Upper();
    wxString right = b.Upper();
    left.Replace("/", "\\");
    right.Replace("/", "\\");
    return left.CmpNoCase(right) == 0;
}

wxString qelDropDownList::cutText(const wxString& text, bool editable, int width,
                                  const std::function<int(const wxString&)>& measure)
{
    const size_t n = text.length();
    wxString candidate = text;
    // Starts with the whole text and then keeps one character less each time, down to none. An
    // editable list keeps the beginning, others the end: if five equally wide characters fit,
    // "abcdef" becomes "ab..." or "...ef". When not even the dots fit, they are returned anyway.
    for (size_t i = n + 1; i-- > 0;) {
        if (i == n)
            candidate = text;
        else
            candidate = editable ? text.Left(i) + "..." : "..." + text.Right(i);
        if (measure(candidate) <= width) return candidate;
    }
    return "...";
}

// The two button columns take the last 32 pixels: at width 200, x 169 to 183 is AllItems and 185
// to 199 is Previous or Next, split at half the height.
qelDropDownZone qelDropDownHitTest(int x, int y, int width, int height, int boxWidth)
{
    if (boxWidth < x && x < width - 32 && 0 < y && y < height) return qelDropDownZone::TextField;
    if (width - 32 < x && x < width - 16) return qelDropDownZone::AllItems;
    if (width - 16 < x && x < width) return y > height / 2 ? qelDropDownZone::Next : qelDropDownZone::Previous;
    return qelDropDownZone::Elsewhere;
}

void qelDropDownPopupLayout::setup(const arrayDDcontent& entries, int selection, bool byExtra)
{
    rows.clear();
    for (size_t i = 0; i < entries.size(); ++i) {
        dd_content_expanded row;
        static_cast<dd_content&>(row) = entries[i];
        row.entryPosition = static_cast<int>(i);
        rows.push_back(row);
    }
    // A stable sort keeps entries with equal extras in their list order.
    if (byExtra && rows.size() >= 2)
        std::stable_sort(rows.begin(), rows.end(),
                         [](const dd_content_expanded& a, const dd_content_expanded& b) { return a.extra < b.extra; });

    rowsPerPage = std::min(rowCount(), kMaxRows);
    margin = 4;
    paged = rowsPerPage != rowCount();
    selectedRow = -1;
    // Sorting may have moved the selected entry, so its row is found through entryPosition.
    for (int r = 0; r < rowCount(); ++r)
        if (rows[static_cast<size_t>(r)].entryPosition == selection) {
            selectedRow = r;
            break;
        }
    hoverRow = -1;
    // Puts the selection near the middle of the page; rowsPerPage must be known by now. With 40
    // rows and 15 per page, row 20 gives firstRow 13, while row 38 would give 31 and is held at
    // 25.
    setFirstRow(selectedRow - rowsPerPage / 2);
    thumbRect = qelDropDownRect();
    scrollBarWidth = paged ? 12 : 0;
}

void qelDropDownPopupLayout::setFirstRow(int row)
{
    if (row < 0) row = 0;
    if (row > rowCount() - rowsPerPage) row = rowCount() - rowsPerPage;
    firstRow = std::max(row, 0);
}

void qelDropDownPopupLayout::layoutPage()
{
    // Rows off the page must not keep an old rectangle, or rowAt could find them.
    for (dd_content_expanded& row : rows) row.rowRect.width = 0;
    for (int r = 0; r < rowsPerPage; ++r) {
        const int i = firstRow + r;
        if (i >= rowCount()) break;
        rows[static_cast<size_t>(i)].rowRect = {0, margin + kRowHeight * r, kWidth - scrollBarWidth, kRowHeight};
    }
    computeThumb();
}

void qelDropDownPopupLayout::computeThumb()
{
    if (!paged || rowCount() == 0) {
        thumbRect = qelDropDownRect();
        return;
    }
    const int trackHeight = rowsPerPage * kRowHeight;
    const float n = static_cast<float>(rowCount());
    // Thumb and track stand in the same ratio as page and list: 30 rows, 15 per page and a track
    // of 240 give a length of 120, and firstRow 15 starts it at 120.
    int start = static_cast<int>(static_cast<float>(firstRow) / n * static_cast<float>(trackHeight));
    const int length = static_cast<int>(static_cast<float>(trackHeight) * (static_cast<float>(rowsPerPage) / n));
    if (start + length > trackHeight) start = trackHeight - length;
    thumbRect = {kWidth - 12, margin + start, 12, length + 1};
}

void qelDropDownPopupLayout::wheel(int rotation, int delta)
{
    if (delta == 0) return;
    // Turning the wheel up is positive and moves towards the first row: 120 with a delta of 120 is
    // one row back. Fractions are cut off, so half a notch moves nothing.
    setFirstRow(firstRow + static_cast<int>(-static_cast<float>(rotation) / static_cast<float>(delta)));
}

void qelDropDownPopupLayout::dragTo(int y, int dragFromY, int dragFromRow)
{
    if (rowsPerPage <= 0) return;
    // Reverses the scale of computeThumb: 30 rows on a track of 240 make 40 pixels worth 5 rows.
    // Counting from the start of the drag keeps rounding errors from adding up.
    const float rowsPerPixel = static_cast<float>(rowCount()) / static_cast<float>(rowsPerPage * kRowHeight);
    setFirstRow(static_cast<int>(rowsPerPixel * static_cast<float>(y - dragFromY) + static_cast<float>(dragFromRow)));
}

// Gives a row of the layout, not a position in entries; -1 when no row is hit.
int qelDropDownPopupLayout::rowAt(int x, int y) const
{
    for (int r = 0; r < rowCount(); ++r)
        if (rows[static_cast<size_t>(r)].rowRect.contains(x, y)) return r;
    return -1;
}
