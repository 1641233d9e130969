// Keys as the terminal library reports them, translated to the codes of the
// PC's keyboard service. Kept apart from the terminal so it can be tested
// without one.
#pragma once
#include <optional>

#include "platform/Backend.h"

namespace plat {

// One key read from the terminal: a character (Unicode) or, with IsKeyCode,
// one of the library's KEY_* codes.
struct TermKey {
    bool IsKeyCode;
    int Code;
};

// Key codes the terminal description assigns at run time (-1 when it has none).
struct DynamicKeys {
    int CtrlLeft = -1;   // "kLFT5"
    int CtrlRight = -1;  // "kRIT5"
};

// The DOS key for a terminal key; nothing for a key the program has no code
// for (a character outside code page 437, an unknown function key).
std::optional<KeyEvent> TranslateKey(TermKey key, const DynamicKeys& dynamic);

}  // namespace plat
