#include "platform/ScreenWriter.h"

#include <curses.h>
#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "platform/CodePage.h"

namespace plat {

namespace {

// PC colour number (bit 0 blue, bit 1 green, bit 2 red) to curses' order.
constexpr short kPcToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// A capability string as it goes to the terminal: without the padding
// marks ($<5>, $<2*/>), which only slow serial lines needed.
std::string Expand(const char* cap) {
    std::string out;
    if (cap == nullptr) return out;
    for (const char* p = cap; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* q = p + 2;
            while (*q != '\0' && (std::isdigit(static_cast<unsigned char>(*q)) || *q == '.' || *q == '*' || *q == '/'))
                ++q;
            if (*q == '>') {
                p = q;
                continue;
            }
        }
        out += *p;
    }
    return out;
}

std::string Expand(const std::string& cap) { return Expand(cap.c_str()); }

std::string Param(const std::string& cap, int a) { return Expand(tiparm(cap.c_str(), a)); }
std::string Param(const std::string& cap, int a, int b) { return Expand(tiparm(cap.c_str(), a, b)); }

std::string StringCap(const char* name) {
    std::string n = name;
    const char* s = tigetstr(n.data());
    return s == nullptr || s == reinterpret_cast<char*>(-1) ? std::string() : std::string(s);
}

bool FlagCap(const char* name) {
    std::string n = name;
    return tigetflag(n.data()) > 0;
}

CellStyle StyleOf(ColourMode mode, uint8_t attr) {
    int fg = attr & 0x0F;
    int bg = attr >> 4 & 0x07;
    CellStyle st;
    switch (mode) {
    case ColourMode::Mono:
        st.Reverse = bg != 0;
        st.Bold = (fg & 0x08) != 0;
        break;
    case ColourMode::Eight:
        st.Fg = kPcToCurses[fg & 7];
        st.Bg = kPcToCurses[bg];
        st.Bold = (fg & 0x08) != 0;
        break;
    case ColourMode::Sixteen:
        st.Fg = kPcToCurses[fg & 7] + (fg & 8);
        st.Bg = kPcToCurses[bg];
        break;
    }
    st.Blink = (attr & 0x80) != 0;
    return st;
}

// The margin around a centred grid: black where there are colours.
CellStyle MarginStyle(ColourMode mode) {
    CellStyle st;
    if (mode != ColourMode::Mono) st.Bg = COLOR_BLACK;
    return st;
}

int CellValue(const DisplayState& d, int r, int c) {
    const uint8_t* cell = d.Mem + CellOffset(c + 1, r + 1);
    return cell[0] | cell[1] << 8;
}

// The pen as a value, so that alternative ways of writing can be costed.
struct Pen {
    CellStyle Now;
    bool Known;
    int Alt;
};

class Writer {
public:
    Writer(const TermCaps& caps, ScreenShown& shown)
        : Cap(caps), S(shown), OffRow(std::max(0, (caps.Lines - kRows) / 2)),
          OffCol(std::max(0, (caps.Cols - kCols) / 2)) {}

    std::string Frame(const DisplayState& d) {
        Out.clear();
        if (!S.Valid) ClearAll();
        ScrollMovedBlock(d);
        bool onGrid = d.CursorCol >= 1 && d.CursorCol <= kCols && d.CursorRow >= 1 && d.CursorRow <= kRows;
        // Two orders, the cheaper kept: row by row; or first the leading
        // changed run of every row, then the rest. The second wins when
        // every row changes in one column apart from the rest (a page of a
        // list whose volume number changes): the cursor goes down that column
        // with a line feed and a backspace instead of jumping over the row's
        // unchanged cells twice.
        auto saved = std::make_unique<Snapshot>(Save());
        for (int r = 0; r < kRows; ++r) WriteRow(d, r);
        if (onGrid) Goto(d.CursorRow - 1, d.CursorCol - 1);
        auto rowByRow = std::make_unique<Snapshot>(Save());
        Restore(*saved);
        for (int r = 0; r < kRows; ++r) WriteRow(d, r, true);
        for (int r = 0; r < kRows; ++r) WriteRow(d, r);
        if (onGrid) Goto(d.CursorRow - 1, d.CursorCol - 1);
        if (rowByRow->Out.size() <= Out.size()) Restore(*rowByRow);

        int shape = BlockCursor(d) ? 1 : 0;
        SetVisibility(onGrid ? (Cap.CursorShapes ? 1 : (shape == 1 ? 2 : 1)) : 0);
        if (Cap.CursorShapes && onGrid && shape != S.Shape) {
            Out += shape == 1 ? "\033[2 q" : "\033[4 q";
            S.Shape = shape;
        }
        return Out;
    }

