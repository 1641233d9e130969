#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include "platform/Terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <initializer_list>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "platform/KeyTable.h"

namespace plat {

namespace {

// ---- Leaving the terminal usable when the process is killed or crashes ----
// Only async-signal-safe calls in the handler: the saved line settings go
// back and fixed sequences leave the alternate screen, show the cursor and
// give it the terminal's default shape.

struct termios gShellModes;
volatile sig_atomic_t gCursesActive = 0;
constexpr char kEmergencyReset[] = "\033[0m\033[?1l\033>\033[?1049l\033[?25h\033[0 q\r\n";
constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kSignalCount = sizeof kFatalSignals / sizeof kFatalSignals[0];

void EmergencyRestore(int sig) {
    if (gCursesActive) {
        gCursesActive = 0;
        int saved = errno;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &gShellModes);
        ssize_t ignored = ::write(STDOUT_FILENO, kEmergencyReset, sizeof kEmergencyReset - 1);
        (void)ignored;
        errno = saved;
    }
    // Default action once the handler returns (a fault re-faults at once).
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// PC colour number (bit 0 blue, bit 1 green, bit 2 red) to curses' order.
constexpr short kPcToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

enum class ColourMode { Mono, Eight, Sixteen };

constexpr const char* kTooSmallFormat =
    "VOLDEX needs a terminal of at least %dx%d; this one is %dx%d. Enlarge it to go on.";

// Splits a message at blanks into lines no wider than width.
std::vector<std::string> WrapWords(const std::string& text, int width) {
    std::vector<std::string> lines;
    std::string line;
    size_t i = 0;
    while (i < text.size()) {
        size_t end = text.find(' ', i);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(i, end - i);
        if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > width) {
            lines.push_back(line);
            line.clear();
        }
        if (!line.empty()) line += ' ';
        line += word;
        i = end + 1;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

void Pause(int ms) {
    if (ms <= 0) return;
    struct timespec t = {ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// ---- Terminal capabilities, as the screen writer sends them ----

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

std::string StringCap(const char* name) {
    std::string n = name;
    const char* s = tigetstr(n.data());
    return s == nullptr || s == reinterpret_cast<char*>(-1) ? std::string() : std::string(s);
}

bool FlagCap(const char* name) {
    std::string n = name;
    return tigetflag(n.data()) > 0;
}

// How a cell looks on the terminal: attributes and colour numbers (-1: the
// terminal's default).
struct Style {
    bool Bold = false;
    bool Blink = false;
    bool Reverse = false;
    int Fg = -1;
    int Bg = -1;
    bool operator==(const Style&) const = default;
};

// The terminal's current style as the writer last set it.
struct Pen {
    Style Now;
    bool Known = false;
};

}  // namespace

struct TerminalMachine::State {
    SCREEN* Screen = nullptr;
    FILE* Out = nullptr;    // ncurses' output stream, on its own descriptor
    int OutFd = -1;         // that descriptor: the terminal, or the capture while counting
    int CaptureFd = -1;     // memory file that collects one batch of output
    size_t BytesSent = 0;
    bool Started = false;
    bool Restored = false;
    bool HandlersInstalled = false;
    struct sigaction OldActions[kSignalCount] = {};
    ColourMode Mode = ColourMode::Mono;
    bool XtermLike = false;  // understands DECSCUSR cursor shapes
    int ShapeShown = -1;     // 1 block, 0 normal, -1 not set yet
    int VisibilityShown = -1;
    DynamicKeys Keys;
    std::deque<KeyEvent> Pending;  // keys read ahead by KeyWaiting
    int ReadErrors = 0;
    DisplayState Last{};
    bool HaveLast = false;
    // The screen writer. It sends only the cells that differ from what the
    // terminal shows, moves the cursor the cheapest way, rewrites a short
    // unchanged gap rather than jump it, clears a blank row end with one
    // erase and scrolls a block of rows that moved. ncurses' own update does
    // less of this and cannot be told the grid's scroll regions.
    struct Caps {
        std::string Cup, Hpa, Vpa, Cuf, Cub, Cub1, Cud, Cud1, Cuu, Cuu1, Cr, El, Rep, Csr, Ind, Indn, Ri, Rin, Clear, Sgr0, Bold, Blink, Rev, SetAf,
            SetAb, Ht;
        int TabWidth = 0;  // hardware tab stops every TabWidth columns; 0 none
        bool Bce = false, Xenl = false, Am = false, Msgr = false;
    } Cap;
    std::string Glyph[256];          // each character byte in UTF-8
    int Shown[kRows][kCols] = {};    // char | attr << 8 as on the terminal; -1 not known
    bool ShownValid = false;         // false: the next frame clears and paints all
    Pen Ink;
    int CurRow = -1, CurCol = -1;    // the terminal's cursor, 0-based; -1 not known
    std::string Frame;               // one frame's bytes

    // ncurses writes to the descriptor of its stream, not through the stream,
    // so the bytes are counted by pointing that descriptor at a memory file
    // for the length of one batch and forwarding what it collected. Nothing
    // in a batch may change the line settings: they would go to the file.
    template <class Fn>
    void Counted(Fn&& fn) {
        if (CaptureFd < 0 || OutFd < 0 || ::dup2(CaptureFd, OutFd) < 0) {
            fn();
            return;
        }
        fn();
        ::fflush(Out);
        ::dup2(STDOUT_FILENO, OutFd);
        off_t size = ::lseek(CaptureFd, 0, SEEK_CUR);
        if (size > 0) {
            std::string bytes(static_cast<size_t>(size), '\0');
            ssize_t got = ::pread(CaptureFd, bytes.data(), bytes.size(), 0);
            if (got > 0) {
                WriteAll(STDOUT_FILENO, bytes.data(), static_cast<size_t>(got));
                BytesSent += static_cast<size_t>(got);
            }
        }
        if (::ftruncate(CaptureFd, 0) != 0) {
            // Keeps old bytes; the next batch overwrites them from offset 0.
        }
        ::lseek(CaptureFd, 0, SEEK_SET);
    }

    // Raw bytes to the terminal, inside a counted batch.
    void Send(const char* text) { WriteAll(OutFd, text, std::strlen(text)); }

    static bool TooSmall() { return COLS < kCols || LINES < kRows; }

    void SetVisibility(int visibility) {
        if (visibility != VisibilityShown) {
            curs_set(visibility);
            VisibilityShown = visibility;
        }
    }

    void LoadCaps() {
        Cap.Cup = StringCap("cup");
        Cap.Hpa = StringCap("hpa");
        Cap.Vpa = StringCap("vpa");
        Cap.Cub1 = StringCap("cub1");
        Cap.Cud = StringCap("cud");
        Cap.Cud1 = StringCap("cud1");
        Cap.Cuu = StringCap("cuu");
        Cap.Cuu1 = StringCap("cuu1");
        Cap.Cuf = StringCap("cuf");
        Cap.Cub = StringCap("cub");
        Cap.Cr = StringCap("cr");
        Cap.El = StringCap("el");
        Cap.Rep = StringCap("rep");
        Cap.Csr = StringCap("csr");
        Cap.Ind = StringCap("ind");
        Cap.Indn = StringCap("indn");
        Cap.Ri = StringCap("ri");
        Cap.Rin = StringCap("rin");
        Cap.Clear = StringCap("clear");
        Cap.Sgr0 = StringCap("sgr0");
        Cap.Bold = StringCap("bold");
        Cap.Blink = StringCap("blink");
        Cap.Rev = StringCap("rev");
        Cap.SetAf = StringCap("setaf");
        Cap.SetAb = StringCap("setab");
        Cap.Bce = FlagCap("bce");
        Cap.Xenl = FlagCap("xenl");
        Cap.Am = FlagCap("am");
        Cap.Msgr = FlagCap("msgr");
        Cap.Ht = StringCap("ht");
        std::string it = "it";
        Cap.TabWidth = Cap.Ht.empty() ? 0 : std::max(0, tigetnum(it.data()));
        // A line feed that the line settings turn into CR LF is no cursor-down.
        struct termios modes;
        bool haveModes = ::tcgetattr(STDOUT_FILENO, &modes) == 0;
        if (Cap.Cud1 == "\n" && (!haveModes || ((modes.c_oflag & OPOST) && (modes.c_oflag & ONLCR))))
            Cap.Cud1.clear();
        // Nor is a tab that the line settings turn into blanks a move.
        if (!haveModes || ((modes.c_oflag & OPOST) && (modes.c_oflag & TABDLY) == TAB3)) Cap.TabWidth = 0;
        for (int ch = 0; ch < 256; ++ch) AppendUtf8(Glyph[ch], Cp437ToUnicode(static_cast<uint8_t>(ch)));
    }

    Style StyleOf(uint8_t attr) const {
        int fg = attr & 0x0F;
        int bg = attr >> 4 & 0x07;
        Style st;
        switch (Mode) {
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

    // Appends what turns the pen into style t.
    void SetInk(std::string& o, Pen& pen, const Style& t) const {
        if (pen.Known && pen.Now == t) return;
        const Style& c = pen.Now;
        bool reset = !pen.Known || (c.Bold && !t.Bold) || (c.Blink && !t.Blink) || (c.Reverse && !t.Reverse) ||
                     (c.Fg >= 0 && t.Fg < 0) || (c.Bg >= 0 && t.Bg < 0);
        if (reset) {
            o += Expand(Cap.Sgr0.c_str());
            pen.Now = Style{};
        }
        if (t.Bold && !pen.Now.Bold) o += Expand(Cap.Bold.c_str());
        if (t.Blink && !pen.Now.Blink) o += Expand(Cap.Blink.c_str());
        if (t.Reverse && !pen.Now.Reverse) o += Expand(Cap.Rev.c_str());
        if (t.Fg >= 0 && t.Fg != pen.Now.Fg && !Cap.SetAf.empty()) o += Expand(tiparm(Cap.SetAf.c_str(), t.Fg));
        if (t.Bg >= 0 && t.Bg != pen.Now.Bg && !Cap.SetAb.empty()) o += Expand(tiparm(Cap.SetAb.c_str(), t.Bg));
        pen.Now = t;
        pen.Known = true;
    }

    static int CellValue(const DisplayState& d, int r, int c) {
        const uint8_t* cell = d.Mem + CellOffset(c + 1, r + 1);
        return cell[0] | cell[1] << 8;
    }

    // The shortest sequence that takes the cursor to (r, c): absolute, or a
    // vertical and a horizontal step from where it is.
    std::string MoveTo(int r, int c) const {
        std::string best = Expand(tiparm(Cap.Cup.c_str(), r, c));
        if (CurRow < 0 || CurCol < 0) return best;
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
        if (r > CurRow) {
            int n = r - CurRow;
            down = shortest({repeat(Cap.Cud1, n), Cap.Cud.empty() ? "" : Expand(tiparm(Cap.Cud.c_str(), n)),
                             Cap.Vpa.empty() ? "" : Expand(tiparm(Cap.Vpa.c_str(), r))});
        } else if (r < CurRow) {
            int n = CurRow - r;
            down = shortest({repeat(Cap.Cuu1, n), Cap.Cuu.empty() ? "" : Expand(tiparm(Cap.Cuu.c_str(), n)),
                             Cap.Vpa.empty() ? "" : Expand(tiparm(Cap.Vpa.c_str(), r))});
        }
        if (r != CurRow && down.empty()) return best;
        std::string across;
        bool needAcross = c != CurCol;
        if (needAcross) {
            std::string cr = Expand(Cap.Cr.c_str());
            across = shortest({Cap.Hpa.empty() ? "" : Expand(tiparm(Cap.Hpa.c_str(), c)),
                               c > CurCol && !Cap.Cuf.empty() ? Expand(tiparm(Cap.Cuf.c_str(), c - CurCol)) : "",
                               c < CurCol && !Cap.Cub.empty() ? Expand(tiparm(Cap.Cub.c_str(), CurCol - c)) : "",
                               c < CurCol ? repeat(Cap.Cub1, CurCol - c) : "", c == 0 ? cr : "",
                               c > 0 && !cr.empty() && !Cap.Cuf.empty() ? cr + Expand(tiparm(Cap.Cuf.c_str(), c))
                                                                        : ""});
            // Tabs to the last stop before c, then a step for the rest.
            if (c > CurCol && Cap.TabWidth > 0) {
                std::string tabs;
                int at = CurCol;
                while ((at / Cap.TabWidth + 1) * Cap.TabWidth <= c) {
                    at = (at / Cap.TabWidth + 1) * Cap.TabWidth;
                    tabs += Expand(Cap.Ht.c_str());
                }
                if (!tabs.empty() && (at == c || !Cap.Cuf.empty())) {
                    std::string t = tabs;
                    if (at < c) t += Expand(tiparm(Cap.Cuf.c_str(), c - at));
                    if (across.empty() || t.size() < across.size()) across = t;
                }
                // Or one stop past c and back.
                int past = (at / Cap.TabWidth + 1) * Cap.TabWidth;
                if (at < c && past < COLS && !Cap.Cub1.empty()) {
                    std::string t = tabs + Expand(Cap.Ht.c_str()) + repeat(Cap.Cub1, past - c);
                    if (past - c <= 4 && (across.empty() || t.size() < across.size())) across = t;
                }
            }
            if (across.empty()) return best;
        }
        std::string relative = down + across;
        return relative.size() < best.size() ? relative : best;
    }

    void Goto(int r, int c) {
        if (CurRow == r && CurCol == c) return;
        // Without "moves in standout mode safely" the attributes go first.
        if (!Cap.Msgr && Ink.Known && !(Ink.Now == Style{})) SetInk(Frame, Ink, Style{});
        Frame += MoveTo(r, c);
        CurRow = r;
        CurCol = c;
    }

    // Writing the last column leaves the cursor in the margin, where only
    // absolute addressing is safe.
    void Advance() {
        if (++CurCol >= COLS) CurRow = CurCol = -1;
    }

    bool RowEquals(const DisplayState& d, int newRow, int shownRow) const {
        for (int c = 0; c < kCols; ++c)
            if (Shown[shownRow][c] != CellValue(d, newRow, c)) return false;
        return true;
    }

    // Scrolls the block of rows that moved up or down by a few rows, as the
    // lists do on Up and Down, so that only the rows that came in are sent.
    void ScrollMovedBlock(const DisplayState& d) {
        constexpr int kMaxShift = 3;
        constexpr int kMinRowsGained = 2;
        if (Cap.Csr.empty() || Cap.Cup.empty()) return;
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
        Frame += Expand(tiparm(Cap.Csr.c_str(), top, bottom));
        CurRow = CurCol = -1;  // setting the region homes the cursor on many terminals
        if (bestShift > 0) {
            Goto(bottom, 0);
            std::string step = Cap.Indn.empty() ? std::string() : Expand(tiparm(Cap.Indn.c_str(), k));
            std::string ones;
            for (int i = 0; i < k && !Cap.Ind.empty(); ++i) ones += Expand(Cap.Ind.c_str());
            Frame += !ones.empty() && (step.empty() || ones.size() <= step.size()) ? ones : step;
            for (int r = top; r <= bottom - k; ++r)
                for (int c = 0; c < kCols; ++c) Shown[r][c] = Shown[r + k][c];
            for (int r = bottom - k + 1; r <= bottom; ++r)
                for (int c = 0; c < kCols; ++c) Shown[r][c] = -1;
        } else {
            Goto(top, 0);
            std::string step = Cap.Rin.empty() ? std::string() : Expand(tiparm(Cap.Rin.c_str(), k));
            std::string ones;
            for (int i = 0; i < k && !Cap.Ri.empty(); ++i) ones += Expand(Cap.Ri.c_str());
            Frame += !ones.empty() && (step.empty() || ones.size() <= step.size()) ? ones : step;
            for (int r = bottom; r >= top + k; --r)
                for (int c = 0; c < kCols; ++c) Shown[r][c] = Shown[r - k][c];
            for (int r = top; r < top + k; ++r)
                for (int c = 0; c < kCols; ++c) Shown[r][c] = -1;
        }
        Frame += Expand(tiparm(Cap.Csr.c_str(), 0, LINES - 1));
        CurRow = CurCol = -1;
    }

    void WriteCell(int r, int c, int value) {
        // A terminal that wraps at once would scroll on its last cell.
        if (Cap.Am && !Cap.Xenl && r == LINES - 1 && c == COLS - 1) {
            CurRow = CurCol = -1;
            return;
        }
        SetInk(Frame, Ink, StyleOf(static_cast<uint8_t>(value >> 8)));
        Frame += Glyph[value & 0xFF];
        Shown[r][c] = value;
        Advance();
    }

    // Sends the row's changed cells; with leadOnly just its first run of
    // changed cells.
    void WriteRow(const DisplayState& d, int r, bool leadOnly = false) {
        int first = -1, last = -1;
        for (int c = 0; c < kCols; ++c) {
            if (Shown[r][c] != CellValue(d, r, c)) {
                if (first < 0) first = c;
                last = c;
            }
        }
        if (first < 0) return;
        if (leadOnly) {
            last = first;
            while (last + 1 < kCols && Shown[r][last + 1] != CellValue(d, r, last + 1)) ++last;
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
        if (!Cap.El.empty() && Glyph[mem[2 * (kCols - 1)]] == " " && (Cap.Bce || StyleOf(tailAttr) == Style{})) {
            int tail = kCols;
            while (tail > 0 && Glyph[mem[2 * (tail - 1)]] == " " && mem[2 * (tail - 1) + 1] == tailAttr) --tail;
            int p = std::max(first, tail);
            while (p <= last && Shown[r][p] == CellValue(d, r, p)) ++p;
            if (p <= last && last - p + 1 > static_cast<int>(Cap.El.size())) eraseFrom = p;
        }
        int end = eraseFrom >= 0 ? eraseFrom : last + 1;
        int c = first;
        while (c < end) {
            int value = CellValue(d, r, c);
            if (Shown[r][c] == value) {
                ++c;
                continue;
            }
            // The unchanged cells from the cursor on may be rewritten on the way.
            c = WriteRunAt(d, r, c, end);
        }
        if (eraseFrom >= 0) {
            int w = Approach(d, r, eraseFrom, ' ' | tailAttr << 8);
            while (w < eraseFrom) w = WriteRun(d, r, w, eraseFrom);
            SetInk(Frame, Ink, StyleOf(tailAttr));
            Frame += Expand(Cap.El.c_str());
            int blank = ' ' | tailAttr << 8;
            for (int c = eraseFrom; c < kCols; ++c) Shown[r][c] = CellValue(d, r, c) == blank ? blank : -1;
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
        const std::string& glyph = Glyph[value & 0xFF];
        if (run > 1 && !Cap.Rep.empty() && glyph.size() == 1 && c + run < COLS) {
            std::string rep = Expand(tiparm(Cap.Rep.c_str(), glyph[0], run));
            if (rep.size() < static_cast<size_t>(run)) {
                SetInk(Frame, Ink, StyleOf(static_cast<uint8_t>(value >> 8)));
                Frame += rep;
                for (int i = 0; i < run; ++i) Shown[r][c + i] = value;
                CurCol += run;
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
        if (CurRow == r && CurCol >= 0 && CurCol < c && (Cap.Msgr || !Ink.Known || Ink.Now == Style{})) {
            std::string viaGap, viaMove = MoveTo(r, c);
            Pen gapPen = Ink, movePen = Ink;
            for (int g = CurCol; g < c; ++g) {
                int v = CellValue(d, r, g);
                SetInk(viaGap, gapPen, StyleOf(static_cast<uint8_t>(v >> 8)));
                viaGap += Glyph[v & 0xFF];
            }
            SetInk(viaGap, gapPen, StyleOf(static_cast<uint8_t>(value >> 8)));
            SetInk(viaMove, movePen, StyleOf(static_cast<uint8_t>(value >> 8)));
            // Or tabs to the last stop before c and the cells from there.
            std::string viaTab;
            int at = CurCol;
            if (Cap.TabWidth > 0) {
                while ((at / Cap.TabWidth + 1) * Cap.TabWidth <= c) {
                    at = (at / Cap.TabWidth + 1) * Cap.TabWidth;
                    viaTab += Expand(Cap.Ht.c_str());
                }
                Pen tabPen = Ink;
                for (int g = at; g < c; ++g) {
                    int v = CellValue(d, r, g);
                    SetInk(viaTab, tabPen, StyleOf(static_cast<uint8_t>(v >> 8)));
                    viaTab += Glyph[v & 0xFF];
                }
                SetInk(viaTab, tabPen, StyleOf(static_cast<uint8_t>(value >> 8)));
            }
            bool tabBest = at > CurCol && viaTab.size() < viaGap.size() && viaTab.size() < viaMove.size();
            if (tabBest) {
                for (int g = CurCol; g < at; g = (g / Cap.TabWidth + 1) * Cap.TabWidth) Frame += Expand(Cap.Ht.c_str());
                CurCol = at;
                return at;
            }
            if (viaGap.size() <= viaMove.size()) return CurCol;
        }
        Goto(r, c);
        return c;
    }

    struct Snapshot {
        int Shown[kRows][kCols];
        Pen Ink;
        int CurRow, CurCol;
        std::string Frame;
    };
    Snapshot Save() const {
        Snapshot s;
        std::memcpy(s.Shown, Shown, sizeof Shown);
        s.Ink = Ink;
        s.CurRow = CurRow;
        s.CurCol = CurCol;
        s.Frame = Frame;
        return s;
    }
    void Restore(const Snapshot& s) {
        std::memcpy(Shown, s.Shown, sizeof Shown);
        Ink = s.Ink;
        CurRow = s.CurRow;
        CurCol = s.CurCol;
        Frame = s.Frame;
    }

    void DrawGrid(const DisplayState& d) {
        Frame.clear();
        if (!ShownValid) {
            SetInk(Frame, Ink, Style{});
            Frame += Expand(Cap.Clear.c_str());
            CurRow = CurCol = -1;
            for (auto& row : Shown)
                for (int& cell : row) cell = -1;
            ShownValid = true;
        }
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
        if (rowByRow->Frame.size() <= Frame.size()) Restore(*rowByRow);
        int shape = BlockCursor(d) ? 1 : 0;
        Counted([&] {
            WriteAll(OutFd, Frame.data(), Frame.size());
            if (onGrid) {
                SetVisibility(XtermLike ? 1 : (shape == 1 ? 2 : 1));
            } else {
                SetVisibility(0);
            }
            if (XtermLike && onGrid && shape != ShapeShown) {
                Send(shape == 1 ? "\033[2 q" : "\033[4 q");
                ShapeShown = shape;
            }
        });
    }

    // Hands the screen back to ncurses (the size message, the end): plain
    // attributes, and ncurses repaints it whole.
    void LeaveScreen() {
        std::string o;
        if (!Ink.Known || !(Ink.Now == Style{})) SetInk(o, Ink, Style{});
        WriteAll(OutFd, o.data(), o.size());
        ShownValid = false;
        clearok(curscr, TRUE);
    }

    void ShowTooSmall() {
        char text[160];
        std::snprintf(text, sizeof text, kTooSmallFormat, kCols, kRows, COLS, LINES);
        Counted([&] {
            LeaveScreen();
            werase(stdscr);
            int y = 0;
            for (const std::string& line : WrapWords(text, COLS > 0 ? COLS : 1)) {
                if (y >= LINES) break;
                mvwaddnstr(stdscr, y++, 0, line.c_str(), COLS);
            }
            SetVisibility(0);
            wrefresh(stdscr);
        });
    }

    // One read from the keyboard. Got: key holds a DOS key. Resized: the
    // terminal changed size (already dealt with). Skipped: a key without a
    // DOS code. Nothing: no key (or a read error).
    enum class Read { Got, Nothing, Skipped, Resized };

    Read ReadOne(bool block, KeyEvent& key) {
        wtimeout(stdscr, block ? -1 : 0);
        // ncurses refreshes a changed window before reading from it; the grid
        // is not in stdscr (a resize marks it changed), so nothing may be.
        untouchwin(stdscr);
        wint_t wc = 0;
        int r = wget_wch(stdscr, &wc);
        if (r == ERR) {
            if (block) OnReadError();
            return Read::Nothing;
        }
        ReadErrors = 0;
        if (r == KEY_CODE_YES && wc == KEY_RESIZE) {
            OnResize();
            return Read::Resized;
        }
        auto t = TranslateKey(TermKey{r == KEY_CODE_YES, static_cast<int>(wc)}, Keys);
        if (!t) return Read::Skipped;
        key = *t;
        return Read::Got;
    }

    // A blocking read that keeps failing means the terminal has gone away.
    void OnReadError() {
        if (errno == EINTR) return;
        if (++ReadErrors >= 50) {
            RestoreTerminal();
            ::raise(SIGHUP);
            std::_Exit(1);
        }
        Pause(10);
    }

    // Holds the program until the terminal is large enough; keys typed in the
    // meantime are dropped, as they could not be seen.
    void WaitUntilLargeEnough() {
        if (!TooSmall()) return;
        while (TooSmall()) {
            ShowTooSmall();
            wtimeout(stdscr, -1);
            wint_t wc = 0;
            int r = wget_wch(stdscr, &wc);
            if (r == ERR) OnReadError();
        }
        clearok(curscr, TRUE);
    }

    void OnResize() {
        WaitUntilLargeEnough();
        ShownValid = false;
        if (HaveLast) DrawGrid(Last);
    }

    void Present(const DisplayState& d) {
        if (&d != &Last) Last = d;
        HaveLast = true;
        WaitUntilLargeEnough();
        DrawGrid(Last);
    }

    void InstallHandlers() {
        struct sigaction sa = {};
        sa.sa_handler = EmergencyRestore;
        sigemptyset(&sa.sa_mask);
        for (int i = 0; i < kSignalCount; ++i) ::sigaction(kFatalSignals[i], &sa, &OldActions[i]);
        HandlersInstalled = true;
    }

    void RemoveHandlers() {
        if (!HandlersInstalled) return;
        for (int i = 0; i < kSignalCount; ++i) ::sigaction(kFatalSignals[i], &OldActions[i], nullptr);
        HandlersInstalled = false;
    }

    void CloseStreams() {
        if (Screen != nullptr) {
            delscreen(Screen);
            Screen = nullptr;
        }
        if (Out != nullptr) {
            std::fclose(Out);
            Out = nullptr;
            OutFd = -1;
        }
        if (CaptureFd >= 0) {
            ::close(CaptureFd);
            CaptureFd = -1;
        }
    }

    void RestoreTerminal() {
        if (!Started || Restored) return;
        Restored = true;
        Counted([&] {
            LeaveScreen();
            endwin();
            if (XtermLike) Send("\033[0 q");
        });
        // endwin's own reset of the line settings went to the capture.
        ::tcsetattr(STDIN_FILENO, TCSADRAIN, &gShellModes);
        gCursesActive = 0;
        ::tcflush(STDIN_FILENO, TCIFLUSH);
        CloseStreams();
        RemoveHandlers();
        if (HaveLast) {
            const uint8_t* row = Last.Mem + CellOffset(1, kRows);
            int len = kCols;
            while (len > 0 && (row[2 * (len - 1)] == ' ' || row[2 * (len - 1)] == 0)) --len;
            if (len > 0) {
                std::string text;
                for (int c = 0; c < len; ++c) AppendUtf8(text, Cp437ToUnicode(row[2 * c]));
                text += '\n';
                WriteAll(STDOUT_FILENO, text.data(), text.size());
                BytesSent += text.size();
            }
        }
    }
};

TerminalMachine::TerminalMachine() : s_(std::make_unique<State>()) {}

TerminalMachine::~TerminalMachine() { Restore(); }

bool TerminalMachine::Start(std::string& reason) {
    if (s_->Started) return true;
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
        reason = "standard input and output must be a terminal";
        return false;
    }
    std::setlocale(LC_ALL, "");
    // Frames need UTF-8 output; a terminal set to a legacy locale is rare.
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0') {
        reason = "TERM is not set; cannot initialise the terminal";
        return false;
    }
    if (::tcgetattr(STDIN_FILENO, &gShellModes) != 0) {
        reason = std::string("cannot read the terminal settings: ") + std::strerror(errno);
        return false;
    }
    int fd = ::dup(STDOUT_FILENO);
    s_->Out = fd < 0 ? nullptr : ::fdopen(fd, "w");
    if (s_->Out == nullptr) {
        if (fd >= 0) ::close(fd);
        reason = std::string("cannot open the terminal for output: ") + std::strerror(errno);
        return false;
    }
    s_->OutFd = fd;
    s_->CaptureFd = ::memfd_create("voldex-screen", MFD_CLOEXEC);
    // Before newterm, so that ncurses leaves these signals to us.
    s_->InstallHandlers();
    gCursesActive = 1;
    s_->Screen = newterm(nullptr, s_->Out, stdin);
    if (s_->Screen == nullptr) {
        gCursesActive = 0;
        s_->RemoveHandlers();
        s_->CloseStreams();
        reason = std::string("cannot initialise the terminal of type \"") + term + "\"";
        return false;
    }
    set_term(s_->Screen);
    s_->Started = true;
    const char* noColor = std::getenv("NO_COLOR");
    bool colours = has_colors() && !(noColor != nullptr && *noColor != '\0');
    // Line settings go to ncurses' descriptor, so not inside a counted batch.
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    typeahead(-1);  // always finish a frame, even with keys waiting
    set_escdelay(10);
    s_->Counted([&] {
        keypad(stdscr, TRUE);
        if (colours) {
            start_color();
            s_->Mode = COLORS >= 16 ? ColourMode::Sixteen : ColourMode::Eight;
        }
        // Sends what ncurses holds back (the alternate screen, keypad mode)
        // before the first frame, which bypasses ncurses.
        wnoutrefresh(stdscr);
        doupdate();
    });
    s_->LoadCaps();
    s_->Keys = BindCommonSequences();
    char kShape[] = "Ss";
    const char* ss = tigetstr(kShape);
    s_->XtermLike = (ss != nullptr && ss != reinterpret_cast<char*>(-1)) || std::strncmp(term, "xterm", 5) == 0;
    return true;
}

void TerminalMachine::Present(const DisplayState& display) {
    if (!s_->Started || s_->Restored) return;
    s_->Present(display);
}

KeyEvent TerminalMachine::WaitKey() {
    if (!s_->Pending.empty()) {
        KeyEvent k = s_->Pending.front();
        s_->Pending.pop_front();
        return k;
    }
    if (!s_->Started || s_->Restored) return KeyEvent{0x1B, 0};
    KeyEvent k{};
    while (s_->ReadOne(true, k) != State::Read::Got) {
    }
    return k;
}

bool TerminalMachine::KeyWaiting() {
    if (!s_->Pending.empty()) return true;
    if (!s_->Started || s_->Restored) return false;
    for (;;) {
        KeyEvent k{};
        switch (s_->ReadOne(false, k)) {
        case State::Read::Got:
            s_->Pending.push_back(k);
            return true;
        case State::Read::Nothing:
            return false;
        case State::Read::Skipped:
        case State::Read::Resized:
            break;
        }
    }
}

void TerminalMachine::Tone(int /*hz*/, int ms) {
    if (s_->Started && !s_->Restored) s_->Counted([] { beep(); });
    Pause(ms);
}

void TerminalMachine::Delay(int ms) {
    // Frames are written out whole by Present; nothing is left to flush.
    Pause(ms);
}

CivilDate TerminalMachine::Today() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return CivilDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

bool TerminalMachine::Monochrome() { return s_->Mode == ColourMode::Mono; }

void TerminalMachine::Restore() { s_->RestoreTerminal(); }

size_t TerminalMachine::BytesSent() const { return s_->BytesSent; }

}  // namespace plat
