// Keys as the terminal library reports them, translated to the codes of the
// PC's keyboard service. Kept apart from the terminal so it can be tested
// without one.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/Backend.h"

namespace plat {

// One key read from the terminal: a character (Unicode) or, with IsKeyCode,
// one of the library's KEY_* codes.
struct TermKey {
    bool IsKeyCode;
    int Code;
};

// Key codes that stand for a DOS key only on this terminal: codes the
// terminal description assigns at run time (Ctrl+arrows), codes of keys it
// names differently (Find for Home on a VT220), and the codes given at
// start-up to common sequences the description lacks.
struct DynamicKeys {
    struct Binding {
        int Code;
        uint8_t Scan;
    };
    std::vector<Binding> Bindings;

    void Bind(int code, uint8_t scan);
};

// On the current curses screen (keypad mode on): gives every sequence that
// terminals and multiplexers commonly send for the editing and cursor keys
// (tmux sends ESC [ 1 ~ for Home under TERM=xterm-256color, whose entry says
// ESC O H) and that the terminal description lacks a key code of its own,
// and returns the map from run-time codes to DOS keys.
DynamicKeys BindCommonSequences();

// The DOS key for a terminal key; nothing for a key the program has no code
// for (a character outside code page 437, an unknown function key).
std::optional<KeyEvent> TranslateKey(TermKey key, const DynamicKeys& dynamic);

}  // namespace plat