    std::string Leave() {
        Out.clear();
        Pen pen = CurrentPen();
        if (!pen.Known || !(pen.Now == CellStyle{})) SetInk(Out, pen, CellStyle{});
        if (pen.Alt != 0 && !Cap.Rmacs.empty()) Out += Expand(Cap.Rmacs);
        if (S.Visibility != 1 && !Cap.Cnorm.empty()) Out += Expand(Cap.Cnorm);
        if (Cap.CursorShapes && S.Shape != -1) Out += "\033[0 q";
        S = ScreenShown{};
        return Out;
    }

private:
    const TermCaps& Cap;
    ScreenShown& S;
    const int OffRow, OffCol;  // where the grid's first cell is on the terminal
    std::string Out;

    Pen CurrentPen() const { return Pen{S.Pen, S.PenKnown, S.Alt}; }
    void Keep(const Pen& pen) {
        S.Pen = pen.Now;
        S.PenKnown = pen.Known;
        S.Alt = pen.Alt;
    }

    void SetVisibility(int visibility) {
        if (visibility == S.Visibility) return;
        const std::string& cap = visibility == 0 ? Cap.Civis : visibility == 2 ? Cap.Cvvis : Cap.Cnorm;
        if (cap.empty()) return;  // as the terminal library: no change without the capability
        // Some terminals' "very visible" only changes the look of a cursor
        // that is shown (screen, tmux): show it first.
        if (visibility == 2 && S.Visibility != 1 && !Cap.Cnorm.empty()) Out += Expand(Cap.Cnorm);
        Out += Expand(cap);
        S.Visibility = visibility;
    }

    // Appends what turns the pen into style t.
    void SetInk(std::string& o, Pen& pen, const CellStyle& t) const {
        if (pen.Known && pen.Now == t) return;
        const CellStyle& c = pen.Now;
        bool reset = !pen.Known || (c.Bold && !t.Bold) || (c.Blink && !t.Blink) || (c.Reverse && !t.Reverse) ||
                     (c.Fg >= 0 && t.Fg < 0) || (c.Bg >= 0 && t.Bg < 0);
        if (reset) {
            std::string sgr0 = Expand(Cap.Sgr0);
            o += sgr0;
            pen.Now = CellStyle{};
            // Most sgr0 strings also select the normal character set.
            if (Cap.UsesAlt)
                pen.Alt = !Cap.Rmacs.empty() && sgr0.find(Expand(Cap.Rmacs)) != std::string::npos ? 0 : -1;
        }
        if (t.Bold && !pen.Now.Bold) o += Expand(Cap.Bold);
        if (t.Blink && !pen.Now.Blink) o += Expand(Cap.Blink);
        if (t.Reverse && !pen.Now.Reverse) o += Expand(Cap.Rev);
        if (t.Fg >= 0 && t.Fg != pen.Now.Fg && !Cap.SetAf.empty()) o += Param(Cap.SetAf, t.Fg);
        if (t.Bg >= 0 && t.Bg != pen.Now.Bg && !Cap.SetAb.empty()) o += Param(Cap.SetAb, t.Bg);
        pen.Now = t;
        pen.Known = true;
    }

    void SetCharSet(std::string& o, Pen& pen, bool alt) const {
        if (!Cap.UsesAlt) return;
        int want = alt ? 1 : 0;
        if (pen.Alt == want) return;
        o += Expand(alt ? Cap.Smacs : Cap.Rmacs);
        pen.Alt = want;
    }

    // Appends one cell of the given value: its attributes, its character set
    // and its glyph.
    void AppendCell(std::string& o, Pen& pen, int value) const {
        SetInk(o, pen, StyleOf(Cap.Mode, static_cast<uint8_t>(value >> 8)));
        const TermCaps::Glyph& g = Cap.Glyphs[value & 0xFF];
        SetCharSet(o, pen, g.Alt);
        o += g.Bytes;
    }

