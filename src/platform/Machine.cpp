#include <cstdlib>

#include "platform/Backend.h"
#include "platform/Keyboard.h"

namespace plat {

namespace {
Backend* gMachine = nullptr;
int gPendingScan = -1;  // scan code owed after the zero of an extended key
}  // namespace

Backend& Machine() {
    if (gMachine == nullptr) std::abort();  // the program entry attaches one first
    return *gMachine;
}

void AttachMachine(Backend* backend) { gMachine = backend; }

void ResetKeyboard() { gPendingScan = -1; }

uint8_t ReadKeyByte() {
    if (gPendingScan >= 0) {
        uint8_t scan = static_cast<uint8_t>(gPendingScan);
        gPendingScan = -1;
        return scan;
    }
    Backend& m = Machine();
    m.Present(Display);
    KeyEvent k = m.WaitKey();
    if (k.Ch == 0) gPendingScan = k.Scan;
    return k.Ch;
}

bool KeyWaiting() { return gPendingScan >= 0 || Machine().KeyWaiting(); }

}  // namespace plat
