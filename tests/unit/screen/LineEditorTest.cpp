// The field editor driven key by key on the headless machine.
#include <gtest/gtest.h>

#include <string>

#include "platform/Backend.h"
#include "platform/Headless.h"
#include "platform/Keyboard.h"
#include "screen/LineEditor.h"
#include "screen/Screen.h"

namespace {

using namespace std::string_literals;

// Keys as bytes; an extended key is a zero followed by its scan code.
const std::string Right = "\0\x4D"s, Left = "\0\x4B"s, CtrlRight = "\0\x74"s, CtrlLeft = "\0\x73"s,
                  Ins = "\0\x52"s, Del = "\0\x53"s, Home = "\0\x47"s, End = "\0\x4F"s, Up = "\0\x48"s,
                  Down = "\0\x50"s, PgUp = "\0\x49"s, PgDn = "\0\x51"s, F1 = "\0\x3B"s;
// These are single bytes with no zero prefix, so Edit sends them through Key and not Ext.
const std::string Bs = "\x08", Rub = "\x7F", Esc = "\x1B";

// The field starts away from column 1, so a mix-up of screen column and field position shows:
// position p lies at column kCol + p - 1.
constexpr int kCol = 10, kRow = 5;

// Everything one edit leaves behind that a test may check, copied out so that it outlives the
// machine that produced it.
struct Outcome {
    std::string Text;
    char ExitKey;
    int Pos;            // cursor position in the field when the edit ended
    std::string Field;  // screen cells from the field's start, maxLen + 1 of them
    std::vector<std::pair<int, int>> Tones;
};

// Runs one edit; the keys are followed by Enter unless they end with Esc.
Outcome Edit(std::string text, int maxLen, int startPos, const std::string& keys) {
    // The machine must be attached before the resets and the edit, so that they work on this fresh
    // machine and nothing from an earlier case is left over.
    plat::HeadlessMachine machine;
    plat::AttachMachine(&machine);
    plat::ResetKeyboard();
    plat::ResetDisplay();
    // The dots fill columns 10 to 49 with attribute 0x07. A cell that still reads as a dot was not
    // touched by the editor, while a space is a blank it wrote itself.
    WriteAt('H', std::string(40, '.'), kCol, kRow, 0x07);  // shows every cell the editor writes
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == '\0') {
            // The increment takes the scan code together with its zero, so the pair "\0\x4D"
            // becomes one Ext(0x4D) and not two keys.
            machine.Ext(static_cast<uint8_t>(keys[++i]));
        } else {
            machine.Key(static_cast<uint8_t>(keys[i]));
        }
    }
    Outcome out;
    // Looking at the last byte alone is enough, because none of the scan codes defined above is
    // 1Bh.
    const bool escEnds = !keys.empty() && keys.back() == '\x1B';
    // The callback is queued ahead of Enter, so it samples the cursor while the edit is still
    // open: column 12 gives 12 - 10 + 1 = 3. It writes to out by reference, so out has to stay
    // alive until EditLine returns.
    if (!escEnds) machine.Then([&](const plat::DisplayState& d) { out.Pos = d.CursorCol - kCol + 1; }).Key(0x0D);
    // Both text and ExitKey are results here; text is Edit's own copy, so the caller's string is
    // not changed.
    EditLine(text, maxLen, kCol, kRow, startPos, out.ExitKey);
    // With Esc as the last key no Enter is queued to hang the callback on, so the position is read
    // once EditLine has returned.
    if (escEnds) out.Pos = plat::Display.CursorCol - kCol + 1;
    EXPECT_EQ(plat::Display.CursorRow, kRow);
    out.Text = text;
    // The extra cell shows whether the editor wrote a blank just past a full field: "XABCD " ends
    // in one, "ABCDE." does not.
    out.Field = plat::RowText(plat::Display, kRow, kCol, maxLen + 1);
    out.Tones = machine.Tones;
    // The machine is a local, so the global attachment must be dropped before it is destroyed.
    plat::AttachMachine(nullptr);
    return out;
}

}  // namespace