    void ClearAll() {
        Pen pen = CurrentPen();
        bool margin = Cap.Cols > kCols || Cap.Lines > kRows;
        CellStyle blank = margin ? MarginStyle(Cap.Mode) : CellStyle{};
        SetInk(Out, pen, blank);
        // The line-drawing set must be made reachable before smacs selects it.
        if (Cap.UsesAlt && !Cap.Enacs.empty()) {
            Out += Expand(Cap.Enacs);
            pen.Alt = -1;
        }
        Out += Expand(Cap.Clear);
        Keep(pen);
        S.CurRow = S.CurCol = -1;
        for (auto& row : S.Cells)
            for (int& cell : row) cell = -1;
        S.Valid = true;
        // A clear paints the current background only where the terminal
        // erases in it; elsewhere the margin is painted with blanks.
        if (margin && !Cap.Bce && !(blank == CellStyle{})) PaintMargin();
    }

    void PaintMargin() {
        auto blanks = [&](int row, int col, int count) {
            if (row == Cap.Lines - 1 && col + count >= Cap.Cols && Cap.Am && !Cap.Xenl) --count;
            if (count <= 0) return;
            Out += Param(Cap.Cup, row, col);
            if (!Cap.Rep.empty() && count > 1) {
                Out += Param(Cap.Rep, ' ', count);
            } else {
                Out += std::string(static_cast<size_t>(count), ' ');
            }
        };
        for (int row = 0; row < Cap.Lines; ++row) {
            if (row < OffRow || row >= OffRow + kRows) {
                blanks(row, 0, Cap.Cols);
            } else {
                blanks(row, 0, OffCol);
                blanks(row, OffCol + kCols, Cap.Cols - OffCol - kCols);
            }
        }
        S.CurRow = S.CurCol = -1;
    }

    // The shortest sequence that takes the cursor to grid cell (r, c):
    // absolute, or a vertical and a horizontal step from where it is.
    std::string MoveTo(int r, int c) const {
        const int tr = r + OffRow, tc = c + OffCol, nowR = S.CurRow + OffRow, nowC = S.CurCol + OffCol;
        std::string best = Param(Cap.Cup, tr, tc);
        if (S.CurRow < 0 || S.CurCol < 0) return best;
        auto repeat = [](const std::string& one, int n) {
            std::string s;
            if (one.empty() || n > 4) return s;
            for (int i = 0; i < n; ++i) s += one;
            return s;
        };
        auto shortest = [](std::initializer_list<std::string> options) {
            std::string pick;
            bool have = false;
            for (const std::string& o : options)
                if (!o.empty() && (!have || o.size() < pick.size())) {
                    pick = o;
                    have = true;
                }
            return pick;
        };
        std::string down;  // empty: no way found (or none needed, when r == CurRow)
        if (r > S.CurRow) {
            int n = r - S.CurRow;
            down = shortest({repeat(Cap.Cud1, n), Cap.Cud.empty() ? "" : Param(Cap.Cud, n),
                             Cap.Vpa.empty() ? "" : Param(Cap.Vpa, tr)});
        } else if (r < S.CurRow) {
            int n = S.CurRow - r;
            down = shortest({repeat(Cap.Cuu1, n), Cap.Cuu.empty() ? "" : Param(Cap.Cuu, n),
                             Cap.Vpa.empty() ? "" : Param(Cap.Vpa, tr)});
        }
        if (r != S.CurRow && down.empty()) return best;
        std::string across;
        if (c != S.CurCol) {
            std::string cr = Expand(Cap.Cr);
            across = shortest({Cap.Hpa.empty() ? "" : Param(Cap.Hpa, tc),
                               c > S.CurCol && !Cap.Cuf.empty() ? Param(Cap.Cuf, c - S.CurCol) : "",
                               c < S.CurCol && !Cap.Cub.empty() ? Param(Cap.Cub, S.CurCol - c) : "",
                               c < S.CurCol ? repeat(Cap.Cub1, S.CurCol - c) : "", tc == 0 ? cr : "",
                               tc > 0 && !cr.empty() && !Cap.Cuf.empty() ? cr + Param(Cap.Cuf, tc) : ""});
            // Tabs to the last stop before c, then a step for the rest.
            if (c > S.CurCol && Cap.TabWidth > 0) {
                std::string tabs;
                int at = nowC;
                while ((at / Cap.TabWidth + 1) * Cap.TabWidth <= tc) {
                    at = (at / Cap.TabWidth + 1) * Cap.TabWidth;
                    tabs += Expand(Cap.Ht);
                }
                if (!tabs.empty() && (at == tc || !Cap.Cuf.empty())) {
                    std::string t = tabs;
                    if (at < tc) t += Param(Cap.Cuf, tc - at);
                    if (across.empty() || t.size() < across.size()) across = t;
                }
                // Or one stop past c and back.
                int past = (at / Cap.TabWidth + 1) * Cap.TabWidth;
                if (at < tc && past < Cap.Cols && !Cap.Cub1.empty()) {
                    std::string t = tabs + Expand(Cap.Ht) + repeat(Cap.Cub1, past - tc);
                    if (past - tc <= 4 && (across.empty() || t.size() < across.size())) across = t;
                }
            }
            if (across.empty()) return best;
        }
        (void)nowR;
        std::string relative = down + across;
        return relative.size() < best.size() ? relative : best;
    }

