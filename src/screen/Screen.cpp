#include "screen/Screen.h"

#include <cstring>


using plat::Display;

uint8_t HeaderAttr = 0x60;
uint8_t BarAttr = 0x30;
uint8_t TitleAttr = 0x20;

namespace {

bool Vertical(char dir) { return dir == 'V' || dir == 'v'; }

// Walks count cells from (col,row) as the write and read operations do,
// calling fn(col, row, i) for each, down a column for vertical runs and
// along the rows otherwise; leaves col/row at the cell after the last one.
template <typename Fn>
void WalkCells(char dir, size_t count, int& col, int& row, Fn fn) {
    for (size_t i = 0; i < count; ++i) {
        fn(col, row, i);
        if (Vertical(dir)) {
            ++row;
        } else if (++col > plat::kCols) {
            col = 1;
            ++row;
        }
    }
}

bool OnScreen(int col, int row) { return col >= 1 && col <= plat::kCols && row >= 1 && row <= plat::kRows; }

void PlaceCursorAfter(char dir, size_t count, int startCol, int startRow, int col, int row) {
    if (count == 0) {
        Display.CursorCol = startCol;
        Display.CursorRow = startRow;
    } else if (Vertical(dir)) {
        Display.CursorCol = col + 1;
        Display.CursorRow = row - 1;
    } else {
        Display.CursorCol = col;
        Display.CursorRow = row;
    }
}

// Copies the cells of a block to (destCol, destRow) of another grid; cells
// that would land off the screen are dropped.
void CopyBlock(const uint8_t* from, uint8_t* to, int x1, int y1, int x2, int y2, int destCol, int destRow) {
    for (int r = y1; r <= y2; ++r)
        for (int c = x1; c <= x2; ++c) {
            int dc = destCol + (c - x1), dr = destRow + (r - y1);
            if (!OnScreen(dc, dr)) continue;
            std::memcpy(&to[plat::CellOffset(dc, dr)], &from[plat::CellOffset(c, r)], 2);
        }
}

}  // namespace

void ResetScreenAttrs() {
    HeaderAttr = 0x60;
    BarAttr = 0x30;
    TitleAttr = 0x20;
}

void WriteAt(char dir, const std::string& text, int col, int row, uint8_t attr) {
    if (col == 0) {
        col = Display.CursorCol;
        row = Display.CursorRow;
    }
    int c = col, r = row;
    WalkCells(dir, text.size(), c, r, [&](int cc, int rr, size_t i) {
        if (!OnScreen(cc, rr)) return;  // past the last cell of the screen
        int off = plat::CellOffset(cc, rr);
        Display.Mem[off] = static_cast<uint8_t>(text[i]);
        Display.Mem[off + 1] = attr;
    });
    PlaceCursorAfter(dir, text.size(), col, row, c, r);
    plat::GridChanged();
}

void WriteToPage(ScreenPage& page, char dir, const std::string& text, int col, int row, uint8_t attr) {
    WalkCells(dir, text.size(), col, row, [&](int cc, int rr, size_t i) {
        if (!OnScreen(cc, rr)) return;
        int off = plat::CellOffset(cc, rr);
        page.Cell[off] = static_cast<uint8_t>(text[i]);
        page.Cell[off + 1] = attr;
    });
}

void FillPage(ScreenPage& page, int x1, int y1, int x2, int y2, char ch, uint8_t attr) {
    for (int r = y1; r <= y2; ++r)
        for (int c = x1; c <= x2; ++c) {
            int off = plat::CellOffset(c, r);
            page.Cell[off] = static_cast<uint8_t>(ch);
            page.Cell[off + 1] = attr;
        }
}

void ShowPage(const ScreenPage& page) {
    std::memcpy(Display.Mem, page.Cell, plat::kPageBytes);
    plat::GridChanged();
}

void ShowPageBlock(const ScreenPage& page, int x1, int y1, int x2, int y2, int destCol, int destRow) {
    CopyBlock(page.Cell, Display.Mem, x1, y1, x2, y2, destCol, destRow);
    plat::GridChanged();
}

