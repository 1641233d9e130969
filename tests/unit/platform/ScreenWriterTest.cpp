// The screen writer against a terminal emulator (libvterm): after every frame
// of a long random run of grids (texts, repeated cells, frames, scrolled
// blocks, blank row ends, colour and monochrome attributes, cursor moves and
// shapes), the emulator's cells, attributes and cursor must be the grid's.
// Each terminal description is taken from terminfo, so every move, erase,
// scroll and repeat the writer picks is one that terminal really has.
// vterm.h first: term.h's capability macros (bell) would rename its members.
#include <vterm.h>
//
#include <curses.h>
#include <gtest/gtest.h>
#include <term.h>

#include <cstdio>
#include <ostream>
#include <cstring>
#include <random>
#include <string>

#include "platform/CodePage.h"
#include "platform/Display.h"
#include "platform/ScreenWriter.h"

namespace {

using plat::ColourMode;
using plat::DisplayState;
using plat::kCols;
using plat::kRows;

// A terminal emulator of a given size, fed the writer's bytes.
class Emulator {
public:
    Emulator(int rows, int cols, bool utf8) : vt_(vterm_new(rows, cols)) {
        vterm_set_utf8(vt_, utf8 ? 1 : 0);
        screen_ = vterm_obtain_screen(vt_);
        static const VTermScreenCallbacks callbacks = [] {
            VTermScreenCallbacks c{};
            c.settermprop = &Emulator::OnProp;
            return c;
        }();
        vterm_screen_set_callbacks(screen_, &callbacks, this);
        vterm_screen_reset(screen_, 1);
    }
    ~Emulator() { vterm_free(vt_); }
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    void Feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