    void Goto(int r, int c) {
        if (S.CurRow == r && S.CurCol == c) return;
        // Without "moves in standout mode safely" the attributes go first.
        if (!Cap.Msgr && S.PenKnown && !(S.Pen == CellStyle{})) {
            Pen pen = CurrentPen();
            SetInk(Out, pen, CellStyle{});
            Keep(pen);
        }
        Out += MoveTo(r, c);
        S.CurRow = r;
        S.CurCol = c;
    }

    // Writing the terminal's last column leaves the cursor in the margin,
    // where only absolute addressing is safe.
    void Advance(int cells) {
        S.CurCol += cells;
        if (S.CurCol + OffCol >= Cap.Cols) S.CurRow = S.CurCol = -1;
    }

    bool RowEquals(const DisplayState& d, int newRow, int shownRow) const {
        for (int c = 0; c < kCols; ++c)
            if (S.Cells[shownRow][c] != CellValue(d, newRow, c)) return false;
        return true;
    }

    // Scrolls the block of rows that moved up or down by a few rows, as the
    // lists do on Up and Down, so that only the rows that came in are sent.
    void ScrollMovedBlock(const DisplayState& d) {
        constexpr int kMaxShift = 3;
        constexpr int kMinRowsGained = 2;
        if (Cap.Csr.empty() || Cap.Cup.empty()) return;
        // A scroll region spans the terminal's width: rows that come in would
        // bring an unpainted margin.
        if (Cap.Cols > kCols && !(MarginStyle(Cap.Mode) == CellStyle{})) return;
        bool same[kRows];
        for (int r = 0; r < kRows; ++r) same[r] = RowEquals(d, r, r);
        int bestGain = 0, bestTop = 0, bestBottom = 0, bestShift = 0;
        for (int k = -kMaxShift; k <= kMaxShift; ++k) {
            if (k == 0) continue;
            if (k > 0 && Cap.Ind.empty() && Cap.Indn.empty()) continue;
            if (k < 0 && Cap.Ri.empty() && Cap.Rin.empty()) continue;
            // k > 0: new row r shows what row r + k shows now.
            int runStart = -1, gain = 0;
            for (int r = 0; r <= kRows; ++r) {
                int from = r + k;
                bool match = r < kRows && from >= 0 && from < kRows && RowEquals(d, r, from);
                if (match) {
                    if (runStart < 0) {
                        runStart = r;
                        gain = 0;
                    }
                    if (!same[r]) ++gain;
                    continue;
                }
                if (runStart >= 0 && gain > bestGain) {
                    bestGain = gain;
                    bestTop = runStart;
                    bestBottom = r - 1;
                    bestShift = k;
                }
                runStart = -1;
            }
        }
        if (bestGain < kMinRowsGained) return;
        int k = bestShift > 0 ? bestShift : -bestShift;
        // The region holds the rows that move and the ones they leave.
        int top = bestShift > 0 ? bestTop : bestTop - k;
        int bottom = bestShift > 0 ? bestBottom + k : bestBottom;
        Out += Param(Cap.Csr, top + OffRow, bottom + OffRow);
        S.CurRow = S.CurCol = -1;  // setting the region homes the cursor on many terminals
        if (bestShift > 0) {
            Goto(bottom, 0);
            std::string step = Cap.Indn.empty() ? std::string() : Param(Cap.Indn, k);
            std::string ones;
            for (int i = 0; i < k && !Cap.Ind.empty(); ++i) ones += Expand(Cap.Ind);
            Out += !ones.empty() && (step.empty() || ones.size() <= step.size()) ? ones : step;
            for (int r = top; r <= bottom - k; ++r)
                for (int c = 0; c < kCols; ++c) S.Cells[r][c] = S.Cells[r + k][c];
            for (int r = bottom - k + 1; r <= bottom; ++r)
                for (int c = 0; c < kCols; ++c) S.Cells[r][c] = -1;
        } else {
            Goto(top, 0);
            std::string step = Cap.Rin.empty() ? std::string() : Param(Cap.Rin, k);
            std::string ones;
            for (int i = 0; i < k && !Cap.Ri.empty(); ++i) ones += Expand(Cap.Ri);
            Out += !ones.empty() && (step.empty() || ones.size() <= step.size()) ? ones : step;
            for (int r = bottom; r >= top + k; --r)
                for (int c = 0; c < kCols; ++c) S.Cells[r][c] = S.Cells[r - k][c];
            for (int r = top; r < top + k; ++r)
                for (int c = 0; c < kCols; ++c) S.Cells[r][c] = -1;
        }
        Out += Param(Cap.Csr, 0, Cap.Lines - 1);
        S.CurRow = S.CurCol = -1;
    }