void MovePageBlock(ScreenPage& page, int x1, int y1, int x2, int y2, int destCol, int destRow) {
    ScreenPage copy;
    std::memcpy(copy.Cell, page.Cell, plat::kPageBytes);
    FillPage(page, x1, y1, x2, y2, ' ', kBlankAttr);
    CopyBlock(copy.Cell, page.Cell, x1, y1, x2, y2, destCol, destRow);
}

void DrawFrame(int x1, int y1, int x2, int y2, int style, uint8_t attr) {
    uint8_t h, v, tl, tr, bl, br;
    switch (style) {
        case 1: h = 0xC4; v = 0xB3; tl = 0xDA; tr = 0xBF; bl = 0xC0; br = 0xD9; break;
        case 2: h = 0xCD; v = 0xBA; tl = 0xC9; tr = 0xBB; bl = 0xC8; br = 0xBC; break;
        case 3: h = 0xC4; v = 0xBA; tl = 0xD6; tr = 0xB7; bl = 0xD3; br = 0xBD; break;
        case 4: h = 0xCD; v = 0xB3; tl = 0xD5; tr = 0xB8; bl = 0xD4; br = 0xBE; break;
        default: h = v = tl = tr = bl = br = static_cast<uint8_t>(style & 0xFF); break;
    }
    auto put = [&](int c, int r, uint8_t ch) {
        int off = plat::CellOffset(c, r);
        Display.Mem[off] = ch;
        Display.Mem[off + 1] = attr;
    };
    for (int c = x1 + 1; c <= x2; ++c) {
        put(c, y1, h);
        put(c, y2, h);
    }
    for (int r = y1 + 1; r <= y2; ++r) {
        put(x1, r, v);
        put(x2, r, v);
    }
    put(x1, y1, tl);
    put(x2, y1, tr);
    put(x1, y2, bl);
    put(x2, y2, br);
    plat::GridChanged();
}

void ClearBlock(int x1, int y1, int x2, int y2) {
    for (int r = y1; r <= y2; ++r)
        for (int c = x1; c <= x2; ++c) {
            int off = plat::CellOffset(c, r);
            Display.Mem[off] = ' ';
            Display.Mem[off + 1] = kBlankAttr;
        }
    plat::GridChanged();
}

void SetBlockAttr(int x1, int y1, int x2, int y2, uint8_t attr) {
    for (int r = y1; r <= y2; ++r)
        for (int c = x1; c <= x2; ++c) Display.Mem[plat::CellOffset(c, r) + 1] = attr;
    plat::GridChanged();
}

void ReplaceBlockAttr(int x1, int y1, int x2, int y2, uint8_t oldAttr, uint8_t newAttr) {
    for (int r = y1; r <= y2; ++r)
        for (int c = x1; c <= x2; ++c) {
            uint8_t& a = Display.Mem[plat::CellOffset(c, r) + 1];
            if (a == oldAttr) a = newAttr;
        }
    plat::GridChanged();
}

void ReadScreenText(char dir, std::string& text, int col, int row, int count) {
    if (col == 0) {
        col = Display.CursorCol;
        row = Display.CursorRow;
    }
    text.clear();
    int c = col, r = row;
    WalkCells(dir, static_cast<size_t>(count), c, r, [&](int cc, int rr, size_t) {
        text += OnScreen(cc, rr) ? static_cast<char>(Display.Mem[plat::CellOffset(cc, rr)]) : ' ';
    });
    PlaceCursorAfter(dir, static_cast<size_t>(count), col, row, c, r);
    plat::GridChanged();
}

void GetCursorShape(uint8_t& start, uint8_t& end) {
    start = Display.CursorStart;
    end = Display.CursorEnd;
}

void SetCursorShape(uint8_t start, uint8_t end) {
    Display.CursorStart = start;
    Display.CursorEnd = end;
    plat::GridChanged();
}
