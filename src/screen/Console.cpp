#include "screen/Console.h"

#include <cstring>

#include "platform/Backend.h"
#include "platform/Keyboard.h"
#include "screen/Screen.h"

using plat::Display;

namespace {

void ScrollUp() {
    std::memmove(Display.Mem, Display.Mem + 160, plat::kPageBytes - 160);
    ClearBlock(1, plat::kRows, plat::kCols, plat::kRows);
}

void LineFeed() {
    Display.CursorCol = 1;
    if (Display.CursorRow >= plat::kRows) {
        Display.CursorRow = plat::kRows;
        ScrollUp();
    } else {
        ++Display.CursorRow;
    }
}

void PutChar(uint8_t ch) {
    if (ch == '\r') {
        Display.CursorCol = 1;
        return;
    }
    if (ch == '\n') {
        LineFeed();
        return;
    }
    if (ch == 7) {
        plat::Machine().Tone(800, 100);
        return;
    }
    if (ch == 8) {
        if (Display.CursorCol > 1) --Display.CursorCol;
        return;
    }
    int off = plat::CellOffset(Display.CursorCol, Display.CursorRow);
    Display.Mem[off] = ch;
    Display.Mem[off + 1] = kConsoleAttr;
    if (++Display.CursorCol > plat::kCols) LineFeed();
}

}  // namespace

void ClrScr() {
    ClearBlock(1, 1, plat::kCols, plat::kRows);
    Display.CursorCol = 1;
    Display.CursorRow = 1;
    plat::GridChanged();
}

void GotoXY(int col, int row) {
    if (col < 1 || col > plat::kCols || row < 1 || row > plat::kRows) return;
    Display.CursorCol = col;
    Display.CursorRow = row;
    plat::GridChanged();
}

int WhereX() { return Display.CursorCol; }
int WhereY() { return Display.CursorRow; }

void ConWrite(const std::string& text) {
    // A cursor left past the last cell by a cell write continues on a new line.
    if (Display.CursorRow > plat::kRows) {
        Display.CursorRow = plat::kRows;
        ScrollUp();
    }
    for (unsigned char c : text) PutChar(c);
    plat::GridChanged();
}

void ConWriteLn(const std::string& text) {
    ConWrite(text);
    LineFeed();
    plat::GridChanged();
}

std::string ReadLine() {
    if (Display.CursorRow > plat::kRows) {
        Display.CursorRow = plat::kRows;
        ScrollUp();
    }
    std::string line;
    for (;;) {
        uint8_t k = plat::ReadKeyByte();
        if (k == 0) {
            plat::ReadKeyByte();  // extended keys do not edit the line
            continue;
        }
        if (k == '\r') break;
        if (k == 8) {
            if (!line.empty()) {
                line.pop_back();
                ConWrite("\b \b");
            }
            continue;
        }
        if (k < 0x20 || static_cast<int>(line.size()) >= kLineInputMax) continue;
        line += static_cast<char>(k);
        PutChar(k);
    }
    LineFeed();
    return line;
}

uint8_t ReadKey() { return plat::ReadKeyByte(); }

bool KeyPressed() { return plat::KeyWaiting(); }

void Tone(int hz, int ms) {
    plat::Machine().Present(Display);
    plat::Machine().Tone(hz, ms);
}

void DelayMs(int ms) {
    plat::Machine().Present(Display);
    plat::Machine().Delay(ms);
}
