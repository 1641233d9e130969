#include <cstdlib>

#include "platform/Backend.h"
#include "platform/DriveTable.h"
#include "platform/Keyboard.h"
#include "platform/RunState.h"
#include "platform/ScanCodes.h"

namespace plat {

namespace {
// Ctrl+F4 changes the diskette of a swap list; the program never sees it.
bool TakenBySwap(KeyEvent k) { return k.Ch == 0 && k.Scan == scan::CtrlF4 && SwapDiskettes(); }
}  // namespace

Backend& Machine() {
    Backend* m = Run().Machine;
    if (m == nullptr) std::abort();  // the program entry attaches one first
    return *m;
}

void AttachMachine(Backend* backend) { Run().Machine = backend; }

void ResetKeyboard() {
    Run().PendingScan = -1;
    Run().AheadKey = -1;
}

uint8_t ReadKeyByte() {
    int& pending = Run().PendingScan;
    if (pending >= 0) {
        uint8_t scan = static_cast<uint8_t>(pending);
        pending = -1;
        return scan;
    }
    Backend& m = Machine();
    KeyEvent k;
    if (Run().AheadKey >= 0) {
        k = KeyEvent{static_cast<uint8_t>(Run().AheadKey & 0xFF), static_cast<uint8_t>(Run().AheadKey >> 8)};
        Run().AheadKey = -1;
    } else {
        do {
            m.Present(Display);
            k = m.WaitKey();
        } while (TakenBySwap(k));
    }
    if (k.Ch == 0) Run().PendingScan = k.Scan;
    return k.Ch;
}

bool KeyWaiting() {
    if (Run().PendingScan >= 0 || Run().AheadKey >= 0) return true;
    Backend& m = Machine();
    if (!HaveSwapLists()) return m.KeyWaiting();
    // A waiting Ctrl+F4 is taken here, so that it never counts as a key.
    while (m.KeyWaiting()) {
        KeyEvent k = m.WaitKey();
        if (TakenBySwap(k)) continue;
        Run().AheadKey = k.Ch | k.Scan << 8;
        return true;
    }
    return false;
}

}  // namespace plat
