#include "platform/KeyTable.h"

#include <curses.h>

#include <string>

#include "platform/CodePage.h"
#include "platform/ScanCodes.h"

namespace plat {

namespace {

struct ExtendedKey {
    int Code;
    uint8_t Scan;
};

// Function keys with the PC's scan codes; the keypad's corner keys (with Num
// Lock off) stand for the keys printed on them.
constexpr ExtendedKey kExtended[] = {
    {KEY_UP, scan::Up},         {KEY_DOWN, scan::Down},     {KEY_LEFT, scan::Left},     {KEY_RIGHT, scan::Right},
    {KEY_PPAGE, scan::PgUp},    {KEY_NPAGE, scan::PgDn},    {KEY_HOME, scan::Home},     {KEY_END, scan::End},
    {KEY_IC, scan::Ins},        {KEY_DC, scan::Del},        {KEY_A1, scan::Home},       {KEY_A3, scan::PgUp},
    {KEY_C1, scan::End},        {KEY_C3, scan::PgDn},       {KEY_F(1), scan::F1},       {KEY_F(2), scan::F1 + 1},
    {KEY_F(3), scan::F1 + 2},   {KEY_F(4), scan::F1 + 3},   {KEY_F(5), scan::F1 + 4},   {KEY_F(6), scan::F1 + 5},
    {KEY_F(7), scan::F1 + 6},   {KEY_F(8), scan::F1 + 7},   {KEY_F(9), scan::F1 + 8},   {KEY_F(10), scan::F1 + 9},
    {KEY_F(28), scan::CtrlF4},  // terminfo numbers Ctrl+F1..F12 as F25..F36
};

// A byte sequence terminals send for an extended key.
struct KeySequence {
    const char* Bytes;
    uint8_t Scan;
};

// ESC [ n ~ is the VT220 family's form, ESC [ x the cursor keys' normal
// mode, ESC O x their application mode.
constexpr KeySequence kCommonSequences[] = {
    {"\033[1~", scan::Home},         {"\033[7~", scan::Home},          {"\033[H", scan::Home},             {"\033OH", scan::Home},
    {"\033[4~", scan::End},    {"\033[8~", scan::End},      {"\033[F", scan::End},   {"\033OF", scan::End},
    {"\033[2~", scan::Ins},    {"\033[3~", scan::Del},      {"\033[5~", scan::PgUp}, {"\033[6~", scan::PgDn},
    {"\033[A", scan::Up},      {"\033[B", scan::Down},      {"\033[C", scan::Right}, {"\033[D", scan::Left},
    {"\033OA", scan::Up},      {"\033OB", scan::Down},      {"\033OC", scan::Right}, {"\033OD", scan::Left},
    {"\033[1;5D", scan::CtrlLeft}, {"\033[1;5C", scan::CtrlRight}, {"\033[1;5S", scan::CtrlF4},
};

// Capabilities whose codes ncurses numbers at run time.
struct NamedKey {
    const char* Cap;
    uint8_t Scan;
};
constexpr NamedKey kNamedKeys[] = {{"kLFT5", scan::CtrlLeft}, {"kRIT5", scan::CtrlRight}};

// Codes handed out to sequences of our own, far above the library's KEY_*
// codes and the ones it numbers for the terminal's extended capabilities.
constexpr int kFirstOwnCode = KEY_MAX + 0x200;

KeyEvent Plain(uint8_t ch) { return KeyEvent{ch, 0}; }
KeyEvent Extended(uint8_t scan) { return KeyEvent{0, scan}; }

const ExtendedKey* FixedKey(int code) {
    for (const ExtendedKey& e : kExtended)
        if (e.Code == code) return &e;
    return nullptr;
}

}  // namespace

void DynamicKeys::Bind(int code, uint8_t scan) {
    for (Binding& b : Bindings) {
        if (b.Code == code) {
            b.Scan = scan;
            return;
        }
    }
    Bindings.push_back(Binding{code, scan});
}

DynamicKeys BindCommonSequences() {
    DynamicKeys keys;
    for (const NamedKey& n : kNamedKeys) {
        std::string cap = n.Cap;
        const char* seq = tigetstr(cap.data());
        if (seq == nullptr || seq == reinterpret_cast<char*>(-1)) continue;
        int code = key_defined(seq);
        if (code > 0) keys.Bind(code, n.Scan);
    }
    int next = kFirstOwnCode;
    for (const KeySequence& s : kCommonSequences) {
        int code = key_defined(s.Bytes);
        if (code > 0) {
            // Known under another name (Find, Select on a VT220): take that
            // code as this key unless it already means a key of its own.
            if (code != KEY_ENTER && code != KEY_BACKSPACE && FixedKey(code) == nullptr) keys.Bind(code, s.Scan);
            continue;
        }
        if (code < 0) continue;  // a prefix of a longer known sequence
        while (has_key(next)) ++next;
        if (define_key(s.Bytes, next) == OK) keys.Bind(next++, s.Scan);
    }
    return keys;
}

std::optional<KeyEvent> TranslateKey(TermKey key, const DynamicKeys& dynamic) {
    if (key.IsKeyCode) {
        if (key.Code == KEY_ENTER) return Plain(key::Enter);
        if (key.Code == KEY_BACKSPACE) return Plain(key::Backspace);
        if (const ExtendedKey* e = FixedKey(key.Code)) return Extended(e->Scan);
        for (const DynamicKeys::Binding& b : dynamic.Bindings)
            if (b.Code == key.Code && b.Code >= 0) return Extended(b.Scan);
        return std::nullopt;
    }
    int c = key.Code;
    if (c < 0) return std::nullopt;
    if (c == '\n') return Plain(key::Enter);
    if (c == 0x7F) return Plain(key::Backspace);  // what most terminals send for Backspace
    // Ctrl+@ (NUL) is an extended key on the PC, scan code 03h.
    if (c == 0) return Extended(0x03);
    if (c < 0x80) return Plain(static_cast<uint8_t>(c));
    int pc = UnicodeToCp437(static_cast<char32_t>(c));
    if (pc < 0) return std::nullopt;
    return Plain(static_cast<uint8_t>(pc));
}

}  // namespace plat
