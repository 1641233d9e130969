// The screen writer: what bytes take a terminal from the grid it shows to
// the next one. A pure function of the terminal's capabilities, what the
// terminal shows now (cells, pen, cursor) and the new grid; it does no I/O,
// so it can be tried against a terminal emulator.
//
// It sends only the cells that differ, moves the cursor the cheapest way,
// rewrites a short unchanged gap rather than jump it, clears a blank row end
// with one erase and scrolls a block of rows that moved. In a terminal larger
// than 80x25 the grid sits in the middle and the margin is black.
#pragma once
#include <string>

#include "platform/Display.h"

namespace plat {

enum class ColourMode { Mono, Eight, Sixteen };

struct TermCaps {
    int Cols = kCols;
    int Lines = kRows;
    ColourMode Mode = ColourMode::Mono;
    // Capability strings as terminfo gives them (parameters still to fill).
    std::string Cup, Hpa, Vpa, Cuf, Cub, Cub1, Cud, Cud1, Cuu, Cuu1, Cr, El, Rep, Csr, Ind, Indn, Ri, Rin, Clear,
        Sgr0, Bold, Blink, Rev, SetAf, SetAb, Ht, Civis, Cnorm, Cvvis, Smacs, Rmacs, Enacs;
    int TabWidth = 0;  // hardware tab stops every TabWidth columns; 0 none
    bool Bce = false, Xenl = false, Am = false, Msgr = false;
    bool CursorShapes = false;  // understands DECSCUSR (CSI n SP q)
    // How each character byte of the grid is drawn: its bytes, and whether
    // they are meant in the alternate character set.
    struct Glyph {
        std::string Bytes;
        bool Alt = false;
    };
    Glyph Glyphs[256];
    bool UsesAlt = false;  // some glyph is in the alternate set
};

// The capabilities of the current terminfo entry (after setupterm or
// newterm), glyphs in UTF-8. lineFeedAddsReturn: the line settings turn a
// line feed into CR LF, so it is no cursor-down; tabsExpanded: they turn tabs
// into blanks, so a tab is no move.
TermCaps ReadTermCaps(int cols, int rows, ColourMode mode, bool lineFeedAddsReturn, bool tabsExpanded);

// Glyphs for a terminal whose character set is codeset (nl_langinfo's name):
// UTF-8 as it is; otherwise box drawing through the alternate character set
// where the terminal has one (acsc), the rest converted to codeset, and a
// plain fallback for what it cannot show.
void SetGlyphs(TermCaps& caps, const std::string& codeset);

// How a cell looks on the terminal (colour numbers in curses' order; -1 the
// terminal's default).
struct CellStyle {
    bool Bold = false;
    bool Blink = false;
    bool Reverse = false;
    int Fg = -1;
    int Bg = -1;
    bool operator==(const CellStyle&) const = default;
};

// The terminal's state as the writer last left it.
struct ScreenShown {
    bool Valid = false;               // false: the next frame clears and paints all
    int Cells[kRows][kCols] = {};     // char | attr << 8; -1 not known
    CellStyle Pen;                    // the attributes set on the terminal
    bool PenKnown = false;
    int Alt = 0;                      // alternate set: 0 off, 1 on, -1 not known
    int CurRow = -1, CurCol = -1;     // the terminal's cursor (grid, 0-based); -1 not known
    int Shape = -1;                   // 1 block, 0 normal, -1 not set yet
    int Visibility = -1;              // 0 hidden, 1 normal, 2 very visible, -1 not known
};

// The bytes that make the terminal show grid d; shown is updated to match.
std::string WriteScreen(const TermCaps& caps, ScreenShown& shown, const DisplayState& d);

// The bytes that hand the terminal back in plain attributes, the normal
// character set and a visible cursor of its usual shape; the next frame
// paints everything again.
std::string LeaveScreen(const TermCaps& caps, ScreenShown& shown);

}  // namespace plat