    void WriteCell(int r, int c, int value) {
        // A terminal that wraps at once would scroll on its last cell.
        if (Cap.Am && !Cap.Xenl && r + OffRow == Cap.Lines - 1 && c + OffCol == Cap.Cols - 1) {
            S.CurRow = S.CurCol = -1;
            return;
        }
        Pen pen = CurrentPen();
        AppendCell(Out, pen, value);
        Keep(pen);
        S.Cells[r][c] = value;
        Advance(1);
    }

    // The erase of a row's end paints the margin after it too: only where
    // that leaves the margin as it must be.
    bool EraseKeepsMargin(uint8_t attr) const {
        if (OffCol + kCols >= Cap.Cols) return true;
        CellStyle painted = Cap.Bce ? StyleOf(Cap.Mode, attr) : CellStyle{};
        return painted.Bg == MarginStyle(Cap.Mode).Bg;
    }

    // Sends the row's changed cells; with leadOnly just its first run of
    // changed cells.
    void WriteRow(const DisplayState& d, int r, bool leadOnly = false) {
        int first = -1, last = -1;
        for (int c = 0; c < kCols; ++c) {
            if (S.Cells[r][c] != CellValue(d, r, c)) {
                if (first < 0) first = c;
                last = c;
            }
        }
        if (first < 0) return;
        if (leadOnly) {
            last = first;
            while (last + 1 < kCols && S.Cells[r][last + 1] != CellValue(d, r, last + 1)) ++last;
            if (last + 1 < kCols) {
                int c = first;
                while (c <= last) c = WriteRunAt(d, r, c, last + 1);
                return;
            }
        }
        // A run of blanks in one attribute at the row's end can go with one
        // erase, when the erase paints the attribute's background.
        int eraseFrom = -1;
        const uint8_t* mem = d.Mem + CellOffset(1, r + 1);
        uint8_t tailAttr = mem[2 * (kCols - 1) + 1];
        auto blankGlyph = [&](uint8_t ch) {
            const TermCaps::Glyph& g = Cap.Glyphs[ch];
            return g.Bytes == " " && !g.Alt;
        };
        if (!Cap.El.empty() && blankGlyph(mem[2 * (kCols - 1)]) &&
            (Cap.Bce || StyleOf(Cap.Mode, tailAttr) == CellStyle{}) && EraseKeepsMargin(tailAttr)) {
            int tail = kCols;
            while (tail > 0 && blankGlyph(mem[2 * (tail - 1)]) && mem[2 * (tail - 1) + 1] == tailAttr) --tail;
            int p = std::max(first, tail);
            while (p <= last && S.Cells[r][p] == CellValue(d, r, p)) ++p;
            if (p <= last && last - p + 1 > static_cast<int>(Cap.El.size())) eraseFrom = p;
        }
        int end = eraseFrom >= 0 ? eraseFrom : last + 1;
        int c = first;
        while (c < end) {
            if (S.Cells[r][c] == CellValue(d, r, c)) {
                ++c;
                continue;
            }
            c = WriteRunAt(d, r, c, end);
        }
        if (eraseFrom >= 0) {
            int w = Approach(d, r, eraseFrom, ' ' | tailAttr << 8);
            while (w < eraseFrom) w = WriteRun(d, r, w, eraseFrom);
            Pen pen = CurrentPen();
            SetInk(Out, pen, StyleOf(Cap.Mode, tailAttr));
            Keep(pen);
            Out += Expand(Cap.El);
            int blank = ' ' | tailAttr << 8;
            for (int e = eraseFrom; e < kCols; ++e) S.Cells[r][e] = CellValue(d, r, e) == blank ? blank : -1;
        }
    }

