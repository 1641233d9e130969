#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include "platform/Terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    short Pairs[16][8] = {};
    int NextPair = 1;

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

    short PairFor(short fg, short bg) {
        short& p = Pairs[fg][bg];
        if (p == 0 && NextPair < COLOR_PAIRS) {
            init_pair(static_cast<short>(NextPair), fg, bg);
            p = static_cast<short>(NextPair++);
        }
        return p;
    }

    void CellStyle(uint8_t attr, attr_t& attrs, short& pair) {
        int fg = attr & 0x0F;
        int bg = attr >> 4 & 0x07;
        attrs = A_NORMAL;
        pair = 0;
        switch (Mode) {
        case ColourMode::Mono:
            if (bg != 0) attrs |= A_REVERSE;
            if (fg & 0x08) attrs |= A_BOLD;
            break;
        case ColourMode::Eight:
            pair = PairFor(kPcToCurses[fg & 7], kPcToCurses[bg]);
            if (fg & 0x08) attrs |= A_BOLD;
            break;
        case ColourMode::Sixteen:
            pair = PairFor(static_cast<short>(kPcToCurses[fg & 7] + (fg & 8)), kPcToCurses[bg]);
            break;
        }
        if (attr & 0x80) attrs |= A_BLINK;
    }

    static bool TooSmall() { return COLS < kCols || LINES < kRows; }

    void SetVisibility(int visibility) {
        if (visibility != VisibilityShown) {
            curs_set(visibility);
            VisibilityShown = visibility;
        }
    }

    void DrawGrid(const DisplayState& d) {
        cchar_t row[kCols];
        for (int r = 0; r < kRows; ++r) {
            for (int c = 0; c < kCols; ++c) {
                const uint8_t* cell = d.Mem + CellOffset(c + 1, r + 1);
                wchar_t glyph[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell[0])), L'\0'};
                attr_t attrs;
                short pair;
                CellStyle(cell[1], attrs, pair);
                setcchar(&row[c], glyph, attrs, pair, nullptr);
            }
            mvwadd_wchnstr(stdscr, r, 0, row, kCols);
        }
        bool onGrid = d.CursorCol >= 1 && d.CursorCol <= kCols && d.CursorRow >= 1 && d.CursorRow <= kRows;
        int shape = BlockCursor(d) ? 1 : 0;
        Counted([&] {
            if (onGrid) {
                wmove(stdscr, d.CursorRow - 1, d.CursorCol - 1);
                SetVisibility(XtermLike ? 1 : (shape == 1 ? 2 : 1));
            } else {
                SetVisibility(0);
            }
            wnoutrefresh(stdscr);
            doupdate();
            if (XtermLike && onGrid && shape != ShapeShown) {
                Send(shape == 1 ? "\033[2 q" : "\033[4 q");
                ShapeShown = shape;
            }
        });
    }

    void ShowTooSmall() {
        char text[160];
        std::snprintf(text, sizeof text, kTooSmallFormat, kCols, kRows, COLS, LINES);
        Counted([&] {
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
        clearok(curscr, TRUE);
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
    });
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
    if (s_->Started && !s_->Restored) s_->Counted([] { wrefresh(stdscr); });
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
