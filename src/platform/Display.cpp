#include "platform/Display.h"

namespace plat {

DisplayState Display;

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