    // Writes the changed cell at c and what follows it in one run.
    int WriteRunAt(const DisplayState& d, int r, int c, int end) {
        // The unchanged cells from the cursor on may be rewritten on the way.
        int w = Approach(d, r, c, CellValue(d, r, c));
        while (w <= c) w = WriteRun(d, r, w, end);
        return w;
    }

    // Writes the cell at c, and with a repeat the same cells after it that
    // end allows; returns the column after them.
    int WriteRun(const DisplayState& d, int r, int c, int end) {
        int value = CellValue(d, r, c);
        int run = 1;
        while (c + run < end && CellValue(d, r, c + run) == value) ++run;
        const TermCaps::Glyph& glyph = Cap.Glyphs[value & 0xFF];
        // A repeat ends before the last two columns: some terminals (libvterm)
        // wrongly wrap the next character after a repeat that reaches the
        // column before the last.
        if (run > 1 && !Cap.Rep.empty() && glyph.Bytes.size() == 1 && c + run + OffCol < Cap.Cols - 1) {
            std::string rep = Param(Cap.Rep, glyph.Bytes[0], run);
            if (rep.size() < static_cast<size_t>(run)) {
                Pen pen = CurrentPen();
                SetInk(Out, pen, StyleOf(Cap.Mode, static_cast<uint8_t>(value >> 8)));
                SetCharSet(Out, pen, glyph.Alt);
                Keep(pen);
                Out += rep;
                for (int i = 0; i < run; ++i) S.Cells[r][c + i] = value;
                Advance(run);
                return c + run;
            }
        }
        WriteCell(r, c, value);
        return c + 1;
    }

    // Takes the cursor towards (r, c), where a cell of the given value goes
    // next: there by a move, or to the unchanged cells before it when
    // rewriting them is cheaper. Returns the column the cursor is at.
    int Approach(const DisplayState& d, int r, int c, int value) {
        if (S.CurRow == r && S.CurCol >= 0 && S.CurCol < c &&
            (Cap.Msgr || !S.PenKnown || S.Pen == CellStyle{})) {
            std::string viaGap;
            std::string viaMove = MoveTo(r, c);
            Pen gapPen = CurrentPen(), movePen = CurrentPen();
            for (int g = S.CurCol; g < c; ++g) AppendCell(viaGap, gapPen, CellValue(d, r, g));
            SetInk(viaGap, gapPen, StyleOf(Cap.Mode, static_cast<uint8_t>(value >> 8)));
            SetInk(viaMove, movePen, StyleOf(Cap.Mode, static_cast<uint8_t>(value >> 8)));
            // Or tabs to the last stop before c and the cells from there.
            std::string viaTab;
            int at = S.CurCol;
            if (Cap.TabWidth > 0) {
                while (((at + OffCol) / Cap.TabWidth + 1) * Cap.TabWidth - OffCol <= c) {
                    at = ((at + OffCol) / Cap.TabWidth + 1) * Cap.TabWidth - OffCol;
                    viaTab += Expand(Cap.Ht);
                }
                Pen tabPen = CurrentPen();
                for (int g = at; g < c; ++g) AppendCell(viaTab, tabPen, CellValue(d, r, g));
                SetInk(viaTab, tabPen, StyleOf(Cap.Mode, static_cast<uint8_t>(value >> 8)));
            }
            bool tabBest = at > S.CurCol && viaTab.size() < viaGap.size() && viaTab.size() < viaMove.size();
            if (tabBest) {
                for (int g = S.CurCol; g < at; g = ((g + OffCol) / Cap.TabWidth + 1) * Cap.TabWidth - OffCol)
                    Out += Expand(Cap.Ht);
                S.CurCol = at;
                return at;
            }
            if (viaGap.size() <= viaMove.size()) return S.CurCol;
        }
        Goto(r, c);
        return c;
    }

