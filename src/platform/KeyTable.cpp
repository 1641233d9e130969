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

constexpr uint8_t kUpScan = 0x48;
constexpr uint8_t kDownScan = 0x50;
constexpr uint8_t kLeftScan = 0x4B;
constexpr uint8_t kRightScan = 0x4D;
constexpr uint8_t kPgUpScan = 0x49;
constexpr uint8_t kPgDnScan = 0x51;
constexpr uint8_t kHomeScan = 0x47;
constexpr uint8_t kEndScan = 0x4F;
constexpr uint8_t kInsScan = 0x52;
constexpr uint8_t kDelScan = 0x53;
constexpr uint8_t kCtrlLeftScan = 0x73;
constexpr uint8_t kCtrlRightScan = 0x74;

// Function keys with the PC's scan codes; the keypad's corner keys (with Num
// Lock off) stand for the keys printed on them.
constexpr ExtendedKey kExtended[] = {
    {KEY_UP, kUpScan},       {KEY_DOWN, kDownScan}, {KEY_LEFT, kLeftScan}, {KEY_RIGHT, kRightScan},
    {KEY_PPAGE, kPgUpScan},  {KEY_NPAGE, kPgDnScan}, {KEY_HOME, kHomeScan}, {KEY_END, kEndScan},
    {KEY_IC, kInsScan},      {KEY_DC, kDelScan},    {KEY_A1, kHomeScan},   {KEY_A3, kPgUpScan},
    {KEY_C1, kEndScan},      {KEY_C3, kPgDnScan},   {KEY_F(1), 0x3B},      {KEY_F(2), 0x3C},
    {KEY_F(3), 0x3D},        {KEY_F(4), 0x3E},      {KEY_F(5), 0x3F},      {KEY_F(6), 0x40},
    {KEY_F(7), 0x41},        {KEY_F(8), 0x42},      {KEY_F(9), 0x43},      {KEY_F(10), 0x44},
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
    {"\033[1~", kHomeScan},   {"\033[7~", kHomeScan},     {"\033[H", kHomeScan},  {"\033OH", kHomeScan},
    {"\033[4~", kEndScan},    {"\033[8~", kEndScan},      {"\033[F", kEndScan},   {"\033OF", kEndScan},
    {"\033[2~", kInsScan},    {"\033[3~", kDelScan},      {"\033[5~", kPgUpScan}, {"\033[6~", kPgDnScan},
    {"\033[A", kUpScan},      {"\033[B", kDownScan},      {"\033[C", kRightScan}, {"\033[D", kLeftScan},
    {"\033OA", kUpScan},      {"\033OB", kDownScan},      {"\033OC", kRightScan}, {"\033OD", kLeftScan},
    {"\033[1;5D", kCtrlLeftScan}, {"\033[1;5C", kCtrlRightScan}, {"\033[1;5S", scan::CtrlF4},
};

// Capabilities whose codes ncurses numbers at run time.
struct NamedKey {
    const char* Cap;
    uint8_t Scan;
};
constexpr NamedKey kNamedKeys[] = {{"kLFT5", kCtrlLeftScan}, {"kRIT5", kCtrlRightScan}};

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
        if (key.Code == KEY_ENTER) return Plain(0x0D);
        if (key.Code == KEY_BACKSPACE) return Plain(0x08);
        if (const ExtendedKey* e = FixedKey(key.Code)) return Extended(e->Scan);
        for (const DynamicKeys::Binding& b : dynamic.Bindings)
            if (b.Code == key.Code && b.Code >= 0) return Extended(b.Scan);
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
