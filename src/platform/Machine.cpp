#include <cstdlib>

#include "platform/Backend.h"
#include "platform/Keyboard.h"
#include "platform/RunState.h"

namespace plat {

Backend& Machine() {
    Backend* m = Run().Machine;
    if (m == nullptr) std::abort();  // the program entry attaches one first
    return *m;
}

void AttachMachine(Backend* backend) { Run().Machine = backend; }

void ResetKeyboard() { Run().PendingScan = -1; }

uint8_t ReadKeyByte() {
    int& pending = Run().PendingScan;
    if (pending >= 0) {
        uint8_t scan = static_cast<uint8_t>(pending);
        pending = -1;
        return scan;
    }
    Backend& m = Machine();
    m.Present(Display);
    KeyEvent k = m.WaitKey();
    if (k.Ch == 0) Run().PendingScan = k.Scan;
    return k.Ch;
}

bool KeyWaiting() { return Run().PendingScan >= 0 || Machine().KeyWaiting(); }

}  // namespace plat
