// Cell operations and console services on the grid.
#include "screen/Screen.h"

#include <gtest/gtest.h>

#include "platform/Headless.h"
#include "screen/Console.h"

using plat::AttrAt;
using plat::CharAt;
using plat::Display;
using plat::RowText;

namespace {

// GoogleTest builds a new fixture object for each test, so each starts with its own machine, a
// reset grid and reset attributes.
class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::AttachMachine(&machine);
        plat::ResetDisplay();
        ResetScreenAttrs();
    }
    plat::HeadlessMachine machine;
};

// The whole page gets a known character and attribute, which PagesMoveAndShow relies on when it
// checks the row vacated by a scroll.
ScreenPage BlankPage() {
    ScreenPage p;
    FillPage(p, 1, 1, 80, 25, ' ', 0x0E);
    return p;
}

}  // namespace

TEST_F(ScreenTest, WriteAtWrapsAndPlacesTheCursor) {
    // An empty string writes no cell but still places the cursor.
    WriteAt('H', "", 10, 5, 0x0E);
    EXPECT_EQ(Display.CursorCol, 10);
    EXPECT_EQ(Display.CursorRow, 5);

    // Six characters fit in columns 75 to 80 and the other four go on in row 4, which leaves the
    // cursor at column 5.
    WriteAt('H', "0123456789", 75, 3, 0x04);
    EXPECT_EQ(RowText(Display, 3, 75, 6), "012345");
    EXPECT_EQ(RowText(Display, 4, 1, 4), "6789");
    EXPECT_EQ(AttrAt(Display, 4, 4), 0x04);
    EXPECT_EQ(Display.CursorCol, 5);
    EXPECT_EQ(Display.CursorRow, 4);

    // The text ends exactly in column 80, and the cursor moves on to the next row at once instead
    // of waiting for another character.
    WriteAt('H', "END", 78, 7, 0x0E);
    EXPECT_EQ(Display.CursorCol, 1);
    EXPECT_EQ(Display.CursorRow, 8);

    // Vertical text runs down rows 10 to 12, yet the cursor ends to the right of the last
    // character, not below it.
    WriteAt('V', "ABC", 5, 10, 0x02);
    EXPECT_EQ(CharAt(Display, 5, 12), 'C');
    EXPECT_EQ(Display.CursorCol, 6);
    EXPECT_EQ(Display.CursorRow, 12);

    // Column 0 continues at the cursor.
    WriteAt('H', "xy", 0, 99, 0x0E);
    // Row 99 is ignored too: the text lands at column 6 of row 12, where the vertical write left
    // the cursor, so this check depends on the one before.
    EXPECT_EQ(RowText(Display, 12, 6, 2), "xy");
}

TEST_F(ScreenTest, DrawFrameDoubleLine) {
    // Text placed inside first shows that the frame writes its edges only and leaves the
    // interior's characters and attributes alone.
    WriteAt('H', "inside", 30, 10, 0x0F);
    DrawFrame(14, 1, 64, 25, 2, 0x30);
    // The expected codes are the double-line characters of code page 437.
    EXPECT_EQ(CharAt(Display, 14, 1), 0xC9);
    EXPECT_EQ(CharAt(Display, 64, 1), 0xBB);
    EXPECT_EQ(CharAt(Display, 14, 25), 0xC8);
    EXPECT_EQ(CharAt(Display, 64, 25), 0xBC);
    for (int c = 15; c <= 63; ++c) {
        EXPECT_EQ(CharAt(Display, c, 1), 0xCD);
        EXPECT_EQ(CharAt(Display, c, 25), 0xCD);
    }
    for (int r = 2; r <= 24; ++r) {
        EXPECT_EQ(CharAt(Display, 14, r), 0xBA);
        EXPECT_EQ(CharAt(Display, 64, r), 0xBA);
        EXPECT_EQ(AttrAt(Display, 64, r), 0x30);
    }
    EXPECT_EQ(RowText(Display, 10, 30, 6), "inside");
    EXPECT_EQ(AttrAt(Display, 30, 10), 0x0F);
    EXPECT_EQ(CharAt(Display, 13, 1), ' ');

    DrawFrame(1, 1, 3, 3, 0xB1, 0x07);  // style 5 and above: one character everywhere
    EXPECT_EQ(CharAt(Display, 1, 1), 0xB1);
    EXPECT_EQ(CharAt(Display, 3, 2), 0xB1);
}