    VTermScreenCell Cell(int row, int col) const {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
        return cell;
    }
    VTermPos Cursor() const {
        VTermPos pos{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
        return pos;
    }
    bool Visible = true;
    int Shape = VTERM_PROP_CURSORSHAPE_BLOCK;

private:
    static int OnProp(VTermProp prop, VTermValue* val, void* user) {
        auto* self = static_cast<Emulator*>(user);
        if (prop == VTERM_PROP_CURSORVISIBLE) self->Visible = val->boolean != 0;
        if (prop == VTERM_PROP_CURSORSHAPE) self->Shape = val->number;
        return 1;
    }
    VTerm* vt_;
    VTermScreen* screen_;
};

// What a PC attribute must look like on the terminal: ANSI colour numbers
// (-1 the default colour).
struct Look {
    bool Bold, Blink, Reverse;
    int Fg, Bg;
};

Look Expected(ColourMode mode, uint8_t attr) {
    static const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // PC blue is bit 0, ANSI red is
    int fg = attr & 0x0F, bg = attr >> 4 & 7;
    bool blink = (attr & 0x80) != 0;
    switch (mode) {
    case ColourMode::Mono: return {(fg & 8) != 0, blink, bg != 0, -1, -1};
    case ColourMode::Eight: return {(fg & 8) != 0, blink, false, ansi[fg & 7], ansi[bg]};
    case ColourMode::Sixteen: return {false, blink, false, ansi[fg & 7] + (fg & 8), ansi[bg]};
    }
    return {};
}

int ColourOf(const VTermColor& c, bool fg) {
    if (fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
    if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
    return -2;  // an RGB colour: never what the writer sends
}

// The VT100 line-drawing set as an emulator shows it.
char32_t DecGraphic(char c) {
    switch (c) {
    case 'q': return U'\u2500';
    case 'x': return U'\u2502';
    case 'l': return U'\u250C';
    case 'k': return U'\u2510';
    case 'm': return U'\u2514';
    case 'j': return U'\u2518';
    case 't': return U'\u251C';
    case 'u': return U'\u2524';
    case 'w': return U'\u252C';
    case 'v': return U'\u2534';
    case 'n': return U'\u253C';
    case 'a': return U'\u2592';
    case 'f': return U'\u00B0';
    case 'g': return U'\u00B1';
    case 'y': return U'\u2A7D';  // this emulator's less-than-or-equal
    case 'z': return U'\u2A7E';
    case '{': return U'\u03C0';
    case '~': return U'\u00B7';
    default: return 0;
    }
}

// The character a grid byte must show as.
// Outside UTF-8: the PC glyph itself where the character set has it (an
// ISO-8859-1 byte is its own code point), else a plain ASCII stand-in.
char32_t ExpectedChar(const plat::TermCaps& caps, bool utf8, uint8_t ch) {
    char32_t u = plat::Cp437ToUnicode(ch);
    if (utf8) return u;
    const plat::TermCaps::Glyph& g = caps.Glyphs[ch];
    if (g.Alt) return DecGraphic(g.Bytes[0]);
    EXPECT_EQ(g.Bytes.size(), 1u) << "byte " << int(ch);
    char32_t shown = static_cast<unsigned char>(g.Bytes[0]);
    EXPECT_TRUE(shown == u || shown < 0x80) << "byte " << int(ch) << " shown as " << uint32_t(shown);
    return shown;
}

// A random run of grids, each a few changes from the one before, in the way
// the program's screens change.
class GridRun {
public:
    GridRun(unsigned seed, bool mono) : rnd_(seed), mono_(mono) {
        for (int i = 0; i < kCols * kRows; ++i) {
            d_.Mem[2 * i] = ' ';
            d_.Mem[2 * i + 1] = 0x0E;
        }
        d_.CursorCol = 1;
        d_.CursorRow = 1;
        d_.CursorStart = plat::kNormalCursorStart;
        d_.CursorEnd = plat::kNormalCursorEnd;
    }
    const DisplayState& Next() {
        int changes = 1 + Pick(4);
        for (int i = 0; i < changes; ++i) Change();
        // The cursor: on a cell, or off the grid (hidden); normal or block.
        if (Pick(8) == 0) {
            d_.CursorCol = 0;
        } else if (Pick(2) == 0) {
            d_.CursorCol = 1 + Pick(kCols);
            d_.CursorRow = 1 + Pick(kRows);
        } else if (d_.CursorCol == 0) {
            d_.CursorCol = 1;
        }
        d_.CursorStart = Pick(3) == 0 ? 0 : plat::kNormalCursorStart;
        return d_;
    }

private:
    int Pick(int n) { return static_cast<int>(rnd_() % static_cast<unsigned>(n)); }
    uint8_t Attr() {
        static const uint8_t colour[] = {0x0E, 0x0A, 0x0F, 0x07, 0x02, 0x03, 0x04, 0x05,
                                         0x0C, 0x8A, 0xF0, 0x60, 0x30, 0x20, 0x1F, 0x4E};
        static const uint8_t mono[] = {0x07, 0x0F, 0x70, 0x01, 0x09, 0x87, 0xF0, 0x0E};
        return mono_ ? mono[Pick(8)] : colour[Pick(16)];
    }
    uint8_t Char() {
        static const uint8_t box[] = {0xC4, 0xB3, 0xDA, 0xBF, 0xC0, 0xD9, 0xCD, 0xBA, 0xC9, 0xBB, 0xC8, 0xBC, 0xB0};
        int k = Pick(10);
        if (k == 0) return box[Pick(13)];
        if (k == 1) return static_cast<uint8_t>(Pick(256));
        return static_cast<uint8_t>(' ' + Pick(95));
    }
    void Put(int c, int r, uint8_t ch, uint8_t attr) {
        int off = plat::CellOffset(c, r);
        d_.Mem[off] = ch;
        d_.Mem[off + 1] = attr;
    }
    void Change() {
        switch (Pick(9)) {
        case 0: case 1: {  // a text
            int c = 1 + Pick(kCols), r = 1 + Pick(kRows), n = 1 + Pick(40);
            uint8_t attr = Attr();
            for (int i = 0; i < n && c <= kCols; ++i, ++c) Put(c, r, Char(), attr);
            break;
        }
        case 2: {  // a run of one cell (repeats), often blank to the row's end
            int r = 1 + Pick(kRows), c = 1 + Pick(kCols);
            int end = Pick(2) == 0 ? kCols : std::min(kCols, c + Pick(30));
            uint8_t ch = Pick(2) == 0 ? ' ' : Char(), attr = Attr();
            for (int x = c; x <= end; ++x) Put(x, r, ch, attr);
            break;
        }
        case 3: {  // a block of rows scrolled up or down
            int top = 1 + Pick(kRows - 4), bottom = std::min(kRows, top + 3 + Pick(20));
            int k = 1 + Pick(3);
            DisplayState old = d_;
            for (int r = top; r <= bottom; ++r) {
                int from = Pick(2) == 0 ? r + k : r - k;
                for (int c = 1; c <= kCols; ++c) {
                    if (from >= top && from <= bottom)
                        std::memcpy(&d_.Mem[plat::CellOffset(c, r)], &old.Mem[plat::CellOffset(c, from)], 2);
                    else
                        Put(c, r, ' ', 0x0E);
                }
            }
            break;
        }
        case 4: {  // a frame
            int x1 = 1 + Pick(kCols - 2), y1 = 1 + Pick(kRows - 2);
            int x2 = std::min(kCols, x1 + 1 + Pick(50)), y2 = std::min(kRows, y1 + 1 + Pick(20));
            uint8_t attr = Attr();
            for (int c = x1; c <= x2; ++c) {
                Put(c, y1, 0xCD, attr);
                Put(c, y2, 0xCD, attr);
            }
            for (int r = y1; r <= y2; ++r) {
                Put(x1, r, 0xBA, attr);
                Put(x2, r, 0xBA, attr);
            }
            Put(x1, y1, 0xC9, attr);
            Put(x2, y1, 0xBB, attr);
            Put(x1, y2, 0xC8, attr);
            Put(x2, y2, 0xBC, attr);
            break;
        }
        case 5: {  // a bar recoloured
            int r = 1 + Pick(kRows);
            uint8_t attr = Attr();
            for (int c = 1; c <= kCols; ++c) d_.Mem[plat::CellOffset(c, r) + 1] = attr;
            break;
        }
        case 6: {  // one column changed on every row (a list's volume number)
            int c = 1 + Pick(kCols);
            for (int r = 2; r < kRows; ++r) Put(c, r, static_cast<uint8_t>('0' + Pick(10)), 0x02);
            break;
        }
        case 7:  // the last cell of the screen
            Put(kCols, kRows, Char(), Attr());
            break;
        default:
            if (Pick(6) == 0)  // cleared
                for (int r = 1; r <= kRows; ++r)
                    for (int c = 1; c <= kCols; ++c) Put(c, r, ' ', 0x0E);
            break;
        }
    }

    std::mt19937 rnd_;
    bool mono_;
    DisplayState d_{};
};

struct Case {
    const char* Term;
    int Cols, Lines;
    bool Mono;        // as with NO_COLOR
    const char* Codeset;  // the terminal's character set; frames in the alternate set outside UTF-8
};

void PrintTo(const Case& k, std::ostream* os) {
    *os << k.Term << " " << k.Cols << "x" << k.Lines << (k.Mono ? " mono" : "") << " " << k.Codeset;
}

constexpr int kFrames = 1000;

class ScreenWriterTest : public ::testing::TestWithParam<Case> {};

TEST_P(ScreenWriterTest, EmulatorShowsEveryGridOfARandomRun) {
    const Case& k = GetParam();
    int err = 0;
    FILE* null = std::fopen("/dev/null", "w");
    ASSERT_NE(null, nullptr);
    ASSERT_EQ(setupterm(k.Term, fileno(null), &err), OK) << "no terminfo entry for " << k.Term;
    std::string colorsName = "colors";
    int colours = tigetnum(colorsName.data());
    ColourMode mode = k.Mono || colours < 8 ? ColourMode::Mono : colours >= 16 ? ColourMode::Sixteen : ColourMode::Eight;
    // The emulator takes a line feed as a plain move down and keeps tab stops.
    plat::TermCaps caps = plat::ReadTermCaps(k.Cols, k.Lines, mode, false, false);
    caps.CursorShapes = std::strncmp(k.Term, "xterm", 5) == 0;
    const bool utf8 = std::strcmp(k.Codeset, "UTF-8") == 0;
    if (!utf8) plat::SetGlyphs(caps, k.Codeset);
    TERMINAL* entry = cur_term;
    set_curterm(nullptr);
    del_curterm(entry);
    std::fclose(null);
    if (!utf8) {
        ASSERT_TRUE(caps.UsesAlt) << k.Term << " has no line-drawing set";
    }

    // The emulator decodes UTF-8; a Latin-1 terminal's bytes are their own
    // code points, so they go to it as those code points.
    const bool latin1 = std::strcmp(k.Codeset, "ISO-8859-1") == 0;
    Emulator emu(k.Lines, k.Cols, utf8 || latin1);
    plat::ScreenShown shown;
    GridRun run(20261220u + static_cast<unsigned>(k.Cols), mode == ColourMode::Mono);
    const int offRow = (k.Lines - kRows) / 2, offCol = (k.Cols - kCols) / 2;
    const Look margin = {false, false, false, -1, mode == ColourMode::Mono ? -1 : 0};
    size_t bytes = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
        const DisplayState& d = run.Next();
        std::string out = plat::WriteScreen(caps, shown, d);
        bytes += out.size();
        if (latin1) {
            std::string decoded;
            for (unsigned char b : out) plat::AppendUtf8(decoded, b);
            emu.Feed(decoded);
        } else {
            emu.Feed(out);
        }
        for (int tr = 0; tr < k.Lines; ++tr) {
            for (int tc = 0; tc < k.Cols; ++tc) {
                int r = tr - offRow, c = tc - offCol;
                bool inGrid = r >= 0 && r < kRows && c >= 0 && c < kCols;
                char32_t wantCh = ' ';
                Look want = margin;
                if (inGrid) {
                    wantCh = ExpectedChar(caps, utf8, plat::CharAt(d, c + 1, r + 1));
                    want = Expected(mode, plat::AttrAt(d, c + 1, r + 1));
                }
                VTermScreenCell cell = emu.Cell(tr, tc);
                char32_t gotCh = cell.chars[0] == 0 ? U' ' : cell.chars[0];
                if (wantCh == 0) wantCh = U' ';
                Look got = {cell.attrs.bold != 0, cell.attrs.blink != 0, cell.attrs.reverse != 0,
                            ColourOf(cell.fg, true), ColourOf(cell.bg, false)};
                // In the margin only what shows counts: a blank's background.
                bool same = gotCh == wantCh && got.Reverse == want.Reverse && got.Bg == want.Bg &&
                            (!inGrid || (got.Bold == want.Bold && got.Blink == want.Blink && got.Fg == want.Fg));
                if (!same) {
                    FAIL() << k.Term << " frame " << frame << " terminal cell row " << tr << " col " << tc
                           << ": char U+" << std::hex << uint32_t(gotCh) << " want U+" << uint32_t(wantCh) << std::dec
                           << ", bold/blink/reverse " << got.Bold << got.Blink << got.Reverse << " want "
                           << want.Bold << want.Blink << want.Reverse << ", fg " << got.Fg << " want " << want.Fg
                           << ", bg " << got.Bg << " want " << want.Bg;
                }
            }
        }
        bool onGrid = d.CursorCol >= 1;
        if (onGrid) {
            VTermPos at = emu.Cursor();
            ASSERT_EQ(at.row, offRow + d.CursorRow - 1) << k.Term << " frame " << frame;
            ASSERT_EQ(at.col, offCol + d.CursorCol - 1) << k.Term << " frame " << frame;
        }
        if (!caps.Civis.empty()) {
            ASSERT_EQ(emu.Visible, onGrid) << k.Term << " frame " << frame;
        }
        if (caps.CursorShapes && onGrid) {
            int shape = plat::BlockCursor(d) ? VTERM_PROP_CURSORSHAPE_BLOCK : VTERM_PROP_CURSORSHAPE_UNDERLINE;
            ASSERT_EQ(emu.Shape, shape) << k.Term << " frame " << frame;
        }
    }
    // Leaving puts plain attributes and the normal character set back.
    emu.Feed(plat::LeaveScreen(caps, shown) + "x");
    VTermPos at = emu.Cursor();
    VTermScreenCell cell = emu.Cell(at.row, at.col > 0 ? at.col - 1 : 0);
    EXPECT_EQ(cell.chars[0], U'x');
    EXPECT_FALSE(cell.attrs.bold || cell.attrs.blink || cell.attrs.reverse);
    EXPECT_TRUE(emu.Visible);
    RecordProperty("bytes", static_cast<int>(bytes));
}

INSTANTIATE_TEST_SUITE_P(Terminals, ScreenWriterTest,
                         ::testing::Values(Case{"xterm-256color", 80, 25, false, "UTF-8"},
                                           Case{"xterm-256color", 80, 25, true, "UTF-8"},
                                           Case{"screen", 80, 25, false, "UTF-8"},
                                           Case{"linux", 80, 25, false, "UTF-8"},
                                           Case{"vt100", 80, 25, true, "UTF-8"},
                                           Case{"xterm-256color", 101, 32, false, "UTF-8"},
                                           Case{"linux", 96, 30, false, "UTF-8"},
                                           Case{"vt100", 80, 25, true, "ANSI_X3.4-1968"},
                                           Case{"xterm-256color", 80, 25, false, "ANSI_X3.4-1968"},
                                           Case{"linux", 80, 25, false, "ISO-8859-1"}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name = info.param.Term;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             name += '_';  // not "_" + a temporary: GCC 12's false -Wrestrict at -O3
                             name += std::to_string(info.param.Cols) + "x" + std::to_string(info.param.Lines);
                             if (info.param.Mono) name += "_mono";
                             if (std::strcmp(info.param.Codeset, "UTF-8") != 0)
                                 name += std::strcmp(info.param.Codeset, "ISO-8859-1") == 0 ? "_latin1" : "_ascii";
                             return name;
                         });

}  // namespace