// Each row is one whole edit from a fresh screen. Pos counts from 1 and may reach MaxLen + 1, the
// place after a full field.
TEST(LineEditor, KeysInBothModes) {
    struct Case {
        const char* What;
        std::string Text;
        int MaxLen, StartPos;
        std::string Keys;
        std::string Result;
        int Pos;
        std::string Field;
    };
    // In Field, "AXBC ." means four characters, the blank written after the shifted tail and one
    // untouched cell. Overwriting shifts nothing, so "AXY..." has no such blank.
    const Case cases[] = {
        // Entry.
        {"enter alone keeps the text", "ABC", 5, 1, "", "ABC", 1, "ABC..."},
        {"a long text is cut before it shows", "ABCDEFG", 5, 3, "", "ABCDE", 3, "ABCDE."},
        {"start past the field is lowered", "ABCDE", 5, 9, "", "ABCDE", 5, "ABCDE."},
        {"start past the text stops after it", "AB", 5, 5, "", "AB", 3, "AB...."},
        {"empty field", "", 5, 1, "", "", 1, "......"},
        // Movement.
        {"right moves within the text", "ABC", 5, 1, Right + Right, "ABC", 3, "ABC..."},
        {"right stops after the text", "ABC", 5, 4, Right, "ABC", 4, "ABC..."},
        {"right never reaches past the field", "ABCDE", 5, 4, Right + Right + Right, "ABCDE", 5, "ABCDE."},
        {"ctrl+d is right", "ABC", 5, 1, "\x04", "ABC", 2, "ABC..."},
        {"left stops at 1", "ABC", 5, 2, Left + Left + Left, "ABC", 1, "ABC..."},
        {"ctrl+s is left", "ABC", 5, 3, "\x13", "ABC", 2, "ABC..."},
        {"ctrl+right goes after the text", "ABC", 5, 1, CtrlRight, "ABC", 4, "ABC..."},
        {"ctrl+right on a full field leaves it", "ABCDE", 5, 1, "\x06", "ABCDE", 6, "ABCDE."},
        {"ctrl+left goes to 1", "ABC", 5, 3, CtrlLeft, "ABC", 1, "ABC..."},
        {"ctrl+a goes to 1", "ABC", 5, 3, "\x01", "ABC", 1, "ABC..."},
        {"keys of no meaning change nothing", "ABC", 5, 2, Home + End + Up + Down + PgUp + PgDn + F1 + "\x02\t\n",
         "ABC", 2, "ABC..."},
        // Insert mode.
        {"insert at the start of a full field drops the last", "ABCDE", 5, 1, "X", "XABCD", 2, "XABCD "},
        {"insert in the middle", "ABC", 5, 2, "X", "AXBC", 3, "AXBC ."},
        {"insert after the text", "ABC", 5, 4, "X", "ABCX", 5, "ABCX ."},
        {"insert into the last cell", "ABCD", 5, 5, "X", "ABCDX", 6, "ABCDX "},
        {"insert past the field falls off", "ABCD", 5, 5, "XY", "ABCDX", 6, "ABCDX "},
        {"insert into an empty field", "", 5, 1, "ab", "ab", 3, "ab ..."},
        {"insert in a one-cell field", "", 1, 1, "ab", "a", 2, "a "},
        // Overwrite mode.
        {"overwrite at the start", "ABC", 5, 1, Ins + "X", "XBC", 2, "XBC..."},
        {"overwrite in the middle", "ABC", 5, 2, Ins + "XY", "AXY", 4, "AXY..."},
        {"overwrite after the text appends", "ABC", 5, 4, Ins + "X", "ABCX", 5, "ABCX.."},
        {"overwrite the last cell, then past it", "ABCDE", 5, 5, Ins + "XY", "ABCDX", 6, "ABCDX."},
        {"overwrite an empty field", "", 5, 1, Ins + "ab", "ab", 3, "ab...."},
        {"ctrl+v is ins; twice inserts again", "ABC", 5, 1, "\x16" + Ins + "X", "XABC", 2, "XABC ."},
        // Deletion.
        {"del in the middle", "ABC", 5, 2, Del, "AC", 2, "AC ..."},
        {"ctrl+g at the start", "ABC", 5, 1, "\x07", "BC", 1, "BC ..."},
        {"del after the text does nothing", "ABC", 5, 4, Del, "ABC", 4, "ABC..."},
        {"del on a full field", "ABCDE", 5, 5, Del, "ABCD", 5, "ABCD ."},
        {"del of a one-character text", "A", 5, 1, Del, "", 1, " ....."},
        {"del on an empty field", "", 5, 1, Del, "", 1, "......"},
        {"backspace in the middle", "ABC", 5, 3, Bs, "AC", 2, "AC ..."},
        {"backspace after the text", "ABC", 5, 4, Bs, "AB", 3, "AB ..."},
        {"rubout is backspace", "ABCDE", 5, 5, Rub + Rub, "ABE", 3, "ABE  ."},
        {"backspace at 1 does nothing", "ABC", 5, 1, Bs, "ABC", 1, "ABC..."},
        {"backspace keeps a one-character text", "A", 5, 2, Bs, "A", 2, "A....."},
        {"backspace on an empty field", "", 5, 1, Bs, "", 1, "......"},
        // Characters outside 20h-7Ah never enter, not even pressed twice.
        {"tilde, braces and bar refused", "AB", 5, 3, "~{{||}}", "AB", 3, "AB...."},
        {"high characters refused", "AB", 5, 3, "\x80\xE9\xFF", "AB", 3, "AB...."},
        {"refused in overwrite too", "AB", 5, 1, Ins + "{{\x82", "AB", 1, "AB...."},
        {"space and z accepted", "", 5, 1, " z", " z", 3, " z ..."},
        // Esc.
        {"esc gives the empty text", "ABC", 5, 1, "XY" + Esc, "", 3, "XYABC "},
        {"esc at once", "ABC", 5, 1, Esc, "", 1, "ABC..."},
    };
    for (const Case& c : cases) {
        Outcome o = Edit(c.Text, c.MaxLen, c.StartPos, c.Keys);
        EXPECT_EQ(o.Text, c.Result) << c.What;
        EXPECT_EQ(o.Pos, c.Pos) << c.What;
        EXPECT_EQ(o.Field, c.Field) << c.What;
        // The empty check comes first because back() on an empty string is undefined; keys that do
        // not end in Esc were followed by Enter in Edit.
        EXPECT_EQ(o.ExitKey, c.Keys.empty() || c.Keys.back() != '\x1B' ? '\r' : '\x1B') << c.What;
        // Refused characters, full fields and moves against either end must all stay silent.
        EXPECT_TRUE(o.Tones.empty()) << c.What;
    }
}