TEST_F(ScreenTest, BlockAttributes) {
    WriteAt('H', "abc", 1, 1, 0x0F);
    // The block covers columns 1 and 2, so the third letter must keep 0x0F and all letters must
    // stay.
    SetBlockAttr(1, 1, 2, 1, 0x30);
    EXPECT_EQ(RowText(Display, 1, 1, 3), "abc");
    EXPECT_EQ(AttrAt(Display, 2, 1), 0x30);
    EXPECT_EQ(AttrAt(Display, 3, 1), 0x0F);
    ReplaceBlockAttr(1, 1, 80, 25, 0x44, 0x11);  // no such cell: nothing changes
    EXPECT_EQ(AttrAt(Display, 1, 1), 0x30);
    ReplaceBlockAttr(1, 1, 80, 25, 0x30, 0x0F);
    EXPECT_EQ(AttrAt(Display, 1, 1), 0x0F);
    // Clearing replaces both halves of the cell: the letter goes and the attribute changes from
    // 0x0F to 0x0E.
    ClearBlock(1, 1, 1, 1);
    EXPECT_EQ(CharAt(Display, 1, 1), ' ');
    EXPECT_EQ(AttrAt(Display, 1, 1), 0x0E);
}

TEST_F(ScreenTest, PagesMoveAndShow) {
    ScreenPage p = BlankPage();
    for (int r = 1; r <= 20; ++r) WriteToPage(p, 'H', "row" + std::to_string(r), 1, r, 0x0F);
    EXPECT_EQ(Display.CursorCol, 1);  // pages never move the cursor

    // Source and target overlap, so each row must be copied before it is overwritten. Row 20 has
    // no new content and must come out blank.
    MovePageBlock(p, 1, 2, 80, 20, 1, 1);  // scroll up by one
    ShowPage(p);
    EXPECT_EQ(RowText(Display, 1, 1, 4), "row2");
    EXPECT_EQ(RowText(Display, 19, 1, 5), "row20");
    EXPECT_EQ(RowText(Display, 20), std::string(80, ' '));
    EXPECT_EQ(AttrAt(Display, 1, 20), 0x0E);

    // Rows 1 to 19 move to 2 to 20, so "row2" is back in row 2 and its digit in column 4, while
    // row 1 is blanked.
    MovePageBlock(p, 1, 1, 80, 19, 1, 2);  // and down again
    EXPECT_EQ(p.Cell[plat::CellOffset(1, 1)], ' ');
    EXPECT_EQ(p.Cell[plat::CellOffset(4, 2)], '2');

    GotoXY(7, 7);
    plat::ResetDisplay();
    GotoXY(7, 7);
    // Columns 1 to 33 of page rows 2 and 3 land at columns 45 to 77 of screen rows 10 and 11; the
    // rest of the screen and the cursor must not change.
    ShowPageBlock(p, 1, 2, 33, 3, 45, 10);
    EXPECT_EQ(RowText(Display, 10, 45, 4), "row2");
    EXPECT_EQ(RowText(Display, 11, 45, 4), "row3");
    EXPECT_EQ(RowText(Display, 10, 1, 44), std::string(44, ' '));
    EXPECT_EQ(Display.CursorCol, 7);
    EXPECT_EQ(Display.CursorRow, 7);
}

TEST_F(ScreenTest, ReadScreenTextLeavesCursorAfter) {
    WriteAt('H', "Description text", 45, 5, 0x0F);
    std::string t;
    ReadScreenText('H', t, 45, 5, 33);
    // All 33 cells are returned, 16 of text and 17 trailing blanks, and the cursor ends at 45 + 33
    // = 78.
    EXPECT_EQ(t, "Description text" + std::string(17, ' '));
    EXPECT_EQ(Display.CursorCol, 78);
    EXPECT_EQ(Display.CursorRow, 5);
}

TEST_F(ScreenTest, ConsoleWritesScrollAtTheLastRow) {
    ClrScr();
    WriteAt('H', "top", 1, 1, 0x04);
    GotoXY(1, 25);
    ConWrite("last");
    EXPECT_EQ(AttrAt(Display, 1, 25), 0x0E);
    // A new line on row 25 moves the screen up by one, so "last" goes to row 24 and the cursor
    // stays on row 25.
    ConWriteLn();
    EXPECT_EQ(RowText(Display, 24, 1, 4), "last");
    EXPECT_EQ(RowText(Display, 1, 1, 3), "   ");  // "top" scrolled off
    EXPECT_EQ(Display.CursorRow, 25);
    EXPECT_EQ(Display.CursorCol, 1);
}

TEST_F(ScreenTest, LineInputEchoesAndEditsWithBackspace) {
    // Backspace removes the "X" and the extended key is neither entered nor moves the cursor, so
    // "c" takes the cell that "X" had.
    machine.Type("abX").Key(8).Ext(0x4B).Type("c").Key(13);
    GotoXY(31, 4);
    std::string line = ReadLine();
    EXPECT_EQ(line, "abc");
    EXPECT_EQ(RowText(Display, 4, 31, 4), "abc ");
    EXPECT_EQ(AttrAt(Display, 31, 4), 0x0E);
    EXPECT_EQ(Display.CursorCol, 1);
    EXPECT_EQ(Display.CursorRow, 5);
}
