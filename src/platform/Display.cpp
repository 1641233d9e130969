#include "platform/Display.h"

namespace plat {

DisplayState Display;

namespace {
GridWatcher gWatcher = nullptr;
void* gWatcherContext = nullptr;
}  // namespace

void WatchGrid(GridWatcher watcher, void* context) {
    gWatcher = watcher;
    gWatcherContext = context;
}

void GridChanged() {
    if (gWatcher != nullptr) gWatcher(Display, gWatcherContext);
}

void ResetDisplay() {
    for (int i = 0; i < kPageBytes; i += 2) {
        Display.Mem[i] = ' ';
        Display.Mem[i + 1] = 0x0E;
    }
    Display.CursorCol = 1;
    Display.CursorRow = 1;
    Display.CursorStart = kNormalCursorStart;
    Display.CursorEnd = kNormalCursorEnd;
}

}  // namespace plat
