// The 80x25 grid of cells that stands for the PC's display memory, with the
// cursor position and shape. Everything the program shows is drawn here; a
// backend only presents it.
#pragma once
#include <cstdint>

namespace plat {

constexpr int kCols = 80;
constexpr int kRows = 25;
constexpr int kPageBytes = kCols * kRows * 2;

// Scan lines of the normal (underline) cursor of a colour adapter.
constexpr uint8_t kNormalCursorStart = 6;
constexpr uint8_t kNormalCursorEnd = 7;

struct DisplayState {
    uint8_t Mem[kPageBytes];  // character, attribute; row by row
    int CursorCol;            // 1-based
    int CursorRow;            // 1-based
    uint8_t CursorStart;      // 0 gives the block (insert) shape
    uint8_t CursorEnd;
};

extern DisplayState Display;

inline int CellOffset(int col, int row) { return 160 * (row - 1) + 2 * (col - 1); }
inline uint8_t CharAt(const DisplayState& d, int col, int row) { return d.Mem[CellOffset(col, row)]; }
inline uint8_t AttrAt(const DisplayState& d, int col, int row) { return d.Mem[CellOffset(col, row) + 1]; }
inline bool BlockCursor(const DisplayState& d) { return d.CursorStart == 0; }

// Blanks the grid (space in 0Eh), homes the cursor and gives it the normal shape.
void ResetDisplay();

// The screen layer calls GridChanged after each operation that changed the
// grid; a backend that shows the grid while the program works (without
// waiting for a key) watches it, and so only ever shows whole operations.
using GridWatcher = void (*)(const DisplayState& display, void* context);
void WatchGrid(GridWatcher watcher, void* context);
void GridChanged();

}  // namespace plat
