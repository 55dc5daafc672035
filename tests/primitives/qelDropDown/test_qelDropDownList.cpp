/*
 * Tests the drop-down's logic without opening a window: the list of entries and its selection, the
 * zones of the closed control and the page layout of the popup. Entries carry a running number
 * from append besides their position, and several tests turn on the difference. The popup tests
 * hand entries to setup and call layoutPage before they read row or thumb rectangles.
 */
#include "primitives/qelDropDown/qelDropDownList.h"

#include <gtest/gtest.h>

namespace {

TEST(DropDownList, AppendNumbersContinueAfterClear)
{
    qelDropDownList list;
    EXPECT_EQ(list.append("a", "", 0), 0);
    EXPECT_EQ(list.append("b", "", 0), 1);
    EXPECT_EQ(list.append("c", "", 0), 2);
    list.selectPosition(1);
    // Clearing drops the entries and the selection but not the counter, so an old number cannot
    // hit a new entry.
    list.clear();
    EXPECT_EQ(list.selection, -1);
    EXPECT_EQ(list.selectPosition(-1), "No items");
    EXPECT_EQ(list.append("d", "", 0), 3);
    EXPECT_EQ(list.append("e", "", 0), 4);
    // selectByIndex takes the running number: 4 is the entry at position 1.
    EXPECT_TRUE(list.selectByIndex(4));
    EXPECT_EQ(list.selectedText(), "e");
}

TEST(DropDownList, SelectOperations)
{
    qelDropDownList list;
    list.append("Clean", "cab/One.wav", 7);
    list.append("Crunch", "CAB\\a.WAV", 3);
    list.append("Clean", "x.wav", 9);
    list.unselectWithString("custom");

    struct Case {
        const char* what;
        bool found;
        int position;
    };
    // Of two entries with the same text the first is taken. A hit also removes the free text
    // "custom" set above.
    EXPECT_TRUE(list.selectByString("Clean"));
    EXPECT_EQ(list.selection, 0);
    EXPECT_TRUE(list.displayText.empty());
    EXPECT_FALSE(list.selectByString("clean"));  // case matters
    // A failed search clears the selection instead of keeping the earlier one.
    EXPECT_EQ(list.selection, -1);
    EXPECT_TRUE(list.selectByExtra(9));
    EXPECT_EQ(list.selection, 2);
    EXPECT_EQ(list.selectedPath(), "x.wav");
    EXPECT_FALSE(list.selectByExtra(1));
    EXPECT_EQ(list.selectedExtra(), 0);
    EXPECT_EQ(list.selectedText(), "");

    // Paths match regardless of case and of the kind of slash, but only as a whole: neither a
    // shortened ending nor the bare file name is enough.
    const Case paths[] = {{"cab/A.wav", true, 1}, {"CAB/a.wav", true, 1}, {"cab\\one.WAV", true, 0},
                          {"cab/A.wa", false, -1}, {"A.wav", false, -1}};
    for (const Case& c : paths) {
        EXPECT_EQ(list.selectByPath(c.what), c.found) << c.what;
        EXPECT_EQ(list.selection, c.position) << c.what;
    }
}

TEST(DropDownList, TipTexts)
{
    qelDropDownList list;
    list.append("100% wet", "", 0);
    EXPECT_EQ(list.selectPosition(0), "100% wet");
    // A position outside the list deselects and returns a general tip, which differs from the "No
    // items" of an empty list.
    EXPECT_EQ(list.selectPosition(-1), "Available items");
    EXPECT_EQ(list.selectPosition(5), "Available items");
    EXPECT_EQ(list.selection, -1);
}

TEST(DropDownList, PendingSelectionIsBoundsChecked)
{
    qelDropDownList list;
    for (int i = 0; i < 5; ++i) list.append(wxString::Format("e%d", i), "", i);
    // Position 4 is valid for five entries and stale once the list holds a single one. Applying it
    // must deselect, as must a negative position, even when an entry was selected before.
    list.pendingSelection = 4;
    list.clear();
    list.append("only", "", 0);
    list.applyPendingSelection();
    EXPECT_EQ(list.selection, -1);
    list.pendingSelection = 0;
    list.applyPendingSelection();
    EXPECT_EQ(list.selection, 0);
    list.pendingSelection = -7;
    list.applyPendingSelection();
    EXPECT_EQ(list.selection, -1);
}

TEST(DropDownList, EditWritesBackOnlyToTheSameEntry)
{
    qelDropDownList list;
    list.append("Clean", "", 0);
    list.append("Lead", "", 1);
    EXPECT_TRUE(list.writeBackEdit(1, 1, "Solo"));
    EXPECT_EQ(list.entries[1].text, "Solo");
    // Refilled during the edit: position 1 now holds another entry.
    list.clear();
    list.append("New A", "", 0);
    list.append("New B", "", 1);
    // The new entries have numbers 2 and 3, so the number 1 remembered from before no longer fits
    // position 1.
    EXPECT_FALSE(list.writeBackEdit(1, 1, "Lost"));
    EXPECT_EQ(list.entries[1].text, "New B");
    EXPECT_FALSE(list.writeBackEdit(9, 1, "x"));
    // Refilled with the same entry at that place (a new bank listed again): it takes the text.
    const dd_content original = list.entries[1];
    // This form compares the entry itself, not its number: "New B" gets number 5 this time and is
    // still accepted.
    list.clear();
    list.append("New A", "", 0);
    list.append("New B", "", 1);
    EXPECT_TRUE(list.writeBackEdit(1, original, "Gig bank"));
    EXPECT_EQ(list.entries[1].text, "Gig bank");
    EXPECT_FALSE(list.writeBackEdit(0, original, "x")) << "another entry at another place";
}

TEST(DropDownList, Directory)
{
    qelDropDownList list;
    // A missing final separator is added and an existing one of either kind is kept. An empty
    // folder stays empty, as a lone slash would mean the root.
    const char* cases[][2] = {{"/x/impulses", "/x/impulses/"}, {"/x/i/", "/x/i/"}, {"c:\\i\\", "c:\\i\\"}, {"", ""}};
    for (auto& c : cases) {
        list.correspondsToDirectory(c[0]);
        EXPECT_EQ(list.directory, c[1]);
    }
    // Stored as "/root/ir/". With true the result is relative to that folder, or empty for a file
    // outside it. The final slash is what tells "/root/ir" from "/root/irx".
    list.correspondsToDirectory("/root/ir");
    EXPECT_EQ(list.filePickedFromPath("/root/ir/cab/a.wav", true), "cab/a.wav");
    EXPECT_EQ(list.filePickedFromPath("/root/ir/cab/a.wav", false), "/root/ir/cab/a.wav");
    EXPECT_EQ(list.filePickedFromPath("/r", true), "");
    EXPECT_EQ(list.filePickedFromPath("/elsewhere/a/long/path/a.wav", true), "") << "not below the folder";
    EXPECT_EQ(list.filePickedFromPath("/root/irx/a.wav", true), "") << "a sibling sharing the prefix";
}

TEST(DropDownList, TextCutting)
{
    // At 7 pixels a character, 70 pixels hold ten: three dots and seven characters, from the start
    // with true and from the end with false. The dots remain even where they do not fit, but empty
    // text stays empty.
    const auto measure = [](const wxString& s) { return static_cast<int>(s.length()) * 7; };
    EXPECT_EQ(qelDropDownList::cutText("short", true, 100, measure), "short");
    EXPECT_EQ(qelDropDownList::cutText("impulses/cabinet.wav", true, 70, measure), "impulse...");
    EXPECT_EQ(qelDropDownList::cutText("impulses/cabinet.wav", false, 70, measure), "...net.wav");
    EXPECT_EQ(qelDropDownList::cutText("abcdef", false, 5, measure), "...");
    EXPECT_EQ(qelDropDownList::cutText("", false, 0, measure), "");
}

TEST(DropDownGeometry, Zones)
{
    // The cases sit on the borders: at x = 190, y = 10 is still Previous and 11 is Next. Row 0
    // belongs to "All items" but not to the text field, and the gaps at 168 and 184 belong to
    // nothing.
    struct Case {
        int x, y;
        qelDropDownZone zone;
    } cases[] = {
        {50, 10, qelDropDownZone::TextField},  {176, 10, qelDropDownZone::AllItems},
        {190, 5, qelDropDownZone::Previous},   {190, 10, qelDropDownZone::Previous},
        {190, 11, qelDropDownZone::Next},      {176, 0, qelDropDownZone::AllItems},
        {20, 10, qelDropDownZone::Elsewhere},  {168, 10, qelDropDownZone::Elsewhere},
        {184, 10, qelDropDownZone::Elsewhere},
        {50, 0, qelDropDownZone::Elsewhere},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qelDropDownHitTest(c.x, c.y, 200, 20, 20), c.zone) << c.x << "," << c.y;
}

// Builds the entries through append, so that they are numbered as in a real list. Text and extra
// follow the position, and n = 0 gives an empty array.
arrayDDcontent entriesOf(int n)
{
    qelDropDownList list;
    for (int i = 0; i < n; ++i) list.append(wxString::Format("entry %d", i), "", i);
    return list.entries;
}

TEST(DropDownPopup, PagesAndScrollBar)
{
    qelDropDownPopupLayout popup;
    popup.setup(entriesOf(15), -1, false);
    popup.layoutPage();
    // Fifteen entries are the most that fit without a scroll bar: 15 rows of 16 pixels and two
    // margins of 4 make 248. One entry more brings a bar of 12 pixels, which the rows give up: 300
    // - 12 = 288.
    EXPECT_EQ(popup.rowsPerPage, 15);
    EXPECT_FALSE(popup.paged);
    EXPECT_EQ(popup.rows[0].rowRect.width, 300);
    EXPECT_EQ(popup.height(), 248);
    EXPECT_EQ(popup.thumbRect.width, 0);

    popup.setup(entriesOf(16), -1, false);
    popup.layoutPage();
    EXPECT_TRUE(popup.paged);
    EXPECT_EQ(popup.scrollBarWidth, 12);
    EXPECT_EQ(popup.rows[0].rowRect.width, 288);
}

TEST(DropDownPopup, FortyEntriesSelectedLast)
{
    qelDropDownPopupLayout popup;
    popup.setup(entriesOf(40), 39, false);
    popup.layoutPage();
    // The last page starts at 40 - 15 = 25.
    EXPECT_EQ(popup.firstRow, 25);
    EXPECT_EQ(popup.selectedRow, 39);
    EXPECT_EQ(popup.rows[39].rowRect.y, 4 + 14 * 16);  // inverted at the bottom
    EXPECT_EQ(popup.thumbRect.x, 288);
    // The track is 240 pixels high, so the thumb starts at 4 + 25 * 240 / 40 = 154. Its share, 15
    // / 40 of 240, is 90, and the expected height is one pixel more.
    EXPECT_EQ(popup.thumbRect.y, 154);
    EXPECT_EQ(popup.thumbRect.width, 12);
    EXPECT_EQ(popup.thumbRect.height, 91);
    // Rows off the page have empty rectangles, so they cannot be hit.
    EXPECT_EQ(popup.rows[24].rowRect.width, 0);

    popup.setup(entriesOf(40), 20, false);
    // Away from the ends the selected row goes to the middle of the page: 20 - 7 = 13.
    EXPECT_EQ(popup.firstRow, 13);
}

TEST(DropDownPopup, WheelDragAndHits)
{
    qelDropDownPopupLayout popup;
    popup.setup(entriesOf(40), -1, false);
    popup.layoutPage();
    EXPECT_EQ(popup.rowAt(10, 10), -1 + 1);
    EXPECT_EQ(popup.rowAt(10, 2), -1);  // in the top margin
    // One notch towards the user moves one row down. A rotation of 240 with a delta of 120 counts
    // as two notches, and row 25 is the limit.
    popup.wheel(-120, 120);
    EXPECT_EQ(popup.firstRow, 1);
    popup.setFirstRow(25);
    popup.wheel(-120, 120);
    EXPECT_EQ(popup.firstRow, 25);
    popup.wheel(240, 120);
    EXPECT_EQ(popup.firstRow, 23);
    popup.wheel(120, 0);  // no delta: nothing moves
    EXPECT_EQ(popup.firstRow, 23);
    // The movement counts from the start row passed in, here 0, and not from row 23 where the page
    // stands.
    popup.dragTo(60, 0, 0);  // 40 rows over 240 pixels: 10 rows
    EXPECT_EQ(popup.firstRow, 10);
    popup.dragTo(-500, 0, 0);
    EXPECT_EQ(popup.firstRow, 0);
}

TEST(DropDownPopup, SortedByExtra)
{
    qelDropDownList list;
    list.append("three", "", 3);
    list.append("one", "", 1);
    list.append("two", "", 2);
    list.append("one again", "", 1);
    qelDropDownPopupLayout popup;
    // Equal extras keep their list order, so "one" stays before "one again". The selection is
    // given as an entry position and comes back as a row; entry 2 happens to land in row 2.
    popup.setup(list.entries, 2, true);
    ASSERT_EQ(popup.rowCount(), 4);
    EXPECT_EQ(popup.rows[0].text, "one");
    EXPECT_EQ(popup.rows[1].text, "one again");
    EXPECT_EQ(popup.rows[2].entryPosition, 2);  // the row showing 2
    EXPECT_EQ(popup.selectedRow, 2);
    // An empty list must give a page of no rows.
    popup.setup(arrayDDcontent(), -1, false);
    popup.layoutPage();
    EXPECT_EQ(popup.rowsPerPage, 0);
    EXPECT_EQ(popup.firstRow, 0);
}

}  // namespace
