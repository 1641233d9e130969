/*
 * Checks how plat::TranslateKey turns a terminal key into a DOS-style character and scan code
 * pair. A TermKey carries a flag, true for a curses key code and false for a character, plus the
 * number itself. Codes that curses has no constant for are looked up in a DynamicKeys table, which
 * the caller must fill before translating.
 */
#include "platform/KeyTable.h"

#include <curses.h>
#include <gtest/gtest.h>

namespace {

using plat::KeyEvent;
using plat::TermKey;

// Both values lie above ncurses' KEY_MAX (octal 0777, 511), so they cannot clash with a KEY_
// constant in the table below.
constexpr int kCtrlLeftCode = 560;  // as the terminal description might number them
constexpr int kCtrlRightCode = 575;

TEST(KeyTable, TranslatesTerminalKeysToDosCodes) {
    struct Case {
        const char* Name;
        TermKey Key;
        bool Known;
        uint8_t Ch;
        uint8_t Scan;
    };
    // A known key sets exactly one of Ch and Scan and leaves the other 0. Function keys count up
    // from F1 at 0x3B, so F5 is 0x3B + 4 = 0x3F. Characters beyond ASCII become their code page
    // 437 byte, as U+00E9 gives 0x82, and one without a place there gives no event.
    const Case cases[] = {
        {"letter", {false, 'x'}, true, 'x', 0},
        {"capital", {false, 'X'}, true, 'X', 0},
        {"digit", {false, '7'}, true, '7', 0},
        {"blank", {false, ' '}, true, ' ', 0},
        {"tilde", {false, '~'}, true, '~', 0},
        {"CR", {false, '\r'}, true, 0x0D, 0},
        {"LF", {false, '\n'}, true, 0x0D, 0},
        {"KEY_ENTER", {true, KEY_ENTER}, true, 0x0D, 0},
        {"KEY_BACKSPACE", {true, KEY_BACKSPACE}, true, 0x08, 0},
        {"DEL byte", {false, 0x7F}, true, 0x08, 0},
        {"Ctrl+H", {false, 0x08}, true, 0x08, 0},
        {"Tab", {false, '\t'}, true, 0x09, 0},
        {"Esc", {false, 0x1B}, true, 0x1B, 0},
        {"Ctrl+C", {false, 0x03}, true, 0x03, 0},
        {"Ctrl+Y", {false, 0x19}, true, 0x19, 0},
        {"Ctrl+@", {false, 0x00}, true, 0, 0x03},
        {"Up", {true, KEY_UP}, true, 0, 0x48},
        {"Down", {true, KEY_DOWN}, true, 0, 0x50},
        {"Left", {true, KEY_LEFT}, true, 0, 0x4B},
        {"Right", {true, KEY_RIGHT}, true, 0, 0x4D},
        {"PgUp", {true, KEY_PPAGE}, true, 0, 0x49},
        {"PgDn", {true, KEY_NPAGE}, true, 0, 0x51},
        {"Home", {true, KEY_HOME}, true, 0, 0x47},
        {"End", {true, KEY_END}, true, 0, 0x4F},
        {"Ins", {true, KEY_IC}, true, 0, 0x52},
        {"Del", {true, KEY_DC}, true, 0, 0x53},
        {"keypad Home", {true, KEY_A1}, true, 0, 0x47},
        {"keypad PgDn", {true, KEY_C3}, true, 0, 0x51},
        {"Ctrl+Left", {true, kCtrlLeftCode}, true, 0, 0x73},
        {"Ctrl+Right", {true, kCtrlRightCode}, true, 0, 0x74},
        {"F1", {true, KEY_F(1)}, true, 0, 0x3B},
        {"F5", {true, KEY_F(5)}, true, 0, 0x3F},
        {"F10", {true, KEY_F(10)}, true, 0, 0x44},
        {"F11 has no code", {true, KEY_F(11)}, false, 0, 0},
        {"Ctrl+F4 (F28 in terminfo)", {true, KEY_F(28)}, true, 0, 0x61},
        {"mouse has no code", {true, KEY_MOUSE}, false, 0, 0},
        {"e acute", {false, 0x00E9}, true, 0x82, 0},
        {"pound sign", {false, 0x00A3}, true, 0x9C, 0},
        {"box corner", {false, 0x2554}, true, 0xC9, 0},
        {"euro sign dropped", {false, 0x20AC}, false, 0, 0},
        {"CJK dropped", {false, 0x4E2D}, false, 0, 0},
    };
    plat::DynamicKeys dynamic;
    dynamic.Bind(kCtrlLeftCode, 0x73);
    dynamic.Bind(kCtrlRightCode, 0x74);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::optional<KeyEvent> k = plat::TranslateKey(c.Key, dynamic);
        // ASSERT ends the whole test on a mismatch, so an unexpectedly empty result is never
        // dereferenced.
        ASSERT_EQ(k.has_value(), c.Known);
        // For rows with Known false, Ch and Scan are only fillers and are not compared.
        if (!k) continue;
        EXPECT_EQ(k->Ch, c.Ch);
        EXPECT_EQ(k->Scan, c.Scan);
    }
}

TEST(KeyTable, CtrlArrowsUnknownToTheTerminalAreNotGuessed) {
    plat::DynamicKeys none;
    // The same code translates to 0x73 above, so only the missing Bind makes the result empty
    // here.
    EXPECT_FALSE(plat::TranslateKey({true, kCtrlLeftCode}, none).has_value());
    EXPECT_FALSE(plat::TranslateKey({true, -1}, none).has_value());
}

}  // namespace