    struct Snapshot {
        ScreenShown Shown;
        std::string Out;
    };
    Snapshot Save() const { return Snapshot{S, Out}; }
    void Restore(const Snapshot& s) {
        S = s.Shown;
        Out = s.Out;
    }
};

// Box-drawing glyphs and the VT100 line-drawing character that draws each;
// double lines have no such character and take the single one.
struct LineGlyph {
    char32_t U;
    char Acs;
};
constexpr LineGlyph kLineGlyphs[] = {
    {U'\u2500', 'q'}, {U'\u2502', 'x'}, {U'\u250C', 'l'}, {U'\u2510', 'k'}, {U'\u2514', 'm'}, {U'\u2518', 'j'},
    {U'\u251C', 't'}, {U'\u2524', 'u'}, {U'\u252C', 'w'}, {U'\u2534', 'v'}, {U'\u253C', 'n'}, {U'\u2550', 'q'},
    {U'\u2551', 'x'}, {U'\u2554', 'l'}, {U'\u2557', 'k'}, {U'\u255A', 'm'}, {U'\u255D', 'j'}, {U'\u2560', 't'},
    {U'\u2563', 'u'}, {U'\u2566', 'w'}, {U'\u2569', 'v'}, {U'\u256C', 'n'}, {U'\u2552', 'l'}, {U'\u2553', 'l'},
    {U'\u2555', 'k'}, {U'\u2556', 'k'}, {U'\u2558', 'm'}, {U'\u2559', 'm'}, {U'\u255B', 'j'}, {U'\u255C', 'j'},
    {U'\u255E', 't'}, {U'\u255F', 't'}, {U'\u2561', 'u'}, {U'\u2562', 'u'}, {U'\u2564', 'w'}, {U'\u2565', 'w'},
    {U'\u2567', 'v'}, {U'\u2568', 'v'}, {U'\u256A', 'n'}, {U'\u256B', 'n'}, {U'\u2591', 'a'}, {U'\u2592', 'a'},
    {U'\u2593', 'a'}, {U'\u00B0', 'f'}, {U'\u00B1', 'g'}, {U'\u2264', 'y'}, {U'\u2265', 'z'},
    {U'\u03C0', '{'}, {U'\u00B7', '~'}, {U'\u2219', '~'}, {U'\u25A0', '~'},
};

// A plain character for a glyph the terminal cannot show.
char Fallback(char32_t u) {
    switch (u) {
    case U'\u2500': case U'\u2550': return '-';
    case U'\u2502': case U'\u2551': return '|';
    default: break;
    }
    if (u >= 0x2500 && u <= 0x257F) return '+';
    if (u >= 0x2580 && u <= 0x259F) return '#';
    return '?';
}

}  // namespace

