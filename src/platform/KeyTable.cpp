#include "platform/KeyTable.h"

#include <curses.h>

#include "platform/CodePage.h"

namespace plat {

namespace {

struct ExtendedKey {
    int Code;
    uint8_t Scan;
};

// Function keys with the PC's scan codes; the keypad's corner keys (with Num
// Lock off) stand for the keys printed on them.
constexpr ExtendedKey kExtended[] = {
    {KEY_UP, 0x48},    {KEY_DOWN, 0x50},  {KEY_LEFT, 0x4B},  {KEY_RIGHT, 0x4D},
    {KEY_PPAGE, 0x49}, {KEY_NPAGE, 0x51}, {KEY_HOME, 0x47},  {KEY_END, 0x4F},
    {KEY_IC, 0x52},    {KEY_DC, 0x53},    {KEY_A1, 0x47},    {KEY_A3, 0x49},
    {KEY_C1, 0x4F},    {KEY_C3, 0x51},    {KEY_F(1), 0x3B},  {KEY_F(2), 0x3C},
    {KEY_F(3), 0x3D},  {KEY_F(4), 0x3E},  {KEY_F(5), 0x3F},  {KEY_F(6), 0x40},
    {KEY_F(7), 0x41},  {KEY_F(8), 0x42},  {KEY_F(9), 0x43},  {KEY_F(10), 0x44},
};

constexpr uint8_t kCtrlLeftScan = 0x73;
constexpr uint8_t kCtrlRightScan = 0x74;

KeyEvent Plain(uint8_t ch) { return KeyEvent{ch, 0}; }
KeyEvent Extended(uint8_t scan) { return KeyEvent{0, scan}; }

}  // namespace

std::optional<KeyEvent> TranslateKey(TermKey key, const DynamicKeys& dynamic) {
    if (key.IsKeyCode) {
        if (key.Code == KEY_ENTER) return Plain(0x0D);
        if (key.Code == KEY_BACKSPACE) return Plain(0x08);
        if (key.Code == dynamic.CtrlLeft && dynamic.CtrlLeft >= 0) return Extended(kCtrlLeftScan);
        if (key.Code == dynamic.CtrlRight && dynamic.CtrlRight >= 0) return Extended(kCtrlRightScan);
        for (const ExtendedKey& e : kExtended)
            if (e.Code == key.Code) return Extended(e.Scan);
        return std::nullopt;
    }
    int c = key.Code;
    if (c < 0) return std::nullopt;
    if (c == '\n') return Plain(0x0D);
    if (c == 0x7F) return Plain(0x08);  // what most terminals send for Backspace
    // Ctrl+@ (NUL) is an extended key on the PC, scan code 03h.
    if (c == 0) return Extended(0x03);
    if (c < 0x80) return Plain(static_cast<uint8_t>(c));
    int pc = UnicodeToCp437(static_cast<char32_t>(c));
    if (pc < 0) return std::nullopt;
    return Plain(static_cast<uint8_t>(pc));
}

}  // namespace plat