TEST(LineEditor, CursorShapeFollowsTheMode) {
    plat::HeadlessMachine machine;
    plat::AttachMachine(&machine);
    plat::ResetKeyboard();
    plat::ResetDisplay();
    // The shape before the edit differs from the insert shape 0 to 7, so that putting it back on
    // exit can be told from leaving it alone.
    SetCursorShape(5, 7);
    std::vector<std::pair<int, int>> shapes;
    auto record = [&](const plat::DisplayState& d) { shapes.emplace_back(d.CursorStart, d.CursorEnd); };
    // Each sample sits between two keys and sees the effect of the one before it: insert on entry,
    // overwrite after Ins, still overwrite after "x", insert again after Ctrl+V.
    machine.Then(record).Ext(0x52).Then(record).Type("x").Then(record).Key(0x16).Then(record).Key(0x0D);
    std::string text = "ab";
    char exitKey = 0;
    EditLine(text, 5, 1, 1, 1, exitKey);
    EXPECT_EQ(shapes, (std::vector<std::pair<int, int>>{{0, 7}, {5, 7}, {5, 7}, {0, 7}}));
    // The last shape inside the edit was 0 to 7, so 5 to 7 here proves that the caller's shape was
    // restored.
    EXPECT_EQ(plat::Display.CursorStart, 5);
    EXPECT_EQ(plat::Display.CursorEnd, 7);
    // The "x" replaced the "a"; in insert mode the text would be "xab".
    EXPECT_EQ(text, "xb");
    plat::AttachMachine(nullptr);
}

// Bell, carriage return, line feed and backspace take one cell each and are not acted on. The six
// bytes are followed by three untouched cells, as Edit reads 8 + 1, and the bell byte sounds no
// tone.
TEST(LineEditor, ControlBytesInTheTextShowAsCharacters) {
    // A description read back from the screen may hold any byte.
    Outcome o = Edit("A\x07\r\n\bB", 8, 1, "");
    EXPECT_EQ(o.Text, "A\x07\r\n\bB");
    EXPECT_EQ(o.Field, "A\x07\r\n\bB...");
    EXPECT_TRUE(o.Tones.empty());
}

TEST(LineEditor, FieldIsYellowOnBlack) {
    // Inserting "C" at position 1 gives "CAB" in the first three cells and a blank in the fourth;
    // the fifth keeps the attribute of Edit's dots.
    Outcome o = Edit("AB", 5, 1, "C");
    EXPECT_EQ(plat::AttrAt(plat::Display, kCol, kRow), 0x0E);
    EXPECT_EQ(plat::AttrAt(plat::Display, kCol + 3, kRow), 0x0E);   // the blank after the tail
    EXPECT_EQ(plat::AttrAt(plat::Display, kCol + 4, kRow), 0x07);   // never written
}