TermCaps ReadTermCaps(int cols, int rows, ColourMode mode, bool lineFeedAddsReturn, bool tabsExpanded) {
    TermCaps cap;
    cap.Cols = cols;
    cap.Lines = rows;
    cap.Mode = mode;
    cap.Cup = StringCap("cup");
    cap.Hpa = StringCap("hpa");
    cap.Vpa = StringCap("vpa");
    cap.Cub1 = StringCap("cub1");
    cap.Cud = StringCap("cud");
    cap.Cud1 = StringCap("cud1");
    cap.Cuu = StringCap("cuu");
    cap.Cuu1 = StringCap("cuu1");
    cap.Cuf = StringCap("cuf");
    cap.Cub = StringCap("cub");
    cap.Cr = StringCap("cr");
    cap.El = StringCap("el");
    cap.Rep = StringCap("rep");
    cap.Csr = StringCap("csr");
    cap.Ind = StringCap("ind");
    cap.Indn = StringCap("indn");
    cap.Ri = StringCap("ri");
    cap.Rin = StringCap("rin");
    cap.Clear = StringCap("clear");
    cap.Sgr0 = StringCap("sgr0");
    cap.Bold = StringCap("bold");
    cap.Blink = StringCap("blink");
    cap.Rev = StringCap("rev");
    cap.SetAf = StringCap("setaf");
    cap.SetAb = StringCap("setab");
    cap.Civis = StringCap("civis");
    cap.Cnorm = StringCap("cnorm");
    cap.Cvvis = StringCap("cvvis");
    cap.Smacs = StringCap("smacs");
    cap.Rmacs = StringCap("rmacs");
    cap.Enacs = StringCap("enacs");
    cap.Bce = FlagCap("bce");
    cap.Xenl = FlagCap("xenl");
    cap.Am = FlagCap("am");
    cap.Msgr = FlagCap("msgr");
    cap.Ht = StringCap("ht");
    std::string it = "it";
    cap.TabWidth = cap.Ht.empty() || tabsExpanded ? 0 : std::max(0, tigetnum(it.data()));
    if (cap.Cud1 == "\n" && lineFeedAddsReturn) cap.Cud1.clear();
    SetGlyphs(cap, "UTF-8");
    return cap;
}

void SetGlyphs(TermCaps& caps, const std::string& codeset) {
    caps.UsesAlt = false;
    if (codeset == "UTF-8") {
        for (int ch = 0; ch < 256; ++ch) {
            caps.Glyphs[ch] = TermCaps::Glyph{};
            AppendUtf8(caps.Glyphs[ch].Bytes, Cp437ToUnicode(static_cast<uint8_t>(ch)));
        }
        return;
    }
    // The terminal's line-drawing characters, by their VT100 names.
    std::string acsc = StringCap("acsc");
    auto altChar = [&](char vt) -> int {
        if (caps.Smacs.empty() || caps.Rmacs.empty()) return -1;
        for (size_t i = 0; i + 1 < acsc.size(); i += 2)
            if (acsc[i] == vt) return static_cast<unsigned char>(acsc[i + 1]);
        return -1;
    };
    iconv_t cd = iconv_open((codeset + "//TRANSLIT").c_str(), "UTF-32LE");
    if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open(codeset.c_str(), "UTF-32LE");
    for (int ch = 0; ch < 256; ++ch) {
        TermCaps::Glyph& g = caps.Glyphs[ch];
        g = TermCaps::Glyph{};
        char32_t u = Cp437ToUnicode(static_cast<uint8_t>(ch));
        if (u >= 0x20 && u < 0x7F) {
            g.Bytes = std::string(1, static_cast<char>(u));
            continue;
        }
        bool done = false;
        for (const LineGlyph& l : kLineGlyphs) {
            if (l.U != u) continue;
            int alt = altChar(l.Acs);
            if (alt >= 0) {
                g.Bytes = std::string(1, static_cast<char>(alt));
                g.Alt = true;
                caps.UsesAlt = true;
                done = true;
            }
            break;
        }
        if (done) continue;
        if (cd != reinterpret_cast<iconv_t>(-1)) {
            unsigned char in[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                                   static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
            char out[16];
            char* inp = reinterpret_cast<char*>(in);
            char* outp = out;
            size_t inLeft = sizeof in, outLeft = sizeof out;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
            // A transliteration that gave up ("?") is no better than ours.
            std::string got(out, static_cast<size_t>(outp - out));
            bool control = got.size() == 1 && (static_cast<unsigned char>(got[0]) < 0x20 || got[0] == 0x7F);
            // One byte, one cell: longer transliterations ("<<") would shift the row.
            if (r != static_cast<size_t>(-1) && inLeft == 0 && got.size() == 1 && got != "?" && !control) {
                g.Bytes = got;
                continue;
            }
        }
        g.Bytes = std::string(1, Fallback(u));
    }
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
}

std::string WriteScreen(const TermCaps& caps, ScreenShown& shown, const DisplayState& d) {
    return Writer(caps, shown).Frame(d);
}

std::string LeaveScreen(const TermCaps& caps, ScreenShown& shown) { return Writer(caps, shown).Leave(); }

}  // namespace plat
