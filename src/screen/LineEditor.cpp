#include "screen/LineEditor.h"

#include <cstdint>

#include "platform/Display.h"
#include "platform/ScanCodes.h"
#include "screen/Console.h"
#include "screen/Screen.h"

namespace {

constexpr uint8_t kEnter = plat::key::Enter, kEsc = plat::key::Esc;
constexpr uint8_t kRight = 0x04, kLeft = 0x13, kEnd = 0x06, kHome = 0x01, kInsert = 0x16, kDelete = 0x07;
constexpr uint8_t kBackspace = plat::key::Backspace, kRubout = 0x7F;
// "{", "|" and "}" stay out, so a keystroke has the same effect every time.
constexpr uint8_t kFirstAccepted = 0x20, kLastAccepted = 0x7A;

// The control character an extended key stands for, or 0 for none.
uint8_t Translate(uint8_t scan) {
    switch (scan) {
        case plat::scan::Right: return kRight;
        case plat::scan::Left: return kLeft;
        case plat::scan::CtrlRight: return kEnd;
        case plat::scan::CtrlLeft: return kHome;
        case plat::scan::Ins: return kInsert;
        case plat::scan::Del: return kDelete;
        default: return 0;
    }
}

// Field text goes out at the cursor in the console's colour. It is put into
// the cells as characters: a description read back from the screen may hold
// control bytes, which must show rather than move the cursor or sound.
void PutAtCursor(const std::string& s) { WriteAt('H', s, 0, 0, kConsoleAttr); }

}  // namespace

void EditLine(std::string& text, int maxLen, int col, int row, int startPos, char& exitKey) {
    uint8_t shapeStart, shapeEnd;
    GetCursorShape(shapeStart, shapeEnd);
    bool insertMode = true;
    SetCursorShape(0, shapeEnd);

    const size_t max = static_cast<size_t>(maxLen);
    if (text.size() > max) text.resize(max);
    GotoXY(col, row);
    PutAtCursor(text);

    // The cursor never starts past the end of the text or outside the field.
    int pos = startPos;
    if (pos > maxLen) pos = maxLen;
    if (pos > static_cast<int>(text.size()) + 1) pos = static_cast<int>(text.size()) + 1;
    if (pos < 1) pos = 1;
    auto place = [&] { GotoXY(col + pos - 1, row); };
    // Writes the text from pos on and one blank, and puts the cursor back at pos.
    auto redrawTail = [&] {
        place();
        PutAtCursor(text.substr(static_cast<size_t>(pos - 1)) + " ");
        place();
    };
    place();

    uint8_t key;
    do {
        key = ReadKey();
        if (key == 0) {
            key = Translate(ReadKey());
            if (key == 0) continue;
        }
        const int len = static_cast<int>(text.size());
        switch (key) {
            case kEsc: text.clear(); break;
            case kEnter: break;
            case kRight:
                if (pos <= len && pos < maxLen) ++pos;
                break;
            case kLeft:
                if (pos > 1) --pos;
                break;
            case kEnd: pos = len + 1; break;
            case kHome: pos = 1; break;
            case kDelete:
                if (pos <= len) {
                    text.erase(static_cast<size_t>(pos - 1), 1);
                    redrawTail();
                }
                break;
            case kBackspace:
            case kRubout:
                if (pos > 1 && len >= 2) {
                    --pos;
                    text.erase(static_cast<size_t>(pos - 1), 1);
                    redrawTail();
                }
                break;
            case kInsert:
                insertMode = !insertMode;
                SetCursorShape(insertMode ? 0 : shapeStart, shapeEnd);
                break;
            default:
                if (key < kFirstAccepted || key > kLastAccepted) break;
                if (insertMode) {
                    text.insert(static_cast<size_t>(pos - 1), 1, static_cast<char>(key));
                    if (text.size() > max) text.resize(max);
                    place();
                    PutAtCursor(text.substr(static_cast<size_t>(pos - 1)) + " ");
                    if (pos <= maxLen) ++pos;
                } else if (pos <= maxLen) {
                    place();
                    PutAtCursor(std::string(1, static_cast<char>(key)));
                    if (pos == len + 1)
                        text += static_cast<char>(key);
                    else
                        text[static_cast<size_t>(pos - 1)] = static_cast<char>(key);
                    ++pos;
                }
                break;
        }
        place();
    } while (key != kEnter && key != kEsc);

    exitKey = static_cast<char>(key);
    SetCursorShape(shapeStart, shapeEnd);
}
